// Drawing-chain components: pens, fonts and string formats built per pull, areas, colours,
// gradients, the draw primitives and the transforms of the View chain. GUI thread only.
#pragma once
#include <memory>

#include "components/gui/gui_object.h"
#include "model/area.h"
#include "platform/gfx/graphics.h"

// Binds each concrete component class declared below to the name it is created by. A new component
// needs an entry there as well as a class here.
void RegisterDrawComponents();

// ---- Keyword tables ------------------------------------------------------------------------
// Whole upper-cased text against the dash names; anything else is solid (0).
int ParsePenStyle(const CString& text);
// A text whose atoi value is not 0 is that number; else the sum of the keywords it contains.
int ParseFontStyle(const CString& text);
int ParseFormatFlags(const CString& text);
int ParseHorzAlignment(const CString& text);
int ParseVertAlignment(const CString& text);
// The requested family when installed, else the first installed alternative of the comma list,
// else "Arial".
CString ResolveFamilyName(const CString& requested, const CString& alternatives);

// ---- Pen, Font, StringFormat ---------------------------------------------------------------
// Each owns the one object its last pull built; a value change at any input sends output 0 on.
class CInstPen : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstPen"; }
    // The caller borrows the pen: m_pen keeps ownership, and the pointer is good only until a
    // later pull replaces the object. Draw code should use it at once and pull again next time.
    gfx::Pen* R2L_GetPen(int id, float zoom, int out) override;
    // Carries no pen, only the news of a change; downstream components pull when they need the new
    // one.
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Pen"; }
    CString GetHelpText() override;
    // Empty until the first pull has built a pen.
    std::unique_ptr<gfx::Pen> m_pen;
};

// Follows the same pull and ownership pattern as CInstPen, with a family name kept besides the
// built object.
class CInstFont : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstFont"; }
    // The returned font stays owned by m_font, so it must be neither deleted nor stored by the
    // caller.
    gfx::Font* R2L_GetFont(int id, float zoom, int out) override;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Font"; }
    CString GetHelpText() override;
    std::unique_ptr<gfx::Font> m_font;
    // Starts as the same family that ResolveFamilyName falls back to, so there is a usable name
    // before any pull.
    CString m_family = "Arial";
};

class CInstStringFormat : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstStringFormat"; }
    // Takes no zoom, unlike the pen and font pulls. The returned object is borrowed from m_format
    // under the same rule as theirs.
    gfx::StringFormat* R2L_GetStringFormat(int id, int out) override;
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "StringFormat"; }
    CString GetHelpText() override;
    std::unique_ptr<gfx::StringFormat> m_format;
};

// ---- Areas ---------------------------------------------------------------------------------
class CInstFloatToArea : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstFloatToArea"; }
    void L2R_TriggerId(int id, int in) override;
    // Rebuilds the area from the inputs on each call, so it needs no earlier trigger to be
    // current.
    Area* R2L_GetArea(int id, int out) override;
    CString GetTypeName() override { return "Float to Area"; }
    CString GetHelpText() override { return "Creates an Area from an x, y, width and height"; }
    // Storage behind the pointer R2L_GetArea returns; it must stay a member, since a local would
    // be gone when the caller reads it.
    Area m_area;
};

// Trigger and pull both refresh the kept area, so an output can be read correctly whichever comes
// first.
class CInstAreaToFloat : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    using CInst::R2L_GetFloat;
    const char* GetRuntimeClassName() const override { return "CInstAreaToFloat"; }
    void L2R_TriggerId(int id, int in) override;
    float R2L_GetFloat(int id, int out) override;
    CString GetTypeName() override { return "Area To Float"; }
    CString GetHelpText() override { return "Splits an Area into x, y, width and height"; }
    // Last area received, all zero until one arrives; it goes on supplying the outputs while input
    // 0 brings none.
    Area m_area;
};

