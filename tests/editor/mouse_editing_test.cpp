// Editing with the mouse, offscreen with synthetic events: moving the selection (scrolling,
// the world's edge, parking over a toolbox), toolbox drops, link-end and bend-point drags, and
// the hovered link with its menu commands. Pictures at press, mid-drag and release are kept.
#include <string>

#include "common/app_options.h"
#include "editor/editor_fixture.h"
#include "editor/model/toolbox_item.h"
#include "editor/window/toolbox_drag_image.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "platform/ui/cmd_ui.h"
#include "platform/ui/keyboard.h"
#include "support/test_env.h"

namespace {

using namespace editortest;

// Stands for the toolbox: a top-level window that takes drop targets as the toolbox does.
class CToolboxStandIn : public CWnd, public IToolboxDropSource {
public:
    void SetSchematicWnd(IToolboxDropTarget* /*target*/) override {}
    // Keeps just the latest offer. A test can therefore show that a later drag offered nothing by
    // finding the earlier list unchanged.
    void OfferComponents(POINT /*screen*/, const std::vector<CInstRef>& components) override {
        m_offered = components;
    }
    std::vector<CInstRef> m_offered;
};

// Fixture for driving the window with hand-made mouse events. Its helpers turn grid positions,
// pins and component boxes into client points, Drag plays a whole gesture, and UndoAll counts what
// the gesture recorded. Positions are worked out from the current zoom and view origin, so take a
// point after any scrolling or move, not before.
class MouseEditingTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        m_autoLink = GetAppOptions()->m_enableAutoLink;
        // With automatic linking on, dragging a single component starts link proposals on a timer,
        // which could add links to tests that count undo steps. The one test about proposals
        // switches it back on; TearDown restores the user's value.
        GetAppOptions()->m_enableAutoLink = false;
        // Starts the selection drag directly from the press, so a test can look at
        // m_bDraggingSelection right after OnLButtonDown.
        m_wnd->m_beginSelectionDrag = [this](POINT p) { m_wnd->BeginSelectionDrag(p); };
    }
    void TearDown() override {
        GetAppOptions()->m_enableAutoLink = m_autoLink;
        // The key state outlives a single test, so a key left down here would change how the next
        // test's clicks are read.
        ui::ClearKeyState();
        m_wnd->ResetState();
        m_toolbox.reset();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // A component with one input, pin 0, and one output, pin 1. The link tests use these pin
    // numbers throughout.
    CInstRef Float(int x, int y) { return CInstRef(Add(Root(), kFloatPair, x, y)); }
    // The client point of a grid point's centre, at the window's zoom and origin.
    POINT At(float gx, float gy) {
        const float z = M()->GetZoom();
        const gfx::PointF c = M()->ContentToClient(gfx::PointF(gx * z + z / 2, gy * z + z / 2));
        return POINT{LONG(c.X), LONG(c.Y)};
    }
    POINT Client(gfx::PointF content) {
        const gfx::PointF c = M()->ContentToClient(content);
        return POINT{LONG(c.X), LONG(c.Y)};
    }
    // A point of the component's box that starts a selection drag: no connector, grip, label
    // or panel there.
    POINT Body(CInstRef c) {
        const float z = M()->GetZoom();
        const gfx::RectF r = c.GetRect(z);
        for (float y = r.GetBottom() - 2; y > r.Y; y -= 1)
            for (float x = r.X + r.Width / 2; x < r.GetRight() - 1; x += 1)
                if (!c.MouseClick(x, y, z) && c.GetPinAt(int(x), int(y), z) < 0 &&
                    !c.HitTestResizeHandle(x, y, z) && !c.HitTestCaption(m_wnd.get(), x, y, z))
                    return Client(gfx::PointF(float(int(x)), float(int(y))));
        ADD_FAILURE() << "no free point on the box";
        return POINT{0, 0};
    }
    // Returns the pin's centre, the point a link drag is started from or dropped on.
    POINT Pin(CInstRef c, int pin) {
        const gfx::PointF p = M()->ContentToClient(c.GetPinCentre(pin, M()->GetZoom()));
        return POINT{LONG(p.X), LONG(p.Y)};
    }
    void Save(const std::string& name) { SaveArtefact(("mouse_editing_" + name + ".png").c_str()); }
    // Undoes everything and returns the number of steps, so it also puts the model back for the
    // next part of a test. Changes made directly on the model, such as MakeLink or SetBendPoints
    // on a reference, are not counted and stay.
    int UndoAll() {
        int n = 0;
        while (m_wnd->CanUndo()) {
            m_wnd->Undo();
            ++n;
        }
        return n;
    }
    // A drag in steps; the pictures at press, mid-drag and release are saved under name.
    void Drag(POINT from, POINT to, const std::string& name = "", UINT flags = 0) {
        m_wnd->OnMouseMove(flags, from);
        m_wnd->OnLButtonDown(flags, from);
        if (!name.empty())
            Save(name + "_press");
        const POINT mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
        m_wnd->OnMouseMove(flags | MK_LBUTTON, mid);
        if (!name.empty())
            Save(name + "_mid");
        m_wnd->OnMouseMove(flags | MK_LBUTTON, to);
        m_wnd->OnLButtonUp(flags, to);
        if (!name.empty())
            Save(name + "_release");
    }
    void MakeToolbox() {
        m_toolbox = std::make_unique<CToolboxStandIn>();
        m_toolbox->Create(nullptr, RECT{400, 0, 560, 240});
        m_toolbox->ShowWindow(true);
        // This lets a drag find the toolbox window, but it does not attach it for AddToToolbox; a
        // test of that command must call SetToolbox as well.
        m_wnd->m_pToolbox = m_toolbox.get();
        ProcessGuiEvents(20);
    }

    bool m_autoLink = true;
    std::unique_ptr<CToolboxStandIn> m_toolbox;
};

