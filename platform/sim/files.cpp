// An in-memory file system with the path rules of Windows: CP932 bytes, ASCII
// letters in any case, drives, a current folder, sharing modes and the errors
// that the real calls give.
#include "platform/sim/kernel_internal.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace sim {

namespace {

// A file or folder. A name that CP932 cannot write stands in path as its key from WideKey, and
// wide then holds the real name.
struct Node {
    std::string path; // the full path as first created
    bool folder;
    std::vector<BYTE> bytes;
    std::u16string wide;   // the name as the wide calls made it; "" for a CP932 one
    std::string shortName; // its 8.3 name, "" when it has none
};

// An open handle's state. It refers to the file by key and not by pointer, because RemoveFile can
// take the node away while the handle is open; users of the key must expect to find nothing.
struct OpenFile {
    std::string key;
    DWORD access;
    DWORD share;
    uint64_t position;
};

// A claim on a file without a handle. It takes part in the sharing checks just as an open file
// does, until ReleaseFile.
struct Hold {
    std::string key;
    DWORD access;
    DWORD share;
};

// The sorted order matters: all keys that begin with a folder's prefix stand in one run, which
// ListFolder walks.
std::map<std::string, Node> nodes; // by folded full path
// A folded short name in its folder ("C:\MIDI\DJVU~1.MID") to the key of
// the node that has it.
std::map<std::string, std::string> aliases;
// Read when AddWide makes a node. Switching it later leaves the short names already given in
// place.
bool shortNames = true;
std::map<HANDLE, OpenFile> openFiles;
std::map<int, Hold> holds;
// Starts at 1 because HoldFile answers 0 for a failure.
int nextHold = 1;
std::string currentFolder = "C:\\CUR\\"; // always a full path with its backslash
std::vector<std::string> opened;
// The same folder in two forms. Both setters write both, so the A and the W call agree.
std::string tempFolder = "C:\\TEMP\\";
std::u16string tempFolderW = u"C:\\TEMP\\";

// ASCII letters folded to capitals, the bytes of double-byte characters kept:
// the trail byte of ア (83 41) is not the letter A.
std::string Fold(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsCp932LeadByte(c) && i + 1 < out.size())
            i++;
        else if (c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Counts characters, not bytes: "C:\ア" has 5 bytes but 4 characters. A lead byte at the very end,
// with no trail byte, counts as one.
size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i++, n++)
        if (IsCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
            i++;
    return n;
}

// The pieces between backslashes; a backslash inside a character is no separator.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < s.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (IsCp932LeadByte(c) && i + 1 < s.size()) {
            pieces.back() += s.substr(i, 2);
            i++;
        } else if (c == '\\') {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(c);
        }
    }
    return pieces;
}

bool ValidName(const std::string& name, bool wideKeys) {
    // A name that CP932 cannot write stands in a path of the wide calls as
    // its key (WideKey), which no ANSI path can spell.
    if (wideKeys && !name.empty() && name[0] == wideKeyMark)
        return true;
    for (size_t i = 0; i < name.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsCp932LeadByte(c) && i + 1 < name.size()) {
            i++;
            continue;
        }
        // The backslash and the slash are not in the list, since ResolvePath has already made them
        // separators.
        if (c < 0x20 || std::strchr("<>:\"|?*", c))
            return false;
    }
    return true;
}

// Takes the first count parts, which lets callers name each folder on the way: with A and B, count
// 0 gives "C:\", 1 gives "C:\A" and 2 gives "C:\A\B".
std::string Join(char drive, const std::vector<std::string>& parts, size_t count) {
    std::string out = std::string(1, drive) + ":\\";
    for (size_t i = 0; i < count; i++)
        out += (i ? "\\" : "") + parts[i];
    return out;
}

// A length of 3 means a drive's root, which already ends in its backslash. Testing the last byte
// instead would mistake the second half of a character for one.
std::string Child(const std::string& parent, const std::string& name) {
    return parent.size() == 3 ? parent + name : parent + "\\" + name;
}

// The key of a full path and the path as stored, short names on the way
// replaced by the names that they stand for.
std::pair<std::string, std::string> Canon(const std::string& full) {
    // Works for paths that do not exist yet, so the key also tells where a new node belongs. The
    // path keeps the caller's spelling until a short name is met; there the stored path of its
    // node takes over.
    std::string key = Fold(full.substr(0, 3)), path = full.substr(0, 3);
    if (full.size() > 3)
        for (const std::string& part : Split(full.substr(3))) {
            std::string child = Child(key, Fold(part));
            std::string childPath = Child(path, part);
            // A real name wins over a short name. An alias is followed only when the node it
            // points to is still there.
            if (!nodes.count(child)) {
                auto a = aliases.find(child);
                if (a != aliases.end() && nodes.count(a->second)) {
                    child = a->second;
                    childPath = nodes[child].path;
                }
            }
            key = child;
            path = childPath;
        }
    return {key, path};
}

std::string Key(const std::string& full) {
    return Canon(full).first;
}

// Null when nothing has that path. The pointer stays good while other nodes come and go, but not
// once this node is erased.
Node* Find(const std::string& full) {
    auto it = nodes.find(Key(full));
    return it == nodes.end() ? nullptr : &it->second;
}

// Drops the short names of the node and of everything below it. The added backslash keeps "C:\MID"
// from matching "C:\MIDI".
void ForgetAliasesOf(const std::string& key) {
    for (auto it = aliases.begin(); it != aliases.end();)
        if (it->second == key || it->second.compare(0, key.size() + 1, key + "\\") == 0)
            it = aliases.erase(it);
        else
            ++it;
}

