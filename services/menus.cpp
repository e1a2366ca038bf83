// The two menus with the same player items, the tray pop-up menu and the
// window's system menu, and their states for idle, playing and busy. Their
// texts are CP932, shown wide where the system has the wide calls.
#include "services/player_state.h"
#include "services/settings_record.h"
#include "services/shell_services.h"

#include "song/narrow_path.h"
#include "song/text.h"

static const char resumeLabel[] = "続きから再生開始(&G)  ";
static const char textAbout[] = "RONDELAYについて(&A)";
static const char textStart[] = "再生開始(&F)";
static const char textNext[] = "次の曲へ(&N)";
static const char textStop[] = "再生停止(&P)";
static const char textClose[] = "閉じる(&C)";
static const char textOptions[] = "オプション(&O)";

// The label and, while there is something to resume, the first 32 bytes of
// the stored folder or archive, never ending in half a character.
void BuildResumeText(char* text) {
    CopyText(text, 64, resumeLabel);
    if (settings.contLine == 0)
        return;
    char source[33];
    CopyText(source, sizeof source, settings.contDir);
    DropTrailingLeadByte(source);
    AppendText(text, 64, source);
}

// The resume text's stored folder or archive is a path, in the ANSI code page.
static const unsigned resumeAnsiStart = sizeof resumeLabel - 1;

// Appends an item, or replaces the item of the same command, with its text
// as the user should read it.
static void PutItem(HMENU menu, bool replace, UINT flags, UINT id, const char* text,
                    unsigned ansiStart) {
    if (!shell.ansiDisplay) {
        WCHAR wide[64];
        WidenShown(text, ansiStart, wide, 64);
        if ((replace ? ModifyMenuW(menu, id, flags, id, wide)
                     : AppendMenuW(menu, flags, id, wide)) ||
            !WideCallMissing())
            return;
    }
    if (replace)
        ModifyMenuA(menu, id, flags, id, text);
    else
        AppendMenuA(menu, flags, id, text);
}

static void AppendItem(HMENU menu, UINT id, const char* text) {
    PutItem(menu, false, MF_STRING, id, text, allCp932);
}

static void AppendPlayerItems(HMENU menu, const char* resumeText) {
    AppendItem(menu, IDM_OPTIONS, textOptions);
    PutItem(menu, false, MF_STRING, IDM_RESUME, resumeText, resumeAnsiStart);
    AppendItem(menu, IDM_START, textStart);
    AppendItem(menu, IDM_NEXT, textNext);
    AppendItem(menu, IDM_STOP, textStop);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendItem(menu, IDM_ABOUT, textAbout);
}

int CreateMenus(HWND window) {
    char resumeText[64];
    BuildResumeText(resumeText);
    shell.trayMenu = CreatePopupMenu();
    // Start-up shows the box once its mutex has gone: no later start waits
    // for the user meanwhile.
    if (!shell.trayMenu) {
        shell.menusFailed = 1;
        return -1;
    }
    shell.systemMenu = GetSystemMenu(window, FALSE);
    AppendMenuA(shell.systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendPlayerItems(shell.systemMenu, resumeText);

    AppendItem(shell.trayMenu, IDM_CLOSE, textClose);
    AppendMenuA(shell.trayMenu, MF_SEPARATOR, 0, nullptr);
    AppendPlayerItems(shell.trayMenu, resumeText);

    MenusForIdle();
    return 0;
}

// One state for every item, in the order system menu, tray menu.
struct MenuState {
    bool resumeEnabled;
    bool rebuildResume;
    bool start, next, stop, about, options;
    UINT defaultCommand; // 0: none
};

static void Enable(HMENU menu, UINT id, bool enabled) {
    EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

static void ApplyMenuState(const MenuState& state) {
    char resumeText[64];
    BuildResumeText(resumeText);
    HMENU menus[2] = {shell.systemMenu, shell.trayMenu};
    for (HMENU menu : menus) {
        if (state.rebuildResume)
            PutItem(menu, true,
                    MF_BYCOMMAND | MF_STRING | (state.resumeEnabled ? MF_ENABLED : MF_GRAYED),
                    IDM_RESUME, resumeText, resumeAnsiStart);
        else
            Enable(menu, IDM_RESUME, state.resumeEnabled);
        Enable(menu, IDM_START, state.start);
        Enable(menu, IDM_NEXT, state.next);
        Enable(menu, IDM_STOP, state.stop);
        Enable(menu, IDM_ABOUT, state.about);
        Enable(menu, IDM_OPTIONS, state.options);
    }
    SetMenuDefaultItem(shell.trayMenu, static_cast<UINT>(-1), FALSE);
    if (state.defaultCommand)
        SetMenuDefaultItem(shell.trayMenu, state.defaultCommand, FALSE);
    player.defaultTrayCommand = state.defaultCommand;
}

void MenusForIdle() {
    ApplyMenuState({settings.contLine != 0, true, true, false, false, true, true, IDM_START});
}

void MenusForPlaying() {
    const bool next = settings.dirPlay == 1 && player.launchMode == Interactive;
    ApplyMenuState({false, true, false, next, true, true, false, IDM_STOP});
}

void MenusBusy() {
    ApplyMenuState({false, false, false, false, false, false, false, 0});
}

void ShowMenuError(HWND window) {
    ShowBox(window, "ＰＯＰＵＰメニューが作成できません", captionProgram, MB_OK | MB_ICONERROR);
}

void DestroyTrayMenu() {
    if (shell.trayMenu)
        DestroyMenu(shell.trayMenu);
    shell.trayMenu = nullptr;
}
