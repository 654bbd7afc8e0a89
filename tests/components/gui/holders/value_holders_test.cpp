// The value holders: the input, pull, edit, property and MIDI paths with their trigger ids, the
// text holder's conversions, the drag of the integer and float holders, records by version,
// the property modules, and the faces.
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "common/app_options.h"
#include "components/gui/controls/holder_text.h"
#include "components/gui/controls/value_holders.h"
#include "engine/midi_message.h"
#include "holders_fixture.h"
#include "model/float_buffer.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "platform/ui/keyboard.h"

namespace holderstest {
namespace {

// Runs the String, Int, Float and Boolean holders through one shared table, mostly as a chain of
// source, holder and probe. Trigger ids are what ties the paths together: a value from the input
// keeps its id, a typed, clicked or dragged one gets a fresh id, and a pull compares ids to decide
// whether the input must be read again. Text parsing and drag arithmetic are tested as plain
// functions without an engine. The send depth, key state, locale and app options are shared state
// that the tests set by hand and must put back.
constexpr short kString = 88, kInt = 29, kFloat = 11, kBool = 406;

// One holder kind: its type, connector, a value the source gives and how it shows, a typed text,
// the value that goes out after it (as text) and what the box then shows.
struct Kind {
    short type;
    int connector;
    const char* shown;
    const char* typed;
    const char* afterTyping;
    const char* boxAfterTyping;
};
// Typed text and sent value can differ. "abc" is no number, so the Int holder sends 0 but leaves
// the text in the box, while Float rewrites "1.50" as "1.5". Boolean sends False for "true"
// because only the exact spelling "True" counts here, and the box still shows what was typed.
const Kind kKinds[] = {
    {kString, ctString, "hello", "abc", "abc", "abc"},
    {kInt, ctInt, "42", "abc", "0", "abc"},
    {kFloat, ctFloat, "2.5", "1.50", "1.5", "1.5"},
    {kBool, ctBoolean, "True", "true", "False", "true"},
};

class HolderTest : public HoldersTest {
protected:
    // Source -> holder -> probe.
    CInstEditHolder* Chain(const Kind& k) {
        // All four source values are set, so whichever type the holder pulls finds a known one.
        // Each call replaces m_source and m_probe, so in a loop over the kinds they belong to the
        // newest chain.
        m_source = AddValueSource(k.connector);
        m_source->text = "hello";
        m_source->integer = 42;
        m_source->real = 2.5f;
        m_source->boolean = true;
        auto* holder = Add<CInstEditHolder>(k.type, nullptr, 4, 4);
        m_probe = AddProbe({k.connector});
        Link(m_source, 0, holder, 0);
        Link(holder, 0, m_probe, 0);
        Reset(m_probe);
        // Linking may already have pulled from the source and sent to the probe, so both counters
        // are cleared last.
        m_source->pulls = 0;
        return holder;
    }
    // SetEditItems takes untyped pointers, here to a CString, and t lives until the call has
    // returned. No edit window is needed for this path.
    static void Type(CInstEditHolder* h, const char* text) {
        CString t = text;
        CPtrArray items;
        items.Add(&t);
        h->SetEditItems(&items);
    }

    CValueSource* m_source = nullptr;
    CProbeInst* m_probe = nullptr;
};

TEST_F(HolderTest, NamesHelpAndConnectorsOfEveryType) {
    // String, Int and Float each have two type numbers with the same name and connectors. They
    // differ in m_usesRefVar, which is 1 for 117, 118 and 119.
    const struct {
        short type;
        const char* name;
        int connector;
        bool refVar;
    } cases[] = {{kString, "String", ctString, false}, {117, "String", ctString, true},
                 {kInt, "Int", ctInt, false},          {119, "Int", ctInt, true},
                 {kFloat, "Float", ctFloat, false},    {118, "Float", ctFloat, true},
                 {kBool, "Boolean", ctBoolean, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto* h = Add<CInstEditHolder>(c.type);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->GetTypeName(), c.name);
        ASSERT_EQ(h->GetInputCount(), 1);
        ASSERT_EQ(h->GetOutputCount(), 1);
        EXPECT_EQ(h->GetInput(0)->GetType(), c.connector);
        EXPECT_EQ(h->GetOutput(0)->GetType(), c.connector);
        EXPECT_EQ(h->m_usesRefVar, c.refVar ? 1 : 0);
    }
    EXPECT_EQ(Add<CInstEditBool>(kBool)->m_text, "False");
    EXPECT_EQ(Add<CInstEditBool>(kBool)->m_width, 6.0f);
    CInst* developer = Add(405);
    ASSERT_NE(developer, nullptr);
    EXPECT_EQ(developer->GetTypeName(), "Developer");
    EXPECT_EQ(developer->GetInputCount() + developer->GetOutputCount(), 0);
    // A module holding one shows only in developer mode.
    auto* module = Add<CInstCustom>(1);
    // Read before the developer component goes in. Without it the test would also pass for a
    // module that had never been high level.
    const bool before = module->IsHighLevel();
    Add(405, module);
    EXPECT_FALSE(module->IsHighLevel());
    EXPECT_TRUE(before);
}

TEST_F(HolderTest, AnInputValueGoesOnWithItsIdAndATypedOneWithAFreshId) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.type);
        CInstEditHolder* h = Chain(k);
        const int id = NextId();
        h->L2R_TriggerId(id, 0);
        EXPECT_EQ(h->m_text, k.shown);
        EXPECT_EQ(m_probe->ids, std::vector<int>{id});
        // The holder keeps the id it last sent. Pulls and property triggers are later compared
        // with it to recognise the holder's own wave.
        EXPECT_EQ(h->m_lastSentId, id);

