// The scripted MCI sequencer: devices that hold their file open, routing to
// the MIDI output ports, plays that end when the test says, and the notices
// that Windows posts for them.
#include "platform/sim/kernel_internal.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

struct Device {
    SequencerDevice state;
    int hold;       // the song's file, open while the device is
    HANDLE tracked; // its line in OpenObjects()
};

std::vector<Device> devices; // in the order of opening
MCIDEVICEID nextId = 1;
int peak = 0;

Device* Find(MCIDEVICEID id) {
    for (auto& d : devices)
        if (d.state.id == id)
            return &d;
    return nullptr;
}

std::string Id(MCIDEVICEID id) {
    return std::to_string(id);
}

MCIERROR Failed(const std::string& line, MCIERROR error) {
    Note(line + " -> error " + std::to_string(error));
    return error;
}

bool SameText(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (x != *b)
            return false;
    }
    return *a == *b;
}

// Ends a pending play; its notice, if one was asked for, goes to its window.
bool Finish(Device& d, WPARAM status) {
    SequencerDevice& s = d.state;
    if (!s.playing || s.silent)
        return false;
    s.playing = false;
    if (!s.notify)
        return false;
    s.notify = false;
    Note("MM_MCINOTIFY " + Id(s.id) + " status " + std::to_string(status));
    PostMessageA(s.callback, MM_MCINOTIFY, status, static_cast<LPARAM>(s.id));
    return true;
}

// Where every command on an open device starts: a fault asked for, an id
// that names no open device; a failure is traced.
MCIERROR FindDevice(const char* command, MCIDEVICEID id, const std::string& line, Device** found) {
    DWORD error;
    if (ShouldFail(command, &error))
        return Failed(line, error);
    *found = Find(id);
    return *found ? 0 : Failed(line, MCIERR_INVALID_DEVICE_ID);
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSA* open) {
    const std::string path =
        open && (flags & MCI_OPEN_ELEMENT) && open->lpstrElementName ? open->lpstrElementName : "";
    const std::string line = "MCI_OPEN " + path;
    DWORD error;
    if (ShouldFail("MCI_OPEN", &error))
        return Failed(line, error);
    if (!open)
        return Failed(line, MCIERR_NULL_PARAMETER_BLOCK);
    if (!(flags & MCI_OPEN_TYPE) || !open->lpstrDeviceType ||
        !SameText(open->lpstrDeviceType, "sequencer"))
        return Failed(line, MCIERR_INVALID_DEVICE_NAME);
    if (!(flags & MCI_OPEN_ELEMENT) || !open->lpstrElementName)
        return Failed(line, MCIERR_UNSUPPORTED_FUNCTION); // a sequencer without a song
    // The sequencer reads the file while the device is open and lets others
    // read it, not write it.
    DWORD fileError;
    const int hold = HoldFile(open->lpstrElementName, GENERIC_READ, FILE_SHARE_READ, &fileError);
    if (!hold)
        return Failed(line, MCIERR_FILE_NOT_FOUND);
    const std::vector<BYTE>& bytes = HeldBytes(hold);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
        ReleaseFile(hold);
        return Failed(line, MCIERR_INVALID_FILE);
    }
    const MCIDEVICEID id = nextId++;
    HANDLE tracked = NewHandle();
    devices.push_back(Device{SequencerDevice{id, HeldPath(hold), -1, false, false, false, nullptr},
                             hold, tracked});
    if (static_cast<int>(devices.size()) > peak)
        peak = static_cast<int>(devices.size());
    TrackOpen(tracked, "sequencer " + Id(id) + " " + HeldPath(hold));
    open->wDeviceID = id;
    Note(line + " -> " + Id(id));
    return 0;
}

MCIERROR Set(MCIDEVICEID id, DWORD_PTR flags, const MCI_SEQ_SET_PARMS* set) {
    std::string line = "MCI_SET " + Id(id);
    if (set && (flags & MCI_SEQ_SET_PORT))
        line += " port " + std::to_string(set->dwPort);
    Device* d;
    if (const MCIERROR error = FindDevice("MCI_SET", id, line, &d))
        return error;
    if (!set)
        return Failed(line, MCIERR_NULL_PARAMETER_BLOCK);
    if (!(flags & MCI_SEQ_SET_PORT))
        return Failed(line, MCIERR_MISSING_PARAMETER);
    if (set->dwPort == MCI_SEQ_MAPPER)
        d->state.port = -1;
    else if (set->dwPort >= MidiOutCount())
        return Failed(line, MCIERR_SEQ_PORT_NONEXISTENT);
    else
        d->state.port = static_cast<int>(set->dwPort);
    Note(line);
    return 0;
}

MCIERROR Play(MCIDEVICEID id, DWORD_PTR flags, const MCI_PLAY_PARMS* play) {
    const std::string line = "MCI_PLAY " + Id(id);
    Device* d;
    if (const MCIERROR error = FindDevice("MCI_PLAY", id, line, &d))
        return error;
    if ((flags & MCI_NOTIFY) && !play)
        return Failed(line, MCIERR_NULL_PARAMETER_BLOCK);
    if (flags & MCI_WAIT)
        Misuse("MCI_PLAY with MCI_WAIT is not simulated");
    SequencerDevice& s = d->state;
    // A new play with notice supersedes the notice of the one before.
    if (s.playing && s.notify && !s.silent)
        Finish(*d, MCI_NOTIFY_SUPERSEDED);
    s.playing = true;
    s.notify = (flags & MCI_NOTIFY) != 0;
    s.callback = s.notify ? reinterpret_cast<HWND>(play->dwCallback) : nullptr;
    // Wine's sequencer cannot open a port that the program still holds: the
    // play is accepted, and then nothing plays and no notice ever comes.
    s.silent = AnyMidiPortOpen();
    Note(s.silent ? line + " (silent: a MIDI port is open)" : line);
    return 0;
}