// ==== Selection drag ============================================================================

TEST_F(MouseEditingTest, ADragRecordsOneMoveAndAReleaseAtThePressPointNone) {
    const CInstRef a = Float(4, 4);
    // At zoom 8 the 24 pixels to the right are three grid steps and the 8 down are one, so the
    // component goes from (4, 4) to (7, 5).
    Drag(Body(a), POINT{Body(a).x + 24, Body(a).y + 8}, "drag");
    EXPECT_EQ(int(a.GetInst()->m_x), 7);
    EXPECT_EQ(int(a.GetInst()->m_y), 5);
    EXPECT_FALSE(m_wnd->m_bDraggingSelection);
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(int(a.GetInst()->m_x), 4);

    // Out and back: the release at the press point records nothing.
    const POINT p = Body(a);
    m_wnd->OnMouseMove(0, p);
    m_wnd->OnLButtonDown(0, p);
    // 40 pixels are five grid steps, from 4 to 9. The position changes during the drag, yet a step
    // is recorded at the release only if the component ended up elsewhere.
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{p.x + 40, p.y});
    EXPECT_EQ(int(a.GetInst()->m_x), 9) << "the selection follows the pointer";
    m_wnd->OnMouseMove(MK_LBUTTON, p);
    m_wnd->OnLButtonUp(0, p);
    EXPECT_EQ(int(a.GetInst()->m_x), 4);
    EXPECT_FALSE(m_wnd->CanUndo());
}

TEST_F(MouseEditingTest, ADragPastTheWorldEdgeKeepsTheSelectionInside) {
    // The world's right and bottom edges are in view: 255 x 8 = 2040 content pixels.
    M()->SetViewOrigin(gfx::PointF(1800, 1880));
    // The view origin was changed directly, so the window is redrawn before points are taken from
    // it.
    m_wnd->RedrawAll();
    const CInstRef a = Float(240, 240);
    const POINT from = Body(a);
    // 120 pixels are 15 grid steps, which would put the left edge at 255 and the whole box beyond
    // the world. The move has to be cut short by the box's width, not merely at its corner.
    Drag(from, POINT{from.x + 120, from.y + 60}, "world_edge");
    int x, y, w, h;
    a.GetGridRect(x, y, w, h);
    EXPECT_LE(x + w, 255);
    EXPECT_LE(y + h, 255);
    EXPECT_GT(int(a.GetInst()->m_x), 240) << "moved as far as the world allows";
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(int(a.GetInst()->m_x), 240);
    EXPECT_EQ(int(a.GetInst()->m_y), 240);

    // And at the origin: left and up.
    M()->SetViewOrigin(gfx::PointF(0, 0));
    const CInstRef b = Float(2, 2);
    const POINT fb = Body(b);
    // 100 pixels are more than twelve steps while the component has just two to go, so both
    // coordinates must stop at 0 instead of turning negative.
    Drag(fb, POINT{fb.x - 100, fb.y - 100});
    b.GetGridRect(x, y, w, h);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
}

