// A module's Module GUIs: which panel it shows, the box size that follows from it, switching
// between front panel, properties panel and plain box (animated in the window), the automatic
// panel parts, the cursor over a panel, the property walks and the input label tabs.
#include <algorithm>

#include "common/app_options.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/module_gui_calls.h"
#include "model/module_io.h"
#include "model/module_wiring.h"
#include "model/mouse_event.h"
#include "model/wireless_link.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

namespace {

// Entries may be null: the code here tests an entry before calling through it, so a module still
// works as a plain box when no table is registered.
ModuleGuiCalls g_guiCalls;

const ModuleGuiCalls& Calls() {
    return g_guiCalls;
}

// False for a null gui and also when the hook is not set; without the hook a Module GUI therefore
// counts as a front panel.
bool IsProps(CInstModStart* gui) {
    return gui && Calls().isPropertiesPanel && Calls().isPropertiesPanel(gui);
}

CInst* AsInst(CInstModStart* gui) {
    return gui && Calls().toInst ? Calls().toInst(gui) : nullptr;
}

// Fills left, top, width and height in that order. With no panel or no hook the area stays all
// zero, so callers need no check of their own.
void GetAreaOf(CInstModStart* gui, float area[4]) {
    area[0] = area[1] = area[2] = area[3] = 0.0f;
    if (gui && Calls().getArea)
        Calls().getArea(gui, area);
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT Grown(const RECT& r, int by) {
    return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

using InstFn = void (CInst::*)();

// Depth-first over the contents. A visible property component gets fn and is not searched further;
// a module is entered only if it is not itself such a component. The module passed in is never
// tested against skipOwnProperties, just the ones nested in it.
void WalkProperties(CInstCustom* module, InstFn fn, bool skipOwnProperties) {
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (!c)
            continue;
        if (c->IsPropertyVisible()) {
            (c->*fn)();
        } else if (c->IsModule()) {
            auto* sub = static_cast<CInstCustom*>(c);
            if (skipOwnProperties && sub->HasPropertiesGui())
                continue;
            WalkProperties(sub, fn, skipOwnProperties);
        }
    }
}

} // namespace

// Hands back the table that was in force, so a caller can install its own for a while and put the
// old one back.
ModuleGuiCalls SetModuleGuiCalls(const ModuleGuiCalls& calls) {
    ModuleGuiCalls previous = g_guiCalls;
    g_guiCalls = calls;
    return previous;
}

const ModuleGuiCalls& GetModuleGuiCalls() {
    return g_guiCalls;
}

bool HasModuleGuiCalls() {
    return g_guiCalls.toInst != nullptr;
}

// ==== Bookkeeping ===============================================================================

void CInstCustom::SetGuiStart(CInstModStart* gui) {
    // Null forgets both the shown and the front panel but leaves m_guiStarts alone, so the listed
    // Module GUIs can still be found and shown again later.
    if (!gui) {
        m_pGuiStart = nullptr;
        m_pFrontGuiStart = nullptr;
        UpdatePanel();
        return;
    }
    const bool props = IsProps(gui);
    // A visible Module GUI takes over from the automatic parts of its kind.
    if (!props && m_pPanelWiring && m_pPanelWiring->m_bOn && gui != m_pPanelWiring->GetGui())
        m_pPanelWiring->Suspend();
    // The comparison with GetGui() keeps an automatic part from suspending itself when its own
    // Module GUI arrives here.
    if (props && m_pPropsWiring && m_pPropsWiring->m_bOn && gui != m_pPropsWiring->GetGui())
        m_pPropsWiring->Suspend();
    // A Module GUI put back without having been taken out is listed once.
    if (std::find(m_guiStarts.begin(), m_guiStarts.end(), gui) == m_guiStarts.end())
        m_guiStarts.push_back(gui);
    // A properties panel does not push aside a panel that is already shown: it is listed and waits
    // for ToggleProperties. It becomes the shown one at once only when the module is a plain box.
    if (props && m_pGuiStart)
        return;
    m_pGuiStart = gui;
    if (!props)
        m_pFrontGuiStart = gui;
    UpdatePanel();
}

void CInstCustom::DetachGuiStart(CInstModStart* gui) {
    if (!gui)
        return;
    const bool props = IsProps(gui);
    // The counterpart of the suspension in SetGuiStart: once the visible Module GUI goes, the
    // automatic part that gave way to it is switched on again. The part's own Module GUI must not
    // set this off.
    if (!props && m_pPanelWiring && gui != m_pPanelWiring->GetGui() && m_pPanelWiring->m_bSuspended)
        m_pPanelWiring->SwitchOn(true);
    if (props && m_pPropsWiring && gui != m_pPropsWiring->GetGui() && m_pPropsWiring->m_bSuspended)
        m_pPropsWiring->SwitchOn(true);
    if (gui == m_pGuiStart)
        m_pGuiStart = nullptr;
    m_guiStarts.remove(gui);
    // Removing the front panel leaves an open properties panel on show. In the other case the
    // remembered front panel is shown, or the plain box if there is none; this is how taking out
    // an open properties panel brings the front back.
    if (gui == m_pFrontGuiStart)
        m_pFrontGuiStart = nullptr;
    else
        m_pGuiStart = m_pFrontGuiStart;
}

// Moves go to the remembered front panel, not to m_pGuiStart, so they still reach it while the
// properties panel is open. After TogglePanel has closed the front panel they go nowhere.
void CInstCustom::GuiMouseMove(float x, float y, UINT flags, float zoom) {
    if (m_pFrontGuiStart && Calls().toInst)
        Calls().toInst(m_pFrontGuiStart)->GuiMouseMove(x, y, flags, zoom);
}

void CInstCustom::GuiMouseLeave() {
    if (m_pFrontGuiStart && Calls().toInst)
        Calls().toInst(m_pFrontGuiStart)->GuiMouseLeave();
}

// The panel's area is brought up to date before the connectors are arranged, because the box size
// is read from the panel. The connectors are arranged for a plain box too.
void CInstCustom::UpdatePanel() {
    if (m_pGuiStart && Calls().updateArea)
        Calls().updateArea(m_pGuiStart);
    ArrangeConnectors();
}

// The list keeps the order of arrival, so with several properties panels the earliest one wins.
// Null if there is none.
CInstModStart* CInstCustom::GetPropertiesGui() {
    for (CInstModStart* gui : m_guiStarts)
        if (IsProps(gui))
            return gui;
    return nullptr;
}

CInstModStart* CInstCustom::GetFrontGui() {
    for (CInstModStart* gui : m_guiStarts)
        if (!IsProps(gui))
            return gui;
    return nullptr;
}

int CInstCustom::CountFrontGuis() {
    return int(
        std::count_if(m_guiStarts.begin(), m_guiStarts.end(), [](CInstModStart* g) { return !IsProps(g); }));
}

bool CInstCustom::ShowsPropertiesPanel() {
    return IsProps(m_pGuiStart);
}

// ==== Box and panel geometry ====================================================================

int CInstCustom::GetBoxWidth() {
    // While a panel is shown it owns the size. m_nWidth and m_nHeight hold the size of the plain
    // box and count again once no panel is shown.
    if (m_pGuiStart && Calls().getPanelWidth)
        return Calls().getPanelWidth(m_pGuiStart);
    return m_nWidth;
}

int CInstCustom::GetBoxHeight() {
    if (m_pGuiStart && Calls().getPanelHeight)
        return Calls().getPanelHeight(m_pGuiStart);
    return m_nHeight;
}

// Writes to the same place GetBoxWidth reads from: resizing a module with a panel leaves the plain
// box width untouched.
void CInstCustom::SetBoxWidth(int width) {
    if (m_pGuiStart && Calls().setPanelWidth)
        Calls().setPanelWidth(m_pGuiStart, width);
    else
        m_nWidth = width;
}

void CInstCustom::SetBoxHeight(int height) {
    if (m_pGuiStart && Calls().setPanelHeight)
        Calls().setPanelHeight(m_pGuiStart, height);
    else
        m_nHeight = height;
}

float CInstCustom::GetPanelAreaLeft() {
    float a[4];
    GetAreaOf(m_pGuiStart, a);
    return a[0];
}

float CInstCustom::GetPanelAreaTop() {
    float a[4];
    GetAreaOf(m_pGuiStart, a);
    return a[1];
}

float CInstCustom::GetPanelAreaWidth() {
    float a[4];
    GetAreaOf(m_pGuiStart, a);
    return a[2];
}

float CInstCustom::GetPanelAreaHeight() {
    float a[4];
    GetAreaOf(m_pGuiStart, a);
    return a[3];
}

void CInstCustom::SetPanelArea(float left, float top, float width, float height) {
    if (m_pGuiStart && Calls().setArea)
        Calls().setArea(m_pGuiStart, left, top, width, height, true);
}

// The border is the default, also for a plain box or a panel with fewer than four inputs. A true
// value at the fourth input hides it.
bool CInstCustom::ShowsBorder() {
    CInst* gui = AsInst(m_pGuiStart);
    if (!gui || gui->GetInputCount() < 4)
        return true;
    return !gui->GetInput(3)->R2L_GetBoolean(NextTriggerId());
}

// Takes view pixels and turns them into panel coordinates. With zoom 10, m_x 5 and x 80, gx is (80
// - 50) / 10 = 3; an area starting at 1 then gives the panel 2. Zero means no cursor of its own.
int CInstCustom::GetCursorAt(float x, float y) {
    if (!m_pGuiStart)
        return 0;
    // The root module has no parent: its own zoom places it.
    const float z = m_pParentInstCustom ? m_pParentInstCustom->GetZoom() : m_fZoom;
    if (z <= 0.0f)
        return 0;
    const float gx = (x - z * float(m_x)) / z;
    const float gy = (y - z * float(m_y)) / z;
    float a[4];
    GetAreaOf(m_pGuiStart, a);
    if (gx < a[0] || gx > a[0] + a[2] || gy < a[1] || gy > a[1] + a[3])
        return 0;
    // A missing hook and a panel answering -1 both end as 0, the same answer as for a point
    // outside the area.
    const int cursor =
        Calls().getPanelCursor ? Calls().getPanelCursor(m_pGuiStart, gx - a[0], gy - a[1]) : -1;
    return cursor == -1 ? 0 : cursor;
}

bool CInstCustom::IsGuiOpen() {
    return m_pGuiStart && Calls().holdsView && Calls().holdsView(m_pGuiStart);
}

void CInstCustom::MouseEvent(MouseEventRecord* record) {
    if (!record || !m_pGuiStart || !Calls().mouseEvent)
        return;
    CSynth* synth = GetSynth();
    const int k = record->kind;
    const bool press =
        k == kMouseLeftDown || k == kMouseRightDown || k == kMouseLeftDouble || k == kMouseRightDouble;
    // During a press the synth names this module as the one being clicked. The earlier value is
    // put back afterwards, so a press handled inside another press leaves the outer module in
    // place.
    CInstCustom* previous = synth ? synth->m_pMouseModule : nullptr;
    if (press && synth)
        synth->m_pMouseModule = this;
    Calls().mouseEvent(m_pGuiStart, record);
    if (press && synth)
        synth->m_pMouseModule = previous;
}

// Unlike GetCursorAt, this expects a point already measured in the module's own units: neither
// zoom nor position is taken off, just the area's corner.
bool CInstCustom::HitTestPanelAt(float x, float y) {
    if (!m_pGuiStart || !Calls().hitTestPanel)
        return false;
    float a[4];
    GetAreaOf(m_pGuiStart, a);
    if (x < a[0] || x > a[0] + a[2] || y < a[1] || y > a[1] + a[3])
        return false;
    return Calls().hitTestPanel(m_pGuiStart, x - a[0], y - a[1]);
}

// ==== Switching panels ==========================================================================

namespace {

// Grows or shrinks the box step by step to the target panel (null: the plain box), repainting
// only what changes. With shift the module moves left (up) so that an opening properties panel
// fits the window, and moves back while another panel comes in.
class CPanelAnimation {
public:
    CPanelAnimation(CInstCustom* module, CInstModStart* target, bool shift)
        : m_module(module), m_target(target), m_shift(shift) {}

