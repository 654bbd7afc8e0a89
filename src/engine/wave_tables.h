// Process-wide tables the oscillators and voice components read: MIDI note frequencies, a
// 65536-entry sine and cosine, and the band-limited saw and triangle sets. The tables sit in
// the low arena, since compiled code embeds their addresses.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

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
// The computed sets peak at exactly 1; a little room for rounding.
inline constexpr float kMaxWaveTableValue = 1.001f;

// Reads a cache file into set: true only for exactly kWaveSetBytes of values a computed set can
// hold, from a file and folder that only the user (or the system) owns and can write.
bool LoadWaveTableFile(const CString& path, float* set);
// Writes the set (through a temporary file renamed into place); false on failure.
bool SaveWaveTableFile(const CString& path, const float* set);

// ---- Sets of any size ----------------------------------------------------------------------------
// A set is count single-cycle tables of length floats, table t at float offset t * length; table t
// holds the partials up to its limit t. The saw and triangle sets above and the sets the wave table
// components make from points are all built and kept by the routines below.

class CSynth;

// The largest set one request may take: 8192 tables of 16384 floats (512 MiB).
inline constexpr std::size_t kMaxWaveSetBytes = std::size_t(2) * 16384 * 16384;
// Bytes kept after a set, so readers that load 32 bits at any byte stay inside the block.
inline constexpr std::size_t kWaveSetSlack = 4;

// Bytes of a set of count tables of length floats; 0 when either is below 1 or the set would
// exceed kMaxWaveSetBytes.
std::size_t WaveSetBytes(int length, int count);
// Zero-filled arena storage for such a set (with the slack): compiled code may hold its address.
// Null, with nothing allocated, when WaveSetBytes is 0 or the arena has no room.
float* AllocWaveSet(int length, int count);
void FreeWaveSet(float* set);

// Builds the tables in increasing order: table t = table t-1 + the terms table t adds (table -1 is
// all zeros). terms(t, row) writes length doubles into row and returns true, or returns false when
// table t adds nothing (it is then a copy of table t-1). Each sum is taken in double precision and
// rounded to float, so every table's running sum passes through the table before it.
// No table holds a sample that is not finite: a sum past the float range (finite points near the
// limit overshoot it once band-limited) is stored as the largest float of its sign, and that
// sample's running sum goes on from the exact sum, not from the bound.
template <class Terms> void AccumulateWaveSet(float* set, int length, int count, double* row, Terms&& terms) {
    constexpr double kTop = double(FLT_MAX);
    std::vector<double> beyond; // the exact sums of bounded samples, NaN elsewhere; made on need
    for (int t = 0; t < count; ++t) {
        float* table = set + std::size_t(t) * std::size_t(length);
        const float* prev = t > 0 ? table - length : nullptr;
        if (!terms(t, row)) {
            if (prev)
                std::memcpy(table, prev, sizeof(float) * std::size_t(length));
            else
                std::memset(table, 0, sizeof(float) * std::size_t(length));
            continue;
        }
        for (int k = 0; k < length; ++k) {
            double before = prev ? double(prev[k]) : 0.0;
            if (!beyond.empty() && !std::isnan(beyond[std::size_t(k)]))
                before = beyond[std::size_t(k)];
            const double sum = before + row[k];
            if (std::isnan(sum)) {
                table[k] = 0.0f;
            } else if (sum > kTop || sum < -kTop) {
                table[k] = float(sum > 0 ? kTop : -kTop);
                if (beyond.empty())
                    beyond.assign(std::size_t(length), std::numeric_limits<double>::quiet_NaN());
                beyond[std::size_t(k)] = sum;
                continue;
            } else {
                table[k] = float(sum);
            }
            if (!beyond.empty())
                beyond[std::size_t(k)] = std::numeric_limits<double>::quiet_NaN();
        }
    }
}

// Copies a set computed to the side over the live one under the engine's lock (when synth is
// given), so the running program reads the old tables or the new ones, never a mix.
void PublishWaveSet(CSynth* synth, float* live, const float* scratch, int length, int count);