TEST_F(MouseEditingTest, NearAWindowEdgeTheViewScrollsByOneAndAHalfSteps) {
    const float z = M()->GetZoom();
    struct Case {
        const char* name;
        float originX;
        LONG pointerX; // client x of the moves
        float expectedAfterTwo;
    };
    // One scroll is 1.5 * 8 = 12 pixels. Two moves at the right edge take the origin from 0 to 24;
    // at the left edge one step from 6 would reach -6 and is held at 0; in the middle the origin
    // stays at 40.
    const Case cases[] = {
        {"right edge, 2z inside", 0, 320 - 16, 2 * 1.5f * 8},
        {"left edge from 6", 6, 8, 0},
        {"left edge at the origin", 0, 8, 0},
        {"middle", 40, 160, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M()->SetViewOrigin(gfx::PointF(c.originX, 0));
        const CInstRef a = Float(18, 10);
        M()->DeselectAll(true);
        const POINT p = Body(a);
        m_wnd->OnMouseMove(0, p);
        m_wnd->OnLButtonDown(0, p);
        m_wnd->OnMouseMove(MK_LBUTTON, POINT{c.pointerX, p.y});
        // The second move differs by one pixel in y, so it is a new position while x stays in the
        // same zone near the edge.
        m_wnd->OnMouseMove(MK_LBUTTON, POINT{c.pointerX, p.y + 1});
        EXPECT_FLOAT_EQ(M()->GetViewOrigin().X, c.expectedAfterTwo);
        EXPECT_GE(M()->GetViewOrigin().X, 0.0f);
        m_wnd->OnLButtonUp(0, POINT{c.pointerX, p.y + 1});
        EXPECT_FALSE(m_wnd->m_bDraggingSelection);
        // Each case starts with an empty schematic. The component is deleted before the reset,
        // which also drops what the drag left behind in the window.
        CInstRef(a).DeleteFromParent();
        m_wnd->ResetState();
    }
    (void)z;
}

// "Rename" and "add to toolbox" reach the name editor and the attached toolbox
// themselves: nothing of the frame is needed.
TEST_F(MouseEditingTest, RenameOpensTheNameEditorAndAddToToolboxOffersTheSelection) {
    MakeToolbox();
    CInstCustom* m = AddModule(Root(), 4, 4);
    m->m_caption = "voice";
    const CInstRef a = Float(20, 4);
    M()->SetSelection({CInstRef(m), a});
    // The toolbox window exists and m_pToolbox is set, but SetToolbox has not been called, so the
    // selection is offered to nobody.
    m_wnd->AddToToolbox();
    EXPECT_TRUE(m_toolbox->m_offered.empty()) << "no toolbox attached yet";
    m_wnd->SetToolbox(m_toolbox.get());
    m_wnd->AddToToolbox();
    EXPECT_EQ(m_toolbox->m_offered, (std::vector<CInstRef>{CInstRef(m), a}));

    M()->SetSelection({CInstRef(m)});
    m_wnd->RenameSelected();
    ASSERT_TRUE(m_wnd->m_labelEdit.HasWindow());
    EXPECT_EQ(m_wnd->m_labelRef, CInstRef(m));
    // Ends the edit directly with a new text in place of typing. The name is written to the module
    // and can be undone.
    m_wnd->EndLabelEdit("renamed", false, false);
    EXPECT_EQ(m->m_caption, "renamed");
    EXPECT_TRUE(m_wnd->CanUndo());
    m_wnd->SetToolbox(nullptr);
}

TEST_F(MouseEditingTest, ModulesOverTheToolboxParkAndShowTheDragImage) {
    MakeToolbox();
    CInstCustom* m = AddModule(Root(), 4, 4);
    const CInstRef mod(m);
    const POINT p = Body(mod);
    m_wnd->OnMouseMove(0, p);
    m_wnd->OnLButtonDown(0, p);
    ASSERT_TRUE(m_wnd->m_bDraggingSelection);
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{p.x + 40, p.y});
    EXPECT_EQ(int(m->m_x), 9);
    // Over the toolbox the module goes back to where the drag began and the image follows the
    // pointer in its place. Leaving the toolbox reverses both, and releasing over it offers the
    // module without recording a move.
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{450, 60}); // over the toolbox
    Save("toolbox_parked");
    EXPECT_TRUE(m_wnd->m_bDragParked);
    EXPECT_EQ(int(m->m_x), 4) << "parked at its start";
    ASSERT_NE(m_wnd->m_pDragImage, nullptr);
    EXPECT_TRUE(m_wnd->m_pDragImage->IsWindowVisible());
    POINT screen{450, 60};
    m_wnd->ClientToScreen(&screen);
    // The image is set back by the drag's start offset, so it keeps the same place under the
    // pointer as the module had.
    EXPECT_EQ(m_wnd->m_pDragImage->GetScreenPos().x, screen.x - m_wnd->m_ptDragStart.x);

    // The offset is measured from the press point, not from the last position: 16 pixels are two
    // steps from 4, which gives 6.
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{p.x + 16, p.y}); // back inside
    EXPECT_FALSE(m_wnd->m_pDragImage->IsWindowVisible());
    EXPECT_FALSE(m_wnd->m_bDragParked);
    EXPECT_EQ(int(m->m_x), 6) << "follows again";

    m_wnd->OnMouseMove(MK_LBUTTON, POINT{450, 70});
    m_wnd->OnLButtonUp(0, POINT{450, 70});
    EXPECT_EQ(m_toolbox->m_offered, std::vector<CInstRef>{mod});
    EXPECT_EQ(int(m->m_x), 4);
    EXPECT_FALSE(m_wnd->CanUndo()) << "offered, not moved";
    EXPECT_EQ(m_wnd->m_pDragImage, nullptr);

    // A selection without modules is an ordinary drag over the toolbox.
    const CInstRef a = Float(4, 14);
    const POINT q = Body(a);
    m_wnd->OnMouseMove(0, q);
    m_wnd->OnLButtonDown(0, q);
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{450, q.y});
    EXPECT_EQ(m_wnd->m_pDragImage, nullptr);
    m_wnd->OnLButtonUp(0, POINT{450, q.y});
    // The list still holds the module from the earlier drop, which shows that this release made no
    // new offer.
    EXPECT_EQ(m_toolbox->m_offered, std::vector<CInstRef>{mod});
}

