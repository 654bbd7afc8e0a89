// Tooltip and caption texts, and the actions that change one component's or module's
// properties: names, texts, connector types, toggles and sync sets.
#include <functional>

#include "components/gui/controls/dialog_components.h"
#include "components/routing/wireless_out.h"
#include "editor/editor_fixture.h"
#include "editor/undo/link_actions.h"
#include "editor/undo/property_actions.h"
#include "model/inst_custom.h"
#include "model/inst_output.h"
#include "model/module_io.h"
#include "model/symbol.h"
#include "platform/base/archive.h"

namespace {

using namespace editortest;

// The three ids get symbols in SetUp. NamedFactory makes classes of its own for kNamedId and
// kColourDialogId, while kHelpId has no branch there and goes on to TestFactory.
constexpr int kHelpId = 170;
constexpr int kNamedId = 310;
constexpr int kColourDialogId = 171;

// A component with a type name and a help text of its own.
class CNamed : public CProbe {
public:
    using CProbe::CProbe;
    CString GetTypeName() override { return "Gadget"; }
    CString GetHelpText() override { return m_help; }
    // Takes the new text from a CString pointer in the first slot and copies it. A null or empty
    // list leaves m_text as it was, and further slots are ignored.
    void SetEditItems(CPtrArray* items) override {
        if (items && items->GetSize() > 0)
            m_text = *static_cast<CString*>(items->GetAt(0));
    }
    // Each call makes a new list, but its one item points at m_text itself and not at a copy. A
    // reader therefore sees later changes, and the item is good only while the component lives.
    CPtrArray* GetData() override {
        auto* list = new CPtrArray;
        list->Add(&m_text);
        return list;
    }
    // Kept per instance so that a test can empty it and see the tooltip without its help line.
    CString m_help = "Does things";
};

// Stands in front of TestFactory and must keep its signature, as both are instance factories. The
// count test comes before the index because indexing a standard map with an unknown id would
// insert an empty entry, and a component would then be built on a null symbol.
CInst* NamedFactory(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y) {
    if (typeId == kNamedId && Symbols().count(typeId))
        return new CNamed(synth, parent, Symbols()[typeId], x, y);
    if (typeId == kColourDialogId && Symbols().count(typeId))
        return new CInstColourDialog(synth, parent, Symbols()[typeId], x, y);
    return moduletest::TestFactory(target, synth, parent, typeId, x, y);
}

// Puts NamedFactory in place for the length of one test. The setting is static in CInstCustom and
// not tied to a window, so each SetUp must be matched by the TearDown that gives the previous
// factory back.
class PropertyActionsTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        m_previous = CInstCustom::SetInstanceFactory(&NamedFactory);
        MakeSymbol(kNamedId, 2, 2);
        MakeSymbol(kHelpId, 20, -1);
        MakeSymbol(kColourDialogId, -1, 2);
    }
    void TearDown() override {
        // Comes first, while the window still exists and NamedFactory is still the installed
        // factory. The base fixture is taken down last, in the reverse of the order in SetUp.
        m_wnd->ResetState();
        CInstCustom::SetInstanceFactory(m_previous);
        SchematicWndTest::TearDown();
    }
    // The modifier is a member of the window, so the pointer handed to the actions is good only as
    // long as m_wnd is.
    CSchematicModifier* M() { return &m_wnd->m_modifier; }

    CInstCustom::InstanceFactory m_previous = nullptr;
};

