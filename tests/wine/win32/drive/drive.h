// What the areas of rondelay-drive.exe share: a command's arguments, the common options,
// the ways to find the player's windows, and each area's commands for the command table.
#pragma once

#include <windows.h>

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_TIMEOUT = 3 };

static const DWORD POLL_MS = 20;

// One command's arguments: argv[first .. first + count).
struct Args {
    char** items;
    int count;
};

// Options shared by the window commands: "--pid N" and "--timeout MS" after the
// positional arguments.
// --any: a window of any process but the driver's, not only of the player's.
static const DWORD ANY_PROCESS = 0xFFFFFFFF;
struct CommonOptions {
    DWORD pid;
    DWORD timeout;
    int positional;
};

// Reports a failure on stderr and returns its exit code.
int Fail(int code, const char* what);
int ParseOptions(Args args, DWORD defaultTimeout, CommonOptions* options);
// Takes "NAME VALUE" out of a command's arguments, wherever it stands; NULL if absent.
const char* TakeOption(Args* args, const char* name);

HWND PlayerWindow();
// The player's window for a command whose arguments are as they must be; the exit code.
int PlayerFor(int argumentsOk, HWND* window);
DWORD WindowProcess(HWND window);
int ClassIs(HWND window, const char* name);
// A control's text through WM_GETTEXT: GetWindowTextA does not ask another process.
int ControlText(HWND control, char* out, int size);
void PrintCaption(const char* key, HWND window);
// The process whose windows count: the one given with --pid, else the player's, else any.
DWORD TargetProcess(DWORD givenPid);
int WaitGone(HWND window, DWORD timeout);
// Posts or sends (waiting for the answer) a message to the player's window.
int SendToPlayer(UINT message, WPARAM wParam, LPARAM lParam, int send);
// An optional last argument "post" or "send" at index at; posting if absent.
int SendMode(Args args, int at, int* send);

// Pixels of a w x h area as 32-bit BGRX values, read from a device context.
int ReadPixels(HDC source, int x, int y, int w, int h, DWORD* out);
// Draws an icon on the given background, as a static control or the tray draws it.
int RenderIcon(HICON icon, DWORD background, int w, int h, int size, DWORD* out);
// "--exe PATH": the player's file, loaded as data to tell its icons; NULL without the
// option. 0 when the file cannot be loaded.
int PlayerFile(Args* args, HMODULE* player);
// Which of the player's status icons, drawn from its own image of size x size pixels,
// rect (screen coordinates, at most twice that size) shows: its resource id, or 0.
int MatchPlayerIcon(HMODULE player, const RECT* rect, int size);

// The open-file dialog's controls: the file name's combo box (Explorer style) or edit
// field (old style), and the list of file types.
static const int ID_FILE_NAME_COMBO = 0x47C;
static const int ID_FILE_NAME_EDIT = 0x480;
static const int ID_FILE_TYPE_COMBO = 0x470;

// The open dialogs of a process, by kind.
enum { SEARCH_MSGBOX, SEARCH_FILE_DIALOG, SEARCH_DIALOG };
HWND WaitForTopLevel(int kind, DWORD givenPid, DWORD timeout);

// windows.cpp
int CmdWaitWindow(Args args);
int CmdWaitGone(Args args);
int CmdCaption(Args args);
int CmdWaitCaption(Args args);
int CmdWaitState(Args args);
int CmdCommand(Args args, UINT message);
int CmdMessage(Args args, int send);
int CmdShowWindow(Args args);
int CmdOpenIcon(Args args);
int CmdFocus(Args args);

// menus.cpp
int CmdWaitPopup(Args args);
int CmdWaitPopupGone(Args args);

// boxes.cpp
int CmdWaitBox(Args args);
int CmdNoBox(Args args);
int CmdAnswerBox(Args args);

// dialogs.cpp
int CmdOpenFile(Args args);
int CmdFileType(Args args);
int CmdCancelFile(Args args);
int CmdDialog(Args args);
int CmdClick(Args args);
int CmdSetText(Args args);
int CmdSelect(Args args);
int CmdDialogFrame(Args args);

// pixels.cpp
int CmdDialogIcon(Args args);

// tray.cpp
int CmdTray(Args args);
int CmdTrayTips(Args args);
int CmdTrayDrop(Args args);
int CmdTaskbarCreated(Args args);
int CmdWaitTip(Args args);
int CmdTaskbarButtons(Args args);

// registry.cpp
int CmdRegGet(Args args);
int CmdRegDump(Args args);
int CmdRegSetDword(Args args);
int CmdRegSetSz(Args args);
int CmdRegDeleteValue(Args args);
int CmdRegDeleteTree(Args args);
int CmdRegKey(Args args);

// processes.cpp
int CmdRun(Args args);
int CmdPriority(Args args);
int CmdHoldMutex(Args args);

// files.cpp
int CmdFindFiles(Args args);
int CmdHoldFile(Args args);
int CmdTempPath(Args args);
int CmdShellOpen(Args args);

// system.cpp
int CmdAcp(Args args);
int CmdDesktop(Args args);
int CmdErrorText(Args args);
