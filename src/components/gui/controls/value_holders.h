// The value holders: boxes that keep one text, integer, float or boolean, show it, take it from
// their input, the user (typing, dragging, clicking) or their property module, and pass it on.
// The text holder also answers its text as drawing values and arrays. The Developer component
// is a plain marker for modules shown only in developer mode.
#pragma once
#include <memory>
#include <vector>

#include "components/gui/controls/property_base.h"
#include "model/area.h"
#include "model/float_buffer.h"
#include "platform/gfx/graphics.h"

// What the four holders share: the input, pull, edit and property paths around one value.
class CInstEditHolder : public CInstEditBase {
public:
    static constexpr WORD kBoolModuleResource = 187;

    CInstEditHolder(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstEditHolder"; }
    using CInstEditBase::L2R_TriggerId;

    void L2R_TriggerId(int id, int in) override;
    void SendValue() override;
    void UpdatePropertyBinding() override;
    void PropertySend() override;
    void SetEditItems(CPtrArray* items) override;
    void PropertyTrigger(int id, BYTE kind) override;
    void PropertyLoad() override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;

    int m_lastPullId = -1;
    // Set while the holder tells its property module of a change: the module's echo of that
    // wave is not a change of its own.
    BYTE m_tellingProperty = 0;

protected:
    // Input 0 pulled with id and stored.
    virtual void StoreFromInput(int id) = 0;
    // The bound property module's value pulled with id and stored.
    virtual void StoreFromProperty(int id) = 0;
    // m_text rebuilt from the value.
    virtual void RebuildText() = 0;
    // The value taken from m_text.
    virtual void ValueFromText() = 0;
    virtual void SaveValue(CArchive& ar) = 0;
    virtual void LoadValue(CArchive& ar) = 0;
    // Text, integer and float holders show an arriving value in their open edit window instead
    // of sending it on.
    virtual bool ShowsInEditWindow() const { return true; }

    // The lazy refresh of a pull with id.
    void RefreshOnPull(int id);
    // Shows the text in the open edit window (true) or sends output 0 with id (false).
    bool ShowOrSend(int id);
    void RequestRedrawIfShown();
};

class CInstEditString : public CInstEditHolder {
public:
    using CInstEditHolder::CInstEditHolder;
    ~CInstEditString() override;
    const char* GetRuntimeClassName() const override { return "CInstEditString"; }
    CString GetTypeName() override { return "String"; }
    CString GetHelpText() override { return "Text string data component"; }
    using CInstEditHolder::L2R_TriggerId;

    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    Area* R2L_GetArea(int id, int out) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    gfx::Pen* R2L_GetPen(int id, float zoom, int out) override;
    gfx::Font* R2L_GetFont(int id, float zoom, int out) override;
    gfx::StringFormat* R2L_GetStringFormat(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;

    CString m_value;
    Area m_area;
    gfx::ARGB m_colour = 0xFF000000u;
    std::unique_ptr<gfx::Pen> m_pPen;
    std::unique_ptr<gfx::Font> m_pFont;
    std::unique_ptr<gfx::StringFormat> m_pFormat;
    std::unique_ptr<CFloatBuffer> m_pFloatBuffer;
    CString m_graphText; // what m_pFloatBuffer was read from
    std::unique_ptr<std::vector<float>> m_pFloats;
    std::unique_ptr<std::vector<int>> m_pInts;
    std::unique_ptr<std::vector<CString>> m_pStrings;
    BYTE m_floatsDirty = 1;
    BYTE m_intsDirty = 1;
    BYTE m_stringsDirty = 1;

protected:
    void StoreFromInput(int id) override;
    void StoreFromProperty(int id) override;
    void RebuildText() override { m_text = m_value; }
    void ValueFromText() override { Store(m_text); }
    void SaveValue(CArchive& ar) override;
    void LoadValue(CArchive& ar) override;

private:
    // Stores a different text and marks the arrays for parsing again.
    void Store(const CString& text);
};

// The drag of the integer and float holders on the handle at the box's right end.
struct HolderDrag {
    BYTE dragging = 0;
    float lastStep = 0.0f;
    float startY = 0.0f;
    float startX = 0.0f;
    CString startText; // the text when the drag began: the old text of its undo record
};

class CInstEditInt : public CInstEditHolder {
public:
    using CInstEditHolder::CInstEditHolder;
    ~CInstEditInt() override;
    const char* GetRuntimeClassName() const override { return "CInstEditInt"; }
    CString GetTypeName() override { return "Int"; }
    CString GetHelpText() override { return "Integer data component"; }