        Type(h, k.typed);
        EXPECT_EQ(h->m_text, k.boxAfterTyping);
        ASSERT_EQ(m_probe->ids.size(), 2u);
        EXPECT_GT(m_probe->ids[1], id);
        EXPECT_EQ(m_probe->ids[1], h->m_lastSentId);
        // The probe's text is the value that went out, not the text in the box, so for Int it is
        // "0" while the box shows "abc".
        EXPECT_EQ(m_probe->texts[1], k.afterTyping);
    }
}

TEST_F(HolderTest, APullReadsTheInputAgainOnlyInsideANestedSendOfAnotherWave) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.type);
        CInstEditHolder* h = Chain(k);
        const int sent = NextId();
        h->L2R_TriggerId(sent, 0);
        // The source changes without a trigger, so the holder's stored value is now out of date
        // and only a pull can bring in the new one. Clearing pulls makes each later count exact.
        m_source->text = "changed";
        m_source->integer = 7;
        m_source->real = 0.25f;
        m_source->boolean = false;
        m_source->pulls = 0;
        CInstOutput* out = h->GetOutput(0);
        // Outside a nested send, a new wave answers the stored value.
        m_synth->m_sendDepth = 0;
        EXPECT_EQ(out->R2L_GetString(NextId()), k.shown);
        EXPECT_EQ(m_source->pulls, 0);
        // Inside one, the holder's own wave still answers what it sent...
        m_synth->m_sendDepth = 1;
        EXPECT_EQ(out->R2L_GetString(sent), k.shown);
        EXPECT_EQ(m_source->pulls, 0);
        // ...and another wave reads the input once.
        const int other = NextId();
        const CString now = out->R2L_GetString(other);
        EXPECT_NE(now, k.shown);
        EXPECT_EQ(m_source->pulls, 1);
        EXPECT_EQ(h->m_text, now);
        out->R2L_GetString(other);
        // The second pull under the same id finds the input already read for that wave, so the
        // count stays at 1.
        EXPECT_EQ(m_source->pulls, 1);
        // Back to 0 before the loop builds the next kind's chain, which must start outside a
        // nested send.
        m_synth->m_sendDepth = 0;
    }
}

TEST_F(HolderTest, WithTheEditWindowOpenAnInputValueIsShownThereAndNotSent) {
    for (const Kind& k : {kKinds[0], kKinds[1], kKinds[2]}) {
        SCOPED_TRACE(k.type);
        CInstEditHolder* h = Chain(k);
        h->BeginEdit();
        ASSERT_NE(h->m_pEdit, nullptr);
        // Cleared after BeginEdit, so that only what the trigger below causes is counted.
        m_probe->sends = 0;
        m_probe->ids.clear();
        const int id = NextId();
        h->L2R_TriggerId(id, 0);
        EXPECT_EQ(h->m_pEdit->GetWindowText(), k.shown);
        // The window's change path sends nothing while the holder sets it.
        EXPECT_EQ(m_probe->sends, 0);
        h->CloseEditWindow();
    }
    // The Boolean holder has no edit window and always sends on.
    CInstEditHolder* b = Chain(kKinds[3]);
    const int id = NextId();
    b->L2R_TriggerId(id, 0);
    EXPECT_EQ(m_probe->ids, std::vector<int>{id});
}

TEST_F(HolderTest, ABooleanClickTogglesSendsFreshAndReportsTheChangeForUndo) {
    CInstEditHolder* h = Chain(kKinds[3]);
    // The chain's source starts as true. Setting it to false first gives the click a known
    // starting text, so the undo notice must hold "False" and then "True".
    m_source->boolean = false;
    h->L2R_TriggerId(NextId(), 0);
    Reset(m_probe);
    m_view.notices.clear();
    const int next = m_synth->m_codeVersion;
    MouseEventRecord r;
    r.kind = kMouseLeftDown;
    h->MouseEvent(&r);
    EXPECT_EQ(h->m_text, "True");
    EXPECT_EQ(m_probe->ids, std::vector<int>{next});
    const auto ends = m_view.EditEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].oldText, "False");
    EXPECT_EQ(ends[0].newText, "True");
    EXPECT_EQ(ends[0].box, h);
    EXPECT_EQ(ends[0].code, kEditEndNotifyCode);
    // Releases and moves do nothing; the cursor is the arrow everywhere.
    for (int kind : {kMouseLeftUp, kMouseLeftUpCaptured, kMouseMoveCaptured}) {
        r.kind = kind;
        h->MouseEvent(&r);
    }
    EXPECT_EQ(m_probe->sends, 1);
    EXPECT_EQ(h->GetCursorAt(3.0f, 3.0f), 0);
}

