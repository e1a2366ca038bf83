// The command line of each process, as GetCommandLineW gives it: the
// program's own name first, then what it was started with.
#include "platform/sim/kernel_internal.h"

#include <map>

namespace sim {

namespace {

std::map<int, std::u16string> commandLines;

void ResetCommandLines() {
    commandLines.clear();
}

ResetHook hook(ResetCommandLines);

} // namespace

void SetCommandLine(const std::u16string& line) {
    commandLines[CurrentProcess()] = line;
}

void SetArgument(const std::string& argument) {
    SetCommandLine(u"\"C:\\RONDELAY\\RONDELAY.EXE\" " + WidenCp932(argument));
}

} // namespace sim

using namespace sim;

LPWSTR WINAPI GetCommandLineW() {
    // The 9x family's stub gives no text.
    static WCHAR none[1] = {0};
    if (WideStubbed("GetCommandLineW"))
        return none;
    CountCall("GetCommandLineW");
    auto it = commandLines.find(CurrentProcess());
    if (it == commandLines.end())
        it = commandLines.emplace(CurrentProcess(), u"\"C:\\RONDELAY\\RONDELAY.EXE\"").first;
    return it->second.data();
}
