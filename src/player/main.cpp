// The player: reserves low memory for compiled code, makes its resource area known, then runs
// the application.
#include <cstdio>

#include "platform/arena/arena.h"
#include "player/exe_app.h"
#include "player/program_area.h"

int main(int argc, char** argv) {
    if (!ArenaReserve()) {
        std::fprintf(stderr, "Out of memory: the code area could not be reserved\n");
        return 1;
    }
    RegisterPlayerResourceArea();
    CEXEApp app;
    const bool started = app.InitInstance(argc, argv);
    const int result = started ? app.Run() : 0;
    const int exitCode = app.ExitInstance();
    return started ? result : exitCode;
}
