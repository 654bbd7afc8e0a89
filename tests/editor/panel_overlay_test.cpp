// The front-panel editing overlay drawn on a picture kept for review, with pixel probes: outlines,
// the grip mark, the selection frame, the readout above or below the selection, the off-panel
// markers on each side and the panel's edge lines; the readout's text in both measuring modes and
// the rectangle the window repaints.
#include <algorithm>
#include <string>

#include "common/app_options.h"
#include "editor/panel_fixture.h"
#include "support/test_env.h"

namespace paneledit {
namespace {

const gfx::Color kBackground(255, 100, 100, 100);

int Brightness(gfx::Color c) {
    return (c.GetR() + c.GetG() + c.GetB()) / 3;
}
bool IsRed(gfx::Color c) {
    return c.GetR() > 200 && c.GetG() < 90 && c.GetB() < 90;
}

class PanelOverlayTest : public PanelEditTest {
protected:
    void SetUp() override {
        PanelEditTest::SetUp();
        m_pixels = GetAppOptions()->m_showMeasurementsInPixels;
        m_defaultZoom = GetAppOptions()->m_defaultZoom;
        m_sel.Rebuild(m_module);
    }
    void TearDown() override {
        GetAppOptions()->m_showMeasurementsInPixels = m_pixels;
        GetAppOptions()->m_defaultZoom = m_defaultZoom;
        PanelEditTest::TearDown();
    }
    // The overlay at zoom 8 with the view at (0, 0): panel pixel (0, 0) is picture pixel (40, 40).
    void Draw(const char* name) {
        m_picture = std::make_unique<gfx::Bitmap>(340, 240);
        {
            gfx::Graphics g(m_picture.get());
            g.Clear(kBackground);
            m_sel.DrawOverlay(&g, kZoom, 0, 0);
            // The transform is given back.
            EXPECT_TRUE(g.GetTransform().IsIdentity());
        }
        m_picture->Save(testenv::ArtefactDir() + "/" + name);
    }
    gfx::Color At(float px, float py) const {
        return m_picture->GetPixel(kOriginX + int(px), kOriginY + int(py));
    }
    // The brightest pixel of a panel-pixel rectangle.
    int MaxBrightness(float left, float top, float right, float bottom) const {
        int best = 0;
        for (int y = int(top); y < int(bottom); ++y)
            for (int x = int(left); x < int(right); ++x)
                best = std::max(best, Brightness(At(float(x), float(y))));
        return best;
    }
    bool AnyRed(float left, float top, float right, float bottom) const {
        for (int y = int(top); y < int(bottom); ++y)
            for (int x = int(left); x < int(right); ++x)
                if (IsRed(At(float(x), float(y))))
                    return true;
        return false;
    }

