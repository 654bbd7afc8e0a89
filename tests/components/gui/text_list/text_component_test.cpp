// The Text component: its text read as every kind of value, the caches, the input, the MIDI
// monitor across threads, the record, the edit windows and the face.
#include <thread>

#include "components/gui/controls/text_component.h"
#include "components/gui/controls_fixture.h"
#include "engine/midi_message.h"
#include "model/float_buffer.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"

namespace controlstest {
namespace {

// Checks the Text component by giving it a text and reading it back through its typed getters, and
// by feeding it from a string source, a MIDI thread, an archive and its edit window. A probe on
// output 0 records what is pushed on and with which trigger id. Array reads are cached until the
// text changes. MIDI lines cross threads: the trigger returns at once and the text changes when
// the GUI queue runs, so those tests join the thread first and process events afterwards.
constexpr short kText = 236;
// Pixels for one grid unit. Pen widths and font sizes in a text are in grid units, so a width of 3
// reads back as 24.
constexpr float kScale = 8.0f;

// A window stand-in that records where the editor was asked to open.
class CFakeEditWnd : public CHeadlessMultiLineEditWnd {
public:
    bool HasWindow() const override { return m_shown; }
    // Reports success and opens nothing, so a test can compare the requested rectangle. HasWindow
    // is true from then on.
    bool ShowAt(int left, int top, int right, int bottom) override {
        m_rect = RECT{left, top, right, bottom};
        m_shown = true;
        return true;
    }
    RECT m_rect{};
    bool m_shown = false;
};

// The schematic window: keeps a copy of every id-101 record.
class CNotifyView : public CTestView {
public:
    // The record arrives as a pointer in the message parameter and is copied, because the tests
    // look at it after the sender has returned.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_NOTIFY && w == CInstMultiLineEdit::kNotifyId) {
            const auto* r = reinterpret_cast<const NMTEXTCHANGE*>(l);
            records.push_back(*r);
        }
        return CTestView::WindowProc(message, w, l);
    }
    std::vector<NMTEXTCHANGE> records;
};

// m_text, m_source and m_out point to insts that live in the root's contents, so a test that
// deletes one must also clear its pointer. m_notifyView is a member, not a local of the test using
// it, because the synth points to it until TearDown.
class TextComponentTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        m_text = Add<CInstMultiLineEdit>(kText, nullptr, 4, 6);
        ASSERT_NE(m_text, nullptr);
        m_source = AddSource({ctString});
        Link(m_source, 0, m_text, 0);
        m_out = AddProbe({ctString});
        Link(m_text, 0, m_out, 0);
        // Anything sent while linking is dropped here, so the tests count from zero.
        m_out->sends = 0;
        m_out->ids.clear();
        m_out->texts.clear();
    }
    // A test may have installed a factory that holds a reference to one of its locals, which is
    // gone by now, so the factory is removed. The synth gets the base view back before the base
    // class tears down.
    void TearDown() override {
        SetMultiLineEditWndFactory(nullptr);
        m_synth->m_pView = &m_view;
        ControlsTest::TearDown();
    }
    // Returns the component, so a test can set a text and read it in one expression.
    CInstMultiLineEdit* Text(const char* text) {
        m_text->SetText(text);
        return m_text;
    }
    // Runs the GUI queue until the text is the wanted one or a second has gone.
    bool WaitForText(const CString& wanted) {
        for (int i = 0; i < 100 && m_text->m_text != wanted; ++i)
            ProcessGuiEvents(10);
        return m_text->m_text == wanted;
    }

    CNotifyView m_notifyView;
    CInstMultiLineEdit* m_text = nullptr;
    CSourceInst* m_source = nullptr;
    CProbeInst* m_out = nullptr;
};

