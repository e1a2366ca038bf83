// The simulated Windows's own rules, where a wrong rule would let a fault of
// the program pass: paths, sharing, folder search, memory, named objects
// across processes, the sequencer's notices, MIDI buffers, the open dialog and
// the archive library.
#include "tests/host/fixture.h"
#include "resources/resource.h"
#include "tests/host/lzh/lzh_test_util.h"

#include <cstring>
#include <new>

namespace {

using SimTest = HostTest;

// The 14 bytes of a MIDI file's header chunk with no track behind them. The simulated sequencer
// opens this as a song, and a play lasts until the test ends it, so no music data is needed.
const std::vector<BYTE> kSong = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60};

// The defaults share nothing, so a second open of the same file fails until the first handle is
// closed. Tests that want several handles pass the share mode themselves.
HANDLE Open(const char* path, DWORD access = GENERIC_READ, DWORD share = 0,
            DWORD disposition = OPEN_EXISTING) {
    return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A window that keeps every message it receives.
std::vector<MSG> received;
// Answers 0 to every message and calls no default procedure, so nothing happens to the window
// behind the test's back. Time and cursor position are stored as zero, since no test looks at
// them.
LRESULT CALLBACK Keep(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(MSG{window, message, wParam, lParam, 0, POINT{0, 0}});
    return 0;
}
// Empties the shared list before creating the window, to drop what an earlier test left, and again
// afterwards. A test may call it twice: the second registration of the class is not checked, and
// both windows then write to one list.
HWND KeepingWindow() {
    received.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = Keep;
    wc.lpszClassName = "SIMTEST";
    RegisterClassA(&wc);
    HWND window =
        CreateWindowExA(0, "SIMTEST", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    received.clear(); // WM_CREATE
    return window;
}
// Picks the sequencer's notices out of the received messages in their order. A notice is posted,
// so it appears here only after sim::Pump has delivered it.
std::vector<MSG> Notices() {
    std::vector<MSG> out;
    for (auto& m : received)
        if (m.message == MM_MCINOTIFY)
            out.push_back(m);
    return out;
}

// --- Files ----------------------------------------------------------------------------

TEST_F(SimTest, PathsResolveAsOnWindows) {
    sim::AddFile("C:\\MIDI\\Song.mid", kSong);
    sim::AddFile("A:\\ROOT.MID", kSong);
    sim::AddFile("C:\\CUR\\HERE.MID", kSong);
    // Different spellings of the three files above. Relative ones start at C:\CUR, so "..\MIDI"
    // climbs to the root first. In "C:\MIDI\.\X\..\song.mid" the dot is dropped and X is cancelled
    // by the two dots, although no folder X exists. Trailing dots and blanks are trimmed.
    const char* const opens[] = {"C:\\MIDI\\Song.mid",   "c:\\midi\\SONG.MID",
                                 "C:/MIDI/song.mid",     "C:\\MIDI\\.\\X\\..\\song.mid",
                                 "C:\\MIDI\\\\song.mid", "C:\\MIDI\\song.mid. .",
                                 "..\\MIDI\\song.mid",   "\\MIDI\\song.mid",
                                 "C:..\\MIDI\\song.mid", "A:ROOT.MID",
                                 "a:\\root.mid",         "HERE.MID",
                                 "C:HERE.MID",           ".\\here.mid"};
    for (const char* path : opens) {
        HANDLE h = Open(path);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
        // Each handle has to go before the next spelling is tried, as many of them name the same
        // file and Open shares nothing.
        EXPECT_TRUE(CloseHandle(h)) << path;
    }
    // An existing file comes back in the spelling it was stored with. A name that does not exist
    // yet keeps the caller's letters, and just its drive is made upper case.
    EXPECT_EQ(sim::FullPath("c:\\midi\\SONG.MID"), "C:\\MIDI\\Song.mid");
    EXPECT_EQ(sim::FullPath("a:new.mid"), "A:\\new.mid");
}

TEST_F(SimTest, DoubleByteCharactersKeepTheirSecondByte) {
    // ソ is 83 5C: its second byte is no separator. ア (83 41) and ヂ (83 61)
    // differ only in a byte that looks like a letter of another case.
    const std::string so = "C:\\ソング.MID";
    // Makes sure that the literals of this file are compiled to CP932. The two bytes behind "C:\"
    // must be those of ソ, or the checks below would test nothing.
    ASSERT_EQ(so.substr(3, 2), "\x83\x5C");
    sim::AddFile(so, kSong);
    sim::AddFile("C:\\X\\ア.MID", kSong);
    EXPECT_TRUE(sim::FileExists(so));
    // Had the byte 5C been taken for a separator, adding the file would have made a folder named
    // by the lone lead byte.
    EXPECT_FALSE(sim::FolderExists("C:\\\x83"));
    HANDLE h = Open(so.c_str());
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Folding case byte by byte would turn 61 into 41 and open ア in place of ヂ. Case may be folded
    // for single-byte letters, not for the second half of a pair.
    EXPECT_EQ(Open("C:\\X\\ヂ.MID"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // ポ is 83 7C, whose second byte is the character | that no name may hold.
    sim::AddFile("C:\\X\\ポ.MID", kSong);
    EXPECT_TRUE(sim::FileExists("C:\\X\\ポ.MID"));
    // A folder whose name ends in ソ still needs its backslash.
    sim::SetCurrentFolder("C:\\ソ");
    EXPECT_EQ(sim::CurrentFolder(), "C:\\ソ\\");
    EXPECT_EQ(sim::FullPath("A.MID"), "C:\\ソ\\A.MID");
    sim::SetTempFolder("C:\\ソ");
    char temp[MAX_PATH];
    // Six bytes: the drive, the colon, a backslash, the two bytes of ソ and the added backslash.
    // The 5C inside ソ must not count as the closing one.
    EXPECT_EQ(GetTempPathA(sizeof temp, temp), 6u);
    EXPECT_STREQ(temp, "C:\\ソ\\");
}

// A missing file and a missing folder on the way to it give different errors, and a folder opened
// as a file gives a third. A file used as a folder counts as a missing path.
TEST_F(SimTest, OpenErrorsAreThoseOfWindows) {
    sim::AddFile("C:\\MIDI\\A.MID", kSong);
    const std::string longName(300, 'N');
    // Three characters of root and 256 of name make 259. One more gives 260, which no longer fits
    // into MAX_PATH with its terminator and is reported as a missing path.
    const std::string full259 = "C:\\" + std::string(256, 'L');
    const std::string relative = std::string(253, 'R'); // behind C:\CUR\, 260 characters
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {
        {"C:\\MIDI\\B.MID", ERROR_FILE_NOT_FOUND},
        {"C:\\NONE\\A.MID", ERROR_PATH_NOT_FOUND},
        {"C:\\MIDI\\A.MID\\X.MID", ERROR_PATH_NOT_FOUND},
        {"Q:\\A.MID", ERROR_PATH_NOT_FOUND},
        {"C:\\MIDI", ERROR_ACCESS_DENIED},
        {"C:\\MIDI\\", ERROR_ACCESS_DENIED},
        {"C:\\", ERROR_ACCESS_DENIED},
        {"", ERROR_PATH_NOT_FOUND},
        {"C:\\MIDI\\*.MID", 123}, // ERROR_INVALID_NAME
        {"C:\\MIDI\\A|B.MID", 123},
        {"C:\\" + longName, ERROR_FILENAME_EXCED_RANGE},
        {full259 + "X", ERROR_PATH_NOT_FOUND},
        {relative, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Cleared each time, so that the error of the row before cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(Open(c.path.c_str()), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // 259 characters is the longest path that names a file.
    HANDLE h = Open(full259.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(SimTest, NoSharingMeansNoSecondOpen) {
    sim::AddFile("C:\\MIDI\\A.MID", kSong);
    HANDLE first = Open("C:\\MIDI\\A.MID");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The second open would allow other readers, but the first handle allowed none. Both sides
    // have to agree, and deleting the file fails for the same reason.
    EXPECT_EQ(Open("C:\\MIDI\\A.MID", GENERIC_READ, 1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA("C:\\MIDI\\A.MID"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Lists whatever is still open, each with its kind and name. A test that forgets a handle can
    // be found by this text.
    EXPECT_EQ(sim::OpenObjects(), std::vector<std::string>{"file C:\\MIDI\\A.MID"});
    CloseHandle(first);

    // Read sharing admits readers and refuses a writer.
    first = Open("C:\\MIDI\\A.MID", GENERIC_READ, 1);
    HANDLE second = Open("C:\\MIDI\\A.MID", GENERIC_READ, 1);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    // A writer is refused because the two open handles share reading alone.
    EXPECT_EQ(Open("C:\\MIDI\\A.MID", GENERIC_WRITE, 1), INVALID_HANDLE_VALUE);
    // The count goes by the file and not by the spelling, so another case of the name finds both
    // handles.
    EXPECT_EQ(sim::OpenFileCount("c:\\midi\\a.mid"), 2);
    CloseHandle(first);
    CloseHandle(second);
    EXPECT_TRUE(DeleteFileA("C:\\MIDI\\A.MID"));
    EXPECT_FALSE(sim::FileExists("C:\\MIDI\\A.MID"));
}

TEST_F(SimTest, WriteReadAndMoveWithinAFile) {
    sim::AddFile("C:\\TEMP\\T.MID", {1, 2, 3, 4, 5});
    HANDLE h = Open("C:\\TEMP\\T.MID", GENERIC_WRITE, 0, CREATE_ALWAYS);
    // Replacing an existing file succeeds and still sets this error. It has to be read directly
    // after the open, before another call changes it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u); // replaced
    // The file was emptied by the open, so its end is position 0.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 0u);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(ReadFile(h, &n, 1, &n, nullptr)); // opened for writing only
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The position is 3 after the write, and four back would be before the start. Such a move
    // fails with the special value.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // A position behind the end is allowed and does not lengthen the file by itself. The write of
    // "z" at 5 does, and fills the bytes 3 and 4 with zeros, which gives six bytes in all.
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(WriteFile(h, "z", 1, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ(sim::FileBytes("C:\\TEMP\\T.MID"), Bytes({'a', 'b', 'c', 0, 0, 'z'}));

    h = Open("C:\\TEMP\\T.MID");
    char buffer[8] = {0};
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 6u);
    // Reading at the end succeeds with a count of zero. A loop over a file has to test the count
    // as well as the result.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr)); // the end is no failure
    EXPECT_EQ(n, 0u);
    CloseHandle(h);
    // CREATE_ALWAYS makes the file but not the folder it should lie in.
    EXPECT_EQ(Open("C:\\NONE\\T.MID", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(SimTest, TempPathFollowsTheBufferRules) {
    sim::SetTempFolder("D:\\TMP");
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // A buffer that is too small stays untouched, and the answer is the size needed with the
    // terminator. When it fits, the answer is the length without it: 8 in the first case, 7 in the
    // second. A caller must compare the answer with its buffer size.
    EXPECT_EQ(GetTempPathA(7, buffer), 8u); // "D:\TMP\" needs 8 with its terminator
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(GetTempPathA(8, buffer), 7u);
    EXPECT_STREQ(buffer, "D:\\TMP\\");
}

TEST_F(SimTest, ClosingWhatIsNoKernelHandleIsAMisuse) {
    sim::AddFile("C:\\MIDI\\A.MID", kSong);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA("C:\\MIDI\\*.MID", &data);
    // A search handle belongs to FindClose. The wrong call fails, is recorded as a misuse and
    // leaves the search open, so FindClose still works afterwards.
    EXPECT_FALSE(CloseHandle(search));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(sim::Misuses().size(), 1u);
    EXPECT_TRUE(FindClose(search));
    // Takes the deliberate misuse off the record, where it would otherwise also show up in the
    // list of open objects.
    sim::ClearMisuses();
}

// --- Folder search ---------------------------------------------------------------

std::vector<std::string> Search(const char* pattern, DWORD* error,
                                std::vector<DWORD>* attributes = nullptr) {
    // Collects the names of a whole search. The error is set on both ways out: that of
    // FindFirstFileA when nothing is found, or the one that ended the loop, which for a complete
    // search is ERROR_NO_MORE_FILES.
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return names;
    }
    // The first entry is already in data when FindFirstFileA returns, so it has to be used before
    // the next one is asked for.
    do {
        names.push_back(data.cFileName);
        if (attributes)
            attributes->push_back(data.dwFileAttributes);
    } while (FindNextFileA(h, &data));
    *error = GetLastError();
    // Comes after the error has been read, since a further call may replace the last error.
    FindClose(h);
    return names;
}

// The extension must match as a whole: a.midi and c.MID.txt are left out, and so is D.MID in the
// folder below. A folder named SONGS.MID does match, so a caller has to look at the attributes.
// The order ignores case.
TEST_F(SimTest, SearchMatchesDosStyleInAStableOrder) {
    sim::AddFile("C:\\M\\b.mid", kSong);
    sim::AddFile("C:\\M\\A.MID", kSong);
    sim::AddFolder("C:\\M\\SONGS.MID");
    sim::AddFile("C:\\M\\a.midi", kSong);
    sim::AddFile("C:\\M\\c.MID.txt", kSong);
    sim::AddFile("C:\\M\\readme", kSong);
    sim::AddFile("C:\\M\\Z.Mid", kSong);
    sim::AddFile("C:\\M\\SUB\\D.MID", kSong);
    DWORD error;
    std::vector<DWORD> attributes;
    EXPECT_EQ(Search("C:\\M\\*.MID", &error, &attributes),
              (std::vector<std::string>{"A.MID", "b.mid", "SONGS.MID", "Z.Mid"}));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(attributes, (std::vector<DWORD>{FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE,
                                              FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_ARCHIVE}));

    // The pattern *.* also finds names without a dot and the entries "." and "..", while "*."
    // finds just names without an extension. A folder that exists but holds no match gives
    // ERROR_FILE_NOT_FOUND, a folder that does not exist ERROR_PATH_NOT_FOUND.
    const struct {
        const char* pattern;
        std::vector<std::string> names;
        DWORD error;
    } cases[] = {
        {"C:\\M\\*.*",
         {".", "..", "A.MID", "a.midi", "b.mid", "c.MID.txt", "readme", "SONGS.MID", "SUB",
          "Z.Mid"},
         ERROR_NO_MORE_FILES},
        {"C:\\M\\*.", {"readme", "SUB"}, ERROR_NO_MORE_FILES},
        {"C:\\M\\?.MID", {"A.MID", "b.mid", "Z.Mid"}, ERROR_NO_MORE_FILES},
        {"C:\\M\\A.*", {"A.MID", "a.midi"}, ERROR_NO_MORE_FILES},
        {"c:/m/sub/*.mid", {"D.MID"}, ERROR_NO_MORE_FILES},
        {"C:\\M\\SONGS.MID", {"SONGS.MID"}, ERROR_NO_MORE_FILES},
        {"C:\\*.MID", {}, ERROR_FILE_NOT_FOUND},
        {"C:\\M\\*.LZH", {}, ERROR_FILE_NOT_FOUND},
        {"C:\\M\\", {}, ERROR_FILE_NOT_FOUND},
        {"C:\\NONE\\*.MID", {}, ERROR_PATH_NOT_FOUND},
        {"C:\\M\\A.MID\\*.MID", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Search(c.pattern, &error), c.names) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
    // A pattern without a folder is looked up in the current one, here SUB with its single song.
    sim::SetCurrentFolder("C:\\M\\SUB");
    EXPECT_EQ(Search("*.MID", &error), std::vector<std::string>{"D.MID"});
    // The folder ソ holds its own entries, not those of its neighbour ソング.MID.
    sim::AddFile("C:\\ソ\\IN.MID", kSong);
    sim::AddFile("C:\\ソング.MID", kSong);
    // Both names begin with the same two bytes, and the second of them equals a backslash. A
    // comparison of plain prefixes would count the neighbour as an entry of this folder.
    EXPECT_EQ(Search("C:\\ソ\\*.MID", &error), std::vector<std::string>{"IN.MID"});
}

// --- Memory ---------------------------------------------------------------------------

TEST_F(SimTest, MemoryBlocksAndLocksAreAccounted) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 6);
    ASSERT_TRUE(block);
    EXPECT_EQ(sim::OpenObjects(),
              std::vector<std::string>{"memory 6 bytes GMEM_MOVEABLE|GMEM_DDESHARE"});
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_TRUE(p);
    // Locking again gives the same address and raises the count to 2. Each lock needs its own
    // unlock.
    EXPECT_EQ(GlobalLock(block), p);
    EXPECT_EQ(sim::MemoryBlocks()[0].locks, 2);
    // The result tells whether the block is still locked, not whether the call worked. The last
    // unlock therefore gives FALSE, and NO_ERROR shows that this is no failure.
    EXPECT_TRUE(GlobalUnlock(block)); // still locked once
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_TRUE(sim::Misuses().empty());

    // Freeing a locked block passes on Windows and is a fault of the program.
    block = GlobalAlloc(GMEM_MOVEABLE, 10);
    GlobalLock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    ASSERT_EQ(sim::Misuses().size(), 1u);
    EXPECT_EQ(
        sim::OpenObjects(),
        std::vector<std::string>{
            "misuse: GlobalFree of a locked block (memory 10 bytes GMEM_MOVEABLE, locked 1)"});
    sim::ClearMisuses();
    // Locking a freed block gives no address and counts as a second kind of misuse, so the record
    // holds one entry again after it was cleared.
    EXPECT_EQ(GlobalLock(block), nullptr); // gone
    EXPECT_EQ(sim::Misuses().size(), 1u);
    sim::ClearMisuses();
}

TEST_F(SimTest, AllocationsFailAsTheTestSays) {
    // The last argument is the number of calls to let through first. The first allocation succeeds
    // and the second one fails with the given error.
    sim::FailNext("GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_TRUE(first);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // A size from a hostile field fails instead of taking the host down.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0xFFFFFFFFu), nullptr);
    // A movable block of no bytes has a handle and nothing to lock.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_TRUE(empty);
    // A null address alone therefore does not prove a failed allocation. The handle is valid and
    // has to be freed like the others.
    EXPECT_EQ(GlobalLock(empty), nullptr);
    GlobalFree(empty);
    GlobalFree(first);
    // Counts failed calls too: two of four bytes, the huge one and the empty one.
    EXPECT_EQ(sim::CallCount("GlobalAlloc"), 4);
}

// --- Named objects across processes ------------------------------------------------

// The last error is the thread's: a dialog's user may start another program
// whose failures the dialog's caller must not read as its own.
TEST_F(SimTest, EachProcessKeepsItsOwnLastError) {
    SetLastError(0);
    sim::AsProcess(2, [&] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        // The inner call goes back to process 1 while process 2 is still in the middle of its
        // step. It must see the 0 set at the start, and process 2 must find its own error again
        // afterwards.
        sim::AsProcess(1, [&] { EXPECT_EQ(GetLastError(), 0u); });
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    });
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(ERROR_ACCESS_DENIED);
    sim::AsProcess(
        2, [&] { EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED)); });
    // The value of process 2 outlived the time between its two visits, and neither visit touched
    // the value of process 1.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A second CreateMutexA succeeds and gives a valid handle. That the name was already in use shows
// in the last error alone, which is how StartsThatWaitForAMutexTakeItInTheScheduleOrder decides
// who comes first.
TEST_F(SimTest, MutexExistsWhileAnyProcessHoldsIt) {
    HANDLE other = nullptr;
    sim::AsProcess(2, [&] { other = CreateMutexA(nullptr, FALSE, "RONDELAY.MUTEX1"); });
    ASSERT_TRUE(other);
    // An odd value, so that the call itself must have set the error that is checked below.
    SetLastError(99);
    HANDLE mine = CreateMutexA(nullptr, FALSE, "RONDELAY.MUTEX1");
    ASSERT_TRUE(mine);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(mine));
    // Closing this handle does not remove the name, because process 2 still holds one of its own.
    EXPECT_TRUE(sim::NamedObjectExists("RONDELAY.MUTEX1"));
    // Names are compared exactly.
    HANDLE lower = CreateMutexA(nullptr, FALSE, "rondelay.mutex1");
    // A newly made object sets the last error to 0 and does not leave the old value. Without that,
    // the error from the call above would look like a name in use.
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(lower);
    sim::AsProcess(2, [&] { CloseHandle(other); });
    EXPECT_FALSE(sim::NamedObjectExists("RONDELAY.MUTEX1"));
    mine = CreateMutexA(nullptr, FALSE, "RONDELAY.MUTEX1");
    EXPECT_EQ(GetLastError(), 0u);
    // The name now belongs to a mutex, and no mapping can have it.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 261,
                                 "RONDELAY.MUTEX1"),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mine);
}

// Follows one block from its creation in process 2 to its end: opened by name in process 1,
// changed while both have it mapped, and kept alive by the last view.
TEST_F(SimTest, MappingContentsAreSharedAcrossProcesses) {
    HANDLE block = nullptr;
    char* writer = nullptr;
    sim::AsProcess(2, [&] {
        block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 261,
                                   "RONDELAY.SHARE");
        writer = static_cast<char*>(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, 261));
        std::strcpy(writer, "C:\\MIDI\\A.MID");
    });
    ASSERT_TRUE(writer);
    HANDLE mine = OpenFileMappingA(FILE_MAP_READ, FALSE, "RONDELAY.SHARE");
    ASSERT_TRUE(mine);
    // A view cannot ask for more than its handle was opened for.
    EXPECT_EQ(MapViewOfFile(mine, FILE_MAP_WRITE, 0, 0, 261), nullptr); // opened for reading
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MapViewOfFile(mine, FILE_MAP_READ, 0, 0, 262), nullptr); // beyond its size
    const char* reader = static_cast<const char*>(MapViewOfFile(mine, FILE_MAP_READ, 0, 0, 261));
    ASSERT_TRUE(reader);
    // Each process has its own address for the shared bytes. A pointer passed from one to the
    // other would mean nothing, so the object is found by name.
    EXPECT_NE(reader, writer);
    EXPECT_STREQ(reader, "C:\\MIDI\\A.MID");
    // Byte 8 is the "A" of "C:\MIDI\A.MID". The reader sees the change through the view it already
    // has, without mapping again.
    sim::AsProcess(2, [&] { writer[8] = 'B'; });
    EXPECT_STREQ(reader, "C:\\MIDI\\B.MID");

    // The object outlives every handle while a view is open.
    sim::AsProcess(2, [&] {
        UnmapViewOfFile(writer);
        CloseHandle(block);
    });
    CloseHandle(mine);
    EXPECT_TRUE(sim::NamedObjectExists("RONDELAY.SHARE"));
    // Both handles and the writer's view are gone, and the object still has its full size for the
    // reader. The unmapping below ends it.
    EXPECT_EQ(sim::SharedMemory("RONDELAY.SHARE")->size(), 261u);
    EXPECT_TRUE(UnmapViewOfFile(reader));
    EXPECT_FALSE(sim::NamedObjectExists("RONDELAY.SHARE"));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "RONDELAY.SHARE"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// --- Version, priority, waits ----------------------------------------------------

// Windows 98 and Me report the 9x family, whose wide calls are stubs but for a
// few; 4.0 is NT 4.0 unless Windows 95 is asked for.
TEST_F(SimTest, TheNinetyFiveFamilyHasOnlyAFewWideCalls) {
    struct Case {
        DWORD major, minor, platform, expected;
    };
    // A platform of 0 lets the simulation choose by the version number. Version 4.0 is the one
    // that two families share, so its second row names the platform, and the 1 expected there is
    // VER_PLATFORM_WIN32_WINDOWS.
    const Case cases[] = {
        {4, 10, 0, VER_PLATFORM_WIN32_WINDOWS}, {4, 90, 0, VER_PLATFORM_WIN32_WINDOWS},
        {4, 0, 0, VER_PLATFORM_WIN32_NT},       {4, 0, VER_PLATFORM_WIN32_WINDOWS, 1},
        {5, 1, 0, VER_PLATFORM_WIN32_NT},       {10, 0, 0, VER_PLATFORM_WIN32_NT},
    };
    for (const Case& c : cases) {
        sim::SetWindowsVersion(c.major, c.minor, c.platform);
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof version;
        ASSERT_TRUE(GetVersionExA(&version));
        EXPECT_EQ(version.dwPlatformId, c.expected) << c.major << "." << c.minor;
        EXPECT_EQ(version.dwMinorVersion, c.minor);
    }

    sim::SetWindowsVersion(4, 10);
    WIN32_FIND_DATAW entry;
    // Each stub fails in the manner of its own function: INVALID_HANDLE_VALUE here, a length of 0
    // from GetTempPathW, and an empty string from GetCommandLineW, which is not null.
    EXPECT_EQ(FindFirstFileW(u"C:\\*.*", &entry), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    WCHAR text[MAX_PATH];
    EXPECT_EQ(GetTempPathW(MAX_PATH, text), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(GetCommandLineW()[0], 0);
    // The few that 9x implements, and one that an extra layer adds.
    EXPECT_EQ(MultiByteToWideChar(932, 0, "A", 1, text, MAX_PATH), 1);
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OK), IDOK);
    // Makes one named call work on the 9x family. A program should therefore try the call and look
    // at its result rather than decide by the version alone.
    sim::SetWideCallsOn9x({"GetTempPathW"});
    EXPECT_GT(GetTempPathW(MAX_PATH, text), 0u);
}

// --- The system's ANSI code page ---------------------------------------------------

std::u16string Widened(UINT page, const std::string& bytes) {
    // Room for 63 characters and a zero. The length is passed explicitly, so no terminator is
    // converted, and a conversion that fails gives an empty string.
    WCHAR wide[64] = {0};
    const int n =
        MultiByteToWideChar(page, 0, bytes.c_str(), static_cast<int>(bytes.size()), wide, 63);
    return std::u16string(wide, n > 0 ? n : 0);
}

// The way back, with the same limit. The flags let a test forbid replacement by a similar letter,
// which the default of 0 allows.
std::string Narrowed(UINT page, const std::u16string& wide, DWORD flags = 0) {
    char bytes[64] = {0};
    const int n = WideCharToMultiByte(page, flags, wide.c_str(), static_cast<int>(wide.size()),
                                      bytes, 63, nullptr, nullptr);
    return std::string(bytes, n > 0 ? n : 0);
}

// CP_ACP follows the system's page; 932 stays 932 on every system, which is
// what the program's own texts need.
TEST_F(SimTest, TheAnsiCodePageIsTheSystemsOwn) {
    struct Case {
        UINT page;
        std::string bytes;    // what the page writes
        std::u16string shown; // what they mean
        std::string lead;     // a lead byte of the page, "" when it has none
    };
    const Case cases[] = {
        {932, "\x8B\xC8", u"曲", "\x8B"},
        {1252, "D\xE9j\xE0 vu", u"Déjà vu", ""},
        {936, "\xC7\xFA", u"曲", "\xC7"},
        {949, "\xB3\xEB\xB7\xA1", u"노래", "\xB3"},
    };
    // Each row sets the system's page and converts both ways. The conversion that names 932
    // outright must give 曲 in all four rows, however CP_ACP changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        sim::SetAnsiCodePage(c.page);
        EXPECT_EQ(GetACP(), c.page);
        EXPECT_EQ(Widened(CP_ACP, c.bytes), c.shown);
        EXPECT_EQ(Narrowed(CP_ACP, c.shown), c.bytes);
        EXPECT_EQ(sim::AnsiShown(c.bytes), c.shown);
        EXPECT_EQ(Widened(932, "\x8B\xC8"), u"曲") << "932 is 932 on any system";
        // For the page without lead bytes the test asks about E9, which is the letter é there. For
        // the others it asks about the first byte of their own sample.
        EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(c.lead.empty() ? 0xE9 : c.lead[0])),
                  !c.lead.empty());
        // A backslash does not begin a pair in any of these pages, so a scan that steps over lead
        // bytes still finds every separator.
        EXPECT_FALSE(IsDBCSLeadByte('\\'));
    }
    // What a page cannot write is '?', and 1252 knows its five holes.
    sim::SetAnsiCodePage(1252);
    EXPECT_EQ(Narrowed(CP_ACP, u"曲.mid"), "?.mid");
    EXPECT_EQ(Narrowed(CP_ACP, u"曲", WC_NO_BEST_FIT_CHARS), "?");
    const std::u16string holeAndEuro = u"\u0081€";
    // The byte 81 has no character in 1252 and passes through as the control code of the same
    // number, while 80 is the euro sign.
    EXPECT_EQ(Widened(CP_ACP, "\x81\x80"), holeAndEuro);
    // A page without its table is refused.
    EXPECT_TRUE(IsValidCodePage(932));
    sim::SetCodePageInstalled(932, false);
    EXPECT_FALSE(IsValidCodePage(932));
    // With no buffer given, the call would normally answer with the size needed, here 1. A 0 means
    // that the page cannot be used, and just the page that was taken away is affected.
    EXPECT_EQ(MultiByteToWideChar(932, 0, "A", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(IsValidCodePage(1252));
}

// The A file calls read a path in the ANSI code page: on an English system
// é is a byte of its own, and a Japanese name has no form but its short one.
TEST_F(SimTest, TheAFileCallsSpellPathsInTheAnsiCodePage) {
    sim::AddFileW(u"C:\\MIDI\\Déjà vu.mid", kSong);
    sim::AddFileW(u"C:\\MIDI\\曲.mid", kSong);
    // Set after the files were added by their wide names, so the files stay the same and their
    // ANSI spelling is what changes.
    sim::SetAnsiCodePage(1252);
    HANDLE h = Open("C:\\MIDI\\D\xE9j\xE0 vu.mid");
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(Open("C:\\MIDI\\\x8B\xC8.mid"), INVALID_HANDLE_VALUE)
        << "the CP932 bytes of 曲 are two other letters here";
    // The helper takes the path in CP932 although the system's page is 1252 now. The short name it
    // gives opens the file through the A call, which the long name cannot.
    const std::string shortName = sim::ShortNameOf("C:\\MIDI\\\x8B\xC8.mid");
    ASSERT_FALSE(shortName.empty());
    h = Open(("C:\\MIDI\\" + shortName).c_str());
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("C:\\MIDI\\*.mid", &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::string> names{entry.cFileName};
    while (FindNextFileA(search, &entry))
        names.push_back(entry.cFileName);
    FindClose(search);
    // The character that 1252 lacks comes back as a question mark. Such a name cannot be used to
    // open the file, as the mark is a wildcard.
    EXPECT_EQ(names, (std::vector<std::string>{"?.mid", "D\xE9j\xE0 vu.mid"}));

    sim::SetTempFolderW(u"C:\\Users\\André\\Temp\\");
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    EXPECT_STREQ(temp, "C:\\Users\\Andr\xE9\\Temp\\");
}

// What the user reads: an A call's bytes in the ANSI code page, a wide call's
// text as it is; a window or control of the A calls passes a wide text
// through the page.
TEST_F(SimTest, DisplayCallsRecordWhatTheUserReads) {
    sim::SetAnsiCodePage(1252);
    // Four bytes that mean two characters in CP932 and four different ones in 1252. The checks
    // below compare what the user reads with what the program meant.
    const char menuBytes[] = "\x8D\xC4\x90\xB6"; // 再生 in CP932
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1, menuBytes);
    AppendMenuW(menu, MF_STRING, 2, u"再生");
    // Replaces the first entry, found by its command id, with a wide text. The entry keeps its id
    // and is greyed by the same call.
    ModifyMenuW(menu, 1, MF_STRING | MF_GRAYED, 1, u"停止");
    EXPECT_EQ(sim::FindMenuItem(menu, 2)->shown, u"再生");
    EXPECT_TRUE(sim::FindMenuItem(menu, 2)->wide);
    EXPECT_EQ(sim::FindMenuItem(menu, 1)->shown, u"停止");
    EXPECT_TRUE(sim::FindMenuItem(menu, 1)->grayed);
    AppendMenuA(menu, MF_STRING, 3, menuBytes);
    // The CP932 bytes of 再生 read in 1252.
    const std::u16string misread = u"\u008DÄ\u0090¶";
    EXPECT_EQ(sim::FindMenuItem(menu, 3)->shown, misread);
    DestroyMenu(menu);

    MessageBoxA(nullptr, menuBytes, "x", MB_OK);
    MessageBoxW(nullptr, u"再生", u"ＲＯＮＤＥＬＡＹ", MB_OK);
    EXPECT_EQ(sim::MessageBoxes()[0].wideText, misread);
    EXPECT_EQ(sim::MessageBoxes()[1].wideText, u"再生");
    // The record keeps both forms. The narrow one shows a question mark for each character that
    // the system's page cannot write.
    EXPECT_EQ(sim::MessageBoxes()[1].text, "??");

    HWND window = KeepingWindow();
    SetWindowTextA(window, menuBytes);
    EXPECT_EQ(sim::Window(window)->shownText, misread);
    const std::u16string title = u"再生 - é";
    // The default procedure's wide form stores the title as it is, even for a window made by the A
    // calls. The text holds both Japanese and é, which no single page of the table above could
    // carry.
    EXPECT_TRUE(DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str())));
    EXPECT_EQ(sim::Window(window)->shownText, title);

    NOTIFYICONDATAW icon{};
    icon.cbSize = NOTIFYICONDATAW_V1_SIZE;
    icon.hWnd = window;
    // Two characters and their terminator, hence three units.
    std::memcpy(icon.szTip, u"再生", 3 * sizeof(WCHAR));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
    EXPECT_EQ(sim::TrayTip(), u"再生");
    EXPECT_STREQ(sim::TrayIcon().szTip, "??");
    EXPECT_EQ(sim::TrayCalls().back().data.cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V1_SIZE));

    // The system's texts are Japanese: only the wide call has them whole.
    WCHAR* wide = nullptr;
    char* bytes = nullptr;
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                             2, 0, reinterpret_cast<LPWSTR>(&wide), 0, nullptr),
              0u);
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                             2, 0, reinterpret_cast<LPSTR>(&bytes), 0, nullptr),
              0u);
    EXPECT_EQ(std::u16string(wide), u"システム エラー 2 です。\r\n");
    // One question mark stands for each character lost: four, three and three. Digits, blanks and
    // the line end survive.
    EXPECT_EQ(std::string(bytes), "???? ??? 2 ???\r\n");
    LocalFree(wide);
    LocalFree(bytes);
}

