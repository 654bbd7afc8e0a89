#include "engine/automation.h"

// g_automating is an alias of g_deferRedraws (engine_env.cpp).
