// How the program runs: as an exported program, as the stand-alone player.
#pragma once

extern bool g_isExported;
extern bool g_isStandaloneExe;
