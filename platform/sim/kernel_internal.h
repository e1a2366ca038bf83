// Shared between the kernel and multimedia files of the simulation: how the
// sequencer and the archive library reach the files, and how one part of the
// simulated system tells another what happened. Never seen by tests.
#pragma once

#include "platform/sim/sim_internal.h"

#include <optional>
#include <string>

namespace sim {

// A path resolved by the rules of Windows: the drive, the folders and the
// name, "." and ".." applied, trailing dots and spaces of the name dropped.
struct ResolvedPath {
    DWORD error = 0;                // the Win32 error when the path names nothing
    std::string full;               // "C:\A\B.MID", a drive's root "C:\"
    std::vector<std::string> parts; // the components after the drive
    bool trailingSeparator = false; // the path ended in a backslash
};
// With wideKeys the path comes from a wide call (KeyPath): its length has
// been checked there, and a component may be a WideKey.
ResolvedPath ResolvePath(const char* path, bool wideKeys = false);
// A path as an A call of the program gives it: bytes of the ANSI code page,
// which a system whose page is not 932 reads as the wide name they spell.
ResolvedPath ResolveAnsiPath(const char* path);

// A name that CP932 cannot write is kept under a key that no ANSI path can
// spell: this mark, then the hex digits of its UTF-16 units.
constexpr char wideKeyMark = '\x01';
// The name's CP932 bytes when it has an exact form, else its key.
std::string WideKey(const std::u16string& name);
std::u16string WideName(const std::string& keyName);
// A wide path with each component as WideKey makes it.
std::string KeyPath(const std::u16string& path);
// A stored path for people: keys shown as UTF-8.
std::string DisplayPath(const std::string& path);

struct FolderEntry {
    std::string name; // as created; a WideKey for a name that CP932 cannot write
    bool folder;
    DWORD size;
    std::u16string wide;   // the name for the wide calls
    std::string shortName; // "" when it has none
};
// The entries of an existing folder (a full path of ResolvePath), in no
// particular order; false when there is no such folder.
bool ListFolder(const std::string& full, std::vector<FolderEntry>* entries);
// ERROR_PATH_NOT_FOUND when a folder on the way to the path is missing.
DWORD CheckFoldersOnTheWay(const ResolvedPath& path);

// A file opened by a part of the system (the sequencer, the archive
// library), with the same sharing rules as the program's own opens. Returns
// a hold id above 0, or 0 with the Win32 error in *error.
int HoldFile(const char* path, DWORD access, DWORD share, DWORD* error);
const std::vector<BYTE>& HeldBytes(int hold);
std::string HeldPath(int hold);
void ReleaseFile(int hold);

// CloseHandle for the handles of named_objects.cpp; false when h is not one.
bool CloseNamedObjectHandle(HANDLE h);
// A process has ended: Windows closes its handles and unmaps its views.
void ReleaseProcessObjects(int pid);
// The name of the named object behind a handle, "" when it is none.
std::string NamedObjectOf(HANDLE h);

// The MIDI output side, for the sequencer and for memory.cpp.
UINT MidiOutCount();
bool AnyMidiPortOpen();
// A block is being freed: a buffer that a port still holds in it is a fault.
void ForgetMidiBuffersIn(const void* begin, SIZE_T size);
// The world goes on during a Sleep: queued long messages may finish.
void MidiAfterSleep();

// The sequencer side, for midi_out.cpp: a port that a live play is using.
bool SequencerPlaysOn(int port);

// A code page as Windows converts it (932, 1252, 936, 949). A byte that is
// no character becomes U+30FB in 932 and '?' in the others, and sets *invalid.
std::u16string Widen(UINT page, const std::string& text, bool* invalid = nullptr);
// The exact form, nullopt when a character has none.
std::optional<std::string> Narrow(UINT page, const std::u16string& text);
// As an A call converts (bestFit) or WC_NO_BEST_FIT_CHARS does: '?' where
// nothing fits.
std::string BestFit(UINT page, const std::u16string& text, bool bestFit = true,
                    bool* usedDefault = nullptr);
bool IsLeadByteOf(UINT page, unsigned char c);
// Installed and known to the simulation.
bool CodePageKnown(UINT codePage);
// Code page 932, the page of the file system's stored names.
std::u16string WidenCp932(const std::string& text, bool* invalid = nullptr);
std::optional<std::string> NarrowCp932(const std::u16string& text);
std::string BestFitCp932(const std::u16string& text, bool bestFit = true,
                         bool* usedDefault = nullptr);
// What an A call answers with: the best fit in the ANSI code page.
std::string AnsiBytes(const std::u16string& text);
// The system's path for an A call: as stored on a system of 932, else the
// wide path's best fit in the ANSI code page.
std::string AnsiPathOf(const std::string& stored, const std::u16string& wide);
std::string Utf8(const std::u16string& text);
// A counted or (units < 0) zero-terminated wide text.
std::u16string WideText(LPCWSTR text, int units = -1);

// Processes that interleave (scheduler.cpp): true while another process
// than the adopter's has a thread of its own; that process's thread lives;
// the running process's wait until
// `until` holds, or (timed) the clock reaches `wake`, or (idle) nothing else
// can run, with the others running meanwhile; whether `until` held. Alone,
// a timed wait only moves the clock.
bool Interleaving();
bool HasThread(int pid);
bool WaitUntil(const std::function<bool()>& until, bool timed, DWORD wake, bool idle);
// The windows' side (windows.cpp): the process that runs now, a process
// whose thread takes no messages, and the messages that another process
// has sent to the current one and that it has not yet taken.
void SwitchCurrentProcess(int pid);
bool ProcessHung(int pid);
bool SentWaiting();
// The same for any process; MessagesFor counts posted messages and the quit too.
bool SentTo(int pid);
bool MessagesFor(int pid);
// Handles the first of them, as a wait of the thread does; false when none.
bool DeliverSentMessage();

} // namespace sim

// winmm's wide error text, which the program looks up.
BOOL WINAPI mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT size);
