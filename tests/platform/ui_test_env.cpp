// One application object for every test of the program, made before the first test and kept to
// the end: suites that made and deleted their own left the next without one, in some orders.
// It asks for a decimal-comma locale before the application exists, as a user's desktop might.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        static int argc = 1;
        static char name[] = "platform_ui_tests";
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
