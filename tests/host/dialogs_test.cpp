// The Options and About dialogs with a scripted user: what each box and list
// shows, what OK, Cancel, Esc, the close box and the delete button do, and
// what the main window then does with the result.
#include "tests/host/fixture.h"

#include "resources/resource.h"
#include "settings/dialogs.h"

#include <cstring>
#include <functional>

namespace {

// A stand-alone module handle for the simulated system. It must be the same value everywhere:
// SetUp puts it in shell.instance and loads the icons with it, and RunOptions opens the dialog
// template from it.
HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);
const char kKey[] = "Software\\TALVIK\\RONDELAY";
const char kStandard[] = "標準";
// The order matters: BoxesShowTheFields pairs these ids by index with dirPlay, loopPlay,
// resetEachSong, keepPriority, useTray and routePorts. Moving an id here without moving its field
// there compares a box with the wrong setting.
const int kChecks[6] = {IDC_DIRPLAY, IDC_LOOPPLAY, IDC_INIT, IDC_PRI, IDC_TRAY, IDC_DIST};
// In the order of the screen: GS, XG, other.
const int kLists[3] = {IDC_PORT_GS, IDC_PORT_XG, IDC_PORT_ETC};
// The values that OK writes, in the order of writing. OkStoresTheOptionsGroup compares the whole
// write log with this list, so a changed order fails as well as a missing or extra value.
// ResultCodeTellsWhatOnOptionsHasToDo uses its length as the number of writes of one OK.
const std::vector<std::string> kOptionValues = {"DIRPLAY", "LOOPPLAY", "INIT",   "PRI",
                                                "TRAY",    "DIST",     "GS",     "XG",
                                                "ETC",     "GSNAME",   "XGNAME", "ETCNAME"};

// Every field of the record, for "nothing changed".
std::vector<std::string> Fields(const Settings& s) {
    // Numbers become text so that one vector comparison covers them together with the strings. A
    // field that is not listed here could change without the Cancel and delete tests noticing.
    return {std::to_string(s.dirPlay),
            std::to_string(s.loopPlay),
            std::to_string(s.resetEachSong),
            std::to_string(s.keepPriority),
            std::to_string(s.useTray),
            std::to_string(s.archiveMode),
            std::to_string(s.routePorts),
            std::to_string(s.portGS),
            std::to_string(s.portXG),
            std::to_string(s.portOther),
            std::to_string(s.contLine),
            s.contDir,
            s.lastDir,
            s.nameGS,
            s.nameXG,
            s.nameOther};
}

// Gives a reference to the live state, so a test can write to it as well as read it;
// RoutingBoxEnablesTheListsAtOnce changes a check mark this way. The pointer is dereferenced
// unchecked: the dialog must still be open and must contain the id, which is why the tests read
// controls inside the user callback.
sim::WindowState& Control(HWND dialog, int id) {
    return *sim::Window(sim::Control(dialog, id));
}

// Builds a main window over the simulated system and lets a callback play the user. There are two
// ways into the Options dialog: RunOptions returns the dialog's own result code and leaves the
// window alone, while Options goes through OnOptions, so the tray, the window and the message loop
// react to that code.
class DialogsTest : public HostTest {
  protected:
    HWND window = nullptr;
    HWND dialog = nullptr; // the last dialog opened
    // Template ids in the order the dialogs opened. The list grows over a whole test, so two
    // openings leave two entries, and an empty list shows that no dialog opened.
    std::vector<int> templates;

