// The simulated multimedia and common dialogs as tests see them: MIDI output
// ports, the scripted MCI sequencer and the open-file dialog.
#pragma once

#include "platform/sim/sim.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// --- MIDI output ----------------------------------------------------------------
// The system's MIDI output devices by name, device number = index (none after
// Reset). MIDI_MAPPER stands for port 0, as Wine's mapper does by default.
void SetMidiOutDevices(const std::vector<std::string>& names);
// What midiOutGetDevCapsA answers for one device from now on (0: its caps).
void SetMidiOutCapsResult(UINT device, MMRESULT result);
// When a long message's buffer is given back (MHDR_DONE): at once (the
// default), at the next Sleep, or only by midiOutReset.
enum class LongMessageDone { AtOnce, AfterSleep, Never };
void SetLongMessageDone(LongMessageDone when);
struct MidiLongMessage {
    int port;
    bool viaMapper;
    std::vector<BYTE> bytes;
};
// Every long message sent, in order.
std::vector<MidiLongMessage>& MidiLongMessages();
// All bytes that reached one port, in order.
std::vector<BYTE> MidiBytesReceived(int port);
// True while a handle of the program holds the port open.
bool MidiPortOpen(int port);

// --- MCI sequencer ------------------------------------------------------------------
// Commands are traced as "MCI_OPEN C:\MIDI\A.MID -> 1", "MCI_SET 1 port 0",
// "MCI_PLAY 1", "MCI_STOP 1", "MCI_CLOSE 1" (failures end in " -> error N"),
// and each notice posted as "MM_MCINOTIFY 1 status 4". A command fails with
// sim::FailNext("MCI_PLAY", MCIERR_...). mciGetErrorStringA and W know the
// codes 257 to 351 ("MCI エラー 275", in the ANSI code page or wide) and no
// others; the wide one is found as GetProcAddress of winmm.dll.
struct SequencerDevice {
    MCIDEVICEID id;
    std::string path;
    int port;      // the routed output port, -1 for the standard port
    bool playing;  // a play has been started and has not ended
    bool notify;   // that play will post a notice when it ends
    bool silent;   // it started while a MIDI port was open: nothing plays, no notice
    HWND callback; // the window that receives the notice
};
// The open devices in the order of opening.
std::vector<SequencerDevice> SequencerDevices();
// The most devices that were open at the same time since Reset; the program
// must never have more than one.
int PeakSequencerDevices();
// The song of the playing device ends (with several, the last opened): its
// notice MM_MCINOTIFY (wParam status, lParam the device id) is posted to its
// window. False when no notice was posted (nothing playing, no notify, silent).
bool EndPlay(WPARAM status = MCI_NOTIFY_SUCCESSFUL);

// The sequencer's text for an error code in CP932, nullopt when it has none.
std::optional<std::string> SequencerErrorText(MCIERROR error);

// --- Open-file dialog -------------------------------------------------------------
struct OpenDialogRecord {
    DWORD structSize;
    HWND owner;
    std::optional<std::string> title;
    std::vector<std::pair<std::string, std::string>> filters; // shown text, pattern
    DWORD filterIndex;
    std::string file; // what lpstrFile held when the dialog opened
    DWORD maxFile;
    std::optional<std::string> initialDir;
    DWORD flags;
    bool ownerInForeground; // the last SetForegroundWindow before it named the owner
    bool wide = false;      // GetOpenFileNameW: the texts above are the best fit of wide ones
    std::u16string wideInitialDir = {};
};
std::vector<OpenDialogRecord>& OpenDialogs();
// The user at the open dialog: the full path chosen, or nullopt for Cancel
// (the default). Messages that reach the queue meanwhile are dispatched.
extern std::function<std::optional<std::string>(const OpenDialogRecord&)> onOpenDialog;
// The same user choosing a wide path, for GetOpenFileNameW; when unset,
// GetOpenFileNameW takes onOpenDialog's choice widened.
extern std::function<std::optional<std::u16string>(const OpenDialogRecord&)> onOpenDialogW;

} // namespace sim
