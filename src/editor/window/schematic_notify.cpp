// The schematic window's handling of ended in-place edits: an edit box (100), a code or text
// editor (101), a Colour component's choice (102) and the request to redraw everything (999). A
// changed value becomes one undo step (after the save when one runs); then the window goes where
// the user went: the next field (Tab) or the click that ended it.
#include "components/gui/controls/colour_component.h"
#include "components/gui/controls/text_component.h"
#include "editor/undo/property_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "platform/ui/cursor.h"
#include "platform/ui/in_place_edit.h"
#include "platform/ui/keyboard.h"

namespace {

constexpr WPARAM kEditBoxId = kEditEndNotifyId; // 100
constexpr WPARAM kCodeEditorId = 101;
constexpr WPARAM kColourChangeId = kColourChangeNotifyId; // 102
constexpr WPARAM kRedrawAllId = 999;

} // namespace

POINT CSchematicWnd::CursorClientPoint() {
    POINT origin{0, 0};
    ClientToScreen(&origin);
    const POINT screen = ui::GetCursorPos();
    return POINT{screen.x - origin.x, screen.y - origin.y};
}

void CSchematicWnd::ReleaseFreedComponentCapture() {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth || !synth->m_pMouseCapture)
        m_bComponentCapture = 0;
}

BOOL CSchematicWnd::OnNotify(WPARAM id, LPARAM lParam) {
    CSynth* synth = m_modifier.GetSynth();
    if (id == kRedrawAllId) {
        RedrawAll();
        return TRUE;
    }
    if (id == kEditBoxId) {
        const auto* r = reinterpret_cast<const NMEDITEND*>(lParam);
        if (!r)
            return FALSE;
        const CInstRef ref(r->box);
        if (r->oldText != r->newText && ref.IsValid())
            RecordComponentChange(new ActChangeEdit(&m_modifier, ref, r->oldText, r->newText));
        if (r->tab) {
            RedrawAll();
            ReleaseFreedComponentCapture();
            // The next (Shift: previous) component that takes the keyboard opens its editor.
            if (ui::GetKeyState(VK_SHIFT) < 0)
                m_modifier.FocusPreviousKeyboardComponent(ref);
            else
                m_modifier.FocusNextKeyboardComponent(ref);
        } else if (r->click) {
            ReleaseFreedComponentCapture();
            const POINT p = CursorClientPoint();
            RedrawAll();
            OnLButtonDown(0, p);
            m_bLButtonDown = 0;
        } else {
            RedrawNow();
        }
        m_modifier.RefreshNavigator(true);
        return TRUE;
    }
    if (id == kColourChangeId) {
        const auto* r = reinterpret_cast<const NMCOLOURCHANGE*>(lParam);
        if (!r)
            return FALSE;
        const CInstRef ref(r->component);
        if (r->oldColour != r->newColour && ref.IsValid())
            RecordComponentChange(
                new ActColourDialog(&m_modifier, ref, int(r->oldColour), int(r->newColour), r->flag != 0));
        RedrawNow();
        m_modifier.RefreshNavigator(true);
        return TRUE;
    }
    if (id == kCodeEditorId) {
        // The code and text editors send the same record.
        const auto* r = reinterpret_cast<const NMTEXTCHANGE*>(lParam);
        if (!r)
            return FALSE;
        RedrawAll();
        const CInstRef ref(r->component);
        if (r->before != r->after && ref.IsValid()) {
            if (synth)
                synth->Lock();
            RecordComponentChange(new ActChangeCode(&m_modifier, ref, r->before, r->after));
            if (synth)
                synth->Unlock();
        }
        if (r->flag) {
            ReleaseFreedComponentCapture();
            const POINT p = CursorClientPoint();
            m_bReplayedClick = 1;
            OnLButtonDown(0, p);
            m_bLButtonDown = 0;
        } else {
            RedrawNow();
        }
        m_modifier.RefreshNavigator(true);
        return TRUE;
    }
    return FALSE;
}

void CSchematicWnd::OnEditChange(UINT id) {
    m_modifier.OnChangeEdit(int(id));
}