MCIERROR Stop(MCIDEVICEID id) {
    const std::string line = "MCI_STOP " + Id(id);
    Device* d;
    if (const MCIERROR error = FindDevice("MCI_STOP", id, line, &d))
        return error;
    Note(line);
    Finish(*d, MCI_NOTIFY_ABORTED);
    d->state.playing = false;
    return 0;
}

MCIERROR Close(MCIDEVICEID id) {
    const std::string line = "MCI_CLOSE " + Id(id);
    Device* d;
    if (const MCIERROR error = FindDevice("MCI_CLOSE", id, line, &d))
        return error;
    Note(line);
    // Closing a playing device aborts its play, with the notice of a stop.
    Finish(*d, MCI_NOTIFY_ABORTED);
    ReleaseFile(d->hold);
    TrackClose(d->tracked);
    devices.erase(devices.begin() + (d - devices.data()));
    return 0;
}

void ResetSequencer() {
    devices.clear();
    nextId = 1;
    peak = 0;
}

ResetHook hook(ResetSequencer);

} // namespace

std::vector<SequencerDevice> SequencerDevices() {
    std::vector<SequencerDevice> out;
    for (auto& d : devices)
        out.push_back(d.state);
    return out;
}

int PeakSequencerDevices() {
    return peak;
}

bool EndPlay(WPARAM status) {
    for (auto it = devices.rbegin(); it != devices.rend(); ++it)
        if (it->state.playing)
            return Finish(*it, status);
    return false;
}

bool SequencerPlaysOn(int port) {
    for (auto& d : devices) {
        // The standard port is the mapper's, port 0.
        const int used = d.state.port < 0 ? 0 : d.state.port;
        if (d.state.playing && !d.state.silent && used == port)
            return true;
    }
    return false;
}

} // namespace sim

using namespace sim;

namespace {

MCIERROR SendUnreported(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param) {
    switch (message) {
    case MCI_OPEN: return Open(flags, reinterpret_cast<MCI_OPEN_PARMSA*>(param));
    case MCI_SET: return Set(device, flags, reinterpret_cast<const MCI_SEQ_SET_PARMS*>(param));
    case MCI_PLAY: return Play(device, flags, reinterpret_cast<const MCI_PLAY_PARMS*>(param));
    case MCI_STOP: return Stop(device);
    case MCI_CLOSE: return Close(device);
    default:
        return Failed("MCI command " + std::to_string(message) + " " + Id(device),
                      MCIERR_UNRECOGNIZED_COMMAND);
    }
}

} // namespace

MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags,
                                DWORD_PTR param) {
    const MCIERROR error = SendUnreported(device, message, flags, param);
    if (!Observed())
        return error;
    switch (message) {
    case MCI_OPEN: {
        const auto* open = reinterpret_cast<const MCI_OPEN_PARMSA*>(param);
        const Device* d = error || !open ? nullptr : Find(open->wDeviceID);
        Report("MCI_OPEN",
               open && (flags & MCI_OPEN_ELEMENT) && open->lpstrElementName ? open->lpstrElementName
                                                                            : "",
               error, 0, d ? d->state.id : 0,
               d ? Head(HeldBytes(d->hold).data(), HeldBytes(d->hold).size()) : "");
        break;
    }
    case MCI_SET: {
        const auto* set = reinterpret_cast<const MCI_SEQ_SET_PARMS*>(param);
        Report("MCI_SET", set ? std::to_string(set->dwPort) : "", error, 0, device);
        break;
    }
    case MCI_PLAY: {
        // A silent play is accepted and then plays nothing.
        const Device* d = Find(device);
        Report("MCI_PLAY", "", error, 0, device, d && d->state.silent ? "silent" : "");
        break;
    }
    case MCI_STOP: Report("MCI_STOP", "", error, 0, device); break;
    case MCI_CLOSE: Report("MCI_CLOSE", "", error, 0, device); break;
    default: break;
    }
    return error;
}

namespace sim {

// The sequencer's own texts cover its error numbers and nothing else; they
// are those of a Japanese Windows, in CP932.
std::optional<std::string> SequencerErrorText(MCIERROR error) {
    if (error <= MCIERR_BASE || error > MCIERR_BASE + 95)
        return std::nullopt;
    return "MCI エラー " + std::to_string(error);
}

} // namespace sim

BOOL WINAPI mciGetErrorStringA(MCIERROR error, LPSTR text, UINT size) {
    CountCall("mciGetErrorStringA");
    const auto known = SequencerErrorText(error);
    if (!text || size == 0 || !known)
        return FALSE;
    std::snprintf(text, size, "%s", AnsiBytes(WidenCp932(*known)).c_str());
    return TRUE;
}

// Found through GetProcAddress, as the program looks it up.
BOOL WINAPI mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT size) {
    if (WideStubbed("mciGetErrorStringW"))
        return FALSE;
    CountCall("mciGetErrorStringW");
    const auto known = SequencerErrorText(error);
    if (!text || size == 0 || !known)
        return FALSE;
    const std::u16string wide = WidenCp932(*known).substr(0, size - 1);
    std::memcpy(text, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return TRUE;
}