TEST_F(MouseEditingTest, AToolboxDropReleasedOutsideIsTakenBackAndTheNextDragIsOrdinary) {
    std::vector<CToolboxItem> items(2, CToolboxItem(Symbols()[kFloatPair]));
    POINT screen{100, 60};
    m_wnd->ClientToScreen(&screen);
    // The drop adds both components at once and begins a drag without a button press. They are in
    // the schematic while the pointer moves, so a release outside has to remove them again, and
    // with no undo step.
    m_wnd->DropToolboxItems(screen, items, 8, 4);
    ASSERT_TRUE(m_wnd->m_bDraggingSelection);
    EXPECT_EQ(Root()->GetInstCount(), 2);
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{120, 80});
    Save("drop_mid");
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{360, 80});
    m_wnd->OnLButtonUp(0, POINT{360, 80}); // outside the window
    EXPECT_EQ(Root()->GetInstCount(), 0) << "the dropped components are gone";
    EXPECT_FALSE(m_wnd->m_bDragOut);
    EXPECT_FALSE(m_wnd->CanUndo());

    const CInstRef a = Float(4, 4);
    const POINT p = Body(a);
    // The same release point outside the window, after a normal press. It shows that the take-back
    // rule of the drop did not stay switched on.
    Drag(p, POINT{360, p.y});
    EXPECT_EQ(Root()->GetInstCount(), 1) << "an ordinary drag keeps its components";
    EXPECT_GT(int(a.GetInst()->m_x), 4);
    EXPECT_EQ(UndoAll(), 1);

    // A drop released inside is one step.
    m_wnd->DropToolboxItems(screen, items, 8, 4);
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{140, 90});
    m_wnd->OnLButtonUp(0, POINT{140, 90});
    EXPECT_EQ(Root()->GetInstCount(), 3);
    // Adding the two components and moving them count as a single step, so one undo goes from
    // three components back to one.
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(Root()->GetInstCount(), 1);
}

