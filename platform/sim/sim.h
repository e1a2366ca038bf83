// The simulated Windows: what tests use to set the scene, script the user and
// inspect what the program did. The program itself only sees platform/win32.h.
#pragma once

#include "platform/win32.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Puts the whole simulated system back to a fresh boot: empty registry, no
// open handles, no pending faults, no records.
void Reset();

// --- Fault injection -------------------------------------------------------
// The call of `function` (its Win32 name) that comes after `skip` successful
// calls fails with `error`; `times` consecutive calls fail from there on.
void FailNext(const std::string& function, DWORD error, int skip = 0, int times = 1);
// How often `function` has been called since Reset.
int CallCount(const std::string& function);
// Takes back the faults asked for `function` and not used up yet.
void ClearFaults(const std::string& function);
// Takes back every fault asked for and not used up yet.
void ClearAllFaults();

// --- Bounds ------------------------------------------------------------------
// So that no hang goes unseen: every simulated call counts, and once more
// than `calls` of them come without a Progress() between, or the virtual
// clock passes `milliseconds`, onRunaway is called with what was passed
// (a test's hook ends the run there, by throwing). 0 switches a bound off,
// as after Reset.
void SetBounds(long calls, DWORD milliseconds);
// The world has acted: a new step begins, with a fresh count of calls.
void Progress();
extern std::function<void(const std::string& what)> onRunaway;

// --- Handles and misuses ----------------------------------------------------
// Everything that the program still holds open, one line per object
// ("key Software\TALVIK\RONDELAY", "file C:\x.mid", ...). Empty when clean.
std::vector<std::string> OpenObjects();

// Faults of the program that Windows lets pass or punishes only sometimes:
// freeing a locked block, unlocking one that is not locked, using a freed
// handle, freeing a buffer that a MIDI port still holds, calling the archive
// library after FreeLibrary. Each also shows as a "misuse: ..." line of
// OpenObjects(), so the fixture's final check catches it.
std::vector<std::string>& Misuses();
// For a test that provokes a misuse on purpose.
void ClearMisuses();

// --- Code pages ------------------------------------------------------------
// The system's ANSI code page: 932 after Reset (a Japanese Windows), or 1252,
// 936, 949. CP_ACP converts with it, and so does every A call: the bytes of a
// path, and the bytes of a text it shows, are read in that page.
void SetAnsiCodePage(UINT codePage);
UINT AnsiCodePage();
// A code page whose tables are not installed (an old system without East
// Asian support): IsValidCodePage says no and the conversions fail.
void SetCodePageInstalled(UINT codePage, bool installed);
// What the user reads of the bytes an A call shows.
std::u16string AnsiShown(const std::string& bytes);
// The system's tables, for a test that predicts what the user reads: the
// bytes of a page as they read (UTF-8), the exact form of a UTF-8 text in a
// page (nullopt when a character has none) or its best fit as an A call
// gives it, and the page's lead bytes.
std::string ReadInPage(UINT page, const std::string& bytes);
std::optional<std::string> ExactInPage(UINT page, const std::string& utf8);
std::string BestFitInPage(UINT page, const std::string& utf8);
// A wide text as UTF-8.
std::string Utf8(const std::u16string& text);
bool IsLeadByteInPage(UINT page, unsigned char c);

// --- What the user sees ----------------------------------------------------
// Each record keeps the bytes of an A call (for a wide call, their best fit
// in the ANSI code page, as an A call would read them back) and, in its wide
// fields, what the user reads: the wide text as given, or the bytes read in
// the ANSI code page.
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    bool ownerInForeground; // the owner was brought to the foreground just before
    bool wide = false;      // a MessageBoxW
    std::u16string wideText = {};
    std::u16string wideCaption = {};
    // Shown after its thread had posted the quit message: Windows ends such a
    // box at once, unseen.
    bool dismissedByQuit = false;
};
std::vector<MessageBoxRecord>& MessageBoxes();
// Called while a message box is open, as the user at the box would act (the
// hook may post or send messages); returns the button pressed. Default: IDOK.
extern std::function<int(const MessageBoxRecord&)> onMessageBox;

// Every call of SetForegroundWindow, in order.
std::vector<HWND>& ForegroundCalls();

// A readable trace of the calls that matter for ordering (message boxes,
// sequencer commands, MIDI output, priority changes, ...), one line each.
std::vector<std::string>& Trace();

// The system's text for an error code, as a Japanese Windows has it, in
// CP932: FormatMessageW gives it wide, FormatMessageA in the ANSI code page
// (the same bytes on a system whose ANSI code page is 932).
std::string SystemErrorText(DWORD code);

