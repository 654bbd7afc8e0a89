// Component references: index paths over a small module tree, the reference and component
// records byte for byte, translation between two identical module copies, property-module jumps
// and hidden panel parts, and damaged reference records.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "model/draw_helpers.h"
#include "model/inst_ref.h"
#include "model/module_fixture.h"
#include "model/module_wiring.h"
#include "model/property_binding.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {

using moduletest::CProbe;
using moduletest::ModuleTest;
using moduletest::Symbols;

// Packs each value as four bytes, lowest byte first, so Ints({2, 2, 1}) is the 12 bytes 02 00 00
// 00 02 00 00 00 01 00 00 00. The cast to unsigned keeps the shifts well defined for negative
// values: -3 becomes FD FF FF FF.
std::vector<BYTE> Ints(std::initializer_list<int> values) {
    std::vector<BYTE> out;
    for (int v : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(BYTE((unsigned(v) >> shift) & 0xFF));
    return out;
}

// The inner scope ends the archive before the file is read, so whatever the archive still holds
// back has reached the file by then.
std::vector<BYTE> SaveRefBytes(const CInstRef& ref) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ref.SaveRef(ar);
    }
    return file.Data();
}

// Loads a record into a copy of start and returns that copy. A record that reads well but does not
// resolve leaves start's value in it, which lets a test tell "kept" from "cleared"; an archive
// exception goes through to the caller.
CInstRef LoadRefBytes(const std::vector<BYTE>& bytes, CInstRef root, CInstRef start = CInstRef()) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    start.LoadRef(ar, root);
    return start;
}

// A component with a property module: the module is built on PropertyLoad, as a Float does.
class CPropertyOwner : public CProbe {
public:
    using CProbe::CProbe;
    // The component owns its binding; nothing else in this fixture deletes it.
    ~CPropertyOwner() override { delete m_binding; }
    bool IsPropertyVisible() override { return true; }
    CPropertyBinding* GetPropertyTarget() override { return m_binding; }
    // Counts every call, even when no m_build is set, so that a test can show that the module was
    // built once and then reused.
    void PropertyLoad() override {
        ++m_loads;
        if (m_build)
            m_binding->BindModule(m_build(this));
    }

    // Exists from construction on, but has no module until PropertyLoad binds one.
    CPropertyBinding* m_binding = new CPropertyBinding(this, nullptr, 0);
    std::function<CInstCustom*(CPropertyOwner*)> m_build;
    int m_loads = 0;
};

// Writes one byte of own data and notes what the engine asked of it while saving and sending.
class CRecordProbe : public CProbe {
public:
    using CProbe::CProbe;
    // The flag is noted before the byte is written, while SaveComponent is still running, because
    // by the time the test can look at the synth the flag has its old value again.
    void SaveData(CArchive& ar) override {
        m_bitmapStoreWhileSaving = GetSynth()->m_useBitmapStore;
        ar << m_value;
    }
    void LoadData(CArchive& ar, WORD) override { ar >> m_value; }
    // 0xEE marks a send without a synth, and the initial -1 marks no send at all, so neither can
    // be mistaken for a real 0 or 1.
    void SendInitialValues() override {
        ++m_sends;
        m_suppressedWhileSending = GetSynth() ? GetSynth()->m_suspendRecompile : 0xEE;
    }

    BYTE m_value = 0;
    int m_bitmapStoreWhileSaving = -1;
    int m_sends = 0;
    int m_suppressedWhileSending = -1;
};

// 310 is 0x0136, so both bytes of the type word in a component record are non-zero and swapped
// bytes would show.
constexpr int kRecordProbe = 310;

// Stands between LoadComponent and the fixture's factory: type 310 becomes a CRecordProbe, and
// every other type goes on to TestFactory. Without it the record test could not get its own class
// back from a type id.
CInst* RefFactory(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y) {
    if (typeId == kRecordProbe)
        return new CRecordProbe(synth, parent, moduletest::Symbols()[kRecordProbe], x, y);
    return moduletest::TestFactory(target, synth, parent, typeId, x, y);
}

