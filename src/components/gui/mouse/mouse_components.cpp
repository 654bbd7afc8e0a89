/*
 * Passes mouse event records along the links of a front panel and turns them into positions and
 * triggers. The area component lets button events through only inside its rectangle, while the
 * click and move components store the point first and trigger afterwards, so that whoever pulls X
 * or Y in answer reads the new point. One record is shared along the way: a click component sets
 * handled, the area turns that into stop, and the capture component rewrites the kind in place.
 * Show Cursor takes no part in this and works on process-wide cursor state, which it changes on
 * the GUI thread.
 */
#include "components/gui/mouse/mouse_components.h"

#include "components/gui/mouse/drag_components.h"

#include "catalogue/component_factory.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/schematic_standing.h"
#include "platform/ui/application.h"
#include "platform/ui/cursor.h"

bool g_cursorShown = true;

namespace {

// The Show Cursor that hid the cursor, while it stays hidden.
CInstShowCursor* g_cursorHider = nullptr;

// Gives nullptr for an index past the last input, so callers test the result instead of the count.
// The index must not be negative.
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

CInstOutput* Out(CInst* c, int i) {
    return i < c->GetOutputCount() ? c->GetOutput(i) : nullptr;
}

// A missing output is skipped silently, so a caller may loop over a fixed number of outputs, as
// CInstMouseClick does.
void Send(CInst* c, int out, int id) {
    if (CInstOutput* o = Out(c, out))
        o->L2R_TriggerId(id);
}

// Records leave through output 0. The pointer itself is handed on, so the sender can see
// afterwards what a receiver changed in the record.
void SendMouse(CInst* c, int id, MouseEventRecord* r) {
    if (CInstOutput* o = Out(c, 0))
        o->L2R_TriggerId(id, r);
}

// The result is nullptr when the input does not exist or when the pull yields no area, so it must
// be tested before use.
const Area* PullArea(CInst* c, int in, int id) {
    CInstInput* i = In(c, in);
    return i ? i->R2L_GetArea(id) : nullptr;
}

// Edges count as inside.
bool InsideClosed(const Area& a, float x, float y) {
    return x >= a.x && x <= a.x + a.width && y >= a.y && y <= a.y + a.height;
}

struct ClickInfo {
    const char* className;
    const char* typeName;
    const char* help;
};

// Kinds without a case of their own, kMouseLeftDown among them, get the left-down entry. The
// entries are function statics, so the returned reference stays valid after the call.
const ClickInfo& Click(int kind) {
    static const ClickInfo ldown{"CInstMouseLDown", "Mouse LDown", "Handles left mouse button down messages"};
    static const ClickInfo lup{"CInstMouseLUp", "Mouse LUp", "Handles left mouse button up messages"};
    static const ClickInfo rdown{"CInstMouseRDown", "Mouse RDown",
                                 "Handles right mouse button down messages"};
    static const ClickInfo rup{"CInstMouseRUp", "Mouse RUp", "Handles right mouse button up messages"};
    static const ClickInfo ldbl{"CInstMouseLDoubleClick", "Mouse LDbl-click",
                                "Handles left mouse button double-click messages"};
    static const ClickInfo rdbl{"CInstMouseRDoubleClick", "Mouse RDbl-click",
                                "Handles right mouse button double-click messages"};
    switch (kind) {
    case kMouseLeftUp:
        return lup;
    case kMouseRightDown:
        return rdown;
    case kMouseRightUp:
        return rup;
    case kMouseLeftDouble:
        return ldbl;
    case kMouseRightDouble:
        return rdbl;
    default:
        return ldown;
    }
}

// T needs a constructor taking synth, parent, symbol, x and y in this order. The component is
// created with new and handed to the caller of the factory.
template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

// One class serves six registered names. Kind is a template argument, so each instantiation has
// its own lambda with the kind built in and nothing to capture.
template <int Kind> void RegisterClick() {
    RegisterComponentClass(Click(Kind).className, [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstMouseClick(a.synth, a.parent, a.symbol, a.x, a.y, Kind);
    });
}

} // namespace

// ---- Mouse Area ----------------------------------------------------------------------------

