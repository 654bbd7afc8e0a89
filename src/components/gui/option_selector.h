// The base of components that show a list of options on their box and let the user pick one
// (or several): device selectors, MIDI ports, index selectors. Subclasses fill the list and give
// a selection its meaning through the virtual operations below. GUI thread.
#pragma once
#include "model/inst.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/gfx/types.h"

class CInstOptionSelector : public CInst {
public:
    CInstOptionSelector(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstOptionSelector() override;
    const char* GetRuntimeClassName() const override { return "CInstOptionSelector"; }

    using CInst::L2R_TriggerId;

    // ---- Operations of the selector (base behaviour) ------------------------------------
    // Marks the live option without side effects (-1: none).
    virtual void SetRunningOption(int index);
    virtual void RefreshOptions() {}
    // fromUser: picked by click or menu; false while a stored selection is restored.
    virtual void SelectOption(int index, bool fromUser);
    virtual void DeselectOption(int index);
    virtual bool IsOptionUnavailable(int /*index*/) { return false; }
    virtual CString GetEmptyText() { return "<no options>"; }
    // Box height in grid rows.
    virtual int GetRowCount();

    void ToggleOption(int index);
    bool IsSelected(int index) const;
    int GetSelectedIndex() const;
    int GetSelectedCount() const;
    CString GetOptionText(int index) const;
    int GetOptionCount() const { return m_options.GetSize(); }
    // Asks the engine to repaint the list area.
    void InvalidateOptions();
    // Row i at origin (ox, oy) in grid units drawn at scale s, in pixels.
    gfx::RectF GetRowRect(int i, float ox, float oy, float s) const;
    // The row containing the point (grid units relative to the origin), -1 none.
    int HitRow(float x, float y) const;

    // ---- CInst -------------------------------------------------------------------------
    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    void MouseEvent(MouseEventRecord* record) override;
    bool MouseClick(float x, float y) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }

    // The text shortened with "..." to fit maxWidth pixels (measured in font).
    static CString FitText(gfx::Graphics* g, const CString& text, const gfx::Font& font, float maxWidth,
                           float rowHeight);

    float m_width = 12.0f;
    float m_height = 8.0f;
    CStringArray m_options;
    CByteArray m_selectedFlags;
    int m_current = -1;
    BYTE m_alignLeft = 1;
    BYTE m_singleSelect = 1;
    BYTE m_showLink = 1;
    gfx::ARGB m_linkColour = 0xFFFF8080;
    gfx::ARGB m_selectedColour = 0xFF600000;
    float m_textIndent = 0.0f;

protected:
    void DrawOption(gfx::Graphics* g, int i, float ox, float oy, float s);
    void DrawOptionText(gfx::Graphics* g, int i, const gfx::RectF& row, float s);
    void DrawEmptyText(gfx::Graphics* g, float ox, float oy, float s);
    // Flag array grown to hold index.
    void GrowFlags(int index);
    // Connector labels and the title bar of the face (pixel origin, scale).
    void DrawTitle(gfx::Graphics* g, float x, float y, float s);
};