// Names ignore case but must match exactly, blanks included, and a leading t gives alpha 0x80. The
// bracket form is alpha:red:green:blue, each limited to 0 to 255: "(300:-5:0:0)" gives 255, 0, 0,
// 0. Fewer than four parts, or text before the bracket, gives opaque white like an unknown name.
// Doubled brackets, blanks around a number and a trailing colon do no harm.
TEST_F(TextComponentTest, ColourReads) {
    struct Case {
        const char* text;
        gfx::ARGB colour;
    } cases[] = {
        {"", 0xFFFFFFFF},           {"red", 0xFFFF0000},        {" red", 0xFFFFFFFF},
        {"RED ", 0xFFFFFFFF},       {"tred", 0x80FF0000},       {"Grey", 0xFF808080},
        {"tyellow", 0x80FFFF00},    {"purple", 0xFFFFFFFF},     {"(128:0:0:255)", 0x800000FF},
        {"(300:-5:0:0)", 0xFF000000}, {"(1:2:3)", 0xFFFFFFFF},  {"((255: 1 :2:3))", 0xFF010203},
        {"()", 0xFFFFFFFF},         {"x(1:2:3:4)", 0xFFFFFFFF}, {"(1:2:3:4:)", 0x01020304},
    };
    for (const Case& c : cases) {
        const gfx::ARGB* colour = Text(c.text)->R2L_GetColor(NextId(), 0);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(*colour, c.colour) << '"' << c.text << '"';
    }
}

// With fewer than four fields the last one is the height and the missing ones are 0: "5,6" gives x
// 5 and height 6, and "7" gives just a height. A fifth field is ignored, and an empty or
// non-numeric field reads as 0.
TEST_F(TextComponentTest, AreaReads) {
    struct Case {
        const char* text;
        Area area;
    } cases[] = {
        {"", {0, 0, 0, 0}},           {"5,6", {5, 0, 0, 6}},          {"1,2,3,4,5", {1, 2, 3, 4}},
        {" 1.5 , 2,3,4 ", {1.5f, 2, 3, 4}}, {"7", {0, 0, 0, 7}},     {"a,2,,4", {0, 2, 0, 4}},
    };
    for (const Case& c : cases) {
        const Area* a = Text(c.text)->R2L_GetArea(NextId(), 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->x, c.area.x) << c.text;
        EXPECT_EQ(a->y, c.area.y) << c.text;
        EXPECT_EQ(a->width, c.area.width) << c.text;
        EXPECT_EQ(a->height, c.area.height) << c.text;
    }
}

// A text without a comma gets the default width of 0.2 units, 1.6 pixels here, while an empty
// width field, as in "nothing,,4", gives 0. The dash style is a name or its number, so 2 is Dot. A
// name with a blank in it, "dash dot", is not recognised and falls back to Solid.
TEST_F(TextComponentTest, PenReadsApplyTheScale) {
    // Before any colour parse an empty text gives an opaque black pen.
    gfx::Pen* pen = Text("")->R2L_GetPen(NextId(), kScale, 0);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->GetColor().GetValue(), 0xFF000000u);
    EXPECT_FLOAT_EQ(pen->GetWidth(), 0.2f * kScale);
    struct Case {
        const char* text;
        gfx::ARGB colour;
        float width;
        gfx::DashStyle dash;
    } cases[] = {
        {"RED,3,dashdot", 0xFFFF0000, 3 * kScale, gfx::DashStyle::DashDot},
        {"RED,3,dash dot", 0xFFFF0000, 3 * kScale, gfx::DashStyle::Solid},
        {"blue,0.5,2", 0xFF0000FF, 0.5f * kScale, gfx::DashStyle::Dot},
        {"tgreen,1,DASHDOTDOT", 0x8000FF00, kScale, gfx::DashStyle::DashDotDot},
        {"(255:1:2:3),2,1", 0xFF010203, 2 * kScale, gfx::DashStyle::Dash},
        {"green", 0xFF00FF00, 0.2f * kScale, gfx::DashStyle::Solid},
        {"nothing,,4", 0xFFFFFFFF, 0.0f, gfx::DashStyle::DashDotDot},
    };
    for (const Case& c : cases) {
        pen = Text(c.text)->R2L_GetPen(NextId(), kScale, 0);
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(pen->GetColor().GetValue(), c.colour) << c.text;
        EXPECT_FLOAT_EQ(pen->GetWidth(), c.width) << c.text;
        EXPECT_EQ(pen->GetDashStyle(), c.dash) << c.text;
    }
    // An empty text keeps the colour of the last parse.
    Text("tblue")->R2L_GetColor(NextId(), 0);
    pen = Text("")->R2L_GetPen(NextId(), kScale, 0);
    EXPECT_EQ(pen->GetColor().GetValue(), 0x800000FFu);
}

