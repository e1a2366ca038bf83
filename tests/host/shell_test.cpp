// The shell's own rules: the command-line copy, the resume text, the menus and
// their states, the tray icon, the status displays and the message map.
#include "tests/host/fixture.h"

#include "resources/resource.h"

namespace {

using ShellTest = HostTest;

// Runs CopyCommandLine into a buffer full of 'q' bytes whose first byte alone is zero. A copy that
// forgets its terminator overwrites that zero and leaves none behind, which the memchr reports.
// When nothing is copied the zero stays, so a refused argument comes back as an empty string.
std::string Copied(const std::string& argument, int* result) {
    char path[PATH_SIZE];
    std::memset(path, 'q', sizeof path);
    path[0] = 0;
    *result = CopyCommandLine(argument.c_str(), path);
    EXPECT_NE(std::memchr(path, 0, sizeof path), nullptr);
    return path;
}

// An unquoted argument ends at its first space, a quoted one at its closing quote. Without a
// closing quote the last byte is dropped in its place, so a quoted A.MID that lacks its end
// becomes A.MI. The result is 1 even for an empty path and 0 for one that is too long.
TEST_F(ShellTest, CommandLineCopy) {
    const std::string p300(300, 'p');
    const std::string p260(260, 'p');
    const struct {
        std::string argument;
        const char* path; // nullptr: longer than a path, nothing copied
    } cases[] = {
        {"C:\\MIDI\\A.MID", "C:\\MIDI\\A.MID"},
        {"\"C:\\My Songs\\A.MID\" /extra words", "C:\\My Songs\\A.MID"},
        {"\"C:\\My Songs\\A.MID", "C:\\My Songs\\A.MI"},
        {"\"\"", ""},
        {"\"", ""},
        {"C:\\MIDI\\A.MID other words", "C:\\MIDI\\A.MID"},
        // 260 bytes is the longest path; a longer one is never cut.
        {p260, p260.c_str()},
        {p260 + " more", p260.c_str()},
        {"\"" + p260 + "\" more", p260.c_str()},
        {"\"" + p260 + "p", p260.c_str()}, // the last byte stands for the quote
        {std::string(261, 'p'), nullptr},
        {p300, nullptr},
        {"\"" + p260 + "p\"", nullptr},
        {"\"" + p300, nullptr},
        {"/c", "/c"},
        {"/Wait", "/Wait"},
        {"\"\x83\x5C\x83\x93\x83\x4F.MID\"", "\x83\x5C\x83\x93\x83\x4F.MID"},
    };
    for (const auto& c : cases) {
        int result = -1;
        EXPECT_EQ(Copied(c.argument, &result), c.path ? c.path : "") << c.argument;
        EXPECT_EQ(result, c.path ? 1 : 0) << c.argument;
    }
}

// An empty argument reports success but writes nothing, not even a terminator. Whoever calls
// CopyCommandLine must therefore preset the buffer, or it keeps its earlier contents.
TEST_F(ShellTest, EmptyArgumentCopiesNothing) {
    char path[PATH_SIZE] = "untouched";
    EXPECT_EQ(CopyCommandLine("", path), 1);
    EXPECT_STREQ(path, "untouched");
}

// The buffer is large enough for the longest text: 22 bytes of label, at most 32 of folder and the
// terminator make 55.
std::string ResumeText() {
    char text[64];
    BuildResumeText(text);
    return text;
}

// The folder follows the label when contLine is not zero, whatever its value, and is cut to 32
// bytes.
TEST_F(ShellTest, ResumeText) {
    const std::string label = "続きから再生開始(&G)  ";
    // Holds only if the literals are compiled to CP932: eight two-byte characters, four bytes of
    // "(&G)" and two blanks make 22. In UTF-8 the count would be 30 and the cuts below would fall
    // elsewhere.
    ASSERT_EQ(label.size(), 22u);
    const std::string a40(40, 'a');
    const struct {
        DWORD contLine;
        std::string contDir, text;
    } cases[] = {
        {0, "C:\\MIDI\\", label},
        {3, "C:\\MIDI\\", label + "C:\\MIDI\\"},
        {1, a40, label + a40.substr(0, 32)},
        {1, std::string(32, 'b'), label + std::string(32, 'b')},
        // A two-byte character cut in half at the 32nd byte loses its lead byte.
        {1, std::string(31, 'c') + "\x83\x5C" + "d", label + std::string(31, 'c')},
        {1, std::string(30, 'c') + "\x83\x5C" + "d", label + std::string(30, 'c') + "\x83\x5C"},
    };
    // With 31 letters in front, the lead byte 83 would be byte 32 and its partner byte 33, so both
    // go. With 30 letters the pair fills bytes 31 and 32 and stays.
    for (const auto& c : cases) {
        settings.contLine = c.contLine;
        std::strcpy(settings.contDir, c.contDir.c_str());
        EXPECT_EQ(ResumeText(), c.text) << c.contDir;
    }
}

// Flattens a menu into pairs of id and text, with "-" for a separator, so that order and contents
// compare in one step. Greyed states are not part of it; ExpectStates checks those.
std::vector<std::pair<UINT, std::string>> Items(HMENU menu) {
    std::vector<std::pair<UINT, std::string>> out;
    for (const auto& item : sim::MenuItems(menu))
        out.push_back({item.id, item.separator ? "-" : item.text});
    return out;
}

// The same seven entries go to the end of both menus. The tray menu has Close and a separator
// before them, the system menu a separator after the entries it already had.
TEST_F(ShellTest, CreateMenusAppendsTheItemsInOrder) {
    settings.contLine = 2;
    std::strcpy(settings.contDir, "C:\\MIDI\\");
    HWND window = CreateMainWindow();
    ASSERT_NE(window, nullptr);
    const std::string resume = "続きから再生開始(&G)  C:\\MIDI\\";
    const std::vector<std::pair<UINT, std::string>> player = {
        {IDM_OPTIONS, "オプション(&O)"},     {IDM_RESUME, resume},
        {IDM_START, "再生開始(&F)"},         {IDM_NEXT, "次の曲へ(&N)"},
        {IDM_STOP, "再生停止(&P)"},          {0, "-"},
        {IDM_ABOUT, "RONDELAYについて(&A)"},
    };
    auto tray = Items(shell.trayMenu);
    std::vector<std::pair<UINT, std::string>> expectedTray = {{IDM_CLOSE, "閉じる(&C)"}, {0, "-"}};
    expectedTray.insert(expectedTray.end(), player.begin(), player.end());
    EXPECT_EQ(tray, expectedTray);
    auto system = Items(sim::SystemMenuOf(window));
    // Stops the test before the iterator arithmetic below, which needs at least eight entries to
    // stay inside the vector.
    ASSERT_GE(system.size(), player.size() + 1);
    std::vector<std::pair<UINT, std::string>> tail(system.end() - player.size() - 1, system.end());
    std::vector<std::pair<UINT, std::string>> expectedTail = {{0, "-"}};
    expectedTail.insert(expectedTail.end(), player.begin(), player.end());
    EXPECT_EQ(tail, expectedTail);
    EXPECT_EQ(shell.systemMenu, sim::SystemMenuOf(window));
    // One menu text checked against its CP932 bytes.
    EXPECT_EQ(TextBytes(sim::FindMenuItem(shell.trayMenu, IDM_START)->text),
              Bytes({0x8D, 0xC4, 0x90, 0xB6, 0x8A, 0x4A, 0x8E, 0x6E, '(', '&', 'F', ')'}));
    DestroyWindow(window);
}

// True means enabled, the reverse of the grayed flag it is compared with. A defaultItem of -1
// means that the tray menu has no default entry.
struct Expected {
    bool resume, start, next, stop, about, options;
    int defaultItem;
};

// Checks both menus for the six shared commands, then what belongs to the tray alone. Close must
// be enabled in every state, so that the user can leave the program even while it is busy.
void ExpectStates(const Expected& e, const char* what) {
    for (HMENU menu : {shell.systemMenu, shell.trayMenu}) {
        auto grayed = [&](UINT id) { return sim::FindMenuItem(menu, id)->grayed; };
        EXPECT_EQ(!grayed(IDM_RESUME), e.resume) << what;
        EXPECT_EQ(!grayed(IDM_START), e.start) << what;
        EXPECT_EQ(!grayed(IDM_NEXT), e.next) << what;
        EXPECT_EQ(!grayed(IDM_STOP), e.stop) << what;
        EXPECT_EQ(!grayed(IDM_ABOUT), e.about) << what;
        EXPECT_EQ(!grayed(IDM_OPTIONS), e.options) << what;
    }
    EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, IDM_CLOSE)->grayed) << what;
    EXPECT_EQ(sim::MenuDefault(shell.trayMenu), e.defaultItem) << what;
    // The default entry is also kept in player.defaultTrayCommand, where "none" is 0 and not the
    // -1 that the menu reports. The two have to change together.
    EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(e.defaultItem < 0 ? 0 : e.defaultItem))
        << what;
}

