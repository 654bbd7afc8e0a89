// The player: reserves low memory for compiled code, makes its resource area known, then runs
// the application. Its end after the application is bounded (platform/base/process_end.h).
#include <chrono>
#include <cstdio>

#include "platform/arena/arena.h"
#include "platform/base/process_end.h"
#include "player/exe_app.h"
#include "player/program_area.h"

int main(int argc, char** argv) {
    if (!ArenaReserve()) {
        std::fprintf(stderr, "Out of memory: the code area could not be reserved\n");
        return 1;
    }
    processend::Prepare();
    RegisterPlayerResourceArea();
    CEXEApp app;
    const bool started = app.InitInstance(argc, argv);
    const int result = started ? app.Run() : 0;
    const int exitCode = app.ExitInstance();
    const int code = started ? result : exitCode;
    // The application's teardown and the libraries' finalizers.
    processend::Arm(code, std::chrono::seconds(5));
    return code;
}
