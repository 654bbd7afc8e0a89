/*
 * Exercises CreateComponent with a symbol table filled by hand, checking which ids give an object,
 * of which class, with which symbol and arguments. A test swaps the global class registrations for
 * recording classes where it needs them, fills the symbols, marks the table as built and then asks
 * for ids. The objects record what the factory handed them, so the checks read the factory's
 * decisions back from the objects. Registrations, symbol slots and the module's instance factory
 * are global, so each change to them is undone when the test ends. The last test goes the other
 * way and checks which class names still have no creation function.
 */
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/component_factory.h"
#include "catalogue/component_types.h"
#include "catalogue_test_env.h"
#include "components/system/system_components.h"
#include "components/value/value_components.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

using namespace cat;

// A stand-in for the classes later subsystems build: remembers how the factory made it.
class CProbeInst : public CInst {
public:
    // The base takes the single arguments it needs, while m_args keeps the whole set for the tests
    // to compare. m_class is a string of its own, so comparing it with a table name compares text
    // and not pointers.
    explicit CProbeInst(const ComponentCreateArgs& a)
        : CInst(a.synth, a.parent, a.symbol, a.x, a.y), m_args(a), m_class(a.className) {}
    // The answer differs from "CInstCustom", "CInstAllIn" and "CInstAllOut", so tests that compare
    // the runtime name can tell the real classes from this one.
    const char* GetRuntimeClassName() const override { return "CProbeInst"; }
    ComponentCreateArgs m_args;
    std::string m_class;
    int m_mode = 0;
    // Tells a mode set to 0 from a mode that was not set at all: ids 22 and 69 must leave both
    // counters at 0, while 154 must show mode 2 after exactly one call.
    int m_modeCalls = 0;
};

// Returns a bare owning pointer. Make() puts it under a unique_ptr, and tests that call
// CreateComponent directly must hold it themselves.
CInst* CreateProbe(const ComponentCreateArgs& a) {
    return new CProbeInst(a);
}

// The cast is unchecked, so this function may only be registered together with a creation function
// that makes a CProbeInst, as AddAllProbes does.
void SetProbeMode(CInst* inst, int mode) {
    auto* p = static_cast<CProbeInst*>(inst);
    p->m_mode = mode;
    ++p->m_modeCalls;
}

// The one-per-engine classes hold their engine member while they live, as the real ones do.
class CEngineSingle : public CProbeInst {
public:
    // Slot() reads both m_args and m_synth, so it is called from the body, after the base and the
    // member have been set.
    explicit CEngineSingle(const ComponentCreateArgs& a) : CProbeInst(a), m_synth(a.synth) { Slot(true); }
    // Gives the engine member back while m_args and m_synth are still alive. The engine is written
    // to here, so it has to outlive the object.
    ~CEngineSingle() override { Slot(false); }
    // Taking the member is unconditional, but giving it back happens only if it still points at
    // this object. Otherwise destroying an older object would wipe out the entry of a newer one.
    void Slot(bool set) {
        if (!m_synth)
            return;
        // One class serves the three ids, so the id picks the engine member. With another id the
        // object is an ordinary probe and touches nothing in the engine.
        switch (m_args.typeId) {
        case 6:
            // This member has the type of the real class, which is not a base of this one, hence
            // the cast. Here the pointer only marks the place as taken and is compared, not
            // dereferenced; the other two members accept the object without a cast.
            if (set || m_synth->m_pMidiExtIn == reinterpret_cast<CInstMidiExtIn*>(this))
                m_synth->m_pMidiExtIn = set ? reinterpret_cast<CInstMidiExtIn*>(this) : nullptr;
            break;
        case 9:
            if (set || m_synth->m_pLeftOut == this)
                m_synth->m_pLeftOut = set ? this : nullptr;
            break;
        case 10:
            if (set || m_synth->m_pRightOut == this)
                m_synth->m_pRightOut = set ? this : nullptr;
            break;
        }
    }
    // Not owned. It is null for an object made without an engine, and Slot() then does nothing.
    CSynth* m_synth;
};

// Makes an object whether or not the engine member is taken. A null result for a second object in
// the tests therefore comes from the factory's own check.
CInst* CreateEngineSingle(const ComponentCreateArgs& a) {
    return new CEngineSingle(a);
}