TEST_F(MouseEditingTest, AGestureStepRunsNoTimerSoNothingIsCommittedMidDrag) {
    GetAppOptions()->m_enableAutoLink = true;
    const CInstRef left = Float(2, 10), dragged = Float(14, 10);
    (void)left;
    const POINT p = Body(dragged);
    m_wnd->OnMouseMove(0, p);
    m_wnd->OnLButtonDown(0, p);
    ASSERT_EQ(m_wnd->m_nLinkTimer, 1u) << "one component: proposals start";
    // A delay of 0 makes the commit due at once. If a mouse move let timers run, the proposed link
    // would be made in the middle of the drag, and the checks below would find a pending action or
    // a link.
    m_wnd->StartLinkTimer(3, 0); // the commit is due
    for (int i = 1; i <= 3; ++i)
        m_wnd->OnMouseMove(MK_LBUTTON, POINT{p.x - i, p.y});
    EXPECT_TRUE(m_wnd->m_pendingActions.empty()) << "the moves ran no timer";
    EXPECT_FALSE(dragged.InputHasLinks(0));
    m_wnd->OnLButtonUp(0, POINT{p.x - 3, p.y});
    EXPECT_EQ(m_wnd->m_nLinkTimer, 0u) << "the release cancels the proposals";
}

// ==== Link-end and bend-point drags =============================================================

TEST_F(MouseEditingTest, LinkDragsMakeRerouteReorderOrDeleteLinks) {
    const CInstRef src = Float(2, 2), b = Float(20, 2), c = Float(20, 14), other = Float(2, 14);
    // The links are made directly, so they are not undo steps. Each case can then undo everything
    // and still find src and other linked to b, in that order.
    src.MakeLink(1, b, 0, true);
    other.MakeLink(1, b, 0, true); // b's last link comes from other
    enum End { kSrcOut, kBIn, kBOut, kCIn, kEmpty };
    auto point = [&](End e) {
        switch (e) {
        case kSrcOut: return Pin(src, 1);
        case kBIn: return Pin(b, 0);
        case kBOut: return Pin(b, 1);
        case kCIn: return Pin(c, 0);
        default: return POINT{300, 200};
        }
    };
    // Lists the owners of the outputs feeding b in link order. The order matters because a drag
    // from a linked input takes the last link, the one from other.
    auto bSources = [&] {
        std::vector<CInst*> s;
        CInstInput* in = b.GetInst()->GetInput(0);
        for (int i = 0; i < in->GetLinkCount(); ++i)
            s.push_back(in->GetLink(i)->GetOutput()->GetOwner());
        return s;
    };
    CInst* S = src.GetInst();
    CInst* O = other.GetInst();
    struct Case {
        const char* name;
        End from, to;
        std::vector<CInst*> bAfter;
        bool cLinked;
        int steps; // -1: an order change, which joins the step before it
    };
    // Dragging b's input to c moves the link from other, leaving b with S alone; into empty space
    // the same link is deleted. Back onto b's own input the last link goes to the front, so {S, O}
    // becomes {O, S}.
    const Case cases[] = {
        {"output to an accepting input", kSrcOut, kCIn, {S, O}, true, 1},
        {"output onto an output", kSrcOut, kBOut, {S, O}, false, 0},
        {"output into empty space", kSrcOut, kEmpty, {S, O}, false, 0},
        {"linked input: the last link re-routed", kBIn, kCIn, {S}, true, 1},
        {"linked input into empty space", kBIn, kEmpty, {S}, false, 1},
        {"linked input onto itself: reordered", kBIn, kBIn, {O, S}, false, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Drag(point(k.from), point(k.to), k.from == kSrcOut && k.to == kCIn ? "link_drag" : "");
        EXPECT_FALSE(m_wnd->m_bMakingLink);
        EXPECT_EQ(bSources(), k.bAfter);
        EXPECT_EQ(c.InputHasLinks(0), k.cLinked);
        const int undone = UndoAll();
        // For the order change the number of steps is not checked, but the undo must still bring
        // back the old order.
        if (k.steps >= 0) {
            EXPECT_EQ(undone, k.steps);
        }
        EXPECT_EQ(bSources(), (std::vector<CInst*>{S, O}));
        EXPECT_FALSE(c.InputHasLinks(0));
    }
}

TEST_F(MouseEditingTest, ALinkDragSnapsOntoAnAcceptingInputOnly) {
    const CInstRef src = Float(2, 2), b = Float(20, 2);
    const POINT from = Pin(src, 1), target = Pin(b, 0), output = Pin(b, 1);
    m_wnd->OnMouseMove(0, from);
    m_wnd->OnLButtonDown(0, from);
    ASSERT_TRUE(m_wnd->m_bMakingLink);
    // Two pixels right and one down of the pin's centre is close enough to snap, so the stored
    // mouse point becomes the centre itself, not the real pointer position.
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{target.x + 2, target.y + 1});
    EXPECT_EQ(m_wnd->m_ptMouse.x, target.x);
    EXPECT_EQ(m_wnd->m_ptMouse.y, target.y);
    EXPECT_FALSE(m_wnd->m_rcLinkTarget.IsEmptyArea());
    // An output cannot take a link that starts at an output. The target mark from the previous
    // move must be cleared, and the release then makes no link.
    m_wnd->OnMouseMove(MK_LBUTTON, output);
    EXPECT_FALSE(m_wnd->m_bLinkTargetValid);
    EXPECT_TRUE(m_wnd->m_rcLinkTarget.IsEmptyArea());
    m_wnd->OnLButtonUp(0, output);
    EXPECT_FALSE(b.InputHasLinks(0));
    EXPECT_FALSE(m_wnd->CanUndo());
}

