// What every subsystem may call of the shell: the message boxes, the menu
// states, the status displays, the shell's own record and the published ids.
#pragma once

#include "platform/win32.h"
#include "song/inspect.h"
#include "song/text.h"

// Menu commands, the same in the tray menu and the system menu.
#define IDM_ABOUT 100
#define IDM_RESUME 110
#define IDM_START 112
#define IDM_NEXT 114
#define IDM_STOP 116
#define IDM_CLOSE 118
#define IDM_OPTIONS 120

// Private messages of the main window.
#define WM_PLAY_CMDLINE 1025
#define WM_HANDOFF 1026
#define WM_TRAYNOTIFY 1027
#define WM_RESUME 1028

// The running instance's answers to WM_HANDOFF. Taken: the record has been
// read. Busy: it was not read, send again shortly (this program answers it
// only in the moment between deciding its end and ending). Ending: the
// program is ending, its window goes soon; the sender then starts as the
// single instance. Failed: the record could not be read, and the running
// instance has told its user.
#define HANDOFF_TAKEN 0
#define HANDOFF_BUSY 1
#define HANDOFF_ENDING 2
#define HANDOFF_FAILED 3

// The five icons, large and small, in the order of their resource numbers.
enum IconIndex { ICON_PLAY, ICON_IDLE, ICON_BUSY, ICON_PLAY_XG, ICON_PLAY_OTHER, ICON_COUNT };

// The shell's own state, all 0 at start; an icon handle is 0 until the icon
// is first shown.
struct ShellState {
    // Windows 95, 98 and Me, and a system without the table of code page
    // 932: the texts go to the A calls as they are, for the system to read
    // in its ANSI code page. Elsewhere the wide calls show them, converted
    // from CP932 whatever the system's page.
    int ansiDisplay;
    char handoffPath[PATH_SIZE];         // the path a start was given or handed
    char tempFilePath[PATH_SIZE];        // the temporary file songs play from; "" if none fits
    WCHAR unusableTempFolder[PATH_SIZE]; // a temp folder without a CP932 form, for its box
    int trayAvailable;                   // the shell has a tray
    HINSTANCE instance;
    HICON largeIcons[ICON_COUNT];
    HICON smallIcons[ICON_COUNT];
    HMENU systemMenu;
    HMENU trayMenu;
    UINT taskbarCreated;      // the shell's broadcast when it starts; 0 if not registered
    IconIndex trayStatusIcon; // what the tray icon shows, to add it again as it was
    char trayStatusTip[64];
    unsigned trayStatusAnsiStart; // the tip's bytes of the ANSI code page begin here
    int trayRetriesLeft;          // adds the retry timer still makes; the timer lives while not 0
    int trayIconAdded;            // the shell has taken the icon and it was not deleted since
    int menusFailed;              // the window's creation failed for its menus
    int settingsDeleted;          // the user deleted the settings: told at the end
    int loopEnded;                // the message loop has taken its quit message
    // What the window's gate keeps for the handlers: the Options or About
    // dialogs open, an end of the program that waits for them to close, and
    // the last hand-off taken while the player could not act on it (kept
    // while player.handoffKept is set).
    int dialogsOpen;
    int endAfterDialog;
    char keptHandoffPath[PATH_SIZE];
    // The block that counts the starts with a file, while this one starts.
    HANDLE startsBlock;
    LONG* startCount;
    LONG startNumber;
};
extern ShellState shell;

// --- Message boxes -----------------------------------------------------------
extern const char textMidiNotFound[]; // no song where a sequence should start
extern const char textNotMidi[];      // a file or entry failed inspection
extern const char captionProgram[];   // the program's name in full-width letters
// Brings the owner, if any, to the foreground and shows the box.
int ShowBox(HWND owner, const char* text, const char* caption, UINT type);
// The same with a name after the program's text: a path's bytes in the
// ANSI code page (namePage CP_ACP), or an archive entry's CP932 name (932).
int ShowNamingBox(HWND owner, const char* text, const char* name, UINT namePage,
                  const char* caption, UINT type);
void ShowSystemError(HWND window, const char* caption);
// The sequencer's text for the code, then the path in detail.
void ShowMciError(HWND window, DWORD code, const char* detail, const char* caption);
void ShowQuestion(HWND window, const char* text, const char* caption);
// The "not a MIDI file" box, naming the file or entry on its second line.
void ShowNotMidi(HWND window, const char* name, UINT namePage, const char* caption);
// A file whose name has no CP932 form that fits, neither its own nor a short
// one: the box names it (the folder's CP932 path, then its wide name), with
// MessageBoxW, and says whether a character or the length is at fault.
void ShowUnusableName(HWND window, const char* folder, const WCHAR* name, const char* caption);
// The tray menu could not be made, so the window was not created.
void ShowMenuError(HWND window);
// The temporary file could not be written: the box that names a temp folder
// without a CP932 form, else the system's error.
void ShowTempFileError(HWND window, const char* caption);

// No new song may start: the program is ending, or a hand-off that came
// while a handler waited is to play first.
bool NewSongsHeldBack();

// --- Menus, tray icon and status displays ------------------------------------
// Builds both menus at the window's creation; -1 when the tray menu cannot
// be made.
int CreateMenus(HWND window);
void DestroyTrayMenu();
void BuildResumeText(char* text);
void MenusForIdle();
void MenusForPlaying();
void MenusBusy();
void ShowSongStatus(HWND window, const SongInfo& song);

// A wide call that has just failed is one of the stubs of the 9x family:
// its A form does the work.
inline bool WideCallMissing() {
    return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED;
}
void ShowIdleStatus(HWND window);
void ShowPreparingStatus(HWND window);
HICON LargeIcon(IconIndex icon); // loads it on its first use
void TrayAdd(HWND window);
void TrayDelete(HWND window);
// The tray is new (the shell has started or restarted): the icon is added
// again as the status is now.
void TrayAddAgain(HWND window);
// After Options switched the mode: the tray icon, or the window's caption
// and icon, show the status as it is.
void ShowStatusAfterModeSwitch(HWND window);
// The timer that retries an add the shell did not take.
#define IDT_TRAY_RETRY 1
void OnTrayRetryTimer(HWND window);
