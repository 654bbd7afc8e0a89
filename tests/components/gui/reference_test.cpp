// Reference: the module named by its pointer input shown in its place, input types mirrored,
// spare connectors, its record, and its own variables read and edited through the variable
// boxes of the referenced module, also one module level down.
#include <vector>

#include "components/gui/controls/value_holders.h"
#include "components/routing/module_pointer.h"
#include "components/routing/reference.h"
#include "controls_fixture.h"
#include "holders/holders_fixture.h"
#include "model/module_io.h"

namespace controlstest {
namespace {

using holderstest::Bytes;
using holderstest::Le;

// The tests share one chain: the pointer component and the name source feed m_child, whose output
// 0 is the pointer a Reference takes at its input 0. Writing m_name->m_text picks the module by
// caption but triggers nothing, so a test follows it with UpdateModule or Draw to have the name
// looked up again. The variable values belong to the Reference; the module's boxes show them while
// that Reference is the engine's entry component.
class ReferenceTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        SetRefVarTextFn(&ReferenceVarText);
        m_pointer = Add<CInstPointer>(121);
        m_name = AddSource({ctString});
        m_child = Add<CInstChild>(124);
        Link(m_pointer, 0, m_child, 0);
        Link(m_name, 0, m_child, 1);
    }
    void TearDown() override {
        // A test may end inside a module with its Reference still set as the entry component, as
        // the drawing test does, so the pointer is cleared before the base class tears the fixture
        // down.
        m_synth->m_pEntryComponent = nullptr;
        ControlsTest::TearDown();
    }
    CInstCustom* AddModule(CInstCustom* parent, const char* caption) {
        auto* m = Add<CInstCustom>(1, parent, 20, 20);
        // The caption is the key the name source is matched against.
        m->m_caption = caption;
        return m;
    }
    // A Reference in the root that shows the root's sub-module named by the name source.
    CInstReference* AddReference() {
        auto* ref = Add<CInstReference>(120, Root(), 4, 4);
        Link(m_child, 0, ref, 0);
        return ref;
    }
    // The type number has to fit T: the tests pair 117 with the string box, 118 with the float box
    // and 119 with the int box. The same string class under number 88 is an ordinary box and is
    // not collected.
    template <class T> T* AddVar(int typeId, CInstCustom* module, const char* text) {
        auto* box = Add<T>(typeId, module, 2, 2);
        box->m_text = text;
        return box;
    }
    static void TypeText(QWidget* w, const char* text) {
        for (const char* p = text; *p; ++p) {
            // The mapping covers digits, lower-case letters, '.' and '-'. '4' becomes Qt::Key_0 +
            // 4 and 'x' becomes Qt::Key_A + 23; an upper-case letter would fall below Qt::Key_A,
            // so texts to type must stay within that set.
            const char c = *p;
            const int key = c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0')
                            : c == '.'           ? Qt::Key_Period
                            : c == '-'           ? Qt::Key_Minus
                                                 : Qt::Key_A + (c - 'a');
            Key(w, key, Qt::NoModifier, QString(QChar(c)));
        }
    }
    // Types over the box's text in its edit window and closes it.
    void EditTo(CInstEditBase* box, const char* text) {
        box->BeginEdit();
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on with
        // the text unchanged.
        ASSERT_NE(box->m_pEdit, nullptr);
        auto* w = static_cast<QWidget*>(box->m_pEdit->GetWidget());
        TypeText(w, text);
        Key(w, Qt::Key_Return);
        ProcessGuiEvents(2);
    }
    // A missing variable becomes a readable text, so a wrong count shows up as a failed comparison
    // instead of a null access.
    CString Var(CInstReference* ref, int i) {
        CRefVarBase* v = ref->GetRefVar(i);
        return v ? v->GetValue() : CString("<none>");
    }

    CInstPointer* m_pointer = nullptr;
    CSourceInst* m_name = nullptr;
    CInstChild* m_child = nullptr;
};

