// What the user reads on every system: where the system has the wide calls,
// the program's CP932 texts come through them whole whatever its ANSI code
// page (932, 1252, 936), and a path or a device's name in that page beside
// them; Windows 98 and Me get the same bytes as ever through the A calls.
#include "tests/host/player.h"

#include "resources/resource.h"
#include "settings/dialogs.h"
#include "song/narrow_path.h"

namespace {

HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);

// A wide text in the system's ANSI code page, as the A calls spell it.
std::string Ansi(const std::u16string& wide) {
    char bytes[4 * PATH_SIZE];
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), bytes,
                                      sizeof bytes, nullptr, nullptr);
    return std::string(bytes, n > 0 ? n : 0);
}

// The systems of these tests: an ANSI code page, and the wide calls or not.
struct System {
    const char* name;
    DWORD major, minor;
    UINT page;
};
const System kJapaneseNt = {"a Japanese NT", 5, 1, 932};
const System kEnglishNt = {"an English NT", 10, 0, 1252};
const System kChineseNt = {"a Chinese NT", 6, 1, 936};
const System kJapanese98 = {"a Japanese Windows 98", 4, 10, 932};

// A file beside the program's texts in each page: a name that the page can
// write (and CP932 cannot, but for the Japanese one), and a folder.
struct PagePaths {
    UINT page;
    std::u16string folder;
    std::u16string file;
};
const PagePaths kPagePaths[] = {
    {932, u"C:\\曲\\", u"C:\\曲\\夜明け.mid"},
    {1252, u"C:\\Musique\\Été\\", u"C:\\Musique\\Été\\Déjà vu.mid"},
    {936, u"C:\\音乐\\", u"C:\\音乐\\歌.mid"},
};

class LocaleTest : public PlayerTest {
  protected:
    // The system as start-up finds it (the choice itself is proven through
    // RunProgram below).
    void Use(const System& system) {
        DestroyWindow(window);
        ResetProgram();
        sim::SetWindowsVersion(system.major, system.minor);
        sim::SetAnsiCodePage(system.page);
        shell.ansiDisplay = system.major == 4 && system.minor >= 10;
        settings.useTray = 1;
        std::strcpy(shell.tempFilePath, "C:\\TEMP\\RONDELAY_TEMP_FILE.MID");
        sim::TrayCalls().clear();
        window = CreateMainWindow();
        TrayAdd(window);
    }
    static std::vector<std::u16string> Shown() {
        std::vector<std::u16string> out;
        for (const auto& b : sim::MessageBoxes())
            out.push_back(b.wideText);
        return out;
    }
    static std::vector<std::u16string> ShownCaptions() {
        std::vector<std::u16string> out;
        for (const auto& b : sim::MessageBoxes())
            out.push_back(b.wideCaption);
        return out;
    }
    // Every item of a menu as the user reads it, separators as "-".
    static std::vector<std::u16string> Items(HMENU menu) {
        std::vector<std::u16string> out;
        for (const auto& item : sim::MenuItems(menu))
            out.push_back(item.separator ? u"-" : item.shown);
        return out;
    }
};

const std::u16string kResumeLabel = u"続きから再生開始(&G)  ";

// --- the choice of the calls at start-up ----------------------------------------

using LocaleStartTest = HostTest;

