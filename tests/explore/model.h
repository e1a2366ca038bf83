// The model: what the program must do at every step, written from its
// specification and the behaviour the project chose where that says
// nothing, never from the program's code or its variables. It follows one
// process of the program through the timeline of its calls (sim::Call) and
// the user's and the world's acts, and judges what the user would see: the
// songs that reach the sequencer and the port, the reset before them, every
// box with its caption, text, icon and owner, the registry values stored,
// the tray icon or window and the menus. The system's answers (a file that
// cannot be read, a device count, a send that timed out) are taken from the
// timeline: they are the world's, not the program's.
#pragma once

#include "platform/sim/sim.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace explore {

// What inspecting the head of a song yields.
struct ModelSong {
    int result = 0; // 0 not a MIDI file, 1 plain, 2 behind a 128-byte prefix
    int kind = 0;   // 0 no routing, 1 GS, 2 XG, 3 other
    std::string title;
    // Where the title's file name begins, a path's bytes in the system's ANSI
    // code page; npos when the whole title is CP932 (an archive entry's name).
    size_t nameFrom = std::string::npos;
    std::string head; // the bytes inspected, to know the song again in the sequencer
};
ModelSong InspectHead(const std::string& bytes, const std::string& name, bool nameIsPath,
                      bool routed);

// A load that failed where the song is a MIDI file (its temporary copy could
// not be written): its box said why, and no other box follows.
const int kToldWhy = -1;

// The options and the position, as the program must hold them in memory.
struct ModelSettings {
    DWORD dirPlay = 0, loopPlay = 0, resetEachSong = 0, keepPriority = 0, useTray = 0;
    DWORD archiveMode = 0, routePorts = 0;
    DWORD port[3] = {0, 0, 0}; // GS, XG, other: 0 the standard port, n device n - 1
    std::string portName[3];   // the product name of that device, "" for none
    bool portNameStored[3] = {false, false, false};
    DWORD contLine = 0;
    std::string contDir, lastDir;
};

struct Judge {
    // --- the replay --------------------------------------------------------------
    const std::vector<sim::Call>* events = nullptr;
    size_t at = 0;
    int process = 1;
    std::string finding;              // the first disagreement; judging stops there
    std::vector<std::string> context; // what led to it, for the replay

    // Follows the timeline from where it stopped to its end: at the point
    // where the program rests in its loop, or where its process has ended.
    void CatchUp(bool ended);
    // What the user sees while the program rests must be what the model
    // holds: called by the explorer right after CatchUp at the idle loop.
    void CheckAtRest();
    // The registry must hold what the model stored: at rest, and once the
    // process has ended.
    void CheckStored();
    bool started = false;
    bool inLoop = false;

    // --- the model's own records ---------------------------------------------------
    ModelSettings settings;
    std::map<std::string, std::string> stored; // value name -> bytes, what the registry must hold
    bool keyExists = false;
    bool storeKnown = true;   // false once a failure left the registry unknown
    bool othersWrote = false; // another instance wrote to the registry

    std::string argument;      // the start's argument, as the explorer gave it
    bool argumentWide = false; // it names a file beyond CP932, in UTF-8
    std::string handoffPath;   // CP932
    std::string tempPath;      // "" when there is none
    bool trayAvailable = true;
    bool libraryLoaded = false;
    long long window = 0; // the main window's handle, 0 before it exists
    bool windowGone = false;

    // The player.
    enum Device { Closed, Open, Playing };
    Device device = Closed;
    long long deviceId = 0;
    long long noticeDevice = 0; // whose notice is still to come
    // A song has been stopped (or closed after a refused stop) and its
    // notice has not come yet.
    bool StopNoticeToCome() const {
        return noticeDevice != 0 && device != Playing;
    }
    int autoAdvance = 0;
    enum Launch { Interactive, QuitAfterSong, HandoffPending };
    Launch launch = Interactive;
    std::string playing; // the path the sequencer plays, "" for none
    std::string playingTitle;
    size_t playingNameFrom = std::string::npos;
    int playingKind = 0;
    bool priorityRaised = false;
    int uiBusy = 0;
    enum Menus { MenusIdle, MenusPlaying, MenusBusy };
    Menus menus = MenusIdle;
    std::string status = "RONDELAY"; // the tray tip or the caption, as the user reads it
    int statusIcon = 103;
    bool trayIconAdded = false; // the program's own idea that its icon is in the tray
    long long trayMenu = 0;
    bool trayTaken = true; // the shell took the program's last change of the icon

    // The sequence.
    enum Cursor { NoCursor, FolderSearch, ArchiveListing };
    Cursor cursor = NoCursor;
    std::string folder; // the folder of the open search
    struct Entry {
        std::string name; // as the search shows it (UTF-8 beyond CP932)
        std::string shortName;
        bool isFolder = false;
    };
    std::vector<Entry> entries; // of the open search
    bool ansiSearch = false;    // by the A calls: names in CP932
    size_t nextEntry = 0;
    struct Listed {
        std::string name;
        DWORD size = 0;
    };
    std::vector<Listed> listing; // of the current archive
    std::string archivePath;