// --- What the program did, for a model that follows it ----------------------
// The calls that a model of the program needs report here as they return;
// a call that waits (a box, a dialog, the open-file dialog, the tray menu, a
// sleep, a send to another process) and a message that a window procedure
// receives ("deliver") report as they begin too. Unset after Reset: nothing
// is reported. The fields, per function:
//   deliver                 object the message, number wParam, result lParam,
//                           from the sending process (0 posted); begins and ends,
//                           the end's result the procedure's answer
//   CreateFileA             object the full path (UTF-8 beyond CP932) or the name
//                           given, data "read" or "write", result 1 opened
//   GetFileSize, ReadFile,  object the file's full path, result the size or the
//   WriteFile, SetFilePointer, bytes moved (-1 failed), data the first 1024 bytes
//   CloseHandle, DeleteFileA read; object what it names
//   FindFirstFileW/A        object the pattern, result 1, data the matches, a line
//                           each: name (UTF-8, or CP932 by its best fit for the A
//                           call), tab, short name, tab, "d" or "f"
//   FindNextFileW/A, FindClose object the pattern, result 1 on success
//   GetCommandLineW/A       data the line (UTF-8, or the bytes for the A call),
//                           result 0 for none
//   GetTempPathW/A, GetShortPathNameW/A  data the path given back (UTF-8, or CP932
//                           for the A calls), result its length
//   GlobalAlloc             number the size, result 1 allocated
//   Reg*                    object the value's name or the key's path, result the
//                           status, data the bytes read or written, number the
//                           disposition of RegCreateKeyExA
//   MCI_OPEN                object the path, result the error (0), number the device,
//                           data the first 1024 bytes the sequencer reads
//   MCI_SET, MCI_PLAY,      number the device, result the error; MCI_SET's object the port
//   MCI_STOP, MCI_CLOSE
//   midiOut*                object the port ("mapper", "0"...), result the error,
//                           data the bytes of a long message, number the count of
//                           midiOutGetNumDevs
//   LoadLibraryA            object the name, result 1 loaded
//   Unlha*                  object the archive or the command, result the library's,
//                           data an entry's name or the first 1024 bytes extracted,
//                           number an entry's size, or the bytes extracted (-1 untold)
//   CreateMutexA, CreateFileMappingA, OpenFileMappingA, MapViewOfFile,
//   UnmapViewOfFile         object the name, result 1 on success, data a read
//                           view's bytes up to the first zero
//   FindWindowA, RegisterClassA, CreateWindowExA, DestroyWindow, CreatePopupMenu
//                           object the class, result 1, window the one made or
//                           destroyed (the menu CreatePopupMenu made)
//   SendMessageTimeoutA     object the message, result the call's, number the answer;
//                           begins
//   ReplyMessage            number the answer
//   PostQuitMessage         number the code
//   MessageBoxA, MessageBoxW object the caption, data the text, as the user reads
//                           them (UTF-8), window the owner, result the type as it
//                           begins, the button as it returns; "MessageBox gone" a
//                           box that the quit message took down unseen
//   DialogBoxParamA         number the template, result the dialog's, window the
//                           dialog; begins
//   GetOpenFileNameW/A      object the title, data the chosen path (UTF-8, or CP932
//                           for the A call), result 1 chosen; begins
//   TrackPopupMenu          result the command; begins
//   Sleep                   number the milliseconds; begins
//   Shell_NotifyIconA       object "add", "modify" or "delete", data the tip,
//                           number the icon's resource id, result 1 taken
//   SetWindowTextA          data the text; SetClassLongA number the icon's id
//   SetPriorityClass        number the class, result 1
//   SetTimer, KillTimer     number the timer's id, result 1
//   RegisterWindowMessageA  object the name, result the message
//   (every call) process the calling process, time the virtual clock;
//   window the window a delivery or a box concerns
struct Call {
    std::string function;
    std::string object;
    long long result = 0;
    DWORD error = 0;
    long long number = 0;
    std::string data;
    bool begins = false;
    int from = 0;
    int process = 0;
    DWORD time = 0;
    long long window = 0;
    bool foreground = false; // a box's owner was brought to the foreground just before
};
extern std::function<void(const Call&)> onCall;

// --- Registry (HKEY_CURRENT_USER only) -------------------------------------
struct RegValue {
    DWORD type;
    std::vector<BYTE> data;
};
bool RegistryHasKey(const std::string& path);
void RegistryCreateKey(const std::string& path);
std::optional<RegValue> RegistryGet(const std::string& path, const std::string& name);
void RegistrySet(const std::string& path, const std::string& name, DWORD type,
                 const std::vector<BYTE>& data);
