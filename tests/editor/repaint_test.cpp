// Paint gating by gesture state, requests posted from other threads, connector strips and the
// selection label texts.
#include <thread>
#include <vector>

#include "common/app_options.h"
#include "editor/editor_fixture.h"
#include "editor/window/back_buffer.h"
#include "engine/synth.h"
#include "model/inst_ref.h"
#include "model/model_services.h"
#include "support/worker_waves.h"

namespace {

using namespace editortest;

class RepaintTest : public SchematicWndTest {
protected:
    // Paints the window onto a fresh white picture; true when anything was drawn.
    bool PaintsSomething() {
        gfx::Bitmap screen(320, 240);
        gfx::Graphics g(&screen);
        g.Clear(gfx::Color(255, 255, 255, 255));
        m_wnd->OnPaint(g, RECT{0, 0, 320, 240});
        return !Same(screen.GetPixel(160, 120), gfx::Color(255, 255, 255, 255));
    }
};

// During a gesture a paint copies the back buffer, which the gesture keeps current, and never
// rebuilds it: a pending whole redraw waits and the paint-always flag stays for later.
TEST_F(RepaintTest, GesturesPaintTheBufferAsItStandsUnlessPaintAlways) {
    struct Case {
        BYTE CSchematicWnd::*flag;
        const char* name;
    };
    const Case cases[] = {
        {&CSchematicWnd::m_bMakingLink, "link drag"},
        {&CSchematicWnd::m_bRubberBand, "rubber band"},
        {&CSchematicWnd::m_bResizing, "resize"},
        {&CSchematicWnd::m_bDraggingLinkPoint, "bend point"},
        {&CSchematicWnd::m_bComponentCapture, "capture"},
        {&CSchematicWnd::m_bPanelDrag, "panel drag"},
        {&CSchematicWnd::m_bKeyNudge, "nudge"},
        {&CSchematicWnd::m_bDraggingSelection, "drag"},
    };
    EXPECT_TRUE(PaintsSomething());
    EXPECT_TRUE(m_wnd->IsIdleForBackground());
    for (const Case& c : cases) {
        (*m_wnd).*(c.flag) = 1;
        const int builds = m_wnd->GetBufferBuildCount();
        m_wnd->m_bRedrawAllPending = 1;
        EXPECT_TRUE(PaintsSomething()) << c.name;
        EXPECT_EQ(m_wnd->GetBufferBuildCount(), builds) << c.name << ": not rebuilt";
        EXPECT_EQ(m_wnd->m_bRedrawAllPending, 1) << c.name;
        m_wnd->m_bRedrawAllPending = 0;
        EXPECT_FALSE(m_wnd->IsIdleForBackground()) << c.name;
        m_wnd->m_bPaintAlways = 1;
        EXPECT_TRUE(m_wnd->IsIdleForBackground()) << c.name;
        EXPECT_TRUE(PaintsSomething()) << c.name;
        EXPECT_EQ(m_wnd->m_bPaintAlways, 0) << c.name;
        (*m_wnd).*(c.flag) = 0;
    }
    // A parked selection drag (pointer over the toolbox) lets the window paint.
    m_wnd->m_bDraggingSelection = 1;
    m_wnd->m_bDragParked = 1;
    EXPECT_TRUE(m_wnd->IsIdleForBackground());
    EXPECT_TRUE(PaintsSomething());
    // In front-panel mode gestures do not stop painting.
    m_wnd->m_bDragParked = 0;
    m_synth->m_bPanelView = 1;
    EXPECT_TRUE(PaintsSomething());
}

TEST_F(RepaintTest, RequestsFromOtherThreadsArePostedToTheGuiThread) {
    CSwatch* a = AddSwatch(4, 4);
    m_wnd->RedrawNow();
    int x, y, w, h;
    a->GetRect(x, y, w, h, 8);
    a->m_colour = gfx::Color(255, 0, 0, 255);
    std::thread worker([this, a] {
        RedrawRequest request;
        request.component = a;
        m_synth->RequestRedraw(request);
    });
    worker.join();
    EXPECT_FALSE(Same(Pixel(*m_wnd, x + w / 2, y + h / 2), a->m_colour)) << "not drawn on the worker";
    for (int i = 0; i < 50 && !Same(Pixel(*m_wnd, x + w / 2, y + h / 2), a->m_colour); ++i)
        ProcessGuiEvents(10);
    EXPECT_TRUE(Same(Pixel(*m_wnd, x + w / 2, y + h / 2), a->m_colour));

    // Dropped while the engine ignores editor input.
    m_synth->m_bIgnoreEditorInput = 1;
    a->m_colour = gfx::Color(255, 0, 255, 0);
    RedrawRequest request;
    request.component = a;
    m_synth->RequestRedraw(request);
    ProcessGuiEvents(0);
    EXPECT_FALSE(Same(Pixel(*m_wnd, x + w / 2, y + h / 2), a->m_colour));
    m_synth->m_bIgnoreEditorInput = 0;

    // Without a component the whole window is drawn again.
    const int builds = m_wnd->GetBufferBuildCount();
    m_synth->RequestRedraw(RedrawRequest{});
    ProcessGuiEvents(0);
    EXPECT_EQ(m_wnd->GetBufferBuildCount(), builds + 1);
    EXPECT_TRUE(Same(Pixel(*m_wnd, x + w / 2, y + h / 2), a->m_colour));
}

// Worker threads ask for a component's redraw, and the editor takes the component away before
// the GUI thread gets to the requests: they draw nothing, neither the component kept for undo
// (no ghost where it stood) nor one freed with the undo history.
TEST_F(RepaintTest, RequestsPostedForAComponentTakenAwayMeanwhileDrawNothing) {
    CSwatch* a = AddSwatch(4, 4);
    CSwatch* b = AddSwatch(4, 16);
    m_wnd->RedrawNow();
    auto centre = [](CInst* c) {
        int x, y, w, h;
        c->GetRect(x, y, w, h, 8);
        return POINT{x + w / 2, y + h / 2};
    };
    const POINT at = centre(a), bt = centre(b);
    auto requestFromWorkers = [this](CInst* c) {
        std::vector<std::thread> workers;
        for (int i = 0; i < 3; ++i)
            workers.emplace_back([this, c] {
                RedrawRequest request;
                request.component = c;
                m_synth->RequestRedraw(request);
            });
        for (std::thread& t : workers)
            t.join();
    };

    requestFromWorkers(a);
    m_wnd->m_modifier.SetSelection({a});
    m_wnd->DeleteSelection();
    ASSERT_EQ(Root()->GetInstCount(), 1);
    const gfx::Color empty = Pixel(*m_wnd, at.x, at.y);
    ASSERT_FALSE(Same(empty, a->m_colour));
    ProcessGuiEvents(50);
    EXPECT_TRUE(Same(Pixel(*m_wnd, at.x, at.y), empty)) << "the component kept for undo was drawn";

    requestFromWorkers(b);
    m_wnd->m_modifier.SetSelection({b});
    m_wnd->DeleteSelection();
    const gfx::Color emptyB = Pixel(*m_wnd, bt.x, bt.y);
    m_wnd->ResetState(); // the undo history goes, and the two components with it
    ProcessGuiEvents(50);
    EXPECT_TRUE(Same(Pixel(*m_wnd, bt.x, bt.y), emptyB)) << "a freed component was drawn";

    // A component still there is drawn as before.
    CSwatch* c = AddSwatch(20, 4);
    m_wnd->RedrawNow();
    c->m_colour = gfx::Color(255, 0, 0, 255);
    requestFromWorkers(c);
    const POINT ct = centre(c);
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return Same(Pixel(*m_wnd, ct.x, ct.y), c->m_colour); },
                                      std::chrono::milliseconds(2000)));
}

