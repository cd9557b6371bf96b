// quenmarl.exe: the tray program.
#include <windows.h>

#include "app/program.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The switches are looked for in the whole command line, the program path included.
    return quenmarl::RunProgram(instance, GetCommandLineW());
}