// The program's two templates: their controls in order, the template's font,
// and lines that reach a list through the page unless both sides are wide.
TEST_F(SimTest, DialogsOfTheProgramsTemplates) {
    sim::SetAnsiCodePage(1252);
    // These are static because a dialog procedure is a plain function pointer, so the lambda may
    // capture nothing. They are emptied here for a repeated run of the test.
    static std::vector<std::u16string> lines;
    static std::vector<int> ids;
    static std::u16string face;
    lines.clear();
    ids.clear();
    auto procedure = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message != WM_INITDIALOG)
            return FALSE;
        // Walks the controls in the order in which the template made them. That order also decides
        // where the Tab key goes, so a change to the template shows up here.
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            ids.push_back(sim::Window(c)->controlId);
        HWND list = GetDlgItem(dialog, IDC_PORT_GS);
        // One line arrives by a wide call and one by an A call, in the same list. The wide one
        // stays whole only when the dialog too was made by the wide call.
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"標準"));
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Port \xE9"));
        lines = sim::Window(list)->shownItems;
        LOGFONTW font;
        HFONT own = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        face = GetObjectW(own, sizeof font, &font) ? font.lfFaceName : u"";
        // Ends the dialog while it is still being set up, so the test needs no user. The 7 is
        // handed on as the result of the dialog call.
        EndDialog(dialog, 7);
        return TRUE;
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, procedure, 0), 7);
    EXPECT_EQ(ids, (std::vector<int>{IDC_DIRPLAY, IDC_LOOPPLAY, IDC_INIT, IDC_PRI, IDC_TRAY,
                                     IDC_DIST, IDC_PORT_GS, IDC_PORT_XG, IDC_PORT_ETC, IDOK,
                                     IDCANCEL, IDC_DELETE, -1, -1, -1}));
    const std::u16string port = u"Port é";
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"標準", port}));
    EXPECT_EQ(face, u"ＭＳ ゴシック");
    // Runs the same procedure in a dialog of the A calls. The Japanese line now passes through
    // page 1252 and is lost, while the é, which that page has, survives.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_OPTIONS), nullptr, procedure, 0), 7);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"??", port}))
        << "a list of a dialog of the A calls";

    // A font the program makes lives until it is deleted.
    LOGFONTW font{};
    font.lfCharSet = SHIFTJIS_CHARSET;
    HFONT made = CreateFontIndirectW(&font);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(sim::FontOf(made)->lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(sim::OpenObjects(), std::vector<std::string>{"font  charset 128"});
    // A font made by the program is listed as an open object until this call, so a forgotten one
    // would be noticed.
    EXPECT_TRUE(DeleteObject(made));
}

