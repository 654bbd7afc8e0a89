// The schematic window offscreen: view transform rounding, whole redraws and component redraws
// through the back buffer, the module view's layers, and the stand-alone front-panel rules.
#include "editor/editor_fixture.h"
#include "platform/ui/keyboard.h"

namespace {

using namespace editortest;

TEST_F(SchematicWndTest, ViewTransformRoundsHalfUpTowardZero) {
    CSchematicModifier& m = m_wnd->m_modifier;
    const std::pair<float, float> zooms[] = {{0.4f, 1}, {0.3f, 1}, {2.5f, 3}, {7.5f, 8}, {7.49f, 7}, {-4, 1}};
    for (auto [in, out] : zooms) {
        m.SetZoom(in);
        EXPECT_EQ(m.GetZoom(), out) << in;
    }
    struct Origin {
        float x, y, ox, oy;
    };
    const Origin origins[] = {{10.5f, -3.2f, 11, -2}, {2.49f, 0.5f, 2, 1}, {-0.6f, -0.4f, 0, 0}};
    for (const Origin& o : origins) {
        m.SetViewOrigin(gfx::PointF(o.x, o.y));
        EXPECT_EQ(m.GetViewOrigin(), gfx::PointF(o.ox, o.oy)) << o.x << "," << o.y;
    }
    m.SetZoom(8);
    m.SetViewOrigin(gfx::PointF(40, 16));
    const gfx::PointF content = m.ClientToContent(POINT{0, 0});
    EXPECT_EQ(content, gfx::PointF(40, 16));
    EXPECT_EQ(content.X / m.GetZoom(), 5);
    EXPECT_EQ(content.Y / m.GetZoom(), 2);
    m.ScrollBy(-100, 4);
    EXPECT_EQ(m.GetViewOrigin(), gfx::PointF(0, 20)) << "clamped at zero on that axis only";
}

TEST_F(SchematicWndTest, ViewDrawsGridComponentsAndLinks) {
    CSwatch* a = AddSwatch(3, 3);
    CSwatch* b = AddSwatch(20, 12);
    Link(Root(), a, 0, b, 0);
    m_wnd->RedrawNow();
    ASSERT_TRUE(m_wnd->GetBackBuffer().HasPicture());
    SaveArtefact("schematic_view.png");

    // Every fifth grid line is dark, the others light; empty world is grey 212.
    EXPECT_TRUE(Same(Pixel(*m_wnd, 40, 204), gfx::Color(255, 192, 192, 192)));
    EXPECT_TRUE(Same(Pixel(*m_wnd, 48, 204), gfx::Color(255, 205, 205, 205)));
    EXPECT_TRUE(Same(Pixel(*m_wnd, 44, 204), gfx::Color(255, 212, 212, 212)));
    // The components.
    int x, y, w, h;
    a->GetRect(x, y, w, h, 8);
    EXPECT_TRUE(Same(Pixel(*m_wnd, x + w / 2, y + h / 2), a->m_colour));
    // The link: a pixel on its straight path differs from the world under it.
    CLinkRef link(Root()->GetContents()->GetLink(0));
    const gfx::PointF s = link.GetStartPoint(8), e = link.GetEndPoint(8);
    const int mx = int((s.X + e.X) / 2), my = int((s.Y + e.Y) / 2);
    bool inked = false;
    for (int dy = -1; dy <= 1; ++dy)
        inked |= !Same(Pixel(*m_wnd, mx, my + dy), gfx::Color(255, 212, 212, 212)) &&
                 !Same(Pixel(*m_wnd, mx, my + dy), gfx::Color(255, 205, 205, 205)) &&
                 !Same(Pixel(*m_wnd, mx, my + dy), gfx::Color(255, 192, 192, 192));
    EXPECT_TRUE(inked) << "link at " << mx << "," << my;
}

TEST_F(SchematicWndTest, ComponentRedrawChangesOnlyItsGrownRectangle) {
    CSwatch* a = AddSwatch(4, 4);
    CSwatch* b = AddSwatch(20, 10);
    m_wnd->RedrawNow();
    const int builds = m_wnd->GetBufferBuildCount();
    const gfx::Bitmap& buffer = *m_wnd->GetBackBuffer().GetBitmap();
    std::vector<gfx::Color> before;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            before.push_back(buffer.GetPixel(x, y));

    a->m_colour = gfx::Color(255, 20, 160, 40);
    b->m_colour = gfx::Color(255, 20, 20, 160); // changed, not asked for: must stay old
    RedrawRequest request;
    request.component = a;
    m_synth->RequestRedraw(request);
    ProcessGuiEvents(0); // the request is drawn from the event loop

    EXPECT_EQ(m_wnd->GetBufferBuildCount(), builds) << "no rebuild of the whole buffer";
    SaveArtefact("component_redraw.png");
    int x, y, w, h;
    a->GetRect(x, y, w, h, 8);
    // Grown by z/4 on every side and a further z/2 to the right.
    const int left = x - 2, top = y - 2, right = x + w + 2 + 4, bottom = y + h + 2;
    int changedInside = 0;
    for (int py = 0; py < 240; ++py)
        for (int px = 0; px < 320; ++px) {
            const bool changed = !Same(buffer.GetPixel(px, py), before[size_t(py * 320 + px)]);
            const bool inside = px >= left && px < right && py >= top && py < bottom;
            if (changed && !inside)
                ADD_FAILURE() << "pixel outside the grown rectangle changed at " << px << "," << py;
            changedInside += changed && inside;
        }
    EXPECT_GT(changedInside, w * h / 2);
    EXPECT_TRUE(Same(buffer.GetPixel(x + w / 2, y + h / 2), a->m_colour));
    int bx, by, bw, bh;
    b->GetRect(bx, by, bw, bh, 8);
    EXPECT_FALSE(Same(buffer.GetPixel(bx + bw / 2, by + bh / 2), b->m_colour));

    // During a rubber band the request draws nothing.
    m_wnd->m_bRubberBand = 1;
    a->m_colour = gfx::Color(255, 250, 250, 0);
    m_synth->RequestRedraw(request);
    ProcessGuiEvents(0);
    EXPECT_FALSE(Same(buffer.GetPixel(x + w / 2, y + h / 2), a->m_colour));
    EXPECT_FALSE(m_wnd->IsIdleForBackground());
    m_wnd->m_bRubberBand = 0;

    // A rectangle outside the component draws nothing.
    m_wnd->RedrawComponentRect(CInstRef(a), RECT{300, 200, 310, 210});
    EXPECT_FALSE(Same(buffer.GetPixel(x + w / 2, y + h / 2), a->m_colour));
    EXPECT_EQ(m_wnd->m_bRedrawAllPending, 0);
}

TEST_F(SchematicWndTest, StandAloneFrontPanelRules) {
    g_isStandaloneExe = true;
    m_synth->m_bPanelView = 1;
    CSwatch* plain = AddSwatch(4, 4, "Knob");
    CSwatch* unnamed = AddSwatch(4, 14);
    CInstCustom* module = AddModule(Root(), 20, 4);
    m_wnd->RedrawNow();
    SaveArtefact("front_panel.png");

    // Black background, no grid line where the schematic would have a dark one.
    EXPECT_TRUE(Same(Pixel(*m_wnd, 40, 204), gfx::Color(255, 0, 0, 0)));
    EXPECT_TRUE(Same(Pixel(*m_wnd, 300, 230), gfx::Color(255, 0, 0, 0)));

    CSchematicModifier& m = m_wnd->m_modifier;
    ASSERT_TRUE(m.IsFrontPanelMode());
    const float z = m.GetZoom();
    CInstRef hit;
    const gfx::RectF body = CInstRef(plain).GetRect(z);
    EXPECT_FALSE(m.HitTestInstance(int(body.X + body.Width / 2), int(body.Y + body.Height / 2), &hit))
        << "plain components are not hit on their bodies";
    const gfx::RectF label = CInstRef(plain).GetCaptionRect(m_wnd.get(), z);
    ASSERT_TRUE(m.HitTestInstance(int(label.X + label.Width / 2), int(label.Y + label.Height / 2), &hit));
    EXPECT_EQ(hit.m_pInst, plain);

    const gfx::RectF noName = CInstRef(unnamed).GetCaptionRect(m_wnd.get(), z);
    const int lx = int(noName.X + 2), ly = int(noName.Y + noName.Height / 2);
    EXPECT_FALSE(m.HitTestInstance(lx, ly, &hit));
    ui::SetKeyDown(0x11, true); // Ctrl, as the window's key events record it
    EXPECT_TRUE(m.HitTestInstance(lx, ly, &hit));
    EXPECT_EQ(hit.m_pInst, unnamed);
    ui::SetKeyDown(0x11, false);

    const gfx::RectF box = CInstRef(module).GetRect(z);
    ASSERT_TRUE(m.HitTestInstance(int(box.X + 2), int(box.Y + box.Height / 2), &hit));
    EXPECT_EQ(hit.m_pInst, module) << "modules are hit on their bodies";
}

// The window has the shown module draw its own inside: in the editor a component parked at grid
// (255, 255) hides the inside, nothing of it is drawn, yet the paint leaves the module's lock bit
// alone; the player always draws (it draws only the panels of sub-modules, so no plain component
// shows there).
TEST_F(SchematicWndTest, TheShownModuleDrawsItsInside) {
    const struct {
        const char* name;
        bool standalone;
        bool parked;
        bool hidden;
    } cases[] = {{"editor", false, false, false},
                 {"editor, parked", false, true, true},
                 {"player, parked", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_isStandaloneExe = c.standalone;
        CSwatch* shown = AddSwatch(3, 3);
        CSwatch* parked = c.parked ? AddSwatch(255, 255) : nullptr;
        m_wnd->RedrawNow();
        EXPECT_FALSE(Root()->IsType543()) << "a paint changed saved data";
        EXPECT_EQ(CInstRef(Root()).IsProtected(), c.parked);
        if (!c.standalone) {
            int x, y, w, h;
            shown->GetRect(x, y, w, h, 8);
            EXPECT_EQ(Same(Pixel(*m_wnd, x + w / 2, y + h / 2), shown->m_colour), !c.hidden);
        }
        if (parked)
            Root()->GetContents()->DeleteInst(parked);
        Root()->GetContents()->DeleteInst(shown);
    }
    g_isStandaloneExe = false;
}

TEST_F(SchematicWndTest, PaintGivesUpOnAPictureThatCannotBeMade) {
    m_wnd->OnSize(0, 60000, 60000);
    m_wnd->RedrawAll();
    EXPECT_TRUE(m_wnd->HasPaintFailed());
    EXPECT_FALSE(m_wnd->GetBackBuffer().HasPicture());
    m_wnd->OnSize(0, 0, 0);
    m_wnd->RedrawAll(); // a zero-sized buffer is done at once
    m_wnd->OnSize(0, 320, 240);
    m_wnd->RedrawNow();
    EXPECT_TRUE(m_wnd->GetBackBuffer().HasPicture());
}

TEST_F(SchematicWndTest, MenuCallbackRunsOnceForTheFirstCommand) {
    static std::vector<std::pair<CInst*, int>> calls;
    calls.clear();
    CSwatch* a = AddSwatch(1, 1);
    m_wnd->SetMenuCallback([](CInst* inst, int id) { calls.emplace_back(inst, id); }, a);
    m_wnd->SendCommand(64003);
    m_wnd->SendCommand(64004);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(static_cast<CInst*>(a), 3));
    m_wnd->SetMenuCallback([](CInst* inst, int id) { calls.emplace_back(inst, id); }, a);
    m_wnd->SendCommand(100); // not from the menu: still consumed
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].second, 100 - 64000);
}

} // namespace