TEST_F(MouseEditingTest, ABendPointDragRecordsExactlyOneAction) {
    const CInstRef a = Float(2, 2), b = Float(30, 2);
    a.MakeLink(1, b, 0, true);
    CLinkRef link = M()->GetAllLinks().front();
    const POINT on = At(18, 2); // on the straight link, between the boxes
    ASSERT_TRUE(m_wnd->FindLinkAt(on.x, on.y, nullptr));
    Drag(on, POINT{on.x, on.y + 64}, "bend_point");
    ASSERT_EQ(link.GetBendPointCount(), 1);
    const float z = M()->GetZoom();
    // The view is not scrolled, so client and content y are the same and can be compared. One grid
    // step of difference is allowed.
    EXPECT_NEAR(link.GetBendPoints(z)[0].Y, float(on.y + 64), z);
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_FALSE(link.HasBendPoints());

    // A press and release without moving is still one step.
    m_wnd->OnMouseMove(0, on);
    m_wnd->OnLButtonDown(0, on);
    m_wnd->OnLButtonUp(0, on);
    EXPECT_EQ(UndoAll(), 1);

    // Ctrl deletes the link, Shift takes its bend points away.
    link.SetBendPoints({gfx::PointF(18 * z, 10 * z)}, z);
    const POINT bent = Client(gfx::PointF(18 * z, 10 * z));
    // The Shift press is given both as key state and as mouse flag. The key is let go before the
    // Ctrl click, which would otherwise be seen with both keys down.
    ui::SetKeyDown(0x10, true);
    m_wnd->OnMouseMove(0, bent);
    m_wnd->OnLButtonDown(MK_SHIFT, bent);
    m_wnd->OnLButtonUp(MK_SHIFT, bent);
    ui::SetKeyDown(0x10, false);
    EXPECT_FALSE(link.HasBendPoints());
    m_wnd->OnMouseMove(0, on);
    m_wnd->OnLButtonDown(MK_CONTROL, on);
    m_wnd->OnLButtonUp(MK_CONTROL, on);
    EXPECT_FALSE(b.InputHasLinks(0));
    EXPECT_EQ(UndoAll(), 2);
    EXPECT_TRUE(b.InputHasLinks(0));
}

// ==== Link hover ================================================================================