// Windows 98 refuses the wide display calls as stubs.
TEST_F(SimTest, TheNinetyEightDisplayCallsAreStubs) {
    sim::SetWindowsVersion(4, 10);
    HMENU menu = CreatePopupMenu();
    EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 1, u"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    DestroyMenu(menu);
    // The dialog call reports failure as -1, since 0 could be a dialog's own result. The menu and
    // tray calls give FALSE.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    NOTIFYICONDATAW icon{};
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &icon));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    // A refused call must not be recorded as if it had reached the tray.
    EXPECT_TRUE(sim::TrayCalls().empty());
}

// NT gives the best fit of the wide line to GetCommandLineA; the 9x family
// starts a process with its ANSI bytes. A fault makes the wide call give NULL.
TEST_F(SimTest, CommandLineInBothForms) {
    // CP932 has no é or à, so the narrow line gets plain letters in their place. It then names
    // another file than the user meant, whereas ソ passes unchanged.
    sim::SetCommandLine(u"RONDELAY.EXE \"C:\\Déjà vu.mid\" ソ");
    EXPECT_STREQ(GetCommandLineA(), "RONDELAY.EXE \"C:\\Deja vu.mid\" ソ");
    // Sets the narrow bytes, from which the wide line follows. The same bytes are still there
    // after the change to Windows 98 below, where the wide call gives an empty line.
    sim::SetAnsiCommandLine("RONDELAY.EXE \x83\x5C");
    EXPECT_STREQ(GetCommandLineA(), "RONDELAY.EXE \x83\x5C");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"RONDELAY.EXE ソ");
    // The fault holds for a single call, so the next one succeeds again. A caller has to tell this
    // null apart from the empty string of the 9x family.
    sim::FailNext("GetCommandLineW", 0);
    EXPECT_EQ(GetCommandLineW(), nullptr);
    EXPECT_NE(GetCommandLineW(), nullptr);
    sim::SetWindowsVersion(4, 10);
    EXPECT_STREQ(GetCommandLineA(), "RONDELAY.EXE \x83\x5C");
    EXPECT_EQ(GetCommandLineW()[0], 0);
    // Each process has its own.
    sim::AsProcess(2, [] { EXPECT_STREQ(GetCommandLineA(), "\"C:\\RONDELAY\\RONDELAY.EXE\""); });
}

