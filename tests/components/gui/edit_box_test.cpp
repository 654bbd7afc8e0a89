// The edit-box base with its in-place edit window: what opening, typing and each way of ending
// sends and records, the keys the window takes and refuses, the record by version, publishing
// with a property module the test builds, and the face.
#include <QContextMenuEvent>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "components/gui/controls/property_base.h"
#include "controls_fixture.h"
#include "engine/engine_env.h"
#include "model/module_io.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/ui/clipboard.h"

namespace controlstest {
namespace {

// Symbol ids. The first is the box under test; the other two are the connectors that PublishTest
// puts into its module.
constexpr short kStringBox = 88;
constexpr short kModuleInputString = 2;
constexpr short kModuleOutputString = 4;

// The String box's text is its value.
class CTestEditBox : public CInstEditBase {
public:
    using CInstEditBase::CInstEditBase;
    // Answers every pull with m_text, so the probe on output 0 logs exactly what the box holds at
    // each send.
    CString R2L_GetString(int, int, int) override { return m_text; }
};

// Gives every test a box at (5, 4) whose output 0 feeds a probe. The probe counts the sends and
// keeps their texts and ids, while m_view collects the notices that the box raises.
class EditBoxTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // The position matters: the window geometry test computes its pixels from (5, 4).
        m_box = new CTestEditBox(m_synth.get(), Root(), GetSymbolById(kStringBox), 5, 4);
        Root()->GetContents()->AddInst(m_box);
        m_probe = AddProbe({ctString});
        Link(m_box, 0, m_probe, 0);
        // Making the link may already have sent a value, so the counters start from zero only
        // here.
        m_probe->sends = 0;
        m_probe->texts.clear();
        m_probe->ids.clear();
        // Lets each notice carry the number of sends made before it, which the Escape case reads
        // as sendsBefore. The pointer leads into the probe, so the probe has to outlive its use by
        // the view.
        m_view.sendCounter = &m_probe->sends;
    }
    // Null while no edit is open. The widget changes with each edit, so tests fetch it again after
    // every opening.
    QWidget* Edit() const {
        return m_box->m_pEdit ? static_cast<QWidget*>(m_box->m_pEdit->GetWidget()) : nullptr;
    }
    // Opens the box over "start" with the whole text selected.
    void Open(const char* start) {
        // The text is set directly and sends nothing, which leaves the probe's counters untouched.
        // The ASSERT below returns only from this helper; the calling test goes on after a
        // failure.
        m_box->m_text = start;
        m_box->BeginEdit();
        ASSERT_NE(Edit(), nullptr);
    }

    // The module's contents hold the box. A test that deletes it there must also clear this
    // pointer.
    CTestEditBox* m_box = nullptr;
    CProbeInst* m_probe = nullptr;
};

TEST_F(EditBoxTest, OpeningSendsNothingAndEveryTypedCharacterSendsOnce) {
    Open("old");
    EXPECT_EQ(m_probe->sends, 0);
    EXPECT_EQ(Text(*m_box->m_pEdit), "old");
    // The whole text is selected: the first character replaces it.
    Type(Edit(), "ab");
    // The probe sees "a" first and not "olda", which proves that the old text was selected. Each
    // send carries the whole text so far.
    EXPECT_EQ(m_probe->texts, (std::vector<CString>{"a", "ab"}));
    EXPECT_EQ(m_box->m_text, "ab");
    // The box remembers the id of its latest send, here the one the probe logged last.
    EXPECT_EQ(m_box->m_lastSentId, m_probe->ids.back());
    // A second press while editing makes no second window.
    QWidget* first = Edit();
    // The press goes straight to the box and not through the view, where a click during an edit
    // could count as one outside the window.
    MouseEventRecord r;
    r.kind = kMouseLeftDown;
    m_box->MouseEvent(&r);
    EXPECT_EQ(Edit(), first);
    EXPECT_TRUE(m_view.EditEnds().empty());
}

