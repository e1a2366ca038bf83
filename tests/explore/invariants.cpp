// The explorer's checks of what the program holds, beside the model's: no
// two songs at once, nothing opened or written once Shutdown has run or the
// settings are deleted, and nothing left of the program at the end.
#include "tests/explore/life.h"

#include "platform/sim/sim.h"

#include <string>

namespace explore {

namespace {

// An open device that the program last tried to close and the sequencer
// refused: the system's doing, not a device the program forgot.
bool CloseRefused(MCIDEVICEID device) {
    return X->refusedCloses.count(device) != 0;
}

bool DeviceForgotten() {
    for (const sim::SequencerDevice& d : sim::SequencerDevices())
        if (!CloseRefused(d.id))
            return true;
    return false;
}

} // namespace

// After every step of the user or the world.
void Check(bool) {
    X->out.checks++;
    if (sim::PeakSequencerDevices() > 1 + static_cast<int>(X->leftoverDevices))
        Find("two sequencer devices were open at once");
    if (sim::CurrentProcess() != 1)
        return;
    auto judge = X->judges.find(1);
    if (judge != X->judges.end() && judge->second.end == Judge::EndDone && !X->atShutdown)
        X->atShutdown = ProgramCounters();
    if (X->atShutdown) {
        const Counters now = ProgramCounters();
        if (now.opens > X->atShutdown->opens || now.files > X->atShutdown->files ||
            now.searches > X->atShutdown->searches || now.archives > X->atShutdown->archives)
            Find("something was opened after Shutdown had run");
        if (now.timers > X->atShutdown->timers)
            Find("a timer was set after Shutdown had run");
        if (now.writes > X->atShutdown->writes || now.keys > X->atShutdown->keys)
            Find("the registry was written after Shutdown had run");
        if (DeviceForgotten())
            Find("a sequencer device is open after Shutdown had run");
    }
    if (X->writesAtDelete && ProgramCounters().writes > *X->writesAtDelete)
        Find("the registry was written after its deletion");
}

void CheckEnd() {
    // A loop that ended without the quit message had nothing left to wait
    // for; a start that failed before its loop has shown why.
    if (sim::Stuck())
        Find("the program waits for ever");
    if (DeviceForgotten())
        Find("a sequencer device is left open at the end");
    if (sim::TrayShown() && !X->trayRefused)
        Find("the tray icon is left behind at the end");
    if (sim::NamedObjectExists(kMutex))
        Find("the mutex is left behind at the end");
    for (const std::string& line : sim::OpenObjects()) {
        if (line.compare(0, 10, "sequencer ") == 0 &&
            CloseRefused(static_cast<MCIDEVICEID>(std::stoul(line.substr(10)))))
            continue;
        if (line.compare(0, 9, "midi out ") == 0 &&
            X->refusedPorts.count(line.substr(9, line.find(' ', 9) - 9)))
            continue;
        Find("left open at the end: " + line);
        break;
    }
}

void CheckNothingLeft() {
    // The mutex, the hand-off's block and the starts' counter.
    for (const char* name : {kMutex, "RONDELAY.SHARE", "RONDELAY.STARTS"})
        if (sim::NamedObjectExists(name))
            Find(std::string("the program left ") + name + " behind");
    // A temporary file that the system would not let the program delete,
    // or that it could not know to be its own (the mutex refused), is the
    // system's doing.
    for (const auto& [path, excused] : X->tempFiles)
        if (!excused && sim::FileExists(path))
            Find("the program left its temporary file " + path);
}

} // namespace explore