void CInstDrawMArea::L2R_TriggerId(int id, MouseEventRecord* r, int) {
    if (!r)
        return;
    // Kept apart from the record because a capturing Mouse Capture further down rewrites r->kind
    // during the send, and the test after the send needs the kind that arrived.
    const int kind = r->kind;
    // Moves and captured events skip the area test: a drag must still be followed, and its release
    // seen, when the pointer has left the rectangle.
    if (kind == kMouseLeftUpCaptured || kind == kMouseMove || kind == kMouseMoveCaptured) {
        // A record that arrives already handled is marked to stop, but it is still sent on from
        // here.
        if (r->handled)
            r->stop = 1;
        SendMouse(this, id, r);
        // Receivers that know only the plain move, such as Mouse Over behind a Mouse Move
        // Blocker's opposite case, are served by a second send. The copy keeps the caller's record
        // free of the changed kind and of marks set during that send.
        if (kind == kMouseMoveCaptured) {
            MouseEventRecord copy = *r;
            copy.kind = kMouseMove;
            SendMouse(this, id, &copy);
        }
        return;
    }
    // Other events need an area that contains the point. Without one on input 1 the event is
    // dropped.
    const Area* a = PullArea(this, 1, id);
    if (!a || !InsideClosed(*a, r->x, r->y))
        return;
    // The send has to come first: a click component sets handled while it runs, and only then can
    // it be turned into stop.
    SendMouse(this, id, r);
    if (r->handled)
        r->stop = 1;
}

bool CInstDrawMArea::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    // The base answers first, and the area is pulled only when the base says no.
    if (CInstDrawBase::L2R_TriggerId(kind, object, x, y, in))
        return true;
    const Area* a = PullArea(this, 1, NextTriggerId());
    return a && InsideClosed(*a, x, y);
}

int CInstDrawMArea::L2R_GetMouseCursor(int id, int in, float x, float y) {
    // -1 means that no cursor was chosen. An answer from the base wins over this component's own
    // area, which answers 0 inside and -1 outside.
    const int below = CInstDrawBase::L2R_GetMouseCursor(id, in, x, y);
    if (below != -1)
        return below;
    const Area* a = PullArea(this, 1, id);
    return a && InsideClosed(*a, x, y) ? 0 : -1;
}

CString CInstDrawMArea::GetHelpText() {
    return "Makes an area of a View receive mouse messages. Use this to create hot-spots where you can "
           "click and interact";
}

// ---- Click family --------------------------------------------------------------------------

CInstMouseClick::CInstMouseClick(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 int kind)
    : CInst(synth, parent, symbol, x, y), m_kind(kind) {}

const char* CInstMouseClick::GetRuntimeClassName() const {
    return Click(m_kind).className;
}

void CInstMouseClick::L2R_TriggerId(int, MouseEventRecord* r, int) {
    // Every other kind is ignored and leaves handled untouched, so several click components of
    // different kinds can see the same record.
    if (!r || r->kind != m_kind)
        return;
    // The point is stored before the triggers go out, because receivers may pull it through
    // R2L_GetFloat at once. Each output gets a fresh id.
    m_mouseX = r->x;
    m_mouseY = r->y;
    for (int out = 0; out < 3; ++out)
        Send(this, out, NextTriggerId());
    // Tells the Mouse Area that sent the record that the click was taken, which makes it set stop.
    r->handled = 1;
}

float CInstMouseClick::R2L_GetFloat(int, int out) {
    // Answers with the stored point, so a pull between events gives the last one taken. Outputs
    // other than 0 and 1 read as zero.
    return out == 0 ? m_mouseX : out == 1 ? m_mouseY : 0.0f;
}

CString CInstMouseClick::GetTypeName() {
    return Click(m_kind).typeName;
}

CString CInstMouseClick::GetHelpText() {
    return Click(m_kind).help;
}

// ---- Mouse Move ----------------------------------------------------------------------------

void CInstMouseMove::L2R_TriggerId(int, MouseEventRecord* r, int) {
    // Both move kinds are taken. Unlike a click, a move is not marked as handled.
    if (!r || (r->kind != kMouseMove && r->kind != kMouseMoveCaptured))
        return;
    m_mouseX = r->x;
    m_mouseY = r->y;
    Send(this, 0, NextTriggerId());
    Send(this, 1, NextTriggerId());
}

float CInstMouseMove::R2L_GetFloat(int, int out) {
    return out == 0 ? m_mouseX : out == 1 ? m_mouseY : 0.0f;
}