class InstRefTest : public ModuleTest {
protected:
    // The base set-up comes first because this one builds on it. The symbol for type 310 is made
    // before anything can ask RefFactory for it, since the factory looks it up by that id. The
    // order of the Add calls fixes the positions the tests spell out: 0 to 2 in the root and 0 to
    // 2 in m1, so whatever a test adds next to either of them lands at 3.
    void SetUp() override {
        ModuleTest::SetUp();
        MakeSymbol(kRecordProbe, -1, -1);
        CInstCustom::SetInstanceFactory(&RefFactory);
        // root: [a, m1: [b, c, d], e]
        a = AddProbe(Root());
        m1 = AddModule(Root());
        b = AddProbe(m1);
        c = AddProbe(m1);
        d = AddProbe(m1);
        e = AddProbe(Root());
    }

    // A failed climb is reported here but does not stop the test; the caller then gets whatever
    // positions were collected.
    std::vector<int> PathOf(CInst* inst, CInst* ancestor) {
        std::vector<int> path;
        EXPECT_TRUE(CInstRef(inst).GetIndexPath(ancestor, path));
        return path;
    }

    CProbe* a = nullptr;
    CInstCustom* m1 = nullptr;
    CProbe* b = nullptr;
    CProbe* c = nullptr;
    CProbe* d = nullptr;
    CProbe* e = nullptr;
};

// A path starts with the component's position in its own module and ends with the position
// directly below the ancestor. For d that is 2 in m1, then 1 for m1 in the root, giving {2, 1}.
// Each path is resolved again in both forms FromIndexPath takes, a vector and a counted array.
TEST_F(InstRefTest, PathsAreBottomUpAndResolveBack) {
    struct Case {
        CInst* inst;
        CInst* ancestor;
        std::vector<int> path;
    };
    // c alone would not show the direction, as {1, 1} reads the same both ways; d does. A
    // component taken as its own ancestor gives an empty path, which resolves to the ancestor
    // again.
    const Case cases[] = {
        {a, Root(), {0}}, {m1, Root(), {1}}, {c, Root(), {1, 1}},  {d, Root(), {2, 1}},
        {e, Root(), {2}}, {d, m1, {2}},      {Root(), Root(), {}}, {m1, m1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "expected path size " << k.path.size());
        EXPECT_EQ(PathOf(k.inst, k.ancestor), k.path);
        CInstRef back;
        ASSERT_TRUE(back.FromIndexPath(k.ancestor, k.path));
        EXPECT_EQ(back.m_pInst, k.inst);
        // The pointer form has no length of its own, so the count goes in front: d becomes {2, 2,
        // 1}, and an empty path becomes {0}.
        std::vector<int> counted{int(k.path.size())};
        counted.insert(counted.end(), k.path.begin(), k.path.end());
        CInstRef viaCounted;
        ASSERT_TRUE(viaCounted.FromIndexPath(k.ancestor, counted.data()));
        EXPECT_EQ(viaCounted.m_pInst, k.inst);
    }
}

// The record is the path with its count in front, each as a four-byte integer. The root still
// writes a count of zero, while a null reference writes not even that, so the two differ in the
// stream.
TEST_F(InstRefTest, ReferenceRecordBytesRoundTrip) {
    EXPECT_EQ(SaveRefBytes(CInstRef(d)), Ints({2, 2, 1}));
    EXPECT_EQ(SaveRefBytes(CInstRef(e)), Ints({1, 2}));
    EXPECT_EQ(SaveRefBytes(CInstRef(Root())), Ints({0}));
    EXPECT_TRUE(SaveRefBytes(CInstRef()).empty()) << "a null reference writes nothing";

    EXPECT_EQ(LoadRefBytes(Ints({2, 2, 1}), Root()).m_pInst, d);
    EXPECT_EQ(LoadRefBytes(Ints({0}), Root()).m_pInst, Root());
    EXPECT_EQ(LoadRefBytes(Ints({-3}), Root()).m_pInst, Root()) << "count <= 0 names the root";
}