TEST_F(EditBoxTest, EachWayOfEndingEndsOnceWithOneRecord) {
    enum class End { Enter, Tab, Escape, ClickOutside, FocusLoss };
    // The tab and click columns are the flags expected in the notice. Enter, Escape and focus loss
    // leave both at 0.
    const struct {
        End end;
        const char* name;
        const char* finalText;
        BYTE tab, click;
    } cases[] = {
        {End::Enter, "Enter", "oldx", 0, 0},          {End::Tab, "Tab", "oldx", 1, 0},
        {End::Escape, "Escape", "old", 0, 0},         {End::ClickOutside, "click outside", "oldx", 0, 1},
        {End::FocusLoss, "focus loss", "oldx", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One box serves all rows, so the notices of the previous ending have to go first.
        m_view.notices.clear();
        Open("old");
        // End drops the selection, so the typed x is appended and gives "oldx" instead of
        // replacing the text.
        Key(Edit(), Qt::Key_End);
        Type(Edit(), "x");
        // Typing has already sent "oldx"; from here only sends caused by the ending itself are
        // counted.
        m_probe->sends = 0;
        m_probe->texts.clear();
        // A QPointer turns null when Qt deletes the widget, so the check further down can tell
        // whether there is still a window to send events to.
        QPointer<QWidget> edit = Edit();
        switch (c.end) {
        case End::Enter:
            Key(edit, Qt::Key_Return);
            break;
        case End::Tab:
            Key(edit, Qt::Key_Tab);
            break;
        case End::Escape:
            Key(edit, Qt::Key_Escape);
            break;
        case End::ClickOutside:
            // This point of the view lies well away from the box, so the press ends the edit from
            // outside.
            Press(m_view.Widget(), Qt::LeftButton, QPoint(390, 290));
            break;
        case End::FocusLoss:
            FocusOut(edit);
            break;
        }
        // Checked before any events are processed: the box has to let go of its window during the
        // ending itself.
        ASSERT_EQ(m_box->m_pEdit, nullptr);
        // Whatever else arrives for the gone window ends nothing more.
        if (edit)
            FocusOut(edit);
        // Gives queued events the chance to arrive, so that a late second ending would be counted
        // below.
        ProcessGuiEvents(5);
        const std::vector<Notice> ends = m_view.EditEnds();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].code, 1u);
        // The notice carries the text before the edit and the one after it. For Escape both are
        // "old".
        EXPECT_EQ(ends[0].oldText, "old");
        EXPECT_EQ(ends[0].newText, c.finalText);
        EXPECT_EQ(ends[0].box, m_box);
        EXPECT_EQ(ends[0].tab, c.tab);
        EXPECT_EQ(ends[0].click, c.click);
        EXPECT_EQ(m_box->m_text, c.finalText);
        // Escape restores first, and the restored text is sent before the record.
        if (c.end == End::Escape) {
            // The probe last saw "oldx" while typing, so the restored text has to be sent to bring
            // it back in line.
            EXPECT_EQ(m_probe->texts, std::vector<CString>{"old"});
            EXPECT_EQ(ends[0].sendsBefore, 1);
        } else {
            // The final text already went out with the last character, so ending the edit does not
            // send it again.
            EXPECT_EQ(m_probe->sends, 0);
        }
        // The window's own header follows the record.
        ASSERT_EQ(m_view.notices.size(), 2u);
        EXPECT_EQ(m_view.notices[1].id, 1u);
    }
}

