// A program for the Shell Execute tests. It writes its process id, its working folder (a line
// each) and its arguments (each ended by a zero byte) to $ARGREC_OUT, prints a line, behaves as $ARGREC_MODE
// says and then creates $ARGREC_OUT.done:
//   hold:<ms>     keeps its output open for that long
//   wait:<file>   waits (at most 20 s) until the file exists
//   talk          writes 4 MB to its output first
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* out = std::getenv("ARGREC_OUT");
    const char* mode = std::getenv("ARGREC_MODE");
    if (!out)
        return 2;
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    if (FILE* f = std::fopen(out, "wb")) {
        std::fprintf(f, "%d\n%s\n", int(getpid()), cwd);
        for (int i = 1; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        std::fclose(f);
    }
    std::printf("started\n");
    std::fflush(stdout);
    const std::string m = mode ? mode : "";
    if (m.rfind("hold:", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(m.c_str() + 5)));
    } else if (m.rfind("wait:", 0) == 0) {
        const std::string file = m.substr(5);
        for (int i = 0; i < 2000 && access(file.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (m == "talk") {
        static char block[65536];
        std::memset(block, 'x', sizeof block);
        for (int i = 0; i < 64; ++i)
            std::fwrite(block, 1, sizeof block, stdout);
        std::fflush(stdout);
    }
    if (FILE* f = std::fopen((std::string(out) + ".done").c_str(), "wb"))
        std::fclose(f);
    return 0;
}