// Registers creation functions for the test's duration and puts the previous ones back.
class ScopedClasses {
public:
    ScopedClasses() = default;
    // Restores in reverse because a name can be added twice. If a probe goes in for CInstLeftOut
    // and CEngineSingle then replaces it, the saved list holds the original first and the probe
    // second. Going backwards puts the probe back and then the original; going forwards would
    // leave the probe registered.
    ~ScopedClasses() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            RegisterComponentClass(it->first.c_str(), it->second.create, it->second.setMode);
    }
    // RegisterComponentClass hands back the functions it replaces, so registering and saving are
    // one step. The name is copied into the saved pair and need not outlive the call.
    void Add(const char* name, ComponentCreateFn create, ComponentModeFn setMode = nullptr) {
        m_saved.emplace_back(name, RegisterComponentClass(name, create, setMode));
    }
    // Every class of the type table but the module, as probes.
    void AddAllProbes() {
        // Rows without a class are tested first, since building a std::string from null is
        // undefined. A class with several rows is registered once for each: CInstCodeEdit goes in
        // four times, and the last three saves hold the probe itself, which the reverse restore
        // unwinds.
        for (const ComponentTypeInfo& t : GetComponentTypeTable())
            if (t.className && std::string(t.className) != "CInstCustom")
                Add(t.className, &CreateProbe, &SetProbeMode);
    }

private:
    // In order of registration, which the destructor depends on. A class that had no creation
    // function is saved in that state and returns to it.
    std::vector<std::pair<std::string, ComponentClassFns>> m_saved;
};

// The custom row opens the entry for id 1 and the rectangle belongs to it. There is no connector
// row, in line with the zero input and output counts expected of modules made from this symbol.
constexpr CatalogueRow kModuleEntry[] = {
    Custom(1, "Module", {"rel", "high", "Element"}, -1, -2, 9, 4),
    FillRect(0, 0, 7, 3, Argb(128, 0, 0, 0)),
};

// Sets up the symbol table in separate steps, so that a test can decide which symbols exist and,
// independently, whether the factory sees the table as built.
class FactoryTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        InitSymbolTables(); // glyphs and prototypes; the catalogue stays empty
        // Zero is the state before the catalogue is built, in which the factory must refuse every
        // id. Only Built() ends it, so a test that forgets the call gets null for everything.
        SymbolTableSize = 0;
        m_module = std::make_unique<CInstCustom>(nullptr, nullptr, nullptr, 0, 0);
    }
    // The order matters: the made objects have the module as their parent, so they go first, then
    // the module, and only then does the base class free the symbol tables.
    void TearDown() override {
        m_made.clear();
        m_module.reset();
        CatalogueTest::TearDown();
    }

    // A symbol with one Float input for every id of the type table (not 542 and 543), the real
    // Module entry for id 1, and, with `unusedToo`, symbols for the ids no type uses.
    void FillSymbols(bool unusedToo) {
        // Starts at 2 because slot 1 gets the real Module entry at the end, and runs to the
        // table's capacity, so ids beyond 656 are covered too when unused ids are wanted.
        for (int id = 2; id < kSymbolTableCapacity; ++id) {
            const ComponentTypeInfo* t = FindComponentType(id);
            // For a typed id the name decides, for an untyped one the flag. Id 542 has a row
            // without a name and is skipped either way; id 381 has no row and gets a symbol only
            // when unusedToo is true.
            if (t ? !t->name : !unusedToo)
                continue;
            auto* s = new CSymbol(&SymbolRegistry);
            s->m_typeId = short(id);
            s->m_name = t ? t->name : "unused";
            // One input on each symbol lets a test see from the object's input count that its
            // connectors were built from the symbol.
            s->AddInput(ctFloat, 0, 3, "");
            SymbolTable[id] = s;
        }
        BuildCatalogueTable({kModuleEntry, std::size(kModuleEntry)}, 1, 1);
    }
    // Builds nothing and only sets the size the factory looks at. It is kept apart from
    // FillSymbols() so that a test can have all symbols in place and still count as not built.
    void Built() { SymbolTableSize = kBuiltSymbolTableSize; }

    // The module is passed both as the target and as the parent. The id is narrowed to the
    // factory's signed 16-bit type, so callers should stay between -32768 and 32767. The returned
    // pointer is borrowed: m_made owns the object until it is cleared or the test ends. A null
    // result is stored as well and does no harm.
    CInst* Make(int id, CSynth* synth = nullptr, BYTE x = 3, BYTE y = 4) {
        CInst* inst = CreateComponent(m_module.get(), synth, m_module.get(), short(id), x, y);
        m_made.emplace_back(inst);
        return inst;
    }
    // Null means either that the factory refused or that it made a real class instead of a probe,
    // so one null check in the caller covers both.
    CProbeInst* Probe(int id, CSynth* synth = nullptr) { return dynamic_cast<CProbeInst*>(Make(id, synth)); }

    std::unique_ptr<CInstCustom> m_module;
    std::vector<std::unique_ptr<CInst>> m_made;
};

// Ids from 1 to 656 that no type uses.
std::vector<int> UnusedIds() {
    // Both ends of a range count, so {619, 620} gives two ids and the eight ranges give 70. The
    // used ids between them, such as 608, 613 and 640, must stay out.
    std::vector<int> ids;
    const int ranges[][2] = {{381, 399}, {464, 466}, {591, 607}, {609, 612},
                             {614, 617}, {619, 620}, {622, 639}, {641, 643}};
    for (const auto& r : ranges)
        for (int id = r[0]; id <= r[1]; ++id)
            ids.push_back(id);
    return ids;
}

