// A program that saves a file and ends as the player does: the end is prepared at the start and
// armed after the application. It waits for a byte on its input (to be moved into a cgroup
// first), saves three files of argv[2] bytes, argv[1] followed by 0, 1 and 2 (synced in the
// background), then returns 0.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/base/file_replace.h"
#include "platform/base/process_end.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    processend::Prepare();
    char go = 0;
    if (read(STDIN_FILENO, &go, 1) != 1)
        return 2;
    const std::vector<unsigned char> bytes(std::stoul(argv[2]), 0x5a);
    for (int i = 0; i < 3; ++i) {
        if (!ReplaceFileContents(argv[1] + std::to_string(i), bytes.data(), bytes.size()))
            return 3;
    }
    processend::Arm(0, std::chrono::seconds(5));
    return 0;
}