// The A call widens the path, shortens it as the wide one does, and gives
// the bytes back; it exists on the 9x family too.
TEST_F(SimTest, ShortPathOfTheACall) {
    sim::AddFileW(u"C:\\Long folder\\A.MID", {});
    sim::AddFileW(u"C:\\Long folder\\ソング名.mid", {});
    char path[MAX_PATH];
    // Three characters of root, eight of the shortened folder, a backslash and the five of A.MID,
    // which is short already, make 17.
    EXPECT_EQ(GetShortPathNameA("C:\\Long folder\\A.MID", path, MAX_PATH), 17u);
    EXPECT_STREQ(path, "C:\\LONGFO~1\\A.MID");
    GetShortPathNameA("C:\\Long folder\\ソング名.mid", path, MAX_PATH);
    EXPECT_EQ(std::string(path),
              "C:\\LONGFO~1\\" + sim::ShortNameOf("C:\\Long folder\\ソング名.mid"));
    sim::SetWindowsVersion(4, 10);
    // The result needs 11 bytes and its terminator. As 12 is more than the 8 on offer, the caller
    // learns that the buffer was too small.
    EXPECT_EQ(GetShortPathNameA("C:\\Long folder", path, 8), 12u) << "the size it needs";
    EXPECT_EQ(GetShortPathNameA("C:\\Missing\\x.mid", path, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    WCHAR wide[MAX_PATH];
    EXPECT_EQ(GetShortPathNameW(u"C:\\Long folder", wide, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

TEST_F(SimTest, VersionPriorityAndWaits) {
    OSVERSIONINFOA version{};
    EXPECT_FALSE(GetVersionExA(&version)); // the size field is not set
    version.dwOSVersionInfoSize = sizeof version;
    sim::SetWindowsVersion(3, 51);
    EXPECT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwMajorVersion, 3u);
    EXPECT_EQ(version.dwMinorVersion, 51u);

    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
    EXPECT_EQ(sim::PriorityClass(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    // A value that is no priority class is refused. It also leaves no line in the trace checked
    // below, which lists the one accepted change.
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x1234));
    // The priority belongs to one process and does not reach the other.
    sim::AsProcess(2, [] { EXPECT_EQ(sim::PriorityClass(), DWORD{NORMAL_PRIORITY_CLASS}); });

    std::vector<DWORD> waits;
    // The hook runs after the clock has moved. For the first wait the time is already 500, and
    // adding its 500 gives 1000; for the second 1500 and 1000 give 2500.
    sim::onSleep = [&](DWORD ms) { waits.push_back(sim::VirtualTime() + ms); };
    Sleep(500);
    Sleep(1000);
    EXPECT_EQ(sim::VirtualTime(), 1500u);
    EXPECT_EQ(waits, (std::vector<DWORD>{1000, 2500}));
    EXPECT_EQ(sim::Trace(), (std::vector<std::string>{"SetPriorityClass HIGH_PRIORITY_CLASS",
                                                      "Sleep 500", "Sleep 1000"}));

    EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), 0u);
    // The call returns the mode that was set before, so this line both checks the change and takes
    // it back.
    EXPECT_EQ(SetErrorMode(0), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

// --- MCI sequencer ----------------------------------------------------------------

MCIERROR OpenSong(const char* path, MCIDEVICEID* id) {
    // Opens a file on the sequencer and waits until that is done. The id is copied even after an
    // error, so a caller has to look at the result before using it.
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = path;
    const MCIERROR e = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                       reinterpret_cast<DWORD_PTR>(&open));
    *id = open.wDeviceID;
    return e;
}

MCIERROR PlaySong(MCIDEVICEID id, HWND window) {
    // Returns as soon as the play has begun. The end is told later by a message to the given
    // window, which is why the structure may be gone by then.
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    return mciSendCommandA(id, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play));
}

MCIERROR SetPort(MCIDEVICEID id, DWORD port) {
    // Picks the output port by its device number, counted from 0. With no devices even port 0 is
    // refused.
    MCI_SEQ_SET_PARMS set{};
    set.dwPort = port;
    return mciSendCommandA(id, MCI_SET, MCI_SEQ_SET_PORT | MCI_WAIT,
                           reinterpret_cast<DWORD_PTR>(&set));
}

// One play owes its window one notice. Stopping pays it as aborted, so a second stop, or an end
// that comes too late, adds nothing.
TEST_F(SimTest, StopPostsExactlyOneAbortedNotice) {
    HWND window = KeepingWindow();
    sim::SetMidiOutDevices({"Port A", "Port B"});
    sim::AddFile("C:\\MIDI\\A.MID", kSong);
    MCIDEVICEID id = 0;
    ASSERT_EQ(OpenSong("C:\\MIDI\\A.MID", &id), 0u);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(SetPort(id, 1), 0u);
    // Two devices have the numbers 0 and 1, so 2 is the first that does not exist. The failed call
    // leaves the device open and able to play.
    EXPECT_EQ(SetPort(id, 2), static_cast<MCIERROR>(MCIERR_SEQ_PORT_NONEXISTENT));
    EXPECT_EQ(PlaySong(id, window), 0u);
    EXPECT_EQ(mciSendCommandA(id, MCI_STOP, MCI_WAIT, 0), 0u);
    EXPECT_EQ(mciSendCommandA(id, MCI_STOP, MCI_WAIT, 0), 0u); // nothing pending any more
    EXPECT_FALSE(sim::EndPlay());
    sim::Pump();
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].hwnd, window);
    EXPECT_EQ(Notices()[0].wParam, static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
    // The notice carries the device id in the low word of lParam, which lets a window ignore a
    // notice from a device it has already left.
    EXPECT_EQ(LOWORD(Notices()[0].lParam), id);
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0), 0u);
    // The trace shows the order of things: the notice follows the first stop directly, and the
    // second stop has none behind it.
    EXPECT_EQ(sim::Trace(),
              (std::vector<std::string>{"MCI_OPEN C:\\MIDI\\A.MID -> 1", "MCI_SET 1 port 1",
                                        "MCI_SET 1 port 2 -> error 338", "MCI_PLAY 1", "MCI_STOP 1",
                                        "MM_MCINOTIFY 1 status 4", "MCI_STOP 1", "MCI_CLOSE 1"}));
    DestroyWindow(window);
}

