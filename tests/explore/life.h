// The explorer's own records, shared by its files: the schedule, the world,
// the program's waits and what the invariants need to know.
#pragma once

#include "tests/explore/explorer.h"

#include "app/shell.h"
#include "settings/settings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace explore {

const char kKey[] = "Software\\TALVIK\\RONDELAY";
const char kMutex[] = "RONDELAY.MUTEX1";
const UINT kQueryEndSession = 0x0011;
const WPARAM kScClose = 0xF060;
const DWORD kClassAlreadyExists = 1410;
const DWORD kTimeout = 1460;
HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);

// Where the program waits while the user or the world acts.
enum Wait { AtIdle, InBox, InDialog, InPopup, InOpenDialog, InSleep };
const char* const waitNames[] = {"idle", "box", "dialog", "tray menu", "open dialog", "sleep"};

struct Counters {
    long opens = 0, timers = 0, writes = 0, keys = 0, files = 0, searches = 0, archives = 0;
};

Counters CountersNow();
Counters Add(Counters a, const Counters& b, int sign);

// The process-wide records of one copy of the program; the second start
// runs the same code in the same address space, so they are swapped at
// every change of process. Start-up up to its hand-off touches no others.
struct Image {
    Settings settings;
    ShellState shell;
};

struct Request {
    enum Kind { CommandLine, Resume, Handoff } kind;
    std::string what;
    long opens;   // sequencer opens before it
    size_t boxes; // boxes before it
    size_t trace; // the simulation's trace lines before it
    int userEnds; // the user's ends before it
    // A file chosen in the open-file dialog after this hand-off came is
    // the later choice, and plays instead.
    bool superseded = false;
};

// A song whose name CP932 cannot write: by its UTF-8 form (as the
// simulation records what opens), its UTF-16 one, and its short path ("" when
// it has none).
struct WideFile {
    std::string utf8;
    std::u16string wide;
    std::string shortPath;
};

// The state of one life.
struct Life {
    // The schedule.
    const uint8_t* bytes = nullptr;
    size_t size = 0, pos = 0;
    uint64_t seed = 0;
    bool fromSeed = false;
    int stepsLeft = 0;
    bool longLife = false; // closes are rare in this run
    Outcome out;
    // The world.
    bool shellStopped = false;
    // A refused tray call leaves the icon as it was, and a refused priority
    // change the priority: failures of the system, not of the program.
    bool trayRefused = false;
    bool priorityRefused = false;
    bool registryRefused = false;
    // The device that played when Options' OK changed the routing: its icon
    // shows the kind the song was started with.
    MCIDEVICEID routedBefore = 0;
    std::vector<std::string> files;                // paths the user may choose or hand over
    std::map<std::string, std::vector<BYTE>> gone; // files another program took away
    // The program's process and its waits, innermost last.
    std::vector<Wait> waits;
    bool ownerDisabled = false; // a box owned by the main window is open
    int depth = 0;
    bool killed = false; // the session ended: Windows ends the process
    bool windingDown = false;
    int windDownIdles = 0;
    int userEnds = 0;
    // Second starts.
    int senders = 0; // second starts running now
    int nextProcess = 2;
    std::map<int, DWORD> slept; // by process: how long each second start has waited
    bool senderForced = false;
    bool hung = false; // the program's thread takes no messages for a while
    std::map<int, Image> images;
    // What process 1 has done, counted apart from the other processes.
    std::map<int, Counters> perProcess;
    Counters switchedIn;
    std::optional<Counters> atShutdown;
    std::optional<long> writesAtDelete;
    std::vector<Request> requests;
    bool requestsJudged = false;
    bool windows9x = false; // the system is Windows 95, 98 or Me
    // Names beyond CP932 (world.cpp) and what the user named of them.
    std::vector<WideFile> wideFiles;
    std::string twin; // the best fit of a wide name, a file beside it; "" when none
    bool twinChosen = false;
    // Chosen names without a usable form: the boxes before, and whether the
    // choice was a start's (which may end at an earlier failure, with its box).
    struct Unusable {
        std::u16string wide;
        size_t boxes;
        bool start;
    };
    std::vector<Unusable> unusable;
    size_t boxesSeen = 0; // the boxes whose calls the invariants have looked at
};

extern Life* X;

// The schedule's next choice, from 0 to n - 1; 0 is the calm one.
unsigned Pick(unsigned n);
// CP932 texts of the program, readable in the replay.
std::string Readable(const std::string& cp932);
void Log(const std::string& line);
void Find(const std::string& what);

// The world (world.cpp).
void BuildWorld();
void VanishOrAppear();
void InjectFault();
void BuildWideWorld();
// Any path the user may choose, wide ones (in UTF-8) among them.
std::string AnyPath();
const WideFile* WideOf(const std::string& path);
// The start's command line, in its wide form when it names a wide file.
void SetStart(const std::string& argument);
// The user named a path, as a start's argument gives it (a hand-off's too,
// the open-file dialog's quoted).
void NoteChoice(const std::string& argument, bool start);

// The program's process.
Counters ProgramCounters();
HWND MainWindow();
bool Dispatching();

// The invariants (invariants.cpp).
void Check(bool quiet);
void JudgeRequests();
void AddRequest(Request::Kind kind, const std::string& what, long opens, size_t boxes,
                size_t trace);
void CheckEnd();
void OnFileOpened(const std::string& path);
void CheckUnusable();

} // namespace explore
