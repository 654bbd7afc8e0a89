/*
 * Makes the folders a test run writes to: one temporary folder per process, created on first use
 * and removed by an exit handler, numbered folders below it, and an artefact folder that this code
 * leaves in place.
 */
#include "support/test_env.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testenv {

const std::string& TempDir() {
    // Never destroyed: the exit handler that removes the folder still reads it.
    static const std::string* dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fgtest-XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        auto* d = new std::string(p ? p : "");
        if (p)
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(TempDir(), ec);
            });
        return d;
    }();
    return *dir;
}

std::string MakeTempSubdir(const char* prefix) {
    // Shared by all prefixes and atomic: "a" then "b" give a0 and b1, even across threads.
    static std::atomic<int> counter{0};
    std::string d = TempDir() + "/" + prefix + std::to_string(counter++);
    std::filesystem::create_directories(d);
    return d;
}

std::string ArtefactDir() {
    const char* env = std::getenv("FG_TEST_ARTEFACTS");
    std::string d = env && *env ? env : (std::filesystem::current_path() / "artefacts").string();
    std::filesystem::create_directories(d);
    return d;
}

} // namespace testenv
