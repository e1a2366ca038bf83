// The command line of each process: the program's own name first, then what
// it was started with, as GetCommandLineW and GetCommandLineA give it.
#include "platform/sim/kernel_internal.h"

#include <map>

namespace sim {

namespace {

const char16_t programName[] = u"\"C:\\RONDELAY\\RONDELAY.EXE\"";

std::map<int, std::u16string> commandLines;
// The ANSI bytes a process was started with, where a test gave them; the
// others get the best fit of their wide line, as NT makes it.
std::map<int, std::string> ansiLines;
std::map<int, std::string> ansiCopies;

void ResetCommandLines() {
    commandLines.clear();
    ansiLines.clear();
    ansiCopies.clear();
}

ResetHook hook(ResetCommandLines);

std::u16string& WideLine() {
    auto it = commandLines.find(CurrentProcess());
    if (it == commandLines.end())
        it = commandLines.emplace(CurrentProcess(), programName).first;
    return it->second;
}

} // namespace

void SetCommandLine(const std::u16string& line) {
    commandLines[CurrentProcess()] = line;
    ansiLines.erase(CurrentProcess());
}

void SetAnsiCommandLine(const std::string& line) {
    commandLines[CurrentProcess()] = WidenCp932(line);
    ansiLines[CurrentProcess()] = line;
}

void SetArgument(const std::string& argument) {
    const std::u16string name = programName;
    SetAnsiCommandLine(std::string(name.begin(), name.end()) + " " + argument);
}

} // namespace sim

using namespace sim;

LPWSTR WINAPI GetCommandLineW() {
    // The 9x family's stub gives no text.
    static WCHAR none[1] = {0};
    if (WideStubbed("GetCommandLineW")) {
        if (Observed())
            Report("GetCommandLineW", "", 1, 0, 0, "");
        return none;
    }
    // A fault asked for gives no line at all, as some stubs do.
    DWORD ignored;
    if (ShouldFail("GetCommandLineW", &ignored)) {
        if (Observed())
            Report("GetCommandLineW", "", 0);
        return nullptr;
    }
    if (Observed())
        Report("GetCommandLineW", "", 1, 0, 0, Utf8(WideLine()));
    return WideLine().data();
}

LPSTR WINAPI GetCommandLineA() {
    CountCall("GetCommandLineA");
    auto it = ansiLines.find(CurrentProcess());
    std::string& copy = ansiCopies[CurrentProcess()];
    copy = it != ansiLines.end() ? it->second : AnsiBytes(WideLine());
    if (Observed())
        Report("GetCommandLineA", "", 1, 0, 0, copy);
    return copy.data();
}