// Every reference here starts at a real component, so a failed call that cleared it would be
// noticed.
TEST_F(InstRefTest, UnresolvablePathsKeepThePreviousValue) {
    // Resolving begins at the last element. {3, 1} enters m1 at 1 and then finds only 0 to 2
    // there; {1, 1, 1} enters m1, reaches c and cannot go below it.
    const std::vector<std::vector<int>> bad = {
        {3, 1},    // position 3 of a module with three components and no panel parts
        {0, 0},    // below a plain component
        {-1},      // negative position
        {1, 1, 1}, // through a non-module
    };
    for (const auto& path : bad) {
        CInstRef ref(e);
        EXPECT_FALSE(ref.FromIndexPath(Root(), path));
        EXPECT_EQ(ref.m_pInst, e);
    }
    CInstRef ref(e);
    EXPECT_FALSE(ref.FromIndexPath(Root(), static_cast<const int*>(nullptr)));
    EXPECT_FALSE(ref.FromIndexPath(CInstRef(), std::vector<int>{0}));
    // The record is complete, so nothing is thrown; only position 9 is missing in the root, and
    // the start value a stays.
    EXPECT_EQ(LoadRefBytes(Ints({1, 9}), Root(), CInstRef(a)).m_pInst, a);

    // The 7 shows that old contents of the vector are dropped. The climb from d passes m1 and the
    // root without meeting a, so it returns false with both positions already pushed.
    std::vector<int> path{7};
    EXPECT_FALSE(CInstRef(d).GetIndexPath(CInstRef(a), path)) << "a is not above d";
    EXPECT_EQ(path, (std::vector<int>{2, 1})) << "the positions pushed so far";
}

// The count must be checked against the bytes that are left. 0x7FFFFFFF integers would need about
// 8 GB, and a std::bad_alloc from trying to reserve them would not satisfy the expected exception
// type.
TEST_F(InstRefTest, DamagedReferenceRecordsFailBeforeAllocating) {
    // A count far beyond the bytes that follow.
    EXPECT_THROW(LoadRefBytes(Ints({0x7FFFFFFF, 1}), Root()), CArchiveException);
    // Three positions promised, two present: a count that is only slightly too large is refused as
    // well.
    EXPECT_THROW(LoadRefBytes(Ints({3, 1, 1}), Root()), CArchiveException);
    EXPECT_THROW(LoadRefBytes({0x01, 0x00}, Root()), CArchiveException) << "count cut short";
}

// Either outcome is fine for a random record, an archive exception or a normal return. What must
// hold is that the reference is never null afterwards: it still names a, or it names something
// that was found.
TEST_F(InstRefTest, RandomReferenceRecordsNeverCrash) {
    // A fixed seed and wrapping unsigned arithmetic give the same 500 records in every run, so a
    // failure can be repeated.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 23 bytes, which covers an empty record and counts or positions cut
        // off in the middle.
        std::vector<BYTE> bytes(size_t(next() % 24));
        for (BYTE& b : bytes)
            b = BYTE(next() % 5 == 0 ? 0xFF : next() % 4);
        // The small byte values make low positions possible, and the 0xFF bytes bring in negative
        // counts and positions.
        CInstRef ref(a);
        try {
            CMemFile file(bytes);
            CArchive ar(&file, CArchive::load);
            ref.LoadRef(ar, Root());
        } catch (const CArchiveException&) {
        }
        EXPECT_NE(ref.m_pInst, nullptr);
    }
}

// While exporting, a module with flag bit 2 is not counted, so a component behind it moves up from
// 4 to 3, matching its place in the exported tree. The module itself and everything inside it have
// no path at all.
TEST_F(InstRefTest, ExportSkipsModulesLeftOut) {
    CInstCustom* left = AddModule(Root()); // position 3
    CProbe* inside = AddProbe(left);
    CProbe* after = AddProbe(Root()); // position 4
    left->m_flags |= 2;

    EXPECT_EQ(PathOf(after, Root()), std::vector<int>{4});
    // Stays on for the rest of the test, so the translation at the end also runs during an export.
    m_synth->m_exporting = 1;
    EXPECT_EQ(PathOf(after, Root()), std::vector<int>{3});
    EXPECT_EQ(PathOf(d, Root()), (std::vector<int>{2, 1})) << "modules before the left-out one keep theirs";
    std::vector<int> path;
    EXPECT_FALSE(CInstRef(inside).GetIndexPath(Root(), path));
    EXPECT_FALSE(CInstRef(left).GetIndexPath(Root(), path));
    // Translation never skips.
    EXPECT_EQ(CInstRef(after).Translate(Root(), Root()).m_pInst, after);
}

