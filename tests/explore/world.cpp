// The explorer's world: a small random system of songs, broken files,
// folders and archives, its settings, and what happens to it meanwhile
// (files taken away and put back, system calls that fail).
#include "tests/explore/life.h"

#include "lzh/lzh.h"
#include "platform/sim/sim.h"

#include <cstdio>
#include <cstring>

namespace explore {
namespace {

std::vector<BYTE> Song(const std::string& name, int maker, bool prefixed) {
    std::vector<BYTE> track;
    track.reserve(64 + name.size());
    track.insert(track.end(), {0x00, 0xFF, 0x03, static_cast<BYTE>(name.size())});
    track.insert(track.end(), name.begin(), name.end());
    if (maker)
        track.insert(track.end(), {0x00, 0xF0, 0x0A, static_cast<BYTE>(maker), 0x10, 0x42, 0x12,
                                   0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    track.insert(track.end(),
                 {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<BYTE> song(prefixed ? 128 : 0, 0x55);
    const BYTE head[] = {
        'M', 'T', 'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   0x60, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<BYTE>(track.size())};
    song.insert(song.end(), head, head + sizeof head);
    song.insert(song.end(), track.begin(), track.end());
    return song;
}

std::vector<BYTE> Text() {
    const char text[] = "this is not a MIDI file\r\n";
    return std::vector<BYTE>(text, text + sizeof text - 1);
}

// A stored (-lh0-) level-0 archive.
std::vector<BYTE> Archive(const std::vector<std::pair<std::string, std::vector<BYTE>>>& entries) {
    std::vector<BYTE> a;
    for (const auto& [name, data] : entries) {
        std::vector<BYTE> h = {0, 0, '-', 'l', 'h', '0', '-'};
        const uint32_t n = static_cast<uint32_t>(data.size());
        for (uint32_t v : {n, n, 0x4A210000u})
            for (int k = 0; k < 4; ++k)
                h.push_back(static_cast<BYTE>(v >> (8 * k)));
        h.insert(h.end(), {0x20, 0, static_cast<BYTE>(name.size())});
        h.insert(h.end(), name.begin(), name.end());
        const uint16_t crc = LzhCrc16(0, data.data(), data.size());
        h.insert(h.end(), {static_cast<BYTE>(crc), static_cast<BYTE>(crc >> 8)});
        h[0] = static_cast<BYTE>(h.size() - 2);
        BYTE sum = 0;
        for (size_t i = 2; i < h.size(); i++)
            sum = static_cast<BYTE>(sum + h[i]);
        h[1] = sum;
        a.insert(a.end(), h.begin(), h.end());
        a.insert(a.end(), data.begin(), data.end());
    }
    a.push_back(0);
    return a;
}

// A song, a GS or XG song, one behind a prefix, or a file that is no song
// (rarely in a listener's world).
std::vector<BYTE> AnyFile(const std::string& name) {
    switch (Pick(X->listener ? 5 : 6)) {
    case 0: return Song(name, 0, false);
    case 1: return Song(name, 0x41, false);
    case 2: return Song(name, 0x43, false);
    case 3: return Song(name, 0, true);
    default: return Text();
    }
}

} // namespace

void BuildWorld() {
    // The system: old without a tray, NT 4.0 (the default), 2000 or XP, 7 or
    // 10 with privilege isolation where the player may run elevated, or
    // Windows 95, 98 or Me, whose wide calls are stubs but those that an
    // extra layer may add.
    switch (Pick(9)) {
    case 1:
        sim::SetWindowsVersion(3, 51);
        X->majorVersion = 3;
        break;
    case 2:
        sim::SetWindowsVersion(5, Pick(2));
        X->majorVersion = 5;
        break;
    case 3:
    case 4:
        X->majorVersion = Pick(2) ? 10 : 6;
        sim::SetWindowsVersion(X->majorVersion, X->majorVersion == 10 ? 0 : 1);
        sim::SetMessageFilterFunctions(true, true);
        if (Pick(2))
            sim::SetIntegrity(1, sim::HighIntegrity);
        break;
    case 6:
    case 7:
    case 8: {
        const DWORD minors[] = {0, 10, 90};
        sim::SetWindowsVersion(4, minors[Pick(3)], VER_PLATFORM_WIN32_WINDOWS);
        X->windows9x = true;
        for (const char* wide : {"GetCommandLineW", "GetTempPathW", "GetShortPathNameW",
                                 "FindFirstFileW", "FindNextFileW", "GetOpenFileNameW"})
            if (Pick(4) == 3)
                sim::SetWideCallsOn9x({wide});
        break;
    }
    default: break;
    }
    // The system's locale: Japanese mostly; English, Chinese or Korean, whose
    // ANSI code page reads the program's CP932 bytes as other characters and
    // writes paths in its own.
    const UINT pages[] = {932, 932, 932, 1252, 936, 949};
    sim::SetAnsiCodePage(pages[Pick(6)]);
    const char* const ports[] = {"Port A", "Port B", "Port C"};
    std::vector<std::string> devices;
    for (unsigned i = 0, n = Pick(4); i < n; i++)
        devices.push_back(ports[i]);
    SetDevices(devices);
    if (Pick(4) != 3)
        sim::InstallArchiveLibrary();
    // A temp folder that does not exist: no temporary file can be written.
    if (Pick(8) == 7)
        sim::SetTempFolder("C:\\NOTEMP\\");

    // The last name is a double-byte character whose second byte is a
    // backslash (CP932 83 5C).
    const char* const names[] = {"A", "B", "C", "D", "\x83\x5c"};
    for (unsigned i = 0, n = 1 + Pick(5); i < n; i++) {
        const std::string path = std::string("C:\\M\\") + names[i] + ".MID";
        sim::AddFile(path, AnyFile("Song" + std::to_string(i)));
        X->files.push_back(path);
    }
    // A folder that the search's pattern matches too.
    if (Pick(3) == 1)
        sim::AddFolder("C:\\M\\SUB.MID\\");
    sim::AddFile("C:\\N\\X.MID", Song("Handed", 0x43, false));
    sim::AddFile("C:\\N\\Y.MID", Text());
    sim::AddFile("C:\\MY SONGS\\S.MID", Song("Spaced", 0, false));
    X->files.insert(X->files.end(), {"C:\\N\\X.MID", "C:\\N\\Y.MID", "C:\\MY SONGS\\S.MID"});
    std::vector<std::pair<std::string, std::vector<BYTE>>> entries;
    // Good, GS and prefixed entries, one that is no song, one named as an
    // earlier one, and names that the listing leaves out (too long, a quote).
    for (unsigned i = 0, n = 1 + Pick(4); i < n; i++) {
        const unsigned kind = Pick(7);
        const std::string title = "Entry" + std::to_string(i);
        std::string name = "E" + std::to_string(i) + ".MID";
        if (kind == 3 && i > 0)
            name = entries[0].first;
        else if (kind == 5)
            name = std::string(70, 'L') + ".MID";
        else if (kind == 6)
            name = "Q\"" + std::to_string(i) + ".MID";
        entries.push_back({name, kind == 2   ? Text()
                                 : kind == 1 ? Song(title, 0x41, false)
                                 : kind == 4 ? Song(title, 0, true)
                                             : Song(title, 0, false)});
    }
    // Now and then an entry over a megabyte, which the listing leaves out
    // (the rare and costly choices are never the calm one, 0).
    if (Pick(40) == 39) {
        std::vector<BYTE> big = Song("Big", 0, false);
        big.resize(0x100000, 0);
        entries.insert(entries.begin() + Pick(static_cast<unsigned>(entries.size()) + 1),
                       {"BIG.MID", big});
    }
    sim::AddFile("C:\\P.LZH", Archive(entries));
    sim::AddFile("C:\\Q.LZH", Archive({{"README.TXT", Text()}}));
    X->files.insert(X->files.end(), {"C:\\P.LZH", "C:\\Q.LZH"});
    // An archive of a compressed method, now and then with a byte flipped:
    // an entry whose CRC fails, or a header that no longer reads.
    std::vector<BYTE> z =
        kCompressedArchives[Pick(static_cast<unsigned>(kCompressedArchives.size()))];
    if (Pick(4) == 3)
        z[Pick(static_cast<unsigned>(z.size()))] ^= 0x55;
    sim::AddFile("C:\\Z.LZH", z);
    X->files.push_back("C:\\Z.LZH");
    // Rarely an archive of more songs than the 1024 that a listing holds.
    if (Pick(12) == 11) {
        std::vector<std::pair<std::string, std::vector<BYTE>>> many;
        for (int i = 0; i < 1030; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "M%04d.MID", i);
            many.push_back({name, Song("Many" + std::to_string(i), 0, false)});
        }
        sim::AddFile("C:\\MANY.LZH", Archive(many));
        X->files.push_back("C:\\MANY.LZH");
    }

    if (Pick(6) == 0)
        return; // a first start: no key yet
    const char* const numbers[] = {"DIRPLAY", "LOOPPLAY", "INIT", "PRI", "TRAY", "DIST"};
    for (const char* name : numbers)
        sim::RegistrySetNumber(kKey, name,
                               Pick(X->listener && std::strcmp(name, "DIRPLAY") == 0 ? 2 : 3) == 1);
    for (const char* name : {"GS", "XG", "ETC"})
        sim::RegistrySetNumber(kKey, name, Pick(4));
    const unsigned source = Pick(3);
    sim::RegistrySetNumber(kKey, "LZH", source == 1);
    sim::RegistrySetText(kKey, "CONTDIR",
                         source == 1   ? "C:\\P.LZH"
                         : source == 2 ? "C:\\GONE\\"
                                       : "C:\\M\\");
    // A position far beyond any folder, and one that wraps when counted on.
    const DWORD positions[] = {0, 1, 2, 3, 4, 1000, 0xFFFFFFFF};
    sim::RegistrySetNumber(kKey, "CONTLINE", positions[Pick(7)]);
    sim::RegistrySetText(kKey, "DIR", "C:\\M\\");
}

// Another program takes a file away, or puts it back.
void VanishOrAppear() {
    const std::string& path = X->files[Pick(static_cast<unsigned>(X->files.size()))];
    auto it = X->gone.find(path);
    if (it != X->gone.end()) {
        Log(path + " appears again");
        sim::AddFile(path, it->second);
        X->gone.erase(it);
    } else if (auto bytes = sim::FileBytes(path)) {
        Log(path + " vanishes");
        X->gone[path] = *bytes;
        sim::RemoveFile(path);
    }
}

// Every call of the simulated Windows that can fail, with an error it gives.
void InjectFault() {
    struct Fault {
        const char* function;
        DWORD error;
    };
    static const Fault faults[] = {
        // Files, the folder search and the temporary file.
        {"CreateFileA", ERROR_ACCESS_DENIED},
        {"CreateFileA", ERROR_SHARING_VIOLATION},
        {"GetFileSize", ERROR_ACCESS_DENIED},
        {"ReadFile", ERROR_READ_FAULT},
        {"SetFilePointer", ERROR_ACCESS_DENIED},
        {"WriteFile", ERROR_DISK_FULL},
        {"CloseHandle", ERROR_INVALID_HANDLE},
        {"DeleteFileA", ERROR_SHARING_VIOLATION},
        {"FindFirstFileW", ERROR_ACCESS_DENIED},
        {"FindNextFileW", ERROR_ACCESS_DENIED},
        // Windows 95, 98 and Me search by the A calls.
        {"FindFirstFileA", ERROR_ACCESS_DENIED},
        {"FindNextFileA", ERROR_ACCESS_DENIED},
        {"FindClose", ERROR_INVALID_HANDLE},
        {"GetTempPathW", ERROR_ACCESS_DENIED},
        {"GetShortPathNameW", ERROR_ACCESS_DENIED},
        {"GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY},
        // The registry.
        {"RegCreateKeyExA", ERROR_ACCESS_DENIED},
        {"RegOpenKeyExA", ERROR_ACCESS_DENIED},
        {"RegQueryValueExA", ERROR_ACCESS_DENIED},
        {"RegSetValueExA", ERROR_ACCESS_DENIED},
        {"RegCloseKey", ERROR_INVALID_HANDLE},
        {"RegDeleteKeyA", ERROR_ACCESS_DENIED},
        // The sequencer and the MIDI output.
        {"MCI_OPEN", MCIERR_DEVICE_OPEN},
        {"MCI_SET", MCIERR_HARDWARE},
        {"MCI_PLAY", MCIERR_HARDWARE},
        {"MCI_STOP", MCIERR_HARDWARE},
        {"MCI_CLOSE", MCIERR_HARDWARE},
        {"midiOutOpen", MMSYSERR_ALLOCATED},
        {"midiOutPrepareHeader", MMSYSERR_NOMEM},
        {"midiOutLongMsg", MMSYSERR_NOMEM},
        {"midiOutClose", MIDIERR_STILLPLAYING},
        {"midiOutGetNumDevs", 0},
        {"midiOutGetDevCapsA", MMSYSERR_NODRIVER},
        // The archive library.
        {"LoadLibraryA", ERROR_MOD_NOT_FOUND},
        {"UnlhaOpenArchive", 0},
        {"UnlhaFindFirst", 1},
        {"UnlhaFindNext", 1},
        {"UnlhaCloseArchive", 1},
        {"UnlhaExtractMem", 0x8010},
        // The shell, windows and menus.
        {"Shell_NotifyIconA", ERROR_ACCESS_DENIED},
        {"Shell_NotifyIconW", ERROR_ACCESS_DENIED},
        {"SetTimer", ERROR_NOT_ENOUGH_MEMORY},
        {"DialogBoxParamA", ERROR_NOT_ENOUGH_MEMORY},
        {"DialogBoxParamW", ERROR_NOT_ENOUGH_MEMORY},
        {"GetOpenFileNameW", 0x3003},
        {"GetOpenFileNameA", 0x3003},
        {"CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY},
        {"CreatePopupMenu", ERROR_NOT_ENOUGH_MEMORY},
        {"RegisterWindowMessageA", ERROR_NOT_ENOUGH_MEMORY},
        {"SetPriorityClass", ERROR_ACCESS_DENIED},
        // Start-up and the hand-off.
        {"CreateMutexA", ERROR_ACCESS_DENIED},
        {"CreateFileMappingA", ERROR_ACCESS_DENIED},
        {"OpenFileMappingA", ERROR_ACCESS_DENIED},
        {"OpenFileMappingA", ERROR_FILE_NOT_FOUND},
        {"MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY},
        {"UnmapViewOfFile", ERROR_INVALID_PARAMETER},
        {"SendMessageTimeoutA", ERROR_TIMEOUT},
    };
    const unsigned count = sizeof faults / sizeof faults[0];
    const Fault& f = faults[Pick(count)];
    // Without the shell's registered message the program cannot hear that
    // the tray is back: the system's failure, as a refused tray call is.
    X->trayRefused |= std::strncmp(f.function, "Shell_NotifyIcon", 16) == 0 ||
                      std::strcmp(f.function, "RegisterWindowMessageA") == 0;
    X->priorityRefused |= std::strcmp(f.function, "SetPriorityClass") == 0;
    X->registryRefused |= std::strncmp(f.function, "Reg", 3) == 0;
    const int skip = static_cast<int>(Pick(3));
    // Now and then a call keeps failing for a while.
    const int times = Pick(4) == 3 ? 2 + static_cast<int>(Pick(4)) : 1;
    Log(std::string("the next ") + (skip ? "but " + std::to_string(skip) + " " : "") + f.function +
        " fails" + (times > 1 ? ", " + std::to_string(times) + " times" : ""));
    sim::FailNext(f.function, f.error, skip, times);
}

// A notice that no play of the program asked for: one for a device that is
// not open, or the last one again.
void ForgeNotice() {
    HWND window = MainWindow();
    if (!window)
        return;
    std::string last;
    for (const std::string& line : sim::Trace())
        if (line.rfind("MM_MCINOTIFY ", 0) == 0)
            last = line;
    unsigned id = 0, status = 0;
    if (!last.empty() && Pick(2) &&
        std::sscanf(last.c_str(), "MM_MCINOTIFY %u status %u", &id, &status) == 2) {
        Log("the last notice comes again");
    } else {
        id = 900 + Pick(3);
        status = Pick(2) ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_ABORTED;
        Log("a notice for device " + std::to_string(id) + " that is not open");
    }
    PostMessageA(window, MM_MCINOTIFY, status, static_cast<LPARAM>(id));
}

} // namespace explore

namespace explore {

// Now and then songs whose names CP932 cannot write, with and without a
// short name, one beside its best-fit twin, and a temp folder beyond CP932.
void BuildWideWorld() {
    // The 9x family names files in the ANSI code page alone.
    if (X->windows9x || Pick(3) != 1)
        return;
    const struct {
        const char16_t* wide;
        const char* utf8;
    } names[] = {
        {u"C:\\M\\Déjà vu.mid", u8"C:\\M\\Déjà vu.mid"},
        {u"C:\\M\\노래.mid", u8"C:\\M\\노래.mid"},
        {u"C:\\M\\🎵.mid", u8"C:\\M\\🎵.mid"},
    };
    for (const auto& n : names) {
        if (!Pick(2))
            continue;
        const bool shortName = Pick(3) != 2;
        sim::SetShortNames(shortName);
        sim::AddFileW(n.wide, AnyFile("Wide" + std::to_string(X->wideFiles.size())));
        sim::SetShortNames(true);
        WCHAR shortPath[PATH_SIZE] = {0};
        const DWORD units = GetShortPathNameW(n.wide, shortPath, PATH_SIZE);
        // A short name is ASCII; the path the call gives back for a name it
        // has none for is no usable form.
        std::string narrow(shortPath, shortPath + (units < PATH_SIZE ? units : 0));
        for (WCHAR c : std::u16string(shortPath))
            if (c > 0x7F)
                narrow.clear();
        X->wideFiles.push_back(WideFile{n.utf8, n.wide, narrow});
        Log(std::string(n.utf8) + (narrow.empty() ? ", no short name" : ", short " + narrow));
    }
    if (!X->wideFiles.empty() && X->wideFiles[0].wide == names[0].wide && Pick(2)) {
        X->twin = "C:\\M\\Deja vu.mid";
        sim::AddFile(X->twin, Song("Twin", 0, false));
        X->files.push_back(X->twin);
    }
    if (Pick(3) == 1) {
        const bool shortName = Pick(3) != 2;
        sim::SetShortNames(shortName);
        sim::AddFolderW(u"C:\\Users\\André\\Temp\\");
        sim::SetShortNames(true);
        sim::SetTempFolderW(u"C:\\Users\\André\\Temp\\");
        Log(shortName ? "a wide temp folder" : "a wide temp folder without a short name");
    }
}

std::string AnyPath() {
    const size_t files = X->files.size();
    const unsigned k = Pick(static_cast<unsigned>(files + X->wideFiles.size()));
    return k < files ? X->files[k] : X->wideFiles[k - files].utf8;
}

const WideFile* WideOf(const std::string& path) {
    for (const WideFile& f : X->wideFiles)
        if (f.utf8 == path)
            return &f;
    return nullptr;
}

void SetStart(const std::string& argument) {
    for (const WideFile& f : X->wideFiles) {
        const size_t at = argument.find(f.utf8);
        if (at == std::string::npos)
            continue;
        // The rest of such an argument is ASCII.
        const std::string before = argument.substr(0, at),
                          after = argument.substr(at + f.utf8.size());
        sim::SetCommandLine(u"\"C:\\RONDELAY\\RONDELAY.EXE\" " +
                            std::u16string(before.begin(), before.end()) + f.wide +
                            std::u16string(after.begin(), after.end()));
        return;
    }
    sim::SetArgument(argument);
}

} // namespace explore