// Creates the drive's root and every folder on the way, as the test asks.
void CreateFolders(const ResolvedPath& r, size_t count) {
    // The bound is inclusive, with 0 for the root. For C:\A\B\X.MID, AddFile passes 2, and the
    // root, A and B are made. Nodes already there are left as they are.
    for (size_t i = 0; i <= count; i++) {
        const auto [key, path] = Canon(Join(r.full[0], r.parts, i));
        if (!nodes.count(key))
            nodes[key] = Node{path, true, {}, {}, {}};
    }
}

// The test goes both ways: what either side does must be allowed by the share mode of the other. A
// reader that shares reading only clashes with a writer, even if that writer shares everything.
bool Conflicts(DWORD access, DWORD share, DWORD otherAccess, DWORD otherShare) {
    const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    const bool otherRead = otherAccess & GENERIC_READ, otherWrite = otherAccess & GENERIC_WRITE;
    return (otherRead && !(share & FILE_SHARE_READ)) ||
           (otherWrite && !(share & FILE_SHARE_WRITE)) ||
           (read && !(otherShare & FILE_SHARE_READ)) || (write && !(otherShare & FILE_SHARE_WRITE));
}

// Windows admits a new open only when it and every open already there allow
// each other's access.
bool SharingViolation(const std::string& key, DWORD access, DWORD share) {
    for (auto& [h, f] : openFiles)
        if (f.key == key && Conflicts(access, share, f.access, f.share))
            return true;
    for (auto& [id, hold] : holds)
        if (hold.key == key && Conflicts(access, share, hold.access, hold.share))
            return true;
    return false;
}

// For deleting, an open or a hold of any kind is enough; access and share modes are not looked at.
bool InUse(const std::string& key) {
    for (auto& [h, f] : openFiles)
        if (f.key == key)
            return true;
    for (auto& [id, hold] : holds)
        if (hold.key == key)
            return true;
    return false;
}

OpenFile* Open(HANDLE h) {
    auto it = openFiles.find(h);
    return it == openFiles.end() ? nullptr : &it->second;
}

// What ReadFile and WriteFile check before a byte moves: the file behind
// the handle, or nullptr with the last error set.
Node* StartTransfer(HANDLE file, DWORD access, const void* buffer, DWORD count,
                    LPOVERLAPPED overlapped, OpenFile** open) {
    // The order decides which error the caller sees: bad handle, overlapped use, missing right or
    // vanished file, then a null buffer. A null buffer with a count of 0 is accepted.
    OpenFile* f = Open(file);
    if (!f) {
        LastError() = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (overlapped) {
        LastError() = ERROR_INVALID_PARAMETER; // no file here is opened for overlapped use
        return nullptr;
    }
    auto n = nodes.find(f->key);
    if (!(f->access & access) || n == nodes.end()) {
        LastError() = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    if (!buffer && count) {
        LastError() = ERROR_NOACCESS;
        return nullptr;
    }
    *open = f;
    return &n->second;
}

// Run from Reset, which has already emptied the list of open objects, so the handles here can be
// dropped without TrackClose.
void ResetFiles() {
    nodes.clear();
    aliases.clear();
    shortNames = true;
    opened.clear();
    openFiles.clear();
    holds.clear();
    nextHold = 1;
    currentFolder = "C:\\CUR\\";
    tempFolder = "C:\\TEMP\\";
    tempFolderW = u"C:\\TEMP\\";
    // The folders come after the paths above are set, because ResolvePath reads currentFolder,
    // even for a full path.
    AddFolder(currentFolder);
    AddFolder(tempFolder);
}

ResetHook hook(ResetFiles);

// The lower bound keeps out the zero character, which strchr would find at the end of its list.
// The upper bound comes before the cast, so a wide character cannot pass as the ASCII one in its
// low byte.
bool ShortNameChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           (c < 0x80 && c > 0x20 && std::strchr("!#$%&'()-@^_`{}~", static_cast<char>(c)));
}

// A name that is already 8.3 (letters in any case) needs no short name.
bool IsShortName(const std::u16string& name) {
    // SONG.MID passes. SONG.MIDI fails for its four-letter extension, and A.B.C fails because a
    // second dot is not an allowed character.
    const size_t dot = name.find(u'.');
    const size_t base = dot == std::u16string::npos ? name.size() : dot;
    const size_t ext = dot == std::u16string::npos ? 0 : name.size() - dot - 1;
    if (base == 0 || base > 8 || ext > 3 || (dot != std::u16string::npos && ext == 0))
        return false;
    for (size_t i = 0; i < name.size(); i++)
        if (i != dot && !ShortNameChar(name[i]))
            return false;
    return true;
}

// Characters that do not fit are left out, not replaced, and the rest become capitals: "my song"
// with a limit of 6 gives MYSONG.
std::string ShortPart(const std::u16string& part, size_t most) {
    std::string out;
    for (char16_t c : part)
        if (ShortNameChar(c) && out.size() < most)
            out += static_cast<char>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
    return out;
}

// The 8.3 name that Windows would make in the folder: what is left of the
// name's letters, "~" and the first free number; a name without such
// letters gets four hex digits of a hash instead.
std::string MakeShortName(const std::string& parentKey, const std::u16string& name) {
    if (!shortNames || IsShortName(name))
        return "";
    // The last dot starts the extension here; earlier dots drop out of the stem. "My long
    // song.midi" gives the stem MYLONG and the extension MID, so the first candidate is
    // MYLONG~1.MID.
    const size_t dot = name.rfind(u'.');
    const std::u16string base = dot == std::u16string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::u16string::npos ? "" : ShortPart(name.substr(dot + 1), 3);
    std::string stem = ShortPart(base, 6);
    if (stem.empty()) {
        // The mask keeps the hash to exactly four digits. It depends on the name alone, so the
        // same name gives the same stem in every run.
        unsigned hash = 0;
        for (char16_t c : name)
            hash = hash * 31 + c;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", hash & 0xFFFF);
        stem = hex;
    }
    for (int n = 1;; n++) {
        const std::string number = "~" + std::to_string(n);
        // The stem gives way as the number grows, to keep the base within 8 characters: after
        // MYLONG~9 comes MYLON~10.
        std::string candidate = stem.substr(0, 8 - number.size()) + number;
        if (!ext.empty())
            candidate += "." + ext;
        const std::string key = Child(parentKey, Fold(candidate));
        // The candidate must be free among real names as well as short ones, or a path with it
        // could mean two nodes.
        if (!aliases.count(key) && !nodes.count(key))
            return candidate;
    }
}

// Unlike Split, this needs no care for double-byte characters, as a backslash is a unit of its own
// in UTF-16. Slashes separate as well.
std::vector<std::u16string> SplitWide(const std::u16string& path) {
    std::vector<std::u16string> pieces(1);
    for (char16_t c : path)
        if (c == u'\\' || c == u'/')
            pieces.emplace_back();
        else
            pieces.back() += c;
    return pieces;
}

// A path of the wide calls: "X:\" and its components, each created on the
// way with its wide name and, unless short names are off, its short name.
void AddWide(const std::u16string& path, const std::vector<BYTE>* bytes) {
    // Only a full path with a drive is taken; any other is ignored. A null bytes asks for a
    // folder.
    if (path.size() < 3 || path[1] != u':' || path[2] != u'\\')
        return;
    const std::string root = Fold(BestFitCp932(path.substr(0, 3)));
    if (!nodes.count(root))
        nodes[root] = Node{root, true, {}, {}, {}};
    // Empty pieces are dropped, so doubled or trailing separators make no difference.
    std::vector<std::u16string> parts;
    for (auto& piece : SplitWide(path.substr(3)))
        if (!piece.empty())
            parts.push_back(piece);
    std::string key = root, stored = root;
    for (size_t i = 0; i < parts.size(); i++) {
        const bool last = i + 1 == parts.size();
        const std::string name = WideKey(parts[i]);
        const std::string child = Child(key, Fold(name));
        // A node that is already there keeps its first spelling and its short name; only a file's
        // bytes are replaced, below.
        if (!nodes.count(child)) {
            const bool cp932 = name[0] != wideKeyMark;
            // Whatever is on the way is a folder; only the last component is a file, and only if
            // bytes were given. The short name is chosen before the node is stored, against the
            // names then in the folder.
            Node n{Child(stored, name),
                   !(last && bytes),
                   {},
                   cp932 ? u"" : parts[i],
                   MakeShortName(key, parts[i])};
            // The alias is filed under the folder's key, where Canon looks for it while walking a
            // path.
            if (!n.shortName.empty())
                aliases[Child(key, Fold(n.shortName))] = child;
            nodes[child] = n;
        }
        if (last && bytes && !nodes[child].folder)
            nodes[child].bytes = *bytes;
        key = child;
        stored = nodes[child].path;
    }
}

} // namespace