int CInstMouseMove::R2L_GetInt(int id, int out) {
    // The cast cuts toward zero: 3.9 gives 3 and -0.5 gives 0.
    return static_cast<int>(R2L_GetFloat(id, out));
}

CString CInstMouseMove::GetHelpText() {
    return "Outputs the mouse position when the pointer passes over a mouse area";
}

// ---- Mouse Over ----------------------------------------------------------------------------

// The window's own leave notification turns the state off: a Qt window is always told when the
// pointer leaves it, so nothing needs asking for it here.
void CInstMouseOver::L2R_TriggerId(int, MouseEventRecord* r, int) {
    if (!r || (r->kind != kMouseMove && r->kind != kMouseMoveCaptured))
        return;
    const bool old = m_isOver;
    // The right and bottom edges count as outside here, unlike in InsideClosed. An area at x 2
    // with width 3 holds 2 and 4.9 but not 5, so two areas side by side never both claim the
    // shared edge. Without an area the old state stays.
    if (const Area* a = PullArea(this, 1, NextTriggerId()))
        m_isOver = r->x >= a->x && r->x < a->x + a->width && r->y >= a->y && r->y < a->y + a->height;
    // Triggers only when the state flips, so moving about inside the area sends nothing further.
    if (m_isOver != old)
        Send(this, 0, NextTriggerId());
}

CString CInstMouseOver::GetHelpText() {
    return "Determines whether the mouse pointer is over a defined area. Use this to create hot-spots that "
           "trigger some event as the mouse enters or leaves them";
}

// ---- Mouse Move Blocker --------------------------------------------------------------------

void CInstMouseMoveBlocker::L2R_TriggerId(int id, MouseEventRecord* r, int) {
    // Only the plain move is held back. A captured move passes, so a drag still works behind this
    // component, and a null record is passed on too.
    if (r && r->kind == kMouseMove)
        return;
    SendMouse(this, id, r);
}

CString CInstMouseMoveBlocker::GetHelpText() {
    return "Blocks non-captured mouse move messages but lets all other gui messages through. These mouse "
           "messages are the ones that are sent when you move the mouse over a front panel";
}

// ---- Mouse Capture -------------------------------------------------------------------------

void CInstMouseCapture::L2R_TriggerId(int id, int in) {
    // The same id arriving again, as when one trigger reaches this component over two paths, acts
    // once. Start and stop share the stored id, so of a start and a stop with equal ids only the
    // first takes effect.
    if (id == m_lastStartStopId)
        return;
    m_lastStartStopId = id;
    CSynth* synth = GetSynth();
    if (in == 1) {
        // Input 1 starts the capture. It is announced twice: to the synth, which also keeps a
        // pointer to this component, and through input 0 to whatever feeds this component its
        // mouse records.
        m_capturing = true;
        if (synth) {
            synth->CaptureMouse();
            synth->m_pMouseCapture = this;
        }
        if (CInstInput* i = In(this, 0))
            i->R2L_CaptureMouse(NextTriggerId());
    } else if (in == 2) {
        // Input 2 undoes both announcements, including the pointer kept in the synth.
        if (synth) {
            synth->ReleaseMouseCapture();
            synth->m_pMouseCapture = nullptr;
        }
        if (CInstInput* i = In(this, 0))
            i->R2L_ReleaseMouse(NextTriggerId());
        m_capturing = false;
    }
}

void CInstMouseCapture::L2R_TriggerId(int id, MouseEventRecord* r, int) {
    if (!r)
        return;
    // While capturing, the captured kinds become plain ones, so that a Mouse LUp or Mouse Move
    // Blocker behind this component treats them as ordinary events. The record is changed in
    // place, so the sender sees the new kind as well.
    if (m_capturing) {
        if (r->kind == kMouseMoveCaptured)
            r->kind = kMouseMove;
        else if (r->kind == kMouseLeftUpCaptured)
            r->kind = kMouseLeftUp;
    }
    SendMouse(this, id, r);
}

void CInstMouseCapture::Disconnect() {
    if (m_capturing) {
        // The release travels through input 0, so it must be sent before CInst::Disconnect takes
        // the links away.
        if (CInstInput* i = In(this, 0))
            i->R2L_ReleaseMouse(NextTriggerId());
        m_capturing = false;
    }
    CInst::Disconnect();
}