// These ids do have rows in the type table, but without a class name. That sets them apart from
// the unused ids, which have no row.
const int kNoComponentIds[] = {14, 39, 429, 430, 462, 463, 654};

TEST_F(FactoryTest, RefusesIdsOutsideTheTableAndIdsWithoutAComponent) {
    ScopedClasses classes;
    classes.AddAllProbes();
    // Unused ids get symbols too, so a refusal below cannot be put down to an empty symbol slot.
    FillSymbols(true);
    Built();
    // Zero and the negative ids lie below the table and 657 is the first id above it. -32768 and
    // 32767 are the ends of the 16-bit range.
    std::vector<int> refused = {0, -1, -32768, 657, 999, 1000, 32767};
    for (int id : UnusedIds())
        refused.push_back(id);
    refused.insert(refused.end(), std::begin(kNoComponentIds), std::end(kNoComponentIds));
    for (int id : refused)
        EXPECT_EQ(Make(id), nullptr) << id;
    // Through the module's own factory call, the 16-bit id is signed: 65535 is -1.
    InstallComponentFactory();
    EXPECT_EQ(m_module->CreateInstance(nullptr, m_module.get(), 65535, 0, 0), nullptr);
    // The factory pointer is static in CInstCustom and would otherwise stay installed for the
    // tests that run after this one.
    CInstCustom::SetInstanceFactory(nullptr);
}

TEST_F(FactoryTest, EveryOtherIdMakesItsClassWithItsOwnSymbol) {
    ScopedClasses classes;
    classes.AddAllProbes();
    FillSymbols(false);
    Built();
    for (const ComponentTypeInfo& t : GetComponentTypeTable()) {
        SCOPED_TRACE(t.id);
        CInst* inst = Make(t.id);
        // Rows without a class name must give null even though the table is built and a symbol has
        // been filled in for them.
        if (!t.className) {
            EXPECT_EQ(inst, nullptr);
            continue;
        }
        ASSERT_NE(inst, nullptr);
        // All three groups have been shown to give an object, but the checks below do not fit
        // them: a rewritten id reports its successor's type id, and plain modules and id 1 are
        // real CInstCustom objects, not probes.
        if (t.note == TypeNote::kRewritten || t.note == TypeNote::kPlainModule || t.id == 1)
            continue; // below
        auto* p = dynamic_cast<CProbeInst*>(inst);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_class, t.className);
        EXPECT_EQ(p->m_args.typeId, t.id);
        // This line checks the symbol the factory passed on and the next one the symbol the object
        // kept, so a failure shows on which side it went wrong.
        EXPECT_EQ(p->m_args.symbol, SymbolTable[t.id]);
        EXPECT_EQ(p->m_pSymbol, SymbolTable[t.id]);
        EXPECT_EQ(p->m_args.target, m_module.get());
        EXPECT_EQ(p->m_args.parent, m_module.get());
        EXPECT_EQ(p->m_args.x, 3);
        EXPECT_EQ(p->m_args.y, 4);
        // Id 16 is the only one that may ask to be attached to the module. Comparing with the
        // condition checks both that it does and that the others do not.
        EXPECT_EQ(p->m_args.attachToModule, t.id == 16);
        EXPECT_EQ(p->GetInputCount(), 1); // connectors from its symbol
    }
}

// Classes serving several ids get the symbol of the id asked for.
TEST_F(FactoryTest, SharedClassesGetTheSymbolOfTheIdAskedFor) {
    ScopedClasses classes;
    classes.AddAllProbes();
    FillSymbols(false);
    Built();
    const struct {
        const char* className;
        std::vector<int> ids;
    } shared[] = {
        {"CInstCodeEdit", {22, 69, 154, 155}},
        {"CInstFloatMaths", {410, 411, 412, 413, 414, 415, 416, 417, 418}},
        {"CInstMonoToGraph2", {233, 553, 554, 555}},
        {"CInstTriggerBlocker", {561, 562, 563}},
        {"CInstDynAdd", {15, 298}},
        {"CInstDynMult", {20, 78}},
        {"CInstDynSub", {295, 297}},
        {"CInstDynDiv", {294, 296}},
        {"CInstDynMax", {85, 308}},
        {"CInstDynMin", {86, 307}},
        {"CInstDynLess", {318, 322}},
        {"CInstDynLessEqual", {319, 323}},
        {"CInstDynGreater", {320, 324}},
        {"CInstDynGreaterEqual", {321, 325}},
        {"CInstEditFloat", {11, 118}},
        {"CInstEditInt", {29, 119}},
        {"CInstEditString", {88, 117}},
        {"CInstFilterLP", {47, 79}},
        {"CInstFloatArrayToMem", {457, 458}},
        {"CInstMouseOver", {225, 499}},
        {"CInstTableReadUser", {528, 608}},
        {"CInstWirelessOut", {401, 419}},
    };
    // All ids of a group run through the same creation function, so only the symbol tells them
    // apart. If the factory took the symbol of a group's first id, 154 would come back with the
    // symbol of 22 and fail here.
    for (const auto& s : shared) {
        for (int id : s.ids) {
            CProbeInst* p = Probe(id);
            ASSERT_NE(p, nullptr) << id;
            EXPECT_EQ(p->m_class, s.className) << id;
            EXPECT_EQ(p->m_pSymbol, SymbolTable[id]) << id;
            EXPECT_EQ(p->m_pSymbol->m_typeId, id);
        }
    }
}

