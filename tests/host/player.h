// A running player for scenario tests: the main window in tray mode, songs
// on the simulated disk, three MIDI output ports, and the user's and the
// world's actions (menu commands, the open-file dialog, the end of a song, a
// second instance handing over a file).
#pragma once

#include "tests/host/fixture.h"
#include "tests/host/songs.h"

#include <algorithm>

class PlayerTest : public HostTest {
  protected:
    HWND window = nullptr;

    void SetUp() override {
        HostTest::SetUp();
        sim::SetMidiOutDevices({"Port A", "Port B", "Port C"});
        // Tray mode, stored as a start-up would have found it.
        sim::RegistrySetNumber("Software\\TALVIK\\RONDELAY", "TRAY", 1);
        settings.useTray = 1;
        std::strcpy(tempFilePath, "C:\\TEMP\\RONDELAY_TEMP_FILE.MID");
        window = CreateMainWindow();
        ASSERT_NE(window, nullptr);
        TrayAdd(window);
    }
    void TearDown() override {
        if (sim::Window(window))
            DestroyWindow(window);
        EXPECT_LE(sim::PeakSequencerDevices(), 1) << "two songs were open at once";
        HostTest::TearDown();
    }

    void Command(UINT id) {
        SendMessageA(window, WM_COMMAND, id, 0);
        sim::Pump();
    }
    // Start, with the user choosing `path` in the open-file dialog.
    void StartWith(const std::string& path) {
        sim::onOpenDialog = [path](const sim::OpenDialogRecord&) {
            return std::optional<std::string>(path);
        };
        Command(IDM_START);
        sim::onOpenDialog = nullptr;
    }
    // The playing song ends (or the stopped one reports), and the window
    // handles whatever follows.
    void EndSong(WPARAM status = MCI_NOTIFY_SUCCESSFUL) {
        ASSERT_TRUE(sim::EndPlay(status));
        sim::Pump();
    }
    void Pump() {
        sim::Pump();
    }
    // A second instance hands a path over as start-up does: the record in
    // shared memory, then a synchronous WM_HANDOFF.
    static void HandOff(HWND to, const std::string& path) {
        sim::AsProcess(2, [&] {
            HANDLE block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              PATH_SIZE, "RONDELAY.SHARE");
            char* record =
                static_cast<char*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, PATH_SIZE));
            std::memset(record, 0, PATH_SIZE);
            std::memcpy(record, path.c_str(), path.size());
            SendMessageA(to, WM_HANDOFF, 0, 0);
            UnmapViewOfFile(record);
            CloseHandle(block);
        });
    }
    void HandOff(const std::string& path) {
        HandOff(window, path);
        sim::Pump();
    }

    // Idle: no device, nothing to advance, Start offered in both menus.
    void ExpectIdle(const char* what) {
        EXPECT_EQ(deviceState, Closed) << what;
        EXPECT_EQ(autoAdvance, 0) << what;
        EXPECT_EQ(launchMode, Interactive) << what;
        EXPECT_EQ(defaultTrayCommand, static_cast<UINT>(IDM_START)) << what;
        EXPECT_FALSE(sim::FindMenuItem(trayMenu, IDM_START)->grayed) << what;
        EXPECT_FALSE(sim::FindMenuItem(systemMenu, IDM_START)->grayed) << what;
        EXPECT_EQ(Tip(), "RONDELAY") << what;
        EXPECT_TRUE(sim::SequencerDevices().empty()) << what;
    }
    // A song plays from path, its title in the tray tip.
    void ExpectPlaying(const std::string& path, const std::string& tip, const char* what) {
        EXPECT_EQ(deviceState, Playing) << what;
        EXPECT_EQ(PlayingPath(), path) << what;
        EXPECT_EQ(Tip(), tip) << what;
        EXPECT_EQ(defaultTrayCommand, static_cast<UINT>(IDM_STOP)) << what;
    }

    // The device that plays now, or 0.
    static MCIDEVICEID PlayingDevice() {
        for (const auto& d : sim::SequencerDevices())
            if (d.playing)
                return d.id;
        return 0;
    }
    static std::string PlayingPath() {
        for (const auto& d : sim::SequencerDevices())
            if (d.playing)
                return d.path;
        return "";
    }
    // The program has posted its quit message: the loop ends and the
    // process with it.
    static bool Ended() {
        return sim::QuitPosted();
    }
    static std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (const auto& b : sim::MessageBoxes())
            out.push_back(b.caption);
        return out;
    }
    static std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& b : sim::MessageBoxes())
            out.push_back(b.text);
        return out;
    }
    static std::string Tip() {
        return sim::TrayIcon().szTip;
    }
};

inline const char kNotFound[] = "ＭＩＤＩファイルが見つかりません";
inline const char kNotMidi[] = "ＭＩＤＩファイルではありません";
inline const char kProgram[] = "ＲＯＮＤＥＬＡＹ";