// A text without commas is not taken as a family name, so "Tahoma" alone gives the default, Arial
// at one unit. Style words add up as bits: bold 1 and italic 2 make 3, underline 4 and strike 8
// make 12. A number is used as it is.
TEST_F(TextComponentTest, FontReadsApplyTheScale) {
    struct Case {
        const char* text;
        const char* family;
        float size;
        int style;
    } cases[] = {
        {"", "Arial", kScale, 0},
        {"Tahoma", "Arial", kScale, 0},
        {"Tahoma,2,bold italic", "Tahoma", 2 * kScale, 3},
        {"Courier New,1.5,5", "Courier New", 1.5f * kScale, 5},
        {"Verdana,1,strike underline", "Verdana", kScale, 12},
        {"Verdana,3,plain", "Verdana", 3 * kScale, 0},
    };
    for (const Case& c : cases) {
        const gfx::Font* font = Text(c.text)->R2L_GetFont(NextId(), kScale, 0);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetFamilyName(), c.family) << c.text;
        EXPECT_FLOAT_EQ(font->GetSize(), c.size) << c.text;
        EXPECT_EQ(font->GetStyle(), c.style) << c.text;
    }
}

// The fields are flags, alignment and line alignment. Flag words add up: vert is 2 and nowrap
// 4096, together 4098. A word counts only in its own field, so "CENT" in the first one sets
// nothing, while ",CENT,CENT" centres both ways. Right, bottom, far and down all give 2.
TEST_F(TextComponentTest, StringFormatReads) {
    struct Case {
        const char* text;
        int flags, align, lineAlign;
    } cases[] = {
        {"", 0, 0, 0},           {"CENT", 0, 0, 0},          {",CENT,CENT", 0, 1, 1},
        {"4096", 4096, 0, 0},    {"vert nowrap,right,bottom", 4098, 2, 2},
        {"rightto,far,down", 1, 2, 2}, {"2,1,2", 2, 1, 2}, {"x,near,far", 0, 0, 2},
    };
    for (const Case& c : cases) {
        const gfx::StringFormat* f = Text(c.text)->R2L_GetStringFormat(NextId(), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetFormatFlags(), c.flags) << c.text;
        EXPECT_EQ(int(f->GetAlignment()), c.align) << c.text;
        EXPECT_EQ(int(f->GetLineAlignment()), c.lineAlign) << c.text;
    }
}

TEST_F(TextComponentTest, BooleanAndStringReads) {
    // Case does not matter, but the whole text has to match: a blank before or after the word, or
    // a longer word such as "truly", makes it false. So does "1".
    for (const char* yes : {"TRUE", "yes", "t", "Y", "On"})
        EXPECT_TRUE(Text(yes)->R2L_GetBoolean(NextId(), 0)) << yes;
    for (const char* no : {"", "off", "1", " yes", "true ", "truly"})
        EXPECT_FALSE(Text(no)->R2L_GetBoolean(NextId(), 0)) << no;
    // The string read returns the text untouched, with its comma and line break.
    EXPECT_EQ(Text("a,\r\nb")->R2L_GetString(NextId(), 0, 0), "a,\r\nb");
}