// Only a trigger at input 1 samples the area. Between triggers, changes upstream stay invisible to
// whatever reads the output.
class CInstTSwitchArea : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstTSwitchArea"; }
    void L2R_TriggerId(int id, int in) override;
    // Returns the held area without asking upstream; a pull here would defeat the hold.
    Area* R2L_GetArea(int /*id*/, int /*out*/) override { return &m_area; }
    CString GetTypeName() override { return "Area Sample and Hold"; }
    CString GetHelpText() override;
    Area m_area;
};

// Keeps no input values: each pull reads both areas afresh, and the wave id serves the trigger
// path alone.
class CInstAreaAdd : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstAreaAdd"; }
    void L2R_TriggerId(int id, int in) override;
    // With just one area present, its own pointer is returned and m_area stays untouched; with
    // none, the result is null. Callers must therefore accept null and must not assume the result
    // points into this component.
    Area* R2L_GetArea(int id, int out) override;
    CString GetTypeName() override { return "Area Union"; }
    CString GetHelpText() override;
    Area m_area;
    // Id of the last wave sent on, -1 before the first one.
    int m_lastWaveId = -1;
};

// ---- Colours -------------------------------------------------------------------------------
// Low byte of each of alpha, red, green, blue.
gfx::ARGB MakeColourFromInts(int a, int r, int g, int b);

class CInstIntToColour : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstIntToColour"; }
    void L2R_TriggerId(int id, int in) override;
    // The returned pointer leads to m_colour, which the next pull rewrites; a caller that needs
    // the value later has to copy it.
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    CString GetTypeName() override { return "Int to Colour"; }
    CString GetHelpText() override;
    // Opaque black until the first pull: alpha is the top byte, here 255, and the other three are
    // 0.
    gfx::ARGB m_colour = 0xFF000000u;
};

// Has no fields: the trigger only passes the wave to the four outputs, and each pull reads the
// colour again and cuts out one byte.
class CInstColourToInt : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstColourToInt"; }
    void L2R_TriggerId(int id, int in) override;
    // Gives 0 when no colour arrives or the output is outside 0 to 3, so a result of 0 does not
    // prove that the channel is 0.
    int R2L_GetInt(int id, int out) override;
    CString GetTypeName() override { return "Colour To Int"; }
    CString GetHelpText() override;
};

// Holds the colour of the input that changed last; saves that input's index.
class CInstLSwitchColour : public CInst {
public:
    CInstLSwitchColour(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstLSwitchColour"; }
    void L2R_TriggerId(int id, int in) override;
    // Returns the held colour, and asks the selected input only if nothing has settled it yet. It
    // never returns null.
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    void AfterLoad() override;
    // Writes the one byte of m_lastInput; LoadData must read the same type, or the data that
    // follows would be taken from the wrong place.
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString GetTypeName() override { return "Colour Switch"; }
    CString GetHelpText() override { return "Outputs data from the input which most recently changed"; }
    // Input whose colour is held. The pulls treat 1 as input 1 and any other value as input 0, so
    // an unexpected loaded value still selects an input.
    BYTE m_lastInput = 0;
    // Has two jobs: together with m_lastInput it filters repeated waves, and -1 marks that the
    // first pull still has to fetch a colour.
    int m_lastWaveId = -1;
    gfx::ARGB m_colour = 0xFF000000u;
};

// ---- Draw chain ----------------------------------------------------------------------------
// The pixel rectangle of an area at a draw call's scale and offsets.
gfx::RectF AreaToPixels(const Area& area, float scale, float xOffset, float yOffset);

// A drawing component: Paint does its own painting, then the call goes on out of output 0.
class CInstDrawPrimitive : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    // Fixes the order for the whole family: painting comes before the onward call, so components
    // further down the chain draw on top. Derived classes supply Paint and leave this overload
    // alone.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;

protected:
    // Must not send the call on itself, or everything downstream would be drawn twice.
    virtual void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) = 0;
    // Null when input 1 brings no area.
    const Area* PullArea(int id);
};