TEST_F(EditBoxTest, CopyCutAndPasteActOnTheTextAndOtherAcceleratorsDoNothing) {
    Open("hello");
    // Open selected the whole text, so this copies "hello" without a further selection.
    Key(Edit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetClipboardText(), "hello");
    // Replaces the clipboard so that the pastes below cannot be confused with the copied text. End
    // then moves the caret, and the paste appends instead of overwriting the selection.
    SetClipboardText("xyz");
    Key(Edit(), Qt::Key_End);
    Key(Edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(*m_box->m_pEdit), "helloxyz");
    Key(Edit(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Text(*m_box->m_pEdit), "helloxyzxyz");
    // Selects the first five characters, "hello". Cutting them leaves the two pasted copies and
    // puts "hello" back on the clipboard.
    m_box->m_pEdit->SetSel(0, 5);
    Key(Edit(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Text(*m_box->m_pEdit), "xyzxyz");
    EXPECT_EQ(GetClipboardText(), "hello");
    const int sends = m_probe->sends;
    // Two pastes and one cut. The copy did not change the text and sent nothing.
    EXPECT_EQ(sends, 3);

    // Undo, the other accelerators, right clicks, the context menu and the wheel change nothing
    // and end nothing.
    for (int key : {Qt::Key_Z, Qt::Key_Y, Qt::Key_N, Qt::Key_S})
        Key(Edit(), key, Qt::ControlModifier);
    Key(Edit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // One right press inside the window and one on the view beside it: unlike a left press there,
    // the second must not end the edit.
    Press(Edit(), Qt::RightButton, QPoint(3, 3));
    Press(m_view.Widget(), Qt::RightButton, QPoint(390, 290));
    // The context menu event is sent directly, since a synthetic right press need not make Qt
    // create one. No popup may be open at the end.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(3, 3), Edit()->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(Edit(), &menu);
    Wheel(Edit());
    ProcessGuiEvents(5);
    ASSERT_NE(m_box->m_pEdit, nullptr);
    EXPECT_EQ(Text(*m_box->m_pEdit), "xyzxyz");
    EXPECT_EQ(m_probe->sends, sends);
    EXPECT_TRUE(m_view.notices.empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(EditBoxTest, ABoxDeletedWhileEditingClosesItsWindowWithoutCallingBack) {
    Open("old");
    Type(Edit(), "n");
    QPointer<QWidget> edit = Edit();
    m_probe->sends = 0;
    // The box is destroyed with its window still open, so the window has to be closed without
    // calling into the box.
    Root()->GetContents()->DeleteInst(m_box);
    // The pointer dangles after the deletion; clearing it keeps later fixture code from following
    // it.
    m_box = nullptr;
    ProcessGuiEvents(5);
    // The widget itself must be gone, not merely hidden, once the pending events have run.
    EXPECT_TRUE(edit.isNull());
    EXPECT_TRUE(m_view.notices.empty());
    // Although the edit was under way with "n" typed, deletion counts neither as a commit nor as a
    // cancel, so nothing is sent and no notice is raised.
    EXPECT_EQ(m_probe->sends, 0);
    // A click on the window afterwards reaches nothing of the box.
    Press(m_view.Widget(), Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(m_view.notices.empty());
}

TEST_F(EditBoxTest, TheWindowSitsOverTheFieldInsetByAPixel) {
    // Eight pixels per grid unit with the view scrolled by 16 and 8 pixels; both have to enter the
    // window's position.
    Root()->SetZoom(8.0f);
    Root()->SetViewOrigin(16.0f, 8.0f);
    m_box->SetSize(14.0f, 4.0f); // field width 10
    Open("");
    const QRect r = Edit()->geometry();
    // Field: left (5 + 1) * 8 - 16 = 32, top (4 + 0) * 8 - 8 = 24, 80 x 16; a String box keeps
    // its right edge (others give up one grid unit).
    EXPECT_EQ(r, QRect(33, 25, 111 - 33, 39 - 25));
}

TEST_F(EditBoxTest, ResizingKeepsTheFieldAtLeastOneUnitAndMovesTheOutputs) {
    // The field is four units narrower than the box and never below one: 20 gives 16 and 5 gives
    // 1, while 4 and -3 would give 0 or less and are raised to 1.
    const struct {
        float boxWidth;
        float field;
    } cases[] = {{20.0f, 16.0f}, {5.0f, 1.0f}, {4.0f, 1.0f}, {-3.0f, 1.0f}};
    for (const auto& c : cases) {
        m_box->SetSize(c.boxWidth, 99.0f);
        EXPECT_EQ(m_box->m_width, c.field) << c.boxWidth;
        // The output sits two units past the field, so a field of 16 puts it at 18. The position
        // is stored in a byte, hence the casts.
        EXPECT_EQ(m_box->GetOutput(0)->m_x, BYTE(int(c.field + 2.0f)));
        EXPECT_EQ(m_box->GetOutput(0)->m_y, 0);
    }
    // The field takes presses on its edges and not beyond (area at (1, 0), 2 high).
    m_box->SetSize(14.0f, 0.0f);
    // A box of 14 has a field of 10, so the field runs from 1 to 11 across. Both edges count as
    // inside, while 11.1 and 0.9 miss it.
    EXPECT_TRUE(m_box->MouseClick(1.0f, 0.0f));
    EXPECT_TRUE(m_box->MouseClick(11.0f, 2.0f));
    EXPECT_FALSE(m_box->MouseClick(11.1f, 1.0f));
    EXPECT_FALSE(m_box->MouseClick(0.9f, 1.0f));
}

CString g_refVar; // the variable of the reference the test enters

TEST_F(EditBoxTest, AVariableBoxInsideAReferenceShowsAndEditsTheReferenceVariable) {
    auto* box = new CTestEditBox(m_synth.get(), Root(), GetSymbolById(117), 3, 3);
    Root()->GetContents()->AddInst(box);
    // The symbol decides whether the box works on a reference variable: 117 does, the String box
    // of the fixture does not.
    EXPECT_EQ(box->m_usesRefVar, 1);
    EXPECT_EQ(box->CountRefVars(), 1);
    EXPECT_EQ(m_box->CountRefVars(), 0);
    // Two different texts, so each check shows which of them was read or written.
    box->m_text = "own";
    g_refVar = "shared";
    // The lookup answers for index 2 only. The lambda captures nothing, which is why the variable
    // has to live at namespace scope.
    SetRefVarTextFn([](CInst*, int index) { return index == 2 ? &g_refVar : nullptr; });
    m_synth->m_pEntryComponent = Root();
    // The base is added to the box's own index: 1 + 1 = 2, the one index the lookup knows.
    m_synth->m_entryVarBase = 1;
    box->SetRefVarIndex(1);
    EXPECT_EQ(box->GetShownText(), "shared");
    box->BeginEdit();
    ASSERT_NE(box->m_pEdit, nullptr);
    EXPECT_EQ(Text(*box->m_pEdit), "shared");
    Type(static_cast<QWidget*>(box->m_pEdit->GetWidget()), "z");
    Key(static_cast<QWidget*>(box->m_pEdit->GetWidget()), Qt::Key_Return);
    // The typed z replaced the selected "shared" and went to the variable, while the box's own
    // text stayed as it was.
    EXPECT_EQ(g_refVar, "z");
    EXPECT_EQ(box->m_text, "own");
    // Without such a variable the face says so and an edit changes the box's own text.
    box->SetRefVarIndex(7);
    EXPECT_EQ(box->GetShownText(), "NULL");
    box->BeginEdit();
    // The window opens over the box's real text and not over the "NULL" that the face shows, so
    // the placeholder cannot be committed by accident.
    EXPECT_EQ(Text(*box->m_pEdit), "own");
    Key(static_cast<QWidget*>(box->m_pEdit->GetWidget()), Qt::Key_Escape);
    // The lookup is installed globally and would otherwise stay in place for the tests that
    // follow.
    SetRefVarTextFn(nullptr);
    m_synth->m_pEntryComponent = nullptr;
}

TEST_F(EditBoxTest, AChangeUpdatesTheNavigatorOnlyWhileTheOptionIsZero) {
    // The hooks are shared by the whole program, so the old set is kept and put back at the end.
    // Starting from a copy leaves the other hooks as they were.
    const CEngineAppHooks saved = GetEngineAppHooks();
    for (int option : {0, 2}) {
        CEngineAppHooks hooks = saved;
        // The unary plus turns each lambda into a plain function pointer, which gives both
        // branches one type. A function pointer cannot capture `option`, hence one lambda per
        // value.
        hooks.navigatorUpdates = option == 0 ? +[] { return 0; } : +[] { return 2; };
        SetEngineAppHooks(hooks);
        m_view.navigatorUpdates = 0;
        Open("old");
        Type(Edit(), "ab");
        Key(Edit(), Qt::Key_Return);
        // Setting the text at the start is a change too, then one per character.
        EXPECT_EQ(m_view.navigatorUpdates, option == 0 ? 3 : 0) << option;
    }
    SetEngineAppHooks(saved);
}

// ---- Record ----------------------------------------------------------------------------------

std::vector<BYTE> Bytes(std::initializer_list<std::vector<BYTE>> parts) {
    // Joins the parts in the order given, so a record reads from left to right as it lies in the
    // stream.
    std::vector<BYTE> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// Copies the bytes as they lie in memory, so the result is little-endian only on a little-endian
// machine. T has to be a type that may be copied byte by byte.
template <class T> std::vector<BYTE> Le(T v) {
    std::vector<BYTE> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

TEST_F(EditBoxTest, RecordsLoadAsTheirVersionCarriesThem) {
    // Two floats and two ints make the older layout item of 16 bytes; two more floats make the
    // later one of 24.
    const std::vector<BYTE> item16 = Bytes({Le(1.5f), Le(2.5f), Le(40), Le(30)});
    const std::vector<BYTE> item24 = Bytes({item16, Le(6.0f), Le(2.0f)});
    // Version 3 stores nothing, 4 adds the width, and 53 a published byte that also decides
    // whether there is a binding. 54 gives the binding a byte of its own, followed by two items of
    // 16 bytes without a count; in 55 they have 24. 58 appends two order words, and from the 61
    // row on layout and order each follow an int count. The 0.5 stored in the 52 row is raised to
    // the least field width, 1.
    const struct {
        WORD version;
        std::vector<BYTE> bytes;
        float width;
        BYTE published;
        bool binding;
        size_t layoutItems, orderEntries;
    } cases[] = {
        {3, {}, 10.0f, 0, false, 0, 0},
        {4, Le(7.0f), 7.0f, 0, false, 0, 0},
        {52, Le(0.5f), 1.0f, 0, false, 0, 0},
        {53, Bytes({Le(7.0f), {1}}), 7.0f, 1, true, 0, 0},
        {53, Bytes({Le(7.0f), {0}}), 7.0f, 0, false, 0, 0},
        {54, Bytes({Le(7.0f), {1}, {1}, item16, item16}), 7.0f, 1, true, 2, 0},
        {54, Bytes({Le(7.0f), {1}, {0}}), 7.0f, 1, false, 0, 0},
        {55, Bytes({Le(7.0f), {0}, {1}, item24, item24}), 7.0f, 0, true, 2, 0},
        {58, Bytes({Le(7.0f), {1}, {1}, item24, item24, Le(WORD(3)), Le(WORD(1))}), 7.0f, 1, true, 2, 2},
        {61, Bytes({Le(7.0f), {1}, {1}, Le(1), item24, Le(0)}), 7.0f, 1, true, 1, 0},
        {108, Bytes({Le(12.0f), {1}, {1}, Le(0), Le(3), Le(WORD(2)), Le(WORD(0)), Le(WORD(1))}), 12.0f, 1,
         true, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.bytes.size() << " bytes");
        // A fresh box for each row, so that a field the record lacks shows its default and not a
        // value from the row before.
        auto box = std::make_unique<CTestEditBox>(m_synth.get(), Root(), GetSymbolById(kStringBox), 1, 1);
        CMemFile file(c.bytes);
        CArchive ar(&file, CArchive::load);
        box->LoadData(ar, c.version);
        // A leftover byte would mean that the version was read by the wrong rules, and whatever
        // follows in a real stream would be misread.
        EXPECT_EQ(ar.Remaining(), 0u);
        EXPECT_EQ(box->m_width, c.width);
        EXPECT_EQ(box->m_isProperty, c.published);
        ASSERT_EQ(box->m_pBinding != nullptr, c.binding);
        if (box->m_pBinding) {
            // Loading restores the binding's data alone; the module is not created at this point.
            EXPECT_EQ(box->m_pBinding->m_pModule, nullptr);
            EXPECT_EQ(box->m_pBinding->m_layout.size(), c.layoutItems);
            EXPECT_EQ(box->m_pBinding->m_order.size(), c.orderEntries);
        }
        // The outputs follow the loaded width.
        if (c.version > 3) {
            // Version 3 carries no width, so the outputs have nothing to follow there.
            EXPECT_EQ(box->GetOutput(0)->m_x, BYTE(int(c.width + 2.0f)));
        }
    }
}

TEST_F(EditBoxTest, RecordsOfTheCurrentVersionComeBackAsTheyWere) {
    // 16.5 less the four units around the field gives 12.5, the width expected after loading. The
    // fraction shows that it is kept as a float.
    m_box->SetSize(16.5f, 0.0f);
    m_box->m_isProperty = 1;
    m_box->CreateBinding();
    m_box->m_pBinding->m_layout = {{1.0f, 2.0f, 30, 40, 5.0f, 6.0f}, {-1.0f, 0.5f, 8, 9, 0.0f, 1.0f}};
    m_box->m_pBinding->m_order = {4, 2};
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        m_box->SaveData(ar);
        // The archive is closed before the file's bytes are taken, so nothing is left in its
        // buffer.
        ar.Close();
    }
    const std::vector<BYTE> saved = file.Data();
    // Width 4, published 1, binding 1, layout count 4, two items of 24, order count 4 and two
    // words of 2: 66 bytes.
    EXPECT_EQ(saved.size(), size_t(4 + 1 + 1 + 4 + 2 * 24 + 4 + 2 * 2));
    auto copy = std::make_unique<CTestEditBox>(m_synth.get(), Root(), GetSymbolById(kStringBox), 1, 1);
    CMemFile in(saved);
    CArchive ar(&in, CArchive::load);
    // The record does not contain its version, so the caller has to pass the right one.
    copy->LoadData(ar, 108);
    EXPECT_EQ(copy->m_width, 12.5f);
    EXPECT_EQ(copy->m_isProperty, 1);
    ASSERT_NE(copy->m_pBinding, nullptr);
    ASSERT_EQ(copy->m_pBinding->m_layout.size(), 2u);
    // Items 0 and 1 are checked on different fields, so a swapped order would show as well as a
    // shifted field.
    EXPECT_EQ(copy->m_pBinding->m_layout[1].originX, -1.0f);
    EXPECT_EQ(copy->m_pBinding->m_layout[1].panelHeight, 9);
    EXPECT_EQ(copy->m_pBinding->m_layout[0].areaHeight, 6.0f);
    EXPECT_EQ(copy->m_pBinding->m_order, (std::vector<WORD>{4, 2}));
}

TEST_F(EditBoxTest, DamagedWidthsAndCountsStayInsideTheRectangles) {
    // NaN compares false with everything, so a clamp made of plain comparisons can let it through;
    // the infinities and huge values test the two ends of the range.
    for (float width : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 3.0e38f, -1.0e9f}) {
        SCOPED_TRACE(width);
        auto box = std::make_unique<CTestEditBox>(m_synth.get(), Root(), GetSymbolById(kStringBox), 1, 1);
        // The shortest current record: the width, not published, no binding.
        CMemFile file(Bytes({Le(width), {0}, {0}}));
        CArchive ar(&file, CArchive::load);
        box->LoadData(ar, 108);
        EXPECT_TRUE(std::isfinite(box->m_width));
        EXPECT_GE(box->m_width, 1.0f);
        EXPECT_LE(box->m_width, CInstEditBase::kMaxWidth);
        int x = 0, y = 0, w = 0, h = 0;
        // At 32 pixels per unit the rectangle must still fit an int. The bound is the widest field
        // plus the four units around it, times the scale.
        box->GetRect(x, y, w, h, 32.0f);
        EXPECT_GT(w, 0);
        EXPECT_LE(w, int((CInstEditBase::kMaxWidth + 4.0f) * 32.0f));
    }
    // A layout count beyond the stream is damage: the load fails instead of allocating.
    auto box = std::make_unique<CTestEditBox>(m_synth.get(), Root(), GetSymbolById(kStringBox), 1, 1);
    // The stream ends right after the count, which claims 2147483647 items of 24 bytes each.
    CMemFile file(Bytes({Le(7.0f), {1}, {1}, Le(0x7FFFFFFF)}));
    CArchive ar(&file, CArchive::load);
    EXPECT_THROW(box->LoadData(ar, 108), CArchiveException);
}

// ---- Publishing -------------------------------------------------------------------------------

// The property module the test builds: a String module input straight to a String module
// output, so the module's edited value is the owner's text read through the binding.
class PublishTest : public EditBoxTest {
protected:
    void SetUp() override {
        EditBoxTest::SetUp();
        // Built without a parent module, since it serves only as the source of the resource bytes.
        auto* module = new CInstCustom(m_synth.get(), nullptr, GetSymbolById(1), 0, 0);
        module->m_caption = "EditControl";
        CInst* input = Add(kModuleInputString, module, 2, 2);
        CInst* output = Add(kModuleOutputString, module, 12, 2);
        Link(input, 0, output, 0, module);
        // Called once the input and output are in place, because it works on the connectors they
        // give the module.
        module->ArrangeConnectors();
        // The module is turned into bytes and then deleted; binding later builds its own copy from
        // the resource.
        m_resource = MakeModuleResource(module);
        delete module;
        // The entry points into m_resource, which must not be resized or replaced after this. Both
        // are members so that they last as long as the test.
        m_entry = {CInstEditBase::kEditModuleResource, kModuleResourceType, m_resource.data(),
                   m_resource.size()};
        RegisterResources(std::span<const ResourceEntry>(&m_entry, 1));
    }
    // Null both without a binding and with a binding whose module has been removed, so tests that
    // care check m_pBinding separately.
    CInstCustom* BoundModule() { return m_box->m_pBinding ? m_box->m_pBinding->m_pModule : nullptr; }
    // Looks for the box itself, by pointer, in the root module's list.
    bool Registered() const {
        const auto& r = m_synth->m_pRootModule->m_registered;
        return std::find(r.begin(), r.end(), m_box) != r.end();
    }

    std::vector<BYTE> m_resource;
    ResourceEntry m_entry{};
};

TEST_F(PublishTest, ATestBoxBindsTheModuleAndTogglingTwiceKeepsBindingAndModule) {
    m_box->m_text = "value";
    // The same call publishes and withdraws, depending on the current state. This first one
    // creates the binding and loads the module registered in SetUp.
    m_box->UpdatePropertyBinding();
    EXPECT_EQ(m_box->m_isProperty, 1);
    EXPECT_TRUE(m_box->IsPropertyVisible());
    // Kept to compare by address later: withdrawing and publishing again must reuse both objects.
    CPropertyBinding* binding = m_box->m_pBinding;
    CInstCustom* module = BoundModule();
    ASSERT_NE(module, nullptr);
    // The caption set in SetUp has survived the way through the resource, so this is the test's
    // module.
    EXPECT_EQ(module->m_caption, "EditControl");
    EXPECT_TRUE(m_messages.Texts().empty());
    // The module's input reads the box through the binding.
    EXPECT_EQ(binding->GetModuleString(NextId()), "value");
    EXPECT_TRUE(Registered());

    m_box->UpdatePropertyBinding();
    EXPECT_EQ(m_box->m_isProperty, 0);
    EXPECT_FALSE(m_box->IsPropertyVisible());
    // Withdrawing only hides the property and removes the box from the list. The binding and its
    // module stay for the next time.
    EXPECT_EQ(m_box->m_pBinding, binding);
    EXPECT_EQ(BoundModule(), module);
    EXPECT_FALSE(Registered());

    // Published again, an undo of an edit gives the box its text back and sends it.
    m_box->UpdatePropertyBinding();
    EXPECT_EQ(BoundModule(), module);
    // The array stores a pointer to this local string, so the string has to live until
    // SetEditItems has returned.
    CString restored = "again";
    CPtrArray items;
    items.Add(&restored);
    m_box->SetEditItems(&items);
    // The probe on the box's output and the module behind the binding must both get the restored
    // text.
    EXPECT_EQ(m_probe->texts.back(), "again");
    EXPECT_EQ(binding->GetModuleString(NextId()), "again");

    // Unbinding deletes the module and keeps the binding.
    m_box->PropertyUnbind();
    EXPECT_EQ(m_box->m_pBinding, binding);
    EXPECT_EQ(BoundModule(), nullptr);
}

// ---- Face -------------------------------------------------------------------------------------

TEST_F(PublishTest, TheFaceShowsTheTextAndThePublishedBadge) {
    // A box of 14 gives a field of 10 units, the width on which the pixel positions below are
    // based.
    m_box->SetSize(14.0f, 0.0f);
    m_box->m_text = "Hello";
    m_box->UpdatePropertyBinding();
    gfx::Bitmap bitmap(160, 60);
    {
        // The inner scope ends the Graphics before any pixel is read from the bitmap.
        gfx::Graphics g(&bitmap);
        // A dark grey that is neither the field's white nor the frame's green, so an undrawn spot
        // cannot pass for a drawn one.
        g.Clear(gfx::Color(255, 40, 40, 40));
        m_box->DrawFace(&g, 8.0f, 8.0f, 8.0f);
    }
    Keep(bitmap, "edit_box_published");
    // X = 1, Y = 2: the field (2, 2) to (12, 4) in grid units is white, the frame dark green,
    // the badge at the frame's bottom-right corner grey with the letter.
    EXPECT_EQ(bitmap.GetPixel(90, 17), gfx::Color(255, 255, 255, 255));
    // Left of x = 16 and so on the frame; the next point, at y = 37, is on the frame below the
    // field.
    EXPECT_EQ(bitmap.GetPixel(12, 22), gfx::Color(255, 0, 96, 0));
    EXPECT_EQ(bitmap.GetPixel(88, 37), gfx::Color(255, 0, 96, 0));
    bool letter = false;
    // Scans the left part of the white field, where the text begins. One dark pixel is enough, so
    // the test does not depend on how a font draws its letters.
    for (int x = 20; x < 40; ++x)
        for (int y = 17; y < 31; ++y)
            letter = letter || bitmap.GetPixel(x, y).GetR() < 128;
    EXPECT_TRUE(letter) << "no text drawn";
}

} // namespace
} // namespace controlstest