// Gives plain CP932 bytes where they can say the name. Otherwise it is the mark and four hex
// digits for each UTF-16 unit: a name beginning with é then starts 00E9 after the mark. The digits
// are capitals, so Fold does not change them.
std::string WideKey(const std::u16string& name) {
    if (auto bytes = NarrowCp932(name))
        return *bytes;
    std::string key(1, wideKeyMark);
    char hex[8];
    for (char16_t c : name) {
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
        key += hex;
    }
    return key;
}

// The reverse of WideKey. Four digits at a time become one unit; an incomplete group at the end is
// left out.
std::u16string WideName(const std::string& name) {
    if (name.empty() || name[0] != wideKeyMark)
        return WidenCp932(name);
    std::u16string out;
    for (size_t i = 1; i + 4 <= name.size(); i += 4)
        out += static_cast<char16_t>(std::stoul(name.substr(i, 4), nullptr, 16));
    return out;
}

// Turns a wide path into one that ResolvePath takes with wideKeys set. Empty pieces stay, so a
// leading, double or trailing separator keeps its meaning.
std::string KeyPath(const std::u16string& path) {
    std::string out;
    const std::vector<std::u16string> pieces = SplitWide(path);
    for (size_t i = 0; i < pieces.size(); i++)
        out += (i ? "\\" : "") + (pieces[i].empty() ? std::string() : WideKey(pieces[i]));
    return out;
}

// For reports and lists. Only the pieces written as keys are turned into UTF-8; the others keep
// their bytes.
std::string DisplayPath(const std::string& path) {
    std::string out;
    const std::vector<std::string> pieces = Split(path);
    for (size_t i = 0; i < pieces.size(); i++)
        out += (i ? "\\" : "") + (!pieces[i].empty() && pieces[i][0] == wideKeyMark
                                      ? Utf8(WideName(pieces[i]))
                                      : pieces[i]);
    return out;
}

std::string ShortNameOf(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    const Node* n = r.error ? nullptr : Find(r.full);
    return n ? n->shortName : "";
}

void AddFileW(const std::u16string& path, const std::vector<BYTE>& bytes) {
    AddWide(path, &bytes);
}

void AddFolderW(const std::u16string& path) {
    AddWide(path, nullptr);
}

void SetShortNames(bool on) {
    shortNames = on;
}

std::function<void(const std::string& path)> onFileOpened;

std::vector<std::string>& OpenedFiles() {
    return opened;
}