// The wide calls wherever the system has them and the table of code page
// 932; the bytes through the A calls on the 9x family, and on a system that
// could not convert them.
TEST_F(LocaleStartTest, StartUpChoosesTheCallsByTheSystem) {
    const struct {
        System system;
        bool missing932;
        bool wide;
    } cases[] = {
        {kJapaneseNt, false, true},  {kEnglishNt, false, true},
        {kChineseNt, false, true},   {{"NT 4.0", 4, 0, 1252}, false, true},
        {kJapanese98, false, false}, {{"Windows Me", 4, 90, 932}, false, false},
        {kEnglishNt, true, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.system.name) + (c.missing932 ? " without 932" : "");
        NextCase(what);
        sim::SetWindowsVersion(c.system.major, c.system.minor);
        sim::SetAnsiCodePage(c.system.page);
        if (c.missing932)
            sim::SetCodePageInstalled(932, false);
        sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "TRAY", 1);
        sim::onIdle = [&] {
            const sim::MenuItem* start = sim::FindMenuItem(shell.trayMenu, IDM_START);
            EXPECT_EQ(start->wide, c.wide) << what;
            // The A calls get the CP932 bytes, which read right only in 932.
            if (c.wide || c.system.page == 932) {
                EXPECT_EQ(start->shown, u"再生開始(&F)") << what;
            }
            if (!c.wide) {
                EXPECT_EQ(start->text, "再生開始(&F)") << what;
            }
            ASSERT_FALSE(sim::TrayCalls().empty());
            EXPECT_EQ(sim::TrayCalls()[0].wide, c.wide) << what;
            EXPECT_EQ(
                sim::TrayCalls()[0].data.cbSize,
                static_cast<DWORD>(c.wide ? NOTIFYICONDATAW_V1_SIZE : NOTIFYICONDATAA_V1_SIZE))
                << what;
            PostMessageA(sim::FindWindowOfClass("RONDELAY"), WM_CLOSE, 0, 0);
        };
        EXPECT_EQ(RunProgram(kInstance), 0) << what;
        sim::onIdle = nullptr;
        EXPECT_EQ(shell.ansiDisplay, c.wide ? 0 : 1) << what;
    }
}

LRESULT CALLBACK Hanging(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A start that cannot hand its file over names it in its own page.
TEST_F(LocaleStartTest, TheBoxOfAFileNotHandedOverNamesItInItsPage) {
    sim::SetAnsiCodePage(1252);
    const std::u16string path = u"C:\\Musique\\Déjà vu.mid";
    sim::AddFileW(path, Song("Song"));
    sim::AsProcess(2, [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Hanging;
        wc.lpszClassName = "RONDELAY";
        RegisterClassA(&wc);
        CreateWindowExA(0, "RONDELAY", "RONDELAY", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                        nullptr);
    });
    sim::SetHung(2, true);
    sim::SetCommandLine(u"RONDELAY.EXE \"" + path + u"\"");
    EXPECT_EQ(RunProgram(kInstance), 0);
    sim::SetHung(2, false);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    const std::u16string expected = u"実行中のＲＯＮＤＥＬＡＹが応答しません\r\n" + path;
    EXPECT_EQ(sim::MessageBoxes()[0].wideText, expected);
    sim::EndProcess(2);
}

// --- the menus ------------------------------------------------------------------

TEST_F(LocaleTest, MenusReadTheJapaneseOnEveryPage) {
    const std::vector<std::u16string> player = {
        u"オプション(&O)", kResumeLabel, u"再生開始(&F)",        u"次の曲へ(&N)",
        u"再生停止(&P)",   u"-",         u"RONDELAYについて(&A)"};
    for (const PagePaths& p : kPagePaths) {
        const System system = p.page == 932    ? kJapaneseNt
                              : p.page == 1252 ? kEnglishNt
                                               : kChineseNt;
        NextCase(system.name);
        Use(system);
        std::vector<std::u16string> tray = {u"閉じる(&C)", u"-"};
        tray.insert(tray.end(), player.begin(), player.end());
        EXPECT_EQ(Items(shell.trayMenu), tray) << system.name;
        const std::vector<std::u16string> items = Items(shell.systemMenu);
        EXPECT_EQ(std::vector<std::u16string>(items.end() - 7, items.end()), player);
        for (const auto& item : sim::MenuItems(shell.trayMenu))
            EXPECT_TRUE(item.separator || item.wide) << item.text;

        // The stored folder is a path, in the system's page.
        settings.contLine = 2;
        std::strcpy(settings.contDir, Ansi(p.folder).c_str());
        MenusForIdle();
        for (HMENU menu : {shell.systemMenu, shell.trayMenu}) {
            EXPECT_EQ(sim::FindMenuItem(menu, IDM_RESUME)->shown, kResumeLabel + p.folder)
                << system.name;
            EXPECT_FALSE(sim::FindMenuItem(menu, IDM_RESUME)->grayed);
        }
    }
}

// The stored folder is cut after 32 bytes; a character of the system's page
// that the cut halves is not shown, one of its bytes neither.
TEST_F(LocaleTest, TheResumeItemShowsWholeCharactersOfThePath) {
    Use(kChineseNt);
    // C:\ and then 15 characters of two bytes each: the cut keeps 14 and a half.
    const std::u16string folder = u"C:\\中文歌曲目录中文歌曲目录中文歌\\";
    settings.contLine = 1;
    std::strcpy(settings.contDir, Ansi(folder).c_str());
    MenusForIdle();
    const std::u16string whole = kResumeLabel + u"C:\\中文歌曲目录中文歌曲目录中文";
    EXPECT_EQ(sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->shown, whole);
}

// --- the title: the tip and the caption ---------------------------------------

// The song's own name is CP932 from the file; the name part after it is the
// path's, in the system's page, or an archive entry's, CP932 again.
TEST_F(LocaleTest, TitlesJoinTheSongsNameAndTheFilesName) {
    for (const PagePaths& p : kPagePaths) {
        const System system = p.page == 932    ? kJapaneseNt
                              : p.page == 1252 ? kEnglishNt
                                               : kChineseNt;
        NextCase(system.name);
        Use(system);
        sim::AddFileW(p.file, Song("夜明けの歌", 0x41));
        sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
            return std::optional<std::u16string>(p.file);
        };
        Command(IDM_START);
        sim::onOpenDialogW = nullptr;
        const std::u16string name = p.file.substr(p.file.rfind(u'\\') + 1);
        const std::u16string title = u"夜明けの歌 - " + name;
        EXPECT_EQ(sim::TrayTip(), title) << system.name;
        EXPECT_TRUE(sim::TrayCalls().back().wide);

        // The same in window mode, as the caption.
        Command(IDM_STOP);
        settings.useTray = 0;
        TrayDelete(window);
        sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
            return std::optional<std::u16string>(p.file);
        };
        Command(IDM_START);
        sim::onOpenDialogW = nullptr;
        EXPECT_EQ(sim::Window(window)->shownText, title) << system.name;
        Command(IDM_STOP);
        EXPECT_EQ(sim::Window(window)->shownText, u"RONDELAY");
        settings.useTray = 1;
    }
}

