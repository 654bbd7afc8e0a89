// main() of every test binary: a predictable environment before any test runs.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/crt.h"
#include "platform/base/message_sink.h"
#include "support/test_env.h"

int main(int argc, char** argv) {
    const std::string tmp = testenv::TempDir();
    // Qt wants a private runtime folder; offscreen drawing needs no display.
    const std::string runtime = tmp + "/runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Options and data go to the test's own folders, never the user's.
    setenv("XDG_CONFIG_HOME", (tmp + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp + "/data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (tmp + "/documents").c_str(), 1);
    SetNumericLocaleC();

    // Message boxes never wait for a person in tests.
    static CMessageRecorder recorder;
    SetMessageSink(&recorder);

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
