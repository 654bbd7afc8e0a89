/*
 * Checks the saw and triangle wave sets: 256 tables of 2048 floats, each table adding one partial
 * to the one before, all scaled by one factor. The parameterised tests take a SetCase, begin with
 * freed tables and cache folders of their own, and call the start function, which loads a cache
 * file or computes the set. The result is compared with a double precision reference or with the
 * engine's own compute function. Hooks, file switch and table pointers are process-wide, so the
 * fixture resets them around each test and the tests cannot run side by side in one process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/engine_env.h"
#include "engine/wave_tables.h"
#include "platform/arena/arena.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// The unscaled sets computed straight from the definition in double precision: saw partials
// 1/h with sine phase, triangle partials 1/n^2 (n odd) with cosine phase.
std::vector<double> ReferenceSet(bool triangle) {
    // Table 0 stays zero. Table j is table j - 1 plus one partial, so table 255 holds 255 of them.
    std::vector<double> set(kWaveSetFloats, 0.0);
    for (int j = 1; j < kWaveTableCount; ++j) {
        // The triangle uses odd harmonics only: j = 1, 2, 3 give n = 1, 3, 5.
        const int n = triangle ? 2 * j - 1 : j;
        for (int k = 0; k < kWaveTableLength; ++k) {
            // The product is reduced modulo the table length first, which keeps the angle within
            // one turn and the sine and cosine accurate. The largest product, 509 * 2047 =
            // 1041923, fits an int.
            const double phase = 2.0 * kPi * double((n * k) % kWaveTableLength) / kWaveTableLength;
            const double partial = triangle ? std::cos(phase) / (double(n) * n) : std::sin(phase) / n;
            set[j * kWaveTableLength + k] = set[(j - 1) * kWaveTableLength + k] + partial;
        }
    }
    return set;
}

// What differs between the two sets. The members set and started point at the engine's globals, so
// a test sees their current values after each start or free.
struct SetCase {
    const char* name;
    bool triangle;
    float** set;
    BYTE* started;
    void (*start)();
    const char* fileName;
    double maximum;       // scaling maximum M of the whole set
    int maxSample;        // where M lies in table 255
    int table1PeakSample; // where table 1 peaks
    double table1Peak;    // the peak after scaling
};

// With 255 partials the saw peaks at phase pi/256, which is sample 2048 / 512 = 4. Table 1 peaks
// at 1 / M: 1 / 1.8458 = 0.5418 for the saw, at the quarter cycle, sample 512, and 1 / 1.2327 =
// 0.8112 for the triangle, at sample 0 where the cosine is 1.
const SetCase kSets[] = {
    {"saw", false, &g_sawTables, &g_sawTablesStarted, StartSawWaveTables, "saw2KtableKv.dat", 1.8458, 4, 512,
     0.5418},
    {"triangle", true, &g_triangleTables, &g_triangleTablesStarted, StartTriangleWaveTables,
     "tri2KtableKv.dat", 1.2327, 0, 0, 0.8112},
};

// A fresh process state for the tables, cache files in a folder of the test's own; the mode
// hooks and the file switch are put back afterwards.
class WaveTablesTest : public ::testing::TestWithParam<SetCase> {
protected:
    void SetUp() override {
        m_savedHooks = GetEngineAppHooks();
        m_savedNoFiles = g_noWaveTableFiles;
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/wave_tables_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_modules = fs::path(pattern) / "modules";
        s_program = fs::path(pattern) / "program";
        fs::create_directories(s_modules);
        fs::create_directories(s_program);
        m_root = pattern;
        CEngineAppHooks hooks;
        // The lambdas capture nothing, so the folders they return are static members.
        hooks.modulesFolder = [] { return CString(s_modules.string().c_str()); };
        hooks.programFolder = [] { return CString(s_program.string().c_str()); };
        SetEngineAppHooks(hooks);
        g_noWaveTableFiles = 0;
        // A set started by an earlier test would make the next start return without building
        // anything.
        FreeWaveTables();
    }
    void TearDown() override {
        FreeWaveTables();
        SetEngineAppHooks(m_savedHooks);
        g_noWaveTableFiles = m_savedNoFiles;
        // With an error code, a failed cleanup does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(m_root, ec);
        // FreeWaveTables drops the sine and cosine tables too, so they are built again for the
        // tests that follow.
        InitBasicTables();
    }

    static std::vector<float> Snapshot(const float* set) {
        return std::vector<float>(set, set + kWaveSetFloats);
    }
    static std::vector<char> ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const fs::path& p, const void* data, std::size_t n) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(n));
    }
    // The set as computed (no files), for comparisons.
    std::vector<float> Computed(const SetCase& c) {
        std::vector<float> set(kWaveSetFloats);
        // SetUp has freed the basic tables, so they are built before the set is computed.
        InitBasicTables();
        (c.triangle ? ComputeTriangleWaveTables : ComputeSawWaveTables)(set.data());
        return set;
    }
    // Plays the next process: with the sets and their started flags cleared, the start goes back
    // to the cache file or computes.
    void Restart(const SetCase& c) {
        FreeWaveTables();
        c.start();
        ASSERT_NE(*c.set, nullptr);
    }

    static inline fs::path s_modules, s_program;
    fs::path m_root;
    CEngineAppHooks m_savedHooks;
    BYTE m_savedNoFiles = 0;
};

TEST_P(WaveTablesTest, SetMatchesItsConstruction) {
    const SetCase& c = GetParam();
    g_noWaveTableFiles = 1;
    c.start();
    const float* set = *c.set;
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(ArenaContains(set));
    EXPECT_EQ(*c.started, 1);

    const std::vector<double> ref = ReferenceSet(c.triangle);
    double m = -1000.0;
    int mTable = -1, mSample = -1;
    // The strict comparison keeps the first sample that holds the maximum.
    for (int i = 0; i < kWaveSetFloats; ++i)
        if (ref[i] > m) {
            m = ref[i];
            mTable = i / kWaveTableLength;
            mSample = i % kWaveTableLength;
        }
    EXPECT_NEAR(m, c.maximum, 1e-4);
    EXPECT_EQ(mTable, 255);
    EXPECT_NEAR(mSample, c.maxSample, 1);

    for (int k = 0; k < kWaveTableLength; ++k)
        ASSERT_EQ(set[k], 0.0f) << "table 0 sample " << k;
    // The largest gap between the float set and the reference divided by its maximum. Table 0 is
    // left out, as it was just checked to be exactly zero.
    double worst = 0.0;
    for (int i = kWaveTableLength; i < kWaveSetFloats; ++i)
        worst = std::max(worst, std::fabs(double(set[i]) - ref[i] / m));
    EXPECT_LT(worst, 2e-5);

    // Table 1 is the first partial alone.
    const float* t1 = set + kWaveTableLength;
    int peakAt = 0;
    for (int k = 1; k < kWaveTableLength; ++k)
        if (t1[k] > t1[peakAt])
            peakAt = k;
    EXPECT_EQ(peakAt, c.table1PeakSample);
    EXPECT_NEAR(t1[peakAt], c.table1Peak, 1e-4);

    // One factor for the whole set: only the table with the most partials reaches 1.0.
    const float* t255 = set + 255 * kWaveTableLength;
    // Both start outside the range of the samples, so the first sample replaces them.
    float hi = -2.0f, lo = 2.0f;
    for (int k = 0; k < kWaveTableLength; ++k) {
        hi = std::max(hi, t255[k]);
        lo = std::min(lo, t255[k]);
    }
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(lo, -1.0f);
    // Scaling each table by its own peak would bring the smaller ones to 1.0 as well and fail
    // here.
    for (int i = 0; i < 255 * kWaveTableLength; ++i)
        ASSERT_LT(set[i], 1.0f) << "index " << i;
}

TEST_P(WaveTablesTest, StartingTwiceBuildsOnceAndKeepsTheAddress) {
    const SetCase& c = GetParam();
    c.start();
    float* first = *c.set;
    ASSERT_NE(first, nullptr);
    first[5] = 0.125f; // a rebuild would overwrite it
    c.start();
    EXPECT_EQ(*c.set, first);
    EXPECT_EQ(first[5], 0.125f);
    EXPECT_EQ(ReadFile(s_modules / c.fileName).size(), kWaveSetBytes) << "written once, by the first build";
}

TEST_P(WaveTablesTest, CacheFileIsTheSetAsItLiesInMemory) {
    const SetCase& c = GetParam();
    const fs::path file = s_modules / c.fileName;
    ASSERT_FALSE(fs::exists(file));
    c.start();
    const std::vector<float> built = Snapshot(*c.set);
    EXPECT_EQ(built, Computed(c));
    const std::vector<char> bytes = ReadFile(file);
    // 256 tables * 2048 samples * 4 bytes: raw floats without a header.
    ASSERT_EQ(bytes.size(), 2097152u);
    EXPECT_EQ(std::memcmp(bytes.data(), built.data(), kWaveSetBytes), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(s_modules), fs::directory_iterator()), 1)
        << "no temporary file left behind";

    // The next process loads the file as it stands: a valid marker in it shows it was read.
    std::vector<float> marked = built;
    // Sample 7 of table 0, which is 0 in a computed set, so 0.25 can only have come from the file.
    marked[7] = 0.25f;
    WriteFile(file, marked.data(), kWaveSetBytes);
    Restart(c);
    EXPECT_EQ(Snapshot(*c.set), marked);
}

TEST_P(WaveTablesTest, DamagedCacheFileIsRecomputedAndRewritten) {
    const SetCase& c = GetParam();
    const std::vector<float> good = Computed(c);
    const fs::path file = s_modules / c.fileName;
    // One way to spoil the file: bytes is the length written, and badIndex the float to overwrite,
    // or -1 to leave the content as it is.
    struct Damage {
        const char* name;
        std::size_t bytes;
        int badIndex;
        float badValue;
    };
    // The bad floats lie near the front and at the very last index, so a check of the first
    // samples alone would not pass.
    const Damage damages[] = {
        {"empty", 0, -1, 0.0f},
        {"short", kWaveSetBytes - 4, -1, 0.0f},
        {"long", kWaveSetBytes + 1, -1, 0.0f},
        {"nan", kWaveSetBytes, 100, std::numeric_limits<float>::quiet_NaN()},
        {"infinity", kWaveSetBytes, kWaveSetFloats - 1, std::numeric_limits<float>::infinity()},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // One float more than a set, so the long case can write kWaveSetBytes + 1 bytes from
        // inside the buffer. 0.5 is an acceptable sample, which leaves the length or the one bad
        // value as the reason to refuse the file.
        std::vector<float> content(kWaveSetFloats + 1, 0.5f);
        if (d.badIndex >= 0)
            content[d.badIndex] = d.badValue;
        WriteFile(file, content.data(), d.bytes);
        Restart(c);
        EXPECT_EQ(Snapshot(*c.set), good);
        // The file has to hold the good set again, or the next start would have to compute it once
        // more.
        const std::vector<char> bytes = ReadFile(file);
        ASSERT_EQ(bytes.size(), kWaveSetBytes);
        EXPECT_EQ(std::memcmp(bytes.data(), good.data(), kWaveSetBytes), 0);
    }
}

// Something other than a file where the cache belongs: never opened (a named pipe would block the
// start for good), the set computed, the thing left as it was.
TEST_P(WaveTablesTest, CachePathThatIsNoFileIsComputedAndLeftAlone) {
    const SetCase& c = GetParam();
    const fs::path file = s_modules / c.fileName;
    for (const char* kind : {"pipe", "folder"}) {
        SCOPED_TRACE(kind);
        // Forgets the set built for the previous kind, so that the start looks at the path again.
        FreeWaveTables();
        if (std::string(kind) == "pipe")
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_directory(file);
        // Runs on its own thread with a time limit, so a start that blocks is reported as a
        // failure and does not hang the test program.
        std::packaged_task<void()> start(c.start);
        std::future<void> done = start.get_future();
        std::thread runner(std::move(start));
        const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Opening the pipe for writing releases a reader stuck in open, and closing it gives that
        // reader end of file. O_NONBLOCK makes the open fail at once if no reader is waiting.
        if (!finished) {
            // Free the blocked open so that the test ends.
            const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        // Needed in both outcomes, because destroying a thread that is still joinable ends the
        // program.
        runner.join();
        EXPECT_TRUE(finished) << "the start blocked on the " << kind;
        ASSERT_NE(*c.set, nullptr);
        EXPECT_EQ(Snapshot(*c.set), Computed(c));
        EXPECT_EQ(fs::is_fifo(file), std::string(kind) == "pipe");
        EXPECT_EQ(fs::is_directory(file), std::string(kind) == "folder");
        // Frees the name for the next kind. The folder can be removed this way because it is
        // empty.
        fs::remove(file);
    }
}

TEST_P(WaveTablesTest, NoFilesSwitchLeavesFilesAlone) {
    const SetCase& c = GetParam();
    const fs::path file = s_modules / c.fileName;
    g_noWaveTableFiles = 1;
    c.start();
    EXPECT_FALSE(fs::exists(file)) << "nothing written";

    // An existing (valid) file is neither read nor rewritten.
    std::vector<float> marked = Computed(c);
    // Sample 9 of the silent table 0: if the file were read, 0.375 would show up in the snapshot.
    marked[9] = 0.375f;
    WriteFile(file, marked.data(), kWaveSetBytes);
    // Taken after the test's own write, so it records the file as the test left it.
    const auto stamp = fs::last_write_time(file);
    Restart(c);
    EXPECT_EQ(Snapshot(*c.set), Computed(c));
    EXPECT_EQ(fs::last_write_time(file), stamp);
    const std::vector<char> bytes = ReadFile(file);
    EXPECT_EQ(std::memcmp(bytes.data(), marked.data(), kWaveSetBytes), 0);
}

TEST_P(WaveTablesTest, CacheFolderFollowsTheMode) {
    const SetCase& c = GetParam();
    // One mode with the folder that must receive the cache and the one that must stay without it.
    struct Mode {
        bool exported;
        const fs::path* folder;
        const fs::path* other;
    };
    for (const Mode& m : {Mode{false, &s_modules, &s_program}, Mode{true, &s_program, &s_modules}}) {
        SCOPED_TRACE(m.exported ? "exported" : "editor");
        CEngineAppHooks hooks = GetEngineAppHooks();
        // The plus turns the lambda into a function pointer, which gives both branches a common
        // type. A null hook counts as the editor.
        hooks.isExported = m.exported ? +[] { return true; } : nullptr;
        SetEngineAppHooks(hooks);
        // Both names are cleared, so a file from the previous mode cannot be mistaken for this
        // one's.
        fs::remove(s_modules / c.fileName);
        fs::remove(s_program / c.fileName);
        Restart(c);
        EXPECT_TRUE(fs::exists(*m.folder / c.fileName));
        EXPECT_FALSE(fs::exists(*m.other / c.fileName));
    }
}

TEST_P(WaveTablesTest, WithoutAFolderNoFileIsTouched) {
    const SetCase& c = GetParam();
    // No folder functions are set, so the start has nowhere to read or write and has to compute.
    SetEngineAppHooks(CEngineAppHooks{});
    c.start();
    EXPECT_EQ(Snapshot(*c.set), Computed(c));
    EXPECT_TRUE(fs::is_empty(s_modules));
    EXPECT_TRUE(fs::is_empty(s_program));
}

// The computed sets peak at 1 (the bound a cache is held to), and use it.
TEST_P(WaveTablesTest, ComputedSetsPeakAtTheBoundACacheIsHeldTo) {
    const std::vector<float> set = Computed(GetParam());
    float peak = 0.0f;
    for (float v : set)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GE(peak, 0.999f);
    // A computed set over this limit would be refused when read back from its own cache file, and
    // each start would compute again.
    EXPECT_LE(peak, kMaxWaveTableValue);
}

// The old temporary names planted as links to a file of the user's, for process ids around this
// one: never followed. In a folder others can write, no cache is written at all (it would never
// be read back).
TEST_P(WaveTablesTest, PlantedTemporaryNamesAreNeverFollowed) {
    const SetCase& c = GetParam();
    const fs::path victim = m_root / "victim";
    const std::string mine(44, 'v');
    WriteFile(victim, mine.data(), mine.size());
    for (const mode_t mode : {mode_t(0755), mode_t(01777)}) {
        SCOPED_TRACE(mode);
        const fs::path cache = s_modules / c.fileName;
        fs::remove(cache);
        // chmod ignores the umask, so the folder gets exactly this mode. 01777 lets everyone
        // write, with the sticky bit set.
        ASSERT_EQ(chmod(s_modules.c_str(), mode), 0);
        std::vector<fs::path> planted;
        // 129 process ids with two name patterns each make 258 links per round.
        for (int pid = int(getpid()) - 64; pid <= int(getpid()) + 64; ++pid) {
            for (const std::string& name : {cache.string() + "." + std::to_string(pid) + ".tmp",
                                            cache.string() + ".tmp" + std::to_string(pid)}) {
                fs::create_symlink(victim, name);
                planted.push_back(name);
            }
        }
        Restart(c);
        EXPECT_EQ(Snapshot(*c.set), Computed(c));
        const std::vector<char> bytes = ReadFile(victim);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), mine);
        for (const fs::path& p : planted)
            EXPECT_TRUE(fs::is_symlink(p)) << p;
        // symlink_status looks at the name itself, so a link standing in for the cache would not
        // count as a regular file.
        if (mode == 0755) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache)));
            EXPECT_EQ(fs::file_size(cache), kWaveSetBytes);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
        }
        // 258 links plus the cache make 259 entries at 0755, and the links alone make 258 at
        // 01777.
        EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(s_modules), fs::directory_iterator())),
                  planted.size() + (mode == 0755 ? 1 : 0))
            << "nothing else left in the folder";
        for (const fs::path& p : planted)
            fs::remove(p);
    }
    chmod(s_modules.c_str(), 0755);
}

// A cache with values no computed set holds, or one that others could have planted or changed, is
// not played: the set is computed. A cache in a folder others can write is left as it is.
TEST_P(WaveTablesTest, UntrustedOrOutOfRangeCacheIsNotPlayed) {
    const SetCase& c = GetParam();
    const fs::path cache = s_modules / c.fileName;
    const fs::path elsewhere = m_root / "elsewhere.dat";
    // One planted cache and its surroundings. The value 0.5 passes the range check, so in those
    // cases only the mode, the owner or the link can be the reason to refuse the file.
    struct Case {
        const char* what;
        float value; // every sample of the planted cache
        mode_t folderMode;
        mode_t fileMode;
        bool otherOwner;
        bool link;      // the cache name is a link to a good file elsewhere
        bool rewritten; // the computed set replaces the file
    };
    // The range cases lie just outside -1 to 1 on both sides. NaN has a case of its own because it
    // compares false with everything, so a test for values that are too large would let it
    // through.
    const Case cases[] = {
        {"1e30 everywhere", 1e30f, 0755, 0644, false, false, true},
        {"just past the peak", 1.01f, 0755, 0644, false, false, true},
        {"just past the trough", -1.01f, 0755, 0644, false, false, true},
        {"NaN everywhere", std::numeric_limits<float>::quiet_NaN(), 0755, 0644, false, false, true},
        {"folder others can write", 0.5f, 0777, 0644, false, false, false},
        {"sticky folder others can write", 0.5f, 01777, 0644, false, false, false},
        {"folder the group can write", 0.5f, 0775, 0644, false, false, false},
        {"file others can write", 0.5f, 0755, 0666, false, false, true},
        {"file the group can write", 0.5f, 0755, 0664, false, false, true},
        {"file of another user", 0.5f, 0755, 0644, true, false, true},
        {"link to a file elsewhere", 0.5f, 0755, 0644, false, true, true},
    };
    const std::vector<float> computed = Computed(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.otherOwner && geteuid() != 0)
            continue; // only root can give a file away
        fs::remove(cache);
        const std::vector<float> planted(kWaveSetFloats, k.value);
        const fs::path written = k.link ? elsewhere : cache;
        WriteFile(written, planted.data(), kWaveSetBytes);
        // Set after the write, because the umask may strip the group's and others' write bits from
        // a newly created file.
        ASSERT_EQ(chmod(written.c_str(), k.fileMode), 0);
        if (k.otherOwner) {
            ASSERT_EQ(chown(written.c_str(), 65534, 65534), 0);
        }
        if (k.link)
            fs::create_symlink(elsewhere, cache);
        ASSERT_EQ(chmod(s_modules.c_str(), k.folderMode), 0);
        Restart(c);
        EXPECT_EQ(Snapshot(*c.set), computed);
        // This read would follow a link left at the cache name, so lstat below checks separately
        // that the name is a file itself.
        const std::vector<char> bytes = ReadFile(cache);
        ASSERT_EQ(bytes.size(), kWaveSetBytes);
        // Either the whole computed set has been written or the planted bytes are all still there.
        EXPECT_EQ(std::memcmp(bytes.data(), (k.rewritten ? computed : planted).data(), kWaveSetBytes), 0);
        if (k.rewritten) {
            // A cache of the user's own, so that the next start reads it.
            struct stat st {};
            ASSERT_EQ(lstat(cache.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, geteuid());
            // 022 covers the write bits of the group and of others. A new cache with either of
            // them would be refused at the next start, as the 0664 and 0666 cases are.
            EXPECT_EQ(st.st_mode & 022, 0u);
        }
        // In the link case written is the target, which must still hold the planted samples;
        // otherwise it is the cache name itself.
        EXPECT_EQ(std::memcmp(ReadFile(written).data(), (k.rewritten && !k.link ? computed : planted).data(),
                              kWaveSetBytes),
                  0)
            << "a link is replaced, what it names is left alone";
        ASSERT_EQ(chmod(s_modules.c_str(), 0755), 0);
        // Removing a name that does not exist is no error, so this also suits the cases without a
        // link.
        fs::remove(elsewhere);
    }
}

// The set's name ends the test name, as in Sets/WaveTablesTest.NoFilesSwitchLeavesFilesAlone/saw,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sets, WaveTablesTest, ::testing::ValuesIn(kSets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveTablesFreeTest, FreeingClearsEverythingAndTheNextStartRebuilds) {
    const CEngineAppHooks saved = GetEngineAppHooks();
    // Without folders both starts compute their sets and leave no files behind.
    SetEngineAppHooks(CEngineAppHooks{});
    StartSawWaveTables();
    StartTriangleWaveTables();
    ASSERT_TRUE(g_basicTablesBuilt);
    FreeWaveTables();
    EXPECT_EQ(g_sawTables, nullptr);
    EXPECT_EQ(g_triangleTables, nullptr);
    EXPECT_EQ(g_sineTable, nullptr);
    EXPECT_EQ(g_cosineTable, nullptr);
    EXPECT_EQ(g_basicTablesBuilt, 0);
    EXPECT_EQ(g_sawTablesStarted, 0);
    EXPECT_EQ(g_triangleTablesStarted, 0);
    EXPECT_EQ(g_noteFrequencies[69], 440.0) << "not heap memory";
    StartSawWaveTables();
    ASSERT_NE(g_sawTables, nullptr);
    EXPECT_TRUE(g_basicTablesBuilt);
    // Table 1, sample 512: the first partial at its quarter cycle, where the sine is 1, divided by
    // the set's maximum, 1 / 1.8458.
    EXPECT_NEAR(g_sawTables[kWaveTableLength + 512], 0.5418, 1e-4);
    FreeWaveTables();
    SetEngineAppHooks(saved);
    // The second free has dropped the basic tables again, so they are rebuilt before other tests
    // run.
    InitBasicTables();
}

} // namespace