TEST_F(FactoryTest, NothingIsMadeBeforeTheCatalogueIsBuilt) {
    ScopedClasses classes;
    classes.AddAllProbes();
    FillSymbols(true);
    // Guards the premise: if filling the symbols had set the size, the nulls below would say
    // nothing about the unbuilt state.
    ASSERT_EQ(SymbolTableSize, 0);
    for (int id = -1; id <= 1000; ++id)
        EXPECT_EQ(Make(id), nullptr) << id;
}

TEST_F(FactoryTest, PlainModulesCarryTheModuleSymbolAndNoConnectors) {
    FillSymbols(false);
    Built();
    // Slot 542 is empty, so the symbol the object carries can only have come from slot 1.
    ASSERT_EQ(SymbolTable[542], nullptr);
    for (int id : {1, 542, 543}) {
        CInst* inst = Make(id);
        ASSERT_NE(inst, nullptr) << id;
        EXPECT_STREQ(inst->GetRuntimeClassName(), "CInstCustom");
        EXPECT_EQ(inst->m_pSymbol, SymbolTable[1]);
        EXPECT_EQ(inst->GetInputCount(), 0);
        EXPECT_EQ(inst->GetOutputCount(), 0);
        EXPECT_EQ(inst->GetParent(), m_module.get());
    }
    // Without the Module symbol there is nothing to make them with.
    delete SymbolTable[1];
    // The slot is cleared by hand after the delete, so that the factory finds it empty and not a
    // pointer to a deleted symbol.
    SymbolTable[1] = nullptr;
    EXPECT_EQ(Make(542), nullptr);
}

TEST_F(FactoryTest, RewrittenIdsTakeTheClassAndSymbolOfTheirSuccessor) {
    ScopedClasses classes;
    classes.AddAllProbes();
    FillSymbols(false);
    Built();
    // Each case names the id asked for and the id whose class and symbol the object must carry.
    const struct {
        int asked, made;
        const char* className;
    } cases[] = {{444, 137, "CInstNSelIn"}, {621, 527, "CInstTableCustomUser"}};
    for (const auto& c : cases) {
        CProbeInst* p = Probe(c.asked);
        ASSERT_NE(p, nullptr) << c.asked;
        EXPECT_EQ(p->m_class, c.className);
        // The object learns only the successor's id: asking for 444 yields arguments that say 137,
        // with no trace of 444.
        EXPECT_EQ(p->m_args.typeId, c.made);
        EXPECT_EQ(p->m_pSymbol, SymbolTable[c.made]);
    }
    // 444 is rewritten before the refusal test, 621 after it.
    delete SymbolTable[444];
    // With both symbols gone, 444 still works because it has become 137 before the slot is looked
    // at. 621 fails because its own slot is tested first and is now empty.
    SymbolTable[444] = nullptr;
    delete SymbolTable[621];
    SymbolTable[621] = nullptr;
    EXPECT_NE(Make(444), nullptr);
    EXPECT_EQ(Make(621), nullptr);
}

TEST_F(FactoryTest, OnlyOneOfEachEngineSingleInAnEngine) {
    ScopedClasses classes;
    classes.AddAllProbes();
    // These replace the probes just registered for the same names. A plain probe leaves the engine
    // members alone, so with it the factory could not notice that one already exists.
    for (const char* name : {"CInstMidiExtIn", "CInstLeftOut", "CInstRightOut"})
        classes.Add(name, &CreateEngineSingle);
    FillSymbols(false);
    Built();
    const int singles[] = {6, 9, 10};
    for (int id : singles) {
        SCOPED_TRACE(id);
        // A new engine for each id, so that no object of an earlier round still counts.
        CSynth synth;
        // Kept out of m_made so that it can be destroyed on its own further down.
        std::unique_ptr<CInst> first(
            CreateComponent(m_module.get(), &synth, m_module.get(), short(id), 0, 0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Make(id, &synth), nullptr);
        // The three limits are independent: with one kind present, the other two must still be
        // made in the same engine.
        for (int other : singles) {
            if (other != id) {
                EXPECT_NE(Make(other, &synth), nullptr) << other;
            }
        }
        EXPECT_NE(Make(id, nullptr), nullptr); // no engine: no limit
        m_made.clear();
        first.reset(); // clears its member
        // Shows that the limit follows the life of the object: once the first is gone, the same
        // engine accepts another.
        EXPECT_NE(Make(id, &synth), nullptr);
        // The objects write to the engine when they are destroyed, so they must go before synth
        // leaves scope at the end of the round.
        m_made.clear();
    }
}

TEST_F(FactoryTest, ModuleGuiAttachesOnlyForItsOwnIdAndEvenWithoutParent) {
    ScopedClasses classes;
    classes.AddAllProbes();
    FillSymbols(false);
    Built();
    // Calls the factory directly because Make() passes the module as parent, and this case needs a
    // target without a parent.
    std::unique_ptr<CInst> gui(CreateComponent(m_module.get(), nullptr, nullptr, 16, 0, 0));
    auto* p = dynamic_cast<CProbeInst*>(gui.get());
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->m_args.attachToModule);
    EXPECT_EQ(p->m_args.parent, nullptr);
}