TEST_F(HolderTest, MidiMessagesBecomeTextAndGoOnWithTheIncomingId) {
    auto* h = static_cast<CInstEditString*>(Chain(kKinds[0]));
    // One holder takes all the messages in order. The last row depends on this: its unknown status
    // must leave the pitch bend text of the row before.
    const struct {
        WORD status;
        short d1, d2, ch;
        const char* text;
    } cases[] = {
        {128, 60, 0, 1, "NOTEOFF note=60 vel=0 ch=1"},
        {144, 61, 100, 2, "NOTEON note=61 vel=100 ch=2"},
        {176, 7, 127, 16, "CC data1=7 data2=127 ch=16"},
        {192, 5, 0, 3, "PROGCHG data1=5 data2=0 ch=3"},
        {208, 44, 0, 4, "ATOUCH data1=44 data2=0 ch=4"},
        {224, 0, 64, 5, "PBEND bend=64 ch=5"},
        {240, 1, 2, 0, "PBEND bend=64 ch=5"}, // unknown: the text stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        CMidiMessage m;
        m.status = c.status;
        m.data1 = WORD(c.d1);
        m.data2 = WORD(c.d2);
        m.channel = c.ch;
        const int id = NextId();
        h->L2R_TriggerId(id, &m, 0);
        EXPECT_EQ(h->m_text, c.text);
        EXPECT_EQ(h->m_value, c.text);
        // This holds for the unknown message too: its text is not changed, but the wave still goes
        // on with the incoming id.
        EXPECT_EQ(m_probe->ids.back(), id);
    }
}

// ---- Text conversions ----------------------------------------------------------------------------

TEST(HolderText, AreasAndColours) {
    // In these cases the last piece becomes the height, however many there are, and the ones
    // before it fill from x onwards. "1,2" gives x 1 and height 2, and "1.5,,2" gives x 1.5, an
    // empty y read as 0, and height 2. Pieces that are no numbers also count as 0.
    const struct {
        const char* text;
        Area area;
    } areas[] = {{"5", {0, 0, 0, 5}}, {"1,2", {1, 0, 0, 2}},     {" 1,2,3,4 ", {1, 2, 3, 4}},
                 {"", {0, 0, 0, 0}},  {"a,b,c,d", {0, 0, 0, 0}}, {"1.5,,2", {1.5f, 0, 0, 2}}};
    for (const auto& c : areas) {
        SCOPED_TRACE(c.text);
        const Area a = holdertext::ParseArea(c.text);
        EXPECT_EQ(a.x, c.area.x);
        EXPECT_EQ(a.y, c.area.y);
        EXPECT_EQ(a.width, c.area.width);
        EXPECT_EQ(a.height, c.area.height);
    }
    // Four parts are alpha, red, green and blue, and extra brackets or spaces do no harm. In
    // "(999:-5:x:7)" 999 is held at 255, -5 at 0, and x reads as 0, giving 0xFF000007. Three
    // parts, empty text, or a name with a trailing space fall back to opaque white.
    const struct {
        const char* text;
        gfx::ARGB colour;
    } colours[] = {
        {"(128:255:0:0)", 0x80FF0000u},
        {"(255:0:0)", 0xFFFFFFFFu},
        {"red", 0xFFFF0000u},
        {"tgrey", 0x80808080u},
        {"Red ", 0xFFFFFFFFu},
        {"((1:2:3:4)))", 0x01020304u},
        {"(999:-5:x:7)", 0xFF000007u},
        {"()", 0xFFFFFFFFu},
        {"(", 0xFFFFFFFFu},
        {"", 0xFFFFFFFFu},
        {"( 9 : 8 : 7 : 6 )", 0x09080706u},
    };
    for (const auto& c : colours)
        EXPECT_EQ(holdertext::ParseColour(c.text), c.colour) << c.text;
}

