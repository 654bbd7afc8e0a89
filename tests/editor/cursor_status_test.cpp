// The schematic window's pointer cursor over its states, the status texts of the selection and
// the hovered item reaching the frame's status bar or the host, the module-box tooltips and the
// CPU readout.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "components/gui/gui_components.h"
#include "components/gui/module_gui.h"
#include "editor/window/editor_resources.h"
#include "editor/window/status_bar.h"
#include "editor_fixture.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "platform/ui/keyboard.h"

namespace editortest {
namespace {

// These are the key codes handed to ui::SetKeyDown. That keyboard state is separate from the MK_
// flags passed to UpdateCursor, so the cursor rows can hold Shift or Ctrl either way.
constexpr int kVkShift = 16, kVkControl = 17, kVkSpace = 32;

// Takes clicks on its box when asked to, and asks for its own cursor when told to.
class CClicky : public CSwatch {
public:
    using CSwatch::CSwatch;
    // The answers come straight from the fields below and ignore the point, so a test can change
    // how an existing instance behaves without building another one.
    bool MouseClick(float, float) override { return m_takesClicks; }
    int GetCursorAt(float, float) override { return m_cursor; }
    bool IsResizable() override { return m_resizable; }
    bool m_takesClicks = false;
    // With -1 the component asks for nothing special: a click-taking instance then gets cursor
    // 104, while a value of 1 gives 169.
    int m_cursor = -1;
    bool m_resizable = false;
};

// What the host was told: event codes and the texts that came with event 11.
struct HostLog {
    // Gets one entry per call, whereas texts grows only for event 11 with an argument, so the two
    // vectors need not have the same length.
    std::vector<int> codes;
    std::vector<std::string> texts;
};

// The user value is the address of a HostLog, stored beforehand in the synth's m_hostUserData. It
// is dereferenced without a check, so that log must outlive every call made while the callback is
// installed.
intptr_t HostCallback(intptr_t user, int code, void* argument) {
    auto* log = reinterpret_cast<HostLog*>(user);
    log->codes.push_back(code);
    if (code == 11 && argument)
        log->texts.emplace_back(static_cast<CString*>(argument)->GetString());
    return 0;
}

// Adds a status bar, two symbols for panel modules and helpers that turn grid or content positions
// into client points. The helpers read the current m_wnd on each call, so they follow the window
// when a test replaces it.
class CursorStatusTest : public SchematicWndTest {
protected:
    // The base set-up has to come first, because the rest uses the window it provides. Symbols 16
    // and 400 must exist before AddPanelModule, which looks both up by index.
    void SetUp() override {
        SchematicWndTest::SetUp();
        RegisterGuiComponents();
        MakeSymbol(16, ctView, ctView);
        MakeSymbol(400, ctView, ctView);
        ui::ClearKeyState();
        m_wnd->m_pStatusBar = &m_status;
    }
    // Key state is not part of the window, so it is cleared here as well as in SetUp; a Space left
    // down by one test would otherwise change the cursor in the next. The window lets go of
    // m_status before the base fixture is taken down.
    void TearDown() override {
        ui::ClearKeyState();
        m_wnd->m_pStatusBar = nullptr;
        SchematicWndTest::TearDown();
    }