TEST_F(FactoryTest, CodeComponentsGetTheirMode) {
    ScopedClasses classes;
    classes.AddAllProbes();
    FillSymbols(false);
    Built();
    // The setter is called only for a mode other than 0. Ids 22 and 69 have mode 0 and expect no
    // call, 154 and 155 expect exactly one.
    const struct { int id, mode, calls; } cases[] = {{22, 0, 0}, {69, 0, 0}, {154, 2, 1}, {155, 3, 1}};
    for (const auto& c : cases) {
        CProbeInst* p = Probe(c.id);
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_EQ(p->m_mode, c.mode) << c.id;
        EXPECT_EQ(p->m_modeCalls, c.calls) << c.id;
    }
}

TEST_F(FactoryTest, ModuleInputsAndOutputsGrowTheTargetModule) {
    FillSymbols(false);
    Built();
    const struct {
        int inputId, outputId, type;
    } cases[] = {
        {2, 4, ctString},  {3, 5, ctFloat},        {23, 24, ctPoly},     {60, 61, ctView},
        {73, 74, ctMidi},  {75, 76, ctMono},       {80, 81, ctColour},   {82, 83, ctArea},
        {91, 92, ctInt},   {112, 113, ctTrigger},  {114, 115, ctBitmap}, {122, 123, ctPointer},
        {135, 136, ctBus}, {138, 139, ctTemplate},
    };
    CSynth synth;
    // Declared after synth and so destroyed before it. No classes are replaced in this test,
    // because growing the module is the work of the real input and output classes.
    CInstCustom module(&synth, nullptr, SymbolTable[1], 0, 0);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputId);
        // The input comes first, then the output, so after each pair both counts have risen by
        // one.
        for (bool output : {false, true}) {
            const int id = output ? c.outputId : c.inputId;
            CInst* inst = CreateComponent(&module, &synth, &module, short(id), 5, 6);
            ASSERT_NE(inst, nullptr) << id;
            // The object goes into the module's contents and not into m_made, unlike the objects
            // from Make().
            module.GetContents()->AddInst(inst);
            EXPECT_STREQ(inst->GetRuntimeClassName(), output ? "CInstAllOut" : "CInstAllIn");
            EXPECT_EQ(inst->m_pSymbol, SymbolTable[id]);
            EXPECT_EQ(inst->GetParent(), &module);
            EXPECT_EQ(inst->GetX(), 5);
            EXPECT_EQ(inst->GetY(), 6);
        }
        // Each pair adds the n-th outer input at (-1, 2n + 2) and output at (5, 2n + 2).
        ASSERT_EQ(module.GetInputCount(), n + 1);
        ASSERT_EQ(module.GetOutputCount(), n + 1);
        CInstInput* in = module.GetInput(n);
        CInstOutput* out = module.GetOutput(n);
        EXPECT_EQ(in->GetType(), c.type);
        EXPECT_EQ(out->GetType(), c.type);
        EXPECT_EQ(in->m_x, -1);
        // The first pair sits at row 2, the third (n = 2) at row 6 and the last of the fourteen (n
        // = 13) at row 28. The row depends on the connectors already there and not on the position
        // (5, 6) of the component inside.
        EXPECT_EQ(in->m_y, 2 * n + 2);
        EXPECT_EQ(out->m_x, 5);
        EXPECT_EQ(out->m_y, 2 * n + 2);
        ++n;
    }
    // Without a target module there is nobody to grow.
    EXPECT_EQ(CreateComponent(nullptr, nullptr, nullptr, 2, 0, 0), nullptr);
}

