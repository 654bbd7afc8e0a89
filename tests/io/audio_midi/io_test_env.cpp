// JACK client names no other process uses.
#include "jack_client_names.h"
#include "support/app_environment.h"

namespace {

const testing::Environment* const g_qtEnvironment = testing::AddGlobalTestEnvironment(
    new testenv::AppEnvironment("io_audio_midi_tests", {}, [] { testenv::UseOwnJackClientNames(); }));

} // namespace