// Steps through idle, playing, busy and idle again on one window, so each check also shows that
// nothing of the state before is left over.
TEST_F(ShellTest, MenuStates) {
    HWND window = CreateMainWindow();
    ASSERT_NE(window, nullptr);
    ExpectStates({false, true, false, false, true, true, IDM_START}, "idle after creation");

    settings.contLine = 4;
    std::strcpy(settings.contDir, "C:\\SONGS\\");
    MenusForIdle();
    ExpectStates({true, true, false, false, true, true, IDM_START}, "idle with a position");
    EXPECT_EQ(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->text,
              "続きから再生開始(&G)  C:\\SONGS\\");

    // Next is enabled for a dirPlay of exactly 1 in interactive mode. The row with 2 shows that a
    // value other than zero is not enough. The last row leaves launchMode at Interactive for the
    // checks after the loop.
    const struct {
        DWORD dirPlay;
        LaunchMode mode;
        bool next;
    } playing[] = {
        {1, Interactive, true},     {0, Interactive, false}, {1, QuitAfterSong, false},
        {1, HandoffPending, false}, {2, Interactive, false},
    };
    for (const auto& p : playing) {
        settings.dirPlay = p.dirPlay;
        player.launchMode = p.mode;
        MenusForPlaying();
        ExpectStates({false, false, p.next, true, true, false, IDM_STOP}, "playing");
    }
    // Playing rebuilds the resume text too, greyed.
    EXPECT_EQ(sim::FindMenuItem(shell.systemMenu, IDM_RESUME)->text,
              "続きから再生開始(&G)  C:\\SONGS\\");

    // The position is cleared before the busy state is set. Had MenusBusy rebuilt the resume text,
    // the folder would be gone from it; the idle state afterwards does rebuild it and shows the
    // bare label.
    settings.contLine = 0;
    MenusBusy();
    ExpectStates({false, false, false, false, false, false, -1}, "busy");
    // Busy leaves the resume text as it was.
    EXPECT_EQ(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->text,
              "続きから再生開始(&G)  C:\\SONGS\\");
    MenusForIdle();
    ExpectStates({false, true, false, false, true, true, IDM_START}, "idle without a position");
    EXPECT_EQ(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->text, "続きから再生開始(&G)  ");
    DestroyWindow(window);
}

