// Hover feedback: the connector frame only where a link can start, and the mouse-over event
// only for a component that takes clicks at the pointer.
#include <vector>

#include "model/mouse_event.h"
#include "text_editor_fixture.h"

namespace editortest {
namespace {

// Writes down the kinds of mouse events it gets; takes clicks when asked to.
class CHoverProbe : public CSwatch {
public:
    using CSwatch::CSwatch;
    bool MouseClick(float, float) override { return m_takesClicks; }
    void MouseEvent(MouseEventRecord* r) override { kinds.push_back(r->kind); }
    bool m_takesClicks = false;
    std::vector<int> kinds;
};

class HoverTest : public TextEditorTest {
protected:
    CHoverProbe* AddProbe(int x, int y) {
        auto* c = new CHoverProbe(m_synth.get(), Root(), Symbols()[kFloatPair], BYTE(x), BYTE(y));
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // The client centre of a connector.
    POINT PinCentre(CInst* c, int pin) {
        const gfx::PointF p = m_wnd->m_modifier.ContentToClient(CInstRef(c).GetPinCentre(pin, Zoom()));
        return POINT{LONG(p.X), LONG(p.Y)};
    }
    float Zoom() const { return m_wnd->m_modifier.GetZoom(); }
};

TEST_F(HoverTest, TheConnectorFrameOnlyWhereALinkCanStart) {
    CHoverProbe* a = AddProbe(4, 6);
    CHoverProbe* b = AddProbe(20, 6);
    m_wnd->RedrawAll();
    const CHighlightBox& box = m_wnd->m_highlight[0];

    // Pin 1 is the output, pin 0 the input.
    POINT out = PinCentre(a, 1);
    m_wnd->HoverConnector(0, out.x, out.y);
    ASSERT_TRUE(box.m_bShown);
    gfx::RectF want = m_wnd->m_modifier.ContentRectToClient(CInstRef(a).GetPinRect(1, Zoom()));
    want.Inflate(Zoom(), Zoom());
    EXPECT_FLOAT_EQ(box.m_rect.X, want.X);
    EXPECT_FLOAT_EQ(box.m_rect.Width, want.Width);
    m_wnd->RedrawNow();
    SaveArtefact("hover_output_frame.png");

    const POINT in = PinCentre(b, 0);
    m_wnd->HoverConnector(0, in.x, in.y);
    EXPECT_FALSE(box.m_bShown) << "an input without links";

    Link(Root(), a, 0, b, 0);
    m_wnd->HoverConnector(0, in.x, in.y);
    EXPECT_TRUE(box.m_bShown) << "an input whose link can be moved";

    m_wnd->HoverConnector(0, 300, 300);
    EXPECT_FALSE(box.m_bShown);
}

TEST_F(HoverTest, TheMouseOverEventGoesOnlyToAComponentThatTakesTheClick) {
    CHoverProbe* takes = AddProbe(4, 6);
    CHoverProbe* ignores = AddProbe(20, 6);
    takes->m_takesClicks = true;
    auto centre = [&](CInst* c) {
        const gfx::RectF r = m_wnd->m_modifier.ContentRectToClient(CInstRef(c).GetRect(Zoom()));
        return POINT{LONG(r.X + r.Width / 2), LONG(r.Y + r.Height / 2)};
    };
    const POINT p = centre(takes), q = centre(ignores);
    m_wnd->HoverComponent(0, p.x, p.y);
    m_wnd->HoverComponent(0, q.x, q.y);
    EXPECT_EQ(takes->kinds, std::vector<int>{kMouseMove});
    EXPECT_TRUE(ignores->kinds.empty());
}

} // namespace
} // namespace editortest
