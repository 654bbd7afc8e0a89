// The symbol of a component type: name, box, tags, connector definitions, picture and named areas.
#pragma once
#include "model/connector_def.h"
#include "model/symbol_elements.h"
#include "platform/base/containers.h"

namespace gfx {
class Graphics;
}
class CDC;
class CInst;
class CSymbolRegistry;

// An area a component looks up by name (grid units relative to the component).
class CNamedArea : public CObject {
public:
    const char* GetRuntimeClassName() const override { return "CNamedArea"; }
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CString m_name;
};

class CSymbol : public CObject {
public:
    explicit CSymbol(CSymbolRegistry* registry = nullptr) : m_pRegistry(registry) {}
    ~CSymbol() override;
    CSymbol(const CSymbol&) = delete;
    CSymbol& operator=(const CSymbol&) = delete;
    const char* GetRuntimeClassName() const override { return "CSymbol"; }

    void SetBounds(float left, float top, float width, float height);

    // Connector definitions copied from the type's prototype; a missing prototype is reported and
    // the returned definition is not added.
    CSymbInput* AddInput(int type, float x, float y, CString label);
    CSymbOutput* AddOutput(int type, float x, float y, CString label);
    // Creates a new component's connectors, one per definition, in list order. Defined with the
    // connector classes, which they construct.
    void CreateOutputs(CInst* owner, CObArray* outputs);
    void CreateInputs(CInst* owner, CObArray* inputs);
    // Glyph index (list position) among the definitions; 5 also finds Poly outputs (glyph 6).
    bool HasConnectorOfType(int glyphIndex) const;

    int GetInputCount() const { return m_inputs.GetSize(); }
    int GetOutputCount() const { return m_outputs.GetSize(); }
    CSymbInput* GetInput(int i) const { return static_cast<CSymbInput*>(m_inputs.GetAt(i)); }
    CSymbOutput* GetOutput(int i) const { return static_cast<CSymbOutput*>(m_outputs.GetAt(i)); }

    // Picture elements, appended in drawing order.
    void AddFillRect(float x, float y, float width, float height, const CQFloat* colour, BYTE flag);
    void AddFillEllipse(float x, float y, float size, const CQFloat* colour, BYTE flag);
    void AddRoundRect(float x, float y, float width, float height, const CQFloat* colour);
    void AddRoundRectEx(float x, float y, float width, float height, int a, int r, int g, int b);
    void AddLine(float x, float y, float dx, float dy, const CQFloat* colour, float penWidth);
    void AddText(CString text, CString fontName, float fontSize, const CQFloat* area,
                 const CQFloat* background, const CQFloat* textColour, bool roundRight, bool centred);

    // Appends an area named "editArea".
    void AddNamedArea(float x, float y, float width, float height);
    CNamedArea* FindNamedArea(const CString& name) const;

    bool HasTag(const CString& tag) const;
    void AddTag(const CString& tag) { m_tags.Add(tag); }

    void Draw(gfx::Graphics* g, float scale, int gridX, int gridY) const;
    void DrawShadows(gfx::Graphics* g, float scale, int gridX, int gridY) const;
    // Picture and glyphs scaled into a pixel box, leaving 20 pixels free at the bottom.
    void DrawFitted(gfx::Graphics* g, int boxX, int boxY, int boxWidth, int boxHeight) const;
    // A green frame around the box, through the device context.
    void DrawFrame(CDC* dc, float scale, int gridX, int gridY) const;

    // The scale and origin DrawFitted uses; false when nothing can be drawn.
    bool GetFittedPlacement(int boxX, int boxY, int boxWidth, int boxHeight, double* scale, int* originX,
                            int* originY) const;

    CSymbolRegistry* m_pRegistry;
    CStringArray m_tags;
    CObArray m_namedAreas; // CNamedArea*
    CString m_name;
    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    short m_typeId = 0;
    CObArray m_inputs;   // CSymbInput*
    CObArray m_outputs;  // CSymbOutput*
    CObArray m_elements; // CSymbElement*
    // Definitions handed out by failed adds; kept only so that they are freed with the symbol.
    CObArray m_unplacedDefs;
};