TEST_F(FactoryTest, DuplicatingAnEngineSingleGivesNullAndLeavesTheModuleAlone) {
    ScopedClasses classes;
    classes.Add("CInstLeftOut", &CreateEngineSingle);
    FillSymbols(false);
    Built();
    InstallComponentFactory();
    CSynth synth;
    CInstCustom module(&synth, nullptr, SymbolTable[1], 0, 0);
    // Goes through the module's own call, which needs the installed factory, and passes the engine
    // so that the object takes its left output member.
    CInst* left = module.CreateInstance(&synth, &module, 9, 2, 2);
    ASSERT_NE(left, nullptr);
    module.GetContents()->AddInst(left);
    // The original still holds that member in the same engine, so the factory refuses the copy.
    // The count below then shows that only the original is in the module.
    EXPECT_EQ(left->Duplicate(&module), nullptr);
    EXPECT_EQ(module.GetInstCount(), 1);
    CInstCustom::SetInstanceFactory(nullptr);
}

// Classes whose creation functions later subsystems register; until then their ids answer null.
// Remove a class here when its subsystem registers it (and register that subsystem in the test).
const char* const kNotYetBuilt[] = {
    "CInstARGBtoBitmap",
    "CInstAllAdd",
    "CInstAllMult",
    "CInstAreaAdd",
    "CInstAreaToFloat",
    "CInstAsioIn",
    "CInstAsioOut",
    "CInstAudioDevices",
    "CInstAudioSelect",
    "CInstBarStartPos",
    "CInstBitmapArray",
    "CInstBitmapArray2",
    "CInstBitmapCreate",
    "CInstBitmapFile",
    "CInstBitmapGetAt",
    "CInstBitmapLoad",
    "CInstBitmapResize",
    "CInstBitmapSH",
    "CInstBitmapSave",
    "CInstBitmapSize",
    "CInstBitmapToARGB",
    "CInstBitmapToView",
    "CInstBusEnd",
    "CInstBusGroup",
    "CInstButtonTrigger",
    "CInstCapture",
    "CInstChild",
    "CInstClearAudio",
    "CInstClient",
    "CInstClockCycles",
    "CInstCodeEdit",
    "CInstCodeToString",
    "CInstColour",
    "CInstColourDialog",
    "CInstColourMatrix",
    "CInstColourMatrixSet",
    "CInstColourToInt",
    "CInstComPort",
    "CInstComPortRcv",
    "CInstComPortRcvString",
    "CInstComPortSndString",
    "CInstComPortString",
    "CInstCustomDlg",
    "CInstD2I",
    "CInstD2S",
    "CInstDCounter",
    "CInstDHtmlDialog",
    "CInstDezip",
    "CInstDezip2",
    "CInstDirectSoundIn",
    "CInstDirectSoundOut",
    "CInstDispEnvelope",
    "CInstDispFFT",
    "CInstDispFFTLog2",
    "CInstDispWave",
    "CInstDrawArc",
    "CInstDrawBitmap",
    "CInstDrawBitmapArea",
    "CInstDrawBitmapRC",
    "CInstDrawClip",
    "CInstDrawCustom",
    "CInstDrawEllipse",
    "CInstDrawFEllipse",
    "CInstDrawFRRect",
    "CInstDrawFRect",
    "CInstDrawGraphDots",
    "CInstDrawGraphLines",
    "CInstDrawGraphLinesCL",
    "CInstDrawInvalidate",
    "CInstDrawInvalidateArea",
    "CInstDrawLine",
    "CInstDrawLoop",
    "CInstDrawMArea",
    "CInstDrawPALines",
    "CInstDrawRRect",
    "CInstDrawRect",
    "CInstDrawRotate",
    "CInstDrawScale",
    "CInstDrawText",
    "CInstDrawTranslate",
    "CInstDynAdd",
    "CInstDynAddInt",
    "CInstDynDAdd",
    "CInstDynDMult",
    "CInstDynDSub",
    "CInstDynDelay",
    "CInstDynDelaySample",
    "CInstDynDiv",
    "CInstDynFilter2P2Z",
    "CInstDynFilterCoefs",
    "CInstDynGreater",
    "CInstDynGreaterEqual",
    "CInstDynImpulse",
    "CInstDynLess",
    "CInstDynLessEqual",
    "CInstDynMathCosine",
    "CInstDynMathSine",
    "CInstDynMathTan",
    "CInstDynMax",
    "CInstDynMin",
    "CInstDynMult",
    "CInstDynOneOverX",
    "CInstDynRamp",
    "CInstDynSine",
    "CInstDynSub",
    "CInstEditBool",
    "CInstEditFloat",
    "CInstEditInt",
    "CInstEditML",
    "CInstEditString",
    "CInstFillLinearGradRect",
    "CInstFillRadialGradRect",
    "CInstFilterLP",
    "CInstFirstChannelPolyToMono",
    "CInstFloatArrayDraw",
    "CInstFloatArrayToMem",
    "CInstFloatToArea",
    "CInstFloatToPoly",
    "CInstFont",
    "CInstFrameSine",
    "CInstFrameToPoly",
    "CInstFrameTriangle",
    "CInstGTest",
    "CInstGaussianBlur",
    "CInstGetPixel",
    "CInstGlide",
    "CInstGraphToPoly",
    "CInstGridToPixel",
    "CInstGridToPixelArea",
    "CInstGuiADSR2",
    "CInstGuiDropList",
    "CInstGuiEdit",
    "CInstGuiObject",
    "CInstGuiPopupList",
    "CInstGuiSlider",
    "CInstHttpGet",
    "CInstImShow",
    "CInstIndexSelector",
    "CInstIntArrayToMem",
    "CInstIntToColour",
    "CInstIntToPolyInt",
    "CInstIsKeyPressed",
    "CInstIsPlaying",
    "CInstIsPlayingBool",
    "CInstKvPlugin",
    "CInstKvTP",
    "CInstLSwitchColour",
    "CInstLeftOut",
    "CInstLowLevel",
    "CInstMHelp",
    "CInstMagPhaseToRI",
    "CInstMemArrayGetAt",
    "CInstMemArraySetAt",
    "CInstMemArrayToStream",
    "CInstMemArrayToStream2",
    "CInstMemCreate",
    "CInstMemGetAt",
    "CInstMemReadByte",
    "CInstMemStereoToFloatArray",
    "CInstMemToFloatArray",
    "CInstMemToInt",
    "CInstMemToMemArray",
    "CInstMemToMipmap",
    "CInstMemWriteByte",
    "CInstMidiAftertouch",
    "CInstMidiBuffer",
    "CInstMidiCC",
    "CInstMidiChannelFilter",
    "CInstMidiChord",
    "CInstMidiEvent",
    "CInstMidiExtIn",
    "CInstMidiExtOut",
    "CInstMidiFilterPort",
    "CInstMidiInDevices",
    "CInstMidiInSelect",
    "CInstMidiMono",
    "CInstMidiOutDevices",
    "CInstMidiOutSelect",
    "CInstMidiPitchBend",
    "CInstMidiPort",
    "CInstMidiSetPort",
    "CInstMidiToInt",
    "CInstMidiToMultiVoice",
    "CInstMidiToPoly",
    "CInstMidiToVoices",
    "CInstModMatrix",
    "CInstModStart",
    "CInstModStartProps",
    "CInstMonoCounter",
    "CInstMonoExtOut",
    "CInstMonoTest",
    "CInstMonoToFloat",
    "CInstMonoToGraph",
    "CInstMonoToGraph2",
    "CInstMonoWaveWrite",
    "CInstMonoWaveWrite1",
    "CInstMonoWaveWriteByte",
    "CInstMouseCapture",
    "CInstMouseDrag",
    "CInstMouseDragAbs",
    "CInstMouseDragAcuX",
    "CInstMouseDragAcuXY",
    "CInstMouseDragAcuY",
    "CInstMouseLDoubleClick",
    "CInstMouseLDown",
    "CInstMouseLUp",
    "CInstMouseMove",
    "CInstMouseMoveBlocker",
    "CInstMouseOver",
    "CInstMouseRDoubleClick",
    "CInstMouseRDown",
    "CInstMouseRUp",
    "CInstMultiLineEdit",
    "CInstMultiplexer",
    "CInstNSelIn",
    "CInstNetworkClient",
    "CInstNetworkServer",
    "CInstNoteEqual",
    "CInstNoteEvent",
    "CInstNoteNameToInt",
    "CInstOSdown",
    "CInstOfflineMode",
    "CInstPPQPos",
    "CInstPack",
    "CInstPen",
    "CInstPhidgets0_0_4",
    "CInstPhidgets0_0_8",
    "CInstPhidgets0_16_16",
    "CInstPhidgets8_8_8",
    "CInstPhidgets8_8_8LCD",
    "CInstPhidgetsAccel",
    "CInstPhidgetsAdvServo",
    "CInstPhidgetsEncoder",
    "CInstPhidgetsIR",
    "CInstPhidgetsLED",
    "CInstPhidgetsMotorControl",
    "CInstPhidgetsRFID",
    "CInstPhidgetsSpatial",
    "CInstPhidgetsStepper",
    "CInstPhidgetsTemp",
    "CInstPhidgetsTouch",
    "CInstPitchToFreq",
    "CInstPixelToGrid",
    "CInstPixelToGridArea",
    "CInstPointer",
    "CInstPolyADSR2",
    "CInstPolyADSR2Trig",
    "CInstPolyADSRsr",
    "CInstPolyADSRsrStage",
    "CInstPolyDisplay",
    "CInstPolyIntToPoly",
    "CInstPolySRamp",
    "CInstPolySSine",
    "CInstPolySaw",
    "CInstPolySaw2",
    "CInstPolySawDB",
    "CInstPolySawNI",
    "CInstPolyToFrame",
    "CInstPolyToGraph",
    "CInstPolyToMono",
    "CInstPolyToPoly",
    "CInstPolyToPolyInt",
    "CInstPolyTri",
    "CInstPolyWaveRead",
    "CInstPolyWaveRead2",
    "CInstPolyWaveReadByte",
    "CInstPolyWaveReadHop",
    "CInstPolyWaveReadInt",
    "CInstPolyWaveReadMono",
    "CInstPolyWaveReadNibbles",
    "CInstPreset",
    "CInstPresetArray",
    "CInstPresetChildren",
    "CInstPresetInParent",
    "CInstPresetManager",
    "CInstPresetSave",
    "CInstPresetSection",
    "CInstPresetString",
    "CInstRItoMagPhase",
    "CInstRedrawLimiter",
    "CInstReference",
    "CInstRightOut",
    "CInstRunOnce",
    "CInstS2D",
    "CInstSFZ",
    "CInstSamplePos",
    "CInstSampleRate",
    "CInstServer",
    "CInstSetPixel",
    "CInstSetSampleRate",
    "CInstShowCursor",
    "CInstSmooth",
    "CInstStreamDelay",
    "CInstStringFormat",
    "CInstStringToSysex",
    "CInstSuspendRedraws",
    "CInstSync",
    "CInstSysexToString",
    "CInstTPController",
    "CInstTPIn",
    "CInstTPOut",
    "CInstTPVoices",
    "CInstTSwitchArea",
    "CInstTableCustomUser",
    "CInstTableReadUser",
    "CInstTempo",
    "CInstTempoFloat",
    "CInstTimeInfo",
    "CInstTimeSignature",
    "CInstTimeSignatureFloat",
    "CInstUnpack",
    "CInstVSTDelayCompensation",
    "CInstVSTEditorOpen",
    "CInstVSTPluginInfo",
    "CInstViewArea",
    "CInstViewChildren",
    "CInstViewInParent",
    "CInstViewSize",
    "CInstVoiceFilterLayer",
    "CInstVoicesToPoly",
    "CInstVst2",
    "CInstVstCanDo",
    "CInstVstIn",
    "CInstVstParameter",
    "CInstVstParameterChange",
    "CInstWaveFile",
    "CInstWaveFileMem",
    "CInstWaveFileMemArray",
    "CInstWavetableFileMem",
    "CInstWiiNunchuck",
    "CInstWiimote",
    "CInstWiimoteIR",
    "CInstWirelessIn",
    "CInstWirelessOut",
    "CInstWriteWave",
    "CInstXMidiIn",
    "CInstXMidiOut",
    "CInstXSettings",
};

