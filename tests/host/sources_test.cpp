// The single-file and folder sources on the simulated file system: what a
// path names, what is loaded, what the user is told, and that every file and
// memory block is released on every path.
#include "tests/host/fixture.h"
#include "tests/host/songs.h"

namespace {

// The value only has to arrive unchanged as the owner of each message box, where ExpectBox
// compares it.
HWND const kWindow = reinterpret_cast<HWND>(0x7000);
const char kCaption[] = "CAPTION";
// Start of the text shown for a file that is not a song; a line feed and the full path follow it,
// as in the boxes for README.TXT, D.MID and X.MID below.
const char kNotMidi[] = "ＭＩＤＩファイルではありません";

class SourcesTest : public HostTest {
  protected:
    // The base set-up runs first, so the path written here is the one in force when the test body
    // starts.
    void SetUp() override {
        HostTest::SetUp();
        std::strcpy(shell.tempFilePath, "C:\\TEMP\\RONDELAY_TEMP_FILE.MID");
    }
    // Checks one box in full, but not how many there were, so tests that care about extra boxes
    // compare the count themselves. The type must equal the icon flag exactly, so no other button
    // or modality flag may be mixed in. The ASSERT keeps a missing box from being indexed; it
    // leaves only this helper, and the calling test runs on.
    void ExpectBox(size_t i, const std::string& text, UINT icon) {
        ASSERT_GT(sim::MessageBoxes().size(), i);
        const auto& box = sim::MessageBoxes()[i];
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, kCaption);
        EXPECT_EQ(box.type, icon);
        EXPECT_EQ(box.owner, kWindow);
        EXPECT_TRUE(box.ownerInForeground);
    }
};

TEST_F(SourcesTest, HasLzhExtension) {
    const struct {
        const char* path;
        int archive;
    } cases[] = {
        {"C:\\X\\ARC.LZH", 1}, {"a.lzh", 1},   {"a.LzH", 1},  {"a.lZh", 1}, {".LZH", 0},
        {"ARC.LZH ", 0},       {"ARC.LHA", 0}, {"a.LZHX", 0}, {"", 0},      {"x.LZ", 0},
        {"\x83\x5C.lzh", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasLzhExtension(c.path), c.archive) << c.path;
}

TEST_F(SourcesTest, OpenNamedFileSplitsAtTheLastSeparator) {
    sim::AddFile("C:\\MIDI\\SONG.MID", Song("Tune"));
    sim::AddFile("A:\\SONG.MID", Song("Drive A"));
    sim::AddFile("C:\\CUR\\SONG.MID", Song("Current"));
    // ソ is 83 5C: its second byte counts as a separator, and the same file
    // is still opened.
    sim::AddFile("C:\\\x83\x5C\x83\x93\x83\x4F.MID", Song("Katakana"));
    // The title is the track name, " - " and whatever follows the last backslash or colon.
    // A:SONG.MID is split at the colon, and plain SONG.MID has no separator and is found in the
    // current folder. In the last path the split falls after the 5C inside the first character, so
    // the title shows only 83 93 83 4F.MID.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"C:\\MIDI\\SONG.MID", "Tune - SONG.MID"},
        {"A:SONG.MID", "Drive A - SONG.MID"},
        {"SONG.MID", "Current - SONG.MID"},
        {"C:\\\x83\x5C\x83\x93\x83\x4F.MID", "Katakana - \x83\x93\x83\x4F.MID"},
    };
    for (const auto& c : cases) {
        SongInfo info{};
        EXPECT_EQ(OpenNamedFile(kWindow, c.path, &info, kCaption), OPEN_PLAY_PATH) << c.path;
        EXPECT_STREQ(info.title, c.title) << c.path;
    }
    EXPECT_TRUE(sim::MessageBoxes().empty());
}

TEST_F(SourcesTest, ArchivesAreRecognisedByNameAlone) {
    SongInfo info;
    info.kind = GS;
    // Filled in beforehand, so that any write to the title on the archive path would show.
    std::strcpy(info.title, "untouched");
    EXPECT_EQ(OpenNamedFile(kWindow, "C:\\NOWHERE\\ARC.LZH", &info, kCaption), OPEN_ARCHIVE);
    EXPECT_STREQ(info.title, "untouched");
    // No file was added under this path either, so the answer cannot depend on the archive being
    // there.
    EXPECT_EQ(sim::CallCount("CreateFileA"), 0);
}

