// The model of the song sources: a named file, a folder, an archive, the
// sequence's position and Resume.
#include "tests/explore/model.h"

#include "tests/explore/model_texts.h"

namespace explore {
namespace {

// The folder part of a path: up to its last backslash or colon, byte by
// byte (the second byte of a double-byte character may be 5C).
size_t NameStart(const std::string& path) {
    // The result is the index just past the separator, so it splits the path cleanly: "C:\M\A.MID"
    // gives 5, with "C:\M\" before it and "A.MID" after it. The caller joins both parts again, so
    // the file opened is the same wherever the cut falls.
    for (size_t i = path.size(); i > 0; i--)
        if (path[i - 1] == '\\' || path[i - 1] == ':')
            return i;
    // Without a separator the folder part is empty and the whole path is the name.
    return 0;
}

// Two names the archive library cannot tell apart: ASCII letters in any
// case, double-byte characters exactly.
bool SameArchiveName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        const bool lead = (x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xFC);
        // The pair is compared whole and skipped, or its second byte would be folded like a
        // letter: 83 41 and 83 61 would then count as the same name. A lead byte at the very end
        // has no partner and is compared as a single byte.
        if (lead && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            i++;
            continue;
        }
        auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
        if (upper(x) != upper(y))
            return false;
    }
    return true;
}

bool Ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

// Answers 1 for a name ending in .LZH in any case, which is not opened here, 2 for a song played
// from its own path, 3 for one played from the temporary copy, and 0 or kToldWhy for a failure.
int Judge::OpenNamedFile(const std::string& path, ModelSong* song, const std::string& caption) {
    if (path.size() > 4) {
        const std::string e = path.substr(path.size() - 4);
        if (e[0] == '.' && (e[1] == 'L' || e[1] == 'l') && (e[2] == 'Z' || e[2] == 'z') &&
            (e[3] == 'H' || e[3] == 'h'))
            return 1;
    }
    const size_t name = NameStart(path);
    const int r = LoadSongFile(path.substr(0, name), path.substr(name), song, caption);
    // LoadSongFile's 1 and 2 move up to 2 and 3, because 1 already stands for an archive here.
    return r == 0 || r == kToldWhy ? r : r + 1;
}