// With everything added, m1 holds b, c, d and inner1 at 0 to 3, and copy holds a probe, c2, inner2
// and a probe at 0 to 3. Position 1 agrees in both, while the nested module sits at 3 in one and
// at 2 in the other.
TEST_F(InstRefTest, TranslatesBetweenIdenticalModuleCopies) {
    CInstCustom* copy = AddModule(Root());
    AddProbe(copy);
    CProbe* c2 = AddProbe(copy);
    CInstCustom* inner2 = AddModule(copy);
    CProbe* deep2 = AddProbe(inner2);
    CInstCustom* inner1 = AddModule(m1);
    CProbe* deep1 = AddProbe(inner1);
    AddProbe(copy); // where m1 has d after c: d stays at 2 in m1, copy has it at 3

    EXPECT_EQ(CInstRef(c).Translate(m1, copy).m_pInst, c2);
    EXPECT_EQ(CInstRef(deep1).Translate(m1, copy).m_pInst, nullptr) << "m1 has d at 2, copy a module";
    EXPECT_EQ(CInstRef(deep2).Translate(copy, m1).m_pInst, nullptr);
    // The last step looks at the position only: inner1 is a module at 3 and translates to the
    // probe at 3. A module is required only where the walk has to go deeper, which is why deep1
    // gives null.
    EXPECT_EQ(CInstRef(inner1).Translate(m1, copy).m_pInst, copy->GetContents()->GetInst(3));
    EXPECT_EQ(CInstRef(m1).Translate(m1, copy).m_pInst, copy) << "the source itself";
    EXPECT_EQ(CInstRef(a).Translate(m1, copy).m_pInst, nullptr) << "not below the source";
    EXPECT_EQ(CInstRef().Translate(m1, copy).m_pInst, nullptr);
}

// Hidden parts are numbered after the real components. With 12 probes at 0 to 11 the five parts
// take 12 to 16, and the same parts would move if the contents grew or shrank.
TEST_F(InstRefTest, HiddenPanelPartsFollowTheContents) {
    CInstCustom* m = AddModule(Root());
    for (int i = 0; i < 12; ++i)
        AddProbe(m);
    auto* panel = new CModulePanelWiring;
    // The parts have m as their parent but are not added to its contents, so only the wiring leads
    // to them.
    panel->m_pGui = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
    panel->m_pReceiver = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
    panel->m_pTransmitter = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
    panel->m_bOn = true;
    m->m_pPanelWiring = panel;
    auto* props = new CModulePropsWiring;
    props->m_pGui = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
    props->m_pTransmitter = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
    props->m_bOn = true;
    m->m_pPropsWiring = props;

    // The numbering alternates between the two wirings: both GUIs first, then the panel's receiver
    // and transmitter, then the properties transmitter. Changing this order would change what
    // stored paths mean.
    const std::pair<CInst*, int> parts[] = {{panel->m_pGui, 12},
                                            {props->m_pGui, 13},
                                            {panel->m_pReceiver, 14},
                                            {panel->m_pTransmitter, 15},
                                            {props->m_pTransmitter, 16}};
    for (const auto& [part, position] : parts) {
        EXPECT_EQ(PathOf(part, Root()), (std::vector<int>{position, 3}));
        CInstRef back;
        EXPECT_TRUE(back.FromIndexPath(Root(), std::vector<int>{position, 3}));
        EXPECT_EQ(back.m_pInst, part);
    }
    CInstRef none;
    EXPECT_FALSE(none.FromIndexPath(m, std::vector<int>{17}));

    // Switched off: the path is still built, but it no longer resolves.
    panel->m_bOn = false;
    // The numbers of a switched-off panel stay reserved. 12 and 15 resolve to nothing, yet the
    // properties transmitter is still found at 16 and does not slide down.
    EXPECT_EQ(PathOf(panel->m_pGui, m), std::vector<int>{12});
    CInstRef off;
    EXPECT_FALSE(off.FromIndexPath(m, std::vector<int>{12}));
    EXPECT_FALSE(off.FromIndexPath(m, std::vector<int>{15}));
    EXPECT_TRUE(off.FromIndexPath(m, std::vector<int>{16})) << "the properties parts are still on";
}

