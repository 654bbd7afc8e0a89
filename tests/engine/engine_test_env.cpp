/*
 * Registers one application environment with GoogleTest during static initialization, before tests
 * run.
 */
#include "support/app_environment.h"

namespace {

const testing::Environment* const g_qtEnvironment =
    testing::AddGlobalTestEnvironment(new testenv::AppEnvironment("engine_tests"));

} // namespace