TEST_F(PropertyActionsTest, TooltipTexts) {
    const CString moduleHelp = "Module component - these are built from low-level primitives and other "
                               "modules. Double-click to go inside";
    // Read from a module made without synth, parent or symbol, so the expected text follows the
    // class's own help instead of repeating its words here.
    const CString emptyModuleHelp = CInstCustom(nullptr, nullptr, nullptr, 0, 0).GetHelpText();
    const CString superseded = "SUPERCEDED\nThis component is either no longer supported or has been "
                               "replaced by an updated version.";
    struct Case {
        const char* what;
        // A function and not a ready component: the cases tag symbols that others share, so each
        // must run just before its own check and not while the table is being filled.
        std::function<CInstRef()> make;
        CString expected;
    };
    const std::vector<Case> cases = {
        {"plain component", [&] { return CInstRef(Add(Root(), kNamedId)); }, "Gadget\nDoes things"},
        {"beta component",
         [&] {
             // The tag sits on the symbol, not on the component, so it would show on every later
             // component of this type if the loop below did not remove it.
             Symbols()[kNamedId]->AddTag("beta");
             return CInstRef(Add(Root(), kNamedId));
         },
         "Gadget (R&D)\nDoes things"},
        {"beta component without help",
         [&] {
             Symbols()[kNamedId]->AddTag("beta");
             auto* c = Add<CNamed>(Root(), kNamedId);
             c->m_help = "";
             return CInstRef(c);
         },
         "Gadget (R&D)"},
        {"superseded component",
         [&] {
             Symbols()[kNamedId]->AddTag("sup");
             return CInstRef(Add(Root(), kNamedId));
         },
         "Gadget\n" + superseded},
        {"module with caption and contents",
         [&] {
             // The caption takes the place of the type name in the first line, and having contents
             // selects the longer module help. The next case has neither and shows "Module" with
             // the class's own help.
             CInstCustom* m = AddModule(Root());
             m->m_caption = "Mixer";
             AddProbe(m);
             AddProbe(m);
             return CInstRef(m);
         },
         "Mixer\n" + moduleHelp},
        {"empty module keeps its type's help", [&] { return CInstRef(AddModule(Root())); },
         "Module\n" + emptyModuleHelp},
        {"superseded module",
         [&] {
             // This module has contents too, yet the superseded text is expected instead of the
             // module help: the tag wins over the contents.
             Symbols()[1]->AddTag("sup");
             CInstCustom* m = AddModule(Root());
             AddProbe(m);
             return CInstRef(m);
         },
         "Module\n" + superseded},
        {"locked empty module",
         [&] {
             CInstCustom* m = AddModule(Root());
             m->SetType543Flag(true);
             return CInstRef(m);
         },
         "Module\n" + emptyModuleHelp + "\nThe author has locked this module"},
        {"module with a Help component",
         [&] {
             CInstCustom* m = AddModule(Root());
             m->m_caption = "Ignored";
             // The linked Help component replaces the whole tooltip, so the caption "Ignored" must
             // not appear. The text holds a backslash and an n as two characters, which the
             // tooltip turns into a real line break.
             CProbe* text = AddProbe(m, kPass, 2, 2);
             text->m_text = "First\\nSecond";
             CInst* help = Add(m, kHelpId, 20, 2);
             CInstRef(text).MakeLink(1, help, 0, true);
             return CInstRef(m);
         },
         "First\nSecond"},
        {"null reference", [] { return CInstRef(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CInstRef ref = c.make();
        EXPECT_EQ(ref.GetTooltipText(), c.expected);
        // Both shared symbols are cleared after every case. Left in place, "beta" from the second
        // case would add "(R&D)" to the superseded component's first line. The check above is an
        // EXPECT, so a failing case still reaches this.
        Symbols()[kNamedId]->m_tags.RemoveAll();
        Symbols()[1]->m_tags.RemoveAll();
    }
}

TEST_F(PropertyActionsTest, ModuleInputCaptionJoinsAndSplitsItsHelpText) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 2, 2);
    CInst* plain = Add(m, kNamedId, 20, 2);
    struct Case {
        CString typed;
        CString caption, help, shown;
    };
    // The split is at the first typed backslash-n only: "a\\nb\\nc" gives caption "a" and help
    // "b\\nc". A separator with nothing after it is stored as "<0>", which keeps "gain\\n" apart
    // from plain "gain", whose help is empty, so both are shown again as typed.
    const Case cases[] = {
        {"gain\\nlevel in dB", "gain", "level in dB", "gain\\nlevel in dB"},
        {"gain\\n", "gain", "<0>", "gain\\n"},
        {"gain", "gain", "", "gain"},
        {"a\\nb\\nc", "a", "b\\nc", "a\\nb\\nc"},
        {"\\nhelp only", "", "help only", "\\nhelp only"},
    };
    // Both components are reused from case to case, so each case must also overwrite what the last
    // one left: "gain" has to clear the "<0>" stored just before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.GetString());
        CInstRef(in).SetDisplayCaption(c.typed);
        EXPECT_EQ(in->m_caption, c.caption);
        EXPECT_EQ(in->m_label, c.help);
        EXPECT_EQ(CInstRef(in).GetDisplayCaption(), c.shown);
        CInstRef(plain).SetDisplayCaption(c.typed);
        EXPECT_EQ(plain->m_caption, c.typed) << "other components keep the text whole";
        EXPECT_EQ(CInstRef(plain).GetDisplayCaption(), c.typed);
    }
}