TEST_F(LocaleTest, AnArchiveEntrysNameIsCp932OnEveryPage) {
    sim::InstallArchiveLibrary();
    Use(kEnglishNt);
    LoadArchiveLibrary();
    AddArchive("C:\\MIDI\\SONGS.LZH", {{"曲.MID", Song("夜明けの歌")}});
    StartWith("C:\\MIDI\\SONGS.LZH");
    EXPECT_EQ(sim::TrayTip(), u"夜明けの歌 - 曲.MID");
    Command(IDM_STOP);
    FreeArchiveLibrary();
}

// --- the boxes ------------------------------------------------------------------

// Each failure's box as the user reads it on an English system: the
// program's text and caption in Japanese, a path beside them in its own
// page, the system's and the sequencer's texts as the system has them.
TEST_F(LocaleTest, BoxesReadTheJapaneseOnAnEnglishSystem) {
    const std::u16string song = u"C:\\Musique\\Déjà vu.mid";
    const std::u16string text = u"C:\\Musique\\Été.mid";
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::u16string> boxes, captions;
    } cases[] = {
        {"not a MIDI file",
         [&] {
             sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
                 return std::optional<std::u16string>(text);
             };
             Command(IDM_START);
         },
         {u"ＭＩＤＩファイルではありません\n" + text, u"ＭＩＤＩファイルではありません"},
         {u"ＭＩＤＩファイル選択", u"ＭＩＤＩファイル選択"}},
        {"the system's error",
         [&] {
             sim::FailNext("CreateFileA", ERROR_ACCESS_DENIED);
             sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
                 return std::optional<std::u16string>(song);
             };
             Command(IDM_START);
         },
         {u"システム エラー 5 です。\r\n", u"ＭＩＤＩファイルではありません"},
         {u"ＭＩＤＩファイル選択", u"ＭＩＤＩファイル選択"}},
        {"the sequencer's error",
         [&] {
             sim::FailNext("MCI_OPEN", MCIERR_FILE_NOT_FOUND);
             sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
                 return std::optional<std::u16string>(song);
             };
             Command(IDM_START);
         },
         {u"MCI エラー 275\r\n" + song},
         {u"RONDELAY(MCI_OPEN)"}},
        {"an archive's entry",
         [&] {
             sim::InstallArchiveLibrary();
             LoadArchiveLibrary();
             AddArchive("C:\\MIDI\\SONGS.LZH", {{"曲.MID", TextFile()}});
             StartWith("C:\\MIDI\\SONGS.LZH");
         },
         {u"ＭＩＤＩファイルではありません\n曲.MID", u"ＭＩＤＩファイルが見つかりません"},
         {u"ＲＯＮＤＥＬＡＹ", u"ＭＩＤＩファイル選択（ＬＺＨファイル）"}},
        {"a tone generator reset that fails",
         [&] {
             settings.resetEachSong = 1;
             sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
             sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
                 return std::optional<std::u16string>(song);
             };
             Command(IDM_START);
         },
         {u"midiOutOpen()"},
         {u"RONDELAY (TGINIT) ERROR)"}},
        {"a registry write that fails",
         [&] {
             sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED);
             SaveSettings(window, SETTINGS_POSITION);
         },
         {u"レジストリキーが書き込めません(CONTLINE)"},
         {u"ＲＯＮＤＥＬＡＹ（レジストリの書き込み）"}},
        // Told once the program has ended.
        {"the settings deleted",
         [&] { ShowSettingsDeleted(); },
         {u"レジストリを削除しました"},
         {u"ＲＯＮＤＥＬＡＹ"}},
    };
    for (const auto& c : cases) {
        NextCase(c.what);
        Use(kEnglishNt);
        sim::AddFileW(song, Song("Song"));
        sim::AddFileW(text, TextFile());
        c.act();
        sim::onOpenDialogW = nullptr;
        sim::onDialog = nullptr;
        EXPECT_EQ(Shown(), c.boxes) << c.what;
        EXPECT_EQ(ShownCaptions(), c.captions) << c.what;
        for (const auto& box : sim::MessageBoxes())
            EXPECT_TRUE(box.wide) << c.what;
        if (player.deviceState == Playing)
            Command(IDM_STOP);
        FreeArchiveLibrary();
    }
}

