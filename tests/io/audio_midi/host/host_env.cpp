#include <gtest/gtest.h>

#include "platform/ui/application.h"

namespace {

// One application object for every test of the binary.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "io_host_tests";
        static char* argv[] = {name, nullptr};
        m_app = new CQtApplication(argc, argv);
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
