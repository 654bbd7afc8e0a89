#include "engine/wave_tables.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "platform/arena/arena.h"
#include "platform/base/file_replace.h"
#include "platform/base/paths.h"

double g_noteFrequencies[128];
float* g_sineTable = nullptr;
float* g_cosineTable = nullptr;
float* g_sawTables = nullptr;
float* g_triangleTables = nullptr;
BYTE g_basicTablesBuilt = 0;
BYTE g_sawTablesStarted = 0;
BYTE g_triangleTablesStarted = 0;
BYTE g_noWaveTableFiles = 0;

namespace {

// Starting and freeing the sets; oscillators may be created on more than one thread.
std::recursive_mutex g_setMutex;

struct WaveSetKind {
    BYTE* started;
    float** set;
    const char* fileName;
    void (*compute)(float*);
};

const WaveSetKind kSaw{&g_sawTablesStarted, &g_sawTables, kSawTableFileName, ComputeSawWaveTables};
const WaveSetKind kTriangle{&g_triangleTablesStarted, &g_triangleTables, kTriangleTableFileName,
                            ComputeTriangleWaveTables};

// Table j = table j-1 plus partial j, each addition rounded back to float: the same sums, in the
// same order, as adding the partials 1..j into every table one partial at a time.
void ComputeSet(float* set, const float* wave, int (*partial)(int), float (*amplitude)(int)) {
    std::vector<double> row(kWaveTableLength);
    AccumulateWaveSet(set, kWaveTableLength, kWaveTableCount, row.data(), [&](int j, double* terms) {
        if (j == 0)
            return false;
        const double a = amplitude(j);
        const int step = 32 * partial(j);
        for (int k = 0; k < kWaveTableLength; ++k)
            terms[k] = a * double(wave[(step * k) & 0xFFFF]);
        return true;
    });
    float maximum = -1000.0f;
    for (int i = 0; i < kWaveSetFloats; ++i)
        maximum = std::max(maximum, set[i]);
    const float scale = 1.0f / maximum;
    for (int i = 0; i < kWaveSetFloats; ++i)
        set[i] *= scale;
}

// The program's folder when exported, else the module library folder.
CString CachePath(const char* fileName) {
    CString folder = GetModeDataFolder();
    if (folder.IsEmpty())
        return CString();
    return folder + fileName;
}

UINT BuildSet(const WaveSetKind& kind) {
    InitBasicTables();
    float* set = *kind.set;
    if (!set || !g_sineTable || !g_cosineTable)
        return 0;
    const CString path = g_noWaveTableFiles ? CString() : CachePath(kind.fileName);
    // A missing, short, long or damaged file is recomputed and written again.
    if (!path.IsEmpty() && LoadWaveTableFile(path, set))
        return 0;
    kind.compute(set);
    if (!path.IsEmpty())
        SaveWaveTableFile(path, set);
    return 0;
}

void StartSet(const WaveSetKind& kind, UINT (*build)(void*)) {
    std::lock_guard<std::recursive_mutex> lock(g_setMutex);
    if (*kind.started)
        return;
    *kind.started = 1;
    if (!*kind.set)
        *kind.set = AllocWaveSet(kWaveTableLength, kWaveTableCount);
    if (!*kind.set) {
        // No room: a later oscillator tries again.
        *kind.started = 0;
        return;
    }
    // Filled before any reader can take the address: compiled code embeds it when assembled.
    build(nullptr);
}

} // namespace

