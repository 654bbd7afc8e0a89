// Process-wide tables the oscillators and voice components read: MIDI note frequencies and a
// 65536-entry sine and cosine. They sit in the low arena, since compiled code addresses them.
#pragma once
#include "platform/base/win_types.h"

inline constexpr int kSineTableSize = 65536;

extern double g_noteFrequencies[128];
extern float* g_sineTable;
extern float* g_cosineTable;
extern BYTE g_basicTablesBuilt;

// Builds the note, sine and cosine tables once; false when the arena has no room.
bool InitBasicTables();
// Frees the tables; the next InitBasicTables builds them again.
void FreeWaveTables();