    // The position is in grid squares and is narrowed to BYTE, so it must lie within 0 to 255. The
    // new instance is handed to the root's contents, and callers keep only a plain pointer that
    // they do not delete.
    CClicky* AddClicky(int x, int y, const char* caption = "") {
        auto* c = new CClicky(m_synth.get(), Root(), Symbols()[kFloatPair], BYTE(x), BYTE(y));
        c->m_caption = caption;
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // A module at (x, y) whose front panel area is w x h grid squares; with a properties panel
    // when asked.
    CInstCustom* AddPanelModule(int x, int y, float w, float h, bool properties) {
        auto* m = Add<CInstCustom>(Root(), 1, x, y);
        m->m_caption = "Box";
        auto* front = new CInstModStart(m_synth.get(), m, Symbols()[16], 2, 2, true);
        m->GetContents()->AddInst(front);
        front->m_flags = 0;
        // The panel is made four squares larger than the area each way so that the area fits
        // inside it. For w = 6 and h = 4 the panel is 10 x 8, and the area spans 2 to 8 across and
        // 1 to 5 down.
        front->m_panelWidth = int(w) + 4;
        front->m_panelHeight = int(h) + 4;
        front->SetArea(2.0f, 1.0f, w, h, false);
        if (properties)
            m->GetContents()->AddInst(new CInstModStartProps(m_synth.get(), m, Symbols()[400], 2, 10));
        // Runs last, once the front panel and the optional properties panel are both in the
        // contents, so the module works from the complete set.
        m->UpdatePanel();
        return m;
    }
    // Zoom is the number of pixels per grid square: at 8, a width of 20 squares is 160 pixels.
    float Zoom() const { return m_wnd->m_modifier.GetZoom(); }
    // Takes the pixel that contains the content point. Rounding with floor keeps this true left of
    // or above the origin, where a plain cast would move -0.5 to 0 instead of -1.
    POINT Client(gfx::PointF content) const {
        const gfx::PointF p = m_wnd->m_modifier.ContentToClient(content);
        return POINT{LONG(std::floor(p.X)), LONG(std::floor(p.Y))};
    }
    POINT BodyCentre(CInst* c) const {
        const gfx::RectF r = CInstRef(c).GetRect(Zoom());
        return Client(gfx::PointF(r.X + r.Width / 2, r.Y + r.Height / 2));
    }
    POINT PinCentre(CInst* c, int pin) const { return Client(CInstRef(c).GetPinCentre(pin, Zoom())); }
    // Aims at the middle of the button, which covers the two by two squares ending one square
    // short of the box's right edge. At zoom 8 the point is 16 pixels in from the right and 8 up
    // from the bottom.
    POINT PropertiesButton(CInst* m) const {
        const gfx::RectF r = CInstRef(m).GetRect(Zoom());
        return Client(gfx::PointF(r.GetRight() - 2 * Zoom(), r.GetBottom() - Zoom()));
    }
    // A move of the pointer over the window as the mouse reports it.
    void MoveMouse(POINT p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        auto* w = static_cast<QWidget*>(m_wnd->GetWidget());
        // ClientToScreen overwrites its argument, so it works on a copy and the client point stays
        // available for the event.
        POINT screen = p;
        m_wnd->ClientToScreen(&screen);
        QMouseEvent move(QEvent::MouseMove, QPointF(p.x, p.y), QPointF(screen.x, screen.y), Qt::NoButton,
                         Qt::NoButton, mods);
        // sendEvent delivers the event before it returns, so the cursor and status text can be
        // checked straight after MoveMouse, and the event may live on the stack.
        QApplication::sendEvent(w, &move);
    }
    std::string StatusText() const { return m_status.GetWindowText().GetString(); }

    // The window holds only a raw pointer to this bar, which is why TearDown clears that pointer.
    CStatusBar m_status;
};

// ==== Cursor ids over the window's states =======================================================

TEST_F(CursorStatusTest, CursorIdsOverTheWindowStates) {
    CSwatch* a = AddSwatch(3, 3, "");
    CSwatch* b = AddSwatch(26, 3, "");
    CClicky* named = AddClicky(3, 14, "Named");
    CClicky* clicky = AddClicky(15, 14);
    CInstCustom* module = AddPanelModule(27, 14, 6.0f, 4.0f, true);
    CLinkRef link(Link(Root(), a, 0, b, 0));
    const float z = Zoom();
    // Pins are numbered with the inputs first, so the input count is also the index of the first
    // output pin.
    const int aOut = CInstRef(a).GetInputCount();

    // At zoom 8 this is (160, 224): below the components placed above, yet still inside the 320 x
    // 240 window.
    const POINT empty{LONG(20 * z), LONG(28 * z)};
    const POINT onA = BodyCentre(a);
    // The straight link's middle, clear of both boxes.
    const gfx::PointF linkMid((link.GetStartPoint(z).X + link.GetEndPoint(z).X) / 2,
                              (link.GetStartPoint(z).Y + link.GetEndPoint(z).Y) / 2);
    const POINT onLink = Client(linkMid);
    const POINT onModule = BodyCentre(module);
    const POINT onPropsButton = PropertiesButton(module);
    const gfx::RectF caption = CInstRef(named).GetCaptionRect(m_wnd.get(), z);
    const POINT onCaption = Client(gfx::PointF(caption.X + 2, caption.Y + caption.Height / 2));
    const gfx::RectF clickyBox = CInstRef(clicky).GetRect(z);
    // One pixel in from the bottom right corner, so the point is still inside the box and on its
    // grip.
    const POINT onGrip = Client(gfx::PointF(clickyBox.GetRight() - 1, clickyBox.GetBottom() - 1));
    // If either box covered the link's middle, the link rows would be testing a component instead,
    // so the layout is checked before the table is built.
    ASSERT_FALSE(CInstRef(a).GetRect(z).Contains(linkMid.X, linkMid.Y));
    ASSERT_FALSE(CInstRef(b).GetRect(z).Contains(linkMid.X, linkMid.Y));
    ASSERT_TRUE(CInstRef(module).HitTestPropertiesButton(float(onPropsButton.x), float(onPropsButton.y), z));

    // Looks m_wnd up on every call. The loop below replaces the window before each set-up runs, so
    // a reference taken here would point to a destroyed window.
    auto W = [this]() -> CSchematicWnd& { return *m_wnd; };
    auto hoverLink = [&] {
        W().m_bLinkHover = 1;
        W().m_editLink = link;
    };
    // Puts the bend point exactly where the link rows place the pointer, so the same spot gives
    // 160 without Shift and 174 with it.
    auto bend = [&] { link.SetBendPoints({linkMid}, z); };
    // Three things together make the module count as edited in place: its own flag, its selection
    // in this window, and the callback that names it. The selection and the callback belong to the
    // window, so they must be set again for each new one.
    auto editPanel = [&] {
        module->m_bEditPanel = 1;
        W().m_modifier.Select(CInstRef(module), true);
        W().m_panelCursor.editedModule = [module] { return CInstRef(module); };
    };
    using Shape = ui::CursorShape;
    // A row with a non-zero id is checked against that editor cursor and leaves shape empty. Id 0
    // stands for a system cursor, so there the shape tells an arrow from a sizing cursor.
    struct Row {
        const char* name;
        std::function<void()> setup;
        UINT flags;
        POINT at;
        int id;
        Shape shape; // for id 0
    };
    // The points are worked out once, here, with the fixture's first window, while the set-ups run
    // later on a new window each. This works as long as a new window shows the same model with the
    // same zoom and position.
    const std::vector<Row> rows = {
        {"idle, nothing under the pointer", [] {}, 0, empty, 0, Shape::Arrow},
        {"Space held: a pan can start", [] { ui::SetKeyDown(kVkSpace, true); }, 0, empty, 156, {}},
        {"Space held over a component", [] { ui::SetKeyDown(kVkSpace, true); }, 0, onA, 156, {}},
        {"right button held", [] {}, MK_RBUTTON, onA, 156, {}},
        {"panning with the left button",
         [&] {
             W().m_bPanning = 1;
             W().m_bLButtonDown = 1;
         },
         0, onA, 155, {}},
        {"Space in a read-only schematic", [&] {
             // Space alone would give 156, as in the rows above; a schematic that cannot be edited
             // keeps the arrow even so.
             ui::SetKeyDown(kVkSpace, true);
             W().m_bSchematicEditable = 0;
         }, 0,
         empty, 0, Shape::Arrow},
        {"painter over a module", [&] { W().m_bSyncPainter = 1; }, 0, onModule, 177, {}},
        {"painter elsewhere", [&] { W().m_bSyncPainter = 1; }, 0, onA, 178, {}},
        {"painter with Ctrl", [&] { W().m_bSyncPainter = 1; }, MK_CONTROL, onModule, 0, Shape::Arrow},
        {"painter with Space",
         [&] {
             // Space goes before the painter: the same point gives 177 with the painter alone and
             // 156 once Space is down.
             W().m_bSyncPainter = 1;
             ui::SetKeyDown(kVkSpace, true);
         },
         0, onModule, 156, {}},
        {"panel edge drag, left",
         [&] {
             W().m_bPanelDrag = W().m_bPanelEdgeDrag = 1;
             // Stands in for the lookup of the dragged edge. Edge 0 is the left one and gives 142;
             // the next row returns 3, the bottom one, and gives 143.
             W().m_panelCursor.draggedEdge = [] { return 0; };
         },
         0, empty, 142, {}},
        {"panel edge drag, bottom",
         [&] {
             W().m_bPanelDrag = W().m_bPanelEdgeDrag = 1;
             W().m_panelCursor.draggedEdge = [] { return 3; };
         },
         0, empty, 143, {}},
        {"panel rubber band", [&] { W().m_bPanelDrag = W().m_bPanelRubberBand = 1; }, 0, onA, 0, Shape::Arrow},
        {"panel object resize", [&] { W().m_bPanelDrag = W().m_bPanelResizeObject = 1; }, 0, onA, 0, Shape::SizeNWSE},
        {"moving panel objects", [&] { W().m_bPanelDrag = W().m_bPanelMoving = 1; }, 0, onA, 171, {}},
        {"selection drag inside, button down",
         [&] {
             // The held button makes the difference: with it the drag shows 157, and the next row
             // has the same drag without it and shows the arrow.
             W().m_bDraggingSelection = 1;
             W().m_bLButtonDown = 1;
         },
         0, onA, 157, {}},
        {"selection drag inside, parked", [&] { W().m_bDraggingSelection = 1; }, 0, onA, 0, Shape::Arrow},
        {"new toolbox items inside",
         [&] {
             W().m_bDraggingSelection = 1;
             W().m_bDragOut = 1;
         },
         0, onA, 105, {}},
        {"new toolbox items outside",
         [&] {
             // The window is 320 pixels wide, so x = -20 here and x = 400 in the next row lie
             // outside it on either side. Both give 167, for new items and for an ordinary
             // selection drag alike.
             W().m_bDraggingSelection = 1;
             W().m_bDragOut = 1;
         },
         0, POINT{-20, 30}, 167, {}},
        {"selection drag outside", [&] { W().m_bDraggingSelection = W().m_bLButtonDown = 1; }, 0, POINT{400, 30}, 167,
         {}},
        {"making a link onto a connector",
         [&] {
             // The shown state of the second highlight tells the window that a connector was
             // found. The point itself is over empty space, so 164 can come only from that state.
             W().m_bMakingLink = 1;
             W().m_highlight[1].m_bShown = 1;
         },
         0, empty, 164, {}},
        {"making a link, no connector", [&] { W().m_bMakingLink = 1; }, 0, empty, 163, {}},
        {"making a link where none can be made",
         [&] {
             // Target validity is on in a new window, as the row before shows by getting 163
             // without setting it. Only clearing it gives 165.
             W().m_bMakingLink = 1;
             W().m_bLinkTargetValid = 0;
         },
         0, empty, 165, {}},
        {"over a component", [] {}, 0, onA, 158, {}},
        {"over a component, left button down", [&] { W().m_bLButtonDown = 1; }, 0, onA, 157, {}},
        {"over a component, read-only", [&] { W().m_bSchematicEditable = 0; }, 0, onA, 0, Shape::Arrow},
        {"over an output connector", [] {}, 0, PinCentre(a, aOut), 164, {}},
        {"over a linked input connector", [] {}, 0, PinCentre(b, 0), 164, {}},
        {"over an input connector without links", [] {}, 0, PinCentre(a, 0), 158, {}},
        {"over a component that takes the click", [&] { clicky->m_takesClicks = true; }, 0, BodyCentre(clicky), 104,
         {}},
        {"the component asks for its own cursor",
         [&] {
             // Taking the click is still needed here: the component's own choice of 1 then
             // replaces the usual 104 with 169.
             clicky->m_takesClicks = true;
             clicky->m_cursor = 1;
         },
         0, BodyCentre(clicky), 169, {}},
        {"over a resize grip", [&] { clicky->m_resizable = true; }, 0, onGrip, 0, Shape::SizeNWSE},
        {"over a module's panel button", [] {}, 0, onPropsButton, 175, {}},
        {"over a named label",
         [&] {
             W().m_labelRef = CInstRef(named);
             W().m_bLabelHover = 1;
         },
         0, onCaption, 169, {}},
        {"over the hovered link", hoverLink, 0, onLink, 172, {}},
        {"hovered link, Shift, no bend points", hoverLink, MK_SHIFT, onLink, 172, {}},
        {"hovered link, Shift, bend points",
         [&] {
             hoverLink();
             bend();
         },
         MK_SHIFT, Client(gfx::PointF(linkMid.X, linkMid.Y)), 174, {}},
        {"hovered link, Shift held by key, bend points",
         [&] {
             // Repeats the row above with Shift in the keyboard state and no MK_SHIFT in the
             // flags, so either source has to be enough for 174.
             hoverLink();
             bend();
             ui::SetKeyDown(kVkShift, true);
         },
         0, Client(linkMid), 174, {}},
        {"hovered link on a bend point",
         [&] {
             hoverLink();
             bend();
         },
         0, Client(linkMid), 160, {}},
        {"hovered link, Ctrl held by key", [&] {
             hoverLink();
             ui::SetKeyDown(kVkControl, true);
         }, 0, onLink, 0,
         Shape::Arrow},
        {"bend point being dragged",
         [&] {
             // The link is still hovered, which alone would give 172; the drag in progress goes
             // first and gives 171.
             hoverLink();
             W().m_bDraggingLinkPoint = 1;
         },
         0, onLink, 171, {}},
        {"edited panel's left edge",
         [&] {
             // With the panel open for editing, the edge callback is asked about the point. It
             // answers 0 for the left edge here and 1 for the top edge in the next row, matching
             // the cursors of the edge drags above.
             editPanel();
             W().m_panelCursor.edgeAt = [](CInstRef, gfx::PointF) { return 0; };
         },
         0, onModule, 142, {}},
        {"edited panel's top edge",
         [&] {
             editPanel();
             W().m_panelCursor.edgeAt = [](CInstRef, gfx::PointF) { return 1; };
         },
         0, onModule, 143, {}},
        {"edited panel's size readout",
         [&] {
             editPanel();
             W().m_panelCursor.readoutAt = [](gfx::PointF) { return true; };
         },
         0, onModule, 173, {}},
        {"edited panel's object grip",
         [&] {
             editPanel();
             W().m_panelCursor.gripAt = [](gfx::PointF) { return true; };
         },
         0, onModule, 0, Shape::SizeNWSE},
        {"edited panel's object",
         [&] {
             editPanel();
             W().m_panelCursor.objectAt = [](gfx::PointF) { return true; };
         },
         0, onModule, 160, {}},
        {"another module's panel objects do not count",
         [&] {
             editPanel();
             // An empty reference says that no module is being edited in this window. The object
             // callback would still say yes, so getting the ordinary 158 shows that its answer is
             // not used.
             W().m_panelCursor.editedModule = [] { return CInstRef(); };
             W().m_panelCursor.objectAt = [](gfx::PointF) { return true; };
         },
         0, onModule, 158, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh window, keys and model each time.
        m_wnd = std::make_unique<CSchematicWnd>();
        m_wnd->Create(nullptr, RECT{0, 0, 320, 240});
        // Every new window shows the same synth, so changes made to the model by one row survive
        // the window. That is why the bend points, the edit flag and the clicky's fields are put
        // back by hand below.
        m_wnd->SetSynth(m_synth.get());
        ui::ClearKeyState();
        link.ClearBendPoints();
        module->m_bEditPanel = 0;
        clicky->m_takesClicks = false;
        clicky->m_cursor = -1;
        clicky->m_resizable = false;
        // Has to come after the resets, which would otherwise wipe out the state this row needs.
        row.setup();

        // The chosen id is both returned and remembered in m_nCursorId, and the cursor is put on
        // the window at the same time; the checks below cover all three.
        const int id = m_wnd->UpdateCursor(row.flags, row.at.x, row.at.y);
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(m_wnd->m_nCursorId, row.id);
        const ui::Cursor expected = row.id ? LoadEditorCursor(row.id) : ui::Cursor{row.shape};
        EXPECT_EQ(m_wnd->GetCursor().shape, expected.shape) << "what the window shows";
        // Drawn cursors share one shape value, so the shape cannot tell two of them apart and the
        // picture has to be compared too.
        EXPECT_EQ(m_wnd->GetCursor().image, expected.image);
    }
}

// The id survives until the next choice: asking the window again shows the same cursor.
TEST_F(CursorStatusTest, CursorQueryShowsTheRememberedCursorOnlyForTheWindowItself) {
    CSwatch* a = AddSwatch(3, 3);
    ASSERT_EQ(m_wnd->UpdateCursor(0, BodyCentre(a).x, BodyCentre(a).y), 158);
    // Changes only what the window shows. The remembered id stays 158, which lets the query below
    // bring the cursor back.
    m_wnd->SetCursor(ui::Cursor{});
    CWnd other;
    EXPECT_FALSE(m_wnd->OnSetCursor(&other, HTCLIENT, WM_MOUSEMOVE)) << "another window: default";
    EXPECT_EQ(m_wnd->GetCursor().shape, ui::CursorShape::Arrow);
    EXPECT_TRUE(m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(m_wnd->GetCursor(), LoadEditorCursor(158));

    // A grip's sizing cursor, chosen with id 0, is shown again too; and while a box is resized.
    CClicky* c = AddClicky(15, 14);
    c->m_resizable = true;
    const gfx::RectF r = CInstRef(c).GetRect(Zoom());
    const POINT grip = Client(gfx::PointF(r.GetRight() - 1, r.GetBottom() - 1));
    // The id is 0 for both the arrow and the grip's sizing cursor, so the id alone is not enough
    // to restore what was shown; the next query must still give the sizing shape.
    ASSERT_EQ(m_wnd->UpdateCursor(0, grip.x, grip.y), 0);
    m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(m_wnd->GetCursor().shape, ui::CursorShape::SizeNWSE);
    m_wnd->UpdateCursor(0, 300, 230);
    m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(m_wnd->GetCursor().shape, ui::CursorShape::Arrow);
    // The last choice was the arrow over empty space, so the sizing cursor can now come only from
    // the resize in progress.
    m_wnd->m_bResizing = 1;
    m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(m_wnd->GetCursor().shape, ui::CursorShape::SizeNWSE);
}

// Real moves over the window: the window layer asks for the cursor before each move (the status
// text of what the last move found), the move handler then picks the cursor for the new point.
TEST_F(CursorStatusTest, MouseMovesChooseTheCursorAndTheStatusText) {
    CSwatch* a = AddSwatch(3, 3);
    CSwatch* b = AddSwatch(26, 3);
    CInstCustom* m = AddPanelModule(10, 16, 6.0f, 4.0f, true);
    CLinkRef link(Link(Root(), a, 0, b, 0));
    const float z = Zoom();
    const POINT mid = Client(gfx::PointF((link.GetStartPoint(z).X + link.GetEndPoint(z).X) / 2,
                                         (link.GetStartPoint(z).Y + link.GetEndPoint(z).Y) / 2));
    const char* const linkText =
        "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten";

    MoveMouse(BodyCentre(a));
    EXPECT_EQ(m_wnd->m_nCursorId, 158);
    EXPECT_EQ(m_wnd->GetCursor(), LoadEditorCursor(158));
    // The text was asked for before the handler looked at this point, and nothing is selected, so
    // the bar says "Ready" although the pointer is now over a component.
    EXPECT_EQ(StatusText(), "Ready");

    MoveMouse(mid);
    ASSERT_TRUE(m_wnd->m_bLinkHover);
    EXPECT_EQ(m_wnd->m_nCursorId, 172);
    EXPECT_EQ(m_wnd->GetCursor(), LoadEditorCursor(172));
    // The move before this one found the link, but its text was already set by then. A second
    // move, one pixel on, makes the window ask again with the link known.
    MoveMouse(POINT{mid.x + 1, mid.y});
    EXPECT_EQ(StatusText(), linkText);

    // The properties button's hint comes from the move itself and stays.
    const POINT button = PropertiesButton(m);
    // Two moves are needed to show that the hint stays: the query that opens the second one could
    // otherwise put the selection text back over it.
    for (POINT p : {button, POINT{button.x + 1, button.y}}) {
        MoveMouse(p);
        EXPECT_EQ(m_wnd->m_nCursorId, 175);
        EXPECT_EQ(StatusText(), "Click to show the module properties, CTRL + click to pin properties open");
    }

    MoveMouse(POINT{LONG(20 * z), LONG(28 * z)});
    // The first move drops the hovered button and the second reports that nothing is hovered,
    // which brings back "Ready".
    MoveMouse(POINT{LONG(20 * z) + 1, LONG(28 * z)});
    EXPECT_EQ(m_wnd->m_nCursorId, 0);
    EXPECT_EQ(m_wnd->GetCursor().shape, ui::CursorShape::Arrow);
    EXPECT_EQ(StatusText(), "Ready");
}

// ==== Status texts ==============================================================================

TEST_F(CursorStatusTest, SelectionTextsByWhatIsSelected) {
    CSwatch* a = AddSwatch(3, 3);
    CSwatch* b = AddSwatch(26, 3);
    CInstCustom* plain = AddModule(Root(), 3, 14);
    CInstCustom* panel = AddPanelModule(20, 14, 20.0f, 10.0f, false);
    // The expected texts contain pixel sizes, so they hold only at this zoom: 20 x 10 squares at 8
    // pixels each are 160 x 80.
    ASSERT_FLOAT_EQ(Zoom(), 8.0f);
    struct Row {
        std::vector<CInst*> selection;
        const char* text;
    };
    // Modules are named as such only when one is selected alone: two swatches and a module count
    // as three components. The size is added for a module with a front panel and left out for the
    // plain one.
    const Row rows[] = {
        {{}, "Ready"},
        {{a}, "1 Component Selected"},
        {{a, b}, "2 Components Selected"},
        {{a, b, plain}, "3 Components Selected"},
        {{plain}, "1 Module Selected"},
        {{panel}, "1 Module Selected, 160 x 80 pixels (20 x 10 grid squares)"},
    };
    for (const Row& row : rows) {
        m_wnd->m_modifier.DeselectAll(false);
        for (CInst* c : row.selection)
            m_wnd->m_modifier.Select(CInstRef(c), true);
        m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
        EXPECT_EQ(StatusText(), row.text);
    }

    // At another zoom the pixels follow and the grid squares stay.
    Root()->SetZoom(12);
    // The panel module is still selected from the last row. At zoom 12 its 20 x 10 squares become
    // 240 x 120 pixels.
    m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(StatusText(), "1 Module Selected, 240 x 120 pixels (20 x 10 grid squares)");

    // The painter's hint replaces every text.
    m_wnd->m_bSyncPainter = 1;
    m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(StatusText(), "Synchronise Painter On: press Escape to exit");
}

TEST_F(CursorStatusTest, HoveredItemsReplaceTheSelectionText) {
    CSwatch* a = AddSwatch(3, 3, "Named");
    CSwatch* b = AddSwatch(26, 3);
    CLinkRef link(Link(Root(), a, 0, b, 0));
    // Gives the window a selection text to replace; without a selection the bar would only have
    // "Ready" to lose.
    m_wnd->m_modifier.Select(CInstRef(a), true);

    m_wnd->m_labelRef = CInstRef(a);
    m_wnd->m_bLabelHover = 1;
    m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(StatusText(), "Click to set or change the name for the component. You can then tab between name fields");

    // The label stays hovered, so the window now has both to choose from and the result shows
    // their order.
    m_wnd->m_bLinkHover = 1;
    m_wnd->m_editLink = link;
    m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(StatusText(), "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten")
        << "a link goes before a label";
}

// An action-bar item's prompt: the first line of its string, whatever else is hovered.
TEST_F(CursorStatusTest, ActionBarItemsShowTheirCommandPrompts) {
    CSwatch* a = AddSwatch(3, 3);
    CInstCustom* m = AddModule(Root(), 3, 14);
    // Takes the expected text from the same resource, so a change of wording does not break the
    // test. A string without a line feed is used whole, since Find then gives -1.
    auto prompt = [](UINT id) {
        CString s;
        EXPECT_TRUE(LoadEditorString(id, s)) << id;
        const int lf = s.Find('\n');
        return std::string((lf >= 0 ? s.Left(lf) : s).GetString());
    };
    struct Row {
        CInst* selected;
        int code;
        UINT stringId;
    };
    const Row rows[] = {{a, 0, 32781}, {a, 1, 32795}, {a, 3, 32802}, {m, 14, 32771}, {m, 5, 32799}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        m_wnd->m_modifier.DeselectAll(false);
        m_wnd->m_modifier.Select(CInstRef(row.selected), true);
        // The bar's items depend on the selection, and the hover state holds a position in this
        // list, not an action code. The code is therefore searched for and turned into its index.
        const std::vector<WORD> codes = m_wnd->m_modifier.GetActionCodes();
        const auto it = std::find(codes.begin(), codes.end(), WORD(row.code));
        ASSERT_NE(it, codes.end());
        m_wnd->m_nHoverBarItem = int(it - codes.begin());
        m_wnd->m_bLinkHover = 1; // the bar goes first
        m_wnd->OnSetCursor(m_wnd.get(), HTCLIENT, WM_MOUSEMOVE);
        EXPECT_EQ(StatusText(), prompt(row.stringId));
        EXPECT_EQ(StatusText().find('\n'), std::string::npos);
    }
}

TEST_F(CursorStatusTest, StatusTextsByIdAndTheReadyText) {
    CString showPanel;
    ASSERT_TRUE(LoadEditorString(32773, showPanel));
    // The first row below cuts the string at its line feed, so the test stops here if there is
    // none.
    ASSERT_GE(showPanel.Find('\n'), 0) << "a prompt and a tooltip";
    struct Row {
        UINT id;
        std::string text;
    };
    const Row rows[] = {
        {32773, showPanel.Left(showPanel.Find('\n')).GetString()},
        {0, "Ready"},
        {12345, "Ready"}, // no such string
        {kReadyStringId, "Ready"},
    };
    for (const Row& row : rows) {
        m_wnd->SetStatusTextById(row.id);
        EXPECT_EQ(StatusText(), row.text) << row.id;
    }
    m_wnd->SetStatusText(CString("Something"));
    EXPECT_EQ(StatusText(), "Something");
    m_wnd->m_bSyncPainter = 1;
    // The string exists and would show its own prompt, as in the first row; the painter's hint
    // takes its place while the painter is on.
    m_wnd->SetStatusTextById(32773);
    EXPECT_EQ(StatusText(), "Synchronise Painter On: press Escape to exit");
}

// Without a status bar the text goes to the host, with event 11, as it stands (no "Ready", no
// painter hint); without both the callback and its data it is dropped.
TEST_F(CursorStatusTest, WithoutAStatusBarTheHostGetsTheText) {
    m_wnd->m_pStatusBar = nullptr;
    HostLog log;
    m_synth->m_hostCallback = &HostCallback;
    // The synth now holds the address of a local variable, so it has to be cleared before the test
    // returns.
    m_synth->m_hostUserData = reinterpret_cast<intptr_t>(&log);
    m_wnd->SetStatusText(CString("Hello"));
    m_wnd->SetStatusTextById(32773);
    // An empty text must reach the host as an empty string; with a status bar it would not be
    // certain that "Ready" had not been put in its place.
    m_wnd->SetStatusText(CString());
    ASSERT_EQ(log.codes, (std::vector<int>{11, 11, 11}));
    CString prompt;
    LoadEditorString(32773, prompt);
    EXPECT_EQ(log.texts, (std::vector<std::string>{"Hello", prompt.Left(prompt.Find('\n')).GetString(), ""}));

    // Moving over the window reports the hovered item the same way.
    CSwatch* a = AddSwatch(3, 3);
    CSwatch* b = AddSwatch(26, 3);
    CLinkRef link(Link(Root(), a, 0, b, 0));
    const float z = Zoom();
    // Empties the log in place. Its address does not change, so the pointer held by the synth
    // stays good.
    log = HostLog{};
    const POINT mid = Client(gfx::PointF((link.GetStartPoint(z).X + link.GetEndPoint(z).X) / 2,
                                         (link.GetStartPoint(z).Y + link.GetEndPoint(z).Y) / 2));
    MoveMouse(mid);
    MoveMouse(POINT{mid.x + 1, mid.y});
    ASSERT_FALSE(log.texts.empty());
    // Each move may send a text of its own, so only the last one is compared.
    EXPECT_EQ(log.texts.back(), "Click and drag to bend the link; CTRL + click to delete; SHIFT + click to straighten");

    log = HostLog{};
    // The callback is still installed but has no data. Calling it now would dereference a null
    // log, so the text has to be dropped before the call.
    m_synth->m_hostUserData = 0;
    m_wnd->SetStatusText(CString("Dropped"));
    m_synth->m_hostUserData = reinterpret_cast<intptr_t>(&log);
    m_synth->m_hostCallback = nullptr;
    m_wnd->SetStatusText(CString("Dropped"));
    EXPECT_TRUE(log.codes.empty());
    // The log is about to go out of scope, so the synth must not keep its address.
    m_synth->m_hostUserData = 0;
}

// ==== Module-box tooltips =======================================================================

TEST_F(CursorStatusTest, PropertiesButtonTipFollowsThePanelShown) {
    CInstCustom* m = AddPanelModule(10, 10, 6.0f, 4.0f, true);
    const POINT at = PropertiesButton(m);
    const float z = Zoom();
    const gfx::RectF box = CInstRef(m).GetRect(z);
    // A reference to the live control, so the checks after each update see its current state.
    const CKvToolTipCtrl& tip = m_wnd->m_toolTip.m_tip;

    m_wnd->UpdateModuleTooltip(at.x, at.y);
    EXPECT_TRUE(m_wnd->m_bModuleTipShown);
    EXPECT_TRUE(tip.m_bActive);
    EXPECT_EQ(std::string(tip.m_strText.GetString()), "Show Module Properties");
    // The button is two squares wide and high and ends one square short of the right edge. With a
    // right edge at 200 and zoom 8 the tip covers 176 to 192 across. Adding 0.5 before the cast
    // rounds to the nearest pixel.
    const RECT expected{LONG(box.GetRight() - 3 * z + 0.5f), LONG(box.GetBottom() - 2 * z + 0.5f),
                        LONG(box.GetRight() - z + 0.5f), LONG(box.GetBottom() + 0.5f)};
    EXPECT_EQ(tip.m_rcTool.left, expected.left);
    EXPECT_EQ(tip.m_rcTool.top, expected.top);
    EXPECT_EQ(tip.m_rcTool.right, expected.right);
    EXPECT_EQ(tip.m_rcTool.bottom, expected.bottom);
    EXPECT_EQ(StatusText(), "Click to show the module properties, CTRL + click to pin properties open");

    m->ToggleProperties();
    ASSERT_TRUE(CInstRef(m).IsGuiStartProperties());
    // The box now shows the other panel and may have another size, so the button's place is worked
    // out again.
    const POINT again = PropertiesButton(m);
    m_wnd->UpdateModuleTooltip(again.x, again.y);
    EXPECT_EQ(std::string(tip.m_strText.GetString()), "Hide Module Properties");
    EXPECT_EQ(StatusText(), "Click to hide the module properties");
}

TEST_F(CursorStatusTest, ComponentTipsAndWhereTheyHide) {
    CClicky* c = AddClicky(4, 4, "Probe A");
    const POINT on = BodyCentre(c);
    const float z = Zoom();
    const CKvToolTipCtrl& tip = m_wnd->m_toolTip.m_tip;

    m_wnd->UpdateModuleTooltip(on.x, on.y);
    ASSERT_TRUE(m_wnd->m_bModuleTipShown);
    EXPECT_EQ(tip.m_strText, CInstRef(c).GetTooltipText());
    const gfx::RectF r = CInstRef(c).GetRect(z);
    EXPECT_EQ(tip.m_rcTool.left, LONG(r.X + 0.5f));
    EXPECT_EQ(tip.m_rcTool.bottom, LONG(r.GetBottom() + 0.5f));

    // A component that takes the click shows no tip where it takes it.
    c->m_takesClicks = true;
    m_wnd->UpdateModuleTooltip(on.x, on.y);
    EXPECT_FALSE(m_wnd->m_bModuleTipShown);
    EXPECT_FALSE(tip.m_bActive);
    c->m_takesClicks = false;

    // Nothing under the pointer hides it.
    m_wnd->UpdateModuleTooltip(on.x, on.y);
    // Makes sure the tip is back first; otherwise the checks after the next move would pass
    // without anything having been hidden.
    ASSERT_TRUE(tip.m_bActive);
    m_wnd->UpdateModuleTooltip(300, 230);
    EXPECT_FALSE(m_wnd->m_bModuleTipShown);
    EXPECT_FALSE(tip.m_bActive);

    // Any gesture hides it; a parked selection drag lets it show.
    using Flag = BYTE CSchematicWnd::*;
    // Each entry names window flags through member pointers, so one loop can set, test and clear
    // them all; a gesture that needs several flags can list them together.
    const std::pair<const char*, std::vector<Flag>> gestures[] = {
        {"link hovered", {&CSchematicWnd::m_bLinkHover}},
        {"selection drag", {&CSchematicWnd::m_bDraggingSelection}},
        {"resize", {&CSchematicWnd::m_bResizing}},
        {"making a link", {&CSchematicWnd::m_bMakingLink}},
        {"rubber band", {&CSchematicWnd::m_bRubberBand}},
        {"bend-point drag", {&CSchematicWnd::m_bDraggingLinkPoint}},
        {"panel gesture", {&CSchematicWnd::m_bPanelDrag}},
        {"key nudge", {&CSchematicWnd::m_bKeyNudge}},
        {"panel rubber band", {&CSchematicWnd::m_bPanelRubberBand}},
    };
    for (const auto& [name, flags] : gestures) {
        SCOPED_TRACE(name);
        // Shows the tip again before each gesture, so every row proves a change from shown to
        // hidden. The flags are cleared at the end of the row to let this succeed next time.
        m_wnd->UpdateModuleTooltip(on.x, on.y);
        ASSERT_TRUE(tip.m_bActive);
        for (Flag f : flags)
            (*m_wnd).*f = 1;
        m_wnd->UpdateModuleTooltip(on.x, on.y);
        EXPECT_FALSE(m_wnd->m_bModuleTipShown);
        EXPECT_FALSE(tip.m_bActive);
        for (Flag f : flags)
            (*m_wnd).*f = 0;
    }
    m_wnd->m_bDraggingSelection = 1;
    // The drag flag alone hid the tip in the table above; the parked flag next to it is what lets
    // the tip appear.
    m_wnd->m_bDragParked = 1;
    m_wnd->UpdateModuleTooltip(on.x, on.y);
    EXPECT_TRUE(m_wnd->m_bModuleTipShown) << "the drag waits outside the window";
    m_wnd->m_bDraggingSelection = m_wnd->m_bDragParked = 0;

    // An action-bar item's tip stays as it is.
    m_wnd->m_toolTip.Show(CString("Delete"), RECT{0, 0, 10, 10});
    // An index of 0 or more means that a bar item is hovered. The point is over the component,
    // whose own text would otherwise replace "Delete".
    m_wnd->m_nHoverBarItem = 0;
    m_wnd->UpdateModuleTooltip(on.x, on.y);
    EXPECT_TRUE(tip.m_bActive);
    EXPECT_EQ(std::string(tip.m_strText.GetString()), "Delete");
    m_wnd->m_nHoverBarItem = -1;
}

// A selected module whose panel is edited in its box shows no tip; moves over the same tip keep
// its timers (the same text over the same rectangle is not set again).
TEST_F(CursorStatusTest, NoTipOverAPanelEditedInPlaceAndNoRestartOnTheSameTip) {
    CInstCustom* m = AddPanelModule(10, 10, 6.0f, 4.0f, false);
    const POINT on = BodyCentre(m);
    const CKvToolTipCtrl& tip = m_wnd->m_toolTip.m_tip;
    m_wnd->UpdateModuleTooltip(on.x, on.y);
    ASSERT_TRUE(m_wnd->m_bModuleTipShown);
    const UINT resetTimer = tip.m_nResetTimer;
    // Zero serves as a marker: setting the tip again would store a new timer id here, so a zero
    // after the move proves that it was left alone. The real id is put back afterwards for the
    // control to use.
    m_wnd->m_toolTip.m_tip.m_nResetTimer = 0;
    m_wnd->UpdateModuleTooltip(on.x + 1, on.y);
    EXPECT_EQ(tip.m_nResetTimer, 0u) << "not hidden and armed again";
    m_wnd->m_toolTip.m_tip.m_nResetTimer = resetTimer;

    m->m_bEditPanel = 1;
    m_wnd->m_modifier.Select(CInstRef(m), true);
    // Needs both the module's edit flag and its selection, set just above; checked here so that a
    // missing tip is due to the open panel.
    ASSERT_TRUE(m_wnd->IsPanelOpenForEditing(CInstRef(m)));
    m_wnd->UpdateModuleTooltip(on.x, on.y);
    EXPECT_FALSE(m_wnd->m_bModuleTipShown);
    EXPECT_FALSE(tip.m_bActive);
}

// ==== CPU readout ================================================================================

TEST_F(CursorStatusTest, CpuReadoutOnTheTimer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float load;
        const char* text;
    };
    // Loads above 100 are held at 100, so 137.4 reads 100.0%, and others keep one decimal, so
    // 12.34 reads 12.3%. A negative load or a NaN empties the pane.
    const Row rows[] = {
        {137.4f, "CPU = 100.0%"}, {12.34f, "CPU = 12.3%"}, {0.0f, "CPU = 0.0%"}, {100.0f, "CPU = 100.0%"},
        {-1.0f, ""},              {nan, ""},
    };
    for (const Row& row : rows) {
        // Starting from a known text shows that the pane was really written, above all in the rows
        // that expect it to be empty.
        m_status.SetPaneText(CSchematicWnd::kCpuPane, CString("old"), false);
        m_synth->m_cpuLoad = row.load;
        m_wnd->OnTimer(5);
        EXPECT_EQ(std::string(m_status.GetPaneText(CSchematicWnd::kCpuPane).GetString()), row.text) << row.load;
        // Handling the tick has to leave a timer set, or the readout would stop after one update.
        EXPECT_NE(m_wnd->m_cpuTimer, 0u) << "the timer runs again";
    }
    EXPECT_EQ(std::string(m_status.GetWindowText().GetString()), "") << "the status text is left alone";

    // Without a status bar the readout goes nowhere.
    m_wnd->m_pStatusBar = nullptr;
    m_status.SetPaneText(CSchematicWnd::kCpuPane, CString("old"), false);
    m_wnd->OnTimer(5);
    EXPECT_EQ(std::string(m_status.GetPaneText(CSchematicWnd::kCpuPane).GetString()), "old");
}

TEST_F(CursorStatusTest, NoCpuTimerInAnExportedProgram) {
    // This flag is global, so it is set before the window is created and put back at the end. The
    // checks in between use EXPECT, which carries on after a failure, so the reset is still
    // reached.
    g_isExported = true;
    CSchematicWnd w;
    w.Create(nullptr, RECT{0, 0, 100, 100});
    w.SetSynth(m_synth.get());
    w.m_pStatusBar = &m_status;
    // Creation, focus and the direct call are each given the chance to start the timer, and a tick
    // is then delivered by hand; none of them may leave a timer id behind.
    EXPECT_EQ(w.OnCreate(), 0);
    w.OnSetFocus(nullptr);
    w.StartCpuTimer();
    m_synth->m_cpuLoad = 50.0f;
    w.OnTimer(5);
    EXPECT_EQ(w.m_cpuTimer, 0u);
    EXPECT_FALSE(w.KillTimer(5)) << "no timer 5 was ever set";
    g_isExported = false;
}

// ==== The editor's resources ====================================================================

TEST_F(CursorStatusTest, EveryCursorAndPromptTheWindowAsksForExists) {
    // Holds every non-zero id expected by the cursor table at the top, so an id added there
    // belongs here too.
    const int cursors[] = {104, 105, 142, 143, 155, 156, 157, 158, 160, 163, 164,
                           165, 167, 169, 171, 172, 173, 174, 175, 177, 178};
    for (int id : cursors) {
        // Uses the find call because it gives null for an unknown id. The load call falls back to
        // the arrow, as the check on 106 below shows, and would hide a missing cursor.
        const ui::Cursor* c = FindEditorCursor(id);
        ASSERT_NE(c, nullptr) << id;
        if (c->shape != ui::CursorShape::Drawn)
            continue;
        // A drawn picture is a rectangle of rows with its hot spot inside.
        ASSERT_NE(c->image, nullptr) << id;
        const ui::CursorImage& im = *c->image;
        // The width is taken from the first row, so there has to be one.
        ASSERT_GT(im.rowCount, 0);
        const size_t width = std::string(im.rows[0]).size();
        for (int y = 0; y < im.rowCount; ++y)
            EXPECT_EQ(std::string(im.rows[y]).size(), width) << id << " row " << y;
        // The cast to size_t turns a negative hot spot into a huge number, so this one comparison
        // catches both ends.
        EXPECT_LT(size_t(im.hotX), width) << id;
        EXPECT_LT(im.hotY, im.rowCount) << id;
    }
    EXPECT_EQ(FindEditorCursor(106), nullptr);
    EXPECT_EQ(LoadEditorCursor(106).shape, ui::CursorShape::Arrow);

    // Includes the ids behind the action-bar prompts and the show-panel text used above. Both
    // checks are needed, since a string can be found and still be empty.
    for (UINT id : {32781u, 32795u, 32797u, 32802u, 32800u, 32799u, 32830u, 32831u, 32888u, 32829u, 32847u, 32873u,
                    32877u, 32771u, 32773u, 32918u, kReadyStringId}) {
        CString text;
        EXPECT_TRUE(LoadEditorString(id, text)) << id;
        EXPECT_FALSE(text.IsEmpty()) << id;
    }
}

} // namespace
} // namespace editortest
