// Progress of a long schematic load or save: counts the components handled, moves a progress
// bar, keeps the interface alive by pumping messages at modules, and carries the Cancel.
#pragma once
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/ui/progress_control.h"

class CSynth;

// Said when an edit arrives while a save of the schematic runs.
inline constexpr char kSchematicBeingSavedMessage[] = "The schematic is being saved.";
// True while a save of the engine runs, which is then said (one box at a time: what arrives while
// it is up is refused without another).
bool RefusedWhileSaving(CSynth* synth);

class CLoadProgress {
public:
    // count above 0: that many items; else the modules and components of the engine's tree.
    CLoadProgress(CSynth* synth, int count);
    // Tells the engine's view that the save ended.
    ~CLoadProgress();
    CLoadProgress(const CLoadProgress&) = delete;
    CLoadProgress& operator=(const CLoadProgress&) = delete;

    void Step(bool pumpMessages);
    void Complete();
    void AttachControl(IProgressControl* control);
    void SetStatusWindow(IStatusWindow* window) { m_pStatusText = window; }
    void SetStatusText(const CString& text);
    bool IsCancelled() const { return m_cancelled != 0; }

    int m_pos = 0;
    int m_total = 0;
    int m_step = 0;
    BYTE m_cancelled = 0;
    CSynth* m_pSynth = nullptr;
    IProgressControl* m_pProgressCtrl = nullptr;
    IStatusWindow* m_pStatusText = nullptr;
    // Set while a step pumps messages: a step reached from inside only counts.
    BYTE m_pumping = 0;
    // The bar's last position; it never moves back.
    int m_shownPos = 0;
};