TEST_F(ReferenceTest, InputsMirrorTheReferencedModuleAndGoBackToTemplate) {
    CInstCustom* three = AddModule(Root(), "Three");
    // Types and component ids are paired by position, so a new input needs an entry in both arrays
    // and a higher loop bound.
    const int types[] = {ctFloat, ctString, ctPoly};
    const int ids[] = {3, 2, 23}; // module input components of those types
    for (int i = 0; i < 3; ++i)
        three->GetContents()->AddInst(
            three->AddModuleInput(types[i], GetSymbolById(short(ids[i])), 2, BYTE(2 + 4 * i)));
    ASSERT_EQ(three->GetInputCount(), 3);
    CInstCustom* one = AddModule(Root(), "One");
    one->GetContents()->AddInst(one->AddModuleInput(ctInt, GetSymbolById(91), 2, 2));

    CInstReference* ref = AddReference();
    EXPECT_EQ(ref->UpdateModule(), nullptr);
    for (int i = 1; i < ref->GetInputCount(); ++i)
        EXPECT_EQ(ref->GetInput(i)->GetType(), ctTemplate);

    m_name->m_text = "Three";
    EXPECT_EQ(ref->UpdateModule(), three);
    // The pointer input plus the three mirrored ones.
    ASSERT_EQ(ref->GetInputCount(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ref->GetInput(i + 1)->GetType(), types[i]);
        // The rows come from the Reference's own spacing, 3, 5 and 7, not from the 2, 6 and 10
        // passed for the module's inputs above.
        EXPECT_EQ(ref->GetInput(i + 1)->m_y, 2 * (i + 1) + 1);
        EXPECT_EQ(ref->GetInput(i + 1)->m_index, i + 1);
    }
    // A module with fewer inputs retypes those it has; the others keep what they had.
    m_name->m_text = "One";
    EXPECT_EQ(ref->UpdateModule(), one);
    EXPECT_EQ(ref->GetInput(1)->GetType(), ctInt);
    // No module: every input after the pointer is Template again.
    m_name->m_text = "Nothing";
    EXPECT_EQ(ref->UpdateModule(), nullptr);
    for (int i = 1; i < ref->GetInputCount(); ++i)
        EXPECT_EQ(ref->GetInput(i)->GetType(), ctTemplate);
    // The reset starts at input 1, because input 0 carries the pointer by which a module is found
    // again.
    EXPECT_EQ(ref->GetInput(0)->GetType(), ctPointer);
    EXPECT_TRUE(ref->IsReference());
}

TEST_F(ReferenceTest, VariablesAreCollectedInOrderAndRefreshedWithTheModule) {
    CInstCustom* a = AddModule(Root(), "A");
    AddVar<CInstEditString>(117, a, "first");
    Add<CInstEditString>(88, a)->m_text = "plain"; // not a variable
    // Sub stands between two variables of its parent, so its own variable has to land between
    // them: "first" is 0, "7" is 1 and "0.5" is 2.
    CInstCustom* sub = AddModule(a, "Sub");
    AddVar<CInstEditInt>(119, sub, "7");
    AddVar<CInstEditFloat>(118, a, "0.5");
    CInstCustom* b = AddModule(Root(), "B");
    auto* onlyB = AddVar<CInstEditString>(117, b, "b");

    CInstReference* ref = AddReference();
    m_name->m_text = "A";
    ref->UpdateModule();
    ASSERT_EQ(ref->GetRefVarCount(), 3);
    EXPECT_EQ(Var(ref, 0), "first");
    EXPECT_EQ(Var(ref, 1), "7");
    // Comparing three characters leaves open how many decimals the float box writes.
    EXPECT_EQ(Var(ref, 2).Left(3), "0.5");
    for (int i : {-1, 3, 1000})
        EXPECT_EQ(ref->GetRefVar(i), nullptr) << i;
    // The numbering matches the collection: the sub-module's offset, then its own indices.
    EXPECT_EQ(sub->m_nRefVarBase, 1);

    // Switching modules drops the old variables and takes the new module's current values.
    onlyB->m_text = "b now";
    // The box text changed after it was created and before this switch, so "b now" shows that the
    // values are taken when the module changes.
    m_name->m_text = "B";
    ref->UpdateModule();
    ASSERT_EQ(ref->GetRefVarCount(), 1);
    EXPECT_EQ(Var(ref, 0), "b now");
    // The same module again keeps the values the Reference holds.
    ref->GetRefVar(0)->SetValue("kept");
    // Collecting again here would bring back "b now" and lose what was edited through the
    // Reference, so an unchanged module must leave the variables alone.
    ref->UpdateModule();
    EXPECT_EQ(Var(ref, 0), "kept");
}

