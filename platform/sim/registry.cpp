// The registry under HKEY_CURRENT_USER: keys and values kept as bytes with
// their type, with the rules the real one enforces.
#include "platform/sim/sim_internal.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace sim {

namespace {

// The path keeps the spelling for reports and for building subkey paths, while lookups go through
// the lower-case map key. Values stay in the order they were first set.
struct Key {
    std::string path; // as first created, relative to HKEY_CURRENT_USER
    std::vector<std::pair<std::string, RegValue>> values;
};

std::map<std::string, Key> keys;     // by lower-case path; "" is the root
// Handles store a path, not a pointer to the Key, so deleting a key leaves no dangling pointer
// behind; OpenKey notices that the path is gone.
std::map<HKEY, std::string> handles; // open key -> lower-case path
// Names of the values set through RegSetValueExA, in call order and with repeats. Values a test
// plants with RegistrySet aren't listed.
std::vector<std::string> writes;

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An empty side adds no backslash, so children of the root get "Software" and not "\Software",
// which would never match a stored path.
std::string Join(const std::string& parent, const std::string& child) {
    if (parent.empty())
        return child;
    if (child.empty())
        return parent;
    return parent + "\\" + child;
}

bool HasChildren(const std::string& lowerPath) {
    // The trailing backslash keeps siblings apart: "soft\" is a prefix of "soft\app" but not of
    // "software". For the root the prefix is empty, so every other key counts as its child.
    const std::string prefix = lowerPath.empty() ? "" : lowerPath + "\\";
    for (auto& [k, key] : keys)
        if (!k.empty() && k != lowerPath && k.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Resolves a key handle to its path; false when the handle is not a key.
bool Resolve(HKEY key, std::string* lowerPath) {
    // The root is a predefined handle with no entry in the handle map; its path is the empty
    // string.
    if (key == HKEY_CURRENT_USER) {
        *lowerPath = "";
        return true;
    }
    auto it = handles.find(key);
    if (it == handles.end())
        return false;
    *lowerPath = it->second;
    return true;
}

// Creates each missing level from the top, so a key's parents exist too: "Software\App" adds
// "Software", then "Software\App". Levels already there keep their values and their first
// spelling.
void CreatePath(const std::string& path) {
    std::string sofar;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        sofar = Join(sofar, path.substr(start, end - start));
        if (!keys.count(Lower(sofar)))
            keys[Lower(sofar)] = Key{sofar, {}};
        start = end + 1;
    }
}

// Names match without regard to case. The pointer leads into the key's vector, so it is good only
// until a value is added to that key.
RegValue* FindValue(Key& key, const std::string& name) {
    for (auto& [n, v] : key.values)
        if (Lower(n) == Lower(name))
            return &v;
    return nullptr;
}

// The key must already exist, since indexing the map would insert a blank one. Each open gets a
// handle of its own, tracked until RegCloseKeyUnreported ends it.
HKEY OpenHandle(const std::string& lowerPath) {
    HKEY h = NewHandle();
    handles[h] = lowerPath;
    TrackOpen(h, "key " + keys[lowerPath].path);
    return h;
}

// Where every call on a key starts: a fault asked for, a handle that is no
// key, a key deleted while a handle to it was open.
LSTATUS OpenKey(const char* function, HKEY key, Key** found) {
    // Asked before the handle is looked at, so a requested fault wins over a bad handle. The error
    // value is read only when ShouldFail returns true and has filled it in.
    DWORD error;
    if (ShouldFail(function, &error))
        return static_cast<LSTATUS>(error);
    std::string path;
    if (!Resolve(key, &path))
        return ERROR_INVALID_HANDLE;
    auto it = keys.find(path);
    if (it == keys.end())
        return ERROR_KEY_DELETED;
    *found = &it->second;
    return ERROR_SUCCESS;
}

std::string SubKeyPath(const Key& parent, LPCSTR subKey) {
    return Join(parent.path, subKey ? subKey : "");
}

// The root must be put back after the clear: OpenKey looks it up like any other key, and without
// it calls on HKEY_CURRENT_USER would return ERROR_KEY_DELETED.
void ResetRegistry() {
    keys.clear();
    keys[""] = Key{"", {}};
    handles.clear();
    writes.clear();
}

ResetHook hook(ResetRegistry);

} // namespace

bool RegistryHasKey(const std::string& path) {
    return keys.count(Lower(path)) != 0;
}

void RegistryCreateKey(const std::string& path) {
    CreatePath(path);
}

std::optional<RegValue> RegistryGet(const std::string& path, const std::string& name) {
    auto it = keys.find(Lower(path));
    if (it == keys.end())
        return std::nullopt;
    RegValue* v = FindValue(it->second, name);
    if (!v)
        return std::nullopt;
    // Returns a copy, so later changes to the registry don't show in it.
    return *v;
}

void RegistrySet(const std::string& path, const std::string& name, DWORD type,
                 const std::vector<BYTE>& data) {
    // Makes the key and its parents if needed, so a caller can set a value without creating the
    // key first. An existing value keeps its place and the spelling of its name; only type and
    // data change.
    CreatePath(path);
    Key& key = keys[Lower(path)];
    if (RegValue* v = FindValue(key, name))
        *v = RegValue{type, data};
    else
        key.values.push_back({name, RegValue{type, data}});
}

void RegistrySetNumber(const std::string& path, const std::string& name, DWORD value) {
    std::vector<BYTE> data(4);
    // Stores the number in the host's byte order; on a little-endian machine 1 becomes 01 00 00
    // 00.
    std::memcpy(data.data(), &value, 4);
    RegistrySet(path, name, REG_DWORD, data);
}

void RegistrySetText(const std::string& path, const std::string& name, const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    // The terminator is part of the stored data, so "ab" takes 3 bytes and a query reports a size
    // of 3.
    data.push_back(0);
    RegistrySet(path, name, REG_SZ, data);
}

std::vector<std::string>& RegistryWrites() {
    return writes;
}

} // namespace sim