    // Must start while the old panel is still the shown one: the old size is measured, m_pGuiStart
    // is switched, and the new size is measured through the same getters. The target then takes on
    // the old size and is stepped back to its own, width first, then height.
    void Run() {
        CSynth* synth = m_module->GetSynth();
        m_view = synth ? synth->m_pView : nullptr;
        CInstCustom* parent = m_module->GetParent();
        m_zoom = parent ? parent->GetZoom() : m_module->GetZoom();
        m_margin = int(m_zoom / 2.0f);
        if (m_target)
            GetAreaOf(m_target, m_area);
        int w0 = m_module->GetBoxWidth();
        int h0 = m_module->GetBoxHeight();
        // Taken before the switch, so that the first repaint also covers the old box.
        if (m_view)
            m_old = m_view->GetSelectionArea(true);
        m_module->m_pGuiStart = m_target;
        const int w1 = m_module->GetBoxWidth();
        const int h1 = m_module->GetBoxHeight();
        // The stored speed has no bound of its own: a step below 1 would never arrive.
        const int speed = std::max(1, GetAppOptions()->m_moduleAnimationSpeed);
        // Larger boxes take larger steps. Going from 40 x 30 to 20 x 10 gives 1200 / 400 = 3; with
        // speed 2 the step is 6. Below an area of 800 the factor stays 1.
        m_step = speed * std::max(1, int(double(std::max(w0 * h0, w1 * h1)) / 400.0));
        // Requiring m_view here is what lets Shift use it without a test. When this is false but
        // m_shift is set, Shift gives back earlier moves instead.
        m_shiftActive = m_shift && IsProps(m_target) && m_view;
        if (m_view)
            m_client = m_view->GetClientArea();

        // The clamp to w1 makes the last step land exactly, which ends the loop: from 20 to 33 in
        // steps of 6 the widths are 26, 32 and 33.
        while (w0 != w1) {
            w0 = w0 < w1 ? std::min(w0 + m_step, w1) : std::max(w0 - m_step, w1);
            if (m_target) {
                // The height is written along with the width because the target still has its own
                // final height; it has to stay at the old one until the second loop.
                SetPanel(h0, w0);
            } else {
                // These end at w1 and h1, which were read from the same two fields, so closing to
                // the plain box leaves its stored size as it was.
                m_module->m_nWidth = w0;
                m_module->m_nHeight = h0;
            }
            if (m_shift)
                Shift(true);
            Frame();
        }
        while (h0 != h1) {
            h0 = h0 < h1 ? std::min(h0 + m_step, h1) : std::max(h0 - m_step, h1);
            if (m_target) {
                if (Calls().setPanelHeight)
                    Calls().setPanelHeight(m_target, h0);
                if (Calls().setArea)
                    Calls().setArea(m_target, m_area[0], m_area[1], m_area[2], m_area[3], false);
            } else {
                m_module->m_nHeight = h0;
            }
            if (m_shift)
                Shift(false);
            Frame();
        }
    }

private:
    // Height comes first in the parameters. The area measured before the animation is written back
    // after the size, so the steps do not change it.
    void SetPanel(int height, int width) {
        if (Calls().setPanelHeight)
            Calls().setPanelHeight(m_target, height);
        if (Calls().setPanelWidth)
            Calls().setPanelWidth(m_target, width);
        if (Calls().setArea)
            Calls().setArea(m_target, m_area[0], m_area[1], m_area[2], m_area[3], false);
    }