TEST_F(FactoryTest, ClassesNotYetBuiltAnswerNull) {
    // The subsystems linked into this binary register their classes, for this test only.
    struct Unregister {
        // Names to take back to the unregistered state. Registering a null creation function does
        // that, and the destructor runs even when an assertion ends the test early.
        std::vector<CString> names;
        ~Unregister() {
            for (const CString& name : names)
                RegisterComponentClass(name.GetString(), nullptr);
        }
    } unregister;
    // Must be taken before the two registration calls. Afterwards there would be no way to tell
    // the classes they added from those registered earlier, which have to stay.
    const std::vector<CString> unregistered = ListUnregisteredComponentClasses();
    RegisterValueComponents();
    RegisterSystemComponents();
    for (const CString& name : unregistered)
        if (IsComponentClassRegistered(name.GetString()))
            unregister.names.push_back(name);

    // Compared as a sequence, so kNotYetBuilt must list each name once and in the order the
    // function reports. That is plain character order with capitals before small letters:
    // CInstDHtmlDialog precedes CInstDezip.
    std::vector<CString> expected(std::begin(kNotYetBuilt), std::end(kNotYetBuilt));
    EXPECT_EQ(ListUnregisteredComponentClasses(), expected);
    EXPECT_TRUE(IsComponentClassRegistered("CInstCustom"));

    // With symbols in place and the table built, the missing class is the remaining reason for the
    // nulls below.
    FillSymbols(false);
    Built();
    for (const ComponentTypeInfo& t : GetComponentTypeTable()) {
        if (t.className && !IsComponentClassRegistered(t.className)) {
            EXPECT_EQ(Make(t.id), nullptr) << t.id;
        }
    }

    // Registering a class takes it off the list; registering nothing puts it back.
    {
        ScopedClasses classes;
        classes.Add("CInstDynAdd", &CreateProbe);
        EXPECT_NE(Make(15), nullptr);
        // The list goes by class and not by id: CInstDynAdd serves both 15 and 298, yet
        // registering it shortens the list by one.
        EXPECT_EQ(ListUnregisteredComponentClasses().size(), expected.size() - 1);
    }
    EXPECT_EQ(Make(15), nullptr);
    EXPECT_EQ(ListUnregisteredComponentClasses(), expected);
}

} // namespace
