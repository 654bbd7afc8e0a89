// The platform UI programs' application asks for a decimal-comma locale before it exists, as a
// user's desktop might.
#include <cstdlib>

#include "support/app_environment.h"

namespace {

const testing::Environment* const g_qtEnvironment = testing::AddGlobalTestEnvironment(
    new testenv::AppEnvironment("platform_ui_tests", [] { setenv("LC_ALL", "de_DE.UTF-8", 1); }));

} // namespace
