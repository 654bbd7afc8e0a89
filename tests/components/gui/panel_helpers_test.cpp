// The tag box on an image, and the monitor rectangle on the screens the platform reports.
#include <gtest/gtest.h>

#include "components/gui/monitor_rect.h"
#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/wnd.h"

namespace {

CQtApplication* App() {
    static int argc = 1;
    static char name[] = "components_gui_tests";
    static char* argv[] = {name, nullptr};
    // One application a process: another suite of the program may have made it already.
    static CQtApplication* app =
        CQtApplication::Instance() ? CQtApplication::Instance() : new CQtApplication(argc, argv);
    return app;
}

bool IsColour(gfx::Color p, BYTE r, BYTE g, BYTE b) {
    return p.GetA() == 255 && p.GetR() == r && p.GetG() == g && p.GetB() == b;
}

// Size 10 at centre 50, top 20: box (30, 20) .. (70, 30), corners of radius 2.5.
TEST(PanelHelpersTest, TagBoxIsFourSizesWideAndRedWhenHighlighted) {
    for (bool highlighted : {false, true}) {
        gfx::Bitmap bitmap(100, 50);
        gfx::Graphics g(&bitmap);
        DrawTagBox(&g, "", 50, 20, 10, highlighted);
        const gfx::Color inside = bitmap.GetPixel(33, 25);
        EXPECT_TRUE(highlighted ? IsColour(inside, 255, 128, 128) : IsColour(inside, 255, 255, 255));
        EXPECT_EQ(bitmap.GetPixel(28, 25).GetA(), 0) << "left of the box";
        EXPECT_EQ(bitmap.GetPixel(72, 25).GetA(), 0) << "right of the box";
        EXPECT_EQ(bitmap.GetPixel(50, 32).GetA(), 0) << "below the box";
        EXPECT_LT(bitmap.GetPixel(30, 20).GetA(), 128) << "rounded corner";
    }
}

TEST(PanelHelpersTest, PlainTagTextMayRunWiderThanTheBox) {
    gfx::Bitmap plain(200, 40);
    gfx::Graphics g(&plain);
    DrawTagBox(&g, "MMMMMMM", 100, 10, 10, false);
    // The plain form lays its text out 8 sizes wide: ink right of the 40-pixel box.
    bool beyond = false;
    for (int y = 10; y < 20; ++y)
        for (int x = 72; x < 140; ++x)
            beyond |= plain.GetPixel(x, y).GetA() > 0;
    EXPECT_TRUE(beyond);
}

TEST(PanelHelpersTest, OneMonitorGivesTheDesktop) {
    App();
    CWnd window;
    window.Create(nullptr, RECT{-500, -400, -300, -300});
    const RECT r = GetMonitorRect(&window);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_GT(r.right, 0);
    EXPECT_GT(r.bottom, 0);
    EXPECT_EQ(g_monitorRect.right - g_monitorRect.left, 0) << "no second monitor";
    const RECT none = GetMonitorRect(nullptr);
    EXPECT_EQ(none.right, r.right);
}

} // namespace