// Copies whose component counts differ: a component and a hidden panel part each translate to
// their own kind, so that the position past a smaller copy's contents never names its panel.
TEST_F(InstRefTest, TranslationKeepsComponentsAndHiddenPartsApart) {
    // Adds a module with the given number of probes and a panel that is switched on. Its GUI
    // therefore has the position equal to that number: 2 in small and 3 in large.
    auto withPanel = [&](int components) {
        CInstCustom* m = AddModule(Root());
        for (int i = 0; i < components; ++i)
            AddProbe(m);
        auto* panel = new CModulePanelWiring;
        panel->m_pGui = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
        panel->m_pReceiver = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
        panel->m_pTransmitter = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
        panel->m_bOn = true;
        m->m_pPanelWiring = panel;
        return m;
    };
    CInstCustom* small = withPanel(2);
    CInstCustom* large = withPanel(3);
    // Position 2 in large is a component, but position 2 in small is the panel's GUI. Translating
    // by the bare number would turn one into the other.
    CInst* third = large->GetContents()->GetInst(2);
    struct Case {
        const char* what;
        CInst* from;
        CInstCustom* source;
        CInstCustom* target;
        CInst* expected;
    };
    // Hidden parts are matched by their role and not by number: small's GUI at 2 becomes large's
    // GUI at 3. m1 has no panel, so there is no counterpart and the result is null.
    const Case cases[] = {
        {"component past the copy's contents", third, large, small, nullptr},
        {"component inside both", large->GetContents()->GetInst(1), large, small,
         small->GetContents()->GetInst(1)},
        {"panel GUI into a larger copy", small->GetPanelWiringGui(), small, large,
         large->GetPanelWiringGui()},
        {"panel GUI into a smaller copy", large->GetPanelWiringGui(), large, small,
         small->GetPanelWiringGui()},
        {"receiver", small->GetPanelWiringReceiver(), small, large, large->GetPanelWiringReceiver()},
        {"transmitter", large->GetPanelWiringTransmitter(), large, small, small->GetPanelWiringTransmitter()},
        {"panel GUI into a copy without panel", small->GetPanelWiringGui(), small, m1, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CInstRef(c.from).Translate(c.source, c.target).m_pInst, c.expected) << c.what;
}

// Nested copies of different sizes, panels at both levels: each step keeps its kind, and a
// step into something that is no module in the copy ends the walk.
TEST_F(InstRefTest, TranslationThroughNestedCopiesOfDifferentSizes) {
    // Gives an existing module a panel, so that make can choose for the inner and the outer module
    // separately.
    auto panelOn = [&](CInstCustom* m) {
        auto* panel = new CModulePanelWiring;
        panel->m_pGui = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
        panel->m_pReceiver = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
        panel->m_pTransmitter = new CProbe(m_synth.get(), m, Symbols()[kPass], 0, 0);
        panel->m_bOn = true;
        m->m_pPanelWiring = panel;
    };
    // outer{inner{n probes}, extra probes}, the inner module first in both.
    auto make = [&](int inner, int outerExtra, bool innerPanel) {
        CInstCustom* o = AddModule(Root());
        // The inner module is added before the extra probes and so is at 0 whatever the sizes; the
        // extras follow from 1.
        CInstCustom* i = AddModule(o);
        for (int k = 0; k < inner; ++k)
            AddProbe(i);
        for (int k = 0; k < outerExtra; ++k)
            AddProbe(o);
        panelOn(o);
        if (innerPanel)
            panelOn(i);
        return o;
    };
    // The cast holds only where position 0 is a module, as in everything make builds. In flat that
    // place holds a probe, so this must not be called on it.
    auto inner = [](CInstCustom* o) { return static_cast<CInstCustom*>(o->GetContents()->GetInst(0)); };
    CInstCustom* big = make(4, 2, true);
    CInstCustom* small = make(1, 0, true);
    CInstCustom* bare = make(2, 1, false);
    // In "flat" the inner module's place holds a probe.
    CInstCustom* flat = AddModule(Root());
    AddProbe(flat);
    panelOn(flat);
    struct Case {
        const char* what;
        CInst* from;
        CInstCustom* source;
        CInstCustom* target;
        CInst* expected;
    };
    // The kind is kept at each level. The inner GUI is at 4 in big and at 1 in small, the outer
    // one at 3 and at 1. Big's outer component 2 has no partner, since small holds nothing beside
    // its inner module.
    const Case cases[] = {
        {"inner component past the copy's inner contents", inner(big)->GetContents()->GetInst(3), big, small,
         nullptr},
        {"inner component in both", inner(big)->GetContents()->GetInst(0), big, small,
         inner(small)->GetContents()->GetInst(0)},
        {"inner panel GUI into a smaller copy", inner(big)->GetPanelWiringGui(), big, small,
         inner(small)->GetPanelWiringGui()},
        {"inner receiver into a larger copy", inner(small)->GetPanelWiringReceiver(), small, big,
         inner(big)->GetPanelWiringReceiver()},
        {"inner panel into an inner module without one", inner(big)->GetPanelWiringTransmitter(), big, bare,
         nullptr},
        {"outer component past the copy's contents", big->GetContents()->GetInst(2), big, small, nullptr},
        {"outer GUI into a smaller copy", big->GetPanelWiringGui(), big, small, small->GetPanelWiringGui()},
        {"inner component where the copy holds a probe", inner(big)->GetContents()->GetInst(0), big, flat,
         nullptr},
        {"the source itself", big, big, small, small},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CInstRef(c.from).Translate(c.source, c.target).m_pInst, c.expected) << c.what;
}

// A property module has no parent module; the walk gets from it to the component that owns the
// binding. onPanel is at 0 in that module, the owner at 3 in m1 and m1 at 1 in the root, hence {0,
// 3, 1}.
TEST_F(InstRefTest, PathsRunIntoBoundPropertyModules) {
    auto* owner = new CPropertyOwner(m_synth.get(), m1, Symbols()[kFloatPair], 4, 4);
    m1->GetContents()->AddInst(owner); // m1 position 3
    CProbe* onPanel = nullptr;
    // Runs only when PropertyLoad is called, so onPanel stays null until something resolves a path
    // into the property module.
    owner->m_build = [&](CPropertyOwner* o) {
        auto* module = new CInstCustom(m_synth.get(), nullptr, Symbols()[1], 0, 0);
        onPanel = new CProbe(m_synth.get(), module, Symbols()[kPass], 5, 1);
        module->GetContents()->AddInst(onPanel);
        module->GetContents()->AddInst(module->CreateInstance(m_synth.get(), module, 138, 1, 1));
        (void)o;
        return module;
    };

    // Resolving builds the property module once, and keeps it.
    CInstRef found;
    ASSERT_TRUE(found.FromIndexPath(Root(), std::vector<int>{0, 3, 1}));
    EXPECT_EQ(owner->m_loads, 1);
    ASSERT_NE(onPanel, nullptr);
    EXPECT_EQ(found.m_pInst, onPanel);
    EXPECT_EQ(owner->m_binding->m_bKeepModule, 1);

    // Cleared by hand to show that building a path sets the flag too, and not only resolving one.
    owner->m_binding->m_bKeepModule = 0;
    EXPECT_EQ(PathOf(onPanel, Root()), (std::vector<int>{0, 3, 1})) << "no element for the jump";
    EXPECT_EQ(owner->m_binding->m_bKeepModule, 1);
    // The owner can itself be the ancestor, and the path then holds just the position inside its
    // property module.
    EXPECT_EQ(PathOf(onPanel, owner), std::vector<int>{0});
    EXPECT_TRUE(CInstRef(onPanel).IsInBoundTree());
    EXPECT_FALSE(CInstRef(d).IsInBoundTree());
    // None of the walks since the first has loaded the module again.
    EXPECT_EQ(owner->m_loads, 1);

    // A parentless module without property connectors ends the walk.
    auto* loose = new CInstCustom(m_synth.get(), nullptr, Symbols()[1], 0, 0);
    // inLoose, an unnamed probe and inLoose2 take positions 0 to 2, so the partial path of
    // inLoose2 is the single position 2, written with a count of 1.
    CProbe* inLoose = AddProbe(loose);
    AddProbe(loose);
    CProbe* inLoose2 = AddProbe(loose);
    std::vector<int> path;
    EXPECT_FALSE(CInstRef(inLoose2).GetIndexPath(Root(), path));
    EXPECT_EQ(SaveRefBytes(CInstRef(inLoose2)), Ints({1, 2})) << "the partial path is written";
    EXPECT_FALSE(CInstRef(inLoose).IsInBoundTree());
    // No module or binding holds loose, so the test has to delete it.
    delete loose;
}

// The record is the type as a low-first word, x, y, the caption with a length byte, the
// component's own data, and the index as a word: 36 01 07 09 02 'H' 'i' 5A 03 00.
TEST_F(InstRefTest, ComponentRecordCarriesBitmapsInlineAndTheIndex) {
    auto* probe = Add<CRecordProbe>(m1, kRecordProbe, 7, 9); // m1 position 3
    probe->m_caption = "Hi";
    probe->m_value = 0x5A;
    // Set to 1 so that the 0 seen while saving proves that SaveComponent switches it off, and the
    // 1 afterwards that it puts the old value back.
    m_synth->m_useBitmapStore = 1;

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CInstRef(probe).SaveComponent(ar);
        CInstRef().SaveComponent(ar); // nothing
    }
    const std::vector<BYTE> expected = {
        WORD(kRecordProbe) & 0xFF, WORD(kRecordProbe) >> 8, 7, 9, 2, 'H', 'i', 0x5A, 3, 0};
    EXPECT_EQ(file.Data(), expected);
    EXPECT_EQ(probe->m_bitmapStoreWhileSaving, 0);
    EXPECT_EQ(m_synth->m_useBitmapStore, 1);

    // Starts at 0 so that the 1 noted during the send and the 0 after loading show the flag being
    // raised and restored.
    m_synth->m_suspendRecompile = 0;
    CMemFile in(expected);
    CArchive ar(&in, CArchive::load);
    CInstRef target(a);
    CInstRef module(m1);
    ASSERT_TRUE(target.LoadComponent(ar, module));
    auto* loaded = dynamic_cast<CRecordProbe*>(target.m_pInst);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_x, 7);
    EXPECT_EQ(loaded->m_caption, CString("Hi"));
    EXPECT_EQ(loaded->m_value, 0x5A);
    // Comes from the record's last word, because the loaded component was not given a place in the
    // contents.
    EXPECT_EQ(loaded->m_index, 3);
    EXPECT_EQ(loaded->GetParent(), m1);
    EXPECT_FALSE(m1->GetContents()->Contains(loaded)) << "not added to the contents";
    EXPECT_EQ(loaded->m_sends, 1);
    EXPECT_EQ(loaded->m_suppressedWhileSending, 1);
    EXPECT_EQ(m_synth->m_suspendRecompile, 0);
    // The contents do not hold the loaded component, so deleting it is left to the caller.
    delete loaded;
}