TEST(HolderText, NumbersUseThePointWhateverTheLocale) {
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no comma locale installed";
    // Under this locale the C library expects a comma and would stop at the point, reading "1.5"
    // as 1.
    EXPECT_EQ(holdertext::TextAtof("1.5"), 1.5f);
    EXPECT_EQ(holdertext::ParseArea("0.5,1.25,2,3").y, 1.25f);
    // The locale belongs to the whole process, so leaving it changed would affect the tests after
    // this one.
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(HolderText, PensFontsAndStringFormats) {
    gfx::ARGB colour = 0xFF123456u;
    // The colour goes in as the fallback and comes out as the colour used. The width is scaled: 2
    // times 8 is 16.
    auto pen = holdertext::MakePen(",2,dot", 8.0f, colour);
    // An empty colour piece keeps the last colour.
    EXPECT_EQ(colour, 0xFF123456u);
    EXPECT_EQ(pen->GetColor().GetValue(), 0xFF123456u);
    EXPECT_EQ(pen->GetWidth(), 16.0f);
    EXPECT_EQ(pen->GetDashStyle(), gfx::DashStyle::Dot);
    colour = 0xFF123456u;
    pen = holdertext::MakePen("", 8.0f, colour);
    EXPECT_EQ(colour, 0xFF123456u);
    EXPECT_EQ(pen->GetColor().GetValue(), 0xFF123456u);
    // An empty text gives a width of 0.2 units, which is 1.6 pixels at scale 8, and a solid line.
    EXPECT_EQ(pen->GetWidth(), 1.6f);
    EXPECT_EQ(pen->GetDashStyle(), gfx::DashStyle::Solid);
    // The dash piece may be a name, in either case, or a number: 1 is Dash and 4 is DashDotDot.
    // The 5 selects none of the styles expected here and ends as Solid.
    const struct {
        const char* text;
        gfx::DashStyle style;
    } dashes[] = {{"red,1,1", gfx::DashStyle::Dash},
                  {"red,1,DashDot", gfx::DashStyle::DashDot},
                  {"red,1,4", gfx::DashStyle::DashDotDot},
                  {"red,1,5", gfx::DashStyle::Solid},
                  {"red,1,dashdotdot", gfx::DashStyle::DashDotDot}};
    for (const auto& d : dashes) {
        pen = holdertext::MakePen(d.text, 1.0f, colour);
        EXPECT_EQ(pen->GetDashStyle(), d.style) << d.text;
        EXPECT_EQ(colour, 0xFFFF0000u);
    }

    // Sizes are multiplied by the scale, so 12 becomes 96, and a missing size counts as 1. A
    // family name alone is not enough: "Tahoma" gives Arial, and only "Tahoma,12" keeps the name.
    // Style words add up as bits, bold 1 and italic 2 making 3, underline 4 and strikeout 8 making
    // 12.
    const struct {
        const char* text;
        const char* family;
        float size;
        int style;
    } fonts[] = {{"Tahoma", "Arial", 8.0f, 0},
                 {"Tahoma,12", "Tahoma", 96.0f, 0},
                 {"Arial,10,bold italic", "Arial", 80.0f, 3},
                 {"Arial,1,5", "Arial", 8.0f, 5},
                 {"Arial,2,underline strikeout", "Arial", 16.0f, 12},
                 {"", "Arial", 8.0f, 0}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.text);
        auto font = holdertext::MakeFont(f.text, 8.0f);
        EXPECT_EQ(font->GetFamilyName(), f.family);
        EXPECT_EQ(font->GetSize(), f.size);
        EXPECT_EQ(font->GetStyle(), f.style);
        EXPECT_EQ(font->GetUnit(), gfx::Unit::Pixel);
    }

    // The pieces are flags, alignment and line alignment, each given as words or a number. Right
    // to left 1, vertical 2 and no wrap 4096 add up to 4099. Unknown words count as no flag or as
    // Near.
    const struct {
        const char* text;
        int flags;
        gfx::StringAlignment align, line;
    } formats[] = {
        {"", 0, gfx::StringAlignment::Near, gfx::StringAlignment::Near},
        {"righttoleft vertical nowrap,centre,bottom", 4099, gfx::StringAlignment::Center,
         gfx::StringAlignment::Far},
        {"16,2,1", 16, gfx::StringAlignment::Far, gfx::StringAlignment::Center},
        {"x,right,down", 0, gfx::StringAlignment::Far, gfx::StringAlignment::Far},
        {"x,far,nowhere", 0, gfx::StringAlignment::Far, gfx::StringAlignment::Near},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.text);
        auto format = holdertext::MakeStringFormat(f.text);
        EXPECT_EQ(format->GetFormatFlags(), f.flags);
        EXPECT_EQ(format->GetAlignment(), f.align);
        EXPECT_EQ(format->GetLineAlignment(), f.line);
    }
}