TEST_F(ReferenceTest, TwoReferencesShowAndEditTheirOwnValuesAlsoOneLevelDown) {
    CInstCustom* m = AddModule(Root(), "M");
    auto* text = AddVar<CInstEditString>(117, m, "t0");
    CInstCustom* down = AddModule(m, "Down");
    auto* integer = AddVar<CInstEditInt>(119, down, "5");
    auto* real = AddVar<CInstEditFloat>(118, down, "1.5");
    // This box follows the sub-module, so its index is 3. If the two variables in Down were not
    // counted, it would be looked up at 1 and show the integer's value.
    auto* after = AddVar<CInstEditString>(117, m, "after");
    m_name->m_text = "M";
    CInstReference* first = AddReference();
    CInstReference* second = AddReference();
    // Both References take their values here, before any edit, which is why the second still
    // starts from "t0" and "5" later.
    first->UpdateModule();
    second->UpdateModule();

    // Through the first Reference.
    m_synth->EnterModule(first, &m_view, 1.0f, 0, 0);
    ASSERT_EQ(m_synth->m_pCurrentModule, m);
    EXPECT_EQ(text->GetShownText(), "t0");
    // The shown text and the text handed to connected components are checked separately, since
    // both have to come from the entered Reference.
    EXPECT_EQ(text->R2L_GetString(NextId(), 0, 0), "t0");
    EditTo(text, "x");
    EXPECT_EQ(text->GetShownText(), "x");
    EXPECT_EQ(text->R2L_GetString(NextId(), 0, 0), "x");
    EXPECT_EQ(after->GetShownText(), "after");
    // Going one level down keeps the first Reference as the entry; the boxes there find their
    // values at the sub-module's offset 1 plus their own index, so 1 and 2.
    m_synth->ShowModule(down, &m_view, 1.0f, 0, 0);
    EXPECT_EQ(integer->GetShownText(), "5");
    EXPECT_EQ(real->GetShownText().Left(3), "1.5");
    EditTo(integer, "42");
    EditTo(real, "2.5");
    EXPECT_EQ(integer->GetShownText(), "42");

    // Back at the top the boxes show their own values, which no edit touched.
    m_synth->ShowModule(Root(), &m_view, 1.0f, 0, 0);
    EXPECT_EQ(m_synth->m_pEntryComponent, nullptr);
    EXPECT_EQ(text->GetShownText(), "t0");
    EXPECT_EQ(integer->GetShownText(), "5");

    // The second Reference has values of its own.
    m_synth->EnterModule(second, &m_view, 1.0f, 0, 0);
    EXPECT_EQ(text->GetShownText(), "t0");
    // The edit is at index 3 of the second Reference; the first must still hold "after" there.
    EditTo(after, "y");
    m_synth->ShowModule(down, &m_view, 1.0f, 0, 0);
    EXPECT_EQ(integer->GetShownText(), "5");
    EXPECT_EQ(real->GetShownText().Left(3), "1.5");
    m_synth->ShowModule(Root(), &m_view, 1.0f, 0, 0);

    const std::vector<CString> firstVars = {Var(first, 0), Var(first, 1), Var(first, 2), Var(first, 3)};
    EXPECT_EQ(firstVars, (std::vector<CString>{"x", "42", "2.5", "after"}));
    // Index 2 is left out because this float was never edited and its text may carry more
    // decimals. The first Reference's float was typed, so it compares whole as "2.5".
    const std::vector<CString> secondVars = {Var(second, 0), Var(second, 1), Var(second, 3)};
    EXPECT_EQ(secondVars, (std::vector<CString>{"t0", "5", "y"}));
}

TEST_F(ReferenceTest, SparesFollowTheLinksOfTheLastConnectors) {
    CInstReference* ref = AddReference();
    const int inputs = ref->GetInputCount();
    const int outputs = ref->GetOutputCount();
    ASSERT_EQ(inputs, 2);
    ASSERT_EQ(outputs, 1);
    CSourceInst* src = AddSource({ctFloat});
    CLink* in = Link(src, 0, ref, 1);
    // Linking alone is not what the test relies on: the spare connectors are brought up to date in
    // StopPlayback, so each change of links is followed by it.
    ref->StopPlayback();
    ASSERT_EQ(ref->GetInputCount(), 3);
    EXPECT_EQ(ref->GetInput(2)->GetType(), ctTemplate);
    EXPECT_EQ(ref->GetInput(2)->m_y, 5);
    EXPECT_EQ(ref->GetInput(2)->m_index, 2);
    ref->StopPlayback();
    EXPECT_EQ(ref->GetInputCount(), 3) << "the spare is unlinked: no second one";

    CProbeInst* sink = AddProbe({ctFloat});
    Link(ref, 0, sink, 0);
    ref->StopPlayback();
    ASSERT_EQ(ref->GetOutputCount(), 2);
    EXPECT_EQ(ref->GetOutput(1)->m_y, 5);

    // Unlinked: trimmed back, never below two inputs and one output.
    in->GetOutput()->RemoveLink(in);
    in->GetInput()->RemoveLink(in);
    Root()->GetContents()->RemoveLink(in);
    delete in;
    // With the type set back by hand, the trim ends at the starting state: the pointer and one
    // Template spare.
    ref->GetInput(1)->SetType(ctTemplate);
    ref->StopPlayback();
    EXPECT_EQ(ref->GetInputCount(), 2);
    EXPECT_EQ(ref->GetOutputCount(), 2) << "output 0 is still linked";
    int x, y, w, h;
    ref->GetRect(x, y, w, h, 8.0f);
    // In grid units of 8 pixels this is 3, 4, 8, 6 for a Reference placed at 4, 4, so its left
    // edge lies one unit before its position.
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{24, 32, 64, 48}));
}