// The type word 0x3039 has no component behind it: the load returns false and the target keeps its
// value.
TEST_F(InstRefTest, ComponentRecordOfAnUnknownTypeCreatesNothing) {
    const std::vector<BYTE> unknown = {0x39, 0x30, 1, 1, 0, 0, 0};
    CMemFile in(unknown);
    CArchive ar(&in, CArchive::load);
    CInstRef target(a);
    CInstRef module(m1);
    EXPECT_FALSE(target.LoadComponent(ar, module));
    EXPECT_EQ(target.m_pInst, a);

    // The type is known here, so reading goes on past x and throws at the missing y. The target is
    // not touched on this way out either.
    CMemFile cut(std::vector<BYTE>{WORD(kRecordProbe) & 0xFF, WORD(kRecordProbe) >> 8, 1});
    CArchive ar2(&cut, CArchive::load);
    EXPECT_THROW(target.LoadComponent(ar2, module), CArchiveException);
    EXPECT_EQ(target.m_pInst, a);
    // ar2 has no bytes left, so any read would throw. Getting false instead shows that a target
    // that is no module is turned down before the record is read.
    CInstRef notModule(b);
    EXPECT_FALSE(target.LoadComponent(ar2, notModule));
}

// Each query has a neutral answer for null, so callers can chain them, as with
// GetParent().IsValid(), without checking first.
TEST_F(InstRefTest, NullReferenceAnswersNeutrally) {
    CInstRef none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.IsModule());
    EXPECT_FALSE(none.IsReference());
    EXPECT_FALSE(none.GetParent().IsValid());
    EXPECT_EQ(none.GetName(), CString());
    EXPECT_EQ(none.GetSynth(), nullptr);
    EXPECT_EQ(none.GetTypeId(), -1);
    std::vector<int> path;
    EXPECT_FALSE(none.GetIndexPath(Root(), path));
    EXPECT_FALSE(none.IsInBoundTree());

    EXPECT_EQ(CInstRef(m1).GetTypeId(), 1);
    EXPECT_EQ(CInstRef(a).GetTypeId(), kPass);
    EXPECT_FALSE(CInstRef(Root()).GetParent().IsValid());
    EXPECT_EQ(CInstRef(c).GetParent(), CInstRef(m1));
    CInstRef flagged(c);
    flagged.m_flag = 1;
    EXPECT_EQ(flagged, CInstRef(c)) << "the flag takes no part in equality";
}