TEST_F(MouseEditingTest, HoverToleranceGrowsWithZoomAndTheEarlierLinkWins) {
    EXPECT_FLOAT_EQ(CSchematicWnd::LinkHoverTolerance(8), 5.0f);
    EXPECT_FLOAT_EQ(CSchematicWnd::LinkHoverTolerance(40), 9.0f);
    const CInstRef a = Float(2, 2), b = Float(30, 2), c = Float(30, 3);
    a.MakeLink(1, b, 0, true);
    a.MakeLink(1, c, 0, true);
    const std::vector<CLinkRef> links = M()->GetAllLinks();
    ASSERT_EQ(links.size(), 2u);
    for (float zoom : {8.0f, 40.0f}) {
        SCOPED_TRACE(zoom);
        M()->SetZoom(zoom);
        const float tol = CSchematicWnd::LinkHoverTolerance(zoom);
        const gfx::PointF s = links[0].GetStartPoint(zoom);
        // Six grid steps from the shared start the two paths still run close together, so both are
        // within reach and the list order has to decide.
        const gfx::PointF on = M()->ContentToClient(gfx::PointF(s.X + 6 * zoom, s.Y));
        CLinkRef found;
        ASSERT_TRUE(m_wnd->FindLinkAt(int(on.X), int(on.Y), &found));
        EXPECT_TRUE(found == links[0]) << "both pass here; the first in the list wins";
        // The probes go upwards because the second link leads down to c and could otherwise be the
        // one found. One lies a pixel inside the tolerance and the other two pixels outside, which
        // leaves room for rounding to whole pixels.
        EXPECT_TRUE(m_wnd->FindLinkAt(int(on.X), int(on.Y - tol + 1), nullptr));
        EXPECT_FALSE(m_wnd->FindLinkAt(int(on.X), int(on.Y - tol - 2), nullptr));
    }
}

TEST_F(MouseEditingTest, BendPointMarkersFollowTheLinkBrightness) {
    const CInstRef a = Float(2, 2), b = Float(30, 2);
    a.MakeLink(1, b, 0, true);
    CLinkRef link = M()->GetAllLinks().front();
    const float z = M()->GetZoom();
    link.SetBendPoints({gfx::PointF(16 * z, 12 * z)}, z);
    m_wnd->RedrawNow();
    const gfx::PointF bp = M()->ContentToClient(gfx::PointF(16 * z, 12 * z));
    m_wnd->m_ptMouse = POINT{LONG(bp.X), LONG(bp.Y)};
    ASSERT_TRUE(m_wnd->UpdateLinkHover(int(bp.X), int(bp.Y)));
    // The hover is drawn on a separate canvas, so the pixel comes from DrawLinkHover alone and not
    // from the link or grid in the window. The inner block ends the Graphics before the pixel is
    // read.
    gfx::Bitmap canvas(320, 240);
    {
        gfx::Graphics g(&canvas);
        m_wnd->DrawLinkHover(&g);
    }
    const gfx::Color marker = canvas.GetPixel(int(bp.X), int(bp.Y));
    const gfx::Color colour = CLinkProposal(a, 1, b, 0).Colour();
    // Weighted brightness from 0 to 255. Pure blue gives 0.11 * 255 = 28 and needs a white marker,
    // while pure green gives 150 and needs the grey one.
    const int brightness = int(0.3 * colour.GetR() + 0.59 * colour.GetG() + 0.11 * colour.GetB());
    if (brightness <= 128)
        EXPECT_TRUE(Same(marker, gfx::Color(255, 255, 255, 255)));
    else
        EXPECT_TRUE(Same(marker, gfx::Color(255, 96, 96, 96)));
    SaveArtefact("mouse_editing_link_hover.png");
}