TEST_F(PropertyActionsTest, RenameUndoGivesBackCaptionAndHelpText) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 2, 2);
    in->m_caption = "gain";
    in->m_label = "level in dB";
    M()->ShowModule(m);
    // The new text has no separator, so the rename empties the help text as well as changing the
    // caption. Undo therefore has two fields to give back, not one.
    m_wnd->PerformAction(new ActRenameComponent(M(), in, "vol"));
    EXPECT_EQ(in->m_caption, "vol");
    EXPECT_EQ(in->m_label, "");
    m_wnd->Undo();
    EXPECT_EQ(in->m_caption, "gain");
    EXPECT_EQ(in->m_label, "level in dB");
    m_wnd->Redo();
    EXPECT_EQ(in->m_caption, "vol");
}

TEST_F(PropertyActionsTest, ConnectorTypeUndoRestoresTheStoredTypeAndAsksForReinitialiseOnStreams) {
    CInstCustom* m = AddModule(Root());
    auto* in = Add<CInstAllIn>(m, 138, 2, 2);
    CProbe* user = AddProbe(m, kFloatPair, 20, 2);
    CInstRef(in).MakeLink(0, user, 0, true);
    in->SetOutputType(0, 20); // none: adapts to its partner
    // Read once the connector is linked and set to adapt, since this is the state undo must return
    // to. The flags are kept beside the type because the type alone does not tell an adapting
    // connector from a fixed one.
    const int storedType = in->GetOutput(0)->GetType();
    const BYTE storedFlags = in->m_adaptFlags;
    // Pins are numbered through the inputs first and then the outputs, so the input count is the
    // pin of output 0.
    const int pin = CInstRef(in).GetInputCount();
    M()->ShowModule(m);
    m_wnd->PerformAction(new ActChangeConnectorType(M(), in, pin, 4));
    EXPECT_EQ(in->GetOutput(0)->GetType(), 4);
    m_wnd->Undo();
    EXPECT_EQ(in->GetOutput(0)->GetType(), storedType);
    EXPECT_EQ(in->m_adaptFlags, storedFlags) << "the connector is untyped again";

    struct Case {
        int from, to;
        bool reinit;
    };
    // Type 2 stands in rows of both answers (2 to 5 asks, 2 to 4 does not), so the old type alone
    // does not decide. The pair 2 and 5 is tried in both directions.
    const Case cases[] = {{2, 5, true}, {2, 4, false}, {5, 2, true}, {2, 21, true}, {4, 3, false}};
    CProbe* p = AddProbe(m, kFloatPair, 2, 20);
    for (const Case& c : cases) {
        // The action is given only the new type and has to find the old one on the component, so
        // this must be set before the action is made. The action is asked but never performed, and
        // nothing reaches the undo list.
        p->SetInputType(0, c.from);
        ActChangeConnectorType a(M(), p, 0, c.to);
        EXPECT_EQ(a.NeedsReinitialise(), c.reinit) << c.from << " to " << c.to;
    }
}