TEST_F(HolderTest, ArraysParseOnlyAfterTheTextChangedAndEmptyTextsGiveNull) {
    auto* h = static_cast<CInstEditString*>(Chain(kKinds[0]));
    m_source->text = "";
    h->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(h->R2L_GetFloatArray(NextId(), 0), nullptr);
    EXPECT_EQ(h->R2L_GetIntArray(NextId(), 0), nullptr);
    EXPECT_EQ(h->R2L_GetStringArray(NextId(), 0), nullptr);
    EXPECT_EQ(h->R2L_GetGraph(NextId(), 0), nullptr);

    m_source->text = "1.5, 2x ,,-3";
    h->L2R_TriggerId(NextId(), 0);
    std::vector<float>* floats = h->R2L_GetFloatArray(NextId(), 0);
    ASSERT_NE(floats, nullptr);
    // Each piece is read as far as it is a number, so "2x" gives 2 and the empty piece gives 0. It
    // keeps its place, and the arrays below therefore have four entries as well. The integer array
    // cuts 1.5 down to 1, while the string array trims the spaces and keeps "2x" whole.
    EXPECT_EQ(*floats, (std::vector<float>{1.5f, 2.0f, 0.0f, -3.0f}));
    EXPECT_EQ(*h->R2L_GetIntArray(NextId(), 0), (std::vector<int>{1, 2, 0, -3}));
    EXPECT_EQ(*h->R2L_GetStringArray(NextId(), 0), (std::vector<CString>{"1.5", "2x", "", "-3"}));
    CFloatBuffer* graph = h->R2L_GetGraph(NextId(), 0);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->GetCount(), 4);
    EXPECT_EQ(graph->m_data[3], -3.0f);

    // The same text by every path leaves the parsed arrays alone.
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(path);
        if (path == 0)
            h->L2R_TriggerId(NextId(), 0);
        else if (path == 1)
            Type(h, "1.5, 2x ,,-3");
        else {
            CMidiMessage unknown;
            unknown.status = 240;
            h->L2R_TriggerId(NextId(), &unknown, 0);
        }
        // Each flag counts as 1 when its array must be parsed again, so a sum of 0 means that none
        // is marked. Getting the same pointer back below also shows that the vector was not
        // replaced.
        EXPECT_EQ(h->m_floatsDirty + h->m_intsDirty + h->m_stringsDirty, 0);
        EXPECT_EQ(h->R2L_GetFloatArray(NextId(), 0), floats);
    }
    // A different text marks all three; so does loading.
    Type(h, "4");
    EXPECT_EQ(h->m_floatsDirty + h->m_intsDirty + h->m_stringsDirty, 3);
    EXPECT_EQ(*h->R2L_GetIntArray(NextId(), 0), std::vector<int>{4});
    Load(h, Save(h), 108);
    // Only the integer array was read since the last change, which cleared its flag alone. A sum
    // of 3 therefore proves that loading marked it again.
    EXPECT_EQ(h->m_floatsDirty + h->m_intsDirty + h->m_stringsDirty, 3);
}

TEST_F(HolderTest, DrawingPullsGoThroughTheLazyTextPull) {
    auto* h = static_cast<CInstEditString*>(Chain(kKinds[0]));
    m_source->text = "(128:255:0:0)";
    h->L2R_TriggerId(NextId(), 0);
    CInstOutput* out = h->GetOutput(0);
    EXPECT_EQ(*h->R2L_GetColor(NextId(), 0), 0x80FF0000u);
    // Inside a nested send of another wave the colour is read from the input first.
    m_source->text = "blue";
    m_synth->m_sendDepth = 1;
    // The new text was not triggered. The pull fetches it because the send depth is 1 and the id
    // is not the holder's own, and the area pull below works the same way with its own new id.
    EXPECT_EQ(*h->R2L_GetColor(NextId(), 0), 0xFF0000FFu);
    m_source->text = "1,2,3,4";
    EXPECT_EQ(h->R2L_GetArea(NextId(), 0)->width, 3.0f);
    m_synth->m_sendDepth = 0;
    (void)out;
}

// ---- Drags -------------------------------------------------------------------------------------

TEST(HolderDrag, StepsWithAndWithoutCtrl) {
    // The rows agree with a step of ten to the power of dx / 4, cut to a whole number: 7 gives 10
    // and 8 gives 100. The power stops at 5, and for floats with Ctrl at -6, while integers never
    // step below 1. Without Ctrl the float step is finer: 4 gives 4, and -2 gives 0.63095737,
    // which is ten to the power of -0.2.
    const struct {
        float dx, dy;
        bool ctrl;
        float intStep, floatStep;
    } cases[] = {
        {5.0f, 1.0f, false, 0.0f, 0.0f}, // |dy| <= 1: no step
        {0.0f, -3.0f, false, 1.0f, 0.0f},         {-2.0f, 3.0f, false, 1.0f, 0.63095737f},
        {4.0f, 3.0f, false, 10.0f, 4.0f},         {7.0f, 3.0f, true, 10.0f, 10.0f},
        {8.0f, 3.0f, true, 100.0f, 100.0f},       {100.0f, 3.0f, true, 100000.0f, 100000.0f},
        {100.0f, 3.0f, false, 100000.0f, 100.0f}, {0.0f, 3.0f, true, 1.0f, 1.0f},
        {-9.0f, 3.0f, true, 1.0f, 0.01f},         {-100.0f, 3.0f, true, 1.0f, 0.000001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << "," << c.ctrl);
        EXPECT_FLOAT_EQ(holderdrag::IntStep(c.dx, c.dy, c.ctrl), c.intStep);
        EXPECT_FLOAT_EQ(holderdrag::FloatStep(c.dx, c.dy, c.ctrl), c.floatStep);
    }
}