// --- the dialogs ----------------------------------------------------------------

// The Options dialog is wide: its template's texts reach the controls whole,
// the lists' lines are the program's texts and the devices' names in the
// system's page, and on a page other than 932 every control gets the
// template's font with the Japanese character set.
TEST_F(LocaleTest, OptionsReadTheJapaneseOnEveryPage) {
    const struct {
        System system;
        std::u16string device, gone; // names the system's page can write
    } cases[] = {
        {kJapaneseNt, u"ＭＩＤＩ音源", u"外部音源"},
        {kEnglishNt, u"Synthé", u"Clavier é"},
    };
    for (const auto& c : cases) {
        NextCase(c.system.name);
        Use(c.system);
        sim::SetMidiOutDevices({Ansi(c.device), "Port B"});
        sim::SetMidiOutCapsResult(1, MMSYSERR_NODRIVER);
        // GS on a device that is gone, XG on one by number only.
        settings.portGS = 3;
        std::strcpy(settings.nameGS, Ansi(c.gone).c_str());
        settings.portXG = 5;
        settings.routePorts = 1;
        std::vector<std::vector<std::u16string>> lines;
        bool unicode = false;
        std::vector<std::optional<LOGFONTW>> fonts;
        size_t fontsMade = 0;
        sim::onDialog = [&](HWND dialog, int) {
            unicode = sim::Window(dialog)->unicode;
            for (int id : {IDC_PORT_GS, IDC_PORT_XG, IDC_PORT_ETC})
                lines.push_back(sim::Window(GetDlgItem(dialog, id))->shownItems);
            for (HWND control : sim::DialogControls(dialog))
                fonts.push_back(sim::FontOf(sim::Window(control)->font));
            for (const auto& line : sim::OpenObjects())
                fontsMade += line.rfind("font ", 0) == 0;
            sim::PressButton(dialog, IDCANCEL);
        };
        Command(IDM_OPTIONS);
        sim::onDialog = nullptr;
        EXPECT_TRUE(unicode) << c.system.name;
        const std::vector<std::u16string> devices = {u"標準", c.device, u"No Driver"};
        auto with = [&](const std::u16string& extra) {
            std::vector<std::u16string> out = devices;
            out.push_back(extra);
            return out;
        };
        const std::vector<std::vector<std::u16string>> expected = {
            with(c.gone + u"（未接続）"), with(u"ポート 5（未接続）"), devices};
        EXPECT_EQ(lines, expected) << c.system.name;
        ASSERT_EQ(fonts.size(), 15u);
        EXPECT_EQ(fontsMade, c.system.page == 932 ? 0u : 1u) << "one font for the dialog";
        for (const auto& font : fonts) {
            if (c.system.page == 932) {
                EXPECT_FALSE(font) << "the template's own font, as ever";
                continue;
            }
            ASSERT_TRUE(font) << c.system.name;
            EXPECT_EQ(font->lfCharSet, SHIFTJIS_CHARSET);
            EXPECT_EQ(std::u16string(font->lfFaceName), u"ＭＳ ゴシック");
            EXPECT_EQ(font->lfHeight, -13);
        }
    }
}

