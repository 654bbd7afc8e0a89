/*
 * Passes front-panel messages straight through between input 0 and output 0, and turns triggers
 * into redraw requests on input 0. A request runs at once on the GUI thread, is posted there from
 * another thread, or, while g_automating is set, waits as a flag for SendTick, so a burst of
 * triggers costs one redraw. QueueRedraw and SendTick drop requests while redraws are suspended.
 * Redraw Area also merges the rectangle kept from the first waiting trigger with the one read at
 * the tick. The limiter applies the same wait to plain triggers instead of redraws.
 */
#include "components/gui/panel/redraw_components.h"

#include <algorithm>

#include "catalogue/component_factory.h"
#include "engine/automation.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/gfx/path.h"
#include "platform/ui/application.h"

namespace {

const char* const kTickerName = "Ticker 100";
const char* const kTickerHelp =
    "Sends triggers 100 times per second. Use this for GUI refreshes or as part of a counter";

// Gives null for an input the component does not have, so each caller can turn a missing connector
// into a no-op or a default. Only the upper bound is tested, so i must not be negative.
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

CInstOutput* Out(CInst* c, int i) {
    return i < c->GetOutputCount() ? c->GetOutput(i) : nullptr;
}

// Holds the synth's view lock for one scope, so that early returns release it too. A null synth
// locks nothing, and copying is deleted because a copy would unlock a second time.
class ViewLock {
public:
    explicit ViewLock(CSynth* synth) : m_synth(synth) {
        if (m_synth)
            m_synth->LockView();
    }
    ~ViewLock() {
        if (m_synth)
            m_synth->UnlockView();
    }
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;

private:
    CSynth* m_synth;
};

// Smallest rectangle around both, gap included: (0, 0, 10, 10) with (20, 0, 10, 10) gives left 0,
// right 30 and so (0, 0, 30, 10). Width and height are taken from the edges because RectF stores
// sizes.
gfx::RectF Union(const gfx::RectF& a, const gfx::RectF& b) {
    const float left = std::min(a.X, b.X);
    const float top = std::min(a.Y, b.Y);
    const float right = std::max(a.GetRight(), b.GetRight());
    const float bottom = std::max(a.GetBottom(), b.GetBottom());
    return gfx::RectF(left, top, right - left, bottom - top);
}

// T needs a constructor taking synth, parent, symbol, x and y. The factory lambda captures
// nothing; the type alone tells it what to build.
template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

} // namespace

bool DrawingAllowed(CSynth* synth) {
    return !IsPluginMode() || (synth && synth->m_windowShown);
}

// A null synth counts as not suspended, which is why QueueRedraw, SendTick and the limiter test
// for null separately.
bool RedrawsSuspended(CSynth* synth) {
    return synth && synth->m_changeDepth > 0;
}

// ---- CInstDrawRedraw -----------------------------------------------------------------------

CInstDrawRedraw::CInstDrawRedraw(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 const char* name, const char* help)
    : CInstTicker100(synth, parent, symbol, x, y, name, help, g_ticker100) {}

// Closures already posted to the GUI thread hold their own reference to this flag, so they can
// still read it after the object has gone and then skip their work.
CInstDrawRedraw::~CInstDrawRedraw() {
    *m_alive = false;
}

// The link is remembered until R2L_ReleaseMouse clears it, even if there is no input to forward
// the capture to.
void CInstDrawRedraw::R2L_CaptureMouse(int id, CLink* link, int) {
    m_captureLink = link;
    if (CInstInput* in = In(this, 0))
        in->R2L_CaptureMouse(id);
}

void CInstDrawRedraw::R2L_ReleaseMouse(int id, int) {
    m_captureLink = nullptr;
    if (CInstInput* in = In(this, 0))
        in->R2L_ReleaseMouse(id);
}

void CInstDrawRedraw::R2L_Redraw(int id, int) {
    if (CInstInput* in = In(this, 0))
        in->R2L_Redraw(id);
}

void CInstDrawRedraw::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    if (CInstInput* in = In(this, 0))
        in->R2L_RedrawRegion(id, region);
}

void CInstDrawRedraw::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_GetGuiInsts(id, list);
}

void CInstDrawRedraw::L2R_TriggerId(int id, MouseEventRecord* record, int) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_TriggerId(id, record);
}

void CInstDrawRedraw::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int,
                                    CInst* drawRecord, const gfx::RectF* clip) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_TriggerId(id, g, x, y, scale, drawRecord, clip);
}

bool CInstDrawRedraw::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int) {
    CInstOutput* out = Out(this, 0);
    return out && out->L2R_TriggerId(kind, object, x, y);
}

// Without an input the answer is false and the four output values are left untouched, so callers
// must test the result before using them.
bool CInstDrawRedraw::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    CInstInput* in = In(this, 0);
    return in && in->R2L_GetWndArea(id, x, y, w, h);
}

