// The explorer's own records, shared by its files: the schedule, the world,
// the program's waits and what the invariants need to know.
#pragma once

#include "tests/explore/explorer.h"
#include "tests/explore/model.h"

#include "app/shell.h"
#include "platform/sim/sim.h"
#include "settings/settings.h"

#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace explore {

const char kKey[] = "Software\\TALVIK\\RONDELAY";
const char kMutex[] = "RONDELAY.MUTEX1";
const UINT kQueryEndSession = 0x0011;
const WPARAM kScClose = 0xF060;
const DWORD kClassAlreadyExists = 1410;
const DWORD kTimeout = 1460;
const UINT kDpiChanged = 0x02E0; // WM_DPICHANGED
const int kShowRestore = 9;      // SW_RESTORE
// The bounds of a schedule: system calls between two steps of the user or
// the world, virtual time in all, and the wait of a second start.
const long kCallsPerStep = 200000;
const DWORD kScheduleTime = 3 * 3600 * 1000;
const DWORD kStartBound = 130 * 1000;
// A life: kLifeSteps to three times as many steps of the user and the
// world, over as many runs of the program as it takes, kRunsAtMost.
const int kLifeSteps = 20;
const int kRunsAtMost = 6;
HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x400000);

// Where the program waits while the user or the world acts.
enum Wait { AtIdle, InBox, InDialog, InPopup, InOpenDialog, InSleep };
const char* const waitNames[] = {"idle", "box", "dialog", "tray menu", "open dialog", "sleep"};

struct Counters {
    long opens = 0, timers = 0, writes = 0, keys = 0, files = 0, searches = 0, archives = 0;
};

Counters CountersNow();
Counters Add(Counters a, const Counters& b, int sign);

// The process-wide records of one copy of the program; the second start
// runs the same code in the same address space, so they are swapped at
// every change of process. Start-up up to its hand-off touches no others.
struct Image {
    Settings settings;
    ShellState shell;
};

// A song whose name CP932 cannot write: by its UTF-8 form (as the
// simulation records what opens), its UTF-16 one, and its short path ("" when
// it has none).
struct WideFile {
    std::string utf8;
    std::u16string wide;
    std::string shortPath;
};

// The state of one life.
struct Life {
    // What the program did, call by call, and what the user and the world
    // did meanwhile: the model's input.
    std::vector<sim::Call> timeline;
    // The model's judge of each process of the program.
    std::map<int, Judge> judges;
    DWORD majorVersion = 4;
    std::vector<std::string> devices; // the system's MIDI output devices now
    // Sequencer devices whose last close the sequencer refused, in any run.
    std::set<long long> refusedCloses;
    // The same for MIDI output ports ("mapper", "0", ...).
    std::set<std::string> refusedPorts;
    // The temporary files the program wrote, and whether the system has
    // excused what is left of each since it was last written (a refused
    // deletion, a refused mutex).
    std::map<std::string, bool> tempFiles;
    // Devices that an earlier run left open: they stay open, as on Windows.
    size_t leftoverDevices = 0;
    // The schedule.
    const uint8_t* bytes = nullptr;
    size_t size = 0, pos = 0;
    uint64_t seed = 0;
    bool fromSeed = false;
    int stepsLeft = 0;     // of this run
    int lifeSteps = 0;     // of the schedule, for the runs still to come
    bool longLife = false; // closes are rare in this run
    bool listener = false; // the user of this life mostly listens
    Outcome out;
    // The world.
    bool shellStopped = false;
    // A refused tray call leaves the icon as it was, and a refused priority
    // change the priority: failures of the system, not of the program.
    bool trayRefused = false;
    bool priorityRefused = false;
    bool registryRefused = false;
    std::vector<std::string> files;                // paths the user may choose or hand over
    std::map<std::string, std::vector<BYTE>> gone; // files another program took away
    // The program's process and its waits, innermost last.
    std::vector<Wait> waits;
    bool ownerDisabled = false; // a box owned by the main window is open
    int depth = 0;
    bool killed = false; // the session ended: Windows ends the process
    bool inLoop = false; // the program's start-up has reached its message loop
    bool windingDown = false;
    int windDownIdles = 0;
    // Second starts.
    int senders = 0; // second starts running now
    int nextProcess = 2;
    std::map<int, DWORD> startedAt; // by process: when each second start began
    bool hung = false;              // the program's thread takes no messages for a while
    std::map<int, Image> images;
    // What process 1 has done, counted apart from the other processes.
    std::map<int, Counters> perProcess;
    Counters switchedIn;
    std::optional<Counters> atShutdown;
    std::optional<long> writesAtDelete;
    bool windows9x = false; // the system is Windows 95, 98 or Me
    // Names beyond CP932 (world.cpp) and what the user named of them.
    std::vector<WideFile> wideFiles;
    std::string twin; // the best fit of a wide name, a file beside it; "" when none
};

extern Life* X;

// The schedule's next choice, from 0 to n - 1; 0 is the calm one.
unsigned Pick(unsigned n);
// CP932 texts of the program, readable in the replay.
std::string Readable(const std::string& cp932);
void Log(const std::string& line);
void Find(const std::string& what);
// A bound was passed: the finding, then the schedule ends at once (thrown
// through the program's code back to the run).
[[noreturn]] void FindHang(const std::string& what);

// What the user and the world did, for the model: a call of process 0 (or
// of the process whose dialog the user acts in).
void Record(const char* function, const std::string& object, long long number = 0,
            long long result = 0, const std::string& data = "");
void SetDevices(const std::vector<std::string>& names);
// The model's judge of a process that starts now with the argument.
void StartJudge(int pid, const std::string& argument);
// The judge follows its process up to now; its finding becomes the life's.
void Judged(int pid, bool ended);

// An archive of each method of the archive library, with a song "a.mid"
// in a folder's company (made by the build from the fuzz corpus).
extern const std::vector<std::vector<BYTE>> kCompressedArchives;

// The world (world.cpp).
void BuildWorld();
void VanishOrAppear();
// A failure of the system, now or after a few calls.
void InjectFault();
void ForgeNotice();
void BuildWideWorld();
// Any path the user may choose, wide ones (in UTF-8) among them.
std::string AnyPath();
const WideFile* WideOf(const std::string& path);
// The start's command line, in its wide form when it names a wide file.
void SetStart(const std::string& argument);

// The program's process.
Counters ProgramCounters();
HWND MainWindow();
bool Dispatching();

// The invariants (invariants.cpp).
void Check(bool quiet);
void CheckEnd();
// After the last run: nothing of the program is left but its registry key.
void CheckNothingLeft();

} // namespace explore
