// One Qt application and the player's start-up services for every test of the binary.
#include <gtest/gtest.h>

#include "platform/arena/arena.h"
#include "platform/ui/application.h"
#include "player/exe_app.h"

namespace {

class PlayerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(ArenaReserve());
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        m_app = new CQtApplication(argc, argv);
        InitPlayerServices();
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    CQtApplication* m_app = nullptr;
};

const testing::Environment* const g_playerEnvironment =
    testing::AddGlobalTestEnvironment(new PlayerEnvironment);

} // namespace
