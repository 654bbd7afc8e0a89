// The player's start-up services beside the application, in the arena the player reserves.
#include "platform/arena/arena.h"
#include "player/exe_app.h"
#include "support/app_environment.h"

namespace {

const testing::Environment* const g_playerEnvironment =
    testing::AddGlobalTestEnvironment(new testenv::AppEnvironment(
        "app_tests", [] { ASSERT_TRUE(ArenaReserve()); }, [] { InitPlayerServices(); }));

} // namespace