TEST(HolderDrag, IntegerValuesSaturateInsteadOfLeavingTheRange) {
    // At step 1 an upward drag counts in full, so -3 turns 10 into 13. A downward one counts one
    // less than its whole units, so 3.7 turns 10 into 8. Converting an out-of-range float to int
    // is undefined in C++, so the limit has to apply before the conversion, for infinity as well.
    const struct {
        int start;
        float dy, step;
        int value;
    } cases[] = {
        {10, -3.0f, 1.0f, 13},
        {10, 3.7f, 1.0f, 8},
        {0, 2.0f, 0.0f, 0},
        {0, -1000.0f, 100000.0f, 100000000},
        {2147483000, -1.0e6f, 100000.0f, std::numeric_limits<int>::max()},
        {-2147483000, 1.0e6f, 100000.0f, std::numeric_limits<int>::min()},
        {0, -std::numeric_limits<float>::infinity(), 1.0f, std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holderdrag::IntDragValue(c.start, c.dy, c.step), c.value) << c.start << " " << c.dy;
}

TEST_F(HolderTest, DraggingTheHandleStepsFromTheStartValueAndShiftLocksTheStep) {
    auto* h = Add<CInstEditInt>(kInt, nullptr, 4, 4);
    m_probe = AddProbe({ctInt});
    Link(h, 0, m_probe, 0);
    Reset(m_probe);
    // At zoom 8 the mouse distances count unscaled; the float test below uses 16, which doubles
    // them.
    Root()->m_fZoom = 8.0f;
    const CNamedArea* a = h->GetEditArea();
    ASSERT_NE(a, nullptr);
    const float hx = 4.0f + float(a->m_x) + h->m_width - 0.5f; // inside the rightmost unit
    const float hy = 4.0f + float(a->m_y) + float(a->m_height) / 2;
    EXPECT_EQ(h->GetCursorAt(hx, hy), 0);
    EXPECT_EQ(h->GetCursorAt(hx - 3.0f, hy), 1);

    // Value and text are set together because the text is what the undo notice reports as the old
    // one.
    h->m_value = 100;
    h->m_text = "100";
    m_view.notices.clear();
    MouseEventRecord r;
    r.kind = kMouseLeftDown;
    r.x = hx;
    r.y = hy;
    h->MouseEvent(&r);
    ASSERT_EQ(h->m_drag.dragging, 1);
    EXPECT_EQ(h->m_pEdit, nullptr);
    EXPECT_EQ(m_synth->m_pMouseCapture, h);
    // Each row is worked out from the start value 100, not from the row before. With dx 8 and Ctrl
    // the step is 100, so five units up give 100 + 5 * 100 = 600. The next row has dx 0 and no
    // Ctrl, which would mean a step of 1, but Shift holds the 100 and the value stays 600.
    const struct {
        float dx, dy;
        bool ctrl, shift;
        int value;
    } steps[] = {
        {0.0f, 1.0f, false, false, 100},  // one unit: no change
        {0.0f, -5.0f, false, false, 105}, // up raises
        {8.0f, -5.0f, true, false, 600},  // right by 8 with Ctrl: steps of 100
        {0.0f, -5.0f, false, true, 600},  // Shift keeps the step of 100
        {0.0f, 5.0f, false, false, 96},   // down: trunc(5 - 0.5) = 4
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.dx << "," << s.dy);
        // The key state is set before the move event, so the holder finds Ctrl and Shift as they
        // would be at that moment of the drag.
        ui::SetKeyDown(0x11, s.ctrl);
        ui::SetKeyDown(0x10, s.shift);
        m_probe->ids.clear();
        r.kind = kMouseMoveCaptured;
        r.x = hx + s.dx;
        r.y = hy + s.dy;
        h->MouseEvent(&r);
        EXPECT_EQ(h->m_value, s.value);
        EXPECT_EQ(h->m_text, CString(std::to_string(s.value).c_str()));
        // Every captured move sends once, even the first one, which leaves the value at 100.
        ASSERT_EQ(m_probe->ids.size(), 1u);
        EXPECT_EQ(m_probe->ids[0], h->m_lastSentId);
    }
    // Clears the keys, which are shared state, so that the release and later tests start with none
    // held.
    ui::ClearKeyState();
    r.kind = kMouseLeftUpCaptured;
    r.x = hx;
    r.y = hy - 2.0f;
    h->MouseEvent(&r);
    EXPECT_EQ(h->m_drag.dragging, 0);
    // The release makes a last step of its own, again from the start: two units up from 100 is
    // 102, whatever the last move showed.
    EXPECT_EQ(h->m_value, 102);
    EXPECT_EQ(m_synth->m_pMouseCapture, nullptr);
    // The whole drag is reported once, at the release, for undo.
    const auto ends = m_view.EditEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].oldText, "100");
    EXPECT_EQ(ends[0].newText, "102");
    EXPECT_EQ(ends[0].box, h);
    // A press elsewhere in the box opens the edit window.
    r.kind = kMouseLeftDown;
    r.x = hx - 4.0f;
    h->MouseEvent(&r);
    EXPECT_NE(h->m_pEdit, nullptr);
    h->CloseEditWindow();
}