CString CInstMouseCapture::GetHelpText() {
    return "Allows you to have all mouse messages sent to a particular mouse area regardless of whether they "
           "occur within that area.\nYou must ensure that match every start capture with a stop capture or "
           "the mouse may become locked";
}

// ---- Show Cursor ---------------------------------------------------------------------------

CInstShowCursor::CInstShowCursor(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    g_cursorShown = true;
}

CInstShowCursor::~CInstShowCursor() {
    GiveBackCursor();
}

// Detaching the links sends value changes here, so the cursor is given back afterwards.
void CInstShowCursor::Disconnect() {
    CInst::Disconnect();
    GiveBackCursor();
}

void CInstShowCursor::GiveBackCursor() {
    // Only the component that hid the cursor may bring it back here, so removing some other Show
    // Cursor changes nothing. This also makes repeated calls harmless, as from Disconnect and then
    // the destructor.
    if (g_cursorHider != this)
        return;
    g_cursorHider = nullptr;
    if (!g_cursorShown) {
        ui::ShowCursor(true);
        g_cursorShown = true;
    }
    m_holding = false;
}

void CInstShowCursor::L2R_TriggerId(int, int in) {
    // A change on the hold input alone does nothing; its value is read when the cursor is hidden.
    if (in != 0)
        return;
    // The handed-over call starts again from the top with a new id, so the input is pulled when
    // that call runs and not when the trigger arrived.
    if (!IsGuiThread()) {
        // The cursor belongs to the GUI thread: a wave from another thread hands the trigger there.
        // One the editor took out meanwhile (kept for undo) hides nothing.
        RunOnGuiThread(m_alive, [this] {
            if (StandsInSchematic(this))
                L2R_TriggerId(NextTriggerId(), 0);
        });
        return;
    }
    CInstInput* showIn = In(this, 0);
    const bool show = showIn && showIn->R2L_GetBoolean(NextTriggerId());
    // With the link on input 0 gone, no later value could ask for the cursor, so a hidden one is
    // shown whatever the pull returned.
    if ((!showIn || showIn->GetLinkCount() == 0) && !g_cursorShown) {
        ui::ShowCursor(true);
        g_cursorShown = true;
        g_cursorHider = nullptr;
        return;
    }
    // The pointer is moved back to the held point before it becomes visible, so the jump is not
    // seen.
    if (show && !g_cursorShown) {
        if (m_holding)
            ui::SetCursorPos(m_holdPoint.x, m_holdPoint.y);
        ui::ShowCursor(true);
        g_cursorShown = true;
        g_cursorHider = nullptr;
        m_holding = false;
        return;
    }
    // When the cursor is already hidden this does nothing, so the first hider keeps its claim and
    // its held point.
    if (!show && g_cursorShown) {
        CInstInput* holdIn = In(this, 1);
        m_holding = holdIn && holdIn->R2L_GetBoolean(NextTriggerId());
        // The position is taken before hiding, as the point to return to.
        if (m_holding)
            m_holdPoint = ui::GetCursorPos();
        ui::ShowCursor(false);
        g_cursorShown = false;
        g_cursorHider = this;
    }
}

CString CInstShowCursor::GetHelpText() {
    return "Shows or hides the mouse cursor. You can also hold the cursor position while it is hidden\nUse "
           "this with care";
}

void RegisterMouseComponents() {
    // The name registered for each class equals what its GetRuntimeClassName returns; keep the two
    // in step.
    Register<CInstDrawMArea>("CInstDrawMArea");
    RegisterClick<kMouseLeftDown>();
    RegisterClick<kMouseLeftUp>();
    RegisterClick<kMouseRightDown>();
    RegisterClick<kMouseRightUp>();
    RegisterClick<kMouseLeftDouble>();
    RegisterClick<kMouseRightDouble>();
    Register<CInstMouseMove>("CInstMouseMove");
    Register<CInstMouseOver>("CInstMouseOver");
    Register<CInstMouseMoveBlocker>("CInstMouseMoveBlocker");
    Register<CInstMouseCapture>("CInstMouseCapture");
    Register<CInstShowCursor>("CInstShowCursor");
    RegisterDragComponents();
}