void RegistrySetNumber(const std::string& path, const std::string& name, DWORD value);
void RegistrySetText(const std::string& path, const std::string& name, const std::string& text);
// The names of the values written, in the order of the writes.
std::vector<std::string>& RegistryWrites();

} // namespace sim

namespace sim {

// --- Processes, windows and messages ----------------------------------------
// Windows belong to simulated processes; the program under test runs as
// process 1. Named kernel objects and FindWindowA see across processes.
int CurrentProcess();
// Runs `body` as if process `pid` were running (its queue, its windows).
// A send to another process's window that has no thread of its own
// (StartProcess) runs its procedure as that process, at once.
// A cross-process send fails (0, the last error set) with
// sim::FailNext("SendMessageA", ...), as one to a hung window times out.
void AsProcess(int pid, const std::function<void()>& body);
// Called at every change of the running process, before and after `body`,
// so that a test running two copies of the program in one address space
// can swap the program's process-wide records.
extern std::function<void(int from, int to)> onProcessSwitch;
// The process has exited: its windows, classes, queue, priority and error
// mode go, without a message to any window, as Windows tears them down.
void EndProcess(int pid);

struct WindowState {
    HWND handle;
    int process;
    std::string className;
    std::string text;
    DWORD style;
    int showCommand; // the last ShowWindow command, -1 before any
    bool enabled;
    HICON classIcon;
    int flashCalls; // FlashWindow calls
    bool lastFlash; // the invert argument of the last one
    HWND parent;
    int controlId;
    int check;
    std::vector<std::string> items; // combo box lines
    int selection;                  // combo box selection, -1 for none
    // A window of the wide calls (a DialogBoxParamW dialog and its controls):
    // its texts are UTF-16. Others keep bytes, which the user reads in the
    // ANSI code page, and a wide text sent to them passes through it.
    bool unicode = false;
    std::u16string shownText = {};               // the caption as the user reads it
    std::vector<std::u16string> shownItems = {}; // the combo box lines as read
    HFONT font = nullptr;                        // the last WM_SETFONT
};
// nullptr when the handle names no living window.
WindowState* Window(HWND window);
HWND FindWindowOfClass(const std::string& className);
// The class as the current process registered it, if it did.
std::optional<WNDCLASSA> RegisteredClass(const std::string& className);

// User Interface Privilege Isolation, from version 6 on. Each process has an
// integrity level (medium after Reset). A window refuses a private message (WM_USER and up)
// sent or posted from a process of a lower level, with ERROR_ACCESS_DENIED,
// unless that message was let through for the window
// (ChangeWindowMessageFilterEx) or its process (ChangeWindowMessageFilter).
// The token's TokenElevation says elevated from the high level on, on
// version 6 and later. user32 offers the two filter functions only when set
// here (neither after Reset, as before Vista); their calls are traced
// ("ChangeWindowMessageFilterEx 1026 1").
const DWORD MediumIntegrity = 0x2000;
const DWORD HighIntegrity = 0x3000;
void SetIntegrity(int pid, DWORD level);
void SetMessageFilterFunctions(bool ex, bool plain);
// True when the window or its process lets the message through.
bool LetThrough(HWND window, UINT message);

// Processes that interleave. StartProcess runs `body` as process `pid` on a
// thread of its own and returns at once; from then on the processes take
// turns, exactly one running at a time: at every system call the running
// one may hand over to another that can run, as onSchedule chooses among n
// (0 keeps the running one; unset, it always stays). A process that waits
// hands over until its wait ends: a Sleep until the clock reaches its end, a
// send to another process's thread until the receiver replies or returns or
// the timeout passes, an empty queue until a message comes. A receiver takes
// sent messages in its waits (GetMessageA, every modal loop, Pump), not in a
// Sleep. When every process waits on the clock, the clock moves to the first
// wake-up; a process at its empty queue runs onIdle when nothing else can.
// The thread that starts the first other process takes part as its own
// current process. When the body returns the process ends (EndProcess).
// Without StartProcess, processes nest as AsProcess says.
void StartProcess(int pid, std::function<void()> body);
extern std::function<unsigned(unsigned n)> onSchedule;
// True while a process started so has not ended.
bool OthersAlive();
// The running process waits `milliseconds` of virtual time while the others
// go on (0: until they can run no more or, when they wait on the clock,
// until the first of them wakes). In a modal wait the messages sent to it
// meanwhile are handled; otherwise the pause ends when a message comes.
// False, with nothing done, when no other process lives or could wake.
bool Pause(DWORD milliseconds, bool modal);
// Waits until every other process has ended.
void AwaitOthers();
// Ends the threads of every process still running, their stacks unwound
// (Reset does it too).
void EndAllProcesses();
// A posted message waits in the current process's queue, or a sent one.
bool MessagesWaiting();

// A process whose thread no longer takes messages: SendMessageTimeoutA to
// its windows returns after its timeout has passed on the virtual clock;
// SendMessageA would never return and is recorded as a misuse.
void SetHung(int pid, bool hung);

// Posted messages waiting in the current process's queue.
std::vector<MSG> Queue();
// Dispatches queued messages of the current process until the queue is
// empty (or the quit message is next); returns how many were dispatched.
int Pump(int limit = 10000);
// True once the current process has posted its quit message; its code.
bool QuitPosted();
int QuitCode();

// Called by GetMessageA when the queue is empty, as the world outside would
// act (end a song, send a hand-off, choose a menu item). If the queue is
// still empty afterwards, the program would wait for ever: GetMessageA then
// returns FALSE and Stuck() becomes true.
extern std::function<void()> onIdle;
bool Stuck();

// --- Menus -------------------------------------------------------------------
struct MenuItem {
    UINT id; // 0 for a separator
    std::string text;
    bool separator;
    bool grayed;
    std::u16string shown = {}; // what the user reads
    bool wide = false;         // set by AppendMenuW or ModifyMenuW
};
std::vector<MenuItem> MenuItems(HMENU menu);
const MenuItem* FindMenuItem(HMENU menu, UINT id);
// The default item's command, or -1 when there is none.
int MenuDefault(HMENU menu);
bool MenuExists(HMENU menu);
HMENU SystemMenuOf(HWND window);
struct PopupRecord {
    HMENU menu;
    UINT flags;
    int x, y;
    HWND owner;
};
std::vector<PopupRecord>& Popups();
// The user at an open pop-up menu: returns the chosen command or 0.
extern std::function<UINT(HMENU)> onPopupMenu;
void SetCursor(int x, int y);

// --- Icons --------------------------------------------------------------------
// "large 101" (LoadIconA at 32 pixels), "large 101 48x48" (at another size),
// "small 103" (LoadImageA at 16 pixels), "image 103 20x20" (at another size), ""
// for an unknown handle.
std::string IconName(HICON icon);
// The display's scale in dots per inch (96 at 100 %, 120 at 125 %, 144 at
// 150 %): GetSystemMetrics gives the icon sizes that Windows gives there.
void SetScreenDpi(int dpi);

// --- Tray -----------------------------------------------------------------------
// A Shell_NotifyIconW is recorded in the A form: its size as given, the tip
// as the ANSI best fit of the wide one.
struct TrayCall {
    DWORD message;
    NOTIFYICONDATAA data;
    bool wide = false;
    std::u16string tip = {}; // what the user reads
};
std::vector<TrayCall>& TrayCalls();
// The icon in the tray now, if any, and its tip as the user reads it.
bool TrayShown();
NOTIFYICONDATAA TrayIcon();
std::u16string TrayTip();
// The desktop's shell. While it is stopped the tray is empty and every
// Shell_NotifyIconA fails; starting it again posts the registered message
// "TaskbarCreated" to every top-level window, as the shell broadcasts it.
void StopShell();
void StartShell();

// --- Timers ---------------------------------------------------------------------
struct TimerRecord {
    HWND window;
    UINT_PTR id;
    UINT elapse;
};
// The timers set and not killed whose window still lives.
std::vector<TimerRecord> Timers();
// The wait of every live timer of the current process has passed: each
// posts its WM_TIMER, unless one of its own is still queued.
void ElapseTimers();

// --- Dialogs -------------------------------------------------------------------
// The user at an open dialog (template id given); the hook acts on the
// controls with the helpers below. A dialog that the hook leaves open is
// closed with its close box.
extern std::function<void(HWND dialog, int templateId)> onDialog;
HWND Control(HWND dialog, int id);
void ToggleCheck(HWND dialog, int id); // the user clicks an automatic check box
void PressButton(HWND dialog, int id); // a push button, or IDCANCEL for Esc
void CloseBox(HWND dialog);            // the caption's close box
void SelectLine(HWND dialog, int id, int line);
// True once the dialog's procedure has ended it (EndDialog).
bool DialogEnded(HWND dialog);
// The controls of the dialog's template in their order (GW_CHILD, then
// GW_HWNDNEXT), the labels without an id among them.
std::vector<HWND> DialogControls(HWND dialog);
// A font the program made (CreateFontIndirectW) or the dialog's own, as
// GetObjectW describes it; nullopt for an unknown handle.
std::optional<LOGFONTW> FontOf(HFONT font);
HWND FocusWindow();

} // namespace sim

#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_media.h"
