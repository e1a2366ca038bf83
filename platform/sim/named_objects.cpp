// Named kernel objects shared by the simulated processes: mutexes and file
// mappings with their views, in one namespace, across processes.
#include "platform/sim/kernel_internal.h"

#include <cstring>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

namespace sim {

namespace {

// Simulates mutexes and pagefile mappings with reference counts. Objects live in one table by id,
// and each handle or view holds such an id together with the process that made it. Creating or
// opening adds a handle, mapping adds a view, and Release ends the object once both counts are
// zero. A mapping's bytes sit in a memfd, so its views share them whichever process mapped them.
// The exported calls wrap the static functions that do the work, and report the outcome when the
// run is observed.
const DWORD viewGranularity = 65536; // views start at multiples of this
// 16 MiB, or 16777216 bytes. A mapping of just this size is still made.
const DWORD mappingLimit = 16u << 20;

// Handles and views are counted apart, because a view keeps a mapping alive after its last handle
// is closed.
struct Object {
    std::string name; // "" for an unnamed object
    bool mutex;
    int handles;
    int views;
    // It is -1 for a mutex, which has no bytes, and Release closes it only when it is 0 or more.
    int memory; // a memfd holding a mapping's bytes, so views share them
    DWORD size; // a mapping's size
    bool write; // a mapping made with PAGE_READWRITE
};

struct Handle {
    int object;
    int process;
    // For a mutex this is 0.
    DWORD access; // FILE_MAP_READ / FILE_MAP_WRITE allowed through it
};

// Refers to the object and not to the handle it was mapped through, so that handle may be closed
// first. The length is kept because munmap needs it.
struct View {
    int object;
    size_t length;
    int process;
};

// Indexing with an unknown id would insert a blank object, so use only ids from FindNamed, a live
// handle or a live view.
std::map<int, Object> objects;
std::map<HANDLE, Handle> handles;
std::map<const void*, View> views;
// Ids start at 1, so that FindNamed can return 0 for no such object.
int nextObject = 1;

// Mutexes and mappings share the names, so callers must check the kind of what they get. The
// comparison is exact, upper and lower case included.
int FindNamed(const std::string& name) {
    for (auto& [id, o] : objects)
        if (!o.name.empty() && o.name == name)
            return id;
    return 0;
}

std::string Label(const Object& o) {
    return o.name.empty() ? "(unnamed)" : o.name;
}

// The object must be in the table already. The new handle belongs to the current process, and its
// count goes up here, so callers create objects with a count of 0.
HANDLE NewObjectHandle(int object, DWORD access) {
    Object& o = objects[object];
    o.handles++;
    HANDLE h = NewHandle();
    handles[h] = Handle{object, CurrentProcess(), access};
    std::string line = (o.mutex ? "mutex " : "mapping ") + Label(o);
    if (CurrentProcess() != 1)
        line += " (process " + std::to_string(CurrentProcess()) + ")";
    TrackOpen(h, line);
    return h;
}

// An object ends when its last handle and its last view are gone.
void Release(int object) {
    auto it = objects.find(object);
    if (it == objects.end() || it->second.handles > 0 || it->second.views > 0)
        return;
    if (it->second.memory >= 0)
        close(it->second.memory);
    objects.erase(it);
}

// No name at all is fine. With MAX_PATH at 260, a name of 260 bytes passes and one of 261 does
// not.
bool BadName(LPCSTR name) {
    return name && std::strlen(name) > MAX_PATH;
}

// Views are unmapped before the tables are cleared, since their lengths are stored there. Closing
// the memfds after that leaves no mapping's memory behind.
void ResetObjects() {
    for (auto& [address, v] : views)
        munmap(const_cast<void*>(address), v.length);
    for (auto& [id, o] : objects)
        if (o.memory >= 0)
            close(o.memory);
    objects.clear();
    handles.clear();
    views.clear();
    nextObject = 1;
}

ResetHook hook(ResetObjects);

} // namespace

bool CloseNamedObjectHandle(HANDLE h) {
    // Token handles are tried first. False then means the handle belongs to neither table, and
    // nothing has changed.
    if (CloseTokenHandle(h))
        return true;
    auto it = handles.find(h);
    if (it == handles.end())
        return false;
    // The id is copied because the erase makes the iterator invalid.
    const int object = it->second.object;
    handles.erase(it);
    TrackClose(h);
    objects[object].handles--;
    Release(object);
    return true;
}

void ReleaseProcessObjects(int pid) {
    // The handles are gathered first, because closing one erases it from the map this loop walks.
    std::vector<HANDLE> open;
    for (auto& [h, handle] : handles)
        if (handle.process == pid)
            open.push_back(h);
    for (HANDLE h : open)
        CloseNamedObjectHandle(h);
    std::vector<const void*> mapped;
    for (auto& [address, v] : views)
        if (v.process == pid)
            mapped.push_back(address);
    // Views go after the handles, so a mapping whose handles were all closed above ends here with
    // its last view.
    for (const void* address : mapped) {
        const int object = views[address].object;
        munmap(const_cast<void*>(address), views[address].length);
        views.erase(address);
        TrackClose(const_cast<void*>(address));
        objects[object].views--;
        Release(object);
    }
}

std::string NamedObjectOf(HANDLE h) {
    auto it = handles.find(h);
    return it == handles.end() ? "" : Label(objects[it->second.object]);
}

bool NamedObjectExists(const std::string& name) {
    return FindNamed(name) != 0;
}

// Reads the bytes through the memfd, so no view is needed and the counts stay as they are. A
// missing name or a mutex gives nullopt, as does a short read.
std::optional<std::vector<BYTE>> SharedMemory(const std::string& name) {
    const int id = FindNamed(name);
    if (!id || objects[id].mutex)
        return std::nullopt;
    std::vector<BYTE> bytes(objects[id].size);
    if (pread(objects[id].memory, bytes.data(), bytes.size(), 0) !=
        static_cast<ssize_t>(bytes.size()))
        return std::nullopt;
    return bytes;
}

} // namespace sim