// Line, Rectangle, Ellipse, Round Rectangle: a pen outline of the area.
class CInstDrawOutline : public CInstDrawPrimitive {
public:
    // The values are passed as template arguments by RegisterDrawComponents; a new shape needs a
    // registration there and a case wherever m_shape is examined.
    enum class Shape { Line, Rect, Ellipse, RoundRect };
    CInstDrawOutline(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, Shape shape)
        : CInstDrawPrimitive(synth, parent, symbol, x, y), m_shape(shape) {}
    using CInstDrawPrimitive::L2R_TriggerId;
    const char* GetRuntimeClassName() const override;
    // Swallows plain triggers, so a changed input value goes no further through this component.
    // The drawing overload, which has the Graphics argument, is a different function and still
    // works.
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    CString GetTypeName() override;
    CString GetHelpText() override;

protected:
    void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) override;

private:
    // Picks what one shared class draws; it comes from the registered name, not from an input.
    Shape m_shape;
};

// Filled Rectangle, Filled Ellipse, Filled Round Rectangle: a solid fill of the area.
class CInstDrawFilled : public CInstDrawPrimitive {
public:
    // A separate type from the outline enum, with no Line: Rect is 0 here but 1 there, so a value
    // must never be cast from one to the other.
    enum class Shape { Rect, Ellipse, RoundRect };
    CInstDrawFilled(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, Shape shape)
        : CInstDrawPrimitive(synth, parent, symbol, x, y), m_shape(shape) {}
    // No L2R_TriggerId is declared in this class, so lookup goes on to CInstDrawPrimitive, whose
    // using declaration keeps the base overloads visible.
    const char* GetRuntimeClassName() const override;
    CString GetTypeName() override;
    CString GetHelpText() override;

protected:
    void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) override;

private:
    Shape m_shape;
};

// Needs no shape argument and inherits the constructor, which is why the five-argument Register
// template can create it.
class CInstDrawArc : public CInstDrawPrimitive {
public:
    using CInstDrawPrimitive::CInstDrawPrimitive;
    using CInstDrawPrimitive::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawArc"; }
    // Plain triggers stop here; the arc is painted when a draw call arrives.
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    CString GetTypeName() override { return "Arc"; }
    CString GetHelpText() override { return "Draws an arc onto a View"; }

protected:
    void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) override;
};

// Shares the primitive's paint-then-forward order, so text lies over what came earlier in the
// chain and under what follows.
class CInstDrawText : public CInstDrawPrimitive {
public:
    using CInstDrawPrimitive::CInstDrawPrimitive;
    using CInstDrawPrimitive::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawText"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    CString GetTypeName() override { return "Text"; }
    CString GetHelpText() override;

protected:
    void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) override;
};

// Smoothing and text anti-aliasing for its own chain; the previous settings come back after it.
class CInstSmooth : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    // Derives from CInstDrawBase rather than CInstDrawPrimitive because it has work to do on both
    // sides of the onward call, while Paint runs only before it.
    const char* GetRuntimeClassName() const override { return "CInstSmooth"; }
    // The settings belong to the Graphics object shared by the whole draw pass. Each way out after
    // changing them has to restore them, or unrelated chains would be drawn with this component's
    // choice.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    CString GetTypeName() override { return "Smooth"; }
    CString GetHelpText() override { return "Switches graphics smoothing on or off"; }
};

// Linear Gradient and Sunburst Gradient.
class CInstFillGradient : public CInstDrawPrimitive {
public:
    // A bool is enough to tell the two variants apart; the registration passes false for the
    // linear one and true for the sunburst.
    CInstFillGradient(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool sunburst)
        : CInstDrawPrimitive(synth, parent, symbol, x, y), m_sunburst(sunburst) {}
    const char* GetRuntimeClassName() const override;
    CString GetTypeName() override;
    CString GetHelpText() override;

protected:
    void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) override;

