// Sequencer playback and the tone generator reset: the commands sent, in
// order and with their device ids, the routing by kind, every failure with its
// box, the priority, and that ports, blocks and devices are always released.
#include "tests/host/fixture.h"
#include "tests/host/songs.h"

#include <algorithm>
#include <cstring>

namespace {

// The doubled backslashes are one each in the string, so traces and message boxes show the path as
// C:\MIDI\A.MID. SetUp registers a simulated file under this same path.
const char kPath[] = "C:\\MIDI\\A.MID";

// Filters the trace down to the sequencer commands and their notices, in the order they were
// recorded. Sleeps, midiOut calls and priority changes are left out, so tests can compare the
// whole list exactly.
std::vector<std::string> MciTrace() {
    return TraceOf({"MCI_", "MM_MCINOTIFY"});
}

// Gives each test a registered song, three MIDI outputs and a real main window. Three outputs make
// the port settings 1 to 3 valid, and a setting such as 5 points beyond the devices.
class PlaybackTest : public HostTest {
  protected:
    HWND window = nullptr;
    void SetUp() override {
        HostTest::SetUp();
        sim::AddFile(kPath, Song("A"));
        sim::SetMidiOutDevices({"Port A", "Port B", "Port C"});
        window = CreateMainWindow();
        ASSERT_NE(window, nullptr);
    }
    // What the program holds besides the main window's tray menu.
    static std::vector<std::string> HeldBesidesTheMenu() {
        // Everything is copied except entries called "menu", so an empty result means that no
        // port, memory block or sequencer device is still held.
        std::vector<std::string> held;
        for (const auto& o : sim::OpenObjects())
            if (o != "menu")
                held.push_back(o);
        return held;
    }
    // The window goes before the base class cleans up. Googletest calls TearDown even when the
    // assertion in SetUp failed, and a test may have ended without a window, so the window is
    // looked up before it is destroyed.
    void TearDown() override {
        // The end of the program stops and closes whatever still plays.
        if (sim::Window(window))
            DestroyWindow(window);
        HostTest::TearDown();
    }
};

// The song's kind picks one of the three port settings, and that setting decides whether an
// MCI_SET is sent between open and play. The full command list is compared, so an extra or
// misplaced command fails too.
TEST_F(PlaybackTest, RoutingByKind) {
    // Settings count ports from 1 and MCI_SET counts devices from 0: XG with setting 3 gives "port
    // 2". Setting 0 means the standard port and sends no MCI_SET, and the Default kind sends none
    // even with all settings at 2. A kind outside the known ones, here 9, follows the setting for
    // other songs. Where a kind has a setting, its value differs from the two beside it, so using
    // the wrong one shows.
    const struct {
        SongKind kind;
        DWORD gs, xg, other;
        std::vector<std::string> commands;
    } cases[] = {
        {Default, 2, 2, 2, {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_PLAY 1"}},
        {GS, 0, 2, 2, {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_PLAY 1"}},
        {GS, 1, 0, 0, {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_SET 1 port 0", "MCI_PLAY 1"}},
        {XG, 1, 3, 1, {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_SET 1 port 2", "MCI_PLAY 1"}},
        {Other, 3, 3, 2, {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_SET 1 port 1", "MCI_PLAY 1"}},
        {static_cast<SongKind>(9),
         3,
         3,
         2,
         {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_SET 1 port 1", "MCI_PLAY 1"}},
    };
    for (const auto& c : cases) {
        sim::Trace().clear();
        settings.portGS = c.gs;
        settings.portXG = c.xg;
        settings.portOther = c.other;
        EXPECT_EQ(StartPlayback(window, kPath, Inspected(c.kind, "A - A.MID")), 1);
        EXPECT_EQ(MciTrace(), c.commands) << c.kind;
        EXPECT_EQ(player.deviceState, Playing);
        EXPECT_EQ(player.mciDeviceId, 1u);
        // Each case expects the device id to be 1 again, so the song just started must not carry
        // over into the next case.
        NextCase();
    }
}

// A port found again by its device name after the devices were renumbered,
// for the routing and the reset alike; without a stored name (settings from
// before) the number alone, and no device is asked.
TEST_F(PlaybackTest, PortFoundByItsDeviceName) {
    const std::vector<std::string> abc = {"Port A", "Port B", "Port C"};
    const std::vector<std::string> twins = {"Port A", "Twin", "Twin"};
    // Worked examples: number 1 with "Port C" finds device 2, since device 0 is "Port A". Among
    // twins, number 3 stays at device 2 because the name matches there, while number 1 does not
    // match and takes the first twin, device 1. "Port Z" exists nowhere, so number 3 still gives
    // device 2, and number 5 gives device 4, which both calls refuse.
    const struct {
        const char* what;
        std::vector<std::string> devices;
        SongKind kind;
        DWORD port;
        const char* name;
        const char* routed; // the routing command, none for the standard port
        // The midiOutOpen line of the reset that runs before the song. It must name the same
        // device as the routing command, or the mapper when the setting is 0.
        const char* opened;
    } cases[] = {
        {"found at another number", abc, GS, 1, "Port C", "MCI_SET 1 port 2", "midiOutOpen 2"},
        {"found beyond the devices", abc, XG, 7, "Port B", "MCI_SET 1 port 1", "midiOutOpen 1"},
        {"at its number", abc, Other, 2, "Port B", "MCI_SET 1 port 1", "midiOutOpen 1"},
        {"gone", abc, GS, 3, "Port Z", "MCI_SET 1 port 2", "midiOutOpen 2"},
        {"gone beyond the devices", abc, GS, 5, "Port Z", "MCI_SET 1 port 4 -> error 338",
         "midiOutOpen 4 -> error 2"},
        {"none stored", abc, XG, 2, "", "MCI_SET 1 port 1", "midiOutOpen 1"},
        {"standard port", abc, GS, 0, "Port B", nullptr, "midiOutOpen mapper"},
        {"the first of two", twins, GS, 1, "Twin", "MCI_SET 1 port 1", "midiOutOpen 1"},
        {"the second of two at its number", twins, GS, 3, "Twin", "MCI_SET 1 port 2",
         "midiOutOpen 2"},
        {"renumbered away from its number",
         {"Twin", "Port A", "Twin"},
         XG,
         2,
         "Twin",
         "MCI_SET 1 port 0",
         "midiOutOpen 0"},
    };
    for (const auto& c : cases) {
        NextCase(c.what);
        sim::SetMidiOutDevices(c.devices);
        settings.resetEachSong = 1;
        // All three settings and all three names get the same values, so these cases depend only
        // on the number and name, not on which setting the kind selects.
        settings.portGS = settings.portXG = settings.portOther = c.port;
        for (char* name : {settings.nameGS, settings.nameXG, settings.nameOther})
            std::strcpy(name, c.name);
        sim::Trace().clear();
        // The result is not checked, because the case with number 5 cannot start: its MCI_SET
        // fails with error 338. Only the chosen device matters here.
        StartPlayback(window, kPath, Inspected(c.kind, "A"));
        // A null routed entry leaves this list empty, which then demands that no MCI_SET was sent
        // at all.
        std::vector<std::string> set;
        if (c.routed)
            set.push_back(c.routed);
        EXPECT_EQ(TraceOf({"MCI_SET"}), set) << c.what;
        EXPECT_EQ(TraceOf({"midiOutOpen"}), std::vector<std::string>{c.opened}) << c.what;
        // With no name, or with the standard port, there is nothing to look up, so neither the
        // device count nor a device's name may be queried. "Port B" stored beside number 0 is
        // therefore ignored.
        if (c.name[0] == 0 || c.port == 0) {
            EXPECT_EQ(sim::CallCount("midiOutGetNumDevs"), 0) << c.what;
            EXPECT_EQ(sim::CallCount("midiOutGetDevCapsA"), 0) << c.what;
        }
    }
}

TEST_F(PlaybackTest, SuccessShowsTheSongAndRaisesThePriority) {
    settings.useTray = 0;
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(XG, "Title - A.MID")), 1);
    EXPECT_EQ(sim::Window(window)->text, "Title - A.MID");
    EXPECT_EQ(sim::PriorityClass(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_STOP));
    ASSERT_EQ(sim::SequencerDevices().size(), 1u);
    // The play command must name the main window and ask for a notice, since MM_MCINOTIFY is how
    // the window learns that a song has ended.
    EXPECT_EQ(sim::SequencerDevices()[0].callback, window);
    EXPECT_TRUE(sim::SequencerDevices()[0].notify);
    // Preparing is shown before the device is opened, playing after.
    const auto order = TraceOf({"MCI_OPEN", "MCI_PLAY", "SetPriorityClass"});
    EXPECT_EQ(order, (std::vector<std::string>{"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_PLAY 1",
                                               "SetPriorityClass HIGH_PRIORITY_CLASS"}));
}

TEST_F(PlaybackTest, KeepPriorityLeavesItAlone) {
    settings.keepPriority = 1;
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 1);
    // The song is played to its end and the notice delivered, so the check covers both the raise
    // at the start and any change back at the end.
    ASSERT_TRUE(sim::EndPlay());
    sim::Pump();
    EXPECT_TRUE(TraceOf({"SetPriorityClass"}).empty());
}

// Each command is made to fail in turn. Whatever was opened before the failure must be closed, and
// the box names the failing command in its caption. When the open itself fails there is no device,
// so no MCI_CLOSE follows.
TEST_F(PlaybackTest, SequencerFailures) {
    const struct {
        const char* command;
        const char* caption;
        std::vector<std::string> commands;
    } cases[] = {
        {"MCI_OPEN", "RONDELAY(MCI_OPEN)", {"MCI_OPEN C:\\MIDI\\A.MID -> error 275"}},
        {"MCI_SET",
         "RONDELAY(MCI_SET)",
         {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_SET 1 port 0 -> error 275", "MCI_CLOSE 1"}},
        {"MCI_PLAY",
         "RONDELAY(MCI_PLAY)",
         {"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_SET 1 port 0", "MCI_PLAY 1 -> error 275",
          "MCI_CLOSE 1"}},
    };
    for (const auto& c : cases) {
        NextCase();
        // Port 1 for a GS song makes the start send an MCI_SET, without which the MCI_SET failure
        // would never be met.
        settings.portGS = 1;
        // A marker unlike the id 1 that a successful open gives, so that the check at the end can
        // tell a kept id from a new one.
        player.mciDeviceId = 7;
        sim::FailNext(c.command, 275);
        EXPECT_EQ(StartPlayback(window, kPath, Inspected(GS, "A")), 0) << c.command;
        EXPECT_EQ(MciTrace(), c.commands) << c.command;
        ASSERT_EQ(sim::MessageBoxes().size(), 1u);
        EXPECT_EQ(sim::MessageBoxes()[0].text, "MCI エラー 275\r\nC:\\MIDI\\A.MID");
        EXPECT_EQ(sim::MessageBoxes()[0].caption, c.caption);
        EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_TRUE(sim::MessageBoxes()[0].ownerInForeground);
        EXPECT_EQ(player.deviceState, Closed);
        EXPECT_TRUE(sim::SequencerDevices().empty());
        EXPECT_EQ(sim::Window(window)->text, "RONDELAY");
        // The priority is raised only after MCI_PLAY has succeeded, so none of these failures may
        // leave it high.
        EXPECT_EQ(sim::PriorityClass(), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
        // The failed open keeps the old id; the others took the new one.
        EXPECT_EQ(player.mciDeviceId, std::string(c.command) == "MCI_OPEN" ? 7u : 1u);
    }
}

TEST_F(PlaybackTest, UnknownErrorHasItsOwnText) {
    sim::FailNext("MCI_OPEN", 9999);
    EXPECT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 0);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    // The text is compared as raw bytes, followed by a line break and the path. Unlike the message
    // for error 275, it does not contain the error number.
    EXPECT_EQ(
        TextBytes(sim::MessageBoxes()[0].text),
        Bytes({0x95, 0x73, 0x96, 0xBE, 0x82, 0xC8, 0x83, 0x47, 0x83, 0x89, 0x81, 0x5B, '\r', '\n',
               'C',  ':',  '\\', 'M',  'I',  'D',  'I',  '\\', 'A',  '.',  'M',  'I',  'D'}));
}

// Stopping only sends the device to the Open state. Its abort notice is already in the trace when
// StopPlayback returns, but the window handles it in Pump, and that is where MCI_CLOSE is sent.
TEST_F(PlaybackTest, StopLeavesTheDeviceToItsNotice) {
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 1);
    player.autoAdvance = 0;
    StopPlayback(window);
    EXPECT_EQ(player.deviceState, Open);
    EXPECT_EQ(sim::SequencerDevices().size(), 1u);
    EXPECT_EQ(MciTrace().back(), "MM_MCINOTIFY 1 status 4");
    sim::Pump();
    EXPECT_EQ(player.deviceState, Closed);
    EXPECT_EQ(MciTrace().back(), "MCI_CLOSE 1");
    EXPECT_TRUE(sim::SequencerDevices().empty());
}

TEST_F(PlaybackTest, StopFailureClosesAtOnce) {
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 1);
    // With the stop refused, no notice can be relied on to close the device, so StopPlayback
    // closes it itself. The box has no path after its line break.
    sim::FailNext("MCI_STOP", 263);
    StopPlayback(window);
    EXPECT_EQ(player.deviceState, Closed);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, "MCI エラー 263\r\n");
    EXPECT_EQ(sim::MessageBoxes()[0].caption, "RONDELAY(MCI_STOP)");
    // Closing the playing device aborts its play; that notice finds it closed.
    const auto commands = MciTrace();
    // Fatal on purpose: the iterator arithmetic below would step before the start of a shorter
    // list.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
              (std::vector<std::string>{"MCI_STOP 1 -> error 263", "MCI_CLOSE 1",
                                        "MM_MCINOTIFY 1 status 4"}));
    EXPECT_TRUE(sim::SequencerDevices().empty());
    sim::Pump();
    const auto after = MciTrace();
    // The notice is delivered only after the device was closed. Its handler must see the Closed
    // state and leave the id alone, so the count stays at one.
    EXPECT_EQ(std::count(after.begin(), after.end(), "MCI_CLOSE 1"), 1);
}

TEST_F(PlaybackTest, StartSequencePlaybackSetsTheControllerState) {
    // Set to something other than Interactive so that the change is visible. The mode becomes
    // Interactive on a start and remains so when the next start fails, whereas autoAdvance follows
    // the result: 1 after success, 0 after failure.
    player.launchMode = QuitAfterSong;
    ASSERT_EQ(StartSequencePlayback(window, kPath, Inspected(Default, "A")), 1);
    EXPECT_EQ(player.launchMode, Interactive);
    EXPECT_EQ(player.autoAdvance, 1);
    ASSERT_TRUE(sim::EndPlay(MCI_NOTIFY_ABORTED));
    sim::Pump();
    sim::FailNext("MCI_OPEN", 275);
    EXPECT_EQ(StartSequencePlayback(window, kPath, Inspected(Default, "A")), 0);
    EXPECT_EQ(player.autoAdvance, 0);
    EXPECT_EQ(player.launchMode, Interactive);
    EXPECT_EQ(player.defaultTrayCommand, static_cast<UINT>(IDM_START));
}

// Includes the sleeps, the boxes and the open of the song, so that the order of the waits and the
// reset relative to MCI_OPEN can be checked in one list.
std::vector<std::string> ResetTrace() {
    return TraceOf({"Sleep", "midiOut", "MCI_OPEN", "MessageBox"});
}

// Setting 2 opens device 1. The second wait lies between sending and unpreparing, because the
// driver may still be using the buffer. The port is closed before MCI_OPEN, so the program and the
// sequencer do not hold it together.
TEST_F(PlaybackTest, ToneGeneratorResetBeforeTheSong) {
    settings.resetEachSong = 1;
    settings.portXG = 2;
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(XG, "A")), 1);
    EXPECT_EQ(ResetTrace(),
              (std::vector<std::string>{"Sleep 500", "midiOutOpen 1", "midiOutPrepareHeader 1",
                                        "midiOutLongMsg 1 F0 7E 7F 09 01 F7", "Sleep 500",
                                        "midiOutUnprepareHeader 1", "midiOutClose 1",
                                        "MCI_OPEN C:\\MIDI\\A.MID -> 1"}));
    ASSERT_EQ(sim::MidiLongMessages().size(), 1u);
    EXPECT_EQ(sim::MidiLongMessages()[0].bytes, Bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(PlaybackTest, ToneGeneratorResetPortByKind) {
    // Setting 0 opens the MIDI mapper, and the Default kind does so even when the settings are 3.
    // Otherwise the device is one less than the setting, so GS with 1 opens device 0.
    const struct {
        SongKind kind;
        DWORD port;
        const char* opened;
    } cases[] = {
        {Default, 3, "midiOutOpen mapper"}, {XG, 0, "midiOutOpen mapper"}, {XG, 2, "midiOutOpen 1"},
        {GS, 1, "midiOutOpen 0"},           {Other, 3, "midiOutOpen 2"},
    };
    for (const auto& c : cases) {
        sim::Trace().clear();
        settings.portGS = settings.portXG = settings.portOther = c.port;
        ResetToneGenerator(window, c.kind);
        EXPECT_EQ(TraceOf({"midiOutOpen"}), std::vector<std::string>{c.opened}) << c.kind;
    }
}

// Each failing step must undo just the steps before it: a failed open leaves nothing to close, a
// failed allocation or prepare closes the port, and a failed send also unprepares the header.
TEST_F(PlaybackTest, ToneGeneratorResetFailures) {
    const struct {
        const char* fault;
        // How many calls succeed before the failing one. With 1, the first GlobalAlloc, for the
        // data, succeeds and the second, for the MIDIHDR, fails, so the data block must be
        // released too.
        int skip;
        const char* text;
        std::vector<std::string> calls;
    } cases[] = {
        {"midiOutOpen", 0, "midiOutOpen()", {"midiOutOpen mapper -> error 4"}},
        {"GlobalAlloc", 0, "GlobalAlloc(DATA)", {"midiOutOpen mapper", "midiOutClose mapper"}},
        {"GlobalAlloc", 1, "GlobalAlloc(MIDIHDR)", {"midiOutOpen mapper", "midiOutClose mapper"}},
        {"midiOutPrepareHeader",
         0,
         "midiOutPrepareHeader",
         {"midiOutOpen mapper", "midiOutClose mapper"}},
        {"midiOutLongMsg",
         0,
         "midiOutLongMsg()",
         {"midiOutOpen mapper", "midiOutPrepareHeader mapper", "midiOutUnprepareHeader mapper",
          "midiOutClose mapper"}},
    };
    for (const auto& c : cases) {
        sim::Trace().clear();
        sim::MessageBoxes().clear();
        // Earlier calls may already be counted, so the count is compared with this starting value.
        // A failed open must leave it unchanged, as no memory is allocated until the port is open.
        const int allocations = sim::CallCount("GlobalAlloc");
        // The multimedia functions begin with "m" and return their error code directly, here 4.
        // GlobalAlloc reports through a Win32 error code instead.
        sim::FailNext(c.fault, c.fault[0] == 'm' ? 4 : ERROR_NOT_ENOUGH_MEMORY, c.skip);
        ResetToneGenerator(window, Default);
        ASSERT_EQ(sim::MessageBoxes().size(), 1u) << c.text;
        EXPECT_EQ(sim::MessageBoxes()[0].text, c.text);
        EXPECT_EQ(sim::MessageBoxes()[0].caption, "RONDELAY (TGINIT) ERROR)");
        EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_TRUE(sim::MessageBoxes()[0].ownerInForeground);
        // midiOutReset is among the names although no case expects it: these failures leave no
        // buffer queued, so nothing has to be taken back from the port.
        auto calls = TraceOf(
            {"midiOutOpen", "midiOutPrepare", "midiOutUnprepare", "midiOutClose", "midiOutReset"});
        EXPECT_EQ(calls, c.calls) << c.text;
        if (std::string(c.text) == "midiOutOpen()") {
            EXPECT_EQ(sim::CallCount("GlobalAlloc"), allocations);
        }
        EXPECT_EQ(HeldBesidesTheMenu(), std::vector<std::string>{}) << c.text;
    }
}

// A message still not sent after the second wait: the port gives the buffer
// back before it is freed, and the failure is reported.
TEST_F(PlaybackTest, ToneGeneratorResetNotDoneInTime) {
    // midiOutReset returns pending buffers marked as done. Without it, unpreparing would be
    // refused while the message is still queued, and freeing the block would take memory the
    // driver still uses.
    sim::SetLongMessageDone(sim::LongMessageDone::Never);
    ResetToneGenerator(window, Default);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, "midiOutLongMsg()");
    EXPECT_EQ(TraceOf({"midiOutReset", "midiOutUnprepare", "midiOutClose"}),
              (std::vector<std::string>{"midiOutReset mapper", "midiOutUnprepareHeader mapper",
                                        "midiOutClose mapper"}));
    EXPECT_TRUE(sim::Misuses().empty());
    // A message that is done by the end of the wait counts as sent.
    sim::MessageBoxes().clear();
    // The message is not done when the send returns, so this passes only if the done state is read
    // after the wait and not before it.
    sim::SetLongMessageDone(sim::LongMessageDone::AfterSleep);
    ResetToneGenerator(window, Default);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// A reset that cannot open its port is reported but does not stop the song. There is only one
// Sleep, since without a sent message there is nothing to wait for.
TEST_F(PlaybackTest, FailedResetStillStartsTheSong) {
    settings.resetEachSong = 1;
    sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 1);
    EXPECT_EQ(ResetTrace(), (std::vector<std::string>{"Sleep 500", "midiOutOpen mapper -> error 4",
                                                      "MessageBox RONDELAY (TGINIT) ERROR)",
                                                      "MCI_OPEN C:\\MIDI\\A.MID -> 1"}));
}

// A port that will not close at once gives its buffers back and closes;
// while the program still holds it the sequencer would play nothing and send
// no notice, so a port that will not close even then fails the song's start
// (the reset's box names the close), and is closed before the next song.
TEST_F(PlaybackTest, PortThatWillNotCloseIsClosedBeforeASongPlays) {
    settings.resetEachSong = 1;
    // One refusal only: the first close fails, midiOutReset follows and the second close succeeds.
    // That is why no box appears and the song starts.
    sim::FailNext("midiOutClose", MIDIERR_STILLPLAYING);
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 1);
    // (A refused call leaves no line of its own.)
    EXPECT_EQ(TraceOf({"midiOutClose", "midiOutReset", "MCI_OPEN"}),
              (std::vector<std::string>{"midiOutReset mapper", "midiOutClose mapper",
                                        "MCI_OPEN C:\\MIDI\\A.MID -> 1"}));
    EXPECT_TRUE(sim::MessageBoxes().empty());
    StopPlayback(window);
    sim::Pump(); // its notice closes the device
    ASSERT_TRUE(sim::SequencerDevices().empty());

    sim::Trace().clear();
    // Skips no call and refuses two, so both the first close and the one after midiOutReset fail.
    // The port stays open, and StartPlayback returns 0 without reaching MCI_OPEN.
    sim::FailNext("midiOutClose", MIDIERR_STILLPLAYING, 0, 2);
    EXPECT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 0);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, "midiOutClose()");
    EXPECT_EQ(TraceOf({"MCI_OPEN"}), std::vector<std::string>{});

    // The next start closes it first; the song plays and is heard.
    sim::Trace().clear();
    ASSERT_EQ(StartPlayback(window, kPath, Inspected(Default, "A")), 1);
    // The first close belongs to the port left over from the failed start, and the later open and
    // close to this song's own reset. The sequencer id is 2 because the failed start never opened
    // a device.
    EXPECT_EQ(TraceOf({"midiOutClose", "midiOutOpen", "MCI_OPEN"}),
              (std::vector<std::string>{"midiOutClose mapper", "midiOutOpen mapper",
                                        "midiOutClose mapper", "MCI_OPEN C:\\MIDI\\A.MID -> 2"}));
    EXPECT_FALSE(sim::SequencerDevices().at(0).silent);
}

} // namespace
