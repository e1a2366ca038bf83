// The application shell: start-up and hand-off, the main window with its
// menus, tray icon and status displays, the player controller and the
// end-of-song handling.
#pragma once

#include "platform/win32.h"
#include "song/inspect.h"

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

// The running instance's answers to WM_HANDOFF. Busy: the record was not
// read, send again shortly. Ending: the program is ending, its window goes
// soon; the sender then starts as the single instance.
#define HANDOFF_TAKEN 0
#define HANDOFF_BUSY 1
#define HANDOFF_ENDING 2

#define PATH_SIZE 261 // a path of at most 260 bytes and its terminator

// --- Start-up, single instance and hand-off ---------------------------------
extern char handoffPath[PATH_SIZE];
extern char tempFilePath[PATH_SIZE];
extern int trayAvailable;
extern HINSTANCE appInstance;

// The five icons, large and small, in the order of their resource numbers;
// a handle is 0 until the icon is first shown.
enum IconIndex { ICON_PLAY, ICON_IDLE, ICON_BUSY, ICON_PLAY_XG, ICON_PLAY_OTHER, ICON_COUNT };
extern HICON largeIcons[ICON_COUNT];
extern HICON smallIcons[ICON_COUNT];
HICON LargeIcon(IconIndex icon); // loads it on its first use
HICON SmallIcon(IconIndex icon);

void CopyCommandLine(const char* argument, char* path);
void BuildTempFilePath();
int ReceiveHandoff(HWND window);

// --- Main window, menus and tray --------------------------------------------
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern HMENU systemMenu;
extern HMENU trayMenu;
int CreateMenus(HWND window);
void DestroyTrayMenu();
void MenusForIdle();
void MenusForPlaying();
void MenusBusy();
void BuildResumeText(char* text);
void TrayAdd(HWND window);
void TrayModify(HWND window, HICON icon, const char* tip);
void TrayDelete(HWND window);
void ShowSongStatus(HWND window, const char* title, SongKind kind);
void ShowIdleStatus(HWND window);
void ShowPreparingStatus(HWND window);

// --- Player controller ------------------------------------------------------
enum LaunchMode { Interactive = 0, QuitAfterSong = 1, HandoffPending = 2 };
extern int autoAdvance;
extern LaunchMode launchMode;
extern int uiBusy;
extern UINT defaultTrayCommand;

// Once the program has begun to end, nothing new starts. EndDecided: it has
// posted WM_DESTROY to itself or deleted its settings; EndDone: Shutdown has
// run.
enum ProgramEnd { NotEnding = 0, EndDecided = 1, EndDone = 2 };
extern ProgramEnd programEnd;
// Ends the program through WM_DESTROY and Shutdown.
void EndProgram(HWND window);

void OnStart(HWND window);
void OnNext(HWND window);
void OnStop(HWND window);
void OnPlayCommandLine(HWND window);
void Shutdown(HWND window);
// A single file named on the command line or handed over: the program ends
// after it. openResult says whether it plays from its path or the temporary
// file; the result is StartPlayback's.
int PlayUntilQuit(HWND window, int openResult, const SongInfo& info);

// --- End-of-song handling ---------------------------------------------------
void OnSequencerNotify(HWND window, WPARAM status, LPARAM lParam);
void OnHandoff(HWND window);
void PlayHandoff(HWND window);
// Forgets the notices kept back while a song handler was at work.
void ResetSongGate();

// --- Message boxes shared by every subsystem --------------------------------
extern const char textMidiNotFound[]; // no song where a sequence should start
extern const char textNotMidi[];      // a file or entry failed inspection
extern const char captionProgram[];   // the program's name in full-width letters
void ShowSystemError(HWND window, const char* caption);
void ShowMciError(HWND window, DWORD code, const char* detail, const char* caption);
void ShowQuestion(HWND window, const char* text, const char* caption);
