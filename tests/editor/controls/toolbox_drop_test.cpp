// The toolbox connected to real schematic windows: a drag from the toolbox handed over to the
// window under the pointer, Enter, the drag picture over the main window, the toolbox under a
// selection drag, and the two forgetting each other.
#include <memory>

#include "controls_fixture.h"
#include "editor/controls/toolbox_hookup.h"
#include "editor/controls/toolbox_item_wnd.h"
#include "editor/editor_fixture.h"
#include "editor/window/toolbox_drag_image.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window_at.h"

namespace controlstest {
namespace {

using editortest::Symbols;

// Joins a toolbox to a real schematic window and follows items from one to the other. A press on a
// cell arms a drag that belongs to the toolbox; once the pointer is over an editable schematic,
// the window takes the items over as its own selection drag, and from then on the mouse calls go
// to the window. Enter adds items without a drag. The two windows have separate client
// coordinates, so the tests pass points between them by way of the screen.
constexpr UINT kVkReturn = 0x0D;

class ToolboxDropTest : public editortest::SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        controls::SetControlPace(0);
        // The schematic lies at 0..320 on the screen, the toolbox's owner right of it.
        m_owner.Create(nullptr, RECT{400, 0, 640, 200});
        m_owner.ShowWindow(true);
        // The toolbox covers 400..602 by 0..154 on the screen. That leaves a strip of its owner to
        // the right and below it, which the tests use as a place that is not the toolbox.
        ASSERT_TRUE(m_box.Create(&m_owner, RECT{0, 0, 202, 154}, 5));
        m_box.ShowWindow(true);
        m_box.SetItems({CToolboxItem(Symbols()[kFloatPair])});
        m_box.SetSchematicWnd(m_wnd.get());
        controls::ConnectToolbox(&m_owner);
        ProcessGuiEvents(20);
    }
    void TearDown() override {
        // Undone before any of the windows is destroyed.
        controls::DisconnectToolbox();
        controls::SetControlPace(250);
        ui::ClearKeyState();
        // One test destroys the window itself. Otherwise a drag that a failed test left running is
        // ended here.
        if (m_wnd)
            m_wnd->ResetState();
        m_box.DestroyWindow();
        m_owner.DestroyWindow();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    POINT CellCentre() const {
        const RECT r = m_box.GetItemRect(0);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The toolbox's client point over a screen point.
    POINT BoxPoint(POINT screen) const {
        // Points outside the toolbox are allowed and can be negative. With the toolbox at (400,
        // 0), the screen point (360, 100) becomes (-40, 100).
        const POINT origin = m_box.ToScreen(POINT{0, 0});
        return POINT{screen.x - origin.x, screen.y - origin.y};
    }
    void ClickCell(int times) {
        // A press and a release at the same point are one click, and each click raises the number
        // of copies to add by one.
        for (int i = 0; i < times; ++i) {
            m_box.OnLButtonDown(MK_LBUTTON, CellCentre());
            m_box.OnLButtonUp(0, CellCentre());
        }
    }
    int UndoAll() {
        int n = 0;
        // Undoes until nothing is left and returns the number of steps. An answer of 1 shows that
        // several added components share one step.
        while (m_wnd->CanUndo()) {
            m_wnd->Undo();
            ++n;
        }
        return n;
    }

    CWnd m_owner;
    CToolboxItemWnd m_box;
};

TEST_F(ToolboxDropTest, ADragReleasedOverTheSchematicAddsItsItemsAsOneStep) {
    ClickCell(3);
    ASSERT_EQ(m_box.m_nMultiCount, 3);
    const POINT cell = CellCentre();
    m_box.OnLButtonDown(MK_LBUTTON, cell);
    // Twenty pixels are enough to start the drag, and the pointer is still far from the schematic.
    m_box.OnMouseMove(MK_LBUTTON, POINT{cell.x - 20, cell.y});
    // The picture follows the pointer in the main window's coordinates.
    auto* picture = dynamic_cast<controls::CSchematicDragImage*>(m_box.m_pDragImage.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->GetImage().IsDragging());
    const RECT r = m_box.GetItemRect(0);
    const POINT moved = m_box.ToScreen(POINT{cell.x - 20, cell.y});
    // The picture's corner is the pointer minus the distance from the cell's corner to the press,
    // so the spot that was grabbed stays under the pointer.
    EXPECT_EQ(picture->GetImage().GetScreenPos().x, moved.x - (cell.x - r.left));
    EXPECT_EQ(picture->GetImage().GetScreenPos().y, moved.y - (cell.y - r.top));
    EXPECT_EQ(Root()->GetInstCount(), 0);

    // Over the schematic's world the window takes over the drag.
    POINT screen{100, 60};
    // The point is given in the schematic's client coordinates and converted twice, because the
    // toolbox still gets the mouse at this moment.
    m_wnd->ClientToScreen(&screen);
    m_box.OnMouseMove(MK_LBUTTON, BoxPoint(screen));
    // The hand-over happens during the move, not at the release. The toolbox gives up its drag and
    // its picture, and the three components are already in the schematic.
    EXPECT_FALSE(m_box.m_bDragArmed);
    EXPECT_EQ(m_box.m_pDragImage, nullptr);
    ASSERT_TRUE(m_wnd->m_bDraggingSelection);
    EXPECT_EQ(Root()->GetInstCount(), 3);
    // The rest of the drag is sent to the window, which owns it now.
    m_wnd->OnMouseMove(MK_LBUTTON, POINT{140, 90});
    m_wnd->OnLButtonUp(0, POINT{140, 90});
    SaveArtefact("toolbox_drop_released.png");
    EXPECT_FALSE(m_wnd->m_bDragOut);
    EXPECT_EQ(Root()->GetInstCount(), 3);
    EXPECT_EQ(M()->GetSelection().size(), 3u);
    // Adding, moving and releasing must undo together.
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(Root()->GetInstCount(), 0);
}

TEST_F(ToolboxDropTest, ADragReleasedElsewhereAddsNothing) {
    // x = 360 lies between the schematic, which ends at 320, and the owner, which starts at 400.
    // The point (500, 180) is in the owner but below the toolbox, which ends at 154.
    struct Case {
        const char* name;
        POINT screen;
        bool editable;
    };
    const Case cases[] = {
        {"beside every window", POINT{360, 100}, true},
        {"over the toolbox's owner", POINT{500, 180}, true},
        {"over a schematic that cannot be edited", POINT{100, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd->SetSchematicEditable(c.editable);
        const POINT cell = CellCentre();
        m_box.OnLButtonDown(MK_LBUTTON, cell);
        m_box.OnMouseMove(MK_LBUTTON, POINT{cell.x - 20, cell.y});
        const POINT p = BoxPoint(c.screen);
        m_box.OnMouseMove(MK_LBUTTON, p);
        EXPECT_TRUE(m_box.m_bDragArmed) << "still the toolbox's drag";
        m_box.OnLButtonUp(0, p);
        EXPECT_EQ(Root()->GetInstCount(), 0);
        EXPECT_FALSE(m_wnd->m_bDraggingSelection);
        // Not even an empty step may be left on the undo list.
        EXPECT_FALSE(m_wnd->CanUndo());
        EXPECT_EQ(m_box.m_pDragImage, nullptr);
    }
    m_wnd->SetSchematicEditable(true);
}

TEST_F(ToolboxDropTest, EnterAddsTheCountAsOneStep) {
    ClickCell(2);
    m_box.OnKeyDown(kVkReturn, 1, 0);
    SaveArtefact("toolbox_enter.png");
    EXPECT_EQ(Root()->GetInstCount(), 2);
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(Root()->GetInstCount(), 0);
}

TEST_F(ToolboxDropTest, TheWindowSeesTheToolboxAndBothForgetEachOther) {
    EXPECT_EQ(m_wnd->m_pToolbox, &m_box);
    const CToolboxItem item(Symbols()[kFloatPair]);
    EXPECT_TRUE(m_box.CanDrop(item));
    // -1 means that the number is not limited, which is why CanDrop accepts the item.
    EXPECT_EQ(m_box.GetDropCount(item), -1);

    // A selection dragged out of the window parks over the real toolbox only.
    const auto client = [this](POINT screen) {
        ui::ScreenToClient(m_wnd.get(), &screen);
        return screen;
    };
    EXPECT_TRUE(m_wnd->IsOverToolbox(client(m_box.ToScreen(POINT{30, 30}))));
    EXPECT_FALSE(m_wnd->IsOverToolbox(client(POINT{360, 100})));
    EXPECT_FALSE(m_wnd->IsOverToolbox(client(POINT{630, 190}))) << "the owner beside the toolbox";
    EXPECT_FALSE(m_wnd->IsOverToolbox(POINT{100, 60}));

    {
        // Another toolbox takes the window over; the first one forgets it.
        CToolboxItemWnd other;
        // Placed from y = 160 down, so it does not cover the first toolbox.
        ASSERT_TRUE(other.Create(&m_owner, RECT{0, 160, 202, 200}, 6));
        // The window knows one toolbox at a time, so the one replaced must lose its pointer to the
        // window too.
        other.SetSchematicWnd(m_wnd.get());
        EXPECT_EQ(m_box.GetSchematicWnd(), nullptr);
        EXPECT_EQ(m_wnd->m_pToolbox, &other);
        other.DestroyWindow();
    }
    EXPECT_EQ(m_wnd->m_pToolbox, nullptr) << "a toolbox going away detaches itself";

    m_box.SetSchematicWnd(m_wnd.get());
    m_wnd.reset();
    EXPECT_EQ(m_box.GetSchematicWnd(), nullptr) << "the window going away detaches itself";
    // Enter without a window must simply return. There is nothing to compare; the call itself is
    // the test.
    m_box.OnKeyDown(kVkReturn, 1, 0);
}

} // namespace
} // namespace controlstest
