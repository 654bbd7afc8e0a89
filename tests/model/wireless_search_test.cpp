// The wireless search through module trees: which receivers each transmitter reaches, in walk
// order, and which transmitters a change relinks.
#include <map>
#include <string>
#include <vector>

#include "model/property_binding.h"
#include "model/wireless_fixture.h"

namespace wirelesstest {
namespace {

// A property-enabled component whose property panel is shown; it owns its bound module.
class CPropertyHolder : public CInst {
public:
    // The bound module gets no parent module; it is reached through the binding that
    // GetPropertyTarget returns.
    CPropertyHolder(CSynth* synth, CInstCustom* parent)
        : CInst(synth, parent, nullptr, 0, 0),
          m_binding(this, new CInstCustom(synth, nullptr, nullptr, 0, 0), 0) {}
    const char* GetRuntimeClassName() const override { return "CPropertyHolder"; }
    bool IsPropertyVisible() override { return m_visible; }
    CPropertyBinding* GetPropertyTarget() override { return &m_binding; }
    CInstCustom* Module() { return m_binding.m_pModule; }

    CPropertyBinding m_binding;
    // Read when the search reaches the component, so a test must change it before relinking.
    bool m_visible = true;
};

// One component of a fixture tree. Kinds: 'M' module, 'O' Wireless Output, 'X' Module Wireless
// Output, 'I' Wireless Input, 'P' a property-enabled component (its label names its module).
struct Node {
    // Labels must be unique within a tree, because both the maps and the expected results go by
    // them.
    const char* label;
    const char* parent; // "" is the engine's root module
    char kind;
    // The defaults make any two nodes match by name and type, so a row spells out only what
    // differs.
    const char* name = "A";
    int type = ctFloat;
};

using Expected = std::map<std::string, std::vector<std::string>>;

// A transmitter that reaches nothing still needs an entry with an empty list, because AllReceivers
// reports it too.
struct TreeCase {
    const char* title;
    std::vector<Node> nodes;
    Expected receivers; // every transmitter of the tree, with its receivers in order
};

class WirelessSearchTest : public WirelessTest {
protected:
    // Creates the components in list order, which is also the order the search walks them in. A
    // parent must come before its children, or the map lookup throws. Linking is left to the test,
    // which calls RelinkWireless or OnWirelessChanged afterwards.
    void Build(const std::vector<Node>& nodes) {
        m_modules[""] = Root();
        for (const Node& n : nodes) {
            CInstCustom* parent = m_modules.at(n.parent);
            CInst* c = nullptr;
            switch (n.kind) {
            case 'M':
                m_modules[n.label] = AddModule(parent, n.label);
                c = m_modules[n.label];
                break;
            case 'O':
                c = AddOut(parent, n.name, n.type);
                break;
            case 'X':
                c = AddModuleOut(parent, n.name, n.type);
                break;
            case 'I':
                c = AddIn(parent, n.name, n.type);
                break;
            // One label stands for two objects: as a parent it means the bound module, so children
            // go in there, while Get returns the component that holds it.
            case 'P': {
                auto* holder = new CPropertyHolder(m_synth.get(), parent);
                parent->GetContents()->AddInst(holder);
                m_modules[n.label] = holder->Module();
                c = holder;
                break;
            }
            default:
                // FAIL returns from Build at once, leaving the rest of the tree unbuilt.
                FAIL() << "kind " << n.kind;
            }
            m_labels[c] = n.label;
            m_byLabel[n.label] = c;
        }
    }

    // The cast is unchecked, so T must fit the kind given for the label; an unknown label throws.
    template <class T = CInst> T* Get(const std::string& label) {
        return static_cast<T*>(m_byLabel.at(label));
    }

    std::vector<std::string> ReceiversOf(const std::string& label) {
        std::vector<std::string> names;
        // A component that Build did not create shows up as "?" and spoils the comparison. Looking
        // it up with count first keeps an empty label from being inserted.
        for (CWirelessInBase* in : Get<CWirelessOutBase>(label)->ReceiverList())
            names.push_back(m_labels.count(in) ? m_labels[in] : "?");
        return names;
    }
    std::vector<std::string> SourcesOf(const std::string& label) {
        std::vector<std::string> names;
        for (CWirelessOutBase* out : Get<CWirelessInBase>(label)->SourceList())
            names.push_back(m_labels.count(out) ? m_labels[out] : "?");
        return names;
    }
    // The outer map sorts by label, so only the order inside each receiver list matters in a
    // comparison.
    Expected AllReceivers() {
        Expected all;
        for (auto& [c, label] : m_labels)
            if (c->IsWirelessOut())
                all[label] = ReceiversOf(label);
        return all;
    }