TEST_F(RepaintTest, ConnectorStripsRedrawOnlyTheEdges) {
    CSwatch* a = AddSwatch(10, 4); // box (9..17, 4..8) in grid units
    m_wnd->RedrawNow();
    a->m_colour = gfx::Color(255, 0, 0, 255);
    m_wnd->RedrawConnectorStrips(a, false);
    const float z = 8;
    // Left strip: grid x 9..11 (grown by z/4); right strip: 15..17 plus z/2.
    EXPECT_TRUE(Same(Pixel(*m_wnd, int(10 * z), int(6 * z)), a->m_colour));
    EXPECT_TRUE(Same(Pixel(*m_wnd, int(16 * z), int(6 * z)), a->m_colour));
    EXPECT_FALSE(Same(Pixel(*m_wnd, int(13 * z), int(6 * z)), a->m_colour)) << "the middle is left";
}

// The only selected component's strips take in its connector labels, so a stale tag is drawn
// again whole; with two selected there are no tags and the strips stay at the edges.
TEST_F(RepaintTest, ConnectorStripsOfTheOnlySelectedComponentHoldItsLabels) {
    CSymbol* named = MakeSymbol(310, -1, -1);
    named->AddInput(2, 0, 1, "Frequency input");
    named->AddOutput(2, 6, 1, "Level out");
    auto* a = new CSwatch(m_synth.get(), Root(), named, 14, 10);
    Root()->GetContents()->AddInst(a);
    CSwatch* b = AddSwatch(20, 24);
    CSchematicModifier& m = m_wnd->m_modifier;
    const gfx::RectF in = m.ContentRectToClient(m.GetPinLabelRect(a, 0));
    const gfx::RectF out = m.ContentRectToClient(m.GetPinLabelRect(a, 1));
    const float z = 8;
    ASSERT_LT(in.X + 2, 13 * z - z / 4) << "the input tag reaches past the plain left strip";
    ASSERT_GT(out.GetRight() - 2, 22 * z + z / 4) << "the output tag reaches past the plain right strip";
    // Points along each tag, the far ends included.
    auto tagPoints = [](const gfx::RectF& r) {
        const int y = int(r.Y + r.Height / 2);
        return std::vector<POINT>{{int(r.X + 2), y}, {int(r.X + r.Width / 2), y}, {int(r.GetRight() - 2), y}};
    };
    const gfx::Color stale(255, 255, 0, 255);
    auto spoilTags = [&] {
        gfx::Graphics& g = *m_wnd->GetBackBuffer().GetGraphics();
        g.FillRectangle(gfx::SolidBrush(stale), in);
        g.FillRectangle(gfx::SolidBrush(stale), out);
    };

    m.Select(a, true);
    m_wnd->RedrawNow();
    spoilTags();
    m_wnd->RedrawConnectorStrips(a, false);
    SaveArtefact("connector_strips_labels.png");
    for (const gfx::RectF& r : {in, out})
        for (const POINT& p : tagPoints(r))
            EXPECT_FALSE(Same(Pixel(*m_wnd, p.x, p.y), stale)) << "tag pixel " << p.x << ", " << p.y;

    // Wide strips keep the labels too.
    spoilTags();
    m_wnd->RedrawConnectorStrips(a, true);
    for (const POINT& p : tagPoints(in))
        EXPECT_FALSE(Same(Pixel(*m_wnd, p.x, p.y), stale)) << "wide, tag pixel " << p.x;

    // Two selected: no tags, and the strips do not reach the far ends of the label areas.
    m.Select(b, true);
    ASSERT_EQ(m.GetSelection().size(), 2u);
    m_wnd->RedrawNow();
    spoilTags();
    m_wnd->RedrawConnectorStrips(a, false);
    EXPECT_TRUE(Same(Pixel(*m_wnd, int(in.X + 2), int(in.Y + in.Height / 2)), stale));
    EXPECT_TRUE(Same(Pixel(*m_wnd, int(out.GetRight() - 2), int(out.Y + out.Height / 2)), stale));
}

