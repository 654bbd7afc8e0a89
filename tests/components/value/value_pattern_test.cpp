// The value pattern on Int Add and Float Switch: sums over links, once-per-wave forwarding, new
// links, the feedback cut, the switch's cache and its saved input; the factory's classes.
#include <algorithm>
#include <set>
#include <string>

#include "components/value/float_switch.h"
#include "components/value/int_operators.h"
#include "components/value/value_test_kit.h"
#include "model/schematic_stream.h"
#include "platform/base/archive.h"

namespace valuetest {
namespace {

// Drives components built by the real factory between sources and probes, along two paths: a push
// carries a trigger id from left to right, and a pull asks from right to left for the value.
// Linking through the kit can push as well, so the tests clear the probe's record, or let Wire do
// it, before the part they measure. Int Add stands for components that compute at each pull, Float
// Switch for one that stores its value and the input it came from. The later tests take the switch
// through archives and hold one table against the factory and the class registration.
constexpr int kIntAdd = 292;
constexpr int kFloatSwitch = 97;

using ValuePatternTest = ValueTest;

// With no links both inputs count as 0. Then input 0 sums its two links, 2 + 3, and input 1 adds
// its 4, which gives 9.
TEST_F(ValuePatternTest, IntAddSumsEveryLinkAndWraps) {
    CInst* add = Add(kIntAdd);
    CPushProbe* probe = AddProbe({ctInt});
    Link(add, 0, probe, 0);
    EXPECT_EQ(probe->Int(NextId()), 0);

    CValueSource* two = AddSource({ctInt});
    CValueSource* three = AddSource({ctInt});
    CValueSource* four = AddSource({ctInt});
    two->m_int = 2;
    three->m_int = 3;
    four->m_int = 4;
    Link(two, 0, add, 0);
    Link(three, 0, add, 0);
    Link(four, 0, add, 1);
    // The id is held on purpose: two pulls with one id must reach a source twice, so a cache keyed
    // on the id would show up as a count of 1.
    const int id = NextId();
    EXPECT_EQ(probe->Int(id), 9);
    // Nothing is cached: every pull asks every link once.
    EXPECT_EQ(probe->Int(id), 9);
    EXPECT_EQ(two->PullsWith(id), 2);
    EXPECT_EQ(four->PullsWith(id), 2);

    // The overflow falls inside input 0's own sum: 2147483647 + 1 has to wrap to -2147483648. The
    // expected value is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    two->m_int = 2147483647;
    three->m_int = 1;
    four->m_int = 0;
    EXPECT_EQ(probe->Int(NextId()), -2147483647 - 1);
}

TEST_F(ValuePatternTest, OneWaveIsSentOnOnceAndEveryNewWaveAgain) {
    CValueSource* source = AddSource({ctInt});
    // Wire gives input 0 a source of its own. The two links made next bring `source` in once at
    // each input, so one Send arrives at the component twice with the same id.
    Rig rig = Wire(kIntAdd, {ctInt}, ctInt);
    // The same source reaches input 0 twice and input 1 once.
    Link(source, 0, rig.c, 0);
    Link(source, 0, rig.c, 1);
    // Making the links above pushed too; without this those ids would stand before 500 in the
    // record.
    rig.out->m_pushes.clear();

    source->Send(500);
    EXPECT_EQ(rig.out->PushIds(), std::vector<int>{500});
    // Forwarding computes nothing.
    EXPECT_EQ(source->TotalPulls(), 0);
    // The repeated 501 adds nothing, while the step from 500 to 501 passes: the guard goes by the
    // id, not by the number of pushes.
    source->Send(501);
    source->Send(501);
    EXPECT_EQ(rig.out->PushIds(), (std::vector<int>{500, 501}));
}

TEST_F(ValuePatternTest, NewLinkSendsAtOnceWithAFreshId) {
    CInst* add = Add(kIntAdd);
    CPushProbe* probe = AddProbe({ctInt});
    Link(add, 0, probe, 0);
    probe->m_pushes.clear();
    // An id drawn just before linking is the yardstick: a push id above it must have been taken
    // during the link itself. The link goes to input 1 of the component, whereas the 0 checked
    // below is the probe's own input.
    const int before = NextId();
    CValueSource* source = AddSource({ctInt});
    Link(source, 0, add, 1);
    ASSERT_EQ(probe->m_pushes.size(), 1u);
    EXPECT_GT(probe->m_pushes[0].first, before);
    EXPECT_EQ(probe->m_pushes[0].second, 0);
}

TEST_F(ValuePatternTest, FeedbackLoopOfIntAddsEndsAtTheLinksCut) {
    CInst* a = Add(kIntAdd);
    CInst* b = Add(kIntAdd);
    CValueSource* one = AddSource({ctInt});
    one->m_int = 1;
    Link(one, 0, a, 1);
    Link(a, 0, b, 0);
    Link(b, 0, a, 0);
    CPushProbe* probe = AddProbe({ctInt});
    Link(b, 0, probe, 0);
    probe->m_pushes.clear();

    // The push ends at the once-per-wave guard.
    one->Send(NextId());
    // The component a passes the wave to b, b sends it to the probe and back to a, and a has
    // already seen that id.
    EXPECT_EQ(probe->m_pushes.size(), 1u);
    // The pull goes round until the links drop it; every round adds 1 from the source.
    const int sum = probe->Int(NextId());
    // The sum equals the number of rounds the pull made. The range leaves the exact depth of the
    // cut open; without a cut the recursion between a and b would have no end.
    EXPECT_GT(sum, 1000);
    EXPECT_LT(sum, 1200);
}

TEST_F(ValuePatternTest, FloatSwitchFollowsTheInputThatChangedLast) {
    auto* sw = Add<CInstLSwitchFloat>(kFloatSwitch);
    Rig rig = Wire(sw, {ctFloat, ctFloat}, ctFloat);
    rig.in[0]->m_float = 1.5f;
    rig.in[1]->m_float = 2.5f;
    // Linking in the editor pushed; a loaded schematic links without pushing.
    sw->m_lastTriggerId = -1;
    sw->m_lastInput = 0;
    // First pull: input 0's value, kept until a push arrives.
    EXPECT_EQ(rig.out->Float(NextId()), 1.5f);
    rig.in[0]->m_float = 9.0f;
    EXPECT_EQ(rig.out->Float(NextId()), 1.5f);

    rig.in[1]->Send(NextId());
    EXPECT_EQ(rig.out->m_pushes.size(), 1u);
    // The source moves on to 3.5 after its push, yet the pull still gives 2.5: the switch itself
    // read input 1 during the push, as the probe pulled nothing then.
    rig.in[1]->m_float = 3.5f;
    EXPECT_EQ(rig.out->Float(NextId()), 2.5f);
    rig.in[1]->Send(NextId());
    EXPECT_EQ(rig.out->Float(NextId()), 3.5f);
}

// Unlike Int Add, the switch does not hold back a wave it has already sent: id 77 leaves it once
// for each input reached.
TEST_F(ValuePatternTest, FloatSwitchReachedAtBothInputsByOneWaveSendsTwice) {
    CInst* sw = Add(kFloatSwitch);
    CValueSource* source = AddSource({ctFloat});
    source->m_float = 4.0f;
    CValueSource* other = AddSource({ctFloat});
    other->m_float = 1.0f;
    Link(other, 0, sw, 0);
    // The source's links in order: input 0 (sums 1 + 4), then input 1 (4).
    Link(source, 0, sw, 0);
    Link(source, 0, sw, 1);
    CPushProbe* probe = AddProbe({ctFloat});
    Link(sw, 0, probe, 0);
    probe->m_pushes.clear();
    // Pulling inside the push makes the passing 5 visible; a pull after Send would find just the
    // 4. It also shows that the switch stores the new value before it sends.
    probe->m_pullFloatOnPush = true;
    source->Send(77);
    EXPECT_EQ(probe->PushIds(), (std::vector<int>{77, 77}));
    EXPECT_EQ(probe->m_pulledFloats, (std::vector<float>{5.0f, 4.0f}));
    EXPECT_EQ(probe->Float(78), 4.0f);
    EXPECT_EQ(static_cast<CInstLSwitchFloat*>(sw)->m_lastInput, 1);
}

// Writes the component's own data with no module record around it, so tests can compare single
// bytes. The flush comes before Data() is read because the archive may still hold bytes and is
// destroyed only after the return value is made.
std::vector<BYTE> SaveData(CInst* c) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveData(ar);
    ar.Flush();
    return file.Data();
}

// The bytes carry no version of their own, so the caller states it; the component decides by it
// whether the field is there to read.
void LoadData(CInst* c, const std::vector<BYTE>& bytes, WORD version) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, version);
}

