/*
 * Registers the test environment during static initialisation, before tests run.
 */
#include "support/app_environment.h"

namespace {

// Googletest owns and deletes this object.
const testing::Environment* const g_qtEnvironment =
    testing::AddGlobalTestEnvironment(new testenv::AppEnvironment("io_host_tests"));

} // namespace