bool InitBasicTables() {
    std::lock_guard<std::recursive_mutex> lock(g_setMutex);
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

void ComputeSawWaveTables(float* set) {
    ComputeSet(
        set, g_sineTable, [](int h) { return h; }, [](int h) { return 1.0f / float(h); });
}

void ComputeTriangleWaveTables(float* set) {
    ComputeSet(
        set, g_cosineTable, [](int m) { return 2 * m - 1; },
        [](int m) {
            const float n = float(2 * m - 1);
            return 1.0f / (n * n);
        });
}

UINT BuildSawWaveTables(void*) {
    return BuildSet(kSaw);
}
UINT BuildTriangleWaveTables(void*) {
    return BuildSet(kTriangle);
}

void StartSawWaveTables() {
    StartSet(kSaw, BuildSawWaveTables);
}
void StartTriangleWaveTables() {
    StartSet(kTriangle, BuildTriangleWaveTables);
}

void FreeWaveTables() {
    std::lock_guard<std::recursive_mutex> lock(g_setMutex);
    FreeWaveSet(g_sawTables);
    FreeWaveSet(g_triangleTables);
    ArenaFree(g_sineTable);
    ArenaFree(g_cosineTable);
    g_sawTablesStarted = 0;
    g_basicTablesBuilt = 0;
    g_triangleTablesStarted = 0;
    g_sawTables = nullptr;
    g_triangleTables = nullptr;
    g_sineTable = nullptr;
    g_cosineTable = nullptr;
}

namespace {

// A cache nobody but the user (or the system) can have planted or changed: owned by one of them
// and writable by no one else. Anything else is never taken as tables.
bool IsPrivate(const struct stat& st) {
    return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsPrivateFolderOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IsPrivate(st);
}

} // namespace

bool LoadWaveTableFile(const CString& path, float* set) {
    const std::string native = paths::ToNative(path);
    if (!IsPrivateFolderOf(native))
        return false;
    // Only a regular file is opened: a named pipe or a device would block the start for good.
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Not blocking either, nor following a link, should something else have taken the name since.
    const int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsPrivate(st) &&
              std::size_t(st.st_size) == kWaveSetBytes;
    // The file is little-endian, as the set lies in memory here.
    auto* bytes = reinterpret_cast<char*>(set);
    std::size_t done = 0;
    while (ok && done < kWaveSetBytes) {
        const ssize_t n = read(fd, bytes + done, kWaveSetBytes - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n == 0 || errno != EINTR)
            ok = false;
    }
    char extra = 0;
    ok = ok && read(fd, &extra, 1) == 0;
    close(fd);
    // Only what a computed set can hold (NaN fails the comparison too).
    for (int i = 0; ok && i < kWaveSetFloats; ++i)
        ok = std::fabs(set[i]) <= kMaxWaveTableValue;
    return ok;
}

bool SaveWaveTableFile(const CString& path, const float* set) {
    const std::string native = paths::ToNative(path);
    // A cache that would never be read back is not written either.
    if (!IsPrivateFolderOf(native))
        return false;
    // A file that was not trusted does not hand its owner or permissions on to the new one.
    struct stat st {};
    if (lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !IsPrivate(st))
        unlink(native.c_str());
    // Written beside the file and renamed into place, so no reader ever sees half a file; writable
    // by the user alone whatever the umask, or it would never be read back.
    CFileReplacement file;
    return file.Begin(native, LinkAtName::Replace) && fchmod(file.Fd(), 0644) == 0 &&
           file.Write(set, kWaveSetBytes) && file.Commit();
}

std::size_t WaveSetBytes(int length, int count) {
    if (length < 1 || count < 1)
        return 0;
    const std::size_t bytes = sizeof(float) * std::size_t(length) * std::size_t(count);
    return bytes <= kMaxWaveSetBytes ? bytes : 0;
}

float* AllocWaveSet(int length, int count) {
    const std::size_t bytes = WaveSetBytes(length, count);
    return bytes ? static_cast<float*>(ArenaAlloc(bytes + kWaveSetSlack)) : nullptr;
}

void FreeWaveSet(float* set) {
    ArenaFree(set);
}

void PublishWaveSet(CSynth* synth, float* live, const float* scratch, int length, int count) {
    const std::size_t bytes = WaveSetBytes(length, count);
    if (!live || !scratch || !bytes)
        return;
    if (synth)
        synth->Lock();
    std::memcpy(live, scratch, bytes);
    if (synth)
        synth->Unlock();
}