// The buffer draws its picture as it stands: a change is seen on the next copy, a release drops
// the picture, a new size starts a new one and a zero size copies nothing.
TEST(BackBufferTest, ReleaseAndChangeRules) {
    gfx::Bitmap screen(50, 40);
    gfx::Graphics onScreen(&screen);
    const gfx::Color red(255, 220, 0, 0), green(255, 0, 200, 0), white(255, 255, 255, 255);
    CBackBuffer buffer;
    EXPECT_TRUE(buffer.Blit(onScreen)) << "no size: nothing to draw";
    EXPECT_FALSE(buffer.HasPicture());

    buffer.SetSize(40, 30);
    EXPECT_FALSE(buffer.Blit(onScreen)) << "a new, empty picture";
    ASSERT_TRUE(buffer.HasPicture());
    buffer.GetGraphics()->Clear(red);
    onScreen.Clear(white);
    EXPECT_TRUE(buffer.Blit(onScreen));
    EXPECT_TRUE(Same(screen.GetPixel(10, 10), red));
    EXPECT_TRUE(Same(screen.GetPixel(45, 10), white)) << "only the picture's size";

    buffer.GetGraphics()->FillRectangle(gfx::SolidBrush(green), 0, 0, 20, 30);
    EXPECT_TRUE(buffer.Blit(onScreen));
    EXPECT_TRUE(Same(screen.GetPixel(10, 10), green)) << "the change is seen on the next copy";
    EXPECT_TRUE(Same(screen.GetPixel(30, 10), red));

    buffer.SetSize(40, 30);
    EXPECT_TRUE(buffer.HasPicture()) << "the same size keeps the picture";
    buffer.Release();
    EXPECT_FALSE(buffer.HasPicture());
    EXPECT_EQ(buffer.GetBitmap(), nullptr);
    EXPECT_FALSE(buffer.Blit(onScreen)) << "released: drawn again";
    buffer.GetGraphics()->Clear(red);
    EXPECT_TRUE(buffer.Blit(onScreen));
    EXPECT_TRUE(Same(screen.GetPixel(10, 10), red));

    buffer.SetSize(48, 30);
    EXPECT_FALSE(buffer.HasPicture()) << "a new size releases";
    buffer.SetSize(0, 0);
    onScreen.Clear(white);
    EXPECT_TRUE(buffer.Blit(onScreen));
    EXPECT_FALSE(buffer.HasPicture());
    EXPECT_TRUE(Same(screen.GetPixel(10, 10), white));
}

