// The Popup List Control: the chosen text in its area of a front panel; a click opens an
// owner-drawn list over the panel that follows the pointer, scrolls while the pointer is held
// above or below it, and reports the row under the pointer when the button goes up.
#pragma once
#include <vector>

#include "components/gui/gui_object.h"
#include "platform/ui/in_place_edit.h" // COLORREF
#include "platform/ui/wnd.h"

class CInstGuiPopupList;

class CKvGuiPopupList : public CWnd {
public:
    static constexpr UINT_PTR kScrollTimer = 1;
    static constexpr UINT kScrollElapse = 100;

    explicit CKvGuiPopupList(CInstGuiPopupList* owner) : m_pOwner(owner) {}
    ~CKvGuiPopupList() override;

    // Highlights the first item equal to the text and centres it (with last opening's rows).
    void SelectText(const CString& text);
    // rect: window pixels of parent; face and style (1 bold, 2 italic) of the list font.
    void Open(CWnd* parent, RECT rect, const CString& face, int style);
    // True between Open and the button-up that closes the list.
    bool IsOpen() const { return HasWindow() && IsWindowVisible(); }
    // The window's rectangle on the screen.
    RECT GetWindowRect() const { return m_windowRect; }

    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    bool OnEraseBkgnd() override { return false; }
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnTimer(UINT_PTR id) override;

    CInstGuiPopupList* m_pOwner;
    std::vector<CString> m_items;
    int m_rowHeight = 0;
    int m_maxRows = 8;
    int m_visibleRows = 8;
    int m_topRow = 0;
    int m_selIndex = -1;
    bool m_inside = true;
    int m_scrollStep = 0;
    CString m_fontFace;
    int m_fontStyle = 0;
    float m_fontSize = 0.0f; // em size in pixels; 0 while closed
    COLORREF m_backColour = 0xFFFFFF;
    COLORREF m_highlightColour = 50 | (105 << 8) | (195 << 16);
    COLORREF m_textColour = 0;
    COLORREF m_highlightTextColour = 0xFFFFFF;

private:
    void Close();
    void RedrawNow();
    int LastTopRow() const;

    RECT m_windowRect{};
};

class CInstGuiPopupList : public CInstDrawBase {
public:
    CInstGuiPopupList(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstGuiPopupList() override;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstGuiPopupList"; }
    CString GetTypeName() override { return "Popup List Control"; }
    CString GetHelpText() override { return "Allows you to put a popup list control on the front panel of a module"; }

    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    int R2L_GetInt(int id, int out) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void Disconnect() override;

    void RebuildOptions();
    void OpenPopup();
    void OnPopupChoice();

    CKvGuiPopupList m_popup;
    CString m_selected;
    std::vector<CString> m_items;

private:
    Area* PullArea(int id);
};