TEST_F(MouseEditingTest, LinkMenuCommandsAreEnabledAsTheLinkAllowsAndEachIsOneStep) {
    const CInstRef a = Float(2, 2), b = Float(30, 2);
    a.MakeLink(1, b, 0, true);
    CLinkRef link = M()->GetAllLinks().front();
    const float z = M()->GetZoom();
    const POINT on = At(18, 2);
    ASSERT_TRUE(m_wnd->UpdateLinkHover(on.x, on.y));
    // The menu commands act at the stored mouse point, so it is set by hand to the place where the
    // link was hovered.
    m_wnd->m_ptMouse = on;
    auto enabled = [&](void (CSchematicWnd::*h)(CCmdUI*)) {
        CCmdUI ui;
        (m_wnd.get()->*h)(&ui);
        return ui.m_enabled;
    };
    EXPECT_TRUE(enabled(&CSchematicWnd::OnUpdateLinkDelete));
    EXPECT_FALSE(enabled(&CSchematicWnd::OnUpdateLinkDeletePoint));
    EXPECT_FALSE(enabled(&CSchematicWnd::OnUpdateLinkRemovePoints));
    EXPECT_TRUE(enabled(&CSchematicWnd::OnUpdateLinkAddPoint));

    m_wnd->SendCommand(CSchematicWnd::kLinkAddPointCmd);
    ASSERT_EQ(link.GetBendPointCount(), 1);
    // The new point is now the one under the pointer. That is why deleting a point becomes
    // possible and adding another here does not.
    EXPECT_EQ(m_wnd->m_linkPointIndex, 0);
    EXPECT_TRUE(enabled(&CSchematicWnd::OnUpdateLinkDeletePoint));
    EXPECT_FALSE(enabled(&CSchematicWnd::OnUpdateLinkAddPoint));
    EXPECT_TRUE(enabled(&CSchematicWnd::OnUpdateLinkRemovePoints));

    m_wnd->SendCommand(CSchematicWnd::kLinkDeletePointCmd);
    EXPECT_FALSE(link.HasBendPoints()) << "the only point gone: no point list";
    EXPECT_FALSE(enabled(&CSchematicWnd::OnUpdateLinkRemovePoints));

    // Two points are put in directly so that Remove Points has something to remove; this adds
    // nothing to the undo count.
    link.SetBendPoints({gfx::PointF(18 * z, 10 * z), gfx::PointF(24 * z, 10 * z)}, z);
    m_wnd->SendCommand(CSchematicWnd::kLinkRemovePointsCmd);
    EXPECT_FALSE(link.HasBendPoints());
    m_wnd->SendCommand(CSchematicWnd::kLinkDeleteCmd);
    EXPECT_FALSE(b.InputHasLinks(0));
    EXPECT_FALSE(m_wnd->m_bLinkHover);

    // Add, delete point, remove all, delete link: four steps.
    EXPECT_EQ(UndoAll(), 4);
    EXPECT_TRUE(b.InputHasLinks(0));
    EXPECT_FALSE(M()->GetAllLinks().front().HasBendPoints());

    // Far from the path, Add Point inserts nothing but still records its step.
    m_wnd->m_editLink = M()->GetAllLinks().front();
    m_wnd->m_ptMouse = At(18, 20);
    m_wnd->SendCommand(CSchematicWnd::kLinkAddPointCmd);
    EXPECT_EQ(m_wnd->m_linkPointIndex, -1);
    EXPECT_EQ(UndoAll(), 1);
}

TEST_F(MouseEditingTest, AHoveredLinkTakenAwayByAnEditIsForgotten) {
    const CInstRef a = Float(2, 2), b = Float(30, 2);
    a.MakeLink(1, b, 0, true);
    const POINT on = At(18, 2);
    ASSERT_TRUE(m_wnd->UpdateLinkHover(on.x, on.y));
    struct Case {
        const char* name;
        void (CSchematicWnd::*command)();
    };
    const Case cases[] = {{"make module", &CSchematicWnd::MakeModule},
                          {"delete", &CSchematicWnd::DeleteSelection},
                          {"remove links", &CSchematicWnd::RemoveLinks}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hovered again in each round: the previous command took the link away and the undo
        // brought it back, so the reference has to be taken anew.
        ASSERT_TRUE(m_wnd->UpdateLinkHover(on.x, on.y));
        // The hover flag is forced on before and after the command, so the protection has to come
        // from the check that the link still exists, not from a cleared flag.
        m_wnd->m_bLinkHover = 1; // as if the pointer were still there
        M()->SetSelection({a, b});
        (m_wnd.get()->*c.command)();
        m_wnd->m_bLinkHover = 1;
        EXPECT_FALSE(m_wnd->IsEditLinkLive());
        m_wnd->RedrawAll();
        m_wnd->RedrawNow(); // draws no hover of a link that is gone
        // Both link commands are sent while the remembered link is gone. They must change nothing
        // and record nothing, which the single undo step below confirms.
        m_wnd->SendCommand(CSchematicWnd::kLinkDeleteCmd);
        m_wnd->SendCommand(CSchematicWnd::kLinkRemovePointsCmd);
        EXPECT_EQ(UndoAll(), 1) << "only the command's own step";
        EXPECT_TRUE(b.InputHasLinks(0));
    }
}

} // namespace
