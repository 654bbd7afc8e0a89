// The Module GUI: root of a module's front panel. The window reaches the panel only through it:
// painting (optionally through a cached image), mouse events, hit tests and cursors; redraw
// requests coming up the View links become repaints of the window. The Module Properties GUI is
// the same component for a module's properties panel.
#pragma once
#include "components/gui/gui_object.h"

namespace gfx {
class Bitmap;
}

class CInstModStart : public CInstGuiObject {
public:
    // attach: register as the module's front panel at once (the factory's way).
    CInstModStart(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool attach);
    ~CInstModStart() override;
    using CInstGuiObject::L2R_TriggerId;
    using CInstGuiObject::R2L_GetFloat;
    const char* GetRuntimeClassName() const override { return "CInstModStart"; }

    // ---- Entry points for the module, on behalf of the window ---------------------------------
    // Paints the panel with its top-left corner at grid (left, top); clip as for draw calls.
    void DrawPanel(float left, float top, gfx::Graphics* g, float scale, CInst* drawRecord,
                   const gfx::RectF* clip, bool useImage);
    // x, y and panelX, panelY in grid units of the view that shows the module.
    void MouseEvent(MouseEventRecord* record) override;
    // x, y relative to the panel area's top-left corner.
    bool HitTestPanel(float x, float y);
    int GetPanelCursor(float x, float y);
    bool CollectGuiObjects(CPtrArray* list);
    // When exactly one wireless output lies below the panel: it, and its receivers.
    bool FindSingleWirelessOutput(CPtrArray* receivers, CInst** output);
    // The first component on input 0 that shows this panel inside its parent's.
    CInst* FindParentViewLink();
    virtual bool IsPropertiesPanel() { return false; }
    // Plain moves pass when "mouse" is true, or when it has no link and this is set.
    bool MouseMovesEnabled();

    // ---- Component ------------------------------------------------------------------------------
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    float R2L_GetFloat(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void L2R_TriggerId(int id, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void Disconnect() override;
    void Reconnect() override;
    CString GetTypeName() override { return "Module GUI"; }
    CString GetHelpText() override {
        return "Place one of these inside a module and connect GUI components to create a front panel";
    }
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    gfx::RectF GetAreaRect() override;
    void MovePosition(float dx, float dy) override;
    void RefitAfterResize() override;

    const gfx::Bitmap* GetPanelImage() const { return m_panelImage; }

    gfx::Bitmap* m_panelImage = nullptr; // owned
    BYTE m_mouseMovesDefault = 0;

protected:
    void Attach();
    void Detach();
    // The module lies directly in the module the engine's window shows.
    bool IsInShownModule();

private:
    void RenderImage(float scale, CInst* drawRecord, const gfx::RectF* clip);
    bool m_attached = false;
};

class CInstModStartProps : public CInstModStart {
public:
    CInstModStartProps(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstModStartProps() override;
    const char* GetRuntimeClassName() const override { return "CInstModStartProps"; }
    bool IsPropertiesPanel() override { return true; }
    CString GetTypeName() override { return "Module Properties GUI"; }
    CString GetHelpText() override {
        return "Place one of these inside a module and connect GUI components to create a properties panel";
    }
};