// A wireless output whose untyped input took its type from a link: a new type marks it typed,
// and undo makes it untyped again with the type it had taken.
TEST_F(PropertyActionsTest, ConnectorTypeUndoGivesBackAWirelessOutputsTypeFlags) {
    // Made directly and not through the factory, so it has to be put into the root's contents by
    // hand before it is linked.
    auto* w = new CInstWirelessOut(m_synth.get(), Root(), MakeSymbol(401, 20, -1), 2, 30);
    Root()->GetContents()->AddInst(w);
    w->m_caption = "w";
    CProbe* source = AddProbe(Root(), kFloatPair, 20, 30);
    CInstRef(source).MakeLink(CInstRef(source).GetInputCount(), w, 0, true);
    const int adopted = w->GetInput(0)->GetType();
    // These two hold the test up: unless the input took type 2 from the link and is still marked
    // untyped, the checks after the undo would prove nothing.
    ASSERT_EQ(adopted, 2);
    ASSERT_EQ(w->m_typeFlags, 0);
    m_wnd->PerformAction(new ActChangeConnectorType(M(), w, 0, 4));
    EXPECT_EQ(w->GetInput(0)->GetType(), 4);
    m_wnd->Undo();
    EXPECT_EQ(w->GetInput(0)->GetType(), adopted);
    EXPECT_EQ(w->m_typeFlags, 0) << "untyped again";
    m_wnd->Redo();
    EXPECT_EQ(w->GetInput(0)->GetType(), 4);
}

// A wireless output with no name takes "Properties" when its first link comes from a
// properties panel: undo of the link, or of the order change that put that link first, gives
// the empty name back.
TEST_F(PropertyActionsTest, LinkUndoGivesBackTheNameAWirelessOutputTookFromItsFirstLink) {
    MakeSymbol(400, 2, 2); // the properties panel
    enum class Step { NewLink, LastToFront };
    for (const Step step : {Step::NewLink, Step::LastToFront}) {
        SCOPED_TRACE(step == Step::NewLink ? "a new link" : "the last link to the front");
        auto* w = new CInstWirelessOut(m_synth.get(), Root(), MakeSymbol(401, 20, -1), 2, 30);
        Root()->GetContents()->AddInst(w);
        CProbe* panel = AddProbe(Root(), 400, 20, 30);
        // The plain link is made first, so the panel's link is not the first one until the action
        // moves it: -1 picks the last link and 0 is the place it goes to.
        if (step == Step::LastToFront) {
            CProbe* plain = AddProbe(Root(), kFloatPair, 40, 30);
            CInstRef(plain).MakeLink(CInstRef(plain).GetInputCount(), w, 0, true);
            CInstRef(panel).MakeLink(CInstRef(panel).GetInputCount(), w, 0, true);
            // Cleared after the links are made, so that a name found later can only have come from
            // the action.
            w->m_caption = "";
            m_wnd->PerformAction(new ActMoveLinkPos(M(), CInstRef(w), 0, -1, 0));
        } else {
            m_wnd->PerformAction(new ActCreateNewLink(M(), CInstRef(panel), 0, CInstRef(w), 0, false, true));
        }
        // Has to hold before the undo is tried, as an empty name afterwards would otherwise pass
        // without the action having set one.
        ASSERT_EQ(w->m_caption, "Properties");
        m_wnd->Undo();
        EXPECT_EQ(w->m_caption, CString());
        m_wnd->Redo();
        EXPECT_EQ(w->m_caption, "Properties");
        m_wnd->ResetState();
    }
}