// Commas and line breaks separate the items, and "\r\n" is one separator, not two. Just one
// trailing separator is dropped, so "1,2," has two items and "1,2,," has three. Items are trimmed
// at the ends; one that is no number reads as 0, and the integer array cuts 7.9 to 7.
TEST_F(TextComponentTest, ArraysAndGraphReads) {
    struct Case {
        const char* text;
        std::vector<float> floats;
        std::vector<int> ints;
        std::vector<CString> strings;
    } cases[] = {
        {"1,,3", {1, 0, 3}, {1, 0, 3}, {"1", "", "3"}},
        {"1,2,", {1, 2}, {1, 2}, {"1", "2"}},
        {"1,2,,", {1, 2, 0}, {1, 2, 0}, {"1", "2", ""}},
        {"1\r\n2", {1, 2}, {1, 2}, {"1", "2"}},
        {"1.5\n-2,x", {1.5f, -2, 0}, {1, -2, 0}, {"1.5", "-2", "x"}},
        {" a , b c ,7.9", {0, 0, 7.9f}, {0, 0, 7}, {"a", "b c", "7.9"}},
    };
    for (const Case& c : cases) {
        Text(c.text);
        const std::vector<float>* floats = m_text->R2L_GetFloatArray(NextId(), 0);
        const std::vector<int>* ints = m_text->R2L_GetIntArray(NextId(), 0);
        const std::vector<CString>* strings = m_text->R2L_GetStringArray(NextId(), 0);
        const CFloatBuffer* graph = m_text->R2L_GetGraph(NextId(), 0);
        ASSERT_TRUE(floats && ints && strings && graph) << c.text;
        EXPECT_EQ(*floats, c.floats) << c.text;
        EXPECT_EQ(*ints, c.ints) << c.text;
        EXPECT_EQ(*strings, c.strings) << c.text;
        // The graph holds the same numbers as the float array, so its samples are copied into a
        // vector and compared with the same expectation.
        EXPECT_EQ(std::vector<float>(graph->GetData(), graph->GetData() + graph->GetCount()), c.floats) << c.text;
    }
    Text("");
    // An empty text gives null, not an empty array, so a caller has to check the pointer before
    // using it.
    EXPECT_EQ(m_text->R2L_GetFloatArray(NextId(), 0), nullptr);
    EXPECT_EQ(m_text->R2L_GetIntArray(NextId(), 0), nullptr);
    EXPECT_EQ(m_text->R2L_GetStringArray(NextId(), 0), nullptr);
    EXPECT_EQ(m_text->R2L_GetGraph(NextId(), 0), nullptr);
}

TEST_F(TextComponentTest, ArraysStayCachedUntilTheTextChanges) {
    m_source->m_text = "1,2,3";
    m_source->GetOutput(0)->L2R_TriggerId(NextId());
    std::vector<float>* floats = m_text->R2L_GetFloatArray(NextId(), 0);
    ASSERT_NE(floats, nullptr);
    (*floats)[0] = 42; // marks the cached array
    // The same pointer and the surviving 42 show that the second read did not parse the text
    // again, which would have brought back 1.
    EXPECT_EQ(m_text->R2L_GetFloatArray(NextId(), 0), floats);
    EXPECT_EQ((*m_text->R2L_GetFloatArray(NextId(), 0))[0], 42);

    // An equal text from the input changes nothing cached but is still pushed on.
    const int sends = m_out->sends;
    // The id is kept, because the component must pass on the input's own id and not make a new
    // one.
    const int id = NextId();
    m_source->GetOutput(0)->L2R_TriggerId(id);
    EXPECT_EQ(m_out->sends, sends + 1);
    EXPECT_EQ(m_out->ids.back(), id) << "the output goes with the input's trigger id";
    EXPECT_EQ(m_out->texts.back(), "1,2,3");
    EXPECT_EQ((*m_text->R2L_GetFloatArray(NextId(), 0))[0], 42);

    m_source->m_text = "4,5";
    m_source->GetOutput(0)->L2R_TriggerId(NextId());
    // A different text drops the old array, so the 42 is gone and the new numbers are parsed.
    EXPECT_EQ(*m_text->R2L_GetFloatArray(NextId(), 0), (std::vector<float>{4, 5}));
    EXPECT_EQ(m_text->GetViewWnd()->GetText(), "4,5");
}

TEST_F(TextComponentTest, TextFromTheInputScrollsBothWindowsToTheTop) {
    // The two windows start at different lines other than 0, so a zero afterwards can only come
    // from the new text.
    m_text->GetEditWnd()->SetFirstVisibleLine(3);
    m_text->GetViewWnd()->SetFirstVisibleLine(5);
    m_source->m_text = "new\r\ntext";
    m_source->GetOutput(0)->L2R_TriggerId(NextId());
    EXPECT_EQ(m_text->m_text, "new\r\ntext");
    EXPECT_EQ(m_text->GetEditWnd()->GetText(), "new\r\ntext");
    EXPECT_EQ(m_text->GetEditWnd()->GetFirstVisibleLine(), 0);
    EXPECT_EQ(m_text->GetViewWnd()->GetFirstVisibleLine(), 0);
}

