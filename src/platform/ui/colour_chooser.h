// The standard colour dialog. One chooser runs one modal choice; Close ends a running one as
// cancelled, for an owner that goes away while the dialog's loop runs. Tests install an answerer
// in place of the dialog. Colours are COLORREF (red in the low byte).
#pragma once
#include <functional>

#include "platform/gfx/dc.h"

class CColourChooser {
public:
    CColourChooser() = default;
    ~CColourChooser();
    CColourChooser(const CColourChooser&) = delete;
    CColourChooser& operator=(const CColourChooser&) = delete;

    // Opens with initial; true with *chosen on OK. False on Cancel, after Close, and where there
    // is no screen to show the dialog on. Other GUI work goes on while it waits.
    bool DoModal(COLORREF initial, COLORREF* chosen);
    // Ends the running choice as cancelled; later runs of this chooser cancel at once.
    void Close();
    bool IsOpen() const { return m_open; }
    bool IsClosed() const { return m_closed; }

private:
    void* m_window = nullptr; // the dialog while it is up
    bool m_open = false;
    bool m_closed = false;
};

// Answers choosers instead of the dialog: (chooser, initial, chosen) -> OK. It runs where the
// dialog's loop would, so it may do what other GUI work could do meanwhile. Returns the previous
// answerer; an empty one brings the dialog back.
using ColourAnswerer = std::function<bool(CColourChooser& chooser, COLORREF initial, COLORREF* chosen)>;
ColourAnswerer SetColourAnswerer(ColourAnswerer answerer);
