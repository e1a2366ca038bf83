// The entry point of RONDELAY.EXE alone; the host tests call RunProgram.
#include "app/shell.h"

// The ANSI argument holds a best fit of names beyond CP932; start-up reads
// the wide command line instead.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return RunProgram(instance);
}