TEST_F(SourcesTest, PrefixedFileIsWrittenWholeToTheTemporaryFile) {
    // Inspection sees only the first kilobyte; the temporary file must still
    // get every byte after the prefix, not just those of the window.
    for (const size_t size : {1000u, 1024u, 1025u, 1152u, 70000u}) {
        // The prefixed song is 169 bytes long: 128 of prefix, 22 of headers and 19 of track. That
        // is below the smallest size, so each pass adds filler.
        std::vector<BYTE> song = PrefixedSong("Pre");
        // i * 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern, so a
        // block that is lost, doubled or out of place changes the comparison below.
        for (size_t i = song.size(); i < size; i++)
            song.push_back(static_cast<BYTE>(i * 7 + i / 251));
        sim::AddFile("C:\\MIDI\\PRE.MID", song);
        SongInfo info{};
        EXPECT_EQ(OpenNamedFile(kWindow, "C:\\MIDI\\PRE.MID", &info, kCaption), OPEN_PLAY_TEMP)
            << size;
        EXPECT_STREQ(info.title, "Pre - PRE.MID");
        auto temp = sim::FileBytes(shell.tempFilePath);
        ASSERT_TRUE(temp) << size;
        // Only the prefix is missing: 1152 bytes leave 1024, and 1000 leave 872.
        EXPECT_EQ(temp->size(), size - 128);
        EXPECT_TRUE(*temp == std::vector<BYTE>(song.begin() + 128, song.end())) << size;
        EXPECT_TRUE(sim::OpenObjects().empty()) << size;
    }
}

// Without a prefix the file itself can be played, so no temporary copy may appear, however long
// the file is.
TEST_F(SourcesTest, LongFileIsReadWholeAndPlaysFromItsPath) {
    std::vector<BYTE> song = Song("Long");
    song.resize(300000, 0x00);
    sim::AddFile("C:\\MIDI\\LONG.MID", song);
    SongInfo info{};
    EXPECT_EQ(OpenNamedFile(kWindow, "C:\\MIDI\\LONG.MID", &info, kCaption), OPEN_PLAY_PATH);
    EXPECT_FALSE(sim::FileExists(shell.tempFilePath));
}

// The result is the same OPEN_FAILED as for a system error; what tells the two apart is the box,
// with its own text and the question icon.
TEST_F(SourcesTest, TextFileIsNotAMidiFile) {
    sim::AddFile("C:\\X\\README.TXT", TextFile());
    SongInfo info{};
    EXPECT_EQ(OpenNamedFile(kWindow, "C:\\X\\README.TXT", &info, kCaption), OPEN_FAILED);
    ExpectBox(0, std::string(kNotMidi) + "\nC:\\X\\README.TXT", MB_ICONQUESTION);
    EXPECT_EQ(sim::MessageBoxes().size(), 1u);
}

