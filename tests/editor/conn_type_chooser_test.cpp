// The connector-type chooser: its cells, its opening highlight and place, and the clicks and keys
// that close it, delivered as Qt events to its window.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/window/conn_type_chooser.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "platform/base/resources.h"
#include "platform/ui/screens.h"

namespace {

using namespace editortest;

// Connectors that report themselves as any-type or stream connectors whatever their type.
class CReportingProbe : public CProbe {
public:
    using CProbe::CProbe;
    // The connector number is ignored, so one flag answers for every pin of the probe. With both
    // flags false the pin's own type decides the highlight.
    bool IsInputAnyType(short) override { return m_any; }
    bool IsInputStream(short) override { return m_stream; }
    bool m_any = false;
    bool m_stream = false;
};

// One fixed screen, so the placement results don't depend on the machine running the test. The
// second rectangle is 40 pixels shorter than the first, which lets a test tell which of the two
// limits the popup.
class CScreens : public ui::ScreensBackend {
public:
    std::vector<ui::ScreenInfo> GetScreens() override {
        return {ui::ScreenInfo{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}, true}};
    }
};

// Opens choosers on a probe whose connector 0 is an input and 1 an output. A shown chooser deletes
// itself after closing, so a test must not use its pointer once a click or key has closed it and
// events have run.
class ConnTypeChooserTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        ui::SetScreensBackend(&m_screens);
        m_probe = new CReportingProbe(m_synth.get(), Root(), Symbols()[kFloatPair], 10, 10);
        Root()->GetContents()->AddInst(m_probe);
    }
    void TearDown() override {
        // Events run before the count, so a chooser whose deletion still waits in the event loop
        // is not taken for a leftover.
        ProcessGuiEvents(10);
        EXPECT_EQ(CConnTypeChooser::GetLiveCount(), 0) << "every chooser deleted itself";
        // The backend is a raw pointer to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        ui::SetScreensBackend(nullptr);
        SchematicWndTest::TearDown();
    }
    // The default place leaves room for the whole 66 x 218 popup on the 800 x 600 screen. A
    // function returning a value can't use ASSERT, so callers check for null themselves.
    CConnTypeChooser* Open(int connector = 0, int x = 100, int y = 100) {
        CConnTypeChooser* c = CConnTypeChooser::Show(m_wnd.get(), x, y, CInstRef(m_probe), connector);
        EXPECT_NE(c, nullptr);
        return c;
    }
    static QWidget* Widget(CConnTypeChooser* c) { return static_cast<QWidget*>(c->GetWidget()); }
    // Sends the press alone: the chooser acts on it without waiting for a release. Delivery is
    // synchronous, so the handler has finished on return. The point is in client coordinates and
    // is also passed as the global position, which therefore says nothing about the screen.
    static void Click(CConnTypeChooser* c, POINT p) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p.x, p.y), QPointF(p.x, p.y), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Widget(c), &press);
    }
    static void Move(CConnTypeChooser* c, POINT p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p.x, p.y), QPointF(p.x, p.y), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(Widget(c), &move);
    }
    static void Key(CConnTypeChooser* c, int qtKey) {
        QKeyEvent key(QEvent::KeyPress, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(Widget(c), &key);
    }
    // Integer division rounds down for these positive cells: Boolean at {43, 1, 64, 21} gives (53,
    // 11).
    static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    static RECT CellOf(CConnTypeChooser* c, const char* name) {
        for (const auto& item : c->m_items)
            if (item.name == CString(name))
                return CConnTypeChooser::GetItemRect(item);
        // Records the failure without stopping the test; the caller goes on with an all-zero
        // rectangle.
        ADD_FAILURE() << "no cell " << name;
        return RECT{};
    }
    // Returns all marked cells in layout order, so comparing with a one-name list also catches a
    // second cell left highlighted.
    static std::vector<std::string> Selected(CConnTypeChooser* c) {
        std::vector<std::string> names;
        for (const auto& item : c->m_items)
            if (item.selected)
                names.emplace_back(item.name.GetString());
        return names;
    }

    CScreens m_screens;
    CReportingProbe* m_probe = nullptr;
};