    void Shift(bool horizontal) {
        // Bound by reference to the module's own byte, which outlives this animation: the run that
        // closes the panel learns from it how far the opening run moved the module.
        BYTE& shifted = horizontal ? m_module->m_nPropsShiftX : m_module->m_nPropsShiftY;
        if (m_shiftActive) {
            const RECT sel = m_view->GetSelectionArea(false);
            const int d = horizontal ? sel.right - m_client.right : sel.bottom - m_client.bottom;
            if (d <= 0 || m_zoom <= 0.0f)
                return;
            // Pixels beyond the window's edge become whole grid units, rounded so that the move
            // covers them: 25 pixels at zoom 10 give int(3.5) = 3 units. An exact 20 also gives 3,
            // one unit to spare.
            const int D = int(float(d) / m_zoom + 1.0f);
            // The position must stay above zero after the move: a module at 3 is not moved by 3.
            // Such a move is left out whole, not shortened.
            const int pos = horizontal ? m_module->m_x : m_module->m_y;
            // The shift is kept in a byte: a move it could not give back is not made.
            if (pos - D > 0 && shifted + D <= 255) {
                m_module->OffsetPosition(horizontal ? -D : 0, horizontal ? 0 : -D, m_zoom);
                shifted = BYTE(shifted + D);
            }
        } else if (shifted > 0) {
            // Gives back at most one step per frame: 8 stored units with step 6 return as 6 and
            // then 2.
            const int v = std::min(int(shifted), m_step);
            m_module->OffsetPosition(horizontal ? v : 0, horizontal ? 0 : v, m_zoom);
            shifted = BYTE(shifted - v);
        }
    }