TEST_F(SimTest, PlayEndsWhenTheTestSaysAndIdsGoOn) {
    HWND window = KeepingWindow();
    sim::AddFile("C:\\MIDI\\A.MID", kSong);
    MCIDEVICEID id = 0;
    OpenSong("C:\\MIDI\\A.MID", &id);
    PlaySong(id, window);
    // The device holds its file: the program can neither write nor lock it.
    EXPECT_EQ(Open("C:\\MIDI\\A.MID", GENERIC_WRITE, 1, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("C:\\MIDI\\A.MID"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim::OpenObjects(), std::vector<std::string>{"sequencer 1 C:\\MIDI\\A.MID"});
    // Stands for the song reaching its end. The notice that follows says successful where a stop
    // would say aborted, and the difference tells a program whether to go on to the next song.
    EXPECT_TRUE(sim::EndPlay());
    EXPECT_FALSE(sim::EndPlay()); // exactly one notice per play
    // A stop after the natural end is allowed and must not send an aborted notice behind the
    // successful one.
    mciSendCommandA(id, MCI_STOP, MCI_WAIT, 0);
    sim::Pump();
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].wParam, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0);
    // The id is dead after the first close and is not given out again: the next two devices get 2
    // and 3.
    EXPECT_EQ(mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));

    // A second device while one is open is allowed, and seen.
    MCIDEVICEID second = 0, third = 0;
    OpenSong("C:\\MIDI\\A.MID", &second);
    OpenSong("C:\\MIDI\\A.MID", &third);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(third, 3u);
    // The highest number of devices open at the same time, which stays visible after both are
    // closed. A test can use it to show that a program held no more than one.
    EXPECT_EQ(sim::PeakSequencerDevices(), 2);
    mciSendCommandA(second, MCI_CLOSE, MCI_WAIT, 0);
    mciSendCommandA(third, MCI_CLOSE, MCI_WAIT, 0);
    DestroyWindow(window);
}

TEST_F(SimTest, SequencerErrorsAndTheirTexts) {
    sim::AddFile("C:\\MIDI\\TEXT.MID", Bytes("not a song"));
    sim::AddFile("C:\\MIDI\\A.MID", kSong);
    MCIDEVICEID id = 0;
    EXPECT_EQ(OpenSong("C:\\MIDI\\NONE.MID", &id), static_cast<MCIERROR>(MCIERR_FILE_NOT_FOUND));
    // The contents are looked at and not just the name, so a text file called .MID is refused at
    // the open.
    EXPECT_EQ(OpenSong("C:\\MIDI\\TEXT.MID", &id), static_cast<MCIERROR>(MCIERR_INVALID_FILE));
    sim::FailNext("MCI_OPEN", MCIERR_OUT_OF_MEMORY);
    EXPECT_EQ(OpenSong("C:\\MIDI\\A.MID", &id), static_cast<MCIERROR>(MCIERR_OUT_OF_MEMORY));
    EXPECT_TRUE(sim::SequencerDevices().empty());
    EXPECT_EQ(OpenSong("C:\\MIDI\\A.MID", &id), 0u);
    EXPECT_EQ(id, 1u); // failed opens give no id away
    EXPECT_EQ(SetPort(id, 0), static_cast<MCIERROR>(MCIERR_SEQ_PORT_NONEXISTENT)); // no devices
    sim::FailNext("MCI_PLAY", MCIERR_HARDWARE);
    EXPECT_EQ(PlaySong(id, nullptr), static_cast<MCIERROR>(MCIERR_HARDWARE));
    // After a failed start the device stays open but does not count as playing, so it still has to
    // be closed.
    EXPECT_FALSE(sim::SequencerDevices()[0].playing);
    mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0);

    char text[64];
    EXPECT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, sizeof text));
    EXPECT_STREQ(text, "MCI エラー 275");
    // Four bytes of "MCI " and the two of エ fill six, and the terminator takes the seventh. The
    // text is cut between characters, not inside the next pair.
    EXPECT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, 7)); // cut to the buffer
    EXPECT_STREQ(text, "MCI エ");
    // An unknown code, and also 0 for success, has no text. A caller needs a message of its own
    // for that case.
    EXPECT_FALSE(mciGetErrorStringA(9999, text, sizeof text));
    EXPECT_FALSE(mciGetErrorStringA(0, text, sizeof text));

    // The wide text is looked up in winmm, as the 9x family may lack it.
    typedef BOOL(WINAPI * MciErrorStringProc)(MCIERROR, LPWSTR, UINT);
    // Found by name at run time, so that a system without this function can still start the
    // program. The result must be tested before use, as the assertion does.
    auto wide = reinterpret_cast<MciErrorStringProc>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("winmm.dll"), "mciGetErrorStringW")));
    ASSERT_NE(wide, nullptr);
    WCHAR units[64];
    EXPECT_TRUE(wide(MCIERR_FILE_NOT_FOUND, units, 64));
    EXPECT_EQ(std::u16string(units), u"MCI エラー 275");
    EXPECT_FALSE(wide(9999, units, 64));
    // On a system of another ANSI code page only the wide text is whole.
    sim::SetAnsiCodePage(1252);
    EXPECT_TRUE(mciGetErrorStringA(MCIERR_FILE_NOT_FOUND, text, sizeof text));
    // Each of the three Japanese characters has become a question mark. The number alone still
    // tells the user which error it was.
    EXPECT_STREQ(text, "MCI ??? 275");
    EXPECT_TRUE(wide(MCIERR_FILE_NOT_FOUND, units, 64));
    EXPECT_EQ(std::u16string(units), u"MCI エラー 275");
}

TEST_F(SimTest, AnOpenMidiPortSilencesThePlay) {
    HWND window = KeepingWindow();
    sim::SetMidiOutDevices({"Port A"});
    sim::AddFile("C:\\MIDI\\A.MID", kSong);
    HMIDIOUT out;
    ASSERT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL), 0u);
    MCIDEVICEID id = 0;
    OpenSong("C:\\MIDI\\A.MID", &id);
    // The play reports success although the port is taken, and no sound will come. Nothing in the
    // result tells the program.
    EXPECT_EQ(PlaySong(id, window), 0u);
    EXPECT_TRUE(sim::SequencerDevices()[0].silent);
    midiOutClose(out);
    // Closing the port does not wake the play up again. It stays silent, cannot end by itself and
    // sends no notice even when stopped, so a program that waits for one would wait for ever.
    EXPECT_FALSE(sim::EndPlay());
    mciSendCommandA(id, MCI_STOP, MCI_WAIT, 0);
    mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0);
    sim::Pump();
    EXPECT_TRUE(Notices().empty());

    // A live play holds its port against the program.
    OpenSong("C:\\MIDI\\A.MID", &id);
    PlaySong(id, window);
    // The reverse case: while a live play uses the port, the program cannot open it.
    EXPECT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
    // Closing a device in the middle of a play aborts it and still delivers the notice that was
    // owed.
    mciSendCommandA(id, MCI_CLOSE, MCI_WAIT, 0); // aborts the play
    sim::Pump();
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].wParam, static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
    DestroyWindow(window);
}

// --- MIDI output ------------------------------------------------------------------