TEST_F(ValuePatternTest, FloatSwitchRecordKeepsTheLastInputFromVersion40) {
    auto* sw = Add<CInstLSwitchFloat>(kFloatSwitch);
    EXPECT_EQ(SaveData(sw), std::vector<BYTE>{0});
    sw->m_lastInput = 1;
    const std::vector<BYTE> record = SaveData(sw);
    EXPECT_EQ(record, std::vector<BYTE>{1});

    auto* loaded = Add<CInstLSwitchFloat>(kFloatSwitch);
    LoadData(loaded, record, 40);
    EXPECT_EQ(loaded->m_lastInput, 1);

    // Written before version 40: no field, input 0.
    auto* old = Add<CInstLSwitchFloat>(kFloatSwitch);
    // Empty data tells the versions apart: at 39 the switch reads nothing and loads, while the
    // same empty data at 40 throws below.
    LoadData(old, {}, 39);
    EXPECT_EQ(old->m_lastInput, 0);

    // A record cut short is refused by the archive, not read past its end.
    auto* cut = Add<CInstLSwitchFloat>(kFloatSwitch);
    EXPECT_THROW(LoadData(cut, {}, 40), CArchiveException);
}

TEST_F(ValuePatternTest, FloatSwitchInASavedModuleComesBackOnItsLastInput) {
    // Module: Float Abs (0) into input 0, Float Invert of nothing (3.4028235e38) into input 1.
    auto* module = Add<CInstCustom>(1);
    // Components made here go into the module and not into the root, so they are saved as part of
    // its record.
    auto addIn = [&](int typeId) {
        CInst* c = module->CreateInstance(m_synth.get(), module, WORD(typeId), 0, 0);
        module->GetContents()->AddInst(c);
        return c;
    };
    CInst* zero = addIn(304);
    CInst* big = addIn(306);
    auto* sw = static_cast<CInstLSwitchFloat*>(addIn(kFloatSwitch));
    // The ends are attached and the link is listed, but LinksChanged is not called as in the kit's
    // Link. The switch's input is therefore set by hand afterwards.
    for (auto [from, in] : {std::pair{zero, 0}, std::pair{big, 1}}) {
        auto* link = new CLink(module);
        link->SetOutput(from->GetOutput(0));
        link->SetInput(sw->GetInput(in));
        module->GetContents()->AddLink(link);
    }
    sw->m_lastInput = 1;

    // The inner scope ends the archive before file.Data() is read, so bytes it still held have
    // reached the file.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        module->Save(ar);
    }
    // A second engine takes the copy, so the links and the chosen input have to come from the
    // record.
    CSynth loaded;
    loaded.m_collectAfterLoad = 1;
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    CString error;
    CInstCustom* copy = ReadModuleRecord(ar, 108, &loaded, loaded.m_pRootModule, error);
    ASSERT_NE(copy, nullptr) << error.GetString();
    // The copy gets its place in the root before CallAfterLoad, because the switch fills its value
    // in AfterLoad by pulling over the restored links. The flag stays set from before the read
    // until after that call.
    loaded.m_pRootModule->GetContents()->AddInst(copy);
    loaded.CallAfterLoad();
    loaded.m_collectAfterLoad = 0;

    // Searching by class name keeps the test free of the order in which the record brings the
    // components back.
    CInstLSwitchFloat* back = nullptr;
    for (int i = 0; i < copy->GetInstCount(); ++i)
        if (CInst* c = copy->GetContents()->GetInst(i);
            std::string(c->GetRuntimeClassName()) == "CInstLSwitchFloat")
            back = static_cast<CInstLSwitchFloat*>(c);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_lastInput, 1);
    // The field is read directly, with no pull that could fill it. The number also proves the
    // input: a switch back on input 0 would hold the 0 of Float Abs.
    EXPECT_EQ(back->m_value, 3.4028235e38f);
}