void SetTempFolderW(const std::u16string& folder) {
    // Adds the closing backslash when it is missing. A wide character can be compared directly,
    // while SetTempFolder has to split the bytes.
    tempFolderW = !folder.empty() && folder.back() == u'\\' ? folder : folder + u"\\";
    // The A call answers with the best fit, as Windows does.
    tempFolder = BestFitCp932(tempFolderW);
}

ResolvedPath ResolvePath(const char* path, bool wideKeys) {
    ResolvedPath r;
    std::string s = path ? path : "";
    if (s.empty()) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    // The ANSI calls convert the path into a buffer of MAX_PATH characters;
    // the wide ones have counted theirs.
    if (!wideKeys && CharCount(s) > MAX_PATH) {
        r.error = ERROR_FILENAME_EXCED_RANGE;
        return r;
    }
    for (size_t i = 0; i < s.size(); i++)
        if (IsCp932LeadByte(static_cast<unsigned char>(s[i])))
            i++;
        else if (s[i] == '/')
            s[i] = '\\';
    // The current folder is kept resolved: "X:\" and its folders.
    std::vector<std::string> currentParts;
    for (auto& piece : Split(currentFolder.substr(3)))
        if (!piece.empty())
            currentParts.push_back(piece);
    char drive = currentFolder[0];
    std::vector<std::string> parts;
    std::string rest;
    const unsigned char first = static_cast<unsigned char>(s[0]);
    // Setting bit 0x20 folds the letter to lower case for the test; clearing it below gives the
    // capital that the keys use.
    if (s.size() >= 2 && s[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) {
        const char named = static_cast<char>(first & ~0x20);
        rest = s.substr(2);
        if (rest.empty() || rest[0] != '\\') {
            // Drive-relative: the current folder of that drive, which is its
            // root unless it is the drive of the current folder.
            if (named == drive)
                parts = currentParts;
        } else {
            rest = rest.substr(1);
        }
        drive = named;
    } else if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        r.error = ERROR_BAD_NETPATH; // there is no network in the simulation
        return r;
    } else if (s[0] == '\\') {
        rest = s.substr(1);
    } else {
        parts = currentParts;
        rest = s;
    }
    std::vector<std::string> pieces = Split(rest);
    // Noted before empty pieces are dropped, because "SONG.MID\" has the same parts as "SONG.MID"
    // but must not open the file. "C:\" does not count, since its backslash was already taken off.
    r.trailingSeparator = !rest.empty() && pieces.back().empty();
    for (size_t i = 0; i < pieces.size(); i++) {
        // A copy, because the last piece is shortened: "SONG.MID. " becomes SONG.MID. Cutting by
        // bytes is right here, as neither a dot nor a space can be the second half of a CP932
        // character.
        std::string piece = pieces[i];
        if (i + 1 == pieces.size() && piece != "." && piece != "..") {
            // The name loses its trailing dots and spaces, as on Windows.
            while (!piece.empty() && (piece.back() == '.' || piece.back() == ' '))
                piece.pop_back();
        }
        if (piece.empty() || piece == ".")
            continue;
        // At the root there is nothing left to remove, so "C:\..\A" is C:\A.
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        if (!ValidName(piece, wideKeys)) {
            r.error = ERROR_INVALID_NAME;
            return r;
        }
        parts.push_back(piece);
    }
    r.parts = parts;
    r.full = Join(drive, parts, parts.size());
    // Measured again because the current folder may have made the path longer. 259 characters are
    // the most, which leaves room for the terminator in MAX_PATH. Here parts and full are filled
    // in although error is set.
    if (!wideKeys && CharCount(r.full) > MAX_PATH - 1)
        r.error = ERROR_PATH_NOT_FOUND;
    return r;
}

// With code page 932 the bytes are already in the form of the keys. With another one they are
// first widened and then spelled as keys, so that the same file is found from either side.
ResolvedPath ResolveAnsiPath(const char* path) {
    if (!path || AnsiCodePage() == 932)
        return ResolvePath(path);
    const std::u16string wide = AnsiShown(path);
    // Counted in UTF-16 units here, because ResolvePath skips its own count for wide keys.
    if (wide.size() > MAX_PATH) {
        ResolvedPath r;
        r.error = ERROR_FILENAME_EXCED_RANGE;
        return r;
    }
    return ResolvePath(KeyPath(wide).c_str(), true);
}

// The last component is left unchecked: it may be missing or a file, and the caller decides. For
// C:\A\X.MID the root and A are looked at.
DWORD CheckFoldersOnTheWay(const ResolvedPath& r) {
    if (r.parts.empty() && !Find(r.full))
        return ERROR_PATH_NOT_FOUND; // no such drive
    for (size_t i = 0; i + 1 <= r.parts.size(); i++) {
        const Node* folder = Find(Join(r.full[0], r.parts, i));
        if (!folder || !folder->folder)
            return ERROR_PATH_NOT_FOUND;
    }
    return 0;
}

// On failure the caller's list is left as it was; otherwise its old content is replaced. Entries
// come in the order of their folded keys.
bool ListFolder(const std::string& full, std::vector<FolderEntry>* entries) {
    const Node* folder = Find(full);
    if (!folder || !folder->folder)
        return false;
    std::string prefix = Key(full);
    if (prefix.size() > 3) // a root has its backslash; a last byte 5C may be ソ's
        prefix += '\\';
    entries->clear();
    // Starts at the first key with the prefix and stops at the first without it. Keys with a
    // further backslash lie in subfolders and are passed over.
    for (auto it = nodes.lower_bound(prefix); it != nodes.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        const std::string rest = it->first.substr(prefix.size());
        if (rest.empty() || Split(rest).size() != 1)
            continue;
        const Node& n = it->second;
        // The key is in capitals, so the name is cut from the stored path. Folding does not change
        // the length, so the last bytes of the path, as many as rest has, are the name in its
        // first spelling.
        const std::string name = n.path.substr(n.path.size() - rest.size());
        entries->push_back(FolderEntry{name, n.folder, static_cast<DWORD>(n.bytes.size()),
                                       n.wide.empty() ? WidenCp932(name) : n.wide, n.shortName});
    }
    return true;
}