TEST_F(LocaleTest, TheAboutBoxIsWideWithItsOwnFont) {
    Use(kEnglishNt);
    bool unicode = false;
    sim::onDialog = [&](HWND dialog, int id) {
        EXPECT_EQ(id, IDD_ABOUT);
        unicode = sim::Window(dialog)->unicode;
        for (HWND control : sim::DialogControls(dialog))
            EXPECT_EQ(sim::Window(control)->font, nullptr);
        sim::PressButton(dialog, IDOK);
    };
    Command(IDM_ABOUT);
    EXPECT_TRUE(unicode);
}

// --- Windows 98 and the stubs -----------------------------------------------------

// Windows 98 gets the very bytes through the A calls and is never asked a
// wide one that it has only as a stub.
TEST_F(LocaleTest, Windows98KeepsTheACalls) {
    const char* const wideCalls[] = {"AppendMenuW",       "ModifyMenuW",    "Shell_NotifyIconW",
                                     "DialogBoxParamW",   "FormatMessageW", "SendMessageW",
                                     "DefWindowProcW",    "GetObjectW",     "CreateFontIndirectW",
                                     "mciGetErrorStringW"};
    DestroyWindow(window); // on the system of the fixture
    std::vector<int> before;
    for (const char* wide : wideCalls)
        before.push_back(sim::CallCount(wide));
    Use(kJapanese98);
    sim::AddFile("C:\\MIDI\\TEXT.MID", TextFile());
    for (const auto& item : sim::MenuItems(shell.trayMenu))
        EXPECT_FALSE(item.wide) << item.text;
    EXPECT_EQ(sim::FindMenuItem(shell.trayMenu, IDM_CLOSE)->text, "閉じる(&C)");
    EXPECT_FALSE(sim::TrayCalls().back().wide);
    EXPECT_EQ(sim::TrayCalls().back().data.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V1_SIZE));
    // Windows 98 has no wide open-file dialog: a second start hands the file over.
    HandOff("C:\\MIDI\\TEXT.MID");
    ASSERT_FALSE(sim::MessageBoxes().empty());
    EXPECT_FALSE(sim::MessageBoxes()[0].wide);
    EXPECT_EQ(sim::MessageBoxes()[0].text, "ＭＩＤＩファイルではありません\nC:\\MIDI\\TEXT.MID");
    sim::MessageBoxes().clear();
    bool unicode = true;
    sim::onDialog = [&](HWND dialog, int) {
        unicode = sim::Window(dialog)->unicode;
        EXPECT_EQ(sim::Window(GetDlgItem(dialog, IDC_PORT_GS))->items[0], "標準");
        sim::PressButton(dialog, IDCANCEL);
    };
    Command(IDM_OPTIONS);
    EXPECT_FALSE(unicode);
    SetLastError(ERROR_ACCESS_DENIED);
    ShowSystemError(window, "RONDELAY");
    ShowMciError(window, MCIERR_FILE_NOT_FOUND, "C:\\MIDI\\A.MID", "RONDELAY(MCI_OPEN)");
    ASSERT_EQ(sim::MessageBoxes().size(), 2u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, sim::SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(sim::MessageBoxes()[1].text, "MCI エラー 275\r\nC:\\MIDI\\A.MID");
    for (const auto& box : sim::MessageBoxes())
        EXPECT_FALSE(box.wide);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(sim::CallCount(wideCalls[i]), before[i]) << wideCalls[i];
}