struct Buffer {
    HMIDIOUT out;
    BYTE data[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    MIDIHDR header{};
    MMRESULT Send() {
        header.lpData = reinterpret_cast<LPSTR>(data);
        header.dwBufferLength = sizeof data;
        // The port accepts just a prepared header, so filling it in, preparing and sending must
        // keep this order. Undoing the preparation is left to the caller and is possible once the
        // port has finished.
        EXPECT_EQ(midiOutPrepareHeader(out, &header, sizeof header), 0u);
        EXPECT_TRUE(header.dwFlags & MHDR_PREPARED);
        return midiOutLongMsg(out, &header, sizeof header);
    }
};

TEST_F(SimTest, LongMessageIsDoneAtOnceLaterOrNever) {
    sim::SetMidiOutDevices({"Port A", "Port B"});
    // The moment when the port finishes with the buffer is up to the test: during the send, at the
    // next Sleep, or not at all.
    const struct {
        sim::LongMessageDone when;
        bool doneAtOnce;
        bool doneAfterSleep;
    } cases[] = {
        {sim::LongMessageDone::AtOnce, true, true},
        {sim::LongMessageDone::AfterSleep, false, true},
        {sim::LongMessageDone::Never, false, false},
    };
    for (const auto& c : cases) {
        sim::SetLongMessageDone(c.when);
        Buffer b;
        ASSERT_EQ(midiOutOpen(&b.out, 1, 0, 0, CALLBACK_NULL), 0u);
        EXPECT_EQ(b.Send(), 0u);
        EXPECT_EQ((b.header.dwFlags & MHDR_DONE) != 0, c.doneAtOnce);
        // Time passes for the port during this wait, which is what completes the second case. A
        // program that closes the port without waiting would meet it unfinished.
        Sleep(500);
        EXPECT_EQ((b.header.dwFlags & MHDR_DONE) != 0, c.doneAfterSleep);
        if (!c.doneAfterSleep) {
            // Still queued: the buffer cannot be unprepared nor the port closed.
            EXPECT_EQ(midiOutUnprepareHeader(b.out, &b.header, sizeof b.header),
                      static_cast<MMRESULT>(MIDIERR_STILLPLAYING));
            EXPECT_EQ(midiOutClose(b.out), static_cast<MMRESULT>(MIDIERR_STILLPLAYING));
            // A reset gives back what is still queued and marks it as done. After it, the
            // unpreparing and closing that failed above succeed.
            EXPECT_EQ(midiOutReset(b.out), 0u);
            EXPECT_TRUE(b.header.dwFlags & MHDR_DONE);
        }
        EXPECT_EQ(midiOutUnprepareHeader(b.out, &b.header, sizeof b.header), 0u);
        EXPECT_FALSE(b.header.dwFlags & MHDR_PREPARED);
        EXPECT_EQ(midiOutClose(b.out), 0u);
    }
    // Three runs of six bytes each. Even the buffer that is not marked as done had its bytes
    // delivered once, and all went to port 1.
    EXPECT_EQ(sim::MidiBytesReceived(1),
              Bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0,
                     0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_TRUE(sim::MidiBytesReceived(0).empty());
}

TEST_F(SimTest, MidiPortsDevicesAndBuffers) {
    HMIDIOUT out, other;
    EXPECT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL),
              static_cast<MMRESULT>(MMSYSERR_BADDEVICEID)); // no devices at all
    sim::SetMidiOutDevices({"ＳＯＵＮＤ　ＣＡＮＶＡＳ　ＭＩＤＩ", "Port B"});
    EXPECT_EQ(midiOutGetNumDevs(), 2u);
    // The fault makes the count 0 for a single call, and the count after it is right again. A
    // result of 0 therefore does not prove that the system has no devices.
    sim::FailNext("midiOutGetNumDevs", 0);
    EXPECT_EQ(midiOutGetNumDevs(), 0u) << "a driver that fails counts no device";
    EXPECT_EQ(midiOutGetNumDevs(), 2u);
    EXPECT_EQ(midiOutOpen(&out, 2, 0, 0, CALLBACK_NULL),
              static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    ASSERT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL), 0u);
    // The mapper stands for a real device, here the first. Opening device 0 directly then fails,
    // because it is in use.
    EXPECT_TRUE(sim::MidiPortOpen(0)); // the mapper's port
    EXPECT_EQ(midiOutOpen(&other, 0, 0, 0, CALLBACK_NULL),
              static_cast<MMRESULT>(MMSYSERR_ALLOCATED));
    // Device 1 is free, so without the fault this open would succeed. The test can thus act as
    // another program that holds the port.
    sim::FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutOpen(&other, 1, 0, 0, CALLBACK_NULL),
              static_cast<MMRESULT>(MMSYSERR_ALLOCATED));

    // A buffer freed while the port holds it is a fault of the program.
    sim::SetLongMessageDone(sim::LongMessageDone::Never);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(Buffer));
    // Builds the header and its data inside the movable block, so that freeing the block takes
    // them away from the port together.
    Buffer* b = new (GlobalLock(block)) Buffer;
    b->out = out;
    EXPECT_EQ(b->Send(), 0u);
    EXPECT_EQ(sim::MidiLongMessages().back().viaMapper, true);
    // Unlocked first, so that the free below causes one misuse and not also that of a locked
    // block.
    GlobalUnlock(block);
    GlobalFree(block);
    ASSERT_EQ(sim::Misuses().size(), 1u);
    EXPECT_EQ(sim::Misuses()[0], "GlobalFree of a buffer that MIDI port mapper still holds");
    sim::ClearMisuses();
    EXPECT_EQ(midiOutClose(out), 0u); // the port holds nothing any more

    // Capabilities: the name cut at a character boundary, and results the test sets.
    MIDIOUTCAPSA caps;
    EXPECT_EQ(midiOutGetDevCapsA(0, &caps, sizeof caps), 0u);
    // The name is 34 bytes long and the field holds 32 with its terminator. As 31 would cut a pair
    // in half, 30 bytes remain.
    EXPECT_EQ(std::string(caps.szPname), std::string("ＳＯＵＮＤ　ＣＡＮＶＡＳ　ＭＩＤＩ", 30));
    // The call hands on whatever code the test sets, including 99, so a program can be tried with
    // errors it does not know.
    const MMRESULT results[] = {MMSYSERR_BADDEVICEID, MMSYSERR_NODRIVER, MMSYSERR_NOMEM, 99};
    for (MMRESULT r : results) {
        sim::SetMidiOutCapsResult(1, r);
        EXPECT_EQ(midiOutGetDevCapsA(1, &caps, sizeof caps), r);
    }
    EXPECT_EQ(midiOutGetDevCapsA(2, &caps, sizeof caps),
              static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
}

// --- Open-file dialog -------------------------------------------------------------

TEST_F(SimTest, OpenDialogRecordsTheRequestAndCancels) {
    HWND window = KeepingWindow();
    // A preset name that the dialog shows and, after a cancel, must leave alone.
    char file[261] = "*.mid";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    // Pairs of shown text and pattern, each closed by a zero. The literal's own terminator adds
    // the second zero that ends the list.
    ofn.lpstrFilter = "MIDI *.mid\0*.MID\0All *.*\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "";
    ofn.lpstrTitle = "Title";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // A message queued before the dialog is dispatched while it is open.
    PostMessageA(window, WM_USER, 1, 2);
    bool ownerDisabled = false;
    // Called while the dialog is open, which is the moment to see whether the owner is disabled.
    // Returning no path stands for the user's cancel.
    sim::onOpenDialog = [&](const sim::OpenDialogRecord&) {
        ownerDisabled = !IsWindowEnabled(window);
        return std::nullopt;
    };
    SetForegroundWindow(window);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    // A cancel and a failure both return FALSE. The extended error of 0 is what marks the cancel.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file, "*.mid");
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(window));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_USER));
    ASSERT_EQ(sim::OpenDialogs().size(), 1u);
    const auto& d = sim::OpenDialogs()[0];
    EXPECT_EQ(d.owner, window);
    EXPECT_EQ(d.title, std::optional<std::string>("Title"));
    EXPECT_EQ(d.filters, (std::vector<std::pair<std::string, std::string>>{{"MIDI *.mid", "*.MID"},
                                                                           {"All *.*", "*.*"}}));
    EXPECT_EQ(d.filterIndex, 1u);
    EXPECT_EQ(d.file, "*.mid");
    EXPECT_EQ(d.maxFile, 261u);
    // An empty start folder is recorded as given but empty, which is different from none at all.
    EXPECT_EQ(d.initialDir, std::optional<std::string>(""));
    // The three flags set above add up to this: 0x1000, 0x800 and 4.
    EXPECT_EQ(d.flags, 0x1804u);
    EXPECT_EQ(d.structSize, static_cast<DWORD>(sizeof ofn));
    EXPECT_TRUE(d.ownerInForeground);
    DestroyWindow(window);
}

TEST_F(SimTest, OpenDialogAnswersWithTheChoice) {
    char file[16] = "*.mid";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    // ソ is 83 5C: its second byte does not end the folder.
    sim::onOpenDialog = [](const sim::OpenDialogRecord&) { return "D:\\X\\ソA.MID"; };
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "D:\\X\\ソA.MID");
    // The folder "D:\X\" takes five bytes, so the name begins at 5. ソ takes two and A one, which
    // puts the dot at 8 and the extension at 9.
    EXPECT_EQ(ofn.nFileOffset, 5u);
    EXPECT_EQ(ofn.nFileExtension, 9u);
    // Choosing a file moves the current folder to where it lies. Relative paths used after the
    // dialog therefore start somewhere else.
    EXPECT_EQ(sim::CurrentFolder(), "D:\\X\\");

    // A path of nMaxFile bytes leaves no room for its terminator.
    sim::onOpenDialog = [](const sim::OpenDialogRecord&) { return "C:\\ABCDEFGHI.MID"; };
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0x3003u); // FNERR_BUFFERTOOSMALL
    // A size that fits no known layout is refused before the dialog appears, with a different
    // extended error.
    ofn.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 1u); // CDERR_STRUCTSIZE
}

// --- The archive library --------------------------------------------------------

typedef HANDLE(WINAPI* OpenArchiveProc)(HWND, LPCSTR, DWORD);
typedef int(WINAPI* CloseArchiveProc)(HANDLE);
typedef int(WINAPI* FindFirstProc)(HANDLE, LPCSTR, void*);
typedef int(WINAPI* FindNextProc)(HANDLE, void*);
typedef int(WINAPI* ExtractMemProc)(HWND, LPCSTR, LPBYTE, DWORD, LPDWORD, LPWORD, LPDWORD);

