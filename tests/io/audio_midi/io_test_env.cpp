#include <gtest/gtest.h>

#include "jack_client_names.h"
#include "platform/ui/application.h"

namespace {

// One application object for every test of the binary, created before the first test, and JACK
// client names no other process uses.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "io_audio_midi_tests";
        static char* argv[] = {name, nullptr};
        m_app = new CQtApplication(argc, argv);
        testenv::UseOwnJackClientNames();
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    CQtApplication* m_app = nullptr;
};

const testing::Environment* const g_qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