TEST_F(HolderTest, TheFloatDragUsesItsOwnStepsAndFormat) {
    auto* h = Add<CInstEditFloat>(kFloat, nullptr, 2, 2);
    Root()->m_fZoom = 16.0f; // k = 2
    // DragStep is called directly, without a mouse press, so the test has to fill in the start
    // value and start point that a press would have stored.
    h->m_value = 1.0f;
    h->m_startValue = 1.0f;
    h->m_drag.startX = 10.0f;
    h->m_drag.startY = 10.0f;
    h->DragStep(10.0f, 8.0f, false, false); // dy = -4, dx = 0: no step without Ctrl
    EXPECT_EQ(h->m_value, 1.0f);
    h->DragStep(10.0f, 8.0f, true, false); // step 1
    // The pointer moved from 10 to 8, doubled by the zoom to -4, so with step 1 the value is 1 + 4
    // = 5.
    EXPECT_EQ(h->m_value, 5.0f);
    h->DragStep(9.0f, 8.0f, true, false); // dx = -2: step 1 / 10^0
    EXPECT_EQ(h->m_value, 5.0f);
    h->DragStep(5.0f, 8.0f, true, false); // dx = -10: step 1/100
    // dx is (5 - 10) * 2 = -10, and -10 / 4 cut to a whole number is -2. The step is 0.01 and the
    // value 1 + 4 * 0.01 = 1.04.
    EXPECT_FLOAT_EQ(h->m_value, 1.04f);
    EXPECT_EQ(h->m_text, "1.04");
    GetAppOptions()->m_displayExactFloats = true;
    h->DragStep(5.0f, 8.0f, true, false);
    EXPECT_EQ(h->m_text, "1.04");
    h->m_value = 1.0f / 3.0f;
    // The exact form has enough digits to read back as the same float, and the normal one stops at
    // six. For 1.04 above both forms look alike.
    EXPECT_EQ(h->FormatValue(), "0.33333334");
    GetAppOptions()->m_displayExactFloats = false;
    EXPECT_EQ(h->FormatValue(), "0.333333");
}

// ---- Records -------------------------------------------------------------------------------------

TEST_F(HolderTest, RecordsByVersion) {
    // A stored string is one length byte followed by its characters, with no terminator.
    const std::vector<BYTE> text = {2, 'h', 'i'};
    // Version 3 holds the bare value. Version 53 puts the width and the published byte before it,
    // and a published holder gets a binding. Version 54 adds a byte for the binding, followed by
    // 32 bytes when it is set. The unpublished Int row shows that a binding is loaded even when
    // the published byte is 0.
    const struct {
        short type;
        WORD version;
        std::vector<BYTE> bytes;
        const char* shown;
        BYTE published;
        bool binding;
    } cases[] = {
        {kString, 3, text, "hi", 0, false},
        {kInt, 3, Le(-7), "-7", 0, false},
        {kFloat, 53, Bytes({Le(6.0f), {1}, Le(0.5f)}), "0.5", 1, true},
        {kBool, 53, Bytes({Le(6.0f), {0}, {1}}), "True", 0, false},
        {kInt, 54, Bytes({Le(6.0f), {0}, {1}, std::vector<BYTE>(2 * 16, 0), Le(12)}), "12", 0, true},
        {kString, 108, Bytes({Le(8.0f), {1}, {1}, Le(0), Le(0), text}), "hi", 1, true},
        {kBool, 108, Bytes({Le(4.0f), {0}, {0}, {0}}), "False", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " v" << c.version);
        auto* h = Add<CInstEditHolder>(c.type);
        EXPECT_EQ(Load(h, c.bytes, c.version), c.bytes.size());
        EXPECT_EQ(h->m_text, c.shown);
        EXPECT_EQ(h->m_isProperty, c.published);
        EXPECT_EQ(h->m_pBinding != nullptr, c.binding);
        // Saved at the current version, it comes back the same.
        auto* copy = Add<CInstEditHolder>(c.type);
        // Saving writes the current format whatever version came in, so the copy is loaded at 108.
        // Saving the copy again must give the same bytes, which also covers fields not compared
        // one by one.
        const std::vector<BYTE> saved = Save(h);
        EXPECT_EQ(Load(copy, saved, 108), saved.size());
        EXPECT_EQ(copy->m_text, c.shown);
        EXPECT_EQ(copy->m_width, h->m_width);
        EXPECT_EQ(Save(copy), saved);
    }
}

