// Low-level MIDI output: devices set by the test, exclusive ports, prepared
// headers, long messages that finish at once, later or never, and a record of
// the bytes each port received.
#include "platform/sim/kernel_internal.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

namespace sim {

namespace {

// Simulates the midiOut calls on devices that the test names, and records what is sent. Each
// exported call leaves the work to a static function of its own and reports the result when the
// run is observed. An open puts a Port into the handle map, and later calls find it there by
// handle. A long message is copied into the record at once, while its header goes back immediately
// or waits in the port's queue, as doneWhen says. Queued headers stay the program's memory, so
// freeing code has to go through ForgetMidiBuffersIn before they vanish.
const DWORD longestMessage = 65536;

struct Device {
    std::string name;
    // Anything but MMSYSERR_NOERROR is what midiOutGetDevCapsA returns for this device. The device
    // still counts and can still be opened.
    MMRESULT capsResult;
};

// What stands behind one open handle. The mapper has port 0 as well, so the mapper and device 0
// shut each other out.
struct Port {
    int port;
    bool mapper;
    std::vector<MIDIHDR*> queued; // buffers not yet given back
};

std::vector<Device> devices;
std::map<HMIDIOUT, Port> ports;
// Kept apart from the ports, so the record outlives the close of the port that sent it.
std::vector<MidiLongMessage> messages;
// Read when a message is sent and again after a sleep, so a change to AfterSleep also frees
// buffers queued under an earlier setting.
LongMessageDone doneWhen = LongMessageDone::AtOnce;

std::string PortName(const Port& p) {
    return p.mapper ? "mapper" : std::to_string(p.port);
}

// Two digits a byte with spaces between: the bytes 0xF0 0x7E 0x05 give "F0 7E 05". Four chars hold
// the two digits and the terminator.
std::string Hex(const BYTE* bytes, size_t n) {
    std::string out;
    char text[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(text, sizeof text, "%02X", bytes[i]);
        out += (i ? " " : "") + std::string(text);
    }
    return out;
}

// MHDR_PREPARED is left set, so the program may send the header again without preparing it anew.
// The port's queue is not touched here; callers with a queued header must also remove it there.
void GiveBack(MIDIHDR* header) {
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
}

// The port has finished sending: every queued buffer is given back.
void GiveBackQueued(Port& p) {
    // This writes into the program's headers, so each one still in the list must be live memory.
    for (MIDIHDR* header : p.queued)
        GiveBack(header);
    p.queued.clear();
}

// Where every call on an open port starts: a fault asked for, then the port
// behind the handle.
MMRESULT FindPort(const char* function, HMIDIOUT out, Port** port) {
    DWORD error;
    if (ShouldFail(function, &error))
        return error;
    auto it = ports.find(out);
    if (it == ports.end())
        return MMSYSERR_INVALHANDLE;
    *port = &it->second;
    return MMSYSERR_NOERROR;
}

// The port, then the header as Windows checks it: the size must cover the
// fields up to dwOffset.
MMRESULT CheckHeader(const char* function, HMIDIOUT out, LPMIDIHDR header, UINT size, Port** port) {
    // The fault and the handle come before the header, so a bad handle is the answer even when the
    // header is null too. The port is set once this step succeeds.
    if (const MMRESULT result = FindPort(function, out, port))
        return result;
    if (!header || size < offsetof(MIDIHDR, dwOffset))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// Ports are dropped without giving their buffers back, so the queued headers are not written to.
void ResetMidiOut() {
    devices.clear();
    ports.clear();
    messages.clear();
    doneWhen = LongMessageDone::AtOnce;
}

ResetHook hook(ResetMidiOut);

} // namespace

// Replaces the whole list and sets each capsResult to success, so SetMidiOutCapsResult has to come
// after it. Ports already open stay open.
void SetMidiOutDevices(const std::vector<std::string>& names) {
    devices.clear();
    for (auto& name : names)
        devices.push_back(Device{name, MMSYSERR_NOERROR});
}

void SetMidiOutCapsResult(UINT device, MMRESULT result) {
    // An index past the list is ignored.
    if (device < devices.size())
        devices[device].capsResult = result;
}

void SetLongMessageDone(LongMessageDone when) {
    doneWhen = when;
}

// The live list, not a copy: the caller can empty it between steps of a test.
std::vector<MidiLongMessage>& MidiLongMessages() {
    return messages;
}

// Joins the messages in the order they were sent. What went through the mapper counts as port 0.
std::vector<BYTE> MidiBytesReceived(int port) {
    std::vector<BYTE> out;
    for (auto& m : messages)
        if (m.port == port)
            out.insert(out.end(), m.bytes.begin(), m.bytes.end());
    return out;
}

bool MidiPortOpen(int port) {
    for (auto& [h, p] : ports)
        if (p.port == port)
            return true;
    return false;
}

UINT MidiOutCount() {
    return static_cast<UINT>(devices.size());
}

bool AnyMidiPortOpen() {
    return !ports.empty();
}

// To be called while the block can still be read: a header outside it is kept, but one whose data
// lies inside is dropped as well.
void ForgetMidiBuffersIn(const void* begin, SIZE_T size) {
    const BYTE* from = static_cast<const BYTE*>(begin);
    auto inside = [&](const void* p) {
        const BYTE* b = static_cast<const BYTE*>(p);
        // The end is exclusive: for 16 bytes at address 100, 115 is inside and 116 is not.
        return b >= from && b < from + size;
    };
    for (auto& [h, p] : ports) {
        for (auto it = p.queued.begin(); it != p.queued.end();) {
            // The header itself first: when it is what is freed, it must not be read.
            if (inside(*it) || inside((*it)->lpData)) {
                Misuse("GlobalFree of a buffer that MIDI port " + PortName(p) + " still holds");
                it = p.queued.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void MidiAfterSleep() {
    // Under the other settings a queued buffer stays with the port until midiOutReset.
    if (doneWhen == LongMessageDone::AfterSleep)
        for (auto& [h, p] : ports)
            GiveBackQueued(p);
}

} // namespace sim

using namespace sim;

static UINT GetNumDevsUnreported() {
    // The call has no error to give: a driver that fails counts no device.
    DWORD error;
    if (ShouldFail("midiOutGetNumDevs", &error))
        return 0;
    return MidiOutCount();
}

static MMRESULT GetDevCapsUnreported(UINT_PTR device, LPMIDIOUTCAPSA caps, UINT size) {
    DWORD error;
    if (ShouldFail("midiOutGetDevCapsA", &error))
        return error;
    // MIDI_MAPPER as a 32-bit UINT or widened to the pointer size.
    const bool mapper = device == MIDI_MAPPER || device == static_cast<UINT_PTR>(-1);
    if (!mapper && device >= devices.size())
        return MMSYSERR_BADDEVICEID;
    // The mapper needs a device to play on, so with an empty list it does not exist either.
    if (mapper && devices.empty())
        return MMSYSERR_BADDEVICEID;
    if (!caps || size == 0)
        return MMSYSERR_INVALPARAM;
    // Checked after the arguments, so a bad pointer is reported before the result the test set.
    // The mapper has no entry in the list and must not index it.
    if (!mapper && devices[device].capsResult != MMSYSERR_NOERROR)
        return devices[device].capsResult;
    MIDIOUTCAPSA full;
    std::memset(&full, 0, sizeof full);
    full.wMid = 1;
    // Device 0 gets 2, device 1 gets 3, so none of the first devices shares the mapper's 1.
    full.wPid = mapper ? 1 : static_cast<WORD>(device + 2);
    full.vDriverVersion = 0x0100;
    const std::string name = mapper ? "MIDI Mapper" : devices[device].name;
    // The name is cut to the field at a character boundary.
    size_t n = 0;
    // MAXPNAMELEN is 32, which leaves 31 bytes for text. After 30 single bytes a double-byte
    // character would need 30 + 2 = 32, so the loop stops at 30 rather than keep half of it.
    while (n < name.size()) {
        const size_t unit = IsCp932LeadByte(static_cast<unsigned char>(name[n])) ? 2 : 1;
        if (n + unit > MAXPNAMELEN - 1)
            break;
        n += unit;
    }
    // No terminator is written: the memset above left zeros behind the name.
    std::memcpy(full.szPname, name.data(), n);
    full.wTechnology = mapper ? MOD_MAPPER : MOD_MIDIPORT;
    full.wChannelMask = 0xFFFF;
    // A caller with a smaller structure gets just its front part, and nothing is written past the
    // size it gave.
    std::memcpy(caps, &full, size < sizeof full ? size : sizeof full);
    return MMSYSERR_NOERROR;
}

static MMRESULT OpenUnreported(LPHMIDIOUT out, UINT device) {
    DWORD error;
    const bool mapper = device == MIDI_MAPPER;
    const std::string name = mapper ? "mapper" : std::to_string(device);
    if (ShouldFail("midiOutOpen", &error)) {
        Note("midiOutOpen " + name + " -> error " + std::to_string(error));
        return error;
    }
    if (!out)
        return MMSYSERR_INVALPARAM;
    // The mapper plays on port 0, so the test for a busy port below looks at port 0 for it.
    const int port = mapper ? 0 : static_cast<int>(device);
    MMRESULT result = MMSYSERR_NOERROR;
    if (devices.empty() || (!mapper && device >= devices.size()))
        result = MMSYSERR_BADDEVICEID;
    else if (MidiPortOpen(port) || SequencerPlaysOn(port))
        result = MMSYSERR_ALLOCATED; // a port serves one client at a time
    if (result) {
        Note("midiOutOpen " + name + " -> error " + std::to_string(result));
        return result;
    }
    // Nothing is created before this point, so a failed open leaves neither a port nor a tracked
    // handle, and *out keeps its value.
    HMIDIOUT h = NewHandle();
    ports[h] = Port{port, mapper, {}};
    TrackOpen(h, mapper ? "midi out mapper (port 0)"
                        : "midi out " + std::to_string(port) + " " + devices[port].name);
    Note("midiOutOpen " + name);
    *out = h;
    return MMSYSERR_NOERROR;
}

static MMRESULT PrepareUnreported(HMIDIOUT out, LPMIDIHDR header, UINT size) {
    Port* p = nullptr;
    const MMRESULT checked = CheckHeader("midiOutPrepareHeader", out, header, size, &p);
    if (checked)
        return checked;
    if (!header->lpData)
        return MMSYSERR_INVALPARAM;
    // A header already prepared is left as it is. Clearing the flags of one that is still queued
    // would hide from the other calls that the port holds it.
    if (!(header->dwFlags & MHDR_PREPARED))
        header->dwFlags = (header->dwFlags | MHDR_PREPARED) & ~(MHDR_DONE | MHDR_INQUEUE);
    Note("midiOutPrepareHeader " + PortName(*p));
    return MMSYSERR_NOERROR;
}

static MMRESULT UnprepareUnreported(HMIDIOUT out, LPMIDIHDR header, UINT size) {
    Port* p = nullptr;
    const MMRESULT checked = CheckHeader("midiOutUnprepareHeader", out, header, size, &p);
    if (checked)
        return checked;
    // The program has to wait for the buffer or call midiOutReset first. A header that was never
    // prepared passes and also returns success.
    if (header->dwFlags & MHDR_INQUEUE) {
        Note("midiOutUnprepareHeader " + PortName(*p) + " -> still playing");
        return MIDIERR_STILLPLAYING;
    }
    header->dwFlags &= ~MHDR_PREPARED;
    Note("midiOutUnprepareHeader " + PortName(*p));
    return MMSYSERR_NOERROR;
}

static MMRESULT LongMsgUnreported(HMIDIOUT out, LPMIDIHDR header, UINT size) {
    Port* p = nullptr;
    const MMRESULT checked = CheckHeader("midiOutLongMsg", out, header, size, &p);
    if (checked)
        return checked;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    // Keeps a header from entering the queue twice, which would give it back twice.
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    // A length of exactly 65536 still passes; 65537 does not.
    if (!header->lpData || header->dwBufferLength == 0 || header->dwBufferLength > longestMessage)
        return MMSYSERR_INVALPARAM;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(header->lpData);
    // The bytes are copied now, so the program may reuse or free the buffer later without changing
    // the record.
    messages.push_back(MidiLongMessage{p->port, p->mapper,
                                       std::vector<BYTE>(bytes, bytes + header->dwBufferLength)});
    Note("midiOutLongMsg " + PortName(*p) + " " + Hex(bytes, header->dwBufferLength));
    if (doneWhen == LongMessageDone::AtOnce) {
        GiveBack(header);
    } else {
        // From here the port holds a bare pointer. MHDR_DONE is cleared so that a program polling
        // it does not take the last sending's flag for this one.
        header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        p->queued.push_back(header);
    }
    return MMSYSERR_NOERROR;
}

static MMRESULT ResetUnreported(HMIDIOUT out) {
    Port* p = nullptr;
    if (const MMRESULT result = FindPort("midiOutReset", out, &p))
        return result;
    // This gives buffers back under any doneWhen setting. The port stays open and the recorded
    // messages stay too.
    GiveBackQueued(*p);
    Note("midiOutReset " + PortName(*p));
    return MMSYSERR_NOERROR;
}

static MMRESULT CloseUnreported(HMIDIOUT out) {
    // A close that fails leaves the port open, as the real one does.
    Port* p = nullptr;
    if (const MMRESULT result = FindPort("midiOutClose", out, &p))
        return result;
    // One queued buffer is enough to refuse the close, so a program normally calls midiOutReset
    // before it.
    if (!p->queued.empty()) {
        Note("midiOutClose " + PortName(*p) + " -> still playing");
        return MIDIERR_STILLPLAYING;
    }
    // Noted before the erase, because p points into the map entry that the erase destroys.
    Note("midiOutClose " + PortName(*p));
    ports.erase(out);
    TrackClose(out);
    return MMSYSERR_NOERROR;
}

// --- What the program did, as the calls report it ----------------------------------

namespace {

// A handle that is not open gives an empty name, so a call on a bad handle can still be reported.
std::string PortOf(HMIDIOUT out) {
    auto it = ports.find(out);
    return it == ports.end() ? "" : PortName(it->second);
}

} // namespace

UINT WINAPI midiOutGetNumDevs() {
    const UINT count = GetNumDevsUnreported();
    if (Observed())
        Report("midiOutGetNumDevs", "", 0, 0, count);
    return count;
}

MMRESULT WINAPI midiOutGetDevCapsA(UINT_PTR device, LPMIDIOUTCAPSA caps, UINT size) {
    const MMRESULT result = GetDevCapsUnreported(device, caps, size);
    if (Observed())
        Report("midiOutGetDevCapsA", "", result, 0, static_cast<long long>(device),
               result == MMSYSERR_NOERROR && caps ? caps->szPname : "");
    return result;
}

MMRESULT WINAPI midiOutOpen(LPHMIDIOUT out, UINT device, DWORD_PTR, DWORD_PTR, DWORD) {
    const MMRESULT result = OpenUnreported(out, device);
    // Named by the device asked for, since a failed open has no handle to look up.
    if (Observed())
        Report("midiOutOpen", device == MIDI_MAPPER ? "mapper" : std::to_string(device), result);
    return result;
}

MMRESULT WINAPI midiOutPrepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size) {
    const MMRESULT result = PrepareUnreported(out, header, size);
    if (Observed())
        Report("midiOutPrepareHeader", PortOf(out), result);
    return result;
}

MMRESULT WINAPI midiOutUnprepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size) {
    const MMRESULT result = UnprepareUnreported(out, header, size);
    if (Observed())
        Report("midiOutUnprepareHeader", PortOf(out), result);
    return result;
}

MMRESULT WINAPI midiOutLongMsg(HMIDIOUT out, LPMIDIHDR header, UINT size) {
    const MMRESULT result = LongMsgUnreported(out, header, size);
    if (Observed())
        Report("midiOutLongMsg", PortOf(out), result, 0, 0,
               header && header->lpData ? Head(header->lpData, header->dwBufferLength) : "");
    return result;
}

MMRESULT WINAPI midiOutReset(HMIDIOUT out) {
    const MMRESULT result = ResetUnreported(out);
    if (Observed())
        Report("midiOutReset", PortOf(out), result);
    return result;
}

MMRESULT WINAPI midiOutClose(HMIDIOUT out) {
    // The name is taken before the close, because a successful close removes the handle that
    // PortOf looks up.
    const std::string port = Observed() ? PortOf(out) : "";
    const MMRESULT result = CloseUnreported(out);
    if (Observed())
        Report("midiOutClose", port, result);
    return result;
}