// Checks the rectangles in pixels at 8 pixels per grid unit. The text sizes are measured here with
// the same font call, so the expectations follow the fonts of the machine and not fixed numbers.
TEST_F(InstRefTest, CaptionAndBodyRectangles) {
    const float z = 8;
    CInstCustom* module = AddModule(Root(), 10, 20);
    CProbe* plain = AddProbe(Root(), kFloatPair, 10, 30);
    // Only needed to have a Graphics to measure with; nothing is drawn on it.
    gfx::Bitmap surface(1, 1);
    gfx::Graphics g(&surface);
    gfx::RectF dummy;
    editor::MeasureTextRect(&dummy, &g, "Dummy", "Arial", 1.1f * z, 0, 1000);

    const gfx::RectF moduleCaption = CInstRef(module).GetCaptionRect(nullptr, z);
    const gfx::RectF plainCaption = CInstRef(plain).GetCaptionRect(nullptr, z);
    EXPECT_FLOAT_EQ(plainCaption.X - moduleCaption.X, z) << "a module's label sits one unit further left";
    // The top is 1.5 units above the box, 28.5 * 8 = 228, and then another 0.3 of a line height
    // up.
    EXPECT_FLOAT_EQ(plainCaption.Y, (30 - 1.5f) * z - 0.3f * dummy.Height);
    EXPECT_FLOAT_EQ(plainCaption.Height, 1.4f * dummy.Height);
    EXPECT_FLOAT_EQ(plainCaption.Width, CInstRef(plain).GetRect(z).Width - 2 * z) << "no widening";

    plain->m_caption = "A caption much wider than its box";
    gfx::RectF text;
    editor::MeasureTextRect(&text, &g, plain->m_caption, "Arial", 1.1f * z, 0, 1000);
    const float box = CInstRef(plain).GetRect(z).Width;
    // The centring below applies only to text wider than the box, so a font that made it narrower
    // must stop the test here.
    ASSERT_GT(text.Width, box);
    const gfx::RectF wide = CInstRef(plain).GetCaptionRect(nullptr, z);
    // The overhang is split evenly: a text 40 pixels wider than its box would start at 80 - 20 =
    // 60.
    EXPECT_FLOAT_EQ(wide.X, 10 * z - (text.Width - box) / 2) << "centred on the box";
    EXPECT_FLOAT_EQ(wide.Width, text.Width + 0.6f * text.Height);
    // One pixel on either side of the left edge: the hit area is the caption rectangle itself, and
    // a null reference is never hit.
    EXPECT_TRUE(CInstRef(plain).HitTestCaption(nullptr, wide.X + 1, wide.Y + 1, z));
    EXPECT_FALSE(CInstRef(plain).HitTestCaption(nullptr, wide.X - 1, wide.Y + 1, z));
    EXPECT_FALSE(CInstRef().HitTestCaption(nullptr, wide.X + 1, wide.Y + 1, z));

    // A module without Module GUI is drawn with its frame: the body leaves it out.
    const gfx::RectF r = CInstRef(module).GetRect(z);
    // The frame takes 3 units (24 pixels) on the right and 1 unit (8 pixels) at the bottom, while
    // the top left corner stays where it is.
    EXPECT_EQ(CInstRef(module).GetBodyRect(z), gfx::RectF(r.X, r.Y, r.Width - 3 * z, r.Height - z));
    EXPECT_EQ(CInstRef(plain).GetBodyRect(z), CInstRef(plain).GetRect(z));
    EXPECT_TRUE(CInstRef().GetRect(z).IsEmptyArea());
}

} // namespace