    void Frame() {
        m_module->UpdatePanel();
        if (!m_view)
            return;
        // Measured after UpdatePanel so it shows the new size. Painting the union with the
        // previous area clears what a shrinking or moving box leaves behind.
        const RECT now = m_view->GetSelectionArea(true);
        m_view->DrawCachedImage(Grown(Union(m_old, now), m_margin));
        m_old = now;
    }

    CInstCustom* m_module;
    CInstModStart* m_target;
    bool m_shift;
    IRuntimeView* m_view = nullptr;
    float m_zoom = 1.0f;
    int m_margin = 0;
    // Left, top, width and height of the target's area as they were before the first step.
    float m_area[4] = {};
    int m_step = 1;
    bool m_shiftActive = false;
    RECT m_old{};
    RECT m_client{};
};

// Only a module in the shown view is animated; anywhere else its panel switches at once.
bool Animates(CInstCustom* module) {
    // The test for a current module also keeps out the root: its null parent would otherwise equal
    // a null m_pCurrentModule.
    CSynth* synth = module->GetSynth();
    return synth && GetAppOptions()->m_animateModules && synth->m_pCurrentModule &&
           module->GetParent() == synth->m_pCurrentModule;
}

} // namespace

// Closing returns to the remembered front panel, which may be null and then means the plain box.
// Opening leaves m_pFrontGuiStart alone, so the way back is known.
void CInstCustom::ToggleProperties() {
    SetFlag0(false);
    const bool closing = ShowsPropertiesPanel();
    CInstModStart* target = closing ? m_pFrontGuiStart : GetPropertiesGui();
    // Without a properties Module GUI there is nothing to open; the front panel stays.
    if (!closing && !target)
        return;
    // Loading, relinking and sending run in this order and before the switch, so they are done
    // when the first frame of the panel is drawn.
    if (IsProps(target)) {
        PropertyLoadAll();
        RelinkPropertiesWireless();
        PropertySendAll();
    }
    if (closing) {
        PropertyUnbindAll();
        RelinkPropertiesWireless();
    }
    if (Animates(this))
        CPanelAnimation(this, target, true).Run();
    else
        m_pGuiStart = target;
    // Needed after an animation too: with equal old and new sizes no frame runs, and nothing else
    // would have updated the new panel.
    UpdatePanel();
}

// A plain box or an open properties panel goes to the front panel; a front panel goes to the plain
// box. Without a front panel in the list the result is the plain box.
void CInstCustom::TogglePanel() {
    const bool props = ShowsPropertiesPanel();
    CInstModStart* target = nullptr;
    if (!m_pGuiStart || props) {
        target = GetFrontGui();
        m_pFrontGuiStart = target;
    } else {
        // Forgetting the front panel matters beyond this call: a properties panel opened from the
        // plain box then closes to the plain box again.
        m_pFrontGuiStart = nullptr;
    }
    if (props) {
        PropertyUnbindAll();
        RelinkPropertiesWireless();
    }
    if (Animates(this))
        CPanelAnimation(this, target, false).Run();
    else
        m_pGuiStart = target;
    UpdatePanel();
}

// ==== Automatic panel parts ======================================================================

void CInstCustom::SwitchAutoGuiOn() {
    if (HasFrontGui())
        return;
    // The wiring object is made on first use and kept when switched off, so later calls switch the
    // same one on again.
    if (!m_pPanelWiring)
        m_pPanelWiring = new CModulePanelWiring(this, true);
    else
        m_pPanelWiring->SwitchOn(true);
}

void CInstCustom::SwitchAutoGuiOff() {
    if (m_pPanelWiring && m_pPanelWiring->m_bOn) {
        m_pPanelWiring->SwitchOn(false);
        UpdatePanel();
    }
}

void CInstCustom::ToggleAutoGui() {
    if (HasPanelWiring())
        SwitchAutoGuiOff();
    else
        SwitchAutoGuiOn();
}

// With automatic parts off and a front panel present the switch is refused, since a module takes
// one or the other. Outside advanced mode the module must also be one that can be opened.
bool CInstCustom::CanToggleAutoGui() {
    if (!HasPanelWiring() && CountFrontGuis() > 0)
        return false;
    if (!GetAppOptions()->m_advancedMode && !CanOpen())
        return false;
    return true;
}

void CInstCustom::SwitchAutoPGuiOn() {
    if (HasPropertiesGui())
        return;
    if (!m_pPropsWiring)
        m_pPropsWiring = new CModulePropsWiring(this, true);
    else
        m_pPropsWiring->SwitchOn(true);
}

void CInstCustom::SwitchAutoPGuiOff() {
    if (m_pPropsWiring && m_pPropsWiring->m_bOn) {
        m_pPropsWiring->SwitchOn(false);
        UpdatePanel();
    }
}

void CInstCustom::ToggleAutoPGui() {
    if (HasPropsWiring())
        SwitchAutoPGuiOff();
    else
        SwitchAutoPGuiOn();
}

// The same rules as CanToggleAutoGui, applied to the properties panel.
bool CInstCustom::CanToggleAutoPGui() {
    if (!HasPropsWiring() && HasPropertiesGui())
        return false;
    if (!GetAppOptions()->m_advancedMode && !CanOpen())
        return false;
    return true;
}

// ==== Property components =======================================================================

void CInstCustom::PropertyLoadAll() {
    WalkProperties(this, &CInst::PropertyLoad, false);
}

void CInstCustom::PropertySendAll() {
    WalkProperties(this, &CInst::PropertySend, false);
}

// Nested modules that have a properties panel of their own are passed over here, while loading and
// sending do enter them.
void CInstCustom::PropertyUnbindAll() {
    WalkProperties(this, &CInst::PropertyUnbind, true);
}

// ==== Editor accessors ==========================================================================

bool CInstCustom::GetPanelAreaFlag(int bit) {
    if (bit < 0 || bit > 3 || !m_pGuiStart || !Calls().getAreaFlags)
        return false;
    // Bits count from the lowest: flags of 5 give true for bits 0 and 2 and false for 1 and 3.
    return ((Calls().getAreaFlags(m_pGuiStart) >> bit) & 1) != 0;
}

bool CInstCustom::GetFrontGuiFlag() {
    CInstModStart* front = GetFrontGui();
    BYTE* flag = front && Calls().secondFlag ? Calls().secondFlag(front) : nullptr;
    return flag && *flag != 0;
}

void CInstCustom::FlipFrontGuiFlag() {
    CInstModStart* front = GetFrontGui();
    // Writes straight through the pointer the hook returns. Any nonzero value becomes 0, and 0
    // becomes 1; no repaint follows from here.
    if (BYTE* flag = front && Calls().secondFlag ? Calls().secondFlag(front) : nullptr)
        *flag = *flag ? 0 : 1;
}

bool CInstCustom::CollectPanelGuiInsts(CPtrArray* list) {
    CInst* gui = AsInst(m_pGuiStart);
    if (!gui || !list || gui->GetOutputCount() < 1)
        return false;
    gui->GetOutput(0)->L2R_GetGuiInsts(NextTriggerId(), list);
    // Tests the whole list, not just what was added, so the caller should pass in an empty one.
    return list->GetSize() > 0;
}

bool CInstCustom::GetPanelWirelessReceivers(CPtrArray* receivers, CInst** transmitter) {
    CInst* gui = AsInst(m_pGuiStart);
    if (!gui || !receivers || gui->GetOutputCount() < 1)
        return false;
    CPtrArray outs;
    gui->GetOutput(0)->L2R_GetWirelessOuts(NextTriggerId(), &outs);
    // Followed only when there is exactly one transmitter; with none or several, receivers gets
    // nothing and *transmitter is not written, so the caller must set it beforehand.
    if (outs.GetSize() == 1) {
        auto* out = static_cast<CInst*>(outs.GetAt(0));
        if (transmitter)
            *transmitter = out;
        if (out && out->IsWirelessOut())
            static_cast<CWirelessOutBase*>(out)->GetReceivers(receivers);
    }
    return receivers->GetSize() > 0;
}

// ==== Input label tabs ==========================================================================

void CInstCustom::DrawInputLabels(gfx::Graphics* g, float x, float y, float w, float s) {
    if (!g || w <= 2.0f * s)
        return;
    const gfx::Font font("Arial", 0.8f * s, gfx::FontStyleRegular, gfx::Unit::Point);
    gfx::StringFormat format;
    format.SetAlignment(gfx::StringAlignment::Near);
    format.SetLineAlignment(gfx::StringAlignment::Center);
    const gfx::SolidBrush tabBrush(gfx::Color(255, 140, 140, 140));
    const gfx::SolidBrush textBrush(gfx::Color(255, 255, 255, 255));
    auto widthOf = [&](const CString& text) {
        return g->MeasureString(text, font, gfx::RectF(0.0f, 0.0f, 1024.0f, 0.0f), &format).Width;
    };
    for (int i = 0; i < m_moduleInputs.GetSize(); ++i) {
        CInstAllIn* in = GetModuleInput(i);
        if (!in)
            continue;
        // The label "<0>" suppresses the tab, while an empty label falls back to the caption. A
        // skipped input still keeps its row, because the position below depends on i.
        CString label = in->m_label;
        if (label == "<0>")
            continue;
        if (label.IsEmpty())
            label = in->m_caption;
        if (label.IsEmpty())
            continue;
        // Rows are 2 units apart and tabs 1.6 high. With s 10 and y 0, the first tab starts at 12
        // and the second at 32, each 16 high.
        const gfx::RectF tab(x + 0.7f * s, y + s * (2.0f * float(i) + 1.2f), w - 1.7f * s, 1.6f * s);
        gfx::GraphicsPath path;
        // The radius of the right end is half of this: two quarter arcs of diameter r form a half
        // circle as high as the tab.
        const float r = tab.Height;
        path.AddLine(tab.X, tab.Y, tab.GetRight() - r / 2.0f, tab.Y);
        path.AddArc(tab.GetRight() - r, tab.Y, r, r, 270.0f, 90.0f);
        path.AddArc(tab.GetRight() - r, tab.Y, r, r, 0.0f, 90.0f);
        path.AddLine(tab.GetRight() - r / 2.0f, tab.GetBottom(), tab.X, tab.GetBottom());
        path.CloseFigure();
        g->FillPath(tabBrush, path);

        const float room = tab.Width - 0.65f * s;
        if (widthOf(label) >= room) {
            // Longer prefixes until one no longer fits; keep the one before it.
            const int n = label.GetLength();
            // If "Cu..." fits but "Cut..." does not, len stops at 3 and two letters are kept. If
            // not even one letter fits, len stays 1 and only the dots are drawn.
            int len = 1;
            while (len < n - 1 && widthOf(label.Left(len) + "...") < room)
                ++len;
            label = label.Left(std::max(0, len - 1)) + "...";
        }
        const gfx::RectF textRect(tab.X + 0.4f * s, tab.Y + 0.06f * s, tab.Width, tab.Height);
        g->DrawString(label, font, textRect, &format, textBrush);
    }
}
