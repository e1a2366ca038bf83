// The settings store against the simulated registry: what is read, what is
// written in which order, and every failure with its box.
#include "tests/host/fixture.h"

#include <cstring>

namespace {

// The delete tests name this path's parent, Software\TALVIK, in literals of their own, so a change
// here must be repeated there.
const char kKey[] = "Software\\TALVIK\\RONDELAY";
const char kLoadCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの読み込み）";
const char kSaveCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの書き込み）";
const char kDeleteCaption[] = "ＲＯＮＤＥＬＡＹ（レジストリの削除）";
// No window stands behind this value. It only has to be non-null, so that a box with an owner can
// be told from one without.
HWND const kWindow = reinterpret_cast<HWND>(0x7000);

// Pairs a registry value name with its member, so one loop can fill or check all the numbers
// through settings.*n.field.
struct NumberField {
    const char* name;
    DWORD Settings::*field;
};

// Every number value with its field.
const NumberField kNumbers[] = {
    {"DIRPLAY", &Settings::dirPlay},    {"LOOPPLAY", &Settings::loopPlay},
    {"INIT", &Settings::resetEachSong}, {"PRI", &Settings::keepPriority},
    {"TRAY", &Settings::useTray},       {"DIST", &Settings::routePorts},
    {"GS", &Settings::portGS},          {"XG", &Settings::portXG},
    {"ETC", &Settings::portOther},      {"CONTLINE", &Settings::contLine},
    {"LZH", &Settings::archiveMode},
};

// Checks the only box of a test. The ASSERT leaves just this helper, not the calling test, whose
// later checks still run.
void ExpectOneBox(const char* text, const char* caption, HWND owner) {
    // Guards the index below: with no box at all, element 0 would be out of range.
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    const auto& box = sim::MessageBoxes()[0];
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(box.owner, owner);
    // A box with an owner must find that owner in the foreground; with a null owner the flag has
    // to be false.
    EXPECT_EQ(box.ownerInForeground, owner != nullptr);
}

using SettingsTest = HostTest;

// No key exists at the start, so the load creates it and has nothing to query. The zero call count
// tells this apart from eleven or more queries that each find nothing.
TEST_F(SettingsTest, FirstStartCreatesAnEmptyKeyAndReadsNothing) {
    EXPECT_EQ(LoadSettings(nullptr), 1);
    EXPECT_TRUE(sim::RegistryHasKey(kKey));
    EXPECT_EQ(sim::CallCount("RegQueryValueExA"), 0);
    EXPECT_TRUE(sim::RegistryWrites().empty());
    EXPECT_TRUE(sim::MessageBoxes().empty());
    for (const auto& n : kNumbers)
        EXPECT_EQ(settings.*n.field, 0u) << n.name;
    EXPECT_STREQ(settings.contDir, "");
    EXPECT_STREQ(settings.lastDir, "");
}

TEST_F(SettingsTest, LoadReadsEveryValueIntoItsField) {
    // Each field gets its own number, 11 for DIRPLAY up to 21 for LZH, so two swapped names or
    // fields show up as a mismatch.
    DWORD v = 11;
    for (const auto& n : kNumbers)
        sim::RegistrySetNumber(kKey, n.name, v++);
    sim::RegistrySetText(kKey, "CONTDIR", "C:\\MIDI\\");
    sim::RegistrySetText(kKey, "DIR", "D:\\SONGS\\");
    EXPECT_EQ(LoadSettings(nullptr), 1);
    // The count starts again because the second loop walks the table in the same order as the
    // first.
    v = 11;
    for (const auto& n : kNumbers)
        EXPECT_EQ(settings.*n.field, v++) << n.name;
    EXPECT_STREQ(settings.contDir, "C:\\MIDI\\");
    EXPECT_STREQ(settings.lastDir, "D:\\SONGS\\");
}

TEST_F(SettingsTest, MissingValuesClearTheirFieldsExceptRouting) {
    // With the key already present the load takes the querying path, not the first-start path, and
    // every query comes back without a value.
    sim::RegistryCreateKey(kKey);
    // The stale 9 makes the two outcomes visible: a cleared field reads 0, an untouched one still
    // reads 9.
    for (const auto& n : kNumbers)
        settings.*n.field = 9;
    std::strcpy(settings.contDir, "old");
    std::strcpy(settings.lastDir, "old");
    EXPECT_EQ(LoadSettings(nullptr), 1);
    for (const auto& n : kNumbers) {
        // DIST, GS, XG and ETC keep the 9 they held before the load; the other seven numbers must
        // become 0.
        const bool kept = n.field == &Settings::routePorts || n.field == &Settings::portGS ||
                          n.field == &Settings::portXG || n.field == &Settings::portOther;
        EXPECT_EQ(settings.*n.field, kept ? 9u : 0u) << n.name;
    }
    EXPECT_STREQ(settings.contDir, "");
    EXPECT_STREQ(settings.lastDir, "");
}

TEST_F(SettingsTest, LoadingAgainRestoresWhatIsStored) {
    sim::RegistrySetNumber(kKey, "CONTLINE", 4);
    sim::RegistrySetNumber(kKey, "LZH", 1);
    sim::RegistrySetText(kKey, "CONTDIR", "A.LZH");
    ASSERT_EQ(LoadSettings(nullptr), 1);
    settings.contLine = 1;
    settings.archiveMode = 0;
    std::strcpy(settings.contDir, "C:\\OTHER\\");
    // DIR is not stored, so the second load has to empty this text, while CONTDIR returns to its
    // stored A.LZH.
    std::strcpy(settings.lastDir, "C:\\OTHER\\");
    EXPECT_EQ(LoadSettings(kWindow), 1);
    EXPECT_EQ(settings.contLine, 4u);
    EXPECT_EQ(settings.archiveMode, 1u);
    EXPECT_STREQ(settings.contDir, "A.LZH");
    EXPECT_STREQ(settings.lastDir, "");
}

// Values stored by someone else with another type or a larger size than the
// field must still leave a valid number or a terminated text.
TEST_F(SettingsTest, ForeignValuesLeaveValidFields) {
    // The text is longer than the four bytes of a DWORD; the number must end as 0, not as the
    // text's first bytes.
    sim::RegistrySet(kKey, "DIRPLAY", REG_SZ, Bytes("too long for a number"));
    // Two bytes fill only the low half of the number. In little-endian order 02 01 reads as
    // 0x0102, with the upper two bytes zero.
    sim::RegistrySet(kKey, "GS", REG_BINARY, Bytes({0x02, 0x01}));
    // These four bytes are the letters ABCD without a terminator, so the zero that ends the text
    // has to come from the load.
    sim::RegistrySet(kKey, "CONTDIR", REG_DWORD, Bytes({0x41, 0x42, 0x43, 0x44}));
    // 300 bytes do not fit the field, and the result is an empty text, not a shortened one.
    // Compare the 261-byte case in TextWithoutTerminatorIsCutWithinItsField.
    sim::RegistrySet(kKey, "DIR", REG_SZ, std::vector<BYTE>(300, 'x'));
    settings.portGS = 77;
    EXPECT_EQ(LoadSettings(nullptr), 1);
    EXPECT_EQ(settings.dirPlay, 0u);
    EXPECT_EQ(settings.portGS, 0x0102u);
    EXPECT_STREQ(settings.contDir, "ABCD");
    EXPECT_STREQ(settings.lastDir, "");
}

// The device names beside the port numbers: read as texts; a name that is
// missing (settings from before), or too long to be a device's name, is none,
// and neither shows a box.
TEST_F(SettingsTest, DeviceNamesAreReadAndAMissingOneIsNone) {
    const struct {
        const char* value;
        char* field;
    } names[] = {
        {"GSNAME", settings.nameGS}, {"XGNAME", settings.nameXG}, {"ETCNAME", settings.nameOther}};
    sim::RegistrySetText(kKey, "GSNAME", "Port B");
    sim::RegistrySetText(kKey, "ETCNAME", "SC-55 MIDI Out");
    // The old text in all three fields proves that the empty XGNAME result below comes from the
    // load.
    for (const auto& n : names)
        std::strcpy(n.field, "old");
    EXPECT_EQ(LoadSettings(nullptr), 1);
    EXPECT_STREQ(settings.nameGS, "Port B");
    EXPECT_STREQ(settings.nameXG, "");
    EXPECT_STREQ(settings.nameOther, "SC-55 MIDI Out");

    // The second round must not see the names stored above: GSNAME held Port B, yet is expected to
    // be empty below.
    NextCase();
    // A port number without its name still has to load; only the name beside it becomes empty.
    sim::RegistrySetNumber(kKey, "GS", 2);
    // 40 bytes exceed the MAXPNAMELEN of 32, so this name is dropped. The 32 bytes of ETCNAME just
    // fit but carry no terminator, so the last byte gives way and 31 characters remain.
    sim::RegistrySet(kKey, "XGNAME", REG_SZ, std::vector<BYTE>(40, 'z'));
    sim::RegistrySet(kKey, "ETCNAME", REG_SZ, std::vector<BYTE>(32, 'w'));
    for (const auto& n : names)
        std::strcpy(n.field, "old");
    EXPECT_EQ(LoadSettings(nullptr), 1);
    EXPECT_EQ(settings.portGS, 2u);
    // A length below MAXPNAMELEN means that the terminator lies inside the array.
    for (const auto& n : names)
        EXPECT_LT(std::strlen(n.field), static_cast<size_t>(MAXPNAMELEN)) << n.value;
    EXPECT_STREQ(settings.nameGS, "");
    EXPECT_STREQ(settings.nameXG, "");
    EXPECT_EQ(std::strlen(settings.nameOther), 31u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(SettingsTest, DeviceNamesAreSavedAsTextsWithTheOptions) {
    sim::RegistryCreateKey(kKey);
    std::strcpy(settings.nameGS, "Port B");
    SaveSettings(nullptr, SETTINGS_OPTIONS);
    auto gs = sim::RegistryGet(kKey, "GSNAME");
    ASSERT_TRUE(gs);
    EXPECT_EQ(gs->type, static_cast<DWORD>(REG_SZ));
    // The stored data includes the closing zero: six characters give seven bytes.
    EXPECT_EQ(gs->data, Bytes({'P', 'o', 'r', 't', ' ', 'B', 0}));
    // The standard port stores an empty name.
    EXPECT_EQ(sim::RegistryGet(kKey, "XGNAME")->data, Bytes({0}));
    // An empty text is still written, as its terminator alone, so the value exists and would
    // replace an older name.
    EXPECT_EQ(sim::RegistryGet(kKey, "ETCNAME")->data, Bytes({0}));
}

TEST_F(SettingsTest, TextWithoutTerminatorIsCutWithinItsField) {
    // 261 bytes fill the field to its last byte. The terminator takes that byte, which leaves 260
    // characters.
    sim::RegistrySet(kKey, "DIR", REG_SZ, std::vector<BYTE>(261, 'y'));
    EXPECT_EQ(LoadSettings(nullptr), 1);
    EXPECT_EQ(std::strlen(settings.lastDir), 260u);
}

// The record keeps what it held: a reload that fails must not switch the
// tray mode or the options off behind the user's back.
TEST_F(SettingsTest, LoadOpenFailureShowsItsBoxAndFails) {
    // The failure hits the load's first registry step, so neither field set below may be cleared
    // before the open has succeeded.
    sim::FailNext("RegCreateKeyExA", ERROR_ACCESS_DENIED);
    settings.dirPlay = 1;
    settings.useTray = 1;
    EXPECT_EQ(LoadSettings(nullptr), 0);
    ExpectOneBox("レジストリのオープンエラー", kLoadCaption, nullptr);
    EXPECT_EQ(settings.dirPlay, 1u);
    EXPECT_EQ(settings.useTray, 1u);
}

TEST_F(SettingsTest, LoadCloseFailureKeepsWhatWasRead) {
    sim::RegistrySetNumber(kKey, "LOOPPLAY", 1);
    // Closing comes after the reading, so the load returns 0 although LOOPPLAY has already reached
    // its field.
    sim::FailNext("RegCloseKey", ERROR_INVALID_HANDLE);
    EXPECT_EQ(LoadSettings(kWindow), 0);
    ExpectOneBox("レジストリのクローズエラー", kLoadCaption, kWindow);
    EXPECT_EQ(settings.loopPlay, 1u);
}

// Groups 1 to 3 split the values between them. The numbers 0 and 4 on either side name no group:
// they write nothing, show no box and still return 1.
TEST_F(SettingsTest, EachGroupWritesItsValuesInOrder) {
    const struct {
        int group;
        std::vector<std::string> names;
    } cases[] = {
        {1,
         {"DIRPLAY", "LOOPPLAY", "INIT", "PRI", "TRAY", "DIST", "GS", "XG", "ETC", "GSNAME",
          "XGNAME", "ETCNAME"}},
        {2, {"CONTLINE"}},
        {3, {"CONTDIR", "DIR", "LZH"}},
        {0, {}},
        {4, {}},
    };
    for (const auto& c : cases) {
        NextCase();
        // Saving does not create the key, so each round has to provide it first.
        sim::RegistryCreateKey(kKey);
        EXPECT_EQ(SaveSettings(kWindow, c.group), 1) << c.group;
        // The vectors are compared element by element, so the order of the writes counts as well
        // as their names.
        EXPECT_EQ(sim::RegistryWrites(), c.names) << c.group;
        EXPECT_TRUE(sim::MessageBoxes().empty());
        // No registry handle may stay open after a save, even when the group wrote nothing.
        EXPECT_TRUE(sim::OpenObjects().empty());
    }
}

TEST_F(SettingsTest, SavedValuesHaveTheirTypesAndBytes) {
    sim::RegistryCreateKey(kKey);
    std::strcpy(settings.contDir, "C:\\MIDI\\");
    settings.archiveMode = 1;
    settings.portXG = 3;
    // Four different bytes make the stored order visible: 0x01020304 must lie in the registry as
    // 04 03 02 01.
    settings.contLine = 0x01020304;
    // The groups are saved as 3, 1, 2: each one stands alone and needs no other group before it.
    SaveSettings(nullptr, 3);
    SaveSettings(nullptr, 1);
    SaveSettings(nullptr, 2);
    auto contDir = sim::RegistryGet(kKey, "CONTDIR");
    ASSERT_TRUE(contDir);
    EXPECT_EQ(contDir->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(contDir->data, Bytes({'C', ':', '\\', 'M', 'I', 'D', 'I', '\\', 0}));
    auto dir = sim::RegistryGet(kKey, "DIR");
    ASSERT_TRUE(dir);
    // lastDir was not set in this test and is stored as a lone terminator.
    EXPECT_EQ(dir->data, Bytes({0}));
    EXPECT_EQ(sim::RegistryGet(kKey, "LZH")->data, Bytes({1, 0, 0, 0}));
    EXPECT_EQ(sim::RegistryGet(kKey, "XG")->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(sim::RegistryGet(kKey, "XG")->data, Bytes({3, 0, 0, 0}));
    EXPECT_EQ(sim::RegistryGet(kKey, "CONTLINE")->data, Bytes({4, 3, 2, 1}));
}

TEST_F(SettingsTest, OneFailingWriteShowsOneBoxAndTheGroupGoesOn) {
    sim::RegistryCreateKey(kKey);
    // The 2 lets two writes through first: DIRPLAY and LOOPPLAY succeed, and the third write,
    // INIT, fails.
    sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED, 2);
    // A failed value does not change the result. The return value turns 0 when opening or closing
    // the key fails, so the box is the only sign of a lost write.
    EXPECT_EQ(SaveSettings(kWindow, 1), 1);
    ExpectOneBox("レジストリキーが書き込めません(INIT)", kSaveCaption, kWindow);
    EXPECT_EQ(sim::RegistryWrites(),
              (std::vector<std::string>{"DIRPLAY", "LOOPPLAY", "PRI", "TRAY", "DIST", "GS", "XG",
                                        "ETC", "GSNAME", "XGNAME", "ETCNAME"}));
}

TEST_F(SettingsTest, WriteErrorTextIsExactCp932) {
    sim::RegistryCreateKey(kKey);
    sim::FailNext("RegSetValueExA", ERROR_ACCESS_DENIED);
    SaveSettings(nullptr, 2);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    // The numeric bytes do not depend on how this source is encoded, which a comparison with
    // another Japanese literal could not show. Each Japanese character takes two bytes, the value
    // name in brackets one byte per letter.
    EXPECT_EQ(
        TextBytes(sim::MessageBoxes()[0].text),
        Bytes({0x83, 0x8C, 0x83, 0x57, 0x83, 0x58, 0x83, 0x67, 0x83, 0x8A, 0x83, 0x4C, 0x81, 0x5B,
               0x82, 0xAA, 0x8F, 0x91, 0x82, 0xAB, 0x8D, 0x9E, 0x82, 0xDF, 0x82, 0xDC, 0x82, 0xB9,
               0x82, 0xF1, '(',  'C',  'O',  'N',  'T',  'L',  'I',  'N',  'E',  ')'}));
    EXPECT_EQ(
        TextBytes(sim::MessageBoxes()[0].caption),
        Bytes({0x82, 0x71, 0x82, 0x6E, 0x82, 0x6D, 0x82, 0x63, 0x82, 0x64, 0x82, 0x6B, 0x82, 0x60,
               0x82, 0x78, 0x81, 0x69, 0x83, 0x8C, 0x83, 0x57, 0x83, 0x58, 0x83, 0x67, 0x83, 0x8A,
               0x82, 0xCC, 0x8F, 0x91, 0x82, 0xAB, 0x8D, 0x9E, 0x82, 0xDD, 0x81, 0x6A}));
}

TEST_F(SettingsTest, SaveAfterDeletionShowsOpenErrorAndCreatesNothing) {
    // The test creates no key, so the open fails. A save that created the key instead would bring
    // deleted settings back.
    EXPECT_EQ(SaveSettings(kWindow, 2), 0);
    ExpectOneBox("レジストリのオープンエラー", kSaveCaption, kWindow);
    EXPECT_FALSE(sim::RegistryHasKey(kKey));
    EXPECT_TRUE(sim::RegistryWrites().empty());
}

TEST_F(SettingsTest, SaveCloseFailureReportsZero) {
    sim::RegistryCreateKey(kKey);
    sim::FailNext("RegCloseKey", ERROR_INVALID_HANDLE);
    EXPECT_EQ(SaveSettings(nullptr, 2), 0);
    ExpectOneBox("レジストリのクローズエラー", kSaveCaption, nullptr);
    // The value was written before the close failed, so it stays stored although the save reports
    // 0.
    EXPECT_TRUE(sim::RegistryGet(kKey, "CONTLINE"));
}

TEST_F(SettingsTest, DeleteRemovesTheKeyAndAnEmptyVendorKey) {
    sim::RegistrySetNumber(kKey, "TRAY", 1);
    sim::RegistrySetText(kKey, "GSNAME", "Port B");
    EXPECT_EQ(DeleteSettings(kWindow), 1);
    EXPECT_FALSE(sim::RegistryHasKey(kKey));
    // Only the two lowest levels may go: the program's key, then its parent once that is empty.
    // Software itself has to remain.
    EXPECT_FALSE(sim::RegistryHasKey("Software\\TALVIK"));
    EXPECT_TRUE(sim::RegistryHasKey("Software"));
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(SettingsTest, DeleteLeavesAVendorKeyThatHoldsAnotherProduct) {
    sim::RegistryCreateKey(kKey);
    // This sibling keeps the parent from being empty. Leaving the parent in place is a normal
    // outcome, so the result is 1 and no box appears.
    sim::RegistryCreateKey("Software\\TALVIK\\OTHER");
    EXPECT_EQ(DeleteSettings(kWindow), 1);
    EXPECT_FALSE(sim::RegistryHasKey(kKey));
    EXPECT_TRUE(sim::RegistryHasKey("Software\\TALVIK\\OTHER"));
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(SettingsTest, DeleteFailureShowsItsBoxAndKeepsTheVendorKey) {
    sim::RegistryCreateKey(kKey);
    sim::FailNext("RegDeleteKeyA", ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeleteSettings(kWindow), 0);
    ExpectOneBox("レジストリの削除エラー", kDeleteCaption, kWindow);
    EXPECT_TRUE(sim::RegistryHasKey(kKey));
    // One call means that the parent's deletion is not even tried after the program's own key
    // could not be removed.
    EXPECT_EQ(sim::CallCount("RegDeleteKeyA"), 1);
}

TEST_F(SettingsTest, NextStartAfterDeletionCreatesTheKeyAgainEmpty) {
    sim::RegistrySetNumber(kKey, "CONTLINE", 5);
    ASSERT_EQ(DeleteSettings(nullptr), 1);
    // The deletion puts the store back to first start: the load creates the key, leaves contLine
    // at 0 and does not write the old 5 back.
    EXPECT_EQ(LoadSettings(nullptr), 1);
    EXPECT_TRUE(sim::RegistryHasKey(kKey));
    EXPECT_EQ(settings.contLine, 0u);
    EXPECT_FALSE(sim::RegistryGet(kKey, "CONTLINE"));
}

} // namespace