// Gives the function in the type it is called with. A name that is not exported stays null through
// both casts, so the result can be tested directly.
template <typename Proc> Proc EntryPoint(HMODULE library, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

TEST_F(SimTest, ArchiveLibraryIsAbsentUntilInstalled) {
    EXPECT_EQ(LoadLibraryA("UNLHA32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    sim::InstallArchiveLibrary();
    // Takes one function out of the library, which lets a test show what a program does with a
    // copy that lacks it.
    sim::RemoveArchiveEntryPoint("UnlhaExtractMem");
    // The name is found without its extension and in any case, as Windows does for libraries. The
    // names of functions, checked below, are exact.
    HMODULE library = LoadLibraryA("unlha32");
    ASSERT_TRUE(library);
    EXPECT_EQ(sim::OpenObjects(), std::vector<std::string>{"library UNLHA32.DLL"});
    EXPECT_TRUE(GetProcAddress(library, "UnlhaFindFirst"));
    EXPECT_EQ(GetProcAddress(library, "UnlhaExtractMem"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(library, "unlhafindfirst"), nullptr); // names are exact
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(LoadLibraryA("OTHER.DLL"), nullptr);
}

TEST_F(SimTest, ArchiveLibraryReadsTheSimulatedFiles) {
    sim::InstallArchiveLibrary();
    // Builds the archive in memory from three members kept without compression, two of them songs
    // of eight bytes each.
    const auto archive = lzhtest::StoredArchive(
        {{"A.MID", "MThd-one"}, {"README.TXT", "text"}, {"SUB\\b.mid", "MThd-two"}});
    sim::AddFile("C:\\ARC\\SONGS.LZH", std::vector<BYTE>(archive.begin(), archive.end()));
    HMODULE library = LoadLibraryA("UNLHA32.DLL");
    auto open = EntryPoint<OpenArchiveProc>(library, "UnlhaOpenArchive");
    auto close = EntryPoint<CloseArchiveProc>(library, "UnlhaCloseArchive");
    auto first = EntryPoint<FindFirstProc>(library, "UnlhaFindFirst");
    auto next = EntryPoint<FindNextProc>(library, "UnlhaFindNext");
    auto extract = EntryPoint<ExtractMemProc>(library, "UnlhaExtractMem");
    ASSERT_TRUE(open && close && first && next && extract);

    EXPECT_EQ(open(nullptr, "C:\\ARC\\NONE.LZH", 0x800000), nullptr);
    HANDLE h = open(nullptr, "C:\\ARC\\SONGS.LZH", 0x800000);
    ASSERT_TRUE(h);
    BYTE record[560];
    std::vector<std::string> names;
    // A result of 0 means that a member was found, so anything else ends the loop. The record is
    // read as plain bytes, with the name at offset 26 and the size at the start.
    for (int r = first(h, "*.MID", record); r == 0; r = next(h, record)) {
        names.push_back(reinterpret_cast<const char*>(record + 26));
        EXPECT_EQ(record[0], 8); // the uncompressed size
    }
    // The pattern goes by the member's file name and ignores case, so the song in the folder is
    // found and comes with its folder in front.
    EXPECT_EQ(names, (std::vector<std::string>{"A.MID", "SUB\\b.mid"}));
    EXPECT_EQ(sim::OpenObjects(),
              (std::vector<std::string>{"library UNLHA32.DLL", "archive C:\\ARC\\SONGS.LZH"}));
    EXPECT_EQ(close(h), 0);

    // One byte more than the song needs. It starts as zero and is not written, so the eight bytes
    // can be compared as a string.
    BYTE buffer[9] = {0};
    EXPECT_EQ(extract(nullptr, "-n \"C:\\ARC\\SONGS.LZH\" \"sub\\B.MID\"", buffer, sizeof buffer,
                      nullptr, nullptr, nullptr),
              0);
    // The member was asked for as "sub\B.MID" and stored as "SUB\b.mid", so names inside the
    // archive are found in any case.
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "MThd-two");
    EXPECT_NE(extract(nullptr, "-n \"C:\\ARC\\SONGS.LZH\" \"C.MID\"", buffer, sizeof buffer,
                      nullptr, nullptr, nullptr),
              0);
    sim::FailNext("UnlhaExtractMem", 0x8005);
    // The fault replaces the library's answer by the given code. The record of calls below shows
    // it in decimal, where 0x8005 is 32773.
    EXPECT_EQ(extract(nullptr, "-n \"C:\\ARC\\SONGS.LZH\" \"A.MID\"", buffer, sizeof buffer,
                      nullptr, nullptr, nullptr),
              0x8005);
    EXPECT_EQ(sim::ArchiveCalls(),
              (std::vector<std::string>{
                  "UnlhaOpenArchive C:\\ARC\\NONE.LZH 0x800000 -> 0",
                  "UnlhaOpenArchive C:\\ARC\\SONGS.LZH 0x800000 -> ok", "UnlhaFindFirst *.MID -> 0",
                  "UnlhaFindNext -> 0", "UnlhaFindNext -> -1", "UnlhaCloseArchive -> 0",
                  "UnlhaExtractMem -n \"C:\\ARC\\SONGS.LZH\" \"sub\\B.MID\" size 9 -> 0",
                  "UnlhaExtractMem -n \"C:\\ARC\\SONGS.LZH\" \"C.MID\" size 9 -> 32771",
                  "UnlhaExtractMem -n \"C:\\ARC\\SONGS.LZH\" \"A.MID\" size 9 -> 32773"}));
    FreeLibrary(library);
    // After FreeLibrary an entry point points into nothing.
    EXPECT_EQ(close(h), 0x8021);
    EXPECT_EQ(sim::Misuses().size(), 1u);
    sim::ClearMisuses();
}

// The shell's restart as the tray tests rely on it: a name is one message
// for every window, a stopped shell takes nothing, a timer posts one tick at
// a time and ends with its window.
TEST_F(SimTest, RegisteredMessagesTimersAndTheShell) {
    const UINT created = RegisterWindowMessageA("TaskbarCreated");
    EXPECT_GE(created, 0xC000u);
    // The name is compared without regard to case, so every program that registers it gets the
    // same number.
    EXPECT_EQ(RegisterWindowMessageA("taskbarcreated"), created);
    EXPECT_NE(RegisterWindowMessageA("Other"), created);

    HWND window = CreateMainWindow();
    NOTIFYICONDATAA data{};
    data.hWnd = window;
    data.uID = 1;
    EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    // A second add with the same window and id is refused. A program that repeats it to be sure
    // must not take this for the loss of its icon.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data)) << "added twice";
    sim::StopShell();
    EXPECT_FALSE(sim::TrayShown());
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &data));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
    // Run as process 2, as the shell is another program. Its broadcast is therefore queued for the
    // window and not handled on the spot.
    sim::AsProcess(2, [] { sim::StartShell(); });
    ASSERT_EQ(sim::Queue().size(), 1u) << "the broadcast reaches the window's own queue";
    EXPECT_EQ(sim::Queue()[0].message, created);
    // The new shell knows nothing of the old icons. They have to be added again, since a change to
    // one that is missing fails.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &data)) << "the new tray is empty";
    EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    // Takes one message at a time until none is left, so that the queue is empty for the timer
    // checks below.
    while (!sim::Queue().empty())
        sim::Pump(1);

    EXPECT_EQ(SetTimer(window, 7, 500, nullptr), 7u);
    // The same window and id name the same timer, so the new period of 900 replaces the 500.
    EXPECT_EQ(SetTimer(window, 7, 900, nullptr), 7u) << "set again, not twice";
    ASSERT_EQ(sim::Timers().size(), 1u);
    EXPECT_EQ(sim::Timers()[0].elapse, 900u);
    sim::ElapseTimers();
    sim::ElapseTimers();
    // Two periods have passed, but a tick is not queued again while the one before it still waits.
    // Counting ticks would thus give too little time.
    ASSERT_EQ(sim::Queue().size(), 1u) << "one tick waits at a time";
    EXPECT_EQ(sim::Queue()[0].message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(sim::Queue()[0].wParam, 7u);
    sim::Pump();
    EXPECT_TRUE(KillTimer(window, 7));
    EXPECT_FALSE(KillTimer(window, 7));
    SetTimer(window, 8, 100, nullptr);
    Shell_NotifyIconA(NIM_DELETE, &data);
    DestroyWindow(window);
    EXPECT_TRUE(sim::Timers().empty()) << "a window's timers end with it";
}

// --- Sends across processes --------------------------------------------------------------

// A window of process 2 that replies early when told, and takes its time.
bool replyEarly = false;
// How long the handler takes on the virtual clock. Together with replyEarly it is set by the test
// for each row.
DWORD handlerTime = 0;
// After an early reply the sender has 7, and the 9 returned later goes nowhere. Without it the
// sender gets the 9, but not before the time has passed.
LRESULT CALLBACK Slow(HWND, UINT, WPARAM, LPARAM) {
    if (replyEarly) {
        EXPECT_TRUE(ReplyMessage(7));
    }
    sim::PassTime(handlerTime);
    return 9;
}

// A box shown after the thread has posted its quit message ends at once, as
// its own loop meets the quit; once the loop has taken the quit, a box is
// shown again.
TEST_F(SimTest, QuitMessageTakesDownALaterBox) {
    int asked = 0;
    // Counts how often the user is really asked. A box that the quit takes down does not reach
    // this hook.
    sim::onMessageBox = [&](const sim::MessageBoxRecord&) {
        asked++;
        return IDOK;
    };
    PostQuitMessage(0);
    MessageBoxA(nullptr, "gone", "c", MB_OK);
    MSG msg;
    // Takes the quit message, for which the call gives FALSE. This is the step that allows boxes
    // to be shown again.
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    MessageBoxA(nullptr, "seen", "c", MB_OK);
    ASSERT_EQ(sim::MessageBoxes().size(), 2u);
    EXPECT_TRUE(sim::MessageBoxes()[0].dismissedByQuit);
    EXPECT_FALSE(sim::MessageBoxes()[1].dismissedByQuit);
    EXPECT_EQ(asked, 1);
    // The simulation remembers that a quit was posted, even after the loop has taken it.
    EXPECT_TRUE(sim::QuitPosted());
}

TEST_F(SimTest, SendsWithATimeoutRepliesAndHungThreads) {
    HWND other = nullptr;
    // The window has to belong to process 2, as timeouts, early replies and a hung thread matter
    // just for a send that crosses to another process.
    sim::AsProcess(2, [&] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Slow;
        wc.lpszClassName = "SLOW";
        RegisterClassA(&wc);
        other = CreateWindowExA(0, "SLOW", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    });
    // A handler that needs 2000 misses the limit of 1000, unless it replies first. Its whole time
    // still passes on the clock, because the simulation runs it to its end. A hung thread costs
    // the limit itself and delivers nothing.
    const struct {
        const char* what;
        bool early, hung;
        DWORD time;
        LRESULT sent;      // SendMessageA's result
        LRESULT succeeded; // SendMessageTimeoutA's
        DWORD_PTR result;
        DWORD error;
        DWORD waited; // on the virtual clock, by SendMessageTimeoutA
    } cases[] = {
        {"quick", false, false, 0, 9, 1, 9, 0, 0},
        {"slow", false, false, 2000, 9, 0, 0, ERROR_TIMEOUT, 2000},
        {"replies, then slow", true, false, 2000, 7, 1, 7, 0, 2000},
        {"hung", false, true, 0, 0, 0, 0, ERROR_TIMEOUT, 1000},
    };
    for (const auto& c : cases) {
        replyEarly = c.early;
        handlerTime = c.time;
        sim::SetHung(2, c.hung);
        // A plain send has no limit and would wait for ever, which the simulation counts as a
        // misuse. That case is checked by itself after the loop.
        if (!c.hung) {
            EXPECT_EQ(SendMessageA(other, WM_USER, 0, 0), c.sent) << c.what;
        }
        SetLastError(0);
        DWORD_PTR result = 0;
        const DWORD start = sim::VirtualTime();
        EXPECT_EQ(SendMessageTimeoutA(other, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 1000, &result),
                  c.succeeded)
            << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(sim::VirtualTime() - start, c.waited) << c.what;
    }
    EXPECT_TRUE(sim::Misuses().empty());
    SendMessageA(other, WM_USER, 0, 0);
    EXPECT_EQ(sim::Misuses().size(), 1u) << "SendMessageA to a hung thread";
    sim::ClearMisuses();
    sim::SetHung(2, false);
    // A reply outside a send from another process does nothing.
    EXPECT_FALSE(ReplyMessage(1));
    sim::AsProcess(2, [&] { DestroyWindow(other); });
    SetLastError(0);
    // The window is gone, so the send fails at once with an error other than a timeout. A sender
    // can tell from it that the other program has ended. No place for the result is needed.
    EXPECT_EQ(SendMessageTimeoutA(other, WM_USER, 0, 0, 0, 1000, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(1400));
}

// Private messages from below an elevated process's window are refused,
// unless let through for that window or for its process; before Vista
// nothing is refused and no token tells of elevation.
TEST_F(SimTest, IntegrityLevelsRefuseMessagesFromBelow) {
    sim::SetWindowsVersion(6, 1);
    // Raises the process of this test above process 2, which stays at its ordinary level.
    sim::SetIntegrity(1, sim::HighIntegrity);
    HWND high = KeepingWindow();
    HWND second = KeepingWindow();
    HMODULE user = GetModuleHandleA("USER32.DLL");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(GetProcAddress(user, "ChangeWindowMessageFilterEx"), nullptr) << "absent by default";
    // Makes both functions appear in the library. By default they are absent, so a program has to
    // look them up by name and go on without them.
    sim::SetMessageFilterFunctions(true, true);
    auto filterEx = reinterpret_cast<BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT)>(
        reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilterEx")));
    auto filter = reinterpret_cast<BOOL(WINAPI*)(UINT, DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilter")));
    ASSERT_TRUE(filterEx && filter);
    // This permission holds for one window and one message. The one below holds for every window
    // of the process.
    EXPECT_TRUE(filterEx(high, WM_USER + 2, MSGFLT_ALLOW, nullptr));
    EXPECT_TRUE(filter(WM_USER + 3, MSGFLT_ADD));
    sim::AsProcess(2, [&] {
        // The second window gets WM_USER + 2 refused, as that was allowed for the first alone, but
        // takes WM_USER + 3. WM_CLOSE passes without any permission, being no private message.
        const struct {
            HWND to;
            UINT message;
            bool passes;
        } sends[] = {
            {high, WM_USER + 1, false}, {high, WM_USER + 2, true},   {second, WM_USER + 2, false},
            {high, WM_USER + 3, true},  {second, WM_USER + 3, true}, {high, WM_CLOSE, true},
        };
        for (const auto& m : sends) {
            SetLastError(0);
            DWORD_PTR result;
            EXPECT_EQ(SendMessageTimeoutA(m.to, m.message, 0, 0, 0, 1000, &result) != 0, m.passes)
                << m.message;
            EXPECT_EQ(PostMessageA(m.to, m.message, 0, 0) != 0, m.passes) << m.message;
            // Both ways of sending are refused alike, and the refusal shows in the last error. It
            // is cleared before each row, so a 0 here means that neither call failed.
            EXPECT_EQ(GetLastError(), m.passes ? 0u : static_cast<DWORD>(ERROR_ACCESS_DENIED))
                << m.message;
        }
    });
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(advapi, "OpenProcessToken")),
              reinterpret_cast<void*>(&OpenProcessToken));
    // A function is found just in the library that has it, so looking in the wrong one gives null.
    EXPECT_EQ(GetProcAddress(advapi, "ChangeWindowMessageFilter"), nullptr);
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_ELEVATION elevation{0};
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
    EXPECT_EQ(elevation.TokenIsElevated, 1u);
    sim::SetWindowsVersion(5, 1);
    // The token is still open and valid, but this version of Windows does not know the question. A
    // program must read the failure as "not elevated by this measure" and not as an error.
    EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
    EXPECT_TRUE(CloseHandle(token));
    // The same message to the same window was refused above. Under the older version it passes.
    sim::AsProcess(2, [&] { EXPECT_TRUE(PostMessageA(high, WM_USER + 1, 0, 0)); });
    DestroyWindow(high);
    DestroyWindow(second);
}

} // namespace

namespace {

// A run that never ends is told, not waited for: past the calls allowed
// between two steps, or past the virtual time, the hook hears of it once.
TEST_F(SimTest, BoundsTellOfARunThatDoesNotEnd) {
    std::vector<std::string> told;
    sim::onRunaway = [&](const std::string& what) { told.push_back(what); };
    // The first number limits the calls between two steps, the second the virtual time in
    // milliseconds. A 0 switches that limit off.
    sim::SetBounds(100, 0);
    for (int i = 0; i < 99; i++)
        GetTickCount();
    // Starts the count again. The 99 calls before it and the 100 after it are each within the
    // limit, though together they are not; the next call is the one too many.
    sim::Progress();
    for (int i = 0; i < 100; i++)
        GetTickCount();
    EXPECT_TRUE(told.empty()) << "a step between keeps each count below the bound";
    GetTickCount();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "100 system calls without a step of the user or the world");
    for (int i = 0; i < 500; i++)
        GetTickCount();
    EXPECT_EQ(told.size(), 1u) << "told once";

    // Messages count too: a window that posts to itself for ever.
    told.clear();
    HWND window = KeepingWindow();
    // Set after the window has been made, so the count is about the posts. Sixty of them pass the
    // limit of 50, and the hook is told once and not ten times.
    sim::SetBounds(50, 0);
    for (int i = 0; i < 60; i++)
        PostMessageA(window, WM_USER, 0, 0);
    EXPECT_EQ(told.size(), 1u);
    sim::Pump();

    told.clear();
    sim::SetBounds(0, 30000);
    // Exactly the allowed time is still accepted. One millisecond more is reported, and the text
    // gives the limit in seconds.
    Sleep(30000);
    GetTickCount();
    EXPECT_TRUE(told.empty());
    Sleep(1);
    GetTickCount();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "30 s of virtual time");
    DestroyWindow(window);
}

