/*
 * Checks how a code object takes machine code into its four stages, patches addresses into it, and
 * carries it through saving, loading, copying and text. A test builds a CCode by hand or starts
 * from bytes written out below, passes it through SaveCode and LoadCode where a record is
 * involved, and compares the stages with StageBytes. Two kinds of address go into the code as four
 * little-endian bytes: variable offsets when SetVarAddress is called, and wave table addresses
 * while a record loads. The latter come from global pointers, so a WaveTables object must exist
 * before LoadCode runs.
 */
#include "asm/code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/arena/arena.h"
#include "platform/base/archive.h"

namespace {

using Bytes = std::vector<BYTE>;

// Takes ints so that one braced list can mix character literals, constants and the computed values
// of Le32. BYTE(b) keeps the low eight bits of each.
Bytes B(std::initializer_list<int> v) {
    Bytes out;
    for (int b : v)
        out.push_back(BYTE(b));
    return out;
}

// A stage without a block gives an empty vector, just like a stage of length 0. A test that must
// tell the two apart has to ask GetStage or ArenaContains as well.
Bytes StageBytes(const CCode& c, int s) {
    const BYTE* p = c.GetStage(s);
    return p ? Bytes(p, p + c.GetStageLength(s)) : Bytes();
}

// ASSERT_TRUE needs a void function, and on failure it leaves only this helper: the calling test
// is marked as failed but runs on.
void SetStage(CCode& c, int s, const Bytes& bytes) {
    ASSERT_TRUE(c.SetStageCode(s, bytes.data(), int(bytes.size())));
}

// Low byte first, the way x86 stores a 32-bit immediate or displacement: 0x2008 becomes 08 20 00
// 00.
Bytes Le32(DWORD v) {
    return B({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

Bytes SaveCode(CCode& c) {
    CMemFile f;
    {
        // The inner scope destroys the archive before f.Data() is read, so the bytes are taken
        // from a finished file.
        CArchive ar(&f, CArchive::store);
        c.Save(ar);
    }
    return f.Data();
}

void LoadCode(CCode& c, const Bytes& bytes, short version) {
    CMemFile f(bytes);
    CArchive ar(&f, CArchive::load);
    c.Load(ar, version);
    // A loader that takes the wrong number of bytes for a field can still produce plausible
    // values; bytes left over give it away.
    EXPECT_EQ(ar.Remaining(), 0u);
}

// Wave tables for the duration of a test; globals of the (non-PIE) test program sit below 2 GB.
class WaveTables {
public:
    // The old pointers are saved in the initialiser list, which runs before the body overwrites
    // the globals.
    WaveTables() : m_sine(g_sineTable), m_saw(g_sawTables), m_tri(g_triangleTables) {
        g_sineTable = s_sine;
        g_sawTables = s_saw;
        g_triangleTables = s_tri;
    }
    // Without this, later tests would go on patching the addresses of these arrays into their
    // code.
    ~WaveTables() {
        g_sineTable = m_sine;
        g_sawTables = m_saw;
        g_triangleTables = m_tri;
    }
    // The value a test expects to find in patched code, where an address has four bytes. Cutting
    // the pointer to 32 bits loses nothing as long as the array lies as low as described above.
    static DWORD Sine() { return DWORD(reinterpret_cast<std::uintptr_t>(s_sine)); }
    static DWORD Saw() { return DWORD(reinterpret_cast<std::uintptr_t>(s_saw)); }
    static DWORD Tri() { return DWORD(reinterpret_cast<std::uintptr_t>(s_tri)); }

private:
    float *m_sine, *m_saw, *m_tri;
    // Static storage gives the array one address for the whole run, so objects made by different
    // tests patch in the same value. The floats are never set; the tests look at addresses only.
    alignas(16) static inline float s_sine[4];
    alignas(16) static inline float s_saw[4];
    alignas(16) static inline float s_tri[4];
};

// The constructor takes an owner and then the capacities of stages 0 to 3, here 10, 20, 0 and 5.
TEST(CodeTest, SizedCodeHasArenaStages) {
    CCode c(nullptr, 10, 20, 0, 5);
    EXPECT_EQ(c.m_nStage1Capacity, 20);
    const int caps[] = {10, 20, 0, 5};
    for (int s = 0; s < 4; s++) {
        ASSERT_NE(c.GetStage(s), nullptr);
        EXPECT_TRUE(ArenaContains(c.GetStage(s)));
        // The block has room for at least one byte more than the capacity. Stage 2, with capacity
        // 0, therefore still has a block and a non-null pointer.
        EXPECT_GE(ArenaBlockSize(c.GetStage(s)), size_t(caps[s]) + 1);
        EXPECT_EQ(c.GetStageLength(s), 0);
        EXPECT_EQ(c.GetStageCapacity(s), caps[s]);
    }
    // Built without sizes, a code object has no blocks, so GetStage gives null for all four stages
    // until code is set.
    CCode empty;
    for (int s = 0; s < 4; s++)
        EXPECT_EQ(empty.GetStage(s), nullptr);
    EXPECT_EQ(empty.m_nStage1Capacity, 0);
}

// AddUse takes offset, lane and stage, in that order. Binding to address A writes A + 4 * lane at
// the use's offset in its stage: for the use (10, 3, 2) and A = 0x2000, bytes 10 to 13 of stage 2
// become 0C 20 00 00.
TEST(CodeTest, BindingWritesExactlyAtTheUses) {
    CCode c;
    // No address written below contains the byte 0xAA, so a stray write always shows against this
    // filler.
    SetStage(c, 0, Bytes(20, 0xAA));
    SetStage(c, 1, Bytes(20, 0xAA));
    SetStage(c, 2, Bytes(20, 0xAA));
    // The code object keeps this very pointer, not a copy, so the test can go on inspecting v
    // after AddVar. It must not delete it.
    auto* v = new CVarFloat("v", 0.0f);
    v->AddUse(2, 0, 0);
    v->AddUse(4, 1, 2);
    v->AddUse(10, 3, 2);
    v->AddUse(12, 2, 0);
    // Uses a damaged record could carry: past the end, negative, unknown stage.
    v->AddUse(17, 0, 1);
    // The use at 17 would end at byte 21 of a 20-byte stage. These uses have to be skipped without
    // stopping the valid ones from being written.
    v->AddUse(-2, 0, 1);
    v->AddUse(0, 0, 7);
    c.AddVar(v);
    // This use would fit in stage 1, which is expected to stay untouched: binding v must not write
    // at the uses of another variable.
    auto* other = new CVarFloat("w", 0.0f);
    other->AddUse(0, 0, 1);
    c.AddVar(other);

    // The second round shows that binding replaces the old bytes instead of adding to them: byte 3
    // of stage 0 goes from 01 to 20.
    for (int offset : {0x100, 0x2000}) {
        c.SetVarAddress("v", offset);
        EXPECT_EQ(v->m_nAddress, offset);
        Bytes s0(20, 0xAA), s2(20, 0xAA);
        auto put = [](Bytes& b, size_t at, DWORD value) {
            Bytes le = Le32(value);
            std::copy(le.begin(), le.end(), b.begin() + long(at));
        };
        put(s0, 2, offset);
        put(s0, 12, offset + 8);
        put(s2, 4, offset + 4);
        put(s2, 10, offset + 12);
        EXPECT_EQ(StageBytes(c, 0), s0);
        EXPECT_EQ(StageBytes(c, 1), Bytes(20, 0xAA));
        EXPECT_EQ(StageBytes(c, 2), s2);
    }
    // Unknown names change nothing.
    c.SetVarAddress("nothing", 5);
    // Binding an unknown name must not create a variable for it.
    EXPECT_EQ(c.FindVar("nothing"), nullptr);
    EXPECT_EQ(c.FindVar("w"), other);
    EXPECT_EQ(StageBytes(c, 1), Bytes(20, 0xAA));
}

// Names may repeat, and the variable added first wins, so the float hides the int. The comparison
// respects case.
TEST(CodeTest, FindVarGivesTheFirstOfAName) {
    CCode c;
    auto* a = new CVarFloat("x", 1.0f);
    c.AddVar(a);
    c.AddVar(new CVarInt("x", 2));
    EXPECT_EQ(c.FindVar("x"), a);
    EXPECT_EQ(c.FindVar("X"), nullptr);
}

// The kind comes from an exact, case-sensitive match: sine is 1, sawtooth 2, triangle 3. Other
// names, such as Sine or square, are kept with kind 0 rather than dropped. Uses in stage 0 go to
// the init lists and those in stages 1 to 3 to the other pair, both in the order of the calls.
TEST(CodeTest, TableUsesByName) {
    CCode c;
    c.AddTableUse("sine", 12, 2);
    c.AddTableUse("sawtooth", 3, 1);
    c.AddTableUse("triangle", 7, 3);
    c.AddTableUse("Sine", 9, 1);
    c.AddTableUse("square", 40, 0);
    c.AddTableUse("sine", 44, 0);
    // Kinds and positions run in parallel: the third entries, 3 and 7, together describe the
    // triangle use.
    EXPECT_EQ(c.m_tableKinds.vec(), std::vector<WORD>({1, 2, 3, 0}));
    EXPECT_EQ(c.m_tablePositions.vec(), std::vector<WORD>({12, 3, 7, 9}));
    EXPECT_EQ(c.m_initTableKinds.vec(), std::vector<WORD>({0, 1}));
    EXPECT_EQ(c.m_initTablePositions.vec(), std::vector<WORD>({40, 44}));
}

// Pins the record layout byte by byte. A type comes before its name, and a name follows its length
// byte. The variable count has two bytes and a stage length four, low byte first. A use is stored
// as offset, stage, lane, although AddUse takes the lane before the stage.
TEST(CodeTest, RecordBytes) {
    CCode c;
    c.AddInput("in0", 39);
    c.AddOutput("out0", 5);
    auto* g = new CVarFloat("g", 1.0f);
    g->AddUse(3, 0, 1);
    c.AddVar(g);
    SetStage(c, 0, B({0xC3}));
    // This is movaps with a four-byte displacement that starts at byte 3, which is where the use
    // of g points.
    SetStage(c, 1, B({0x0F, 0x28, 0x85, 0, 0, 0, 0}));
    c.AddTableUse("sine", 0, 0);
    EXPECT_EQ(SaveCode(c), B({0x01, 0x27, 0x03, 'i', 'n',  '0',                                // inputs
                              0x01, 0x05, 0x04, 'o', 'u',  't',  '0',                          // outputs
                              0x01, 0x00,                                                      // variables
                              0x01, 0x01, 'g',  0,   0,    0x80, 0x3F, 0, 0, 0, 0, 0x01, 0x00, //
                              0x03, 0,    0,    0,   0x01, 0x00,                               //
                              0x01, 0,    0,    0,   0xC3,                                     // stage 0
                              0x07, 0,    0,    0,   0x0F, 0x28, 0x85, 0, 0, 0, 0,             // stage 1
                              0,    0,    0,    0,   0,    0,    0,    0,                      // stages 2, 3
                              0x00,                                                            // per sample
                              0x01, 0x01, 0x00, 0x00}));                                       // init
}

TEST(CodeTest, RoundTripAtCurrentVersion) {
    WaveTables tables;
    CCode c;
    c.AddInput("in0", 39);
    c.AddInput("gate", 44);
    c.AddOutput("out0", 6);
    auto* f = new CVarFloat("gain", 0.75f);
    f->m_nAddress = 4176;
    f->AddUse(3, 0, 1);
    // 70000 does not fit in 16 bits, so it survives only if the record stores the offset in full.
    f->AddUse(70000, 2, 3);
    c.AddVar(f);
    auto* a = new CVarFloatArray("buf", 8);
    a->m_nInitKind = kFillConstant;
    a->m_fInitValue = -0.5f;
    c.AddVar(a);
    c.AddVar(new CVarInt("n", 12));
    c.AddVar(new CVarDouble("acc", 2.5));
    SetStage(c, 0, Bytes(16, 0x11));
    SetStage(c, 1, Bytes(24, 0x22));
    SetStage(c, 2, Bytes(8, 0x33));
    SetStage(c, 3, Bytes(3, 0x44));
    c.AddTableUse("sine", 2, 1);
    c.AddTableUse("sawtooth", 10, 1);
    // Position 20 just fits, since 20 + 4 = 24. Bytes 20 to 23 thus stay 0x22 because of kind 0,
    // not because of a range check.
    c.AddTableUse("bogus", 20, 1);
    c.AddTableUse("triangle", 4, 0);
    Bytes saved = SaveCode(c);

    CCode d;
    LoadCode(d, saved, 108);
    EXPECT_EQ(d.m_inputNames.vec(), c.m_inputNames.vec());
    EXPECT_EQ(d.m_inputTypes.vec(), c.m_inputTypes.vec());
    EXPECT_EQ(d.m_outputNames.vec(), c.m_outputNames.vec());
    EXPECT_EQ(d.m_outputTypes.vec(), c.m_outputTypes.vec());
    ASSERT_EQ(d.GetVarCount(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(d.GetVar(i)->GetRuntimeClassName(), c.GetVar(i)->GetRuntimeClassName());
        // The text shows name, value and the stage and offset of each use, but not the address,
        // which is compared separately.
        EXPECT_EQ(d.GetVar(i)->GetString(), c.GetVar(i)->GetString());
        EXPECT_EQ(d.GetVar(i)->m_nAddress, c.GetVar(i)->m_nAddress);
    }
    EXPECT_EQ(d.m_tableKinds.vec(), std::vector<WORD>({1, 2, 0}));
    EXPECT_EQ(d.m_tablePositions.vec(), std::vector<WORD>({2, 10, 20}));
    EXPECT_EQ(d.m_initTableKinds.vec(), std::vector<WORD>({3}));
    EXPECT_EQ(d.m_initTablePositions.vec(), std::vector<WORD>({4}));

    // Table addresses of this run are written at the recorded positions, nothing else changes.
    Bytes s1(24, 0x22);
    // The sine address fills bytes 2 to 5 and the sawtooth address bytes 10 to 13. The use of gain
    // at byte 3 is not written although gain has an address: loading leaves binding to
    // SetVarAddress.
    Bytes sine = Le32(WaveTables::Sine()), saw = Le32(WaveTables::Saw());
    std::copy(sine.begin(), sine.end(), s1.begin() + 2);
    std::copy(saw.begin(), saw.end(), s1.begin() + 10);
    EXPECT_EQ(StageBytes(d, 1), s1);
    // The triangle use was recorded for stage 0, so it comes back through the init lists and lands
    // in bytes 4 to 7 of that stage.
    Bytes s0(16, 0x11);
    Bytes tri = Le32(WaveTables::Tri());
    std::copy(tri.begin(), tri.end(), s0.begin() + 4);
    EXPECT_EQ(StageBytes(d, 0), s0);
    EXPECT_EQ(StageBytes(d, 2), Bytes(8, 0x33));
    EXPECT_EQ(StageBytes(d, 3), Bytes(3, 0x44));
    for (int s = 0; s < 4; s++)
        EXPECT_TRUE(ArenaContains(d.GetStage(s)));
}

// Kind and position do not tell the stage, so the record has to keep it too. Stage 1 is long
// enough to take the address at position 1, so an address sent to the wrong stage would show
// there.
TEST(CodeTest, PerSampleTableUseStaysInItsStage) {
    WaveTables tables;
    CCode c;
    SetStage(c, 1, Bytes(8, 0x22));
    SetStage(c, 2, Bytes(8, 0x33));
    c.AddTableUse("sine", 1, 2);
    Bytes saved = SaveCode(c);
    CCode d;
    LoadCode(d, saved, 108);
    EXPECT_EQ(StageBytes(d, 1), Bytes(8, 0x22));
    Bytes s2(8, 0x33);
    Bytes sine = Le32(WaveTables::Sine());
    std::copy(sine.begin(), sine.end(), s2.begin() + 1);
    EXPECT_EQ(StageBytes(d, 2), s2);
    EXPECT_EQ(d.m_tableKinds.vec(), std::vector<WORD>({1}));
    // And again through a second save.
    CCode e;
    // The code of d already contains the table address when it is saved. Loading writes the
    // current address over it, so the result does not depend on how often a record was saved.
    LoadCode(e, SaveCode(d), 108);
    EXPECT_EQ(StageBytes(e, 2), s2);
}

// A record of version 91: typed variables with 32-bit use offsets, stage 0 present, code read
// byte by byte, per-sample table list only.
const Bytes kV91 = B({0x00, 0x01, 0x06, 0x01, 'o', // no inputs, one output "o" type 6
                      0x02, 0x00,                  // two variables
                      0x03, 0x01, 'n',  0x05, 0,    0,    0,    0x20, 0, 0,    0, 0x01, 0x00, 0x01, 0,
                      0,    0,    0x02, 0x00, 0x02, 0x01, 'a',  0x02, 0, 0,    0, 0x30, 0,    0,    0,
                      0x00, 0x00, 0x01, 0,    0,    0x80, 0x3F, 0x02, 0, 0,    0, 0x90, 0xC3, // stage 0
                      0x06, 0,    0,    0,    0xB8, 0,    0,    0,    0, 0xC3,                // stage 1
                      0x05, 0,    0,    0,    0x8B, 0x85, 0,    0,    0,                      // stage 2
                      0x00, 0,    0,    0,                                                    // stage 3
                      0x01, 0x01, 0x01, 0x00}); // sine at stage-1 position 1

// Version 35: no type bytes (float variables), 16-bit use offsets, no stage 0.
const Bytes kV35 = B({0x00, 0x00, 0x01, 0x00, //
                      0x01, 'a',  0,    0,    0,    0x40, 0x10, 0,    0, 0, 0x01, 0x00, 0x02,
                      0x00, 0x02, 0x01, 0x06, 0,    0,    0,    0xB8, 0, 0, 0,    0,    0xC3, // stage 1
                      0x04, 0,    0,    0,    0x11, 0x22, 0x33, 0x44,                         // stage 2
                      0x00, 0,    0,    0,                                                    // stage 3
                      0x01, 0x02, 0x01, 0x00}); // saw at stage-1 position 1

// Save takes no version, so older layouts can be tested only from bytes written out by hand.
TEST(CodeTest, OlderRecords) {
    WaveTables tables;
    {
        CCode c;
        LoadCode(c, kV91, 91);
        EXPECT_EQ(c.m_outputNames.vec(), std::vector<CString>({"o"}));
        ASSERT_EQ(c.GetVarCount(), 2);
        // The type byte picks the class: 3 gives CVarInt and 2 gives CVarFloatArray. The cast
        // yields null if the loader made something else.
        auto* n = dynamic_cast<CVarInt*>(c.GetVar(0));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->m_nValue, 5);
        EXPECT_EQ(n->m_nAddress, 0x20);
        EXPECT_EQ(n->GetUseOffset(0), 1);
        EXPECT_EQ(n->GetUseStage(0), 2);
        auto* a = dynamic_cast<CVarFloatArray*>(c.GetVar(1));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_nCount, 2);
        EXPECT_EQ(a->m_nInitKind, kFillConstant);
        EXPECT_EQ(a->m_fInitValue, 1.0f);
        EXPECT_EQ(StageBytes(c, 0), B({0x90, 0xC3}));
        // B8 is mov eax with a 32-bit immediate, so the address replaces the four zeros between it
        // and the closing C3.
        Bytes s1 = B({0xB8, 0, 0, 0, 0, 0xC3});
        Bytes sine = Le32(WaveTables::Sine());
        std::copy(sine.begin(), sine.end(), s1.begin() + 1);
        EXPECT_EQ(StageBytes(c, 1), s1);
        EXPECT_EQ(StageBytes(c, 2), B({0x8B, 0x85, 0, 0, 0}));
        EXPECT_EQ(c.GetStageLength(3), 0);
        EXPECT_TRUE(c.m_initTableKinds.IsEmpty());
    }
    for (short version : {short(35), short(36)}) {
        SCOPED_TRACE(version);
        Bytes rec = kV35;
        // Index 4 comes after the input count, the output count and the two-byte variable count,
        // so the variable's own record begins there.
        if (version == 36)
            rec.insert(rec.begin() + 4, 0x01); // type byte before the variable
        CCode c;
        // The record has no stage 0, so code set beforehand has to survive the load.
        SetStage(c, 0, B({0x5A, 0x5A}));
        LoadCode(c, rec, version);
        ASSERT_EQ(c.GetVarCount(), 1);
        auto* f = dynamic_cast<CVarFloat*>(c.GetVar(0));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->m_name, "a");
        EXPECT_EQ(f->m_fValue, 2.0f);
        EXPECT_EQ(f->m_nAddress, 16);
        EXPECT_EQ(f->GetUseOffset(0), 2);
        EXPECT_EQ(f->GetUseStage(0), 2);
        EXPECT_EQ(f->GetUseLane(0), 1);
        // Stage 0 is left as it was.
        EXPECT_EQ(StageBytes(c, 0), B({0x5A, 0x5A}));
        Bytes s1 = B({0xB8, 0, 0, 0, 0, 0xC3});
        Bytes saw = Le32(WaveTables::Saw());
        std::copy(saw.begin(), saw.end(), s1.begin() + 1);
        EXPECT_EQ(StageBytes(c, 1), s1);
        EXPECT_EQ(StageBytes(c, 2), B({0x11, 0x22, 0x33, 0x44}));
    }
    {
        // Version 25: no table lists at all.
        Bytes rec(kV35.begin(), kV35.end() - 4);
        CCode c;
        LoadCode(c, rec, 25);
        // Here the last four bytes, the table list, were cut off. The loader must not look for
        // them, and the immediate keeps its zeros.
        EXPECT_EQ(StageBytes(c, 1), B({0xB8, 0, 0, 0, 0, 0xC3}));
    }
}

// In kV91, byte 7 is the type of the first variable and bytes 44 to 47 are the length of stage 0,
// which is 2 when intact. The rows change that length to -1, 4096 and 2147483647.
TEST(CodeTest, DamagedRecords) {
    WaveTables tables;
    // Each row breaks the version-91 record at one place.
    struct Row {
        const char* what;
        size_t at;
        Bytes bytes;
    } rows[] = {
        {"unknown variable type", 7, B({0x09})},
        {"negative stage length", 44, B({0xFF, 0xFF, 0xFF, 0xFF})},
        {"stage length past the end", 44, B({0x00, 0x10, 0, 0})},
        {"huge stage length", 44, B({0xFF, 0xFF, 0xFF, 0x7F})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes rec = kV91;
        std::copy(row.bytes.begin(), row.bytes.end(), rec.begin() + long(row.at));
        CCode c;
        CMemFile f(rec);
        CArchive ar(&f, CArchive::load);
        // The archive is built outside the macro, so only Load itself can meet the expectation.
        EXPECT_THROW(c.Load(ar, 91), CArchiveException);
    }
    // Cut short anywhere: an exception, never a crash.
    for (size_t n = 0; n < kV91.size(); n++) {
        CCode c;
        CMemFile f(kV91.data(), n);
        CArchive ar(&f, CArchive::load);
        EXPECT_THROW(c.Load(ar, 91), CArchiveException) << n;
    }
    // Table positions outside the stage are skipped.
    Bytes rec = kV91;
    // The record ends with the two-byte position, low byte first, so this turns position 1 into 3.
    rec[rec.size() - 2] = 0x03; // 3 + 4 > 6
    CCode c;
    LoadCode(c, rec, 91);
    EXPECT_EQ(StageBytes(c, 1), B({0xB8, 0, 0, 0, 0, 0xC3}));
}

// The source lives on the heap so that it can be deleted while the copy is still in use.
TEST(CodeTest, CloneIsIndependent) {
    auto src = std::make_unique<CCode>();
    src->AddInput("in0", 39);
    src->AddOutput("out0", 39);
    auto* v = new CVarFloatArray("arr", 3);
    v->m_nInitKind = kFillRandom;
    v->m_fRandMin = -1.0f;
    v->m_nAddress = 96;
    v->AddUse(1, 2, 1);
    src->AddVar(v);
    src->AddVar(new CVarDouble("d", 1.5));
    src->AddVar(new CVarInt("i", 3));
    src->AddVar(new CVarFloat("f", 4.0f));
    SetStage(*src, 0, B({0xC3}));
    SetStage(*src, 1, B({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    SetStage(*src, 2, B({0x10, 0x20}));
    SetStage(*src, 3, B({0x30, 0x31, 0x32}));
    src->AddTableUse("sine", 0, 1);

    // The address of an int stands in as the owner. It does not point to a CInst, so Clone may
    // store it but must not follow it.
    int owner;
    std::unique_ptr<CCode> copy(src->Clone(reinterpret_cast<CInst*>(&owner)));
    EXPECT_EQ(copy->m_pOwner, reinterpret_cast<CInst*>(&owner));
    EXPECT_EQ(copy->m_inputNames.vec(), src->m_inputNames.vec());
    EXPECT_EQ(copy->m_outputTypes.vec(), src->m_outputTypes.vec());
    ASSERT_EQ(copy->GetVarCount(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NE(copy->GetVar(i), src->GetVar(i));
        EXPECT_STREQ(copy->GetVar(i)->GetRuntimeClassName(), src->GetVar(i)->GetRuntimeClassName());
        EXPECT_EQ(copy->GetVar(i)->GetString(), src->GetVar(i)->GetString());
        EXPECT_EQ(copy->GetVar(i)->m_nAddress, src->GetVar(i)->m_nAddress);
    }
    for (int s = 0; s < 4; s++) {
        EXPECT_EQ(StageBytes(*copy, s), StageBytes(*src, s));
        // Equal bytes in different blocks: patching one object cannot reach the other's code.
        EXPECT_NE(copy->GetStage(s), src->GetStage(s));
        EXPECT_TRUE(ArenaContains(copy->GetStage(s)));
    }
    // A clone takes over code and variables, but its table list is empty and its stage 1 capacity
    // is 0.
    EXPECT_TRUE(copy->m_tableKinds.IsEmpty());
    EXPECT_EQ(copy->m_nStage1Capacity, 0);

    // Binding the copy leaves the source alone; deleting the source leaves the copy whole.
    copy->SetVarAddress("arr", 0x40);
    // The use has offset 1 and lane 2, so 0x40 + 8 = 0x48 goes into bytes 1 to 4, while 01 and 06
    // around it stay.
    EXPECT_EQ(StageBytes(*copy, 1), B({0x01, 0x48, 0, 0, 0, 0x06}));
    EXPECT_EQ(StageBytes(*src, 1), B({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_EQ(src->FindVar("arr")->m_nAddress, 96);
    src.reset();
    EXPECT_EQ(StageBytes(*copy, 3), B({0x30, 0x31, 0x32}));
    EXPECT_EQ(copy->FindVar("d")->GetString(), "d=1.500000\r\n");
}

// Hex digits may be in either case, and a last digit without a partner is dropped: 0f28c gives 0F
// 28. Each call replaces the stage's code, so after the last row stage 1 holds C3 alone.
TEST(CodeTest, StageCodeFromHexText) {
    CCode c;
    struct Row {
        int stage;
        const char* hex;
        Bytes bytes;
    } rows[] = {
        {2, "0F2885", B({0x0F, 0x28, 0x85})},
        {1, "0f28c", B({0x0F, 0x28})},
        {3, "", {}},
        {1, "c3", B({0xC3})},
    };
    for (const auto& r : rows) {
        if (r.stage == 1)
            c.AddSCode1(r.hex);
        else if (r.stage == 2)
            c.AddSCode2(r.hex);
        else
            c.AddSCode3(r.hex);
        EXPECT_EQ(StageBytes(c, r.stage), r.bytes) << r.hex;
        // Empty text still leaves a block in the arena, which the comparison of bytes above cannot
        // show.
        EXPECT_TRUE(ArenaContains(c.GetStage(r.stage)));
    }
}

// A line holds the name, the value and then any uses as stage:offset:lane, which is not the
// argument order of AddUse.
TEST(CodeTest, VariableLines) {
    CCode c;
    c.AddSVar("out0,0.000000,1:17:0,");
    c.AddSVar("gain,0.500000,1:3:0,2:40:3,0:8:1,");
    c.AddSVar("bare,2.5,");
    ASSERT_EQ(c.GetVarCount(), 3);
    auto* out = dynamic_cast<CVarFloat*>(c.FindVar("out0"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_fValue, 0.0f);
    EXPECT_EQ(out->m_nAddress, 0);
    ASSERT_EQ(out->GetUseCount(), 1);
    EXPECT_EQ(out->GetUseStage(0), 1);
    EXPECT_EQ(out->GetUseOffset(0), 17);
    EXPECT_EQ(out->GetUseLane(0), 0);
    auto* gain = dynamic_cast<CVarFloat*>(c.FindVar("gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->m_fValue, 0.5f);
    // The text writes a use as stage.offset and leaves out the lane, so the lane needs a check of
    // its own.
    EXPECT_EQ(gain->GetString(), "gain=0.500000\r\n  1.3,2.40,0.8,\r\n");
    EXPECT_EQ(gain->GetUseLane(1), 3);
    EXPECT_EQ(c.FindVar("bare")->GetUseCount(), 0);
}

} // namespace