    // The maps only refer to the components; the engine's modules own them.
    std::map<std::string, CInstCustom*> m_modules;
    std::map<CInst*, std::string> m_labels;
    std::map<std::string, CInst*> m_byLabel;
};

// The case with an outer transmitter shows the main rule. From the root, o enters P and links pi.
// C holds mo, a Module Wireless Output of the same name and type, so of P's modules only C is
// entered, giving ci and cci. D is left to mo, which feeds the siblings of its own module and so
// links di. With a mo of another name, o enters D as usual.
const TreeCase kTreeCases[] = {
    {"same module: no link; one module deeper: linked",
     {{"o", "", 'O'}, {"i0", "", 'I'}, {"S", "", 'M'}, {"i1", "S", 'I'}},
     {{"o", {"i1"}}}},
    {"walk order: component order, a sub-module's receivers at its place",
     {{"o", "", 'O'},
      {"S1", "", 'M'},
      {"a", "S1", 'I'},
      {"S2", "S1", 'M'},
      {"b", "S2", 'I'},
      {"c", "S1", 'I'},
      {"S3", "", 'M'},
      {"d", "S3", 'I'}},
     {{"o", {"a", "b", "c", "d"}}}},
    {"a nearer transmitter blocks what lies below it, not its module's own receivers",
     {{"o1", "", 'O'}, {"S", "", 'M'}, {"i1", "S", 'I'}, {"o2", "S", 'O'}, {"T", "S", 'M'}, {"i2", "T", 'I'}},
     {{"o1", {"i1"}}, {"o2", {"i2"}}}},
    {"type and case must match; Template only with Template",
     {{"o", "", 'O'},
      {"S", "", 'M'},
      {"int", "S", 'I', "A", ctInt},
      {"lower", "S", 'I', "a"},
      {"same", "S", 'I'},
      {"t", "", 'O', "T", ctTemplate},
      {"tf", "S", 'I', "T", ctFloat},
      {"tt", "S", 'I', "T", ctTemplate}},
     {{"o", {"same"}}, {"t", {"tt"}}}},
    {"empty captions match each other",
     {{"o", "", 'O', "", ctView}, {"S", "", 'M'}, {"i", "S", 'I', "", ctView}},
     {{"o", {"i"}}}},
    {"a Module Wireless Output reaches its module's siblings, not its own module nor its parent",
     {{"P", "", 'M'},
      {"C", "P", 'M'},
      {"mo", "C", 'X'},
      {"ci", "C", 'I'},
      {"C2", "C", 'M'},
      {"cci", "C2", 'I'},
      {"pi", "P", 'I'},
      {"D", "P", 'M'},
      {"di", "D", 'I'},
      {"D2", "D", 'M'},
      {"ddi", "D2", 'I'}},
     {{"mo", {"di", "ddi"}}}},
    {"an outer transmitter enters only the child that is a matching Module Wireless Output",
     {{"o", "", 'O'},
      {"P", "", 'M'},
      {"pi", "P", 'I'},
      {"C", "P", 'M'},
      {"mo", "C", 'X'},
      {"ci", "C", 'I'},
      {"C2", "C", 'M'},
      {"cci", "C2", 'I'},
      {"D", "P", 'M'},
      {"di", "D", 'I'}},
     {{"o", {"pi", "ci", "cci"}}, {"mo", {"di"}}}},
    {"a Module Wireless Output of another name changes nothing",
     {{"o", "", 'O'},
      {"P", "", 'M'},
      {"C", "P", 'M'},
      {"mo", "C", 'X', "B"},
      {"D", "P", 'M'},
      {"di", "D", 'I'}},
     {{"o", {"di"}}, {"mo", {}}}},
    {"two transmitters in one module both feed the receivers below",
     {{"o1", "", 'O'}, {"o2", "", 'O'}, {"S", "", 'M'}, {"i", "S", 'I'}},
     {{"o1", {"i"}}, {"o2", {"i"}}}},
    {"a shown property module is searched at its component's place",
     {{"o", "", 'O'}, {"S", "", 'M'}, {"a", "S", 'I'}, {"PM", "S", 'P'}, {"p", "PM", 'I'}, {"b", "S", 'I'}},
     {{"o", {"a", "p", "b"}}}},
    {"a Module Wireless Output in the top module reaches nothing",
     {{"mo", "", 'X'}, {"S", "", 'M'}, {"i", "S", 'I'}},
     {{"mo", {}}}},
};

// GoogleTest finds this function through the namespace of TreeCase and prints the title for a
// parameter instead of its raw bytes.
void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.title;
}

class TreeCaseTest : public WirelessSearchTest, public testing::WithParamInterface<TreeCase> {};

TEST_P(TreeCaseTest, ReceiversInWalkOrder) {
    Build(GetParam().nodes);
    // Links the whole tree from the top, so the results do not depend on the order in which Build
    // added the parts.
    Root()->RelinkWireless();
    EXPECT_EQ(AllReceivers(), GetParam().receivers) << GetParam().title;
    // Every receiver lists exactly the transmitters that list it.
    for (auto& [c, label] : m_labels) {
        if (!c->IsWirelessIn())
            continue;
        // The two lists mirror each other; a source left over on the receiver's side alone would
        // be caught here.
        for (CWirelessOutBase* source : static_cast<CWirelessInBase*>(c)->SourceList()) {
            const auto& list = source->ReceiverList();
            EXPECT_NE(std::find(list.begin(), list.end(), c), list.end()) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeCaseTest, testing::ValuesIn(kTreeCases));

TEST_F(WirelessSearchTest, ReceiverWithTwoTransmittersListsBothInRelinkOrder) {
    Build({{"o1", "", 'O'}, {"o2", "", 'O'}, {"S", "", 'M'}, {"i", "S", 'I'}});
    Root()->RelinkWireless();
    // Transmitters of one module are relinked in component order, so o1 enters the source list
    // before o2.
    EXPECT_EQ(SourcesOf("i"), (std::vector<std::string>{"o1", "o2"}));
}

TEST_F(WirelessSearchTest, HiddenPropertyModuleIsNotSearched) {
    Build({{"o", "", 'O'}, {"PM", "", 'P'}, {"p", "PM", 'I'}});
    // The same kind of tree with a shown panel does link p, as the property case in kTreeCases
    // expects.
    Get<CPropertyHolder>("PM")->m_visible = false;
    Root()->RelinkWireless();
    EXPECT_TRUE(ReceiversOf("o").empty());
}

TEST_F(WirelessSearchTest, ViewReceiversAreSortedByOrderIndexAndRenumbered) {
    Build({{"o", "", 'O', "A", ctView},
           {"S", "", 'M'},
           {"a", "S", 'I', "A", ctView},
           {"b", "S", 'I', "A", ctView},
           {"c", "S", 'I', "A", ctView}});
    // Set before relinking, which sorts by these numbers and then writes them anew from 0. With a
    // at 2 and b at 0 the list becomes b, a, c, and a's number drops from 2 to 1.
    Get<CWirelessInBase>("a")->m_order = 2;
    Get<CWirelessInBase>("b")->m_order = 0;
    // c was never ordered: it goes last.
    Root()->RelinkWireless();
    EXPECT_EQ(ReceiversOf("o"), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(Get<CWirelessInBase>("b")->m_order, 0);
    EXPECT_EQ(Get<CWirelessInBase>("a")->m_order, 1);
    EXPECT_EQ(Get<CWirelessInBase>("c")->m_order, 2);
}

TEST_F(WirelessSearchTest, MoveReceiverRulesAndRenumbering) {
    Build({{"o", "", 'O', "A", ctView},
           {"S", "", 'M'},
           {"a", "S", 'I', "A", ctView},
           {"b", "S", 'I', "A", ctView},
           {"c", "S", 'I', "A", ctView}});
    Root()->RelinkWireless();
    auto* o = Get<CWirelessOutBase>("o");
    auto* a = Get<CWirelessInBase>("a");
    const std::vector<std::string> start{"a", "b", "c"};
    // None of these moves anything: a is already at 0, -1 is below the range, and 3 is one past
    // the last of three positions.
    for (short pos : {short(0), short(-1), short(3)}) {
        o->MoveReceiver(a, pos);
        EXPECT_EQ(ReceiversOf("o"), start) << pos;
    }
    o->MoveReceiver(nullptr, 1);
    EXPECT_EQ(ReceiversOf("o"), start);
    EXPECT_TRUE(o->IsFirstReceiver(a));
    // The position is the final index after the move: taking a out leaves b, c, and a then goes in
    // at 2. The numbers of the receivers that shifted are rewritten as well.
    o->MoveReceiver(a, 2);
    EXPECT_EQ(ReceiversOf("o"), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(Get<CWirelessInBase>("b")->m_order, 0);
    EXPECT_EQ(Get<CWirelessInBase>("c")->m_order, 1);
    EXPECT_EQ(a->m_order, 2);
    EXPECT_TRUE(o->IsLastReceiver(a));
    EXPECT_FALSE(o->IsFirstReceiver(a));
}

// ---- Relinking after a change ----------------------------------------------------------------

TEST_F(WirelessSearchTest, RenamingATransmitterRelinksTheTransmittersItBlockedAndItself) {
    // While both transmitters are called A, o2 in S keeps o1 from going down into T, so o1 reaches
    // nothing.
    Build({{"o1", "", 'O'},
           {"S", "", 'M'},
           {"o2", "S", 'O'},
           {"T", "S", 'M'},
           {"i", "T", 'I'},
           {"j", "T", 'I', "B"}});
    Root()->RelinkWireless();
    ASSERT_TRUE(ReceiversOf("o1").empty());
    ASSERT_EQ(ReceiversOf("o2"), std::vector<std::string>{"i"});

    // The caption changes first and the old type and name are passed along. The module can then
    // relink for the new name, read from the component, and for the old one, which the component
    // no longer holds.
    Get("o2")->m_caption = "B";
    m_modules["S"]->OnWirelessChanged(Get("o2"), ctFloat, "A");
    EXPECT_EQ(ReceiversOf("o1"), std::vector<std::string>{"i"});
    EXPECT_EQ(ReceiversOf("o2"), std::vector<std::string>{"j"});
    // The receiver's side must change too: i drops o2 and lists o1.
    EXPECT_EQ(SourcesOf("i"), std::vector<std::string>{"o1"});
    EXPECT_EQ(SourcesOf("j"), std::vector<std::string>{"o2"});
}

TEST_F(WirelessSearchTest, RenamingAReceiverRelinksTheTransmittersOfBothNames) {
    Build({{"oa", "", 'O'}, {"ob", "", 'O', "B"}, {"S", "", 'M'}, {"i", "S", 'I'}});
    Root()->RelinkWireless();
    ASSERT_EQ(ReceiversOf("oa"), std::vector<std::string>{"i"});

    Get("i")->m_caption = "B";
    // The call goes to the module that holds the receiver. It has to reach oa, which must let go
    // of i, and ob, which must pick it up; passing only the new name would leave i listed under
    // oa.
    m_modules["S"]->OnWirelessChanged(Get("i"), ctFloat, "A");
    EXPECT_TRUE(ReceiversOf("oa").empty());
    EXPECT_EQ(ReceiversOf("ob"), std::vector<std::string>{"i"});
    EXPECT_EQ(SourcesOf("i"), std::vector<std::string>{"ob"});
}

TEST_F(WirelessSearchTest, ANewModuleGetsItsReceiversFedAndItsModuleOutputsLinked) {
    Build({{"o", "", 'O'}, {"P", "", 'M'}, {"D", "P", 'M'}, {"di", "D", 'I', "B"}});
    Root()->RelinkWireless();
    // A module dropped into P: a receiver A inside it and a Module Wireless Output B.
    CInstCustom* c = AddModule(m_modules["P"], "C");
    CInstWirelessIn* ci = AddIn(c, "A");
    CInstWirelessOut* mo = AddModuleOut(c, "B");
    m_labels[ci] = "ci";
    m_labels[mo] = "mo";
    // A whole module has no single former type or name, hence -1 and an empty string. The change
    // works both ways: o in the root now feeds ci inside the new module, and mo feeds di in the
    // sibling module D.
    m_modules["P"]->OnWirelessChanged(c, -1, CString());
    EXPECT_EQ(ReceiversOf("o"), std::vector<std::string>{"ci"});
    // Stops on an empty list, so that the first entry can be read.
    ASSERT_EQ(mo->ReceiverList().size(), 1u);
    EXPECT_EQ(mo->ReceiverList()[0], Get("di"));
}

TEST_F(WirelessSearchTest, AffectedTransmittersComeFromTheNearestLevelThatHasAny) {
    Build({{"far", "", 'O'},
           {"P", "", 'M'},
           {"near1", "P", 'O'},
           {"C", "P", 'M'},
           {"mo", "C", 'X'},
           {"near2", "P", 'O', "B"},
           {"S", "P", 'M'},
           {"i", "S", 'I'}});
    CInstCustom::WirelessOuts found;
    // The receiver's present name A brings in near1 and mo, and the old name B brings in near2.
    // The Module Wireless Output mo counts at P's level because its module C lies in P, and it
    // comes at C's place between the two. The outer transmitter far also has name A but is not
    // reached, since P already has matches.
    m_modules["P"]->CollectOutsAffectedByIn(Get<CWirelessInBase>("i"), &found, ctFloat, "B");
    std::vector<std::string> names;
    for (CWirelessOutBase* t : found)
        names.push_back(m_labels[t]);
    EXPECT_EQ(names, (std::vector<std::string>{"near1", "mo", "near2"}));

    // Nothing at S itself: the search goes up to P, not past it.
    found.clear();
    // Without an old type and name only A counts, so near2 drops out.
    m_modules["S"]->CollectOutsAffectedByIn(Get<CWirelessInBase>("i"), &found, -1, CString());
    names.clear();
    for (CWirelessOutBase* t : found)
        names.push_back(m_labels[t]);
    EXPECT_EQ(names, (std::vector<std::string>{"near1", "mo"}));
}

TEST_F(WirelessSearchTest, PropertiesTransmittersAreRelinkedWithoutAnItem) {
    Build({{"props", "", 'O', "Properties", ctView},
           {"other", "", 'O', "Other", ctView},
           {"S", "", 'M'},
           {"p", "S", 'I', "Properties", ctView}});
    CInstCustom::WirelessOuts found;
    // With no component given, the type and name passed in decide alone. S has no transmitter of
    // its own, so the search goes up to the root, where only the one named Properties matches.
    m_modules["S"]->CollectOutsAffectedByOut(nullptr, &found, ctView, "Properties");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], Get("props"));
    Root()->RelinkPropertiesWireless();
    EXPECT_EQ(ReceiversOf("props"), std::vector<std::string>{"p"});
    EXPECT_TRUE(ReceiversOf("other").empty());
}

TEST_F(WirelessSearchTest, ModuleOutputQueriesAndCollections) {
    Build({{"P", "", 'M'},
           {"C", "P", 'M'},
           {"mo", "C", 'X'},
           {"mo2", "C", 'X', "B"},
           {"i", "C", 'I'},
           {"S", "C", 'M'},
           {"si", "S", 'I'}});
    CInstCustom* c = m_modules["C"];
    EXPECT_TRUE(c->HasModuleWirelessOut());
    // Only a module's own contents count: P merely contains C, which holds the transmitters.
    EXPECT_FALSE(m_modules["P"]->HasModuleWirelessOut());
    // Here the child modules are asked instead, so P answers yes for mo in C.
    EXPECT_TRUE(m_modules["P"]->HasChildModuleTransmitter(Get<CWirelessOutBase>("mo")));
    CInstCustom::WirelessOuts outs;
    c->CollectModuleWirelessOuts(&outs);
    // Collected whatever their name, so both A and B are there.
    EXPECT_EQ(outs.size(), 2u);
    CInstCustom::WirelessIns unsourced;
    // Goes down into sub-modules, which adds si after i. Neither has a source, because mo does not
    // feed receivers in or below its own module.
    c->CollectUnsourcedWirelessIns(&unsourced);
    ASSERT_EQ(unsourced.size(), 2u);
    EXPECT_EQ(unsourced[0], Get("i"));
    EXPECT_EQ(unsourced[1], Get("si"));
}

} // namespace
} // namespace wirelesstest