    int R2L_GetInt(int id, int out) override;
    int GetCursorAt(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    void DrawFace(gfx::Graphics* g, float left, float top, float zoom) override;
    // One step of a drag to (x, y) in grid units, with the keys as given.
    void DragStep(float x, float y, bool ctrl, bool shift);

    int m_value = 0;
    int m_startValue = 0;
    HolderDrag m_drag;

protected:
    void StoreFromInput(int id) override;
    void StoreFromProperty(int id) override;
    void RebuildText() override { m_text.Format("%d", m_value); }
    void ValueFromText() override;
    void SaveValue(CArchive& ar) override;
    void LoadValue(CArchive& ar) override;
};

class CInstEditFloat : public CInstEditHolder {
public:
    using CInstEditHolder::CInstEditHolder;
    ~CInstEditFloat() override;
    const char* GetRuntimeClassName() const override { return "CInstEditFloat"; }
    CString GetTypeName() override { return "Float"; }
    CString GetHelpText() override { return "Floating point data component"; }

    float R2L_GetFloat(int id, int out) override;
    int GetCursorAt(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    void DrawFace(gfx::Graphics* g, float left, float top, float zoom) override;
    void DragStep(float x, float y, bool ctrl, bool shift);
    // "%.8g" with the "Display exact floats" option, else "%g".
    CString FormatValue() const;

    float m_value = 0.0f;
    float m_startValue = 0.0f;
    HolderDrag m_drag;

protected:
    void StoreFromInput(int id) override;
    void StoreFromProperty(int id) override;
    void RebuildText() override { m_text = FormatValue(); }
    void ValueFromText() override;
    void SaveValue(CArchive& ar) override;
    void LoadValue(CArchive& ar) override;
};

class CInstEditBool : public CInstEditHolder {
public:
    CInstEditBool(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstEditBool"; }
    CString GetTypeName() override { return "Boolean"; }
    CString GetHelpText() override {
        return "Boolean data component taking values that are either True or False. Just click to switch "
               "between values";
    }

    bool R2L_GetBoolean(int id, int out) override;
    void PropertyTrigger(int id, BYTE kind) override;
    void PropertyLoad() override;
    int GetCursorAt(float, float) override { return 0; }
    void MouseEvent(MouseEventRecord* record) override;

    BYTE m_value = 0;

protected:
    void StoreFromInput(int id) override;
    void StoreFromProperty(int id) override;
    void RebuildText() override { m_text = m_value ? "True" : "False"; }
    void ValueFromText() override { m_value = m_text == "True" ? 1 : 0; }
    void SaveValue(CArchive& ar) override;
    void LoadValue(CArchive& ar) override;
    bool ShowsInEditWindow() const override { return false; }
};

class CInstLowLevel : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstLowLevel"; }
    CString GetTypeName() override { return "Developer"; }
    CString GetHelpText() override { return "Place inside a module to make it only show in developer mode"; }
};

namespace holderdrag {
// The step of a drag: dx, dy in eighths of a pixel unit as the holder computes them.
float IntStep(float dx, float dy, bool ctrl);
float FloatStep(float dx, float dy, bool ctrl);
// start - trunc(trunc(dy) x step - 0.5), saturated to the int range.
int IntDragValue(int start, float dy, float step);
} // namespace holderdrag

// The property modules of the holders (MODULE 184 and 187): module input 0 feeds a text (or
// Boolean) holder that feeds module output 0, so the module keeps the value and edits it.
std::vector<BYTE> MakeEditModuleResource(bool boolean);
// Registers MODULE resources 184 and 187 where missing.
void RegisterHolderModuleResources();