TEST_F(ValuePatternTest, FloatSwitchAfterLoadFillsFromTheSavedInputWithoutSending) {
    auto* sw = Add<CInstLSwitchFloat>(kFloatSwitch);
    Rig rig = Wire(sw, {ctFloat, ctFloat}, ctFloat);
    rig.in[0]->m_float = 1.0f;
    rig.in[1]->m_float = 6.0f;
    // The byte 1 names input 1. The sources got 1 and 6 after linking and without a Send, so the 6
    // can only arrive when AfterLoad pulls that input.
    LoadData(sw, {1}, 120);
    // Kept to show that AfterLoad fills the value outside any wave: neither this id nor the
    // probe's record may change.
    const int lastId = sw->m_lastTriggerId;
    sw->AfterLoad();
    EXPECT_TRUE(rig.out->m_pushes.empty());
    EXPECT_EQ(sw->m_lastTriggerId, lastId);
    EXPECT_EQ(sw->m_value, 6.0f);
}

// Every class of these components, the type ids it serves, its display name and help text.
struct FactoryCase {
    int typeId;
    // Has to match GetRuntimeClassName letter for letter. Rows may share a class: ids 410 to 418
    // are all CInstFloatMaths with different texts.
    const char* className;
    const char* name;
    // An empty text is a valid expectation, as for type 7.
    const char* help;
};
// Both tests below walk this table, so a class listed here must be makeable from its type id and
// must also be registered by RegisterValueComponents.
const FactoryCase kFactoryCases[] = {
    {292, "CInstIntAdd", "Int Add", "Adds two integers together"},
    {291, "CInstIntSub", "Int Subtract", "Subtracts one integer from another"},
    {289, "CInstIntMult", "Int Mult", "Multiplies one integer by another"},
    {290, "CInstIntDiv", "Int Divide", "Divides one integer by another"},
    {301, "CInstIntModulo", "Int Modulus", "Calculates the remainder of one integer divided by another"},
    {300, "CInstIntMin", "Int Min", "Calculates the smallest of two ints"},
    {299, "CInstIntMax", "Int Max", "Calculates the largest of two ints"},
    {302, "CInstIntAbs", "Int Abs", "Calculates the absolute value"},
    {303, "CInstIntInv", "Int Inverse", "Calculates the inverse sign of an int"},
    {507, "CInstIntAnd", "Int And", "Calculates the logical AND of two integer values"},
    {508, "CInstIntShiftLeft", "Int Shift Left",
     "Shifts the bits in the first input to the left by the number in the second input"},
    {509, "CInstIntShiftRight", "Int Shift Right",
     "Shifts the bits in the first input to the right by the number in the second input"},
    {510, "CInstIntToHex", "Int to Hex", "Calculates the hexadecimal equivalent of a decimal integer"},
    {511, "CInstHexToInt", "Hex to Int", "Calculates the decimal integer equivalent of a hexadecimal number"},
    {59, "CInstFloatAdd", "Float Add", "Adds two floats together"},
    {63, "CInstFloatSub", "Float Subtract", "Subtracts one float from another"},
    {56, "CInstFloatMult", "Float Mult", "Multiplies one float by another"},
    {66, "CInstFloatDiv", "Float Divide", "Divides one float by another"},
    {58, "CInstFloatMax", "Float Max", "Calculates the largest of two floats"},
    {57, "CInstFloatMin", "Float Min", "Calculates the smallest of two floats"},
    {304, "CInstFloatAbs", "Float Abs", "Calculates the absolute value"},
    {305, "CInstFloatInv", "Float Inverse", "Calculates the inverse sign of a float"},
    {306, "CInstFloatInvert", "Float Invert", "Inverts a float by calculating 1 divided by that float"},
    {7, "CInstConvFloatToString", "Float to String", ""},
    {410, "CInstFloatMaths", "Sin", "Sine trigonometric function"},
    {411, "CInstFloatMaths", "Cos", "Cosine trigonometric function"},
    {412, "CInstFloatMaths", "Tan", "Tangent trigonometric function"},
    {413, "CInstFloatMaths", "Sin Inverse", "Inverse sine trigonometric function"},
    {414, "CInstFloatMaths", "Cos Inverse", "Inverse cosine trigonometric function"},
    {415, "CInstFloatMaths", "Tan Inverse", "Inverse tangent trigonometric function"},
    {416, "CInstFloatMaths", "Sinh", "Hyperbolic sine function"},
    {417, "CInstFloatMaths", "Cosh", "Hyperbolic cosine function"},
    {418, "CInstFloatMaths", "Tanh", "Hyperbolic tangent function"},
    {240, "CInstFloatLog", "Log10", "Calculates the base-10 logarithm"},
    {99, "CInstFloatPow", "Float Power", "Calculates x to the power y"},
    {283, "CInstFloatPitchToFreq", "Pitch to Frequency", "Converts from pitch to frequency."},
    {439, "CInstBooleanAnd", "Boolean And", "Calculates the logical AND of two boolean values"},
    {440, "CInstBooleanOr", "Boolean Or", "Calculates the logical OR of two boolean values"},
    {256, "CInstBoolNot", "Not", "Boolean Not"},
    {309, "CInstIntLess", "Int Less", "True when first int is less than the second."},
    {310, "CInstIntLessEqual", "Int Less or Equal To",
     "True when first int is less than or equal to the second."},
    {311, "CInstIntGreater", "Int Greater", "True when first int is greater than the second."},
    {312, "CInstIntGreaterEqual", "Int Greater or Equal",
     "True when first int is greater than or equal to the second."},
    {95, "CInstCompInt", "Int Equals", "Determines whether two ints are same"},
    {208, "CInstLess", "Float Less", "True when first float is less than the second."},
    {315, "CInstFloatLessEqual", "Float Less or Equal To",
     "True when first float is less than or equal to the second."},
    {316, "CInstFloatGreater", "Float Greater", "True when first float is greater than the second."},
    {317, "CInstFloatGreaterEqual", "Float Greater or Equal",
     "True when first float is greater than or equal to the second."},
    {313, "CInstCompFloat", "Float Equals", "Determines whether two floats are same"},
    {314, "CInstCompString", "String Equals", "Determines whether two strings are same"},
    {97, "CInstLSwitchFloat", "Float Switch", "Outputs data from the input which most recently changed"},
    {174, "CInstAllDiv", "Divide", "General division component"},
    {173, "CInstAllModulus", "Modulus", "General modulus component"},
};

