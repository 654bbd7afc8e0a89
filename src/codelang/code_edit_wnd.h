// The two text windows of a Code component: the in-place editor and the view that draws the text
// inside the component's box. A component reaches them only through this interface; the GUI
// installs its own windows with SetCodeEditWndFactory, and without one a headless stand-in
// keeps the text and draws it in the colours of the mode's colouring pass.
#pragma once
#include <functional>
#include <memory>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"

namespace gfx {
class Graphics;
}

class CInstCodeEdit;

// Colouring pass of a text language: 0 stream assembly, 2 DSP code, 3 event code, others none.
using CodeColourMode = int;

class CCodeEditWnd {
public:
    virtual ~CCodeEditWnd() = default;
    virtual CString GetText() const = 0;
    // Replaces the text; recolour false leaves the colour spans as they were.
    virtual void SetText(const CString& text, bool recolour) = 0;
    virtual void Recolour() = 0;
    virtual int GetFirstVisibleLine() const = 0;
    virtual void SetFirstVisibleLine(int line) = 0;
    // True when the text goes on below the bottom edge of the last drawn area.
    virtual bool HasTextBelow() const = 0;
    // True when a real window exists (the headless stand-in has none).
    virtual bool HasWindow() const { return false; }
    // Places the editor in window pixels, shows and focuses it.
    virtual void ShowAt(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
    // Draws the text into the rectangle (pixels) at the given zoom.
    virtual void Draw(gfx::Graphics* g, float x, float y, float w, float h, float zoom) = 0;
};

// The notification record an ended in-place edit hands to the editor (id 101, code 1).
struct CCodeEditNotify {
    const CCodeEditWnd* window = nullptr;
    int id = 101;
    int code = 1;
    CString oldText;
    CString newText;
    CInstCodeEdit* component = nullptr;
    unsigned char flag1 = 0;
    unsigned char flag2 = 0;
};

// Keeps the text and colour spans; draws line by line, each span in its colour.
class CHeadlessCodeEditWnd : public CCodeEditWnd {
public:
    explicit CHeadlessCodeEditWnd(CodeColourMode mode) : m_mode(mode) {}
    ~CHeadlessCodeEditWnd() override;
    CString GetText() const override { return m_text; }
    void SetText(const CString& text, bool recolour) override;
    void Recolour() override;
    int GetFirstVisibleLine() const override { return m_firstLine; }
    void SetFirstVisibleLine(int line) override { m_firstLine = line < 0 ? 0 : line; }
    bool HasTextBelow() const override { return m_textBelow; }
    void Draw(gfx::Graphics* g, float x, float y, float w, float h, float zoom) override;

    void SetMode(CodeColourMode mode) { m_mode = mode; }
    // The colour (0x00BBGGRR) of a text position; 0 (black) outside every span.
    unsigned GetColourAt(int pos) const;
    int GetRecolourCount() const { return m_recolourCount; }

private:
    CodeColourMode m_mode;
    CString m_text;
    CObArray m_formats; // CFormat*, owned
    int m_firstLine = 0;
    bool m_textBelow = false;
    int m_recolourCount = 0;
};

// Makes the windows of a component (mode = its colouring pass). Null restores the stand-in.
using CodeEditWndFactory = std::function<std::unique_ptr<CCodeEditWnd>(CInstCodeEdit*, CodeColourMode)>;
void SetCodeEditWndFactory(CodeEditWndFactory factory);
std::unique_ptr<CCodeEditWnd> MakeCodeEditWnd(CInstCodeEdit* owner, CodeColourMode mode);

// The editor's receiver of ended in-place edits (none in the player).
using CodeEditNotifier = std::function<void(const CCodeEditNotify&)>;
void SetCodeEditNotifier(CodeEditNotifier notifier);
const CodeEditNotifier& GetCodeEditNotifier();
