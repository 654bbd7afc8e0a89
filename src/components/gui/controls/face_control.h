// The common part of the stream components operated on their own face in the schematic window
// (the Slider and the ADSR control): a black rounded body holding a picture of m_width by
// m_height grid units one unit in from the component's position, drag handles on the picture,
// the engine's mouse capture while a handle is dragged, and the output column at the right.
#pragma once
#include <vector>

#include "engine/inst_dyn_base2.h"

class CDragShape;
struct MouseEventRecord;

namespace gfx {
class Graphics;
}

class CInstGuiFaceControl : public CInstDynBase2 {
public:
    CInstGuiFaceControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, float width,
                        float height);
    ~CInstGuiFaceControl() override;
    const char* GetRuntimeClassName() const override { return "CInstGuiFaceControl"; }

    using CInstDynBase2::L2R_TriggerId;
    using CInstDynBase2::R2L_InitData;

    // Inside a poly section the control asks to be told of each lane start, where it writes its
    // lane data as InitLaneData does for a whole-program initialisation.
    void R2L_InitData(int id, CPolySection* section, int out) override;
    void PolyVoiceStart(CSoundProcess* process, int lane, int id) override;

    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    bool IsResizable() override { return true; }
    // (x, y) in grid units relative to the component's position.
    bool MouseClick(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    // (x, y) are pixels of the window, g may be null (the picture is then redrawn by a request).
    void GuiMouseDrag(float x, float y, gfx::Graphics* g, float zoom) override;
    void GuiMouseUp(float x, float y, int flags) override;
    // The picture through an offscreen bitmap, at the component's place less the view offsets.
    void GuiDraw(gfx::Graphics* g, float viewX, float viewY, float scale) override;

    // The first handle containing the point (grid units relative to the picture), or null.
    CDragShape* HandleAt(float x, float y) const;
    // Output i at column m_width + 2, row i.
    void PlaceOutputs();
    // The picture is never smaller than one grid unit either way.
    void SetPictureSize(float width, float height);

    float m_width;
    float m_height;
    std::vector<CDragShape*> m_shapes;
    CDragShape* m_pActiveShape = nullptr;

protected:
    // A handle was dragged: the owner derives its settings from the bound fields.
    virtual void ShapeDragged(CDragShape* /*shape*/) {}
    // Outline, handles and the lines of the picture at the origin of g, scale s (no background).
    void DrawPictureContents(gfx::Graphics* g, float s);
    virtual void DrawLines(gfx::Graphics* g, float s) = 0;
    // The black body at pixel (x, y).
    void DrawBody(gfx::Graphics* g, float x, float y, float zoom);
    // The picture through the bitmap with its top-left corner at pixel (x, y).
    void DrawPictureAt(gfx::Graphics* g, float x, float y, float s);
    // The parent module's panel-edit toggle is on.
    bool IsPanelEditOn() const;
    void ForgetCapture();
};