// The window is not created; its box waits for start-up, which shows it once
// its mutex has gone (so no later start waits for this user).
TEST_F(ShellTest, WindowIsNotCreatedWithoutItsTrayMenu) {
    sim::FailNext("CreatePopupMenu", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CreateMainWindow(), nullptr);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    // This flag carries the failure from CreateMainWindow to ShowMenuError, which is called later
    // and shows the box.
    EXPECT_EQ(shell.menusFailed, 1);
    ShowMenuError(nullptr);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, "ＰＯＰＵＰメニューが作成できません");
    EXPECT_EQ(sim::MessageBoxes()[0].caption, "ＲＯＮＤＥＬＡＹ");
    EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
}

// The icons as start-up loads them, so that the displays can be checked by name.
void LoadTestIcons() {
    // The order must follow the icon indexes the displays use, as the loop stores each id at its
    // own position in both arrays.
    const int ids[ICON_COUNT] = {IDI_PLAY, IDI_IDLE, IDI_BUSY, IDI_PLAY_XG, IDI_PLAY_OTHER};
    for (int i = 0; i < ICON_COUNT; i++) {
        shell.largeIcons[i] = LoadIconA(nullptr, MAKEINTRESOURCEA(ids[i]));
        // The 16 by 16 image is what the checks name "small", the one from LoadIconA "large". The
        // tray shows the former, the window class the latter.
        shell.smallIcons[i] = static_cast<HICON>(
            LoadImageA(nullptr, MAKEINTRESOURCEA(ids[i]), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    }
}

// With useTray set, each status change modifies the one icon added by TrayAdd: the picture tells
// the state, the tip holds the song's title or the program's name.
TEST_F(ShellTest, StatusInTheTray) {
    HWND window = CreateMainWindow();
    LoadTestIcons();
    settings.useTray = 1;
    TrayAdd(window);
    NOTIFYICONDATAA added = sim::TrayIcon();
    // The size of the oldest layout of this structure, which shells before Windows 2000 require
    // and later ones still accept.
    EXPECT_EQ(added.cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V1_SIZE));
    EXPECT_EQ(added.hWnd, window);
    EXPECT_EQ(added.uID, 1u);
    EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(added.uCallbackMessage, static_cast<UINT>(WM_TRAYNOTIFY));
    EXPECT_EQ(sim::IconName(added.hIcon), "small 103");
    EXPECT_STREQ(added.szTip, "RONDELAY");

    // GS shares the icon of Default. A kind outside the named ones, here 7, falls back to the icon
    // of Other.
    const struct {
        SongKind kind;
        const char* icon;
    } kinds[] = {{Default, "small 101"},
                 {GS, "small 101"},
                 {XG, "small 106"},
                 {Other, "small 108"},
                 {static_cast<SongKind>(7), "small 108"}};
    for (const auto& k : kinds) {
        ShowSongStatus(window, Inspected(k.kind, "Title - song.mid"));
        EXPECT_EQ(sim::TrayCalls().back().message, static_cast<DWORD>(NIM_MODIFY));
        EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), k.icon);
        EXPECT_STREQ(sim::TrayIcon().szTip, "Title - song.mid");
    }
    ShowPreparingStatus(window);
    EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), "small 104");
    EXPECT_STREQ(sim::TrayIcon().szTip, "RONDELAY");
    ShowIdleStatus(window);
    EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), "small 103");
    EXPECT_EQ(sim::Window(window)->text, "RONDELAY");
    TrayDelete(window);
    EXPECT_FALSE(sim::TrayShown());
    // Removing an icon needs the window and the id alone, so no flag may claim that another member
    // is valid.
    EXPECT_EQ(sim::TrayCalls().back().data.uFlags, 0u);
    DestroyWindow(window);
}