TEST_F(SourcesTest, FailuresShowTheSystemErrorWithTheCaption) {
    sim::AddFile("C:\\MIDI\\A.MID", Song("A"));
    // Where fault is null the path alone brings about the error; otherwise the named system call
    // is made to fail on a file that would load.
    const struct {
        const char* what;
        const char* path;
        const char* fault;
        DWORD error;
    } cases[] = {
        {"missing file", "C:\\MIDI\\MISSING.MID", nullptr, ERROR_FILE_NOT_FOUND},
        {"missing folder", "C:\\NOWHERE\\A.MID", nullptr, ERROR_PATH_NOT_FOUND},
        {"a folder", "C:\\MIDI\\", nullptr, ERROR_ACCESS_DENIED},
        {"size", "C:\\MIDI\\A.MID", "GetFileSize", ERROR_ACCESS_DENIED},
        {"no memory", "C:\\MIDI\\A.MID", "GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY},
        {"read", "C:\\MIDI\\A.MID", "ReadFile", ERROR_READ_FAULT},
    };
    for (const auto& c : cases) {
        // ExpectBox looks at index 0, so boxes of the case before must go first.
        sim::MessageBoxes().clear();
        if (c.fault)
            sim::FailNext(c.fault, c.error);
        SongInfo info{};
        EXPECT_EQ(OpenNamedFile(kWindow, c.path, &info, kCaption), OPEN_FAILED) << c.what;
        ExpectBox(0, sim::SystemErrorText(c.error), MB_ICONERROR);
        EXPECT_EQ(sim::MessageBoxes().size(), 1u) << c.what;
        // GetFileSize and ReadFile need an open file, so in those cases there is a handle to
        // release on the way out.
        EXPECT_TRUE(sim::OpenObjects().empty()) << c.what;
    }
}

TEST_F(SourcesTest, TemporaryFileThatCannotBeWrittenFailsTheLoad) {
    sim::AddFile("C:\\MIDI\\PRE.MID", PrefixedSong("Pre"));
    sim::AddFile(shell.tempFilePath, Song("older"));
    sim::FailNext("WriteFile", ERROR_DISK_FULL);
    SongInfo info{};
    // A result of its own: no box that calls the song missing may follow.
    EXPECT_EQ(OpenNamedFile(kWindow, "C:\\MIDI\\PRE.MID", &info, kCaption), OPEN_NO_TEMP);
    ExpectBox(0, sim::SystemErrorText(ERROR_DISK_FULL), MB_ICONERROR);

    // Without a temp folder that has room for the name there is no path.
    sim::MessageBoxes().clear();
    // The injected write error was used up by the first load, so this failure comes from the empty
    // path alone.
    shell.tempFilePath[0] = 0;
    EXPECT_EQ(OpenNamedFile(kWindow, "C:\\MIDI\\PRE.MID", &info, kCaption), OPEN_NO_TEMP);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(SourcesTest, FileOpenElsewhereCannotBeLoaded) {
    // The song is opened without sharing: whoever has it open, even only for
    // reading and sharing it fully, keeps the player from loading it.
    const struct {
        const char* what;
        DWORD access;
        DWORD share;
    } cases[] = {
        {"read, no sharing", GENERIC_READ, 0},
        {"read, shared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"write, shared", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    sim::AddFile("C:\\MIDI\\A.MID", Song("A"));
    for (const auto& c : cases) {
        sim::MessageBoxes().clear();
        HANDLE other = INVALID_HANDLE_VALUE;
        sim::AsProcess(2, [&] {
            other = CreateFileA("C:\\MIDI\\A.MID", c.access, c.share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        });
        // Without a handle really held by the other process, the load below would prove nothing.
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.what;
        SongInfo info{};
        EXPECT_EQ(OpenNamedFile(kWindow, "C:\\MIDI\\A.MID", &info, kCaption), OPEN_FAILED)
            << c.what;
        ExpectBox(0, sim::SystemErrorText(ERROR_SHARING_VIOLATION), MB_ICONERROR);
        // Closed in the process that opened it, and before the next pass, whose own open would
        // otherwise meet this handle.
        sim::AsProcess(2, [&] { CloseHandle(other); });
    }
}

TEST_F(SourcesTest, PathLongerThanAPathIsRefusedNotCut) {
    // The folder has 244 characters and the name 17, together 261, while MAX_PATH leaves 259
    // besides the terminator. Each part fits by itself; only the joined path is too long.
    const std::string folder = "C:\\" + std::string(240, 'f') + "\\";
    SongInfo info{};
    EXPECT_EQ(LoadSongFile(kWindow, folder.c_str(), "A_LONG_NAME_X.MID", &info, kCaption),
              LOAD_FAILED);
    ExpectBox(0, sim::SystemErrorText(ERROR_FILENAME_EXCED_RANGE), MB_ICONERROR);
    // Refused before any open: a shortened path could have named a different file.
    EXPECT_EQ(sim::CallCount("CreateFileA"), 0);
}

TEST_F(SourcesTest, FolderSongsComeInSearchOrderSkippingWhatIsNotPlayable) {
    sim::AddFile("C:\\MIDI\\B.MID", Song("B"));
    sim::AddFile("C:\\MIDI\\a.mid", Song("a"));
    sim::AddFolder("C:\\MIDI\\C.MID");
    sim::AddFile("C:\\MIDI\\D.MID", TextFile());
    sim::AddFile("C:\\MIDI\\E.MID", PrefixedSong("E"));
    // A valid song under another extension; the search ends after E.MID without offering it.
    sim::AddFile("C:\\MIDI\\F.TXT", Song("F"));
    char playPath[PATH_SIZE];
    SongInfo info{};
    ASSERT_EQ(NextFolderSong(kWindow, "C:\\MIDI\\", playPath, &info, kCaption), 1);
    // a.mid comes before B.MID although it was added later: the order is that of the search,
    // without regard to case.
    EXPECT_STREQ(playPath, "C:\\MIDI\\a.mid");
    EXPECT_STREQ(info.title, "a - a.mid");
    // A null folder goes on with the search whose handle is kept in sequence.sourceCursor; a
    // folder name starts a new one.
    ASSERT_EQ(NextFolderSong(kWindow, nullptr, playPath, &info, kCaption), 1);
    EXPECT_STREQ(playPath, "C:\\MIDI\\B.MID");
    EXPECT_TRUE(sim::MessageBoxes().empty());
    // The folder C.MID passes silently, the text file D.MID with its box.
    ASSERT_EQ(NextFolderSong(kWindow, nullptr, playPath, &info, kCaption), 1);
    EXPECT_STREQ(playPath, shell.tempFilePath);
    EXPECT_STREQ(info.title, "E - E.MID");
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    ExpectBox(0, std::string(kNotMidi) + "\nC:\\MIDI\\D.MID", MB_ICONQUESTION);
    // E.MID was the last match, yet the search is still open: the end is noticed only by the call
    // after it.
    EXPECT_NE(sequence.sourceCursor, NO_CURSOR);
    // The end closes the search silently; after it nothing is asked again.
    EXPECT_EQ(NextFolderSong(kWindow, nullptr, playPath, &info, kCaption), 0);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    const int calls = sim::CallCount("FindNextFileW");
    EXPECT_EQ(NextFolderSong(kWindow, nullptr, playPath, &info, kCaption), 0);
    EXPECT_EQ(sim::CallCount("FindNextFileW"), calls);
    EXPECT_EQ(sim::MessageBoxes().size(), 1u);
}

TEST_F(SourcesTest, FolderSearchThatFailsShowsTheSystemError) {
    sim::AddFile("C:\\MIDI\\A.MID", Song("A"));
    sim::AddFile("C:\\MIDI\\B.MID", Song("B"));
    char playPath[PATH_SIZE];
    SongInfo info{};
    // No match: nothing is shown.
    sim::AddFolder("C:\\EMPTY\\");
    EXPECT_EQ(NextFolderSong(kWindow, "C:\\EMPTY\\", playPath, &info, kCaption), 0);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    // A missing folder: the system's text.
    EXPECT_EQ(NextFolderSong(kWindow, "C:\\NOWHERE\\", playPath, &info, kCaption), 0);
    ExpectBox(0, sim::SystemErrorText(ERROR_PATH_NOT_FOUND), MB_ICONERROR);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    // The next entry cannot be fetched: the search is closed.
    sim::MessageBoxes().clear();
    // Stops after A.MID with the search open, so the failure set next hits the step to B.MID.
    ASSERT_EQ(NextFolderSong(kWindow, "C:\\MIDI\\", playPath, &info, kCaption), 1);
    sim::FailNext("FindNextFileW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(NextFolderSong(kWindow, nullptr, playPath, &info, kCaption), 0);
    ExpectBox(0, sim::SystemErrorText(ERROR_ACCESS_DENIED), MB_ICONERROR);
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
}

// Two boxes come in order: one for the text file passed over, then one saying that no song was
// found. The folder SONGS.MID matches by name but adds no box.
TEST_F(SourcesTest, StartFolderSequenceWithoutAPlayableFile) {
    sim::AddFolder("C:\\MIDI\\SONGS.MID");
    sim::AddFile("C:\\MIDI\\X.MID", TextFile());
    std::strcpy(settings.lastDir, "C:\\MIDI\\");
    settings.contLine = 5;
    EXPECT_EQ(StartFolderSequence(kWindow, settings.lastDir, kCaption), 0);
    ASSERT_EQ(sim::MessageBoxes().size(), 2u);
    ExpectBox(0, std::string(kNotMidi) + "\nC:\\MIDI\\X.MID", MB_ICONQUESTION);
    ExpectBox(1, "ＭＩＤＩファイルが見つかりません", MB_ICONQUESTION);
    // The old position 5 is reset and the folder is taken over even though nothing could be
    // played, but none of it reaches the registry.
    EXPECT_EQ(settings.contLine, 0u);
    EXPECT_STREQ(settings.contDir, "C:\\MIDI\\");
    EXPECT_TRUE(sim::RegistryWrites().empty());
}

// The system error of the search does not replace the closing message; both are shown, the error
// first.
TEST_F(SourcesTest, StartFolderSequenceOfAMissingFolder) {
    std::strcpy(settings.lastDir, "C:\\NOWHERE\\");
    EXPECT_EQ(StartFolderSequence(kWindow, settings.lastDir, kCaption), 0);
    ASSERT_EQ(sim::MessageBoxes().size(), 2u);
    ExpectBox(0, sim::SystemErrorText(ERROR_PATH_NOT_FOUND), MB_ICONERROR);
    ExpectBox(1, "ＭＩＤＩファイルが見つかりません", MB_ICONQUESTION);
}

TEST_F(SourcesTest, CloseSourceCursor) {
    // This cursor marks an archive and is no search handle, so it is reset without a call to
    // FindClose.
    sequence.sourceCursor = ARCHIVE_CURSOR;
    CloseSourceCursor();
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EXPECT_EQ(sim::CallCount("FindClose"), 0);
    sim::AddFile("C:\\MIDI\\A.MID", Song("A"));
    sim::AddFile("C:\\MIDI\\B.MID", Song("B"));
    char playPath[PATH_SIZE];
    SongInfo info{};
    ASSERT_EQ(NextFolderSong(kWindow, "C:\\MIDI\\", playPath, &info, kCaption), 1);
    CloseSourceCursor();
    EXPECT_EQ(sequence.sourceCursor, NO_CURSOR);
    EXPECT_EQ(sim::CallCount("FindClose"), 1);
    // With the cursor already at NO_CURSOR a second close does nothing, so the handle is not
    // closed twice.
    CloseSourceCursor();
    EXPECT_EQ(sim::CallCount("FindClose"), 1);
}

} // namespace