// A new run of the program starts without the faults that the last one left
// pending.
TEST_F(SimTest, PendingFaultsAreTakenBackTogether) {
    // Would let three calls pass and then fail. The fault for GetFileSize would strike at its next
    // call, so the size read below shows that it was taken back.
    sim::FailNext("RegQueryValueExA", ERROR_ACCESS_DENIED, 3);
    sim::FailNext("GetFileSize", ERROR_ACCESS_DENIED);
    sim::ClearAllFaults();
    sim::AddFile("C:\\A.MID", kSong);
    HANDLE file = Open("C:\\A.MID");
    EXPECT_EQ(GetFileSize(file, nullptr), kSong.size());
    CloseHandle(file);
}

} // namespace

namespace {

// --- Processes that interleave ------------------------------------------------

// The receiver answers first and opens the sender's block afterwards: the
// order of the two processes' steps, drawn by the schedule, decides whether
// the block is still there.
HANDLE receivedBlock;
// Written by the receiver's window procedure and read by the test, as the procedure cannot return
// them: its sender has already been answered.
DWORD receivedError;
bool repliedYet;
// Replies first and reads afterwards, which is the mistake this test makes visible. The sender may
// drop the block as soon as it has its answer.
LRESULT CALLBACK RepliesBeforeReading(HWND, UINT message, WPARAM, LPARAM) {
    if (message != WM_USER)
        return 0;
    ReplyMessage(7);
    // Tells the schedule hook that the reply is out. Choices before this point are not the ones
    // under test and keep to the running process.
    repliedYet = true;
    receivedBlock = OpenFileMappingA(FILE_MAP_READ, FALSE, "SIM.BLOCK");
    receivedError = receivedBlock ? 0 : GetLastError();
    // Closes the handle at once, since the receiver's own handle would keep the block alive. The
    // global then serves just as a mark that it was found.
    if (receivedBlock)
        CloseHandle(receivedBlock);
    return 0;
}

TEST_F(SimTest, AnEarlyReplyLetsTheSenderEndBeforeTheReceiverReads) {
    struct Case {
        unsigned choice; // onSchedule's first answer after the reply; else the running one stays
        bool found;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        // Takes away the window class, the objects and the clock of the round before, so that both
        // orders start alike.
        sim::Reset();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RepliesBeforeReading;
        wc.lpszClassName = "SIMRECEIVER";
        ASSERT_TRUE(RegisterClassA(&wc));
        HWND window = CreateWindowExA(0, "SIMRECEIVER", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr);
        receivedBlock = nullptr;
        receivedError = 0;
        bool drawn = false;
        repliedYet = false;
        // Called whenever one of n processes may go on. An answer of 0 stays with the running one.
        // The remainder keeps the chosen number within n, and after the one draw the hook falls
        // back to 0.
        sim::onSchedule = [&c, &drawn](unsigned n) {
            if (!repliedYet || drawn)
                return 0u;
            drawn = true;
            return c.choice % n;
        };
        DWORD_PTR answer = 0;
        bool senderEnded = false;
        // The sender keeps its block just until the send returns. With an early reply that can be
        // before the receiver has opened it.
        sim::StartProcess(2, [&] {
            HANDLE block = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16,
                                              "SIM.BLOCK");
            EXPECT_TRUE(
                SendMessageTimeoutA(window, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer));
            CloseHandle(block);
            senderEnded = true;
        });
        // Receives the sent message while it waits. Nothing in this test posts a quit, so the loop
        // ends when the simulated call gives FALSE by itself.
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0))
            DispatchMessageA(&m);
        // Lets the sender run to its end. Without it, senderEnded could still be false although
        // nothing is wrong.
        sim::AwaitOthers();
        EXPECT_TRUE(senderEnded);
        EXPECT_EQ(answer, 7u) << "the sender has the early answer";
        // With choice 0 the receiver goes on and opens the block in time. With choice 1 the sender
        // runs first and closes the last handle, so the name is gone.
        EXPECT_EQ(receivedBlock != nullptr, c.found) << "choice " << c.choice;
        if (!c.found) {
            EXPECT_EQ(receivedError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
        EXPECT_FALSE(sim::OthersAlive());
    }
}

TEST_F(SimTest, StartsThatWaitForAMutexTakeItInTheScheduleOrder) {
    struct Case {
        bool highestFirst;
        std::vector<int> order;
    };
    for (const Case& c : {Case{false, {2, 3}}, Case{true, {3, 2}}}) {
        // The second round must repeat the first exactly. If the order changed under the same
        // schedule, a failure found this way could not be reproduced.
        for (int again = 0; again < 2; again++) { // one schedule, one order
            sim::Reset();
            // The answers 0 and n - 1 pick the first or the last of the waiting processes, which
            // turns the order round.
            sim::onSchedule = [&c](unsigned n) { return c.highestFirst ? n - 1 : 0; };
            std::vector<int> order;
            HANDLE held = CreateMutexA(nullptr, FALSE, "SIM.MUTEX");
            // Each process tries to make the mutex and owns the turn if it is the first to do so.
            // It then notes its number, keeps the name for 100 and lets go.
            auto start = [&order](int pid) {
                sim::StartProcess(pid, [&order, pid] {
                    for (;;) {
                        HANDLE m = CreateMutexA(nullptr, FALSE, "SIM.MUTEX");
                        if (GetLastError() != ERROR_ALREADY_EXISTS) {
                            order.push_back(pid);
                            Sleep(100);
                            CloseHandle(m);
                            return;
                        }
                        // The call gives a handle even when the name is taken. If it stayed open
                        // during the wait, the two waiting processes would keep the name alive for
                        // each other and neither would get its turn.
                        CloseHandle(m);
                        Sleep(50);
                    }
                });
            };
            start(2);
            start(3);
            // The tries fall at about 0, 50 and 100 while the name is held. It is released at 120,
            // so the next tries at 150 decide the order.
            Sleep(120);
            CloseHandle(held);
            // Also keeps the list of numbers valid, as both processes write to it by reference.
            sim::AwaitOthers();
            EXPECT_EQ(order, c.order);
            // The first turn runs from 150 to 250, and the second cannot begin before it ends.
            EXPECT_GE(sim::VirtualTime(), 250u) << "the later start waited for the first";
            EXPECT_TRUE(sim::OpenObjects().empty());
        }
    }
}

TEST_F(SimTest, AnEndedProcessLeavesNoHandleOrView) {
    // The process leaves a handle, a view and a mutex open on purpose. Windows closes what a
    // process still holds when it ends, so neither name may survive, nor may anything be listed as
    // open.
    sim::StartProcess(2, [] {
        HANDLE block =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "SIM.LEFT");
        EXPECT_NE(MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, 16), nullptr);
        EXPECT_NE(CreateMutexA(nullptr, FALSE, "SIM.LEFTMUTEX"), nullptr);
    });
    sim::AwaitOthers();
    EXPECT_FALSE(sim::NamedObjectExists("SIM.LEFT"));
    EXPECT_FALSE(sim::NamedObjectExists("SIM.LEFTMUTEX"));
    EXPECT_TRUE(sim::OpenObjects().empty());
}

} // namespace