    // The registry key, the devices, the instance and the icons are all in place before
    // CreateMainWindow runs. Tests that need other devices replace the three set here.
    void SetUp() override {
        HostTest::SetUp();
        sim::RegistryCreateKey(kKey);
        sim::SetMidiOutDevices({"Port A", "Port B", "Port C"});
        shell.instance = kInstance;
        shell.trayAvailable = 1;
        // The icons as start-up loads them, so the tray icon can be named.
        const int ids[ICON_COUNT] = {IDI_PLAY, IDI_IDLE, IDI_BUSY, IDI_PLAY_XG, IDI_PLAY_OTHER};
        // ids is indexed by the ICON_ constants, so its entries must keep their order. If
        // ICON_COUNT grew past the entries listed, the rest of the array would be zero and icons
        // would be loaded under id 0.
        for (int i = 0; i < ICON_COUNT; i++) {
            shell.largeIcons[i] = LoadIconA(kInstance, MAKEINTRESOURCEA(ids[i]));
            shell.smallIcons[i] = static_cast<HICON>(LoadImageA(
                kInstance, MAKEINTRESOURCEA(ids[i]), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
        }
        window = CreateMainWindow();
        ASSERT_NE(window, nullptr);
    }
    // Destroys the window before the base class tears down, and only if it still exists, so a test
    // may end with the window already gone.
    void TearDown() override {
        if (sim::Window(window))
            DestroyWindow(window);
        HostTest::TearDown();
    }
    // The user at the dialog, as `user` acts.
    void User(std::function<void(HWND)> user) {
        // The hook keeps its own copy of user, since it runs after this function has returned. It
        // stays installed until the next call of User, so one script can serve several dialogs.
        // The handle and template are recorded before the user acts, which makes them available
        // even if the script closes the dialog at once.
        sim::onDialog = [this, user](HWND opened, int templateId) {
            dialog = opened;
            templates.push_back(templateId);
            if (user)
                user(opened);
        };
    }
    // The Options dialog on its own, for its result code.
    INT_PTR RunOptions(std::function<void(HWND)> user) {
        User(user);
        // Calls the dialog procedure without OnOptions. The result code comes back to the test,
        // and nothing acts on it: no icon is added or removed and no quit is posted.
        return DialogBoxParamA(kInstance, MAKEINTRESOURCEA(IDD_OPTIONS), window, OptionsDlgProc, 0);
    }
    void Options(std::function<void(HWND)> user) {
        User(user);
        OnOptions(window);
    }
    // Tray mode as start-up leaves it.
    void TrayMode() {
        // Adding the icon is itself a tray call, so the log is cleared last. After this a test
        // counts just the calls made by the code it exercises.
        settings.useTray = 1;
        TrayAdd(window);
        ShowWindow(window, SW_HIDE);
        sim::TrayCalls().clear();
    }
    void WindowMode() {
        // The counterpart of TrayMode: no icon is added, and the window is minimized, the same
        // state that switching tray mode off leaves.
        settings.useTray = 0;
        ShowWindow(window, SW_SHOWMINIMIZED);
    }
};

// --- what the Options dialog shows ---------------------------------------------

TEST_F(DialogsTest, OptionsOpenModallyOverTheMainWindow) {
    // Set inside the callback to prove that it ran. Without it, a dialog that never opened would
    // skip the expectations in the callback and the test could pass.
    bool sawBusy = false;
    Options([&](HWND d) {
        EXPECT_EQ(player.uiBusy, 1);
        sawBusy = true;
        EXPECT_EQ(sim::FocusWindow(), d);
        EXPECT_FALSE(sim::Window(window)->enabled) << "owned by the main window";
        // The tray icon's mouse is ignored meanwhile.
        SendMessageA(window, WM_TRAYNOTIFY, 1, WM_RBUTTONDOWN);
        EXPECT_TRUE(sim::Popups().empty());
        sim::PressButton(d, IDCANCEL);
    });
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(templates, std::vector<int>{IDD_OPTIONS});
    EXPECT_EQ(player.uiBusy, 0);
    EXPECT_TRUE(sim::Window(window)->enabled);
    EXPECT_EQ(sim::Window(dialog), nullptr) << "the dialog is gone";
}

TEST_F(DialogsTest, BoxesShowTheFields) {
    // All off, all on, then two alternating rows. With 1,0,1,0,1,0 a box that showed its
    // neighbour's field would have the wrong mark.
    const struct {
        DWORD dirPlay, loopPlay, resetEachSong, keepPriority, useTray, routePorts;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 1, 1, 1, 1, 1},
        {1, 0, 1, 0, 1, 0},
        {0, 1, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        settings.dirPlay = c.dirPlay;
        settings.loopPlay = c.loopPlay;
        settings.resetEachSong = c.resetEachSong;
        settings.keepPriority = c.keepPriority;
        settings.useTray = c.useTray;
        settings.routePorts = c.routePorts;
        const DWORD expected[6] = {c.dirPlay,      c.loopPlay, c.resetEachSong,
                                   c.keepPriority, c.useTray,  c.routePorts};
        Options([&](HWND d) {
            // The check state is compared as a number, so a field of 1 has to show as BST_CHECKED
            // and 0 as BST_UNCHECKED. The three lists follow routePorts alone, whatever the other
            // boxes show.
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(Control(d, kChecks[i]).check, static_cast<int>(expected[i]))
                    << "box " << kChecks[i];
            EXPECT_TRUE(Control(d, IDC_TRAY).enabled);
            for (int id : kLists)
                EXPECT_EQ(Control(d, id).enabled, c.routePorts != 0) << "list " << id;
            sim::PressButton(d, IDCANCEL);
        });
    }
}

TEST_F(DialogsTest, TrayBoxIsEnabledOnlyWhereThereIsATray) {
    for (int available : {1, 0}) {
        shell.trayAvailable = available;
        // Without a tray start-up has switched tray mode off in memory.
        settings.useTray = static_cast<DWORD>(available);
        // OK is pressed without touching the box. With no tray, the disabled box is unchecked and
        // useTray is already 0, so reading the box back gives no change of mode in either round.
        const INT_PTR r = RunOptions([&](HWND d) {
            EXPECT_EQ(Control(d, IDC_TRAY).enabled, available == 1);
            EXPECT_EQ(Control(d, IDC_TRAY).check, available);
            sim::PressButton(d, IDOK);
        });
        EXPECT_EQ(r, OPTIONS_NO_MODE_CHANGE) << available;
    }
}

TEST_F(DialogsTest, EachListHoldsTheStandardPortThenEveryDevice) {
    const struct {
        std::vector<std::string> devices;
        std::vector<std::pair<UINT, MMRESULT>> capsResults;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {}, {kStandard}},
        {{"Port A", "Port B", "Port C"}, {}, {kStandard, "Port A", "Port B", "Port C"}},
        // A device whose capabilities cannot be read is listed by its error.
        {{"Good", "Gone", "NoDriver", "NoMemory", "Odd", "Odder"},
         {{1, MMSYSERR_BADDEVICEID},
          {2, MMSYSERR_NODRIVER},
          {3, MMSYSERR_NOMEM},
          {4, MMSYSERR_ERROR},
          {5, MMSYSERR_INVALPARAM}},
         {kStandard, "Good", "Bad Device ID", "No Driver", "No Memory", "？？？", "？？？"}},
        {{"\x83\x5C\x83\x93\x83\x4F Synth"}, {}, {kStandard, "\x83\x5C\x83\x93\x83\x4F Synth"}},
    };
    for (const auto& c : cases) {
        sim::SetMidiOutDevices(c.devices);
        for (const auto& [device, result] : c.capsResults)
            sim::SetMidiOutCapsResult(device, result);
        Options([&](HWND d) {
            for (int id : kLists) {
                EXPECT_EQ(Control(d, id).items, c.lines) << "list " << id;
                EXPECT_EQ(Control(d, id).selection, 0) << "list " << id;
            }
            sim::PressButton(d, IDCANCEL);
        });
    }
}

TEST_F(DialogsTest, ListTextsAreCp932) {
    // A single device that fails with an error outside the named ones gives a list of two lines,
    // the standard port and the unknown-error text, so one list is enough to check the bytes of
    // both.
    sim::SetMidiOutDevices({"X"});
    sim::SetMidiOutCapsResult(0, MMSYSERR_ERROR);
    Options([&](HWND d) {
        const auto& items = Control(d, IDC_PORT_GS).items;
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(TextBytes(items[0]), Bytes({0x95, 0x57, 0x8F, 0x80}));
        EXPECT_EQ(TextBytes(items[1]), Bytes({0x81, 0x48, 0x81, 0x48, 0x81, 0x48}));
    });
}

TEST_F(DialogsTest, SelectionFollowsThePortFieldsAndOkStoresIt) {
    const struct {
        std::vector<std::string> devices;
        DWORD gs, xg, other;
        int gsLine, xgLine, otherLine;
        DWORD gsStored, xgStored, otherStored;
    } cases[] = {
        // Different values show that each list reads its own field.
        {{"A", "B", "C"}, 1, 2, 3, 1, 2, 3, 1, 2, 3},
        // Equal to the number of devices: the last device. Beyond: a line
        // after the devices says it is not connected, and OK keeps it.
        {{"A", "B", "C"}, 3, 0, 4, 3, 0, 4, 3, 0, 4},
        {{"A", "B", "C"}, 0xFFFFFFFF, 7, 2, 4, 4, 2, 0xFFFFFFFF, 7, 2},
        {{}, 0, 1, 0, 0, 1, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        // Pressing OK also writes device names into the record, so every round starts by clearing
        // them. Left over from the round before, a name would be looked up first and decide the
        // line in place of the number under test.
        sim::SetMidiOutDevices(c.devices);
        // Settings from before the device names: the numbers alone.
        settings.nameGS[0] = settings.nameXG[0] = settings.nameOther[0] = 0;
        settings.routePorts = 1;
        settings.portGS = c.gs;
        settings.portXG = c.xg;
        settings.portOther = c.other;
        const std::string what =
            std::to_string(c.gs) + " " + std::to_string(c.xg) + " " + std::to_string(c.other);
        Options([&](HWND d) {
            EXPECT_EQ(Control(d, IDC_PORT_GS).selection, c.gsLine) << what;
            EXPECT_EQ(Control(d, IDC_PORT_XG).selection, c.xgLine) << what;
            EXPECT_EQ(Control(d, IDC_PORT_ETC).selection, c.otherLine) << what;
            sim::PressButton(d, IDOK);
        });
        EXPECT_EQ(settings.portGS, c.gsStored) << what;
        EXPECT_EQ(settings.portXG, c.xgStored) << what;
        EXPECT_EQ(settings.portOther, c.otherStored) << what;
        EXPECT_EQ(StoredNumber("GS"), c.gsStored) << what;
        EXPECT_EQ(StoredNumber("XG"), c.xgStored) << what;
        EXPECT_EQ(StoredNumber("ETC"), c.otherStored) << what;
    }
}

// The lists show each port where its device is now, and OK stores the line
// with the name of its device, so the renumbering is kept.
TEST_F(DialogsTest, ListsShowTheDeviceFoundByNameAndOkStoresTheNames) {
    sim::SetMidiOutDevices({"Port C", "Port A", "Port B"});
    settings.routePorts = 1;
    // Port 0 is the standard port and port n is device n - 1, so "Port A", now at index 1, is port
    // 2. The name wins over the number: port 1 by number alone would be "Port C".
    settings.portGS = 1;
    std::strcpy(settings.nameGS, "Port A"); // now device 1
    settings.portXG = 2;
    std::strcpy(settings.nameXG, "Port Z"); // not connected: kept as stored
    settings.portOther = 3;                 // no name: as stored
    Options([&](HWND d) {
        EXPECT_EQ(Control(d, IDC_PORT_GS).selection, 2);
        EXPECT_EQ(Control(d, IDC_PORT_XG).selection, 4);
        EXPECT_EQ(Control(d, IDC_PORT_ETC).selection, 3);
        sim::PressButton(d, IDOK);
    });
    EXPECT_EQ(StoredNumber("GS"), 2u);
    EXPECT_EQ(StoredText("GSNAME"), "Port A");
    EXPECT_EQ(StoredNumber("XG"), 2u);
    EXPECT_EQ(StoredText("XGNAME"), "Port Z");
    // The ETC port had a number and no name. OK leaves the number at 3 and adds the name of the
    // third device, so from then on this port too can be found after a renumbering.
    EXPECT_EQ(StoredNumber("ETC"), 3u);
    EXPECT_EQ(StoredText("ETCNAME"), "Port B");
    EXPECT_STREQ(settings.nameGS, "Port A");
    EXPECT_STREQ(settings.nameOther, "Port B");
}

// A device that is unplugged keeps its port through Options: its list shows
// that it is not connected, OK leaves its number and name as stored, and
// once it is back it is found again by its name.
TEST_F(DialogsTest, UnpluggedDeviceKeepsItsSettingThroughOptions) {
    sim::SetMidiOutDevices({"Port A"});
    settings.routePorts = 1;
    // With one device connected, port 2 lies past the end of the list. The extra line comes right
    // after "Port A", so its line number happens to be 2 as well.
    settings.portGS = 2;
    std::strcpy(settings.nameGS, "GS Module");
    settings.portXG = 1;
    std::strcpy(settings.nameXG, "Port A");
    const std::string notConnected = "GS Module（未接続）";
    Options([&](HWND d) {
        EXPECT_EQ(Control(d, IDC_PORT_GS).items,
                  (std::vector<std::string>{kStandard, "Port A", notConnected}));
        EXPECT_EQ(Control(d, IDC_PORT_GS).selection, 2);
        // Only the list of that class has the line.
        EXPECT_EQ(Control(d, IDC_PORT_XG).items, (std::vector<std::string>{kStandard, "Port A"}));
        EXPECT_EQ(Control(d, IDC_PORT_XG).selection, 1);
        sim::ToggleCheck(d, IDC_LOOPPLAY); // OK to change something else
        sim::PressButton(d, IDOK);
    });
    EXPECT_EQ(settings.loopPlay, 1u);
    EXPECT_EQ(StoredNumber("GS"), 2u);
    EXPECT_EQ(StoredText("GSNAME"), "GS Module");
    EXPECT_EQ(StoredNumber("XG"), 1u);
    EXPECT_EQ(StoredText("XGNAME"), "Port A");

    // Plugged in again, now as the third device: found by its name.
    sim::SetMidiOutDevices({"Port A", "Port B", "GS Module"});
    Options([&](HWND d) {
        EXPECT_EQ(Control(d, IDC_PORT_GS).items,
                  (std::vector<std::string>{kStandard, "Port A", "Port B", "GS Module"}));
        EXPECT_EQ(Control(d, IDC_PORT_GS).selection, 3);
        sim::PressButton(d, IDCANCEL);
    });

    // Unplugged once more, the user picks another port: that one is stored.
    sim::SetMidiOutDevices({"Port A"});
    Options([&](HWND d) {
        EXPECT_EQ(Control(d, IDC_PORT_GS).selection, 2);
        sim::SelectLine(d, IDC_PORT_GS, 1);
        sim::PressButton(d, IDOK);
    });
    EXPECT_EQ(StoredNumber("GS"), 1u);
    EXPECT_EQ(StoredText("GSNAME"), "Port A");
}

// A driver that counts no device as the lists are filled: the stored
// devices are not connected as far as the dialog can tell, and OK keeps them.
TEST_F(DialogsTest, DeviceCountThatFailsAsTheListsFillKeepsEveryPort) {
    settings.routePorts = 1;
    settings.portGS = 2;
    std::strcpy(settings.nameGS, "Port B");
    settings.portXG = 1; // stored before the names
    // The next count of devices returns 0, although the three devices from SetUp are still there.
    // "Port B" could otherwise be found at index 1; with a count of 0 each list holds the standard
    // port and, for a stored port, the line that says it is not connected.
    sim::FailNext("midiOutGetNumDevs", 0);
    Options([&](HWND d) {
        EXPECT_EQ(Control(d, IDC_PORT_GS).items,
                  (std::vector<std::string>{kStandard, "Port B（未接続）"}));
        EXPECT_EQ(Control(d, IDC_PORT_GS).selection, 1);
        EXPECT_EQ(Control(d, IDC_PORT_XG).items,
                  (std::vector<std::string>{kStandard, "ポート 1（未接続）"}));
        EXPECT_EQ(Control(d, IDC_PORT_XG).selection, 1);
        sim::PressButton(d, IDOK);
    });
    EXPECT_EQ(StoredNumber("GS"), 2u);
    EXPECT_EQ(StoredText("GSNAME"), "Port B");
    EXPECT_EQ(StoredNumber("XG"), 1u);
}

TEST_F(DialogsTest, NotConnectedLineIsCp932) {
    sim::SetMidiOutDevices({});
    settings.portGS = 1;
    std::strcpy(settings.nameGS, "M");
    settings.portXG = 12;
    Options([&](HWND d) {
        ASSERT_EQ(Control(d, IDC_PORT_GS).items.size(), 2u);
        ASSERT_EQ(Control(d, IDC_PORT_XG).items.size(), 2u);
        // "M（未接続）"
        EXPECT_EQ(TextBytes(Control(d, IDC_PORT_GS).items[1]),
                  Bytes({'M', 0x81, 0x69, 0x96, 0xA2, 0x90, 0xDA, 0x91, 0xB1, 0x81, 0x6A}));
        // Without a name, by its number: "ポート 12（未接続）"
        EXPECT_EQ(TextBytes(Control(d, IDC_PORT_XG).items[1]),
                  Bytes({0x83, 0x7C, 0x81, 0x5B, 0x83, 0x67, ' ', '1', '2', 0x81, 0x69, 0x96, 0xA2,
                         0x90, 0xDA, 0x91, 0xB1, 0x81, 0x6A}));
        sim::PressButton(d, IDCANCEL);
    });
}

// The standard port, and a device whose name cannot be read, store no name.
TEST_F(DialogsTest, OkStoresAnEmptyNameWhereThereIsNone) {
    std::strcpy(settings.nameGS, "old");
    std::strcpy(settings.nameXG, "old");
    settings.portXG = 1;
    settings.portOther = 2;
    // Device index 0 is port 1, so it is "Port A" whose name cannot be read. "Port B" at index 1
    // stays readable, and the ETC port, set to 2, picks up its name on OK.
    sim::SetMidiOutCapsResult(0, MMSYSERR_NODRIVER);
    Options([&](HWND d) {
        sim::SelectLine(d, IDC_PORT_GS, 0);
        // "old" is no device's name: the user picks the unreadable one.
        sim::SelectLine(d, IDC_PORT_XG, 1);
        sim::PressButton(d, IDOK);
    });
    EXPECT_EQ(StoredNumber("GS"), 0u);
    EXPECT_EQ(StoredText("GSNAME"), "");
    EXPECT_EQ(StoredNumber("XG"), 1u);
    EXPECT_EQ(StoredText("XGNAME"), "");
    EXPECT_EQ(StoredText("ETCNAME"), "Port B");
    EXPECT_STREQ(settings.nameXG, "");
}

// --- the routing box ----------------------------------------------------------------

TEST_F(DialogsTest, RoutingBoxEnablesTheListsAtOnce) {
    settings.routePorts = 1;
    Options([&](HWND d) {
        // Reads the three lists afresh on each call, in the order of kLists, so a single
        // comparison covers them all and one list left behind is noticed.
        auto enabled = [&] {
            std::vector<bool> out;
            for (int id : kLists)
                out.push_back(Control(d, id).enabled);
            return out;
        };
        const std::vector<bool> on(3, true), off(3, false);
        EXPECT_EQ(enabled(), on);
        sim::ToggleCheck(d, IDC_DIST);
        EXPECT_EQ(enabled(), off);
        sim::ToggleCheck(d, IDC_DIST);
        EXPECT_EQ(enabled(), on);
        // Another box leaves the lists alone.
        sim::ToggleCheck(d, IDC_DIRPLAY);
        EXPECT_EQ(enabled(), on);
        // Any notification of the routing box re-reads it.
        Control(d, IDC_DIST).check = BST_UNCHECKED;
        // In WM_COMMAND the low word of wParam is the control id and the high word is the
        // notification code. The check mark was changed directly, which sends nothing, so the
        // lists can follow it only if this message makes the dialog look at the box, and not just
        // a click.
        const WPARAM killFocus = 7 << 16; // BN_KILLFOCUS in the high word
        SendMessageA(d, WM_COMMAND, killFocus | IDC_DIST,
                     reinterpret_cast<LPARAM>(sim::Control(d, IDC_DIST)));
        EXPECT_EQ(enabled(), off);
        EXPECT_FALSE(sim::DialogEnded(d));
        sim::PressButton(d, IDCANCEL);
    });
}

TEST_F(DialogsTest, ListsAreReadAlsoWhenDisabled) {
    // Stored while routing was off, and chosen before switching it off.
    settings.routePorts = 0;
    settings.portGS = 2;
    // Stored as 1 beforehand, so the 0 found at the end must have been written by OK and cannot be
    // a leftover or a missing value.
    sim::RegistrySetNumber(kKey, "DIST", 1);
    RunOptions([&](HWND d) {
        EXPECT_FALSE(Control(d, IDC_PORT_GS).enabled);
        // Routing is switched on so that the XG and ETC lines can be chosen, then off again before
        // OK. GS is never touched: its 2 shows that a disabled list is filled and selected from
        // the record too.
        sim::ToggleCheck(d, IDC_DIST);
        sim::SelectLine(d, IDC_PORT_XG, 3);
        sim::SelectLine(d, IDC_PORT_ETC, 1);
        sim::ToggleCheck(d, IDC_DIST);
        EXPECT_FALSE(Control(d, IDC_PORT_XG).enabled);
        sim::PressButton(d, IDOK);
    });
    EXPECT_EQ(StoredNumber("DIST"), 0u);
    EXPECT_EQ(StoredNumber("GS"), 2u);
    EXPECT_EQ(StoredNumber("XG"), 3u);
    EXPECT_EQ(StoredNumber("ETC"), 1u);
}

// --- closing the Options dialog ------------------------------------------------------

TEST_F(DialogsTest, OkStoresTheOptionsGroup) {
    settings.useTray = 1;
    settings.contLine = 4;
    // CONTLINE belongs to the settings but not to the Options group. It is given a value here so
    // that the checks below can show that OK neither writes it nor changes the field.
    sim::RegistrySetNumber(kKey, "CONTLINE", 4);
    const INT_PTR r = RunOptions([&](HWND d) {
        sim::ToggleCheck(d, IDC_DIRPLAY);
        sim::ToggleCheck(d, IDC_INIT);
        sim::ToggleCheck(d, IDC_DIST);
        sim::SelectLine(d, IDC_PORT_GS, 2);
        sim::SelectLine(d, IDC_PORT_XG, 3);
        sim::SelectLine(d, IDC_PORT_ETC, 1);
        sim::PressButton(d, IDOK);
        EXPECT_TRUE(sim::DialogEnded(d));
    });
    EXPECT_EQ(r, OPTIONS_NO_MODE_CHANGE);
    EXPECT_EQ(player.uiBusy, 0);
    EXPECT_EQ(sim::RegistryWrites(), kOptionValues);
    // Built after the dialog has ended, because field copies each setting at this moment. GS, XG
    // and ETC hold three different numbers, so two values stored under each other's names would
    // show.
    const struct {
        const char* name;
        DWORD field;
        DWORD value;
    } values[] = {
        {"DIRPLAY", settings.dirPlay, 1},    {"LOOPPLAY", settings.loopPlay, 0},
        {"INIT", settings.resetEachSong, 1}, {"PRI", settings.keepPriority, 0},
        {"TRAY", settings.useTray, 1},       {"DIST", settings.routePorts, 1},
        {"GS", settings.portGS, 2},          {"XG", settings.portXG, 3},
        {"ETC", settings.portOther, 1},
    };
    for (const auto& v : values) {
        EXPECT_EQ(v.field, v.value) << v.name;
        EXPECT_EQ(StoredNumber(v.name), v.value) << v.name;
        EXPECT_EQ(sim::RegistryGet(kKey, v.name)->type, static_cast<DWORD>(REG_DWORD)) << v.name;
    }
    EXPECT_EQ(settings.contLine, 4u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(DialogsTest, ResultCodeTellsWhatOnOptionsHasToDo) {
    // The code compares the tray box at OK with useTray as it was when the dialog opened, not the
    // number of clicks: toggled twice from 1 it is 1 again, and the mode does not change. Delete
    // ends the dialog without writing any option.
    const struct {
        const char* what;
        DWORD useTray;
        std::function<void(HWND)> user;
        INT_PTR result;
        bool stores;
    } cases[] = {
        {"OK as it was", 1, [](HWND d) { sim::PressButton(d, IDOK); }, OPTIONS_NO_MODE_CHANGE,
         true},
        {"OK tray on", 0,
         [](HWND d) {
             sim::ToggleCheck(d, IDC_TRAY);
             sim::PressButton(d, IDOK);
         },
         OPTIONS_TRAY_ON, true},
        {"OK tray off", 1,
         [](HWND d) {
             sim::ToggleCheck(d, IDC_TRAY);
             sim::PressButton(d, IDOK);
         },
         OPTIONS_TRAY_OFF, true},
        {"OK tray there and back", 1,
         [](HWND d) {
             sim::ToggleCheck(d, IDC_TRAY);
             sim::ToggleCheck(d, IDC_TRAY);
             sim::PressButton(d, IDOK);
         },
         OPTIONS_NO_MODE_CHANGE, true},
        {"delete", 1, [](HWND d) { sim::PressButton(d, IDC_DELETE); }, OPTIONS_DELETE, false},
    };
    for (const auto& c : cases) {
        settings.useTray = c.useTray;
        // The write log would otherwise add up over the cases; after this, its size belongs to the
        // one dialog run below.
        sim::RegistryWrites().clear();
        EXPECT_EQ(RunOptions(c.user), c.result) << c.what;
        EXPECT_EQ(player.uiBusy, 0) << c.what;
        EXPECT_EQ(sim::RegistryWrites().size(), c.stores ? kOptionValues.size() : 0u) << c.what;
    }
}

TEST_F(DialogsTest, CancelEscAndTheCloseBoxStoreNothing) {
    const struct {
        const char* what;
        std::function<void(HWND)> close;
    } cases[] = {
        {"Cancel or Esc", [](HWND d) { sim::PressButton(d, IDCANCEL); }},
        {"close box", [](HWND d) { sim::CloseBox(d); }},
    };
    for (const auto& c : cases) {
        settings.useTray = 0;
        settings.routePorts = 1;
        settings.portGS = 1;
        // A copy by value, taken after the fields of this case are set and before the dialog
        // opens, so it keeps the old contents whatever the dialog does to settings.
        const Settings before = settings;
        const INT_PTR r = RunOptions([&](HWND d) {
            // Every box and every list is changed before closing, the tray box included. Anything
            // stored by mistake would show in the fields, in the write log or in the result code.
            for (int id : kChecks)
                sim::ToggleCheck(d, id);
            for (int id : kLists)
                sim::SelectLine(d, id, 3);
            c.close(d);
            EXPECT_TRUE(sim::DialogEnded(d)) << c.what;
            // Checked while the callback is still running: the dialog clears uiBusy as it closes,
            // not after DialogBoxParamA has returned.
            EXPECT_EQ(player.uiBusy, 0) << c.what;
        });
        EXPECT_EQ(r, OPTIONS_NO_MODE_CHANGE) << c.what;
        EXPECT_EQ(Fields(settings), Fields(before)) << c.what;
        EXPECT_TRUE(sim::RegistryWrites().empty()) << c.what;
        // Through the window: no change of mode either.
        Options(c.close);
        EXPECT_TRUE(sim::TrayCalls().empty()) << c.what;
    }
}

TEST_F(DialogsTest, SaveFailureIsShownOverTheDialogAndTheDialogStillEnds) {
    settings.useTray = 0;
    // The last argument lets two writes succeed before the failure. In the order of kOptionValues
    // those are DIRPLAY and LOOPPLAY, so INIT is the one refused.
    sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED, 2); // the third value, INIT
    HWND owner = nullptr;
    const INT_PTR r = RunOptions([&](HWND d) {
        owner = d;
        sim::ToggleCheck(d, IDC_TRAY);
        sim::ToggleCheck(d, IDC_INIT);
        sim::PressButton(d, IDOK);
    });
    // A failed write does not hold back the change of mode: the user ticked the tray box, and the
    // caller is told so just as after a clean save.
    EXPECT_EQ(r, OPTIONS_TRAY_ON);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    const auto& box = sim::MessageBoxes()[0];
    EXPECT_EQ(box.owner, owner);
    EXPECT_TRUE(box.ownerInForeground);
    EXPECT_EQ(box.text, "レジストリキーが書き込めません(INIT)");
    EXPECT_EQ(box.caption, "ＲＯＮＤＥＬＡＹ（レジストリの書き込み）");
    // The fields keep their new values; the other values were written.
    EXPECT_EQ(settings.resetEachSong, 1u);
    EXPECT_EQ(settings.useTray, 1u);
    EXPECT_EQ(sim::RegistryGet(kKey, "INIT"), std::nullopt);
    // TRAY is written after INIT, so finding it stored shows that saving goes on past the value
    // that failed. One message box appears for the one failure.
    EXPECT_EQ(StoredNumber("TRAY"), 1u);
    EXPECT_EQ(player.uiBusy, 0);
}

// --- what OnOptions does with the result ------------------------------------------

TEST_F(DialogsTest, SwitchingTrayModeMovesTheProgramAtOnce) {
    // Switched on: the idle icon with the program's name, the window hidden.
    WindowMode();
    Options([](HWND d) {
        sim::ToggleCheck(d, IDC_TRAY);
        sim::PressButton(d, IDOK);
    });
    ASSERT_EQ(sim::TrayCalls().size(), 1u);
    EXPECT_EQ(sim::TrayCalls()[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(sim::TrayShown());
    EXPECT_EQ(sim::TrayIcon().hWnd, window);
    EXPECT_EQ(sim::IconName(sim::TrayIcon().hIcon), "small 103");
    EXPECT_STREQ(sim::TrayIcon().szTip, "RONDELAY");
    EXPECT_EQ(sim::Window(window)->showCommand, SW_HIDE);
    EXPECT_EQ(StoredNumber("TRAY"), 1u);

    // Switched off: the icon removed, the window shown minimized.
    sim::TrayCalls().clear();
    Options([](HWND d) {
        sim::ToggleCheck(d, IDC_TRAY);
        sim::PressButton(d, IDOK);
    });
    ASSERT_EQ(sim::TrayCalls().size(), 1u);
    EXPECT_EQ(sim::TrayCalls()[0].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_FALSE(sim::TrayShown());
    EXPECT_EQ(sim::Window(window)->showCommand, SW_SHOWMINIMIZED);
    EXPECT_EQ(StoredNumber("TRAY"), 0u);

    // As it was: nothing moves.
    Options([](HWND d) { sim::PressButton(d, IDOK); });
    // The log was not cleared after the switch-off, so the count is still its one NIM_DELETE; an
    // OK without a change adds no call.
    EXPECT_EQ(sim::TrayCalls().size(), 1u);
    EXPECT_EQ(sim::Window(window)->showCommand, SW_SHOWMINIMIZED);
    EXPECT_FALSE(sim::QuitPosted());
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

// The confirmation itself comes at the end of the run, once the window has
// gone (the start-up tests show it); a failure is told at once, by the window.
TEST_F(DialogsTest, DeleteRemovesTheKeyAndEndsTheProgramWithoutDestroyingTheWindow) {
    // Success is tried in both modes, since only tray mode has an icon to remove. The failing row
    // shows that the program ends even when the key could not be deleted.
    const struct {
        bool tray;
        bool deleteFails;
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.tray ? "tray" : "window") + (c.deleteFails ? ", delete fails" : "");
        sim::RegistrySetNumber(kKey, "TRAY", c.tray ? 1 : 0);
        sim::RegistrySetNumber(kKey, "CONTLINE", 3);
        if (c.tray)
            TrayMode();
        else
            WindowMode();
        settings.contLine = 3;
        // Taken after TrayMode or WindowMode, because these set useTray themselves; an earlier
        // copy could differ from settings before the dialog has even opened.
        const Settings before = settings;
        // The handle is kept from before the run, so the later check asks about this very menu,
        // whatever shell.trayMenu holds by then.
        HMENU menu = shell.trayMenu;
        if (c.deleteFails)
            sim::FailNext("RegDeleteKeyA", ERROR_ACCESS_DENIED);
        Options([](HWND d) { sim::PressButton(d, IDC_DELETE); });

        // The flag is set only when the key has really gone, while the quit is posted in both
        // outcomes. It is what separates the two afterwards, as the confirmation is left for later
        // and no box is shown here on success.
        EXPECT_EQ(shell.settingsDeleted, c.deleteFails ? 0 : 1) << what;
        if (c.deleteFails) {
            ASSERT_EQ(sim::MessageBoxes().size(), 1u) << what;
            const auto& box = sim::MessageBoxes()[0];
            EXPECT_EQ(box.text, "レジストリの削除エラー") << what;
            EXPECT_EQ(box.caption, "ＲＯＮＤＥＬＡＹ（レジストリの削除）") << what;
            EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR)) << what;
            EXPECT_TRUE(sim::RegistryHasKey(kKey)) << what;
            EXPECT_EQ(box.owner, window) << what;
            EXPECT_TRUE(box.ownerInForeground) << what;
        } else {
            EXPECT_TRUE(sim::MessageBoxes().empty()) << what;
            EXPECT_FALSE(sim::RegistryHasKey(kKey)) << what;
        }
        // The icon goes, the tray menu is destroyed, the loop is told to end;
        // the window stays, so the shutdown writes nothing on the way out.
        EXPECT_FALSE(sim::TrayShown()) << what;
        EXPECT_EQ(sim::TrayCalls().size(), c.tray ? 1u : 0u) << what;
        EXPECT_FALSE(sim::MenuExists(menu)) << what;
        EXPECT_TRUE(sim::QuitPosted()) << what;
        EXPECT_EQ(sim::QuitCode(), 0) << what;
        EXPECT_NE(sim::Window(window), nullptr) << what;
        EXPECT_TRUE(sim::RegistryWrites().empty()) << what;
        EXPECT_EQ(Fields(settings), Fields(before)) << what;
        EXPECT_EQ(player.uiBusy, 0) << what;

        // A row ends with a quit posted and the tray menu destroyed, which must not reach the next
        // one; the third row also expects settingsDeleted to be 0 after two rows that left it at
        // 1.
        NextCase(what);
    }
}

TEST_F(DialogsTest, DeleteConfirmationIsCp932) {
    // Called directly, with no dialog and no deletion before it, because the text and its icon do
    // not depend on how the run ended.
    ShowSettingsDeleted();
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(TextBytes(sim::MessageBoxes()[0].text),
              Bytes({0x83, 0x8C, 0x83, 0x57, 0x83, 0x58, 0x83, 0x67, 0x83, 0x8A, 0x82, 0xF0,
                     0x8D, 0xED, 0x8F, 0x9C, 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB5, 0x82, 0xBD}));
    EXPECT_EQ(TextBytes(sim::MessageBoxes()[0].caption),
              Bytes({0x82, 0x71, 0x82, 0x6E, 0x82, 0x6D, 0x82, 0x63, 0x82, 0x64, 0x82, 0x6B, 0x82,
                     0x60, 0x82, 0x78}));
}

TEST_F(DialogsTest, DialogThatCannotBeCreatedDoesNothing) {
    // Tray mode makes a wrong reaction visible: if the failed call's result were taken for a
    // change of mode, the cleared tray log or the hidden window would show it.
    TrayMode();
    for (auto open : {&OnOptions, &OnAbout}) {
        // DialogBoxParam reports failure with -1, which must not be read as one of the result
        // codes. If the call did not fail, the user callback would run and report that a dialog
        // opened.
        sim::FailNext("DialogBoxParamW", ERROR_NOT_ENOUGH_MEMORY);
        User([](HWND) { ADD_FAILURE() << "a dialog opened"; });
        open(window);
        EXPECT_EQ(player.uiBusy, 0);
        EXPECT_TRUE(templates.empty());
        EXPECT_TRUE(sim::TrayCalls().empty());
        EXPECT_EQ(sim::Window(window)->showCommand, SW_HIDE);
        EXPECT_TRUE(sim::MessageBoxes().empty());
        EXPECT_TRUE(sim::RegistryWrites().empty());
        EXPECT_FALSE(sim::QuitPosted());
    }
}

// --- the About box ------------------------------------------------------------------

TEST_F(DialogsTest, AboutOpensFromBothMenusOverTheMainWindow) {
    User([&](HWND d) {
        EXPECT_EQ(player.uiBusy, 1);
        EXPECT_EQ(sim::FocusWindow(), d);
        EXPECT_FALSE(sim::Window(window)->enabled);
        sim::PressButton(d, IDOK);
    });
    // The same command id arrives once as an ordinary menu command and once from the system menu.
    // The script set above serves both, and templates must then hold IDD_ABOUT twice.
    SendMessageA(window, WM_COMMAND, IDM_ABOUT, 0);
    SendMessageA(window, WM_SYSCOMMAND, IDM_ABOUT, 0);
    EXPECT_EQ(templates, (std::vector<int>{IDD_ABOUT, IDD_ABOUT}));
    EXPECT_EQ(player.uiBusy, 0);
    EXPECT_TRUE(sim::Window(window)->enabled);
}

TEST_F(DialogsTest, AboutEndsOnlyWithOkOrTheCloseBox) {
    const struct {
        const char* what;
        std::function<void(HWND)> act;
        bool ends;
    } cases[] = {
        {"OK", [](HWND d) { sim::PressButton(d, IDOK); }, true},
        {"close box", [](HWND d) { sim::CloseBox(d); }, true},
        {"Esc", [](HWND d) { sim::PressButton(d, IDCANCEL); }, false},
        {"another command", [](HWND d) { SendMessageA(d, WM_COMMAND, 1000, 0); }, false},
    };
    for (const auto& c : cases) {
        bool ended = false;
        // Neither 0 nor 1, so if the dialog never opened and the callback did not run, the
        // comparison with busy below fails for every case.
        int busy = -1;
        User([&](HWND d) {
            c.act(d);
            ended = sim::DialogEnded(d);
            busy = player.uiBusy;
            // Esc and the unknown command leave the box open, so the script closes it after noting
            // the state; otherwise nothing would end the modal dialog. busy was read before this,
            // which is why it is 1 for those two cases and 0 where the action itself ended the
            // box.
            if (!ended)
                sim::CloseBox(d);
        });
        OnAbout(window);
        EXPECT_EQ(ended, c.ends) << c.what;
        EXPECT_EQ(busy, c.ends ? 0 : 1) << c.what;
        EXPECT_EQ(player.uiBusy, 0) << c.what;
    }
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_TRUE(sim::RegistryWrites().empty());
}

} // namespace