    CGuiSelection m_sel;
    std::unique_ptr<gfx::Bitmap> m_picture;
    bool m_pixels = true;
    float m_defaultZoom = 8;
};

TEST_F(PanelOverlayTest, OneSelectedItemHasItsOutlineGripAndReadoutAbove) {
    m_sel.SetSelection(Items({m_g}), false);
    Draw("panel_overlay_one_selected.png");
    // G spans panel pixels (112, 16) to (144, 40): a white outline, the blue grip mark on its
    // bottom-right corner, no selection frame.
    EXPECT_GT(Brightness(At(128, 16)), 240);
    const gfx::Color grip = At(144, 36);
    EXPECT_GT(grip.GetB(), grip.GetR() + 60) << "grip " << std::hex << grip.GetValue();
    // The readout (112, 4.8, 160, 11.2) above it shows white text; nothing is written below.
    EXPECT_EQ(m_sel.GetReadoutRect(kZoom), gfx::RectF(112, 16 - 11.2f, 160, 11.2f));
    EXPECT_GT(MaxBrightness(112, 5, 200, 15), 230);
    EXPECT_LT(MaxBrightness(146, 42, 200, 54), 160);
    // Unselected items keep a faint dashed outline: lighter than the background, not white.
    const int faint = MaxBrightness(30, 23, 82, 26);
    EXPECT_GT(faint, 110);
    EXPECT_LT(faint, 240);
}

TEST_F(PanelOverlayTest, SeveralSelectedHaveAFrameAndNoGrip) {
    // Without the frame the row under G holds nothing bright; with A and G selected the dashed
    // frame of their bounds (16, 16) to (144, 48) runs there.
    m_sel.SetSelection(Items({m_g}), false);
    Draw("panel_overlay_frame_absent.png");
    EXPECT_LT(MaxBrightness(90, 47, 140, 50), 140);
    m_sel.SetSelection(Items({m_a, m_g}), false);
    Draw("panel_overlay_several_selected.png");
    EXPECT_GT(MaxBrightness(90, 47, 140, 50), 170);
    const gfx::Color grip = At(144, 36);
    EXPECT_LE(grip.GetB(), grip.GetR() + 10) << "no grip mark with two selected";
}

TEST_F(PanelOverlayTest, ReadoutGoesBelowASelectionNearTheTop) {
    m_a->m_posY = 1;
    m_sel.SetSelection(Items({m_a}), false);
    // A's top at 8 pixels is less than the readout's 11.2: the readout goes under A.
    EXPECT_EQ(m_sel.GetReadoutRect(kZoom), gfx::RectF(16, 40, 160, 11.2f));
    EXPECT_EQ(m_sel.GetResizeGripRect(kZoom), gfx::RectF(62, 38, 4, 4));
    Draw("panel_overlay_readout_below.png");
    EXPECT_GT(MaxBrightness(66, 41, 170, 51), 230);
    EXPECT_LT(MaxBrightness(16, 0, 170, 7), 160);
    m_sel.ClearSelection();
    EXPECT_EQ(m_sel.GetReadoutRect(kZoom), gfx::RectF());
    EXPECT_EQ(m_sel.GetResizeGripRect(kZoom), gfx::RectF());
}

TEST_F(PanelOverlayTest, OffPanelMarkersOnEachSide) {
    // The panel spans (0, 0) to (192, 128); G is 4 x 3 units (32 x 24 pixels).
    const struct {
        float x, y;              // G's place, grid units
        const char* name;
        float mx, my;            // a pixel of the marker
        float ox, oy;            // a pixel of the marker's other stroke, or of none
        bool other;
    } cases[] = {
        {-10, 2, "left", -1, 28, -1, 10, false},          // a stroke along the left, G's span
        {30, 2, "right", 193, 28, 193, 100, false},
        {14, -6, "above", 128, -1, 20, -1, false},
        {14, 20, "below", 128, 129, 20, 129, false},
        {-10, -6, "above_left", -1, 4, 4, -1, true},      // a corner mark of two strokes
        {30, 20, "below_right", 193, 124, 188, 129, true},
    };
    for (const auto& c : cases) {
        m_g->m_posX = c.x;
        m_g->m_posY = c.y;
        Draw((std::string("panel_overlay_off_panel_") + c.name + ".png").c_str());
        EXPECT_TRUE(IsRed(At(c.mx, c.my))) << c.name;
        EXPECT_EQ(IsRed(At(c.ox, c.oy)), c.other) << c.name;
    }
    // Overlapping only the inner band of one unit along the edge: no marker.
    m_g->m_posX = 23.5f;
    m_g->m_posY = 2;
    Draw("panel_overlay_off_panel_band.png");
    EXPECT_FALSE(AnyRed(-4, -4, 200, 132));
}

TEST_F(PanelOverlayTest, ASetSideFlagDropsThatEdgeLineButNotItsGrips) {
    Draw("panel_overlay_all_edges.png");
    const gfx::Color withLine = At(40, -1);
    const int leftEdge = Brightness(At(-1, 40));
    const int topGrips = MaxBrightness(92, -2, 101, 1);
    m_gui->m_flags |= 2;
    Draw("panel_overlay_top_flag_set.png");
    EXPECT_GT(Brightness(At(40, -1)), Brightness(withLine) + 10) << "no dark top line";
    EXPECT_EQ(Brightness(At(-1, 40)), leftEdge) << "the left line stays";
    EXPECT_GT(MaxBrightness(92, -2, 101, 1), 150) << "the top grips stay";
    EXPECT_GT(topGrips, 150);
}

TEST_F(PanelOverlayTest, ReadoutTextInBothMeasuringModes) {
    m_g->m_posX = 2.5f;
    m_g->m_posY = 1.5f;
    const struct {
        bool pixels;
        float defaultZoom;
        std::vector<CInstGuiObject*> selected;
        const char* moduleCaption;
        float gx;
        const char* text;
    } cases[] = {
        {true, 8, {m_g}, "Panel", 2.5f, "Panel (20,12) pxl"},
        {false, 8, {m_g}, "Panel", 2.5f, "Panel (2.5,1.5) sqr"},
        {true, 8, {m_g, m_d}, "Panel", 2.5f, "Panel, Knobs (16,12) pxl"},
        {false, 8, {m_d, m_g}, "Panel", 2.5f, "Knobs, Panel (2,1.5) sqr"},
        {false, 8, {m_g}, "", 2.5f, "(2.5,1.5) sqr"},
        {false, 8, {m_g, m_d}, "", 2.5f, "Knobs (2,1.5) sqr"},
        {false, 8, {m_g}, "", 1.0f / 3, "(0.33,1.5) sqr"},
        {true, 10, {m_g}, "", 1.0f / 3, "(3.33,15) pxl"},
        {true, 8, {m_g}, "", -0.125f, "(-1,12) pxl"},
        {false, 8, {m_g}, "", -0.125f, "(-0.13,1.5) sqr"},
    };
    for (const auto& c : cases) {
        GetAppOptions()->m_showMeasurementsInPixels = c.pixels;
        GetAppOptions()->m_defaultZoom = c.defaultZoom;
        m_module->m_caption = c.moduleCaption;
        m_g->m_posX = c.gx;
        std::vector<GuiItem> items;
        for (CInstGuiObject* o : c.selected)
            items.emplace_back(o);
        m_sel.SetSelection(items, false);
        EXPECT_EQ(std::string(m_sel.GetReadoutText(16).GetString()), c.text);
    }
    m_sel.ClearSelection();
    EXPECT_TRUE(m_sel.GetReadoutText(16).IsEmpty());
}

TEST_F(PanelOverlayTest, InvalidRectangleCoversSelectionReadoutAndMarkers) {
    const struct {
        CInstGuiObject* selected;
        float gx;
        float viewX, viewY;
        RECT want;
    } cases[] = {
        {m_g, 14, 0, 0, {150, 43, 314, 82}},     // G and the readout above it
        {m_g, 14, 10, 20, {140, 24, 304, 62}},   // moved by the view
        {m_g, 30, 0, 0, {222, 43, 442, 82}},     // off the panel: reaching back to it
        {m_d, 0, 0, 0, {54, 107, 218, 146}},     // D's sub-panel with two areas
    };
    for (const auto& c : cases) {
        if (c.selected == m_g)
            m_g->m_posX = c.gx;
        m_sel.SetSelection(Items({c.selected}), false);
        const RECT r = m_sel.GetInvalidRect(kZoom, c.viewX, c.viewY);
        EXPECT_EQ(r.left, c.want.left) << c.gx;
        EXPECT_EQ(r.top, c.want.top) << c.gx;
        EXPECT_EQ(r.right, c.want.right) << c.gx;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.gx;
    }
}

} // namespace
} // namespace paneledit