int CInstDrawRedraw::L2R_GetMouseCursor(int id, int, float x, float y) {
    CInstOutput* out = Out(this, 0);
    return out ? out->L2R_GetMouseCursor(id, x, y) : -1;
}

Area* CInstDrawRedraw::R2L_GetViewArea(int id, int) {
    CInstInput* in = In(this, 0);
    return in ? in->R2L_GetViewArea(id) : nullptr;
}

void CInstDrawRedraw::L2R_ViewAreaChanged(int id, int) {
    if (CInstOutput* out = Out(this, 0))
        out->L2R_ViewAreaChanged(id);
}

// The closure takes a copy of the shared flag, not the member, because reading the member through
// a destroyed object would be invalid.
void CInstDrawRedraw::RedrawOnGuiThread() {
    if (IsGuiThread()) {
        DoRedraw();
        return;
    }
    std::shared_ptr<bool> alive = m_alive;
    PostToGuiThread([this, alive] {
        if (*alive)
            DoRedraw();
    });
}

// Drops, defers or performs a request. A suspended request is forgotten, along with one already
// waiting, and is not made up for later. During automation any number of calls before the tick
// leave the same single flag.
void CInstDrawRedraw::QueueRedraw() {
    CSynth* synth = GetSynth();
    if (!synth || RedrawsSuspended(synth)) {
        m_pending = false;
        return;
    }
    if (g_automating) {
        m_pending = true;
        return;
    }
    // Cleared before the redraw so that the next tick does not repeat what is about to be drawn.
    m_pending = false;
    RedrawOnGuiThread();
}

void CInstDrawRedraw::SendTick() {
    // The exchange reads and clears in one step, so a trigger arriving from another thread just
    // afterwards sets the flag again and is served by the following tick. The request is used up
    // even when the tests below forbid drawing.
    if (!m_pending.exchange(false))
        return;
    CSynth* synth = GetSynth();
    if (synth && !RedrawsSuspended(synth) && DrawingAllowed(synth))
        DoRedraw();
}

// The flag is a member of the two derived classes, hence the casts. They need the fully built
// object, so this is called from AfterLoad and later, not from this class's constructor. A missing
// input reads as false.
void CInstDrawRedraw::ReadHiRes(int in, int id) {
    CInstInput* input = In(this, in);
    const bool on = input && input->R2L_GetBoolean(id);
    if (auto* r = dynamic_cast<CInstDrawInvalidate*>(this))
        r->m_hiRes = on;
    else if (auto* a = dynamic_cast<CInstDrawInvalidateArea*>(this))
        a->m_hiRes = on;
}

// ---- Redraw --------------------------------------------------------------------------------

CInstDrawInvalidate::CInstDrawInvalidate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDrawRedraw(synth, parent, symbol, x, y, kTickerName, kTickerHelp) {
    RegisterWithSynth();
}

void CInstDrawInvalidate::AfterLoad() {
    ReadHiRes(2, NextTriggerId());
}

void CInstDrawInvalidate::InputLinksChanged(int in) {
    if (in == 2)
        ReadHiRes(2, NextTriggerId());
}

void CInstDrawInvalidate::L2R_TriggerId(int id, int in) {
    if (in == 1) {
        // Hi-res goes around QueueRedraw, so neither automation nor suspension holds it back.
        if (m_hiRes)
            RedrawOnGuiThread();
        else
            QueueRedraw();
    } else if (in == 2) {
        ReadHiRes(2, id);
    }
}

// Runs on the GUI thread, from RedrawOnGuiThread or the tick, and keeps the view locked until the
// request to the View has returned.
void CInstDrawInvalidate::DoRedraw() {
    ViewLock lock(GetSynth());
    if (CInstInput* in = In(this, 0))
        in->R2L_Redraw(NextTriggerId());
}

// ---- Redraw Area ---------------------------------------------------------------------------