// Each status the component knows gives one line of text. Status 160 and status 0 give none, yet
// the output still goes once with the message's id. For the bend, data1 0 and data2 64 print as
// 64, not as the 14-bit value 64 * 128 = 8192.
TEST_F(TextComponentTest, MidiLinesAreMadeOnAnotherThreadAndAppliedOnTheGuiThread) {
    struct Case {
        WORD status;
        short channel;
        WORD data1, data2;
        const char* line; // null: the text stays
    } cases[] = {
        {128, 1, 60, 0, "NOTEOFF note=60 vel=0 ch=1"},
        {144, 3, 60, 100, "NOTEON note=60 vel=100 ch=3"},
        {176, 16, 7, 127, "CC data1=7 data2=127 ch=16"},
        {192, 2, 5, 0, "PROGCHG data1=5 data2=0 ch=2"},
        {208, 4, 64, 0, "ATOUCH data1=64 data2=0 ch=4"},
        {224, 1, 0, 64, "PBEND bend=64 ch=1"},
        {160, 1, 60, 30, nullptr},
        {0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Text("before");
        m_text->R2L_GetIntArray(NextId(), 0);
        const int sends = m_out->sends;
        const int id = NextId();
        CMidiMessage message;
        message.status = c.status;
        message.channel = c.channel;
        message.data1 = c.data1;
        message.data2 = c.data2;
        std::thread midi([&] { m_text->L2R_TriggerId(id, &message, 0); });
        // After the join the trigger has finished on its thread, so what is checked next is the
        // state before the GUI queue has run.
        midi.join();
        EXPECT_EQ(m_text->m_text, "before") << "not applied off the GUI thread: " << c.status;
        EXPECT_EQ(m_out->sends, sends);
        // Runs the queue in steps of 10 until the output goes, at most 50 times. It waits for the
        // output and not for the text, since two of the cases leave the text alone.
        for (int i = 0; i < 50 && m_out->sends == sends; ++i)
            ProcessGuiEvents(10);
        EXPECT_EQ(m_text->m_text, c.line ? c.line : "before") << c.status;
        ASSERT_EQ(m_out->sends, sends + 1) << "the output goes whatever the status: " << c.status;
        EXPECT_EQ(m_out->ids.back(), id);
        EXPECT_EQ(m_out->texts.back(), m_text->m_text);
        if (c.line) {
            // A MIDI line has no comma, so it is one item, and as it is no number it reads as 0.
            EXPECT_EQ(*m_text->R2L_GetIntArray(NextId(), 0), std::vector<int>{0}) << "the arrays follow the line";
        }
    }
}

TEST_F(TextComponentTest, AMidiLineForADeletedComponentIsDropped) {
    CMidiMessage message;
    message.status = 144;
    message.channel = 1;
    std::thread midi([&] { m_text->L2R_TriggerId(NextId(), &message, 0); });
    midi.join();
    // The order matters: the line is already waiting in the queue when the component is deleted,
    // and the queue runs only afterwards.
    Root()->GetContents()->DeleteInst(m_text);
    m_text = nullptr;
    // Taken after the deletion, so anything sent while the link was removed is not counted.
    const int sends = m_out->sends; // the probe lost its link
    ProcessGuiEvents(20);           // must not touch the deleted component
    EXPECT_EQ(m_out->sends, sends);
}

// The size is saved as it is and raised on loading to at least 1 wide and 2 high: 0.5 by 1 loads
// as 1 by 2, and so does -3 by -8.
TEST_F(TextComponentTest, RecordRoundTripWithSizeMinimums) {
    struct Case {
        float width, height;
        float loadedWidth, loadedHeight;
    } cases[] = {{10, 14, 10, 14}, {0.5f, 1, 1, 2}, {22.5f, 3, 22.5f, 3}, {-3, -8, 1, 2}};
    for (const Case& c : cases) {
        m_text->m_width = c.width;
        m_text->m_height = c.height;
        m_text->m_text = "line one\r\nline, two";
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            m_text->SaveData(ar);
            // The archive is closed before the file's data is read for loading, so that buffered
            // data has reached the file.
            ar.Close();
        }
        auto* copy = Add<CInstMultiLineEdit>(kText);
        // Reading an array while the copy's text is still empty gives null. The array found after
        // loading shows that this earlier result was not kept.
        copy->R2L_GetFloatArray(NextId(), 0);
        CMemFile in(file.Data());
        CArchive ar(&in, CArchive::load);
        copy->LoadData(ar, 1);
        EXPECT_EQ(copy->m_text, "line one\r\nline, two");
        EXPECT_EQ(copy->GetViewWnd()->GetText(), copy->m_text);
        EXPECT_EQ(copy->GetEditWnd()->GetText(), copy->m_text);
        EXPECT_FLOAT_EQ(copy->m_width, c.loadedWidth) << c.width;
        EXPECT_FLOAT_EQ(copy->m_height, c.loadedHeight) << c.height;
        // The output sits two units right of the box's width: 22.5 + 2 = 24.5, compared as 24.
        EXPECT_EQ(int(copy->GetOutput(0)->m_x), int(c.loadedWidth + 2)) << "the output follows the width";
        int x = 0, y = 0, w = 0, h = 0;
        copy->GetRect(x, y, w, h, 2.5f);
        EXPECT_EQ(x, -2);
        EXPECT_EQ(y, -2);
        // For the width 22.5 this is 26.5 * 2.5 = 66.25, so 66; the height 3 gives 5 * 2.5 = 12.5,
        // so 12.
        EXPECT_EQ(w, int((c.loadedWidth + 4) * 2.5f)) << "truncated";
        EXPECT_EQ(h, int((c.loadedHeight + 2) * 2.5f));
        ASSERT_NE(copy->R2L_GetStringArray(NextId(), 0), nullptr) << "the arrays are rebuilt after loading";
        // "line one", "line" and "two": the line break and the comma each separate.
        EXPECT_EQ(copy->R2L_GetStringArray(NextId(), 0)->size(), 3u);
    }
    EXPECT_EQ(m_text->GetTypeName(), "Text");
    EXPECT_EQ(m_text->GetHelpText(), "Allows you to enter or view several lines of text at a time.\nUse this to "
                                     "provide inputs to buses or drop lists");
}