// Answers a number for ReleaseFile, or 0 with the reason in error. The checks follow those of
// opening an existing file, and several holds on one file are fine while their share modes agree.
int HoldFile(const char* path, DWORD access, DWORD share, DWORD* error) {
    const ResolvedPath r = ResolveAnsiPath(path);
    *error = r.error ? r.error : CheckFoldersOnTheWay(r);
    if (*error)
        return 0;
    const Node* n = Find(r.full);
    if (!n) {
        *error = ERROR_FILE_NOT_FOUND;
        return 0;
    }
    if (n->folder || r.trailingSeparator || r.parts.empty()) {
        *error = ERROR_ACCESS_DENIED;
        return 0;
    }
    if (SharingViolation(Key(r.full), access, share)) {
        *error = ERROR_SHARING_VIOLATION;
        return 0;
    }
    holds[nextHold] = Hold{Key(r.full), access, share};
    return nextHold++;
}

// Refers to the file's own bytes, not to a copy, so later writes show through. An unknown hold, or
// a file that has been removed, gives an empty list.
const std::vector<BYTE>& HeldBytes(int hold) {
    static const std::vector<BYTE> none;
    auto it = holds.find(hold);
    if (it == holds.end())
        return none;
    auto n = nodes.find(it->second.key);
    return n == nodes.end() ? none : n->second.bytes;
}

std::string HeldPath(int hold) {
    auto it = holds.find(hold);
    if (it == holds.end())
        return "";
    auto n = nodes.find(it->second.key);
    return DisplayPath(n == nodes.end() ? it->second.key : n->second.path);
}

void ReleaseFile(int hold) {
    holds.erase(hold);
}

// Sets a file up directly, with no sharing check and no report. The folders on the way are made,
// an existing file gets the new bytes, and a folder of that name is left alone.
void AddFile(const std::string& path, const std::vector<BYTE>& bytes) {
    const ResolvedPath r = ResolvePath(path.c_str());
    if (r.error || r.parts.empty())
        return;
    CreateFolders(r, r.parts.size() - 1);
    Node* n = Find(r.full);
    if (n && !n->folder)
        n->bytes = bytes;
    else if (!n)
        nodes[Key(r.full)] = Node{Canon(r.full).second, false, bytes, {}, {}};
}

void AddFolder(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    if (!r.error)
        CreateFolders(r, r.parts.size());
}

bool FileExists(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    const Node* n = r.error ? nullptr : Find(r.full);
    return n && !n->folder;
}

bool FolderExists(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    const Node* n = r.error ? nullptr : Find(r.full);
    return n && n->folder;
}

std::optional<std::vector<BYTE>> FileBytes(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    const Node* n = r.error ? nullptr : Find(r.full);
    if (!n || n->folder)
        return std::nullopt;
    return n->bytes;
}

// Takes a folder with everything below it, and files that are open as well; their handles stay but
// find no node any more.
void RemoveFile(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    if (r.error || r.parts.empty())
        return;
    // Resolved once, before the aliases go: a path given with a short name could not be resolved
    // afterwards.
    const std::string key = Key(r.full);
    ForgetAliasesOf(key);
    for (auto it = nodes.begin(); it != nodes.end();)
        if (it->first == key || it->first.compare(0, key.size() + 1, key + "\\") == 0)
            it = nodes.erase(it);
        else
            ++it;
}

// The folder need not exist. A path that cannot be resolved leaves the current folder unchanged.
void SetCurrentFolder(const std::string& folder) {
    const ResolvedPath r = ResolvePath(folder.c_str());
    if (r.error)
        return;
    // Only a drive's root ends in a backslash; ソ (83 5C) ends in that byte too.
    currentFolder = r.parts.empty() ? r.full : r.full + "\\";
}

std::string CurrentFolder() {
    return currentFolder;
}

void SetTempFolder(const std::string& folder) {
    // Split tells a real trailing backslash from the second byte of a character such as ソ, which a
    // look at the last byte could not.
    tempFolder = Split(folder).back().empty() && !folder.empty() ? folder : folder + "\\";
    tempFolderW = WidenCp932(tempFolder);
}

// Gives the spelling that the node was created with when it exists, otherwise the resolved path as
// asked for. A path that cannot be resolved gives an empty text.
std::string FullPath(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    if (r.error)
        return "";
    const Node* n = Find(r.full);
    return DisplayPath(n ? n->path : r.full);
}

std::string FullPathAnsi(const std::string& path) {
    const ResolvedPath r = ResolveAnsiPath(path.c_str());
    if (r.error)
        return "";
    const Node* n = Find(r.full);
    return DisplayPath(n ? n->path : r.full);
}

std::optional<std::vector<BYTE>> FileBytesAnsi(const std::string& path) {
    const ResolvedPath r = ResolveAnsiPath(path.c_str());
    const Node* n = r.error ? nullptr : Find(r.full);
    if (!n || n->folder)
        return std::nullopt;
    return n->bytes;
}

// Counts handles, not holds. Comparing keys makes any spelling of the path count, the short name
// included.
int OpenFileCount(const std::string& path) {
    const ResolvedPath r = ResolvePath(path.c_str());
    int count = 0;
    for (auto& [h, f] : openFiles)
        if (!r.error && f.key == Key(r.full))
            count++;
    return count;
}

} // namespace sim

