// Hover feedback: the action-bar item's tooltip and its redraws, the connector frame only where a
// link can start, and the mouse-over event only for a component that takes clicks at the pointer.
#include <QMouseEvent>

#include <algorithm>
#include <vector>

#include "model/mouse_event.h"
#include "platform/ui/popup_menu.h"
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
    // The client centre of the action bar's cell i and the cell itself (client pixels).
    gfx::RectF Cell(int i) const { return m_wnd->m_modifier.ContentRectToClient(m_wnd->m_modifier.GetActionCellRectAt(i)); }
    POINT CellCentre(int i) const {
        const gfx::RectF r = Cell(i);
        return POINT{LONG(r.X + r.Width / 2), LONG(r.Y + r.Height / 2)};
    }
    static bool Covers(const RECT& outer, const gfx::RectF& r) {
        return outer.left <= LONG(r.X) && outer.top <= LONG(r.Y) && outer.right >= LONG(r.GetRight()) &&
               outer.bottom >= LONG(r.GetBottom());
    }
    // A move of the pointer over the window as the mouse reports it.
    void MoveMouse(POINT p) {
        auto* w = static_cast<QWidget*>(m_wnd->GetWidget());
        POINT screen = p;
        m_wnd->ClientToScreen(&screen);
        m_cursor.m_pos = screen;
        QMouseEvent move(QEvent::MouseMove, QPointF(p.x, p.y), QPointF(screen.x, screen.y), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    // A right press opens the context menu: it closes at once without a choice.
    class CNoChoice : public ui::PopupMenuBackend {
    public:
        UINT Track(const CPopupMenu&, POINT, UINT) override { return 0; }
        int GetMenuItemHeight() override { return 18; }
    };
    void PressRight(POINT p) {
        CNoChoice menus;
        ui::SetPopupMenuBackend(&menus);
        auto* w = static_cast<QWidget*>(m_wnd->GetWidget());
        POINT screen = p;
        m_wnd->ClientToScreen(&screen);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p.x, p.y), QPointF(screen.x, screen.y),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p.x, p.y), QPointF(screen.x, screen.y),
                            Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        ui::SetPopupMenuBackend(nullptr);
    }
};

TEST_F(HoverTest, ABarItemHoverRedrawsOnlyTheOldAndTheNewItemAndNamesTheItem) {
    CHoverProbe* a = AddProbe(4, 6);
    m_wnd->m_modifier.Select(CInstRef(a), true);
    m_wnd->RedrawAll();
    const CKvToolTipCtrl& tip = m_wnd->m_toolTip.m_tip;
    // A single plain component: Delete, Set Name, Make Module.
    ASSERT_GE(m_wnd->m_modifier.GetActionCount(), 3);

    struct Step {
        int from, to;
        const char* name;
    };
    for (const Step& s : {Step{0, 1, "Set Name"}, Step{1, 0, "Delete"}, Step{0, 2, "Make Module"}}) {
        SCOPED_TRACE(s.name);
        const POINT p = CellCentre(s.from), q = CellCentre(s.to);
        m_wnd->HoverActionBar(0, p.x, p.y);
        m_log->cached.clear();
        m_wnd->HoverActionBar(0, q.x, q.y);
        EXPECT_EQ(m_wnd->m_nHoverBarItem, s.to);
        ASSERT_EQ(m_log->cached.size(), 1u) << "one redraw for the two items";
        const RECT& r = m_log->cached.front();
        EXPECT_TRUE(Covers(r, Cell(s.from)) && Covers(r, Cell(s.to)));
        // Nothing beyond the two cells but the small margin.
        const int lo = std::min(s.from, s.to), hi = std::max(s.from, s.to);
        EXPECT_LT(r.right, LONG(Cell(hi).GetRight() + Zoom()));
        EXPECT_GT(r.left, LONG(Cell(lo).X - Zoom()));
        EXPECT_EQ(tip.m_strText, CString(s.name));
        EXPECT_TRUE(tip.m_bActive);
        EXPECT_EQ(tip.m_rcTool.left, LONG(Cell(s.to).X + 0.5f));
        EXPECT_EQ(tip.m_rcTool.bottom, LONG(Cell(s.to).GetBottom() + 0.5f));
        EXPECT_FLOAT_EQ(m_wnd->m_rcBarPreview.X, Cell(s.to).X);
    }
    // Staying on the item redraws nothing.
    m_log->cached.clear();
    const POINT same = CellCentre(2);
    m_wnd->HoverActionBar(0, same.x + 1, same.y);
    EXPECT_TRUE(m_log->cached.empty());
    m_wnd->RedrawNow();
    SaveArtefact("hover_bar_item.png");

    // Leaving the bar drops the preview and the tip.
    m_wnd->HoverActionBar(0, 300, 300);
    EXPECT_EQ(m_wnd->m_nHoverBarItem, -1);
    EXPECT_TRUE(m_wnd->m_rcBarPreview.IsEmptyArea());
    EXPECT_FALSE(tip.m_bActive);
}

