// Shared between the kernel and multimedia files of the simulation: how the
// sequencer and the archive library reach the files, and how one part of the
// simulated system tells another what happened. Never seen by tests.
#pragma once

#include "platform/sim/sim_internal.h"

namespace sim {

// A path resolved by the rules of Windows: the drive, the folders and the
// name, "." and ".." applied, trailing dots and spaces of the name dropped.
struct ResolvedPath {
    DWORD error = 0;                // the Win32 error when the path names nothing
    std::string full;               // "C:\A\B.MID", a drive's root "C:\"
    std::vector<std::string> parts; // the components after the drive
    bool trailingSeparator = false; // the path ended in a backslash
};
ResolvedPath ResolvePath(const char* path);

struct FolderEntry {
    std::string name; // as created
    bool folder;
    DWORD size;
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

// The MIDI output side, for the sequencer and for memory.cpp.
UINT MidiOutCount();
bool AnyMidiPortOpen();
// A block is being freed: a buffer that a port still holds in it is a fault.
void ForgetMidiBuffersIn(const void* begin, SIZE_T size);
// The world goes on during a Sleep: queued long messages may finish.
void MidiAfterSleep();

// The sequencer side, for midi_out.cpp: a port that a live play is using.
bool SequencerPlaysOn(int port);

} // namespace sim