// An unshown chooser already has its layout. Cells are 21 x 20 and start at (1, 1), in groups of
// 9, 9, 3 and 9 with 5 pixels between groups. The width is 1 + 3 * 21 + 2 = 66, the height 1 + 10
// * 20 + 3 * 5 + 2 = 218.
TEST_F(ConnTypeChooserTest, CellsLieInFourGroupsOfThreeColumns) {
    CConnTypeChooser chooser;
    const SIZE size = chooser.GetTotalSize();
    EXPECT_EQ(size.cx, 66);
    EXPECT_EQ(size.cy, 218);
    const char* const names[] = {"Template", "Trigger",    "Boolean",       "Float",       "Int",
                                 "String",   "FloatArray", "IntArray",      "StringArray", "Stream",
                                 "Poly",     "Mono",       "StreamBoolean", "PolyBoolean", "MonoBoolean",
                                 "Mem",      "MemArray",   "Mono4",         "Midi",        "Preset",
                                 "Bus",      "View",       "Area",          "Mouse",       "Colour",
                                 "Pen",      "Font",       "StringFormat",  "Bitmap",      "PointArray"};
    // Fatal on a mismatch, because the loops below index m_items by positions in names.
    ASSERT_EQ(chooser.m_items.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(chooser.m_items[i].name, CString(names[i])) << i;
        EXPECT_NE(FindConnectorTypeName(chooser.m_items[i].name), 0) << names[i] << " has a type";
    }
    struct Case {
        size_t item;
        RECT rect;
    };
    // Mostly the first and last cells of each group, where a wrong row or gap shows. Item 17 is
    // the ninth of the second group, so row 2, column 2: left 1 + 2 * 21 = 43, top 66 + 2 * 20 =
    // 106.
    const Case cases[] = {
        {0, {1, 1, 22, 21}},     {2, {43, 1, 64, 21}},     {3, {1, 21, 22, 41}},    {8, {43, 41, 64, 61}},
        {9, {1, 66, 22, 86}},    {17, {43, 106, 64, 126}}, {18, {1, 131, 22, 151}}, {20, {43, 131, 64, 151}},
        {21, {1, 156, 22, 176}}, {29, {43, 196, 64, 216}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(names[c.item]);
        const RECT r = CConnTypeChooser::GetItemRect(chooser.m_items[c.item]);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
    }
    // Names reach their type codes through the name table.
    const std::pair<const char*, int> codes[] = {{"Template", 20}, {"Poly", 5},   {"Mono", 6},
                                                 {"Stream", 39},   {"Mono4", 28}, {"PointArray", 29}};
    // Two steps: the name gives a list position, and the position gives the type code that pins
    // store.
    for (const auto& [name, code] : codes)
        EXPECT_EQ(ListPosToConnectorType(FindConnectorTypeName(name)), code) << name;

    chooser.Select("Nothing");
    EXPECT_TRUE(Selected(&chooser).empty()) << "an unknown name marks no cell";
    // The requested name is kept even when no cell matches, so m_strCurrent alone doesn't prove
    // that a cell is highlighted.
    EXPECT_EQ(chooser.m_strCurrent, CString("Nothing"));
    chooser.Select("float");
    EXPECT_TRUE(Selected(&chooser).empty()) << "names compare case-sensitively";
}

TEST_F(ConnTypeChooserTest, OpensWithTheConnectorsTypeHighlightedAndStaysOnScreen) {
    struct Case {
        const char* name;
        int connector;
        int type;
        bool any, stream;
        const char* highlighted;
    };
    // The last three rows keep pin type 2, Float, so their highlight can only come from the flags.
    const Case cases[] = {
        {"a Float input", 0, 2, false, false, "Float"},
        {"a Float output", 1, 2, false, false, "Float"},
        {"a Poly input", 0, 5, false, false, "Poly"},
        {"reported as any-type", 0, 2, true, false, "Template"},
        {"reported as stream", 0, 2, false, true, "Stream"},
        {"both: any-type wins", 0, 2, true, true, "Template"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags and pin type are set before opening, since the highlight is chosen as the chooser
        // opens.
        m_probe->m_any = c.any;
        m_probe->m_stream = c.stream;
        CInstRef(m_probe).SetPinType(c.connector, c.type);
        // Confirms the probe took the type, so a wrong highlight below can't be blamed on the
        // setup.
        ASSERT_EQ(CInstRef(m_probe).GetPinType(c.connector), c.type);
        CConnTypeChooser* chooser = Open(c.connector);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(Selected(chooser), std::vector<std::string>{c.highlighted});
        EXPECT_EQ(chooser->m_strCurrent, CString(c.highlighted));
        EXPECT_EQ(CWnd::GetCapture(), chooser) << "the popup holds the mouse";
        // Closes this popup, which holds the mouse capture, before the next one opens.
        Key(chooser, Qt::Key_Escape);
    }
    // The last case left both flags set; the probe goes back to a plain Float input.
    m_probe->m_any = m_probe->m_stream = false;
    CInstRef(m_probe).SetPinType(0, 2);

    // Screen 800 x 600: moved left and up near those edges only.
    struct Place {
        POINT at, expected;
    };
    // At (790, 590) the popup would end at (856, 808), so it moves to 800 - 66 = 734 and 600 - 218
    // = 382. The limit is the full screen height, not the shorter 560. Negative positions stay as
    // given.
    const Place places[] = {{{100, 100}, {100, 100}}, {{790, 590}, {734, 382}}, {{-5, -8}, {-5, -8}}};
    for (const Place& p : places) {
        CConnTypeChooser* chooser = Open(0, p.at.x, p.at.y);
        ASSERT_NE(chooser, nullptr);
        const QRect g = Widget(chooser)->geometry();
        EXPECT_EQ(g.x(), p.expected.x);
        EXPECT_EQ(g.y(), p.expected.y);
        EXPECT_EQ(g.width(), 66);
        EXPECT_EQ(g.height(), 218);
        Key(chooser, Qt::Key_Escape);
    }
}

TEST_F(ConnTypeChooserTest, ACellClickClosesAndChangesTheTypeOtherClicksAndKeysOnlyClose) {
    struct Case {
        const char* name;
        enum { kClick, kKey } kind;
        POINT at;    // client point of the click
        int key;     // Qt key
        bool open;   // the popup stays open
        int newType; // the input's type afterwards; 0: no change recorded
    };
    POINT intCell{}, floatCell{}, monoCell{};
    {
        // Cell positions are the same in every chooser, so an unshown one supplies the click
        // points. It is gone before the first live count.
        CConnTypeChooser layout;
        intCell = Centre(CellOf(&layout, "Int"));
        floatCell = Centre(CellOf(&layout, "Float"));
        monoCell = Centre(CellOf(&layout, "Mono"));
    }
    // Int is 3, Float 2 and Mono 6. The point (30, 63) lies between the first group's end at 61
    // and the second's start at 66; x = 0 is left of the first column at 1; x = 70 is past the
    // width of 66.
    const Case cases[] = {
        {"a cell", Case::kClick, intCell, 0, false, 3},
        {"the selected cell: the same type again", Case::kClick, floatCell, 0, false, 2},
        {"a stream cell", Case::kClick, monoCell, 0, false, 6},
        {"the gap between two groups", Case::kClick, {30, 63}, 0, true, 0},
        {"the edge beside a cell", Case::kClick, {0, 30}, 0, true, 0},
        {"outside, right", Case::kClick, {70, 10}, 0, false, 0},
        {"outside, above", Case::kClick, {10, -3}, 0, false, 0},
        {"Tab", Case::kKey, {}, Qt::Key_Tab, false, 0},
        {"Enter does not apply the highlight", Case::kKey, {}, Qt::Key_Return, false, 0},
        {"Escape", Case::kKey, {}, Qt::Key_Escape, false, 0},
        {"another key", Case::kKey, {}, Qt::Key_Left, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from Float with an empty undo stack, so CanUndo below speaks of this
        // case alone.
        CInstRef(m_probe).SetPinType(0, 2);
        m_wnd->m_undoStack.Clear();
        CConnTypeChooser* chooser = Open(0);
        ASSERT_NE(chooser, nullptr);
        // The pointer rests on Int first. Enter must not apply that hovered cell either, and a
        // click must use its own point rather than the last hover.
        Move(chooser, intCell);
        if (c.kind == Case::kClick)
            Click(chooser, c.at);
        else
            Key(chooser, c.key);
        ProcessGuiEvents(10);
        EXPECT_EQ(CConnTypeChooser::GetLiveCount(), c.open ? 1 : 0);
        // Only a popup that stayed open may still be touched; it is closed here so the next case
        // starts with none.
        if (c.open) {
            EXPECT_TRUE(chooser->IsWindowVisible());
            Key(chooser, Qt::Key_Escape);
            ProcessGuiEvents(10);
            EXPECT_EQ(CConnTypeChooser::GetLiveCount(), 0);
        } else {
            EXPECT_EQ(CWnd::GetCapture(), nullptr) << "the capture goes with the popup";
        }
        // Zero means no undo step at all. Clicking the selected Float cell expects 2 instead: the
        // type doesn't change, yet a step is recorded.
        if (c.newType == 0) {
            EXPECT_FALSE(m_wnd->CanUndo());
            EXPECT_EQ(CInstRef(m_probe).GetPinType(0), 2);
            continue;
        }
        EXPECT_EQ(CInstRef(m_probe).GetPinType(0), c.newType);
        ASSERT_TRUE(m_wnd->CanUndo());
        m_wnd->Undo();
        EXPECT_EQ(CInstRef(m_probe).GetPinType(0), 2);
        EXPECT_FALSE(m_wnd->CanUndo()) << "one undo step";
    }
}

// The chooser's target window is destroyed while the popup is up. A click on Int must still close
// the popup, but the pin stays at 2 instead of becoming 3.
TEST_F(ConnTypeChooserTest, AChoiceOutlivingItsWindowReachesNobody) {
    auto other = std::make_unique<CSchematicWnd>();
    other->Create(nullptr, RECT{0, 0, 100, 100});
    CConnTypeChooser* chooser = CConnTypeChooser::Show(other.get(), 10, 10, CInstRef(m_probe), 0);
    ASSERT_NE(chooser, nullptr);
    const POINT cell = Centre(CellOf(chooser, "Int"));
    other.reset();
    Click(chooser, cell);
    ProcessGuiEvents(10);
    EXPECT_EQ(CConnTypeChooser::GetLiveCount(), 0);
    EXPECT_EQ(CInstRef(m_probe).GetPinType(0), 2);
}

TEST_F(ConnTypeChooserTest, HoverOutlinesTheCellUnderThePointer) {
    CConnTypeChooser* chooser = Open(0);
    ASSERT_NE(chooser, nullptr);
    const RECT boolCell = CellOf(chooser, "Boolean");
    Move(chooser, Centre(boolCell));
    EXPECT_EQ(chooser->m_rcHover.left, boolCell.left);
    EXPECT_EQ(chooser->m_rcHover.top, boolCell.top);
    EXPECT_EQ(chooser->m_rcHover.right, boolCell.right);
    EXPECT_EQ(chooser->m_rcHover.bottom, boolCell.bottom);

    const std::unique_ptr<gfx::Bitmap> image = chooser->Render();
    ASSERT_EQ(image->GetWidth(), 66);
    ASSERT_EQ(image->GetHeight(), 218);
    image->Save(testenv::ArtefactDir() + "/conn_type_chooser.png");
    struct Pixel {
        const char* name;
        int x, y;
        gfx::Color colour;
    };
    // The window is 218 high, so its bottom row is y = 217. The outline is sampled on Boolean's
    // left edge, at (43, 11).
    const Pixel pixels[] = {
        {"frame, left", 0, 100, gfx::Color(87, 87, 87)},
        {"frame, bottom", 30, 217, gfx::Color(87, 87, 87)},
        {"background in a gap", 30, 63, gfx::Color(207, 207, 207)},
        {"hover outline", int(boolCell.left), int(boolCell.top + 10), gfx::Color(80, 135, 225)},
    };
    for (const Pixel& p : pixels) {
        const gfx::Color got = image->GetPixel(p.x, p.y);
        EXPECT_TRUE(Same(got, p.colour)) << p.name << ": " << std::hex << got.GetValue();
    }
    // The highlighted cell's background differs from the others'.
    const RECT floatCell = CellOf(chooser, "Float"), intCell = CellOf(chooser, "Int");
    // Float is highlighted as the probe's type, and the pointer is on neither cell. The samples,
    // (2, 39) and (23, 39), lie just outside the 16 x 16 glyph squares, so they compare
    // backgrounds only.
    EXPECT_FALSE(Same(image->GetPixel(floatCell.left + 1, floatCell.bottom - 2),
                      image->GetPixel(intCell.left + 1, intCell.bottom - 2)));

    // Off every cell, inside the window: no outline.
    Move(chooser, POINT{30, 63});
    // An empty rectangle stands for no hovered cell.
    EXPECT_TRUE(chooser->m_rcHover.right <= chooser->m_rcHover.left);
    Key(chooser, Qt::Key_Escape);
}

TEST_F(ConnTypeChooserTest, WithoutItsBackgroundsOnlyGlyphsAndFramesDraw) {
    // Later resource tables win: damaged backgrounds first, then the drawn ones again.
    static std::vector<BYTE> saved[2];
    // The entries hold raw pointers to these bytes, so static storage keeps them valid after the
    // test returns.
    static const BYTE junk[] = {1, 2, 3};
    static ResourceEntry entries[2][2];
    for (int i = 0; i < 2; ++i) {
        CConnTypeChooser warmUp; // registers the drawn backgrounds
        const std::span<const BYTE> bytes = FindResourceData(140 + i, "BITMAP");
        ASSERT_FALSE(bytes.empty());
        // Copied before the damaged table is registered, because a later lookup of the same number
        // would find the junk.
        saved[i].assign(bytes.begin(), bytes.end());
        entries[0][i] = {140 + i, "BITMAP", junk, sizeof junk};
        entries[1][i] = {140 + i, "BITMAP", saved[i].data(), saved[i].size()};
    }
    // From here until the good table is registered, the checks are EXPECT, not ASSERT: an early
    // return would leave the damaged backgrounds in place for later tests.
    RegisterResources(std::span<const ResourceEntry>(entries[0], 2));
    std::unique_ptr<gfx::Bitmap> image;
    {
        CConnTypeChooser chooser;
        EXPECT_EQ(chooser.m_pImgNormal, nullptr);
        EXPECT_EQ(chooser.m_pImgSelected, nullptr);
        // One cell is selected so the picture covers both missing images, normal and selected.
        chooser.Select("Float");
        image = chooser.Render();
    }
    RegisterResources(std::span<const ResourceEntry>(entries[1], 2));
    CConnTypeChooser restored;
    EXPECT_NE(restored.m_pImgNormal, nullptr);

    image->Save(testenv::ArtefactDir() + "/conn_type_chooser_no_backgrounds.png");
    const RECT intCell = CellOf(&restored, "Int"), floatCell = CellOf(&restored, "Float");
    const gfx::Color fill(207, 207, 207);
    EXPECT_TRUE(Same(image->GetPixel(intCell.left, intCell.top), fill)) << "no background";
    // The right and bottom edges lie outside the cell, hence the - 1: Float's last pixel is (21,
    // 40).
    EXPECT_TRUE(Same(image->GetPixel(floatCell.right - 1, floatCell.bottom - 1), fill)) << "no background";
    EXPECT_TRUE(Same(image->GetPixel(0, 50), gfx::Color(87, 87, 87))) << "the frame";
    // The glyph square of an unselected cell is drawn on white.
    bool glyph = false;
    // Searches the 16 x 16 square inset by 2 from the cell's corner. One pixel unlike the fill is
    // enough, so this shows that something was drawn, not its shape.
    for (int y = intCell.top + 2; y < intCell.top + 18; ++y)
        for (int x = intCell.left + 2; x < intCell.left + 18; ++x)
            glyph = glyph || !Same(image->GetPixel(x, y), fill);
    EXPECT_TRUE(glyph);
}

} // namespace