    // The end of the program.
    enum End { NotEnding, EndDecided, SettingsDeleted, EndDone };
    End end = NotEnding;
    bool quit = false;           // the loop has been told to end
    bool endsBeforeLoop = false; // start-up ends without its loop
    size_t quitAt = 0;
    bool sessionEnded = false;  // Windows has ended the process with the session
    bool destroyPosted = false; // the program has posted itself WM_DESTROY
    bool closeWaiting = false;  // the user's close waits for a handler or a dialog
    bool endWaiting = false;    // the program's own end waits for the same
    bool cancelledEnd = false;  // a hand-off called off an end
    int handlerDepth = 0;       // song handlers at work
    int dialogDepth = 0;        // the Options or About dialog is open
    // Held back while a song handler waits: notices (status, device), the
    // last hand-off's path, a start message of start-up.
    std::vector<std::pair<long long, long long>> keptNotices;
    std::optional<std::string> keptHandoff;
    UINT keptStart = 0;
    UINT postedStart = 0;
    UINT taskbarMessage = 0; // the shell's "TaskbarCreated", as registered
    long long unclosedDevice = 0;

    // The world as the explorer told it: names beyond CP932 and their short
    // paths ("" when they have none), the device lines Options listed.
    std::map<std::string, std::string> wideShortPath;
    std::string tempFolderUnusable; // a temp folder without a usable form (UTF-8)
    std::vector<std::string> optionsDevices;
    // Sequencer devices open before this process began: an earlier run's,
    // whose close the sequencer refused.
    std::set<long long> foreignDevices;

    // --- reading the timeline --------------------------------------------------------
    const sim::Call* Peek();

    const sim::Call& Take();
    bool Structural(const sim::Call& c) const;
    // The program's next call of the function (about the object when one is
    // given) in this stretch of the timeline, which ends at the next
    // delivery or wait; nullptr when it made none. Calls passed over are
    // dropped, but a song opened or a reset sent that the model did not ask
    // for is a finding.
    const sim::Call* Call(const char* function, const std::string& object = "");
    // The same for a call that the user does not see and that the program
    // need not make (a close it may have made earlier): nullptr, and no
    // finding, when a song, a reset or the loop's end comes first.
    // A call whose name begins with `before` ends the search too.
    const sim::Call* Maybe(const char* function, const std::string& object = "",
                           const char* before = nullptr);
    // True when the program makes that call in this stretch.
    bool Ahead(const char* function);
    // That call in this stretch, left in place; nullptr when there is none.
    const sim::Call* Seen(const char* function);
    // A call that the program makes wide, or by its A form where the wide
    // one is a stub of the 9x family: the one that answered.
    const sim::Call* Either(const char* wide, const char* ansi);
    bool windows9x = false;
    // A start with a file that began after this one has counted itself:
    // this one, if it waits with a file, ends without a word.
    bool newerStart = false;
    bool counted = false;             // this start has counted itself
    bool deletedConfirmation = false; // Delete's box comes once the window has gone
    // The next delivery, wait or end, after the stretch; nullptr at the end.
    const sim::Call* NextStructural();
    void Disagree(const std::string& what);
    // A notice that comes now is kept for later.
    bool NoticesWait() const;
    // Judging has stopped: at a disagreement, or once the process has ended
    // with the session.
    bool Lost() const {
        return !finding.empty() || sessionEnded;
    }
    std::string Describe(const sim::Call& c) const;

    // --- what the user reads --------------------------------------------------------
    // The system's ANSI code page: a path's bytes are in it.
    UINT ansiPage = 932;
    // What the user reads (UTF-8) of the program's own text (CP932 bytes,
    // read in code page 932 where the program shows texts wide, else in the
    // ANSI code page), of a path or a name the system gave (ANSI bytes), and
    // of a system's or the sequencer's text (CP932, as a Japanese Windows has
    // it; the 9x family gives its best fit in the ANSI code page).
    std::string Said(const std::string& own) const;
    std::string Named(const std::string& path) const;
    std::string SystemSaid(const std::string& cp932) const;
    // A title: its CP932 part and its file name in their own pages.
    std::string Titled(const std::string& title, size_t nameFrom) const;
    // The exact form of a UTF-8 name in the ANSI code page.
    std::optional<std::string> Narrow(const std::string& utf8) const;