CInstDrawInvalidateArea::CInstDrawInvalidateArea(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInstDrawRedraw(synth, parent, symbol, x, y, kTickerName, kTickerHelp) {
    RegisterWithSynth();
}

CInstDrawInvalidateArea::~CInstDrawInvalidateArea() = default;

void CInstDrawInvalidateArea::AfterLoad() {
    ReadHiRes(3, NextTriggerId());
}

void CInstDrawInvalidateArea::InputLinksChanged(int in) {
    if (in == 3)
        ReadHiRes(3, NextTriggerId());
}

void CInstDrawInvalidateArea::L2R_TriggerId(int id, int in) {
    if (in == 2) {
        if (m_hiRes) {
            RedrawOnGuiThread();
            return;
        }
        // With a request already waiting, the first rectangle is kept and later triggers add
        // nothing; DoRedraw reads the current area itself.
        if (m_pending)
            return;
        if (g_automating) {
            // Only the GUI thread touches the rectangle; the MIDI thread marks the wait only.
            if (IsGuiThread()) {
                CInstInput* areaIn = In(this, 1);
                if (const Area* a = areaIn ? areaIn->R2L_GetArea(id) : nullptr) {
                    // Copied by value, since the tick needs this earlier rectangle even if the
                    // input's Area has changed by then.
                    m_redrawArea = gfx::RectF(a->x, a->y, a->width, a->height);
                    m_areaCollected = true;
                }
            }
        }
        QueueRedraw();
    } else if (in == 3) {
        ReadHiRes(3, id);
    }
}

// Joins the rectangle collected at the trigger with the current one, so that a moved area is
// redrawn at its old and new place. If the input no longer gives an area, the collected rectangle
// is used alone.
void CInstDrawInvalidateArea::DoRedraw() {
    ViewLock lock(GetSynth());
    const int id = NextTriggerId();
    CInstInput* areaIn = In(this, 1);
    const Area* a = areaIn ? areaIn->R2L_GetArea(id) : nullptr;
    const bool collected = m_areaCollected;
    if (a) {
        const gfx::RectF now(a->x, a->y, a->width, a->height);
        m_redrawArea = collected ? Union(m_redrawArea, now) : now;
    }
    if (a || collected) {
        m_region = std::make_unique<gfx::GraphicsPath>();
        m_region->AddRectangle(m_redrawArea);
    }
    m_areaCollected = false;
    // The region stays owned by this component and the View gets a plain pointer. Until a first
    // rectangle has been built m_region is null and nothing is sent.
    if (CInstInput* in = In(this, 0); in && m_region)
        in->R2L_RedrawRegion(id, m_region.get());
}

// ---- Redraw Limiter ------------------------------------------------------------------------

CInstRedrawLimiter::CInstRedrawLimiter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTicker100(synth, parent, symbol, x, y, kTickerName, kTickerHelp, g_ticker100) {}

CInstRedrawLimiter::~CInstRedrawLimiter() {
    *m_alive = false;
}

CString CInstRedrawLimiter::GetHelpText() {
    return "Limits triggers to the same as the redraw rate. Note that this also means that triggers will not "
           "be sent when redraws are disabled due to the window being hidden in an exported plugin or during "
           "preset changes";
}

// Sends on the GUI thread under the view lock. When posted, the trigger id is drawn at the time of
// sending, not at the time of the request.
void CInstRedrawLimiter::SendNow() {
    if (IsGuiThread()) {
        ViewLock lock(GetSynth());
        SendOutput(NextTriggerId());
        return;
    }
    std::shared_ptr<bool> alive = m_alive;
    PostToGuiThread([this, alive] {
        if (!*alive)
            return;
        ViewLock lock(GetSynth());
        SendOutput(NextTriggerId());
    });
}

void CInstRedrawLimiter::L2R_TriggerId(int, int) {
    if (!DrawingAllowed(GetSynth()))
        return;
    // Opening the window first makes even the first trigger wait for the tick, so during
    // automation nothing is sent directly from here.
    if (g_automating)
        m_window = true;
    Trigger();
}

// Outside automation the first trigger goes out at once and opens the window. Of three triggers
// between two ticks, the first is sent now, the second and third only set m_sendPending, and the
// tick sends one more.
void CInstRedrawLimiter::Trigger() {
    CSynth* synth = GetSynth();
    if (!synth) {
        m_window = false;
        return;
    }
    if (m_window) {
        m_sendPending = true;
    } else {
        SendNow();
        m_sendPending = false;
    }
    m_window = !RedrawsSuspended(synth);
}

void CInstRedrawLimiter::SendTick() {
    if (!m_window)
        return;
    CSynth* synth = GetSynth();
    if (synth && m_sendPending && !RedrawsSuspended(synth))
        SendNow();
    // The window closes whether or not anything was sent, so the next trigger outside automation
    // goes out immediately again.
    m_sendPending = false;
    m_window = false;
}

// ---- Suspend Redraws -----------------------------------------------------------------------

bool CInstSuspendRedraws::R2L_GetBoolean(int, int) {
    // Uses the same test as QueueRedraw and the limiter, so a schematic reads the state they act
    // on.
    return RedrawsSuspended(GetSynth());
}

// Each name equals what the class returns from GetRuntimeClassName; change both together.
void RegisterRedrawComponents() {
    Register<CInstDrawInvalidate>("CInstDrawInvalidate");
    Register<CInstDrawInvalidateArea>("CInstDrawInvalidateArea");
    Register<CInstRedrawLimiter>("CInstRedrawLimiter");
    Register<CInstSuspendRedraws>("CInstSuspendRedraws");
}