// A wide call that fails as a stub does (an extra layer on the 9x family
// may leave some): its A call does the work, with the same bytes.
TEST_F(LocaleTest, AWideCallThatIsAStubLeavesTheWorkToItsACall) {
    const struct {
        const char* function;
        std::function<void()> act;
        std::function<bool()> done;
    } cases[] = {
        {"AppendMenuW", [&] { Use(kJapaneseNt); },
         [] { return sim::MenuItems(shell.systemMenu).back().text == "RONDELAYについて(&A)"; }},
        // The system menu's item is the first that is replaced.
        {"ModifyMenuW", [] { MenusForIdle(); },
         [] {
             return !sim::FindMenuItem(shell.systemMenu, IDM_RESUME)->wide &&
                    sim::FindMenuItem(shell.trayMenu, IDM_RESUME)->wide;
         }},
        {"Shell_NotifyIconW", [&] { ShowPreparingStatus(window); },
         [] {
             return !sim::TrayCalls().back().wide &&
                    sim::IconName(sim::TrayIcon().hIcon) == "small 104";
         }},
        {"DefWindowProcW",
         [&] {
             settings.useTray = 0;
             ShowSongStatus(window, Inspected(GS, "再生中"));
         },
         [&] { return sim::Window(window)->text == "再生中"; }},
        {"DialogBoxParamW",
         [&] {
             sim::onDialog = [](HWND d, int) { sim::PressButton(d, IDCANCEL); };
             Command(IDM_ABOUT);
         },
         [] { return TraceOf({"Dialog "}) == std::vector<std::string>{"Dialog 102"}; }},
        {"FormatMessageW",
         [&] {
             SetLastError(ERROR_ACCESS_DENIED);
             ShowSystemError(window, "RONDELAY");
         },
         [] {
             return sim::MessageBoxes().size() == 1 &&
                    sim::MessageBoxes()[0].text == sim::SystemErrorText(ERROR_ACCESS_DENIED);
         }},
    };
    for (const auto& c : cases) {
        NextCase(c.function);
        sim::FailNext(c.function, ERROR_CALL_NOT_IMPLEMENTED);
        c.act();
        sim::onDialog = nullptr;
        EXPECT_TRUE(c.done()) << c.function;
        settings.useTray = 1;
    }
}

// --- paths of the system's page ---------------------------------------------------

// The open-file dialog's folder is where its name begins by the lead bytes of
// the system's page: é before the last backslash is no lead byte in 1252,
// and 礬's second byte is a backslash in 936.
TEST_F(LocaleTest, FolderPlayFindsTheChosenFileInItsFolder) {
    const struct {
        System system;
        std::u16string folder;
    } cases[] = {
        {kEnglishNt, u"C:\\Musique\\Été\\"},
        {kChineseNt, u"C:\\音乐\\礬\\"},
    };
    for (const auto& c : cases) {
        NextCase(c.system.name);
        Use(c.system);
        settings.dirPlay = 1;
        sim::AddFileW(c.folder + u"A.MID", Song("Alpha"));
        sim::AddFileW(c.folder + u"B.MID", Song("Beta"));
        sim::onOpenDialogW = [&](const sim::OpenDialogRecord&) {
            return std::optional<std::u16string>(c.folder + u"B.MID");
        };
        Command(IDM_START);
        sim::onOpenDialogW = nullptr;
        EXPECT_EQ(std::string(settings.lastDir), Ansi(c.folder)) << c.system.name;
        EXPECT_EQ(sim::TrayTip(), u"Alpha - A.MID") << c.system.name;
        Command(IDM_STOP);
    }
}

} // namespace