TEST_F(HoverTest, AResetLeavesNoItemPreviewFrameOrTipBehind) {
    CHoverProbe* a = AddProbe(4, 6);
    m_wnd->m_modifier.Select(CInstRef(a), true);
    m_wnd->RedrawAll();
    const POINT item = CellCentre(1), out = PinCentre(a, 1);
    m_wnd->HoverConnector(0, out.x, out.y);
    m_wnd->HoverActionBar(0, item.x, item.y);
    ASSERT_FALSE(m_wnd->m_rcBarPreview.IsEmptyArea());
    ASSERT_TRUE(m_wnd->m_highlight[0].m_bShown);
    m_wnd->ResetState();
    EXPECT_EQ(m_wnd->m_nHoverBarItem, -1);
    EXPECT_TRUE(m_wnd->m_rcBarPreview.IsEmptyArea()) << "no preview drawn for an item nobody hovers";
    EXPECT_FALSE(m_wnd->m_highlight[0].m_bShown);
    EXPECT_FALSE(m_wnd->m_toolTip.m_tip.m_bActive);
    EXPECT_EQ(m_wnd->m_toolTip.m_nShowTime, 60000);
}

TEST_F(HoverTest, LinkSelectedWithSeveralComponentsProposesTheChainUntilThePointerLeaves) {
    CHoverProbe* a = AddProbe(4, 6);
    CHoverProbe* b = AddProbe(30, 6);
    m_wnd->m_modifier.Select(CInstRef(a), true);
    m_wnd->m_modifier.Select(CInstRef(b), true);
    m_wnd->RedrawAll();
    ASSERT_EQ(m_wnd->m_modifier.GetActionCode(2), 4) << "Link Selected is the third item";

    const POINT first = CellCentre(0), link = CellCentre(2);
    m_wnd->HoverActionBar(0, first.x, first.y);
    EXPECT_TRUE(m_wnd->m_proposedLinks.empty());
    m_log->cached.clear();
    m_wnd->HoverActionBar(0, link.x, link.y);
    ASSERT_EQ(m_wnd->m_proposedLinks.size(), 1u);
    EXPECT_EQ(m_wnd->m_proposedLinks.front(), CLinkProposal(CInstRef(a), 1, CInstRef(b), 0));
    EXPECT_EQ(m_wnd->m_toolTip.m_tip.m_strText, CString("Link Selected"));
    // The proposals change: the whole selection area is redrawn, not just the two items.
    const RECT area = m_wnd->GetSelectionArea(true);
    bool selectionRedrawn = false;
    for (const RECT& r : m_log->cached)
        selectionRedrawn |= r.left == area.left && r.top == area.top && r.right == area.right && r.bottom == area.bottom;
    EXPECT_TRUE(selectionRedrawn);
    EXPECT_FALSE(m_wnd->m_bHoldComponentRedraws);

    m_wnd->HoverActionBar(0, first.x, first.y);
    EXPECT_TRUE(m_wnd->m_proposedLinks.empty()) << "another item";
    m_wnd->HoverActionBar(0, link.x, link.y);
    m_wnd->HoverActionBar(0, 300, 300);
    EXPECT_TRUE(m_wnd->m_proposedLinks.empty()) << "off the bar";
}

TEST_F(HoverTest, TheWindowsMouseMessagesReachTheTooltip) {
    EXPECT_EQ(m_wnd->OnCreate(), 0);
    ASSERT_TRUE(m_wnd->m_toolTip.m_tip.HasWindow()) << "made with the window";
    CHoverProbe* a = AddProbe(4, 6);
    m_wnd->m_modifier.Select(CInstRef(a), true);
    m_wnd->RedrawAll();
    const CKvToolTipCtrl& tip = m_wnd->m_toolTip.m_tip;

    // The first move onto the item sets the tip up, the next one inside it arms the delay.
    const POINT p = CellCentre(1);
    MoveMouse(p);
    EXPECT_EQ(m_wnd->m_nHoverBarItem, 1);
    EXPECT_EQ(tip.m_strText, CString("Set Name"));
    MoveMouse(POINT{p.x + 1, p.y});
    EXPECT_EQ(tip.m_nShowTimer, 1u);
    // Any press hides it and starts the quick-mode reset.
    PressRight(POINT{p.x + 1, p.y});
    EXPECT_EQ(tip.m_nShowTimer, 0u);
    EXPECT_NE(tip.m_nResetTimer, 0u);
    // Off the bar the tip is switched off.
    MoveMouse(POINT{300, 300});
    EXPECT_FALSE(tip.m_bActive);
    EXPECT_EQ(m_wnd->m_nHoverBarItem, -1);
}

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
