// The two text windows of a Text component: the editor laid over its box and the never-shown
// view that draws the text onto the face. The component reaches them only through this
// interface; the GUI installs its windows with SetMultiLineEditWndFactory, and without one a
// headless stand-in keeps the text and draws it.
#pragma once
#include <functional>
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

namespace gfx {
class Graphics;
}

// What the window calls back: after every change of its text, and once when an edit ends
// (Tab, Escape or loss of focus) with the text at its start, the text now and the Tab flag.
class CMultiLineEditOwner {
public:
    virtual ~CMultiLineEditOwner() = default;
    virtual void OnTextEdited() = 0;
    virtual void NotifyTextChange(const CString& before, const CString& after, bool tab, BYTE flag) = 0;
};

class CMultiLineEditWnd {
public:
    virtual ~CMultiLineEditWnd() = default;
    virtual CString GetText() const = 0;
    virtual void SetText(const CString& text) = 0;
    // 0 = the first line is at the top.
    virtual int GetFirstVisibleLine() const = 0;
    virtual void SetFirstVisibleLine(int line) = 0;
    // True when the text goes on below the visible part (as last drawn).
    virtual bool HasTextBelow() const = 0;
    // True when a real window exists (the stand-in has none).
    virtual bool HasWindow() const { return false; }
    // Creates the window as a child of the schematic window at the rectangle (window pixels),
    // shows and focuses it. False when no window can be made.
    virtual bool ShowAt(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) { return false; }
    // Draws the text into the rectangle (pixels) at the given scale.
    virtual void Draw(gfx::Graphics* g, int left, int top, int right, int bottom, float scale) = 0;
};

// Keeps the text and draws it line by line in "Courier New", one grid unit per line.
class CHeadlessMultiLineEditWnd : public CMultiLineEditWnd {
public:
    CString GetText() const override { return m_text; }
    void SetText(const CString& text) override { m_text = text; }
    int GetFirstVisibleLine() const override { return m_firstLine; }
    void SetFirstVisibleLine(int line) override { m_firstLine = line < 0 ? 0 : line; }
    bool HasTextBelow() const override { return m_textBelow; }
    void Draw(gfx::Graphics* g, int left, int top, int right, int bottom, float scale) override;

private:
    CString m_text;
    int m_firstLine = 0;
    bool m_textBelow = false;
};

// Makes a window of the owner; null from the factory (or no factory) gives the stand-in.
using MultiLineEditWndFactory = std::function<std::unique_ptr<CMultiLineEditWnd>(CMultiLineEditOwner* owner)>;
void SetMultiLineEditWndFactory(MultiLineEditWndFactory factory);
std::unique_ptr<CMultiLineEditWnd> MakeMultiLineEditWnd(CMultiLineEditOwner* owner);
