// The host windows of the in-place text editors: a plain window over the component's box that
// carries one text view, ends the edit on Tab, Escape, a click outside or focus loss, reports it
// to its owner once and is then destroyed. While no window is open the same object draws the
// owner's text as a static picture. Components reach these through their own interfaces
// (CCodeEditWnd, CMultiLineEditWnd); InstallEditorTextWindows puts them in place.
#pragma once
#include <memory>

#include "codelang/code_edit_wnd.h"
#include "components/gui/controls/text_edit_wnd.h"
#include "editor/code/line_runs.h"
#include "platform/ui/wnd.h"

class QPlainTextEdit;
class CInst;

// What the two hosts share; the view kind and the owner's calls are the subclasses'.
class CEditHostWnd : public CWnd {
public:
    ~CEditHostWnd() override;

    CString GetHostText() const;
    void SetHostText(const CString& text);
    int GetTopLine() const;
    void SetTopLine(int line);
    // Creates the window at the rectangle (pixels of the engine's schematic window), shows it
    // and gives the view the focus. False without a parent window or while one is open.
    bool OpenAt(int left, int top, int right, int bottom);
    // Ends the edit: reports once per window creation, then destroys the window.
    virtual void FinishEditing(bool byTab, bool byOutsideClick);
    // Draws the text from the first visible line into the rectangle (pixels of g's world, or of
    // the device when device is set); nothing while the window exists. Sets m_bTextOverflows.
    void DrawTo(gfx::Graphics* g, float x, float y, float w, float h, float zoom, bool device);

    // The view while the window exists (tests drive it with synthetic events).
    QPlainTextEdit* GetView() const;
    // The font height the last window or picture used.
    int GetFontHeight() const { return m_fontHeight; }
    const LineRuns& GetLineRuns() const { return m_lineRuns; }

    // The view's text changed, or a command ran on it (copy included).
    void OnViewChanged();
    // Window events the view and the capture filter hand on.
    void OnViewFocusLost(bool toPopup);
    void OnWheel(int delta);

    CString m_textBefore;
    BYTE m_bRecolour = 1;
    BYTE m_bEnded = 0;
    BYTE m_bTextOverflows = 0;

    struct Impl;

protected:
    CEditHostWnd(CInst* owner, bool coloured);
    virtual void TellOwnerChanged() = 0;
    virtual void Report(const CString& before, const CString& after, bool byTab, bool byClick) = 0;
    void RebuildRuns(int mode);
    void OnDestroy() override;

    CInst* m_pOwnerInst;
    LineRuns m_lineRuns;
    int m_fontHeight = 0;

private:
    void DropWindowParts();
    std::unique_ptr<Impl> m_impl;
};

// The editor of a Code component; its view colours the text by the component's mode.
class CCodeEditHostWnd : public CEditHostWnd, public CCodeEditWnd {
public:
    explicit CCodeEditHostWnd(CInstCodeEdit* owner);
    CString GetText() const override { return GetHostText(); }
    void SetText(const CString& text, bool recolour) override;
    void Recolour() override;
    int GetFirstVisibleLine() const override { return GetTopLine(); }
    void SetFirstVisibleLine(int line) override { SetTopLine(line); }
    bool HasTextBelow() const override { return m_bTextOverflows != 0; }
    bool HasWindow() const override { return CWnd::HasWindow(); }
    void ShowAt(int left, int top, int right, int bottom) override { OpenAt(left, top, right, bottom); }
    void Draw(gfx::Graphics* g, float x, float y, float w, float h, float zoom) override {
        DrawTo(g, x, y, w, h, zoom, false);
    }

protected:
    void TellOwnerChanged() override;
    void Report(const CString& before, const CString& after, bool byTab, bool byClick) override;

private:
    CInstCodeEdit* m_pOwner;
};

// The editor of a Text component: plain text, no colours.
class CMultiLineEditHostWnd : public CEditHostWnd, public CMultiLineEditWnd {
public:
    explicit CMultiLineEditHostWnd(CMultiLineEditOwner* owner);
    CString GetText() const override { return GetHostText(); }
    void SetText(const CString& text) override { SetHostText(text); }
    int GetFirstVisibleLine() const override { return GetTopLine(); }
    void SetFirstVisibleLine(int line) override { SetTopLine(line); }
    bool HasTextBelow() const override { return m_bTextOverflows != 0; }
    bool HasWindow() const override { return CWnd::HasWindow(); }
    bool ShowAt(int left, int top, int right, int bottom) override { return OpenAt(left, top, right, bottom); }
    void Draw(gfx::Graphics* g, int left, int top, int right, int bottom, float scale) override {
        DrawTo(g, float(left), float(top), float(right - left), float(bottom - top), scale, true);
    }

protected:
    void TellOwnerChanged() override;
    void Report(const CString& before, const CString& after, bool byTab, bool byClick) override;

private:
    CMultiLineEditOwner* m_pOwner;
};

// Makes the components' text windows these hosts (with a Qt application running) and sends the
// code editor's reports to the engine's schematic window as notification 101.
void InstallEditorTextWindows();
