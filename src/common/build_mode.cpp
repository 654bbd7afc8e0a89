/*
 * Defines the two run mode flags, both false at start.
 */
#include "common/build_mode.h"

bool g_isExported = false;
bool g_isStandaloneExe = false;