    // --- what the user sees ----------------------------------------------------------
    // Whose box it is: none (start-up, a sender), the main window, or the
    // dialog that is open.
    enum Owner { NoOwner, MainWindow, DialogWindow, AnyWindow };
    long long dialog = 0;
    // A box: the program must show it now, with this caption and text as the
    // user reads them (UTF-8); the user's acts inside it are followed; the
    // button pressed is the result.
    int Box(Owner owner, const std::string& caption, const std::string& text, UINT type);
    // A box of the program's own caption and text (CP932) and, on a line of
    // its own, a path or name in the ANSI code page.
    int OwnBox(Owner owner, const std::string& caption, const std::string& text, UINT type,
               const std::string& path = "", const char* joiner = "\n");
    // A box whose text the system gives (ShowSystemError): the error of the call.
    int SystemErrorBox(Owner owner, const std::string& caption, DWORD error);
    int MciErrorBox(long long code, const std::string& path, const std::string& caption);
    void UnusableNameBox(Owner owner, const std::string& wideName, const std::string& caption);
    // The same box for a name without a usable form (kUnusableText) or a path
    // that no form fits (kTooLongText): the name as the user reads it.
    void Refused(Owner owner, const std::string& first, const std::string& wideName,
                 const std::string& caption);
    void Pause(DWORD milliseconds);
    // The devices that the system has now, from the world.
    std::vector<std::string> devices;
    // Inside a wait: nested deliveries and the user's acts until it ends.
    const sim::Call& InsideWait(const char* function);
    void Status(int icon, const std::string& text);
    void ShowIdle();
    void ShowPreparing();
    void ShowSong(const ModelSong& song);
    void SetMenus(Menus m) {
        menus = m;
    }

    // --- the program --------------------------------------------------------------------
    void StartUp();
    bool WaitForMutex();
    void FirstInstance();
    void Sender();
    void AfterLoop();
    void Deliver(const sim::Call& d);
    void DestroyNow();
    bool Offered(UINT id) const;
    void Command(UINT id, bool fromSystemMenu);
    void TrayNotify(long long mouse);
    void SongHandlerBegins();
    void SongHandlerEnds();
    void EndProgram();
    void EndProgramNow();
    void StartMessage(UINT message);
    void OnStart();
    void OnNext();
    void OnStop();
    void OnPlayCommandLine();
    void OnResume();
    void OnHandoff(const sim::Call& d);
    void HandOffNow(const std::string& path);
    void OnNotice(long long status, long long deviceOfNotice);
    void PlayHandedOver();
    void Shutdown();
    void OnOptions();
    void OnAbout();
    long long InsideDialog(const sim::Call& shown);
    void AfterDialog();
    // The Options dialog as the user sees it.
    struct Options {
        DWORD checks[6] = {0, 0, 0, 0, 0, 0};
        std::vector<std::string> lines[3];
        int selection[3] = {0, 0, 0};
        bool notConnected[3] = {false, false, false};
        std::vector<std::string> deviceNames; // "" where the name cannot be read
        bool listsUnsure = false;
    };
    Options InitOptions();
    void CompareShown(const sim::Call& c, Options& v);
    void ApplyOptions(const Options& v);
    bool optionsApplied = false; // OK was pressed in the dialog that is open

    // Sources.
    int OpenNamedFile(const std::string& path, ModelSong* song, const std::string& caption);
    int LoadSongFile(const std::string& folder, const std::string& name, ModelSong* song,
                     const std::string& caption, bool wideName = false);
    int PlaySingleFile(const std::string& path, const std::string& caption);
    int NextFolderSong(const std::string* start, std::string* playPath, ModelSong* song,
                       const std::string& caption);
    bool NextEntry(const std::string& caption);
    int NextArchiveSong(const std::string* start, std::string* playPath, ModelSong* song);
    int ExtractArchiveSong(const Listed& entry, ModelSong* song);
    int NextSequenceSong(const std::string* start, std::string* playPath, ModelSong* song,
                         const std::string& caption);
    int AdvanceSequence(std::string* playPath, ModelSong* song);
    int StartFolderSequence(const std::string& folder, const std::string& caption);
    int StartArchiveSequence(const std::string& path, const std::string& caption);
    void CloseSourceCursor();
    bool WriteTempFile(const std::string& from);

    // Playback.
    int StartPlayback(const std::string& path, const ModelSong& song);
    int StartSequencePlayback(const std::string& path, const ModelSong& song);
    void StopPlayback();
    void CloseQuietly();
    void ResetToneGenerator(int kind);
    bool ClosePort();
    bool portLeftOpen = false; // the reset's port would not close
    int PortOf(int kind);      // -1 the standard port, else the device number
    // A device count or name that the system would not give, from `from` to
    // the port's open or set: the port found is then the system's doing.
    bool DeviceQueryFailed(size_t from);
    void LowerPriority();

    // Settings.
    // Options saves at work: a reload in one's write error box keeps the
    // options still to be written.
    int optionsSaves = 0;
    bool LoadSettings(bool owned);
    bool SaveSettings(int group, Owner owner = MainWindow);
    bool DeleteSettings();
    bool Writes() const {
        return end != SettingsDeleted && end != EndDone;
    }
};

} // namespace explore
