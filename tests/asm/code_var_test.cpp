/*
 * Checks the variables that a code object binds to its machine code: their saved records, their
 * text, the storage they fill and their copies. SaveVar and LoadVar take a variable to bytes and
 * back. Save writes the type byte itself but Load starts after it, so a reader has to take that
 * byte first and create the object from it. In storage, elements lie 16 bytes apart, and
 * InitStorage starts at the lane it is pointed to. The last two tests cover event variables and a
 * text colour span, which stand apart from the records.
 */
#include "asm/code_var.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/archive.h"

namespace {

std::vector<BYTE> Bytes(std::initializer_list<int> v) {
    std::vector<BYTE> out;
    for (int b : v)
        out.push_back(BYTE(b));
    return out;
}

std::vector<BYTE> SaveVar(CVar& v) {
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        v.Save(ar);
    }
    return f.Data();
}

// Reads a record the way the code object does: type byte, then the variable's own part.
std::unique_ptr<CVar> LoadVar(const std::vector<BYTE>& bytes, short version) {
    CMemFile f(bytes);
    CArchive ar(&f, CArchive::load);
    BYTE type = 0;
    ar >> type;
    std::unique_ptr<CVar> v(CreateVarOfType(type));
    if (v)
        v->Load(ar, version);
    // If no object was created, the rest of the record is still unread and this check fails as
    // well.
    EXPECT_EQ(ar.Remaining(), 0u);
    return v;
}

// memcpy reads a float out of a byte vector without breaking the aliasing and alignment rules.
float FloatAt(const std::vector<BYTE>& area, size_t pos) {
    float f;
    std::memcpy(&f, area.data() + pos, 4);
    return f;
}

// 70000 is 0x11170, stored as 70 11 01 00. The closing 03 02 is stage 3, lane 2, the reverse of
// the order in the AddUse call.
TEST(CodeVarTest, FloatRecordBytes) {
    CVarFloat v("gain", 1.0f);
    v.m_nAddress = 0x40;
    v.AddUse(3, 0, 1);
    v.AddUse(70000, 2, 3);
    // type, name, value, bound offset, use count, (offset, stage, lane) per use
    EXPECT_EQ(SaveVar(v),
              Bytes({0x01, 0x04, 'g',  'a', 'i', 'n', 0x00, 0x00, 0x80, 0x3F, 0x40, 0,    0,    0,
                     0x02, 0x00, 0x03, 0,   0,   0,   0x01, 0x00, 0x70, 0x11, 0x01, 0x00, 0x03, 0x02}));
}

// The fill kind decides what follows it: nothing for zero, one float for a constant, two for a
// random range. The three records thus have 14, 18 and 22 bytes, and a reader cannot know the
// length before it has the kind.
TEST(CodeVarTest, ArrayRecordBytesByFillKind) {
    CVarFloatArray zero("a", 3);
    EXPECT_EQ(SaveVar(zero), Bytes({0x02, 0x01, 'a', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}));
    CVarFloatArray constant("a", 3);
    constant.m_nInitKind = kFillConstant;
    constant.m_fInitValue = 0.5f;
    EXPECT_EQ(SaveVar(constant), Bytes({0x02, 0x01, 'a', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x3F}));
    CVarFloatArray random("a", 3);
    random.m_nInitKind = kFillRandom;
    random.m_fRandMin = -1.0f;
    random.m_fRandMax = 2.0f;
    EXPECT_EQ(SaveVar(random),
              Bytes({0x02, 0x01, 'a', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40}));
}

TEST(CodeVarTest, RecordsRoundTripAtCurrentVersion) {
    CVarFloat f("gain", 0.25f);
    f.m_nAddress = 4176;
    f.AddUse(70000, 1, 2);
    f.AddUse(7, 3, 0);
    CVarInt i("count", -7);
    i.AddUse(12, 0, 1);
    CVarDouble d("acc", 1.0 / 3.0);
    d.m_nAddress = 32;
    CVarFloatArray a("buf", 5);
    a.m_nInitKind = kFillRandom;
    a.m_fRandMin = -2.0f;
    a.m_fRandMax = 3.0f;
    a.AddUse(100, 0, 3);

    std::vector<CVar*> vars = {&f, &i, &d, &a};
    for (CVar* v : vars) {
        SCOPED_TRACE(v->m_name.GetString());
        auto bytes = SaveVar(*v);
        auto back = LoadVar(bytes, 108);
        ASSERT_TRUE(back);
        EXPECT_STREQ(back->GetRuntimeClassName(), v->GetRuntimeClassName());
        EXPECT_EQ(back->GetString(), v->GetString());
        EXPECT_EQ(back->m_nAddress, v->m_nAddress);
        // The text leaves out the address and the lanes, so these are compared directly.
        EXPECT_EQ(back->m_useOffsets, v->m_useOffsets);
        EXPECT_EQ(back->m_useLanes, v->m_useLanes);
        EXPECT_EQ(back->m_useStages, v->m_useStages);
        // Saving the loaded variable again must give the same bytes, which also covers the fields
        // that the checks above do not name.
        EXPECT_EQ(SaveVar(*back), bytes);
    }
    auto back = LoadVar(SaveVar(d), 108);
    // The text stops at six decimals. Only an exact comparison of 1/3 shows that the value never
    // passed through a float.
    EXPECT_EQ(static_cast<CVarDouble*>(back.get())->m_dValue, 1.0 / 3.0);
}