using namespace sim;

static LSTATUS RegCreateKeyExUnreported(HKEY key, LPCSTR subKey, PHKEY result,
                                        LPDWORD disposition) {
    Key* parent;
    if (const LSTATUS status = OpenKey("RegCreateKeyExA", key, &parent))
        return status;
    const std::string path = SubKeyPath(*parent, subKey);
    // Has to be read before CreatePath, after which the key exists in either case and the
    // disposition would always say it was opened.
    const bool existed = keys.count(Lower(path)) != 0;
    CreatePath(path);
    *result = OpenHandle(Lower(path));
    if (disposition)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

static LSTATUS RegOpenKeyExUnreported(HKEY key, LPCSTR subKey, PHKEY result) {
    Key* parent;
    if (const LSTATUS status = OpenKey("RegOpenKeyExA", key, &parent))
        return status;
    // Unlike creation, opening adds nothing: a missing key is an error and the result is left
    // untouched.
    const std::string path = Lower(SubKeyPath(*parent, subKey));
    if (!keys.count(path))
        return ERROR_FILE_NOT_FOUND;
    *result = OpenHandle(path);
    return ERROR_SUCCESS;
}

static LSTATUS RegQueryValueExUnreported(HKEY key, LPCSTR name, LPDWORD type, LPBYTE data,
                                         LPDWORD size) {
    Key* k;
    if (const LSTATUS status = OpenKey("RegQueryValueExA", key, &k))
        return status;
    // A null name means the key's default value, stored under the empty name.
    RegValue* v = FindValue(*k, name ? name : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    // A null buffer with a size pointer asks for the length only and succeeds. A buffer that is
    // too small gets ERROR_MORE_DATA: for a 4-byte value and a size of 2, two bytes are
    // overwritten and the size becomes 4. The type is already filled in by then.
    const DWORD stored = static_cast<DWORD>(v->data.size());
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (data && *size < stored) {
        // The real registry leaves the buffer's contents undefined here;
        // scribble over it so that nothing can rely on what it holds.
        std::memset(data, 0xA5, *size);
        *size = stored;
        return ERROR_MORE_DATA;
    }
    if (data && stored)
        std::memcpy(data, v->data.data(), stored);
    *size = stored;
    return ERROR_SUCCESS;
}

static LSTATUS RegSetValueExUnreported(HKEY key, LPCSTR name, DWORD type, const BYTE* data,
                                       DWORD size) {
    Key* k;
    if (const LSTATUS status = OpenKey("RegSetValueExA", key, &k))
        return status;
    std::vector<BYTE> bytes(data, data + size);
    RegistrySet(k->path, name ? name : "", type, bytes);
    // Reached only after the value is stored, so a call that failed leaves no trace in the list.
    writes.push_back(name ? name : "");
    return ERROR_SUCCESS;
}

static LSTATUS RegCloseKeyUnreported(HKEY key) {
    auto it = handles.find(key);
    if (it == handles.end())
        return ERROR_INVALID_HANDLE;
    // A close that reports an error still leaves the handle unusable.
    handles.erase(it);
    TrackClose(key);
    DWORD error;
    // The fault is asked for only once the handle is known and gone; closing an unknown handle
    // returns before this.
    if (ShouldFail("RegCloseKey", &error))
        return static_cast<LSTATUS>(error);
    return ERROR_SUCCESS;
}

static LSTATUS RegDeleteKeyUnreported(HKEY key, LPCSTR subKey) {
    Key* parent;
    if (const LSTATUS status = OpenKey("RegDeleteKeyA", key, &parent))
        return status;
    const std::string path = Lower(SubKeyPath(*parent, subKey));
    // The empty path is the root, which must stay for the other calls to work.
    if (path.empty() || !keys.count(path))
        return ERROR_FILE_NOT_FOUND;
    if (HasChildren(path))
        return ERROR_ACCESS_DENIED; // a key with subkeys cannot be deleted
    keys.erase(path);
    return ERROR_SUCCESS;
}

// --- What the program did, as the calls report it ----------------------------------

namespace {

// Builds the name for a report and never fails: an unknown handle gives just the subkey, and a
// deleted key falls back to its lower-case path.
std::string KeyName(HKEY key, LPCSTR subKey) {
    std::string path;
    if (!Resolve(key, &path))
        return subKey ? subKey : "";
    auto it = keys.find(path);
    return Join(it == keys.end() ? path : it->second.path, subKey ? subKey : "");
}

} // namespace

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    const std::string what = Observed() ? KeyName(key, subKey) : "";
    // Kept in a local so that the report has the disposition even when the caller passed no
    // pointer for it.
    DWORD told = 0;
    const LSTATUS status = RegCreateKeyExUnreported(key, subKey, result, &told);
    if (disposition && status == ERROR_SUCCESS)
        *disposition = told;
    if (Observed())
        Report("RegCreateKeyExA", what, status, 0, told);
    return status;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    const std::string what = Observed() ? KeyName(key, subKey) : "";
    const LSTATUS status = RegOpenKeyExUnreported(key, subKey, result);
    if (Observed())
        Report("RegOpenKeyExA", what, status);
    return status;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                LPDWORD size) {
    const LSTATUS status = RegQueryValueExUnreported(key, name, type, data, size);
    // Data is reported only on success, when the size holds the number of bytes copied; after
    // ERROR_MORE_DATA the buffer contains only filler.
    if (Observed())
        Report("RegQueryValueExA", name ? name : "", status, 0, 0,
               status == ERROR_SUCCESS && data && size ? Head(data, *size) : "");
    return status;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data,
                              DWORD size) {
    const LSTATUS status = RegSetValueExUnreported(key, name, type, data, size);
    if (Observed())
        Report("RegSetValueExA", name ? name : "", status, 0, type,
               data ? std::string(reinterpret_cast<const char*>(data), size) : "");
    return status;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    // The name must be taken before the close, because the handle no longer resolves afterwards.
    const std::string what = Observed() ? KeyName(key, nullptr) : "";
    const LSTATUS status = RegCloseKeyUnreported(key);
    if (Observed())
        Report("RegCloseKey", what, status);
    return status;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    const std::string what = Observed() ? KeyName(key, subKey) : "";
    const LSTATUS status = RegDeleteKeyUnreported(key, subKey);
    if (Observed())
        Report("RegDeleteKeyA", what, status);
    return status;
}