using namespace sim;

// The checks run in a fixed order, and the first that fails sets the last error. No node is made
// or emptied until all of them have passed, so a refused open changes no file.
static HANDLE CreateFileUnreported(LPCSTR name, DWORD access, DWORD share, DWORD disposition) {
    if (FailWithLastError("CreateFileA"))
        return INVALID_HANDLE_VALUE;
    const ResolvedPath r = ResolveAnsiPath(name);
    DWORD error = r.error ? r.error : CheckFoldersOnTheWay(r);
    if (error) {
        LastError() = error;
        return INVALID_HANDLE_VALUE;
    }
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        LastError() = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    const auto [key, canonical] = Canon(r.full);
    Node* n = Find(r.full);
    if (n && (n->folder || r.parts.empty())) {
        LastError() = ERROR_ACCESS_DENIED; // a folder is no file
        return INVALID_HANDLE_VALUE;
    }
    // A name with a closing backslash cannot open or create a file, whatever the disposition.
    if (r.trailingSeparator) {
        LastError() = n ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    // Kept because n is set for a new file too, and the last error at the end depends on what was
    // there before.
    const bool existed = n != nullptr;
    if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        LastError() = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    if (existed && disposition == CREATE_NEW) {
        LastError() = ERROR_FILE_EXISTS;
        return INVALID_HANDLE_VALUE;
    }
    if (existed && SharingViolation(key, access, share)) {
        LastError() = ERROR_SHARING_VIOLATION;
        return INVALID_HANDLE_VALUE;
    }
    if (!existed)
        n = &(nodes[key] = Node{canonical, false, {}, {}, {}});
    else if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)
        n->bytes.clear();
    HANDLE h = NewHandle();
    openFiles[h] = OpenFile{key, access, share, 0};
    TrackOpen(h, "file " + DisplayPath(n->path));
    opened.push_back(DisplayPath(n->path));
    // The handle is complete and listed when the hook runs. The last error is set after it, so
    // nothing the hook does can disturb it.
    if (onFileOpened)
        onFileOpened(opened.back());
    // Creating over an existing file succeeds and says so.
    LastError() = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                      ? ERROR_ALREADY_EXISTS
                      : 0;
    return h;
}

static DWORD GetFileSizeUnreported(HANDLE file, LPDWORD high) {
    if (FailWithLastError("GetFileSize"))
        return INVALID_FILE_SIZE;
    OpenFile* f = Open(file);
    if (!f) {
        LastError() = ERROR_INVALID_HANDLE;
        return INVALID_FILE_SIZE;
    }
    auto n = nodes.find(f->key);
    // A file removed while open counts as empty here, not as an error.
    const uint64_t size = n == nodes.end() ? 0 : n->second.bytes.size();
    if (high)
        *high = static_cast<DWORD>(size >> 32);
    // A size of 0xFFFFFFFF is told from a failure by the cleared error.
    LastError() = 0;
    return static_cast<DWORD>(size);
}

static BOOL ReadFileUnreported(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                               LPOVERLAPPED overlapped) {
    if (read)
        *read = 0;
    if (FailWithLastError("ReadFile"))
        return FALSE;
    OpenFile* f;
    const Node* n = StartTransfer(file, GENERIC_READ, buffer, toRead, overlapped, &f);
    if (!n)
        return FALSE;
    const std::vector<BYTE>& bytes = n->bytes;
    // At or past the end nothing is left, and the read succeeds with a count of 0. With 10 bytes,
    // position 8 and 4 asked for, left is 2, so 2 are copied and the position becomes 10.
    const uint64_t left = f->position < bytes.size() ? bytes.size() - f->position : 0;
    const DWORD count = left < toRead ? static_cast<DWORD>(left) : toRead;
    if (count)
        std::memcpy(buffer, bytes.data() + f->position, count);
    f->position += count;
    if (read)
        *read = count;
    return TRUE;
}

static BOOL WriteFileUnreported(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                                LPOVERLAPPED overlapped) {
    if (written)
        *written = 0;
    if (FailWithLastError("WriteFile"))
        return FALSE;
    OpenFile* f;
    Node* n = StartTransfer(file, GENERIC_WRITE, buffer, toWrite, overlapped, &f);
    if (!n)
        return FALSE;
    std::vector<BYTE>& bytes = n->bytes;
    // The position has 64 bits, so the sum cannot wrap. It is checked before the file grows, so a
    // refused write leaves bytes and position alone.
    if (f->position + toWrite > 0x7FFFFFFF) {
        LastError() = ERROR_DISK_FULL; // the simulated disk holds files below 2 GiB
        return FALSE;
    }
    // A write beyond the end fills the gap with zeros: 2 bytes written at position 10 of a 4-byte
    // file make it 12 long, with zeros at 4 to 9.
    if (bytes.size() < f->position + toWrite)
        bytes.resize(f->position + toWrite, 0);
    if (toWrite)
        std::memcpy(bytes.data() + f->position, buffer, toWrite);
    f->position += toWrite;
    if (written)
        *written = toWrite;
    return TRUE;
}