TEST_F(RepaintTest, SelectionLabelTexts) {
    CInstCustom* first = AddModule(Root(), 4, 4);
    CInstCustom* second = AddModule(Root(), 30, 4);
    CSchematicModifier& m = m_wnd->m_modifier;
    GetAppOptions()->m_showModuleStatistics = false;
    int copies = 0;
    EXPECT_EQ(m.GetSelectionLabelText(first, &copies), CString());
    EXPECT_EQ(copies, 1);
    first->m_nSyncId = second->m_nSyncId = 77;
    EXPECT_EQ(m.GetSelectionLabelText(first, &copies), CString("x2 "));
    EXPECT_EQ(copies, 2);

    first->m_nSyncId = second->m_nSyncId = 0;
    GetAppOptions()->m_showModuleStatistics = true;
    EXPECT_EQ(m.GetSelectionLabelText(second, nullptr), CString()) << "an empty module has no statistics";
    CSwatch* p = new CSwatch(m_synth.get(), first, Symbols()[kFloatPair], 1, 1);
    first->GetContents()->AddInst(p);
    CSwatch* q = new CSwatch(m_synth.get(), first, Symbols()[kFloatPair], 20, 1);
    first->GetContents()->AddInst(q);
    CInstCustom* inner = AddModule(first, 10, 10);
    Link(first, p, 0, q, 0);
    Link(first, q, 0, p, 0);
    (void)inner;
    EXPECT_EQ(m.GetSelectionLabelText(first, nullptr), CString("(3/2)"));
    GetAppOptions()->m_showModuleStatistics = false;
}

TEST_F(RepaintTest, SelectionOverlayTintsUnlessPlainView) {
    CSwatch* a = AddSwatch(4, 4);
    int x, y, w, h;
    a->GetRect(x, y, w, h, 8);
    m_wnd->m_modifier.Select(a, true);
    m_wnd->RedrawNow();
    SaveArtefact("selection_overlay.png");
    // The white selection outline on the box's left edge.
    auto isOutline = [](gfx::Color c) { return c.GetR() > 200 && c.GetG() > 200 && c.GetB() > 200; };
    EXPECT_TRUE(isOutline(Pixel(*m_wnd, x, y + h / 2)));

    m_wnd->m_bPlainView = 1;
    m_wnd->RedrawNow();
    EXPECT_FALSE(isOutline(Pixel(*m_wnd, x, y + h / 2))) << "no outline in the plain view";
    EXPECT_TRUE(Same(Pixel(*m_wnd, x + w / 2, y + h / 2), a->m_colour));
    EXPECT_TRUE(Same(Pixel(*m_wnd, 300, 230), gfx::Color(255, 255, 255, 255))) << "white background";
    EXPECT_EQ(m_wnd->m_modifier.m_bPlainDraw, 0) << "restored after the overlay";
    ASSERT_NE(GetModelServices().isWhiteBackground, nullptr);
    EXPECT_TRUE(GetModelServices().isWhiteBackground(m_synth.get())) << "links draw for white";
    m_wnd->m_bPlainView = 0;
    EXPECT_FALSE(GetModelServices().isWhiteBackground(m_synth.get()));
}

} // namespace

namespace {

using namespace editortest;

// Records the engine's single-redraw byte each time it is drawn.
class CFlagProbe : public CSwatch {
public:
    using CSwatch::CSwatch;
    void Draw(gfx::Graphics* g, float zoom, int x, int y) override {
        m_seen.push_back(GetSynth()->m_singleRedraw);
        CSwatch::Draw(g, zoom, x, y);
    }
    std::vector<int> m_seen;
};

// Redrawing one component sets the byte modules read to leave out badges and cached panels;
// a full redraw does not, and the byte is clear afterwards.
TEST_F(SchematicWndTest, RedrawingOneComponentSetsTheSingleRedrawByte) {
    auto* c = new CFlagProbe(m_synth.get(), Root(), Symbols()[kFloatPair], 4, 4);
    Root()->GetContents()->AddInst(c);
    gfx::Bitmap picture(320, 240);
    gfx::Graphics g(&picture);
    m_wnd->m_modifier.RedrawArea(g, gfx::RectF(0, 0, 320, 240), false);
    m_wnd->m_modifier.RedrawInstanceArea(g, gfx::RectF(0, 0, 320, 240), CInstRef(c));
    ASSERT_EQ(c->m_seen.size(), 2u);
    EXPECT_EQ(c->m_seen[0], 0);
    EXPECT_EQ(c->m_seen[1], 1);
    EXPECT_EQ(m_synth->m_singleRedraw, 0);
}

} // namespace
