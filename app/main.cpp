// The entry point of RONDELAY.EXE alone; the host tests call RunProgram.
#include "app/shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR argument, int) {
    return RunProgram(instance, argument);
}