TEST_F(PropertyActionsTest, TextActionsGoThroughTheEditItemsPath) {
    auto* c = Add<CNamed>(Root(), kNamedId);
    c->m_text = "old";
    m_wnd->PerformAction(new ActChangeEdit(M(), c, "old", "new"));
    EXPECT_EQ(c->m_text, "new");
    m_wnd->PerformAction(new ActChangeCode(M(), c, "new", "code"));
    EXPECT_EQ(c->m_text, "code");
    m_wnd->PerformAction(new ActFileDialog(M(), c, "code", "/tmp/x.wav", true));
    EXPECT_EQ(c->m_text, "/tmp/x.wav");
    // The undos run newest first: the file path goes back to "code", then "code" to "new", and the
    // third undo gives "old".
    m_wnd->Undo();
    m_wnd->Undo();
    EXPECT_EQ(c->m_text, "new");
    m_wnd->Undo();
    EXPECT_EQ(c->m_text, "old");
    // Old and new text are equal here, so the answer depends on the kind of action and not on a
    // difference in the text. Neither action is performed.
    EXPECT_TRUE(ActChangeCode(M(), c, "", "").NeedsReinitialise());
    EXPECT_FALSE(ActChangeEdit(M(), c, "", "").NeedsReinitialise());
}

// Synchronised copies whose values drifted apart get the new value, and undo gives each its
// own old one back; a copy whose place holds another kind of component is left alone.
TEST_F(PropertyActionsTest, ValueActionsOnSynchronisedCopiesUndoToEachCopysOwnValue) {
    CInstCustom* a = AddModule(Root(), 2, 2);
    auto* text = Add<CNamed>(a, kNamedId, 2, 2);
    auto* colour = Add<CInstColourDialog>(a, kColourDialogId, 20, 2);
    CInstRef(a).SetSyncId(5);
    const CInstRef b = CInstRef(a).Duplicate();
    ASSERT_TRUE(b.IsModule());
    b.SetSyncId(5);
    // Relies on the copy keeping the order in which a was filled: text at 0, colour dialog at 1.
    // The cast here is unchecked, while the next line checks its own.
    auto* bText = static_cast<CNamed*>(b.GetModule()->GetContents()->GetInst(0));
    auto* bColour = dynamic_cast<CInstColourDialog*>(b.GetModule()->GetContents()->GetInst(1));
    ASSERT_NE(bColour, nullptr);
    // In c the two places hold the other kinds: neither takes the other's value.
    CInstCustom* c = AddModule(Root(), 2, 40);
    // Added in the opposite order to a, so that place 0 holds a colour dialog where a has a text,
    // and place 1 the reverse.
    auto* cColour = Add<CInstColourDialog>(c, kColourDialogId, 2, 2);
    auto* cText = Add<CNamed>(c, kNamedId, 20, 2);
    CInstRef(c).SetSyncId(5);

    // Written straight into the fields, past the actions, which is how the copies come to differ.
    // An undo that gave every copy a's old value would leave "mine" where "yours" is expected.
    text->m_text = "mine";
    bText->m_text = "yours";
    cText->m_text = "theirs";
    colour->m_colour = 0x010203;
    bColour->m_colour = 0x0A0B0C;
    cColour->m_colour = 0x112233;
    M()->ShowModule(a);

    struct Case {
        const char* what;
        // Called in the loop, so each action is made only after the one before it was undone and
        // starts from the drifted values again.
        std::function<ModifierAction*()> make;
    };
    const Case cases[] = {
        {"edit", [&] { return new ActChangeEdit(M(), text, "mine", "new"); }},
        {"code", [&] { return new ActChangeCode(M(), text, "mine", "new"); }},
        {"file", [&] { return new ActFileDialog(M(), text, "mine", "new", false); }},
        {"colour", [&] { return new ActColourDialog(M(), colour, 0x010203, 0x445566, false); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const bool isColour = std::string(k.what) == "colour";
        m_wnd->PerformAction(k.make());
        if (isColour) {
            EXPECT_EQ(colour->m_colour, 0x445566u);
            EXPECT_EQ(bColour->m_colour, 0x445566u);
        } else {
            EXPECT_EQ(text->m_text, "new");
            EXPECT_EQ(bText->m_text, "new");
        }
        EXPECT_EQ(cText->m_text, "theirs");
        EXPECT_EQ(cColour->m_colour, 0x112233u);
        m_wnd->Undo();
        // All six values are checked whatever the case, so a text action that disturbs a colour,
        // or the reverse, fails too.
        EXPECT_EQ(text->m_text, "mine");
        EXPECT_EQ(bText->m_text, "yours");
        EXPECT_EQ(colour->m_colour, 0x010203u);
        EXPECT_EQ(bColour->m_colour, 0x0A0B0Cu);
        EXPECT_EQ(cText->m_text, "theirs");
        EXPECT_EQ(cColour->m_colour, 0x112233u);
    }
}

TEST_F(PropertyActionsTest, TogglesAndSyncChangesUndo) {
    CInstCustom* a = AddModule(Root(), 2, 2);
    CInstCustom* b = AddModule(Root(), 2, 20);
    CInst* plain = Add(Root(), kNamedId, 40, 2);
    m_wnd->PerformAction(new ActTogglePurgeable(M(), a));
    EXPECT_TRUE(CInstRef(a).IsLeftOutModule());
    m_wnd->PerformAction(new ActTogglePurgeable(M(), plain));
    m_wnd->Undo();
    m_wnd->Undo();
    EXPECT_FALSE(CInstRef(a).IsLeftOutModule());

    // Above the signed 16-bit limit on purpose: kept in such a field, 40000 would come back as
    // 40000 - 65536 = -25536. The other module has 12, so undo must remember an id for each module
    // and not one for the set.
    CInstRef(a).SetSyncId(40000);
    CInstRef(b).SetSyncId(12);
    m_wnd->PerformAction(new ActChangeSync(M(), {a, b}, 0, false));
    EXPECT_EQ(CInstRef(a).GetSyncId(), 0);
    EXPECT_EQ(CInstRef(b).GetSyncId(), 0);
    m_wnd->Undo();
    EXPECT_EQ(CInstRef(a).GetSyncId(), 40000) << "a number above 32767 comes back whole";
    EXPECT_EQ(CInstRef(b).GetSyncId(), 12);
    EXPECT_TRUE(CInstRef(a).HasSyncId());
    EXPECT_FALSE(ActChangeSync(M(), {a}, 3, false).ReplaysOnCopies());
    EXPECT_TRUE(ActChangeSync(M(), {a}, 3, true).KeepsSyncPainter());
}

} // namespace

namespace {

// Saves the module into memory so that two states can be compared whole. The archive may still
// hold bytes in its buffer, so it is closed before the data is read, and the result is a copy
// because the file ends with this function.
std::vector<BYTE> SavedBytes(CInstCustom* root) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    root->Save(ar);
    ar.Close();
    return file.Data();
}

TEST_F(PropertyActionsTest, PanelTogglesUndoToTheSavedBytes) {
    CInstCustom* m = AddModule(Root(), 2, 2);
    AddProbe(m, kFloatPair, 2, 2);
    // Taken once for both passes: each ends with an undo, so the second starts from the same bytes
    // as the first.
    const std::vector<BYTE> before = SavedBytes(Root());
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "front panel" : "properties panel");
        M()->m_selection = {m};
        // The two new expressions have different pointer types, so one is cast to the base class
        // to give the conditional a common type.
        m_wnd->PerformAction(k == 0 ? static_cast<ModifierAction*>(new ActToggleAutoGUI(M(), m))
                                    : new ActToggleAutoPGUI(M(), m));
        m_wnd->Undo();
        const std::vector<BYTE> after = SavedBytes(Root());
        // Stops the test on a size difference, so the loop below cannot index past the end of
        // before. Comparing byte by byte then names the first offset that differs.
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(after[i], before[i]) << "at " << i;
        // A second round, since an undo after a redo may start from other state than the first
        // undo did.
        m_wnd->Redo();
        m_wnd->Undo();
        EXPECT_EQ(SavedBytes(Root()), before);
    }
}

} // namespace
