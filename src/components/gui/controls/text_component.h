// The Text component: lines of text typed over its box on the schematic, given out as a text and
// read on demand as a boolean, colour, area, pen, font, string format, graph and arrays; a text
// on its input replaces it, and MIDI arriving there is shown as a one-line description.
#pragma once
#include <memory>
#include <vector>

#include "components/gui/controls/text_edit_wnd.h"
#include "model/area.h"
#include "model/inst.h"
#include "platform/base/win_types.h"
#include "platform/gfx/types.h"
#include "platform/ui/wnd.h"

class CFloatBuffer;

// The record of an ended edit sent to the schematic window (WM_NOTIFY, id 101, code 1).
struct CMidiMessage;

struct NMTEXTCHANGE {
    NMHDR hdr;
    CInst* component = nullptr;
    CString before;
    CString after;
    BYTE tab = 0;
    BYTE flag = 0;
};

class CInstMultiLineEdit : public CInst, public CMultiLineEditOwner {
public:
    static constexpr int kNotifyId = 101;
    static constexpr UINT kEditWindowId = 2;

    CInstMultiLineEdit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMultiLineEdit() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMultiLineEdit"; }
    CString GetTypeName() override { return "Text"; }
    CString GetHelpText() override;

    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SetSize(float width, float height) override;
    void GetRect(int& x, int& y, int& w, int& h, float scale) override;
    bool MouseClick(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    void Draw(gfx::Graphics* g, float scale, int, int) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;

    void L2R_TriggerId(int id, int in) override;
    // Any thread: the line is made here and applied on the GUI thread.
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;

    CString R2L_GetString(int id, int out, int flag) override;
    bool R2L_GetBoolean(int id, int out) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    Area* R2L_GetArea(int id, int out) override;
    gfx::Pen* R2L_GetPen(int id, float scale, int out) override;
    gfx::Font* R2L_GetFont(int id, float scale, int out) override;
    gfx::StringFormat* R2L_GetStringFormat(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;

    void SetEditItems(CPtrArray* items) override;
    CPtrArray* GetData() override;

    // An equal text changes nothing; any other sets the three dirty flags.
    void SetText(const CString& text);
    const CString& GetText() const { return m_text; }
    void ParseColour(CString text);
    // The text area in window pixels: left, top, right, bottom.
    RECT GetEditRect(float x, float y, float scale, float originX, float originY) const;
    void OpenEditor();
    void OnTextEdited() override;
    void NotifyTextChange(const CString& before, const CString& after, bool tab, BYTE flag) override;

    // The line a MIDI message shows; empty for a status that shows none.
    static CString MidiLine(const CMidiMessage& message);
    // The text's pieces: split at commas and line breaks, trimmed, no empty last piece.
    static CStringArray Pieces(const CString& text);

    CMultiLineEditWnd* GetEditWnd() const { return m_editWnd.get(); }
    CMultiLineEditWnd* GetViewWnd() const { return m_viewWnd.get(); }

    CString m_text;
    Area m_area{0.0f, 0.0f, 0.0f, 0.0f};
    gfx::ARGB m_colour = 0xFF000000;
    std::unique_ptr<gfx::Pen> m_pPen;
    std::unique_ptr<gfx::Font> m_pFont;
    std::unique_ptr<gfx::StringFormat> m_pStringFormat;
    std::unique_ptr<CFloatBuffer> m_pGraph;
    std::unique_ptr<std::vector<float>> m_pFloatArray;
    std::unique_ptr<std::vector<int>> m_pIntArray;
    bool m_floatArrayDirty = true;
    bool m_intArrayDirty = true;
    bool m_graphDirty = true;
    std::unique_ptr<std::vector<CString>> m_pStringArray;
    bool m_stringArrayDirty = true;
    bool m_showScrollMarks = true;
    std::unique_ptr<CMultiLineEditWnd> m_editWnd;
    std::unique_ptr<CMultiLineEditWnd> m_viewWnd;
    float m_width = 10.0f;
    float m_height = 14.0f;

private:
    // Applies a MIDI line on the GUI thread.
    void ApplyMidi(int id, const CString& line);
    void PushOutput0(int id);
    // The engine redraws this component when its module is the one shown.
    void RedrawIfShown();

    // Cleared by the destructor: posted MIDI lines for a deleted component are dropped.
    std::shared_ptr<CInstMultiLineEdit*> m_alive;
};