// ---- Property modules -------------------------------------------------------------------------------

TEST_F(HolderTest, PropertyModeBuildsTheModuleAndEitherSideReachesTheOther) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.type);
        CInstEditHolder* h = Chain(k);
        h->L2R_TriggerId(NextId(), 0);
        h->UpdatePropertyBinding();
        ASSERT_NE(h->m_pBinding, nullptr);
        CInstCustom* module = h->m_pBinding->m_pModule;
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->m_caption, k.type == kBool ? "Boolean" : "Edit");
        // The module's holder took the value when published.
        CInstEditHolder* inner = nullptr;
        // The module holds other components too, so its edit holder is found by type; if there
        // were several, the last would be used.
        for (int i = 0; i < module->GetContents()->GetInstCount(); ++i)
            if (auto* c = dynamic_cast<CInstEditHolder*>(module->GetContents()->GetInst(i)))
                inner = c;
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->m_text, k.shown);

        // Typed into the holder: the module follows, the holder sends once.
        Reset(m_probe);
        Type(h, k.typed);
        // The module gets the value that went out, not the typed text: after "abc" in an Int
        // holder its box shows "0".
        EXPECT_EQ(inner->m_text, k.afterTyping);
        // A single send shows that the module's reaction did not come back as a second change.
        EXPECT_EQ(m_probe->ids.size(), 1u);

        // Typed into the module: the holder takes it and sends it on with the module's id.
        Reset(m_probe);
        // Boolean needs the exact spelling "True", as any other text used here would count as
        // False. "9" reads back unchanged as text, integer and float.
        const char* other = k.type == kBool ? "True" : "9";
        Type(inner, other);
        EXPECT_EQ(h->m_text, other);
        ASSERT_EQ(m_probe->ids.size(), 1u);
        EXPECT_EQ(m_probe->ids[0], inner->m_lastSentId);
        EXPECT_EQ(h->m_lastSentId, inner->m_lastSentId);
        // An id the holder sent itself is no change.
        h->PropertyTrigger(h->m_lastSentId, 0);
        EXPECT_EQ(m_probe->ids.size(), 1u);
    }
}

TEST_F(HolderTest, TheResourcesAreModuleRecordsWithOneInputAndOneOutput) {
    for (bool boolean : {false, true}) {
        const std::vector<BYTE> bytes = MakeEditModuleResource(boolean);
        WORD version = 0;
        // The version is the two bytes at offset 4. They are copied out, as a cast pointer into a
        // byte buffer might not be aligned for a WORD.
        std::memcpy(&version, bytes.data() + 4, 2);
        EXPECT_EQ(version, 108);
    }
    // The resources have to be registered before they can be loaded by id. The loader returns a
    // raw pointer, which the unique_ptr below takes over.
    RegisterHolderModuleResources();
    for (WORD id : {WORD(184), WORD(187)}) {
        std::unique_ptr<CInstCustom> module(LoadModuleFromResource(id, m_synth.get()));
        ASSERT_NE(module, nullptr) << id;
        EXPECT_EQ(module->GetInputCount(), 1);
        EXPECT_EQ(module->GetOutputCount(), 1);
    }
}

// ---- Faces ---------------------------------------------------------------------------------------

TEST_F(HolderTest, FacesWithTheDragHandle) {
    const struct {
        short type;
        const char* name;
        bool handle;
    } cases[] = {{kString, "holder_string", false},
                 {kInt, "holder_int", true},
                 {kFloat, "holder_float", true},
                 {kBool, "holder_bool", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* h = Add<CInstEditHolder>(c.type);
        h->L2R_TriggerId(NextId(), 0);
        if (auto* i = dynamic_cast<CInstEditInt*>(h))
            i->m_drag.dragging = 1; // the green arrows of a drag in progress
        gfx::Bitmap bitmap(200, 60);
        {
            gfx::Graphics g(&bitmap);
            g.Clear(gfx::Color(255, 40, 40, 40));
            h->DrawFace(&g, 8.0f, 8.0f, 8.0f);
        }
        Keep(bitmap, c.name);
        const CNamedArea* a = h->GetEditArea();
        ASSERT_NE(a, nullptr);
        // The handle's middle column at the box's right end: grey gradient, not the white field.
        const int x = int((float(a->m_x) + h->m_width) * 8.0f) + 1;
        // The face is drawn 8 pixels in from the left and top at 8 pixels per unit. The column
        // chosen is thus 7 pixels left of the box's right edge, inside the last unit where a press
        // starts a drag, and the row is 10 pixels below the top of the edit area.
        const int y = int((2.0f + float(a->m_y)) * 8.0f) + 2;
        // One comparison covers both cases: without a handle the pixel must be exactly white, with
        // one it must be anything else.
        EXPECT_EQ(bitmap.GetPixel(x, y) == gfx::Color(255, 255, 255, 255), !c.handle);
    }
}

} // namespace
} // namespace holderstest