// Without the tray the same three displays go to the window's title and its large class icon, and
// the tray is not called at all.
TEST_F(ShellTest, StatusInTheMinimizedWindow) {
    HWND window = CreateMainWindow();
    LoadTestIcons();
    settings.useTray = 0;
    ShowSongStatus(window, Inspected(XG, "\x83\x5C\x83\x93\x83\x4F - x.mid"));
    EXPECT_EQ(sim::Window(window)->text, "\x83\x5C\x83\x93\x83\x4F - x.mid");
    EXPECT_EQ(sim::IconName(sim::Window(window)->classIcon), "large 106");
    // A song's start calls the flash function once with FALSE, which asks for the normal look of
    // the caption and does not invert it.
    EXPECT_EQ(sim::Window(window)->flashCalls, 1);
    EXPECT_FALSE(sim::Window(window)->lastFlash);
    ShowPreparingStatus(window);
    EXPECT_EQ(sim::IconName(sim::Window(window)->classIcon), "large 104");
    EXPECT_EQ(sim::Window(window)->text, "RONDELAY");
    ShowIdleStatus(window);
    EXPECT_EQ(sim::IconName(sim::Window(window)->classIcon), "large 103");
    EXPECT_TRUE(sim::TrayCalls().empty());
    DestroyWindow(window);
}