TEST_F(ReferenceTest, RecordRoundTripsItsConnectorsAndRefusesDamagedCounts) {
    // Two inputs after the pointer (Float, Int) and one Float output.
    const std::vector<BYTE> record =
        Bytes({Le<int>(2), Le<int>(ctFloat), Le<int>(ctInt), Le<int>(1), Le<int>(ctFloat)});
    CInstReference* ref = AddReference();
    // The record is five ints, 20 bytes, and Load has to consume exactly that. The pointer input
    // is not part of the stored count, so 2 gives three inputs.
    EXPECT_EQ(holderstest::Load(ref, record, 108), record.size());
    ASSERT_EQ(ref->GetInputCount(), 3);
    EXPECT_EQ(ref->GetInput(0)->GetType(), ctPointer);
    EXPECT_EQ(ref->GetInput(0)->GetLinkCount(), 1) << "the pointer input and its link stay";
    EXPECT_EQ(ref->GetInput(1)->GetType(), ctFloat);
    EXPECT_EQ(ref->GetInput(1)->m_y, 3);
    EXPECT_EQ(ref->GetInput(2)->GetType(), ctInt);
    EXPECT_EQ(ref->GetInput(2)->m_y, 5);
    ASSERT_EQ(ref->GetOutputCount(), 1);
    EXPECT_EQ(ref->GetOutput(0)->GetType(), ctFloat);
    EXPECT_EQ(ref->GetOutput(0)->m_y, 3);
    EXPECT_EQ(holderstest::Save(ref), record);
    // A copy through the whole component record has the same connectors.
    CInst* copy = ref->Duplicate(Root());
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsReference());
    EXPECT_EQ(holderstest::Save(copy), record);
    EXPECT_EQ(copy->GetInputCount(), 3);
    EXPECT_EQ(copy->GetOutputCount(), 1);

    // In order: a negative input count; three inputs with two types, where the final 0 is taken as
    // the third type and no output count is left; two outputs with one type; a count whose size in
    // bytes, 0x40000000 x 4, wraps to 0 in 32 bits; 300 inputs with all their data present, so the
    // count itself is refused; and a negative output count.
    const std::vector<std::vector<BYTE>> damaged = {
        Bytes({Le<int>(-1), Le<int>(0)}),
        Bytes({Le<int>(3), Le<int>(ctFloat), Le<int>(ctInt), Le<int>(0)}),
        Bytes({Le<int>(1), Le<int>(ctFloat), Le<int>(2), Le<int>(ctFloat)}),
        Bytes({Le<int>(0x40000000), Le<int>(0)}),
        Bytes({Le<int>(300), std::vector<BYTE>(300 * 4 + 4, 0)}),
        Bytes({Le<int>(0), Le<int>(-5)}),
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_THROW(holderstest::Load(ref, damaged[i], 108), CArchiveException) << i;
        // The counts are still those of the good record, so a record must be checked to its end
        // before connectors change. The third one has a valid input part and fails in its outputs;
        // applying the inputs first would leave two.
        EXPECT_EQ(ref->GetInputCount(), 3) << i << ": nothing made from a damaged record";
        EXPECT_EQ(ref->GetOutputCount(), 1) << i;
    }
}

TEST_F(ReferenceTest, DrawsTheReferencedModuleInItsPlace) {
    CInstCustom* m = AddModule(Root(), "Shown");
    AddVar<CInstEditString>(117, m, "v");
    CInstReference* ref = AddReference();
    gfx::Bitmap image(200, 120);
    {
        // The Graphics lives in its own block so that it is gone before the bitmap is kept.
        gfx::Graphics g(&image);
        ref->Draw(&g, 8.0f, 0, 0); // nothing referenced: a plain box
        EXPECT_EQ(ref->m_pModule, nullptr);
        m_name->m_text = "Shown";
        // Draw looks the module up by itself; no UpdateModule comes before it.
        ref->Draw(&g, 8.0f, 0, 0);
    }
    EXPECT_EQ(ref->m_pModule, m);
    EXPECT_EQ(ref->GetRefVarCount(), 1);
    EXPECT_EQ(ref->m_varBase, 0);
    Keep(image, "reference_draw");
    // The engine enters the module a Reference holds.
    m_synth->EnterModule(ref, &m_view, 1.0f, 0, 0);
    EXPECT_EQ(m_synth->m_pCurrentModule, m);
    EXPECT_EQ(m_synth->m_pEntryComponent, ref);
    EXPECT_EQ(m_synth->m_entryVarBase, 0);
}

} // namespace
} // namespace controlstest