// Two layout steps meet here: fill fields are present in version 38 but not in 37, and use offsets
// grow from 16 to 32 bits between 38 and 39.
TEST(CodeVarTest, OldVersionsReadShortOffsetsAndNoFill) {
    // Version 38: use offsets are 16-bit; the array's fill fields are present.
    auto v38 = LoadVar(Bytes({0x02, 0x01, 'a',  2,    0,    0,    0,    0x10, 0, 0, 0,
                              0x01, 0x00, 0xFE, 0xFF, 0x02, 0x01, 0x01, 0,    0, 0, 0x3F}),
                       38);
    ASSERT_TRUE(v38);
    auto* a = static_cast<CVarFloatArray*>(v38.get());
    EXPECT_EQ(a->m_nCount, 2);
    EXPECT_EQ(a->m_nAddress, 16);
    ASSERT_EQ(a->GetUseCount(), 1);
    // FE FF has to be read as a signed 16-bit value, giving -2 and not 65534.
    EXPECT_EQ(a->GetUseOffset(0), -2);
    EXPECT_EQ(a->GetUseStage(0), 2);
    EXPECT_EQ(a->GetUseLane(0), 1);
    EXPECT_EQ(a->m_nInitKind, kFillConstant);
    EXPECT_EQ(a->m_fInitValue, 0.5f);

    // Version 37: no fill fields, kind stays 0.
    auto v37 = LoadVar(Bytes({0x02, 0x01, 'a', 2, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}), 37);
    ASSERT_TRUE(v37);
    EXPECT_EQ(static_cast<CVarFloatArray*>(v37.get())->m_nInitKind, kFillZero);

    // Version 39: 32-bit offsets.
    auto v39 = LoadVar(
        Bytes({0x01, 0x01, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x70, 0x11, 0x01, 0x00, 0x01, 0x00}), 39);
    ASSERT_TRUE(v39);
    // Read as 16 bits, the same bytes would give 4464 and shift everything after them.
    EXPECT_EQ(v39->GetUseOffset(0), 70000);
}

TEST(CodeVarTest, DamagedRecordsThrow) {
    // Use count far beyond the bytes present.
    auto manyUses = Bytes({0x01, 0x01, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F, 1, 2, 3});
    // FF 7F announces 32767 uses, but three bytes follow.
    EXPECT_THROW(LoadVar(manyUses, 108), CArchiveException);
    // Negative array size.
    auto negative = Bytes({0x02, 0x01, 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0});
    // Apart from the count of -1 the record is complete, so the exception has to come from the
    // count itself.
    EXPECT_THROW(LoadVar(negative, 108), CArchiveException);
    // Cut short inside the value.
    EXPECT_THROW(LoadVar(Bytes({0x04, 0x01, 'd', 0, 0, 0}), 108), CArchiveException);
}

TEST(CodeVarTest, LoadReplacesExistingUses) {
    CVarFloat v("x", 0.0f);
    v.AddUse(1, 1, 1);
    CVarFloat src("y", 2.0f);
    src.AddUse(9, 0, 2);
    auto bytes = SaveVar(src);
    CMemFile f(bytes);
    CArchive ar(&f, CArchive::load);
    // Load expects the type byte to be gone; without this read it would take it for the length of
    // the name.
    BYTE type;
    ar >> type;
    v.Load(ar, 108);
    // Loading replaces the use list: one use remains, not two.
    ASSERT_EQ(v.GetUseCount(), 1);
    EXPECT_EQ(v.GetUseOffset(0), 9);
    EXPECT_EQ(v.m_name, "y");
    EXPECT_EQ(v.m_fValue, 2.0f);
}

