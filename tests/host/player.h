// A running player for scenario tests: the main window in tray mode, songs
// on the simulated disk, three MIDI output ports, and the user's and the
// world's actions (menu commands, the open-file dialog, the end of a song, a
// second instance handing over a file).
#pragma once

#include "tests/host/fixture.h"
#include "tests/host/lzh/lzh_test_util.h"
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
        std::strcpy(shell.tempFilePath, "C:\\TEMP\\RONDELAY_TEMP_FILE.MID");
        RetryingHandOff().reset();
        WaitingHandOffs().clear();
        HandOffAnswers().clear();
        window = CreateMainWindow();
        ASSERT_NE(window, nullptr);
        TrayAdd(window);
    }
    void TearDown() override {
        // A program that has shut itself down must hold nothing by then: the
        // window's destruction below would run Shutdown again and hide it.
        if (player.programEnd == EndDone) {
            EXPECT_TRUE(sim::SequencerDevices().empty()) << "a song outlived Shutdown";
            EXPECT_EQ(sim::OpenObjects(), std::vector<std::string>{}) << "left open at the end";
        }
        if (sim::Window(window))
            DestroyWindow(window);
        EXPECT_LE(sim::PeakSequencerDevices(), 1) << "two songs were open at once";
        HostTest::TearDown();
    }

    void Command(UINT id) {
        SendMessageA(window, WM_COMMAND, id, 0);
        Pump();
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
        Pump();
    }
    // Time passes: the queue is worked off, and a second instance that was
    // answered busy sends its hand-off again, as it does every 50 ms; once
    // it is done, the next start that waited for its mutex hands over.
    void Pump() {
        sim::Pump();
        while (RetryingHandOff() || !WaitingHandOffs().empty()) {
            std::string path;
            if (RetryingHandOff()) {
                path = *RetryingHandOff();
                RetryingHandOff().reset();
            } else {
                path = WaitingHandOffs().front();
                WaitingHandOffs().erase(WaitingHandOffs().begin());
            }
            if (HandOff(window, path) == HANDOFF_BUSY && sim::Queue().empty())
                return; // the player waits for the world: a notice, the user
            sim::Pump();
        }
    }

    // A second instance hands a path over as start-up does: the record in
    // shared memory, then a synchronous WM_HANDOFF. Answered busy, it keeps
    // the mutex and sends again at the next Pump; a start with another file
    // meanwhile waits for the mutex (kWaiting) and hands over after it.
    static constexpr LRESULT kWaiting = -1;
    static LRESULT HandOff(HWND to, const std::string& path) {
        if (RetryingHandOff() && *RetryingHandOff() != path) {
            WaitingHandOffs().push_back(path);
            return kWaiting;
        }
        LRESULT answer = 0;
        sim::AsProcess(2, [&] {
            HANDLE block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              PATH_SIZE, "RONDELAY.SHARE");
            char* record =
                static_cast<char*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, PATH_SIZE));
            std::memset(record, 0, PATH_SIZE);
            std::memcpy(record, path.c_str(), path.size());
            answer = SendMessageA(to, WM_HANDOFF, 0, 0);
            UnmapViewOfFile(record);
            CloseHandle(block);
        });
        HandOffAnswers().push_back(answer);
        if (answer == HANDOFF_BUSY)
            RetryingHandOff() = path;
        return answer;
    }
    void HandOff(const std::string& path) {
        HandOff(window, path);
        Pump();
    }
    static std::optional<std::string>& RetryingHandOff() {
        static std::optional<std::string> path;
        return path;
    }
    static std::vector<std::string>& WaitingHandOffs() {
        static std::vector<std::string> paths;
        return paths;
    }
    // Every answer that a second instance got, in order.
    static std::vector<LRESULT>& HandOffAnswers() {
        static std::vector<LRESULT> answers;
        return answers;
    }

    // Idle: no device, nothing to advance, Start offered in both menus.
    void ExpectIdle(const char* what) {
        EXPECT_EQ(player.deviceState, Closed) << what;
        EXPECT_EQ(player.autoAdvance, 0) << what;
        EXPECT_EQ(player.launchMode, Interactive) << what;
        EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_START)) << what;
        EXPECT_FALSE(sim::FindMenuItem(shell.trayMenu, IDM_START)->grayed) << what;
        EXPECT_FALSE(sim::FindMenuItem(shell.systemMenu, IDM_START)->grayed) << what;
        EXPECT_EQ(Tip(), "RONDELAY") << what;
        EXPECT_TRUE(sim::SequencerDevices().empty()) << what;
    }
    // A song plays from path, its title in the tray tip.
    void ExpectPlaying(const std::string& path, const std::string& tip, const char* what) {
        EXPECT_EQ(player.deviceState, Playing) << what;
        EXPECT_EQ(PlayingPath(), path) << what;
        EXPECT_EQ(Tip(), tip) << what;
        EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_STOP)) << what;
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

using Entries = std::vector<std::pair<std::string, std::vector<BYTE>>>;

// A stored (-lh0-) archive of the entries on the simulated disk.
inline void AddArchive(const std::string& path, const Entries& entries) {
    std::vector<std::pair<std::string, std::string>> stored;
    for (const auto& [name, bytes] : entries)
        stored.push_back({name, std::string(bytes.begin(), bytes.end())});
    const auto archive = lzhtest::StoredArchive(stored);
    sim::AddFile(path, std::vector<BYTE>(archive.begin(), archive.end()));
}

inline const char kNotFound[] = "ＭＩＤＩファイルが見つかりません";
inline const char kNotMidi[] = "ＭＩＤＩファイルではありません";
inline const char kProgram[] = "ＲＯＮＤＥＬＡＹ";