static DWORD SetFilePointerUnreported(HANDLE file, LONG distance, PLONG distanceHigh,
                                      DWORD method) {
    if (FailWithLastError("SetFilePointer"))
        return INVALID_SET_FILE_POINTER;
    OpenFile* f = Open(file);
    if (!f) {
        LastError() = ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high half the distance is a signed 32-bit number. With one, the low half is taken
    // as unsigned: high -1 and low -16 join to -16, where a signed low half would spoil the upper
    // bits.
    int64_t move = distance;
    if (distanceHigh)
        move = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
            static_cast<uint32_t>(distance));
    auto n = nodes.find(f->key);
    const int64_t size = n == nodes.end() ? 0 : static_cast<int64_t>(n->second.bytes.size());
    int64_t base;
    switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = static_cast<int64_t>(f->position); break;
    case FILE_END: base = size; break;
    default: LastError() = ERROR_INVALID_PARAMETER; return INVALID_SET_FILE_POINTER;
    }
    const int64_t target = base + move;
    // Without a high half the largest position is 0xFFFFFFFE, because 0xFFFFFFFF is the value for
    // failure. A refused move leaves the position unchanged.
    if (target < 0 || (!distanceHigh && target > 0xFFFFFFFE)) {
        LastError() = target < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    // May lie past the end; the file itself does not grow here.
    f->position = static_cast<uint64_t>(target);
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(target >> 32);
    // With a high half, a valid low half can equal the failure value; the cleared error tells the
    // two apart.
    LastError() = 0;
    return static_cast<DWORD>(target);
}