using namespace sim;

static HANDLE CreateMutexUnreported(LPCSTR name) {
    if (FailWithLastError("CreateMutexA"))
        return nullptr;
    if (BadName(name)) {
        LastError() = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    // Null and "" both mean unnamed: each such call makes a new object and never finds an old one.
    const int existing = name && *name ? FindNamed(name) : 0;
    if (existing && !objects[existing].mutex) {
        LastError() = ERROR_INVALID_HANDLE; // the name belongs to an object of another kind
        return nullptr;
    }
    if (existing) {
        HANDLE h = NewObjectHandle(existing, 0);
        // The handle is valid all the same. A program that looks for a second instance of itself
        // reads this error after a call that succeeded.
        LastError() = ERROR_ALREADY_EXISTS;
        return h;
    }
    const int id = nextObject++;
    objects[id] = Object{name ? name : "", true, 0, 0, -1, 0, false};
    HANDLE h = NewObjectHandle(id, 0);
    // Cleared on success, so that an older ERROR_ALREADY_EXISTS is not taken for this call's
    // answer.
    LastError() = 0;
    return h;
}

static HANDLE CreateMappingUnreported(HANDLE file, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                                      LPCSTR name) {
    if (FailWithLastError("CreateFileMappingA"))
        return nullptr;
    if (file != INVALID_HANDLE_VALUE) {
        Misuse("CreateFileMappingA over a file is not simulated");
        LastError() = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (BadName(name)) {
        LastError() = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        LastError() = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // The most this handle will allow MapViewOfFile to ask for.
    const DWORD access = protect == PAGE_READWRITE ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
    const int existing = name && *name ? FindNamed(name) : 0;
    if (existing && objects[existing].mutex) {
        LastError() = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // The rights are those both sides allow: PAGE_READWRITE asked of a mapping made with
    // PAGE_READONLY leaves FILE_MAP_READ alone.
    if (existing) {
        // The object stays as its creator made it; the size asked is ignored.
        HANDLE h = NewObjectHandle(
            existing,
            access & (objects[existing].write ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ));
        LastError() = ERROR_ALREADY_EXISTS;
        return h;
    }
    // A mapping of the paging file needs a size.
    if (sizeLow == 0 && sizeHigh == 0) {
        LastError() = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (sizeHigh != 0 || sizeLow > mappingLimit) {
        LastError() = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    const int memory = memfd_create("sim-mapping", MFD_CLOEXEC);
    // A new memfd is empty; ftruncate gives it its size, filled with zeros. If that fails the
    // descriptor is closed here, as no object owns it yet.
    if (memory < 0 || ftruncate(memory, sizeLow) != 0) {
        if (memory >= 0)
            close(memory);
        LastError() = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    const int id = nextObject++;
    // The counts start at 0 and NewObjectHandle raises the first to 1.
    objects[id] = Object{name ? name : "", false, 0, 0, memory, sizeLow, protect == PAGE_READWRITE};
    HANDLE h = NewObjectHandle(id, access);
    LastError() = 0;
    return h;
}

static HANDLE OpenMappingUnreported(DWORD access, LPCSTR name) {
    if (FailWithLastError("OpenFileMappingA"))
        return nullptr;
    // An unnamed object cannot be opened this way; it is reached only through its handles.
    if (!name || !*name) {
        LastError() = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const int existing = FindNamed(name);
    if (!existing) {
        LastError() = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (objects[existing].mutex) {
        LastError() = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if ((access & FILE_MAP_WRITE) && !objects[existing].write) {
        LastError() = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // Write access lets a view read as well.
    const DWORD granted = access & FILE_MAP_WRITE ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
    // Success leaves the last error as it was, which is why the report below passes 0 when there
    // is a handle.
    return NewObjectHandle(existing, granted);
}

static LPVOID MapViewUnreported(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                SIZE_T bytes) {
    if (FailWithLastError("MapViewOfFile"))
        return nullptr;
    auto it = handles.find(mapping);
    if (it == handles.end() || objects[it->second.object].mutex) {
        LastError() = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    const Object& o = objects[it->second.object];
    const DWORD wanted = access & (FILE_MAP_READ | FILE_MAP_WRITE);
    // Every right wanted must be among the handle's. With FILE_MAP_WRITE as 2 and FILE_MAP_READ as
    // 4, write through a read handle gives 2 & ~4 = 2, so it is refused.
    if (!wanted || (wanted & ~it->second.access)) {
        LastError() = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // An offset of 65536 passes, 4096 does not.
    if (offsetHigh != 0 || offsetLow % viewGranularity != 0) {
        LastError() = ERROR_MAPPED_ALIGNMENT;
        return nullptr;
    }
    // The offset is compared first, because the unsigned subtraction would wrap if it were larger.
    // A mapping of 100000 bytes at offset 65536 has 34464 left, so a request for 34465 fails.
    if (offsetLow > o.size || bytes > o.size - offsetLow) {
        LastError() = ERROR_ACCESS_DENIED; // beyond the end of the object
        return nullptr;
    }
    // Zero bytes asks for the rest of the object. That is nothing when the offset equals the size,
    // and mmap accepts no empty length.
    const size_t length = bytes ? bytes : o.size - offsetLow;
    if (length == 0) {
        LastError() = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // A read view really is read-only: a write through it faults as on Windows.
    const int protection = wanted & FILE_MAP_WRITE ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = mmap(nullptr, length, protection, MAP_SHARED, o.memory, offsetLow);
    if (view == MAP_FAILED) {
        LastError() = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // This count keeps the object, and with it the memfd, when the program closes the mapping's
    // handle before the view.
    objects[it->second.object].views++;
    views[view] = View{it->second.object, length, CurrentProcess()};
    std::string line = "view of " + Label(o);
    if (CurrentProcess() != 1)
        line += " (process " + std::to_string(CurrentProcess()) + ")";
    TrackOpen(view, line);
    return view;
}

static BOOL UnmapViewUnreported(LPCVOID view) {
    DWORD error;
    // Asked before the lookup, so a fault set by the test is consulted even when the address is no
    // view.
    const bool fail = ShouldFail("UnmapViewOfFile", &error);
    auto it = views.find(view);
    if (it == views.end()) {
        Misuse("UnmapViewOfFile of an address that is no view");
        LastError() = ERROR_INVALID_ADDRESS;
        return FALSE;
    }
    const int object = it->second.object;
    munmap(const_cast<void*>(view), it->second.length);
    views.erase(it);
    TrackClose(const_cast<void*>(view));
    objects[object].views--;
    Release(object);
    // As with the closes, a failure reported here still unmaps.
    if (fail) {
        LastError() = error;
        return FALSE;
    }
    return TRUE;
}

// --- What the program did, as the calls report it ----------------------------------

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name) {
    HANDLE h = CreateMutexUnreported(name);
    if (Observed())
        Report("CreateMutexA", name ? name : "", h != nullptr, LastError());
    return h;
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCSTR name) {
    HANDLE h = CreateMappingUnreported(file, protect, sizeHigh, sizeLow, name);
    if (Observed())
        Report("CreateFileMappingA", name ? name : "", h != nullptr, LastError());
    return h;
}

HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
    HANDLE h = OpenMappingUnreported(access, name);
    if (Observed())
        Report("OpenFileMappingA", name ? name : "", h != nullptr, h ? 0 : LastError());
    return h;
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T bytes) {
    // Looked up only when observed; a handle that is not in the table gives an empty name.
    const std::string name = Observed() ? NamedObjectOf(mapping) : "";
    LPVOID view = MapViewUnreported(mapping, access, offsetHigh, offsetLow, bytes);
    if (Observed()) {
        // What a read view shows: the record up to its terminator.
        std::string shown;
        // Views with write access are left out, so only what a reader finds is reported.
        if (view && !(access & FILE_MAP_WRITE)) {
            const char* text = static_cast<const char*>(view);
            // The search stops at the view's length, so bytes without a terminator are not read
            // past its end.
            shown.assign(text, strnlen(text, views[view].length));
        }
        Report("MapViewOfFile", name, view != nullptr, view ? 0 : LastError(), 0, shown);
    }
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID view) {
    auto it = views.find(view);
    // Taken before the unmapping, which may end the object along with its name.
    const std::string name =
        Observed() && it != views.end() ? Label(objects[it->second.object]) : "";
    const BOOL ok = UnmapViewUnreported(view);
    if (Observed())
        Report("UnmapViewOfFile", name, ok, ok ? 0 : LastError());
    return ok;
}