TEST(CodeVarTest, TextForms) {
    struct Row {
        // The row owns its variable, so the local pointers are empty once they have been moved
        // into the table.
        std::unique_ptr<CVar> var;
        const char* text;
    };
    auto gain = std::make_unique<CVarFloat>("gain", 1.0f);
    gain->AddUse(3, 0, 1);
    gain->AddUse(10, 2, 2);
    auto count = std::make_unique<CVarInt>("n", -3);
    auto dbl = std::make_unique<CVarDouble>("d", 0.5);
    dbl->AddUse(40, 0, 0);
    auto zero = std::make_unique<CVarFloatArray>("a", 4);
    auto constant = std::make_unique<CVarFloatArray>("b", 2);
    constant->m_nInitKind = kFillConstant;
    constant->m_fInitValue = 0.5f;
    auto random = std::make_unique<CVarFloatArray>("c", 8);
    random->m_nInitKind = kFillRandom;
    // The upper bound is left at its default, which is the second 1.000000 in the expected text.
    random->m_fRandMin = -1.0f;
    auto other = std::make_unique<CVarFloatArray>("e", 1);
    // Kind 7 has no text of its own, not even the line break that the other kinds put before the
    // uses, so the result is e[1] directly followed by the use line.
    other->m_nInitKind = 7;
    other->AddUse(5, 1, 3);

    Row rows[] = {
        {std::move(gain), "gain=1.000000\r\n  1.3,2.10,\r\n"},
        {std::move(count), "n=-3\r\n"},
        {std::move(dbl), "d=0.500000\r\n  0.40,\r\n"},
        {std::move(zero), "a[4]=Zero\r\n"},
        {std::move(constant), "b[2]=0.500000\r\n"},
        {std::move(random), "c[8]=rand(-1.000000,1.000000)\r\n"},
        {std::move(other), "e[1]  3.5,\r\n"},
        {std::make_unique<CVar>(), "CVar::GetString\r\n"},
    };
    for (auto& r : rows)
        EXPECT_EQ(r.var->GetString(), r.text);
}

// An element takes a full slot of 16 bytes, so an array of 5 needs 80. A double takes two slots.
TEST(CodeVarTest, StorageSizes) {
    CVarFloat f("f", 0);
    CVarInt i("i", 0);
    CVarDouble d("d", 0);
    CVarFloatArray a("a", 5);
    CVar base;
    EXPECT_EQ(f.GetStorageSize(), 16);
    EXPECT_EQ(i.GetStorageSize(), 16);
    EXPECT_EQ(d.GetStorageSize(), 32);
    EXPECT_EQ(a.GetStorageSize(), 80);
    EXPECT_EQ(base.GetStorageSize(), 16);
}

TEST(CodeVarTest, InitStorageWritesOneLane) {
    // Array of 3, constant 0.5, at lane 2 of offset 64: bytes 72, 88, 104 and nothing else.
    std::vector<BYTE> area(160, 0xAA);
    CVarFloatArray a("a", 3);
    a.m_nInitKind = kFillConstant;
    a.m_fInitValue = 0.5f;
    // The pointer already includes the lane: 64 + 4 * 2 = 72. InitStorage then moves on by 16
    // bytes per element, and the filler exposes a write to any other lane.
    a.InitStorage(reinterpret_cast<float*>(area.data() + 64 + 4 * 2));
    std::vector<BYTE> expected(160, 0xAA);
    for (size_t pos : {72u, 88u, 104u}) {
        float h = 0.5f;
        std::memcpy(expected.data() + pos, &h, 4);
    }
    EXPECT_EQ(area, expected);

    std::vector<BYTE> scalar(16, 0xAA);
    CVarInt i("i", 0x01020304);
    // The int is stored as its own bits and not converted to a float, low byte first.
    i.InitStorage(reinterpret_cast<float*>(scalar.data() + 4));
    EXPECT_EQ(scalar,
              Bytes({0xAA, 0xAA, 0xAA, 0xAA, 4, 3, 2, 1, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));

    std::vector<BYTE> wide(16, 0xAA);
    CVarDouble d("d", 1.0);
    // A double covers two lanes. The other eight bytes stay as they were, although GetStorageSize
    // counts 32 bytes for it.
    d.InitStorage(reinterpret_cast<float*>(wide.data()));
    EXPECT_EQ(wide, Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));

    // An unknown fill kind writes nothing.
    std::vector<BYTE> untouched(64, 0xAA);
    CVarFloatArray odd("o", 2);
    odd.m_nInitKind = 5;
    odd.InitStorage(reinterpret_cast<float*>(untouched.data()));
    EXPECT_EQ(untouched, std::vector<BYTE>(64, 0xAA));
}