static BOOL CloseHandleUnreported(HANDLE handle) {
    DWORD error;
    // Asked before anything else, so that closing the pseudo handle counts as a call as well.
    const bool fail = ShouldFail("CloseHandle", &error);
    // The pseudo handle of the current process needs no closing.
    if (handle == GetCurrentProcess())
        return TRUE;
    // A close that reports an error still leaves the handle unusable.
    if (openFiles.erase(handle)) {
        TrackClose(handle);
    } else if (!CloseNamedObjectHandle(handle)) {
        Misuse("CloseHandle of something that is no open kernel handle");
        LastError() = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (fail) {
        LastError() = error;
        return FALSE;
    }
    return TRUE;
}

// A file that is open or held anywhere is not deleted, whatever sharing its users allow. The tests
// form one chain, so the first reason found is the one reported.
static BOOL DeleteFileUnreported(LPCSTR name) {
    if (FailWithLastError("DeleteFileA"))
        return FALSE;
    const ResolvedPath r = ResolveAnsiPath(name);
    DWORD error = r.error ? r.error : CheckFoldersOnTheWay(r);
    const Node* n = error ? nullptr : Find(r.full);
    if (!error && !n)
        error = ERROR_FILE_NOT_FOUND;
    else if (!error && (n->folder || r.trailingSeparator || r.parts.empty()))
        error = ERROR_ACCESS_DENIED;
    else if (!error && InUse(Key(r.full)))
        error = ERROR_SHARING_VIOLATION;
    if (error) {
        LastError() = error;
        return FALSE;
    }
    ForgetAliasesOf(Key(r.full));
    nodes.erase(Key(r.full));
    return TRUE;
}

static DWORD GetTempPathAUnreported(DWORD size, LPSTR buffer) {
    if (FailWithLastError("GetTempPathA"))
        return 0;
    const std::string folder = AnsiPathOf(tempFolder, tempFolderW);
    const DWORD length = static_cast<DWORD>(folder.size());
    // Too small a buffer is left alone; the answer is the size it would need,
    // terminator included.
    if (!buffer || size <= length)
        return length + 1;
    std::memcpy(buffer, folder.c_str(), length + 1);
    return length;
}

static DWORD GetTempPathWUnreported(DWORD size, LPWSTR buffer) {
    if (WideStubbed("GetTempPathW") || FailWithLastError("GetTempPathW"))
        return 0;
    // Sizes are in characters here; only the copy below counts in bytes.
    const DWORD length = static_cast<DWORD>(tempFolderW.size());
    if (!buffer || size <= length)
        return length + 1;
    std::memcpy(buffer, tempFolderW.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}

// Each component that has a short name is replaced by it; the others, and
// the drive, stay as given. The path must exist. 0, or the call's error.
static DWORD ShortForm(const std::u16string& in, std::u16string* shortForm) {
    // The path with its terminator must fit in MAX_PATH, so 259 characters still pass.
    if (in.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    std::u16string out;
    size_t start = 0;
    while (start <= in.size()) {
        size_t end = start;
        while (end < in.size() && in[end] != u'\\' && in[end] != u'/')
            end++;
        const std::u16string piece = in.substr(start, end - start);
        // Only a first piece such as "C:" is the drive. Like ".", ".." and empty pieces, it is
        // copied without a lookup.
        const bool drive = start == 0 && piece.size() == 2 && piece[1] == u':';
        if (!piece.empty() && piece != u"." && piece != u".." && !drive) {
            // Looks up the path from its start to the end of this piece, so the piece is sought in
            // its own folder, and a relative path starts from the current one. A missing piece
            // ends the whole call.
            const ResolvedPath r = ResolvePath(KeyPath(in.substr(0, end)).c_str(), true);
            DWORD error = r.error ? r.error : CheckFoldersOnTheWay(r);
            const Node* n = error ? nullptr : Find(r.full);
            if (!error && !n)
                error = ERROR_FILE_NOT_FOUND;
            if (error)
                return error;
            out += n->shortName.empty() ? piece : WidenCp932(n->shortName);
        } else {
            out += piece;
        }
        // Separators are copied as given, so a slash stays a slash.
        if (end < in.size())
            out += in[end];
        start = end + 1;
    }
    *shortForm = out;
    return 0;
}

static DWORD GetShortPathNameWUnreported(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
    if (WideStubbed("GetShortPathNameW") || FailWithLastError("GetShortPathNameW"))
        return 0;
    std::u16string out;
    const DWORD error = longPath ? ShortForm(longPath, &out) : ERROR_INVALID_PARAMETER;
    if (error) {
        LastError() = error;
        return 0;
    }
    // The buffer is judged by the short form's length, not by that of the path passed in.
    const DWORD length = static_cast<DWORD>(out.size());
    if (!shortPath || size <= length)
        return length + 1;
    std::memcpy(shortPath, out.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}

// The same over CP932 bytes, which the call widens into MAX_PATH characters.
static DWORD GetShortPathNameAUnreported(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    if (FailWithLastError("GetShortPathNameA"))
        return 0;
    std::u16string out;
    const DWORD error = longPath ? ShortForm(WidenCp932(longPath), &out) : ERROR_INVALID_PARAMETER;
    if (error) {
        LastError() = error;
        return 0;
    }
    const std::string bytes = BestFitCp932(out);
    // Counted in bytes, as the A call does: a double-byte character in the result takes two places
    // of the buffer.
    const DWORD length = static_cast<DWORD>(bytes.size());
    if (!shortPath || size <= length)
        return length + 1;
    std::memcpy(shortPath, bytes.c_str(), length + 1);
    return length;
}

// --- What the program did, as the calls report it ----------------------------------

namespace {

// The full path of an open file, for a report.
std::string PathOf(HANDLE file) {
    // Falls back to the key when the file was removed under its handle, so a report can still name
    // it.
    const OpenFile* f = Open(file);
    if (!f)
        return "";
    auto n = nodes.find(f->key);
    return DisplayPath(n == nodes.end() ? f->key : n->second.path);
}

// A name that cannot be resolved is reported as the program gave it, and null as an empty text.
std::string PathNamed(LPCSTR name) {
    const std::string full = name ? FullPath(name) : "";
    return full.empty() && name ? name : full;
}

} // namespace

// This and the calls below wrap the working versions above and add the report, so the outcome is
// the same with or without an observer. The unnamed parameters have no effect.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD, HANDLE) {
    HANDLE h = CreateFileUnreported(name, access, share, disposition);
    if (Observed())
        Report("CreateFileA", h == INVALID_HANDLE_VALUE ? PathNamed(name) : PathOf(h),
               h != INVALID_HANDLE_VALUE, h == INVALID_HANDLE_VALUE ? LastError() : 0, 0,
               access & GENERIC_WRITE ? "write" : "read");
    return h;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high) {
    const DWORD size = GetFileSizeUnreported(file, high);
    if (Observed())
        Report("GetFileSize", PathOf(file),
               size == INVALID_FILE_SIZE ? -1LL : static_cast<long long>(size),
               size == INVALID_FILE_SIZE ? LastError() : 0);
    return size;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                     LPOVERLAPPED overlapped) {
    // A count of its own, since the program may pass null for read and the report still needs the
    // number.
    DWORD count = 0;
    const BOOL ok = ReadFileUnreported(file, buffer, toRead, &count, overlapped);
    if (read)
        *read = count;
    if (Observed())
        Report("ReadFile", PathOf(file), ok ? static_cast<long long>(count) : -1LL,
               ok ? 0 : LastError(), 0, ok ? Head(buffer, count) : "");
    return ok;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                      LPOVERLAPPED overlapped) {
    DWORD count = 0;
    const BOOL ok = WriteFileUnreported(file, buffer, toWrite, &count, overlapped);
    if (written)
        *written = count;
    if (Observed())
        Report("WriteFile", PathOf(file), ok ? static_cast<long long>(count) : -1LL,
               ok ? 0 : LastError(), 0, ok ? Head(buffer, count) : "");
    return ok;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    const DWORD at = SetFilePointerUnreported(file, distance, distanceHigh, method);
    if (Observed())
        Report("SetFilePointer", PathOf(file),
               at == INVALID_SET_FILE_POINTER ? -1LL : static_cast<long long>(at),
               at == INVALID_SET_FILE_POINTER ? LastError() : 0);
    return at;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    std::string what;
    // The name is taken before the close, because the handle leads nowhere afterwards.
    if (Observed())
        what = openFiles.count(handle) ? PathOf(handle) : NamedObjectOf(handle);
    const BOOL ok = CloseHandleUnreported(handle);
    if (Observed())
        Report("CloseHandle", what, ok, ok ? 0 : LastError());
    return ok;
}

BOOL WINAPI DeleteFileA(LPCSTR name) {
    // Resolved before the deletion, while the node can still give its stored spelling.
    const std::string what = Observed() ? PathNamed(name) : "";
    const BOOL ok = DeleteFileUnreported(name);
    if (Observed())
        Report("DeleteFileA", what, ok, ok ? 0 : LastError());
    return ok;
}

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
    const DWORD length = GetTempPathWUnreported(size, buffer);
    // The buffer is read for the report only if length is below size; otherwise the number is the
    // size needed and nothing was written.
    if (Observed())
        Report("GetTempPathW", "", length, length ? 0 : LastError(), 0,
               length && length < size && buffer ? Utf8(buffer) : "");
    return length;
}

DWORD WINAPI GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
    const DWORD length = GetShortPathNameWUnreported(longPath, shortPath, size);
    if (Observed())
        Report("GetShortPathNameW", longPath ? Utf8(longPath) : "", length,
               length ? 0 : LastError(), 0,
               length && length < size && shortPath ? Utf8(shortPath) : "");
    return length;
}

DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    const DWORD length = GetShortPathNameAUnreported(longPath, shortPath, size);
    if (Observed())
        Report("GetShortPathNameA", longPath ? longPath : "", length, length ? 0 : LastError(), 0,
               length && length < size && shortPath ? shortPath : "");
    return length;
}

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
    const DWORD length = GetTempPathAUnreported(size, buffer);
    if (Observed())
        Report("GetTempPathA", "", length, length ? 0 : LastError(), 0,
               length && length < size && buffer ? buffer : "");
    return length;
}