private:
    bool m_sunburst;
};

// ---- Transforms ----------------------------------------------------------------------------
class CInstDrawScale : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawScale"; }
    // Drawing runs left to right through the chain, and whatever transform is set on the shared
    // Graphics has to be taken back once the onward call returns, or later siblings would inherit
    // it.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    // Mouse positions have to be mapped back through the scale that drawing applies. A change to
    // the transform belongs in the drawing, mouse, point and redraw functions together, or clicks
    // and repaints would miss the visible picture.
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    // Mapping a point back means dividing by the factors, which is impossible for 0; this is why
    // Factors reports such values instead of just handing them over.
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    // Enters at an output and travels against the drawing direction, so the region comes from the
    // components this one transforms.
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    CString GetTypeName() override { return "Scale"; }
    CString GetHelpText() override;

private:
    // False when either factor is 0 or not finite: nothing below is drawn or hit.
    bool Factors(float* sx, float* sy);
};

class CInstDrawRotate : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawRotate"; }
    // Turns the picture about a chosen origin, so both the origin and the angle matter here, not
    // the angle alone.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    // Uses the opposite turn to drawing: a point on the screen has to be brought back into the
    // unrotated space of the components below.
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    CString GetTypeName() override { return "Rotate"; }
    CString GetHelpText() override {
        return "Performs a rotate transformation on any GUI components connected to it";
    }

    // (x, y) turned back by angle degrees about (ox, oy); the origin stays where it is.
    static gfx::PointF RotateBack(float x, float y, float ox, float oy, float angle);

private:
    // Returns no verdict, unlike Factors: a rotation by any finite angle can be undone, so no
    // value has to stop the chain.
    void Params(float* ox, float* oy, float* angle);
};

class CInstDrawTranslate : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawTranslate"; }
    // Shifts what lies further down this chain; components on other branches must not see the
    // offset.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    // A shifted rectangle keeps its size and stays upright, so position, width and height can
    // still describe it exactly. A rotated one in general could not be given this way.
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    CString GetTypeName() override { return "Translate"; }
    CString GetHelpText() override {
        return "Performs a translation transformation on any GUI components connected to it";
    }

private:
    // No success flag is needed, because a finite shift is undone by subtracting it.
    void Offsets(float* tx, float* ty);
};

class CInstDrawClip : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawClip"; }
    // The sole call this class overrides, so mouse events follow the handling of CInstDrawBase and
    // are not limited to the clip area by anything here. The clip passed in describes the region
    // from upstream and may be null.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    CString GetTypeName() override { return "Clip"; }
    CString GetHelpText() override { return "Clips all drawing to a particular rectangular area"; }

    // Mode 0 or less intersect, 1 union, 2 complement, 3 exclude, 4 or more xor.
    static gfx::CombineMode ModeToCombine(int mode);
};

// Repeats the drawing of its chain, and the float output lets the components being drawn vary with
// the pass. Both happen inside one draw call on the GUI thread.
class CInstDrawLoop : public CInstDrawBase {
public:
    using CInstDrawBase::CInstDrawBase;
    using CInstDrawBase::L2R_TriggerId;
    using CInstDrawBase::R2L_GetFloat;
    const char* GetRuntimeClassName() const override { return "CInstDrawLoop"; }
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    // Reads the member without pulling or looking at the id, so a component that asks during a
    // pass gets the value set for that pass. The draw call must therefore store it before sending
    // the pass on.
    float R2L_GetFloat(int /*id*/, int /*out*/) override { return m_loopValue; }
    CString GetTypeName() override { return "Draw Loop"; }
    CString GetHelpText() override;

    // Every pass redraws the whole chain below, and nested loops multiply: two levels at this
    // count make 1001 * 1001 = 1002001 passes. Weigh that before raising it.
    static constexpr int kMaxPasses = 1001;
    // Shared by all readers of the output and 0 before any pass has set it.
    float m_loopValue = 0.0f;
};