TEST(CodeVarTest, RandomFillStaysInRange) {
    std::vector<BYTE> area(16 * 200, 0);
    CVarFloatArray a("r", 200);
    a.m_nInitKind = kFillRandom;
    a.m_fRandMin = -2.0f;
    a.m_fRandMax = 3.0f;
    a.InitStorage(reinterpret_cast<float*>(area.data()));
    // Range checks alone would also accept one value repeated 200 times; allSame rules that out.
    bool allSame = true;
    for (int i = 0; i < 200; i++) {
        float v = FloatAt(area, 16 * size_t(i));
        EXPECT_GE(v, -2.0f);
        EXPECT_LE(v, 3.0f);
        allSame = allSame && v == FloatAt(area, 0);
    }
    EXPECT_FALSE(allSame);

    // Defaults 1 and 1 fill with 1.
    std::vector<BYTE> ones(48, 0);
    CVarFloatArray d("d", 3);
    d.m_nInitKind = kFillRandom;
    // A range from 1 to 1 has no width, so the random fill must give exactly 1.
    d.InitStorage(reinterpret_cast<float*>(ones.data()));
    for (size_t pos : {0u, 16u, 32u})
        EXPECT_EQ(FloatAt(ones, pos), 1.0f);
}

TEST(CodeVarTest, ParseUseAndClone) {
    CVarFloatArray a("arr", 4);
    a.m_nInitKind = kFillRandom;
    a.m_fRandMin = 0.25f;
    a.m_fRandMax = 0.75f;
    a.m_nAddress = 208;
    // The text order is stage:offset:lane, so this equals AddUse(17, 3, 2). The negative offset in
    // the next call is kept, not refused.
    a.ParseUse("2:17:3");
    a.ParseUse("0:-4:1");
    ASSERT_EQ(a.GetUseCount(), 2);
    EXPECT_EQ(a.GetUseStage(0), 2);
    EXPECT_EQ(a.GetUseOffset(0), 17);
    EXPECT_EQ(a.GetUseLane(0), 3);
    EXPECT_EQ(a.GetUseOffset(1), -4);

    std::unique_ptr<CVarFloatArray> c(a.Clone());
    EXPECT_EQ(c->GetString(), a.GetString());
    EXPECT_EQ(c->m_nAddress, 208);
    EXPECT_EQ(c->m_nCount, 4);
    EXPECT_EQ(c->m_fRandMin, 0.25f);
    // Added to the source after the copy was made: the clone must have a use list of its own.
    a.AddUse(1, 1, 1);
    EXPECT_EQ(c->GetUseCount(), 2);
}

// While the flag is 1, GetValue gives 0 and SetValue has no effect. Clearing it brings back 4, so
// 9 was not stored and the older value was not lost.
TEST(CodeVarTest, EventVariable) {
    CEventVarFloat v("level", 2.5f);
    EXPECT_EQ(v.GetValue(), 2.5f);
    v.SetValue(4.0f);
    EXPECT_EQ(v.GetValue(), 4.0f);
    v.m_nFlags = 1;
    v.SetValue(9.0f);
    EXPECT_EQ(v.GetValue(), 0.0f);
    v.m_nFlags = 0;
    EXPECT_EQ(v.GetValue(), 4.0f);

    CEventVarBase base;
    base.SetValue(1.0f);
    EXPECT_EQ(base.GetValue(), 0.0f);
}

// The arguments are start, end, red, green and blue. The colour keeps red in its lowest byte, so
// red plus green is 0x00FFFF and pure blue is 0xFF0000.
TEST(CodeVarTest, ColourSpan) {
    CFormat f(3, 9, 255, 255, 0);
    EXPECT_EQ(f.m_cf.cbSize, 60u);
    EXPECT_EQ(f.m_cf.dwMask, 0x40000000u);
    EXPECT_EQ(f.m_cf.dwEffects, 0u);
    EXPECT_EQ(f.m_cf.crTextColor, 0x00FFFFu);
    EXPECT_EQ(f.m_nStart, 3);
    EXPECT_EQ(f.m_nEnd, 9);
    EXPECT_EQ(CFormat(0, 1, 0, 0, 255).m_cf.crTextColor, 0xFF0000u);
}

} // namespace