TEST_F(ValuePatternTest, EveryTypeIdComesOutOfTheFactoryWithItsTexts) {
    for (const FactoryCase& c : kFactoryCases) {
        CInst* inst = Add(c.typeId);
        // A null ends the test here, because the next lines go through the pointer.
        ASSERT_NE(inst, nullptr) << c.typeId;
        EXPECT_STREQ(inst->GetRuntimeClassName(), c.className) << c.typeId;
        EXPECT_EQ(inst->GetTypeName(), CString(c.name)) << c.typeId;
        EXPECT_EQ(inst->GetHelpText(), CString(c.help)) << c.typeId;
        EXPECT_TRUE(inst->TriggerOnNewLink(0)) << c.typeId;
    }
    // Type 39 keeps no class.
    EXPECT_EQ(Root()->CreateInstance(m_synth.get(), Root(), 39, 0, 0), nullptr);
}

TEST_F(ValuePatternTest, RegistrationTakesExactlyTheseClassesOffTheList) {
    // A set, because shared class names must count once: the nine CInstFloatMaths rows become one
    // name.
    std::set<CString> ours;
    for (const FactoryCase& c : kFactoryCases)
        ours.insert(c.className);
    // Unregister ours, then compare the list before and after registering again.
    for (const CString& name : ours)
        RegisterComponentClass(name.GetString(), nullptr);
    const std::vector<CString> before = ListUnregisteredComponentClasses();
    RegisterValueComponents();
    const std::vector<CString> after = ListUnregisteredComponentClasses();
    std::vector<CString> gone;
    // The algorithm needs both lists sorted by the same less-than. Its result is then in the order
    // of `ours`, so the two can be compared element by element.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    EXPECT_EQ(gone, std::vector<CString>(ours.begin(), ours.end()));
    // The difference above finds names that vanished but not names that appeared. An extra entry
    // in `after` makes this count smaller than the set.
    EXPECT_EQ(before.size() - after.size(), ours.size());
}

} // namespace
} // namespace valuetest
