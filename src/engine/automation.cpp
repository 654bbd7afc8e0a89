#include "engine/automation.h"

std::atomic<bool> g_automating{false};
