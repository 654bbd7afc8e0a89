#include "engine/wave_tables.h"

#include <cmath>

#include "platform/arena/arena.h"

double g_noteFrequencies[128];
float* g_sineTable = nullptr;
float* g_cosineTable = nullptr;
BYTE g_basicTablesBuilt = 0;

bool InitBasicTables() {
    if (g_basicTablesBuilt)
        return true;
    if (!g_sineTable)
        g_sineTable = static_cast<float*>(ArenaAlloc(sizeof(float) * kSineTableSize));
    if (!g_cosineTable)
        g_cosineTable = static_cast<float*>(ArenaAlloc(sizeof(float) * kSineTableSize));
    if (!g_sineTable || !g_cosineTable)
        return false;

    const double ratio = std::pow(2.0, 1.0 / 12.0);
    g_noteFrequencies[69] = 440.0;
    for (int n = 70; n < 128; ++n)
        g_noteFrequencies[n] = g_noteFrequencies[n - 1] * ratio;
    for (int n = 68; n >= 0; --n)
        g_noteFrequencies[n] = g_noteFrequencies[n + 1] / ratio;

    const double pi = 3.14159265358979323846;
    for (int i = 0; i < kSineTableSize; ++i) {
        double x = double(float(i)) * 2.0 * pi / kSineTableSize;
        g_sineTable[i] = float(std::sin(x));
        g_cosineTable[i] = float(std::cos(x));
    }
    g_basicTablesBuilt = 1;
    return true;
}

void FreeWaveTables() {
    ArenaFree(g_sineTable);
    ArenaFree(g_cosineTable);
    g_sineTable = nullptr;
    g_cosineTable = nullptr;
    g_basicTablesBuilt = 0;
}