// Follows the program's calls in the order they are expected: open, size, memory, read and, for
// result 2, the temporary copy's creation and writing. The outcome recorded for each call decides
// which box must come next, so a step moved here would no longer match the program.
int Judge::LoadSongFile(const std::string& folderPart, const std::string& name, ModelSong* song,
                        const std::string& caption, bool) {
    const std::string path = folderPart + name;
    const sim::Call* open = Call("CreateFileA");
    // A call that was never made is a disagreement; one that was made and failed is a legal
    // course, with its own error box.
    if (!open) {
        Disagree("the program did not read " + path);
        return 0;
    }
    if (!open->result) {
        SystemErrorBox(MainWindow, caption, open->error);
        return 0;
    }
    // The file read is the one the path names, never a look-alike (the best
    // fit of a name beyond CP932 names another file).
    if (path.size() > 2 && path[1] == ':' && sim::FileExists(path) &&
        sim::FullPath(path) != open->object)
        Disagree("the program read " + open->object + " where the model read " +
                 sim::FullPath(path));
    const sim::Call* size = Call("GetFileSize");
    if (!size || size->result < 0) {
        SystemErrorBox(MainWindow, caption, size ? size->error : 0);
        return 0;
    }
    const sim::Call* block = Call("GlobalAlloc");
    // The box names lack of memory whatever error the call recorded, unlike the file calls around
    // it.
    if (!block || !block->result) {
        SystemErrorBox(MainWindow, caption, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const sim::Call* read = Call("ReadFile");
    if (!read || read->result < 0) {
        SystemErrorBox(MainWindow, caption, read ? read->error : 0);
        return 0;
    }
    *song = InspectHead(read->data, name, true, settings.routePorts != 0);
    if (song->result == 0) {
        OwnBox(MainWindow, caption, kNotMidiText, MB_OK | MB_ICONQUESTION, path);
        return 0;
    }
    // Result 2 means that tempPath is what gets played. The callers rely on kToldWhy here:
    // PlaySingleFile then adds no box, and NextFolderSong goes on to the next entry.
    if (song->result == 2) {
        // A temporary copy that cannot be written is told, and the song is
        // not played; no box follows that would call it missing or no song.
        // (Without a temp folder at all, the copy's creation fails.)
        if (tempPath.empty() && !tempFolderUnusable.empty()) {
            UnusableNameBox(MainWindow, tempFolderUnusable, caption);
            return kToldWhy;
        }
        const sim::Call* create = Call("CreateFileA");
        if (!create || !create->result) {
            SystemErrorBox(MainWindow, caption, create ? create->error : 0);
            return kToldWhy;
        }
        const sim::Call* written = Call("WriteFile");
        if (!written || written->result < 0) {
            SystemErrorBox(MainWindow, caption, written ? written->error : 0);
            return kToldWhy;
        }
    }
    return song->result;
}

// Expects the same two calls as the copy in LoadSongFile but shows no box; the caller learns only
// whether both succeeded.
bool Judge::WriteTempFile(const std::string&) {
    const sim::Call* create = Call("CreateFileA");
    if (!create || !create->result)
        return false;
    const sim::Call* written = Call("WriteFile");
    return written && written->result >= 0;
}

int Judge::PlaySingleFile(const std::string& path, const std::string& caption) {
    ModelSong song;
    const int r = OpenNamedFile(path, &song, caption);
    if (r == 2 || r == 3)
        return StartSequencePlayback(r == 2 ? path : tempPath, song);
    // An archive's name (1) ends here too, and so does a plain failure (0), for which this box may
    // follow the one LoadSongFile has already expected.
    if (r != kToldWhy)
        OwnBox(MainWindow, caption, kNotMidiText, MB_OK | MB_ICONQUESTION);
    return 0;
}

// Only a folder search keeps a system handle open between songs. An archive is closed as soon as
// it is listed, so dropping the cursor is enough for it.
void Judge::CloseSourceCursor() {
    // (The program may have closed it already, where a song failed to start.)
    if (cursor == FolderSearch)
        Maybe("FindClose", "", "FindFirstFile");
    cursor = NoCursor;
}

// With a start, opens a new search and considers its first entry; with null, steps on from the
// entry last considered. Answers 1 with playPath and song filled in, or 0 when no further song is
// found.
int Judge::NextFolderSong(const std::string* start, std::string* playPath, ModelSong* song,
                          const std::string& caption) {
    if (end == EndDone)
        return 0;
    if (start) {
        CloseSourceCursor();
        folder = *start;
        const sim::Call* first = Either("FindFirstFileW", "FindFirstFileA");
        // Remembered for the whole search: NextEntry must expect the matching FindNextFile call,
        // and names from the A search are used as they stand.
        ansiSearch = first && first->function == "FindFirstFileA";
        if (!first) {
            Disagree("the program did not search " + folder);
            return 0;
        }
        if (!first->result) {
            // A search that matches nothing is no error, so it gets no system error box; the
            // caller decides what to tell.
            if (first->error != ERROR_FILE_NOT_FOUND)
                SystemErrorBox(MainWindow, caption, first->error);
            return 0;
        }
        entries.clear();
        size_t from = 0;
        // The first call's record carries the whole listing, one line per entry: name, short name
        // and kind, parted by tabs, with "d" for a folder. Each line must end in a newline, since
        // a missing one would wrap the next start to 0 and repeat the loop forever.
        while (from < first->data.size()) {
            const size_t line = first->data.find('\n', from);
            const std::string text = first->data.substr(from, line - from);
            from = line + 1;
            const size_t tab = text.find('\t'), tab2 = text.find('\t', tab + 1);
            Entry e;
            e.name = text.substr(0, tab);
            e.shortName = text.substr(tab + 1, tab2 - tab - 1);
            e.isFolder = text.substr(tab2 + 1) == "d";
            entries.push_back(e);
        }
        nextEntry = 0;
        cursor = FolderSearch;
    } else {
        if (cursor != FolderSearch)
            return 0;
        // The current entry was dealt with by the previous call, so the search moves on before
        // anything is looked at.
        if (!NextEntry(caption))
            return 0;
    }
    for (;;) {
        if (end == EndDone)
            return 0;
        const Entry& e = entries[nextEntry];
        if (!e.isFolder) {
            std::string name = e.name;
            bool usable = true;
            // A name beyond ASCII from the wide search is tried in its exact narrow form first,
            // then by its short name. With neither, the entry is told as unusable and passed over,
            // and the search goes on.
            if (!ansiSearch && !Ascii(name)) {
                if (auto exact = Narrow(name))
                    name = *exact;
                else if (!e.shortName.empty())
                    name = e.shortName;
                else
                    usable = false;
            }
            if (!usable) {
                UnusableNameBox(MainWindow, Named(folder) + e.name, caption);
            } else {
                const int r = LoadSongFile(folder, name, song, caption);
                if (r == 1) {
                    *playPath = folder + name;
                    return 1;
                }
                // Every result but 1 and 2 falls through to the next entry, so a broken file does
                // not end the sequence.
                if (r == 2) {
                    *playPath = tempPath;
                    return 1;
                }
            }
        }
        if (Lost() || !NextEntry(caption))
            return 0;
    }
}

// The search's next entry; at its end, or when it fails, it is closed.
bool Judge::NextEntry(const std::string& caption) {
    const sim::Call* next = Call(ansiSearch ? "FindNextFileA" : "FindNextFileW");
    if (next && next->result) {
        nextEntry++;
        if (nextEntry >= entries.size())
            Disagree("the folder search gave more entries than it had");
        return nextEntry < entries.size();
    }
    // A missing call is treated as the plain end of the search, without a box.
    const DWORD error = next ? next->error : ERROR_NO_MORE_FILES;
    if (error != ERROR_NO_MORE_FILES)
        SystemErrorBox(MainWindow, caption, error);
    if (cursor == FolderSearch)
        Maybe("FindClose");
    cursor = NoCursor;
    return false;
}

// The position is set before the search and taken back to 0 if no song is found, because OnResume
// reads 0 as nothing to resume.
int Judge::StartFolderSequence(const std::string& start, const std::string& caption) {
    settings.contLine = 1;
    settings.contDir = settings.lastDir;
    std::string playPath;
    ModelSong song;
    if (!NextFolderSong(&start, &playPath, &song, caption)) {
        settings.contLine = 0;
        if (end != EndDone)
            OwnBox(MainWindow, caption, kNotFoundText, MB_OK | MB_ICONQUESTION);
        return 0;
    }
    return StartSequencePlayback(playPath, song);
}

// --- archives
// -------------------------------------------------------------------------------------

int Judge::ExtractArchiveSong(const Listed& entry, ModelSong* song) {
    const sim::Call* block = Call("GlobalAlloc");
    if (!block || !block->result)
        return 0;
    // Here 0 is success, unlike the allocation above, where 0 is failure. A negative number skips
    // the comparison of sizes.
    const sim::Call* extracted = Call("UnlhaExtractMem");
    // Only an extraction of the whole listed size counts.
    if (!extracted || extracted->result != 0 ||
        (extracted->number >= 0 && extracted->number != entry.size))
        return 0;
    *song = InspectHead(extracted->data, entry.name, false, settings.routePorts != 0);
    if (song->result == 0) {
        // An entry's name is the archive's, in CP932.
        Box(MainWindow, Said(kProgramName), Said(std::string(kNotMidiText) + "\n" + entry.name),
            MB_OK | MB_ICONQUESTION);
        return 0;
    }
    // An archive's song is always played from the temporary file, so one that cannot be written
    // counts as no song.
    return WriteTempFile(tempPath) ? 1 : 0;
}

// Here contLine is a position in the listing, counted from 1, and not a count of songs found as in
// a folder. A start only rebuilds the listing; the search for a song begins at whatever contLine
// already holds.
int Judge::NextArchiveSong(const std::string* start, std::string* playPath, ModelSong* song) {
    *playPath = tempPath;
    if (end == EndDone)
        return 0;
    if (start) {
        CloseSourceCursor();
        archivePath = *start;
        listing.clear();
        if (libraryLoaded) {
            const sim::Call* open = Call("UnlhaOpenArchive");
            if (open && open->result) {
                const sim::Call* found = Call("UnlhaFindFirst");
                while (found && found->result == 0) {
                    // The library extracts the first entry of a name: a
                    // later one of that name could never be reached.
                    bool before = false;
                    for (const Listed& l : listing)
                        before |= SameArchiveName(l.name, found->data);
                    // A double quote would end the name in the extraction's
                    // command: such an entry cannot be asked for.
                    const bool quoted = found->data.find('"') != std::string::npos;
                    // Entries left out take no position: if the second of three is quoted, the
                    // third becomes number 2. A size of 0xFFFFF still passes, 0x100000 does not.
                    if (found->data.size() < 64 && found->number < 0x100000 && !before && !quoted)
                        listing.push_back(Listed{found->data, static_cast<DWORD>(found->number)});
                    // Leaves before another UnlhaFindNext is expected; the archive is still closed
                    // below.
                    if (listing.size() == 1024)
                        break;
                    found = Call("UnlhaFindNext");
                }
                Call("UnlhaCloseArchive");
            }
        }
        cursor = listing.empty() ? NoCursor : ArchiveListing;
    }
    if (cursor == NoCursor)
        return 0;
    // A saved position of 0 or beyond the listing runs no round at all, so 1000 in an archive of
    // three songs finds nothing.
    while (settings.contLine >= 1 && settings.contLine <= listing.size()) {
        if (end == EndDone)
            return 0;
        if (ExtractArchiveSong(listing[settings.contLine - 1], song) == 1)
            return 1;
        if (Lost())
            return 0;
        // The position moves with each entry that fails, so it names the song that plays: if entry
        // 1 is broken and entry 2 is good, contLine ends as 2.
        settings.contLine++;
    }
    cursor = NoCursor;
    return 0;
}

int Judge::StartArchiveSequence(const std::string& path, const std::string& caption) {
    settings.contLine = 1;
    settings.contDir = path;
    std::string playPath;
    ModelSong song;
    if (!NextArchiveSong(&path, &playPath, &song)) {
        settings.contLine = 0;
        if (end != EndDone)
            OwnBox(MainWindow, caption, kNotFoundText, MB_OK | MB_ICONQUESTION);
        return 0;
    }
    return StartSequencePlayback(playPath, song);
}

// --- the sequence's position
// -------------------------------------------------------------------------

int Judge::NextSequenceSong(const std::string* start, std::string* playPath, ModelSong* song,
                            const std::string& caption) {
    if (settings.archiveMode)
        return NextArchiveSong(start, playPath, song);
    return NextFolderSong(start, playPath, song, caption);
}

// Steps to the next song. At the end of the source, loop play starts it again from contDir at
// position 1; otherwise, or if the new start finds nothing either, the position becomes 0. It is
// saved in every case.
int Judge::AdvanceSequence(std::string* playPath, ModelSong* song) {
    settings.contLine++;
    int r = NextSequenceSong(nullptr, playPath, song, kProgramName);
    if (r == 0 && !Lost() && end != EndDone) {
        if (settings.loopPlay) {
            settings.contLine = 1;
            const std::string start = settings.contDir;
            r = NextSequenceSong(&start, playPath, song, kProgramName);
            if (r == 0)
                settings.contLine = 0;
        } else {
            settings.contLine = 0;
        }
    }
    SaveSettings(2);
    return r;
}

void Judge::OnResume() {
    if (settings.contLine == 0)
        return;
    // Comes after the test for a position, so the early return leaves no handler begun.
    SongHandlerBegins();
    SetMenus(MenusBusy);
    std::string playPath;
    ModelSong song;
    const std::string start = settings.contDir;
    int r = 0;
    bool found = false;
    if (settings.archiveMode) {
        r = NextArchiveSong(&start, &playPath, &song);
        found = r != 0;
    } else {
        r = NextFolderSong(&start, &playPath, &song, kResumeCaption);
        if (r) {
            // A folder has no index to jump to, so the saved position is reached by finding songs
            // one after another: for contLine 3, the start finds song 1 and two more steps bring i
            // to 3. Each song on the way is loaded in full, with any box that it causes.
            DWORD i = 1;
            while (i < settings.contLine && r) {
                r = NextFolderSong(nullptr, &playPath, &song, kResumeCaption);
                if (r)
                    i++;
                if (Lost() || end == EndDone)
                    break;
            }
            // The folder now holds fewer songs than the saved position, so it starts over at the
            // first one and saves that position.
            if (!r && !Lost() && end != EndDone) {
                settings.contLine = 1;
                r = NextFolderSong(&start, &playPath, &song, kResumeCaption);
                if (r)
                    SaveSettings(2);
            }
        }
        if (r) {
            settings.dirPlay = 1;
            SaveSettings(1);
        }
        found = r != 0;
    }
    if (Lost()) {
        return;
    }
    if (found) {
        // Set before the start of playback and taken back if that fails, when the menus return to
        // idle as well.
        autoAdvance = 1;
        if (StartPlayback(playPath, song) != 1) {
            autoAdvance = 0;
            SetMenus(MenusIdle);
        }
    } else if (end != EndDone) {
        // Nothing could be found, so the position is cleared and saved before the box is shown.
        settings.contLine = 0;
        SaveSettings(2);
        OwnBox(MainWindow, kResumeCaption, kNotFoundText, MB_OK | MB_ICONQUESTION);
        SetMenus(MenusIdle);
    }
    SongHandlerEnds();
}

} // namespace explore
