// What the engine asks of the windows that show a schematic. The schematic window, the
// editor view and the Custom Dialog's window implement these; the engine keeps no Qt types.
#pragma once
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInst;
class CWnd;

// A window that can be invalidated as a whole (the editor view, a modal Custom Dialog).
class IInvalidatable {
public:
    virtual ~IInvalidatable() = default;
    // Invalidates the whole window, background included; called on the GUI thread.
    virtual void InvalidateAll() = 0;
    // The window itself, as the parent of edit windows; null when there is none.
    virtual CWnd* GetWnd() { return nullptr; }
};

// The run-time view of an engine. The engine calls these on the GUI thread, with the view
// lock held for the repaints.
class IRuntimeView {
public:
    virtual ~IRuntimeView() = default;
    virtual bool IsWindowVisible() const = 0;
    // Repaints that component now.
    virtual void RedrawComponent(CInst* component) = 0;
    // Repaints the rectangle (view pixels); the component may be null.
    virtual void RedrawComponentRect(CInst* component, const RECT& rect) = 0;
    // Repaints the queued invalid areas.
    virtual void RedrawInvalidAreas() = 0;
    virtual void UpdateNavigator(bool full) = 0;
    // The window itself: the parent of edit windows and the receiver of their notifications.
    virtual CWnd* GetWnd() { return nullptr; }
    // Captures the mouse for the view window.
    virtual void SetCapture() = 0;
    // Client pixels of the view window to screen pixels.
    virtual POINT ClientPointToScreen(POINT p) { return p; }
    // The component is taken out of the schematic: the window drops what it holds of it.
    virtual void ComponentRemoved(CInst* /*component*/) {}
    // For a module's panel animation: the selection's rectangle in client pixels (with the
    // links attached to it or without), the client rectangle, and an immediate repaint of one
    // rectangle through the window's picture.
    virtual RECT GetSelectionArea(bool /*withLinks*/) { return RECT{}; }
    virtual RECT GetClientArea() { return RECT{}; }
    virtual void DrawCachedImage(const RECT& /*rect*/) {}

    // ---- Menu callback of a component's popup menu (Drop List) -------------------------------
    // The window's next command goes to fn with the command id less 64000, once.
    using MenuCallback = void (*)(CInst* inst, int index);
    virtual void SetMenuCallback(MenuCallback /*fn*/, CInst* /*inst*/) {}
    // A choice was made in a Popup List (flag 1); an editor-side effect only.
    virtual void PopupChoiceNotify(BYTE /*flag*/) {}

    // ---- Changes of saved data a component makes on the user's input -------------------------
    // Asked before the change: false while the schematic is being saved, which the window then
    // says; the component leaves its data as it is.
    virtual bool AllowsComponentChange(CInst* /*component*/) { return true; }
    // The engine's save ended: changes the window was told of meanwhile become undo steps now.
    virtual void SaveEnded() {}

    // ---- Values a component changed through its own dialog ----------------------------------
    // An editor window records the change as an undo step and performs it. False when nothing
    // was performed (no editor, a read-only window): the component then makes the change itself.
    virtual bool RecordFileDialogChange(CInst* /*component*/, const CString& /*oldPath*/,
                                        const CString& /*newPath*/, bool /*flag*/) {
        return false;
    }
    // Colours as 0x00BBGGRR.
    virtual bool RecordColourDialogChange(CInst* /*component*/, DWORD /*oldColour*/, DWORD /*newColour*/,
                                          bool /*flag*/) {
        return false;
    }
};
