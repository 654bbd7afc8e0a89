// The front-panel side of components: the default forwarding of the View-link messages, the
// positioned GUI object (the base of the Module GUI) and two bases without behaviour of their own.
// A component's View input is its input 0, its View output its output 0. GUI thread only.
#pragma once
#include "model/area.h"
#include "model/inst.h"

// The wave of a hit test: the hit form's object argument carries its trigger id, so that a GUI
// object reached along several View links answers once per wave. A hit test sent with no wave
// object (null) is not guarded.
class CHitWave : public CObject {
public:
    explicit CHitWave(int id) : m_id(id) {}
    const char* GetRuntimeClassName() const override { return "CHitWave"; }
    // The trigger id of the wave when object is a hit wave, else -1.
    static int IdOf(const CObject* object) {
        const auto* wave = dynamic_cast<const CHitWave*>(object);
        return wave ? wave->m_id : -1;
    }
    int m_id;
};

// Draw calls, mouse records, hit tests and queries go down output 0 unchanged; capture, redraw
// and window-area requests go up input 0.
class CInstDrawBase : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawBase"; }

    void R2L_CaptureMouse(int id, CLink* link, int out) override;
    void R2L_ReleaseMouse(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    Area* R2L_GetViewArea(int id, int out) override;
    void L2R_ViewAreaChanged(int id, int in) override;

    CLink* m_captureLink = nullptr; // the link of the last capture request; null after a release
};

// A GUI object: a box of m_panelWidth x m_panelHeight grid squares at (m_posX, m_posY) of its
// parent view, whose active area m_area takes clicks and clips what is drawn below it.
class CInstGuiObject : public CInst {
public:
    CInstGuiObject(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    using CInst::L2R_TriggerId;
    using CInst::R2L_GetFloat;
    const char* GetRuntimeClassName() const override { return "CInstGuiObject"; }

    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    // (x, y) in box coordinates inside the area, edges included.
    bool HitTestGui(float x, float y) override;
    void R2L_CaptureMouse(int id, CLink* link, int out) override;
    void R2L_ReleaseMouse(int id, int out) override;
    float R2L_GetFloat(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void L2R_TriggerId(int id, int in) override;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    CString GetTypeName() override { return "GUI Object"; }
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void L2R_GetWirelessOuts(int id, CPtrArray* list, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    Area* R2L_GetViewArea(int id, int out) override;
    // Position and size: GUI Object takes the size from the Area on input 1.
    virtual gfx::RectF GetAreaRect();
    virtual void MovePosition(float dx, float dy);

    // Area and anchors (bits 0..3 of m_flags: left, top, right, bottom edge follows the box).
    void SetArea(float left, float top, float width, float height, bool send);
    void UpdateArea();
    // Puts back an area and anchor bits taken earlier (an undo), exactly, and announces it.
    void RestoreArea(const float area[4], BYTE anchors);
    // The editor's resize: the box follows the change of the area.
    void ResizeArea(float width, float height);
    virtual void RefitAfterResize() { UpdateArea(); }
    bool HasBorder();
    bool GetAnchor(int side) const;
    void SetAnchor(int side, bool on);
    bool AllAnchored() const { return (m_flags & 0x0F) == 0x0F; }
    float AreaLeft() const { return m_area[0]; }
    float AreaTop() const { return m_area[1]; }
    float AreaWidth() const { return m_area[2]; }
    float AreaHeight() const { return m_area[3]; }

    CLink* m_captureLink = nullptr;
    int m_lastGuiId = -1;
    float m_posX = 0.0f;
    float m_posY = 0.0f;
    int m_panelWidth = 6;
    int m_panelHeight = 3;
    float m_area[4] = {1.0f, 1.0f, 2.0f, 1.0f}; // left, top, width, height
    BYTE m_flags = 15;                          // bit 4: border hidden
    bool m_visible = true;
    Area m_viewArea;

    static constexpr BYTE kBorderHidden = 0x10;

protected:
    // The shared guard of every GUI message: false when this wave was here already.
    bool TakeGuiId(int id);
    // The clamp with border margin b; then the anchors and the announcement.
    void ClampArea(int b);
    void AnnounceArea();
    // Mouse kinds 2 and 4 follow the capture link; others only inside the area.
    void ForwardMouse(int id, MouseEventRecord* record);
    // The draw call below this object, clipped to its area.
    void ForwardDraw(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord,
                     const gfx::RectF* clip);
};

// Base of the GUI Test component: a text kept with the object, nothing else.
class CInstGBase : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstGBase"; }
    CString m_text;
};

// Custom drawing specified by a string: answers no GUI message, so a View chain ends here.
class CInstDrawCustom : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawCustom"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    CString GetTypeName() override { return "Draw Custom"; }
    CString GetHelpText() override { return "Custom drawing specified by a string"; }
};