TEST_F(ShellTest, TrayRightButtonShowsTheMenuAtTheCursor) {
    HWND window = CreateMainWindow();
    sim::SetCursor(700, 740);
    // Stays 0 if no menu appears, becomes 1 for the tray menu and 2 for another one.
    UINT shownWith = 0;
    sim::onPopupMenu = [&](HMENU menu) {
        shownWith = menu == shell.trayMenu ? 1 : 2;
        return static_cast<UINT>(IDM_CLOSE);
    };
    EXPECT_EQ(SendMessageA(window, WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN), 0);
    ASSERT_EQ(sim::Popups().size(), 1u);
    EXPECT_EQ(shownWith, 1u);
    EXPECT_EQ(sim::Popups()[0].flags, 0x22u);
    EXPECT_EQ(sim::Popups()[0].x, 700);
    EXPECT_EQ(sim::Popups()[0].y, 740);
    EXPECT_EQ(sim::Popups()[0].owner, window);
    // The owner has to be in the foreground when a tray menu opens, since Windows otherwise leaves
    // the menu standing when the user clicks elsewhere.
    EXPECT_EQ(sim::ForegroundCalls().back(), window);
    // The chosen Close item arrives as a command, which closes the window.
    sim::Pump();
    EXPECT_EQ(sim::Window(window), nullptr);
    EXPECT_TRUE(sim::QuitPosted());
    EXPECT_EQ(sim::QuitCode(), 0);
}

TEST_F(ShellTest, TrayMouseIsIgnoredWhileBusyAndForOtherButtons) {
    HWND window = CreateMainWindow();
    player.uiBusy = 1;
    SendMessageA(window, WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN);
    player.uiBusy = 0;
    // The busy mark is off again by now, so these messages are ignored for their kind. Even the
    // release of the right button opens nothing.
    for (LPARAM other : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP})
        SendMessageA(window, WM_TRAYNOTIFY, 1, other);
    EXPECT_TRUE(sim::Popups().empty());
    DestroyWindow(window);
}

TEST_F(ShellTest, MessageMap) {
    HWND window = CreateMainWindow();
    // Zero refuses to restore the window, which therefore stays minimized.
    EXPECT_EQ(SendMessageA(window, WM_QUERYOPEN, 0, 0), 0);
    // An unknown command from the tray menu does nothing.
    EXPECT_EQ(SendMessageA(window, WM_COMMAND, 9999, 0), 0);
    EXPECT_TRUE(sim::Queue().empty());
    // Close from the tray menu posts WM_CLOSE; from the system menu it is the
    // system's own business.
    SendMessageA(window, WM_COMMAND, IDM_CLOSE, 0);
    ASSERT_EQ(sim::Queue().size(), 1u);
    EXPECT_EQ(sim::Queue()[0].message, static_cast<UINT>(WM_CLOSE));
    SendMessageA(window, WM_SYSCOMMAND, IDM_CLOSE, 0);
    EXPECT_EQ(sim::Queue().size(), 1u);
    // Log-off without ending the session stops nothing.
    SendMessageA(window, WM_ENDSESSION, 0, 0);
    EXPECT_TRUE(sim::MenuExists(shell.trayMenu));
    // Ending the session shuts down without quitting.
    SendMessageA(window, WM_ENDSESSION, 1, 0);
    EXPECT_FALSE(sim::MenuExists(shell.trayMenu));
    EXPECT_FALSE(sim::QuitPosted());
    // The WM_CLOSE posted by the tray command above is still queued. It arrives after the
    // session's end has removed the menus, so closing has to cope with a shutdown already done.
    sim::Pump();
    EXPECT_EQ(sim::Window(window), nullptr);
    EXPECT_TRUE(sim::QuitPosted());
}

TEST_F(ShellTest, SystemMenuCloseEndsTheProgram) {
    HWND window = CreateMainWindow();
    settings.useTray = 1;
    TrayAdd(window);
    // This is the system menu's own Close command. Sent directly, it ends the program without a
    // pump, and the tray icon goes with the window.
    SendMessageA(window, WM_SYSCOMMAND, 0xF060, 0);
    EXPECT_EQ(sim::Window(window), nullptr);
    EXPECT_TRUE(sim::QuitPosted());
    EXPECT_FALSE(sim::TrayShown());
}

} // namespace