TEST_F(TextComponentTest, EditorOpensOverTheBoxAndReportsTheEdit) {
    CFakeEditWnd* edit = nullptr;
    // The factory is called for more than one window, and the first one made is the editor, so
    // only that one is remembered. The component owns the window; edit is a plain pointer to it.
    SetMultiLineEditWndFactory([&edit](CMultiLineEditOwner*) -> std::unique_ptr<CMultiLineEditWnd> {
        auto w = std::make_unique<CFakeEditWnd>();
        if (!edit)
            edit = w.get();
        return w;
    });
    CNotifyView& view = m_notifyView;
    ASSERT_TRUE(view.Create(nullptr, RECT{0, 0, 200, 200}));
    m_synth->m_pView = &view;
    // A second component is needed, because the one from SetUp got its windows before this factory
    // was installed.
    auto* text = Add<CInstMultiLineEdit>(kText, nullptr, 4, 6);
    ASSERT_NE(edit, nullptr);
    Root()->SetZoom(8);
    Root()->SetViewOrigin(3, 5);
    text->GetViewWnd()->SetFirstVisibleLine(2);
    // A click outside the text area is not the component's; inside it opens the editor.
    EXPECT_FALSE(text->MouseClick(0.5f, 1));
    EXPECT_FALSE(text->MouseClick(11, 1));
    EXPECT_TRUE(text->MouseClick(1, 0));
    MouseEventRecord move;
    move.kind = kMouseMove;
    // A move inside the text area must not open the editor; the left press that follows does.
    text->MouseEvent(&move);
    EXPECT_FALSE(edit->m_shown);
    MouseEventRecord down;
    down.kind = kMouseLeftDown;
    text->MouseEvent(&down);
    ASSERT_TRUE(edit->m_shown);
    // left 8 * 5 - 3 = 37, top 8 * 6 - 5 = 43, width 80, height 112.
    EXPECT_EQ(edit->m_rect.left, 38);
    // The editor stays one pixel inside the box on each side: top 43 + 1 = 44, right 37 + 80 - 1 =
    // 116 and bottom 43 + 112 - 1 = 154.
    EXPECT_EQ(edit->m_rect.top, 44);
    EXPECT_EQ(edit->m_rect.right, 116);
    EXPECT_EQ(edit->m_rect.bottom, 154);
    EXPECT_EQ(edit->GetFirstVisibleLine(), 2);

    auto* probe = AddProbe({ctString});
    Link(text, 0, probe, 0);
    probe->sends = 0;
    edit->SetText("typed");
    // The component takes the text from the editor window when told of the edit, so the editor's
    // text is set first.
    text->OnTextEdited();
    text->OnTextEdited(); // unchanged: still pushed, with a fresh id
    ASSERT_EQ(probe->sends, 2);
    EXPECT_NE(probe->ids[0], probe->ids[1]);
    EXPECT_EQ(probe->texts[1], "typed");

    edit->SetFirstVisibleLine(4);
    text->NotifyTextChange("", "typed", true, 0);
    // The view takes over the editor's scroll position, the reverse of what happens on opening.
    EXPECT_EQ(text->GetViewWnd()->GetFirstVisibleLine(), 4);
    ASSERT_EQ(view.records.size(), 1u);
    const NMTEXTCHANGE& r = view.records[0];
    // The sender is identified by the address of the editor window object, which is why the plain
    // pointer is compared.
    EXPECT_EQ(r.hdr.hwndFrom, static_cast<void*>(edit));
    EXPECT_EQ(r.hdr.idFrom, 101u);
    EXPECT_EQ(r.hdr.code, 1u);
    EXPECT_EQ(r.component, text);
    EXPECT_EQ(r.before, "");
    EXPECT_EQ(r.after, "typed");
    EXPECT_EQ(r.tab, 1);
    EXPECT_EQ(r.flag, 0);
}

