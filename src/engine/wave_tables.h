// Process-wide tables the oscillators and voice components read: MIDI note frequencies, a
// 65536-entry sine and cosine, and the band-limited saw and triangle sets. The tables sit in
// the low arena, since compiled code embeds their addresses.
#pragma once
#include <cstddef>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

inline constexpr int kSineTableSize = 65536;
inline constexpr int kWaveTableCount = 256;
inline constexpr int kWaveTableLength = 2048;
inline constexpr int kWaveSetFloats = kWaveTableCount * kWaveTableLength;
inline constexpr std::size_t kWaveSetBytes = sizeof(float) * kWaveSetFloats; // 2,097,152

extern double g_noteFrequencies[128];
extern float* g_sineTable;
extern float* g_cosineTable;
// Table j of a set holds partials 1..j; sample k of table j is at j * 2048 + k.
extern float* g_sawTables;
extern float* g_triangleTables;
extern BYTE g_basicTablesBuilt;
extern BYTE g_sawTablesStarted;
extern BYTE g_triangleTablesStarted;
// Set by the schematic loader: the set builders neither read nor write cache files.
extern BYTE g_noWaveTableFiles;

inline constexpr const char* kSawTableFileName = "\\saw2KtableKv.dat";
inline constexpr const char* kTriangleTableFileName = "\\tri2KtableKv.dat";

// Builds the note, sine and cosine tables once; false when the arena has no room.
bool InitBasicTables();

// Build a set once per process. The set is complete when the call returns: its address never
// changes afterwards and nothing writes into it while readers may use it.
void StartSawWaveTables();
void StartTriangleWaveTables();
// The builders (thread procedures; the argument is ignored). They fill an allocated set from
// the cache file when it is valid, else compute it and rewrite the file. The cache folder is
// GetModeDataFolder(); without one no file is read or written.
UINT BuildSawWaveTables(void* param);
UINT BuildTriangleWaveTables(void* param);

// Frees the four heap tables (at shut-down); the next engine and oscillator build them again.
void FreeWaveTables();

// The set computations, on caller memory of kWaveSetFloats floats (the basic tables must be
// built). Scaled by one factor for the whole set.
void ComputeSawWaveTables(float* set);
void ComputeTriangleWaveTables(float* set);
// Reads a cache file into set: true only for exactly kWaveSetBytes of finite floats.
bool LoadWaveTableFile(const CString& path, float* set);
// Writes the set (through a temporary file renamed into place); false on failure.
bool SaveWaveTableFile(const CString& path, const float* set);