TEST_F(TextComponentTest, FaceShowsTheTextAndItsScrollMarks) {
    // At scale 8 the text area is 80 by 32 pixels, too low for six lines, so the face has to show
    // the mark for more text below.
    m_text->m_width = 10;
    m_text->m_height = 4;
    m_text->SetText("first\r\nsecond\r\nthird\r\nfourth\r\nfifth\r\nsixth");
    gfx::Bitmap bitmap(160, 120);
    auto g = gfx::Graphics::FromImage(&bitmap);
    g->Clear(gfx::Color(255, 212, 212, 212));
    // Drawn through a translated surface: the text goes where the face is.
    g->TranslateTransform(4, 4);
    m_text->DrawFace(g.get(), 0, 0, kScale);
    // The graphics object is released before the bitmap is kept and its pixels are read.
    g.reset();
    Keep(bitmap, "text_face");
    const auto at = [&](int x, int y) { return bitmap.GetPixel(x, y).GetValue(); };
    // Frame dark green, text area white, down mark grey; no up mark on the first line.
    EXPECT_EQ(at(50, 45), 0xFF006000u);
    EXPECT_EQ(at(4 + 8 + 2, 4 + 8 + 1), 0xFFFFFFFFu);
    EXPECT_TRUE(m_text->GetViewWnd()->HasTextBelow());
    // The text area starts at 4 + 8 = 12, the translation plus one unit. The marks lie near its
    // right edge: x is 12 + 80 - 7 = 85 and the lower mark's y is 12 + 32 - 6 = 38.
    const int markX = 4 + 8 + 80 - 4 - 3, downY = 4 + 8 + 32 - 4 - 2;
    EXPECT_EQ(at(markX, downY), 0xFF808080u);
    EXPECT_EQ(at(markX, 4 + 8 + 4 + 2), 0xFFFFFFFFu);
    // Some ink of the text in the first line.
    bool ink = false;
    for (int x = 4 + 8 + 2; x < 4 + 8 + 40; ++x)
        for (int y = 4 + 8 + 2; y < 4 + 8 + 7; ++y)
            ink |= (at(x, y) & 0xFFFFFF) < 0x808080;
    EXPECT_TRUE(ink);
}

} // namespace
} // namespace controlstest
