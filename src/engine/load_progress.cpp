/*
 * Counts the steps of a long load or save and keeps the interface responsive meanwhile. A
 * CLoadProgress enters itself in the engine for its lifetime, and that pointer is what
 * RefusedWhileSaving tests to turn edits away. Messages pumped by Step can call back into this
 * code, so both Step and the message box guard against re-entry.
 */
#include "engine/load_progress.h"

#include <algorithm>

#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"

bool RefusedWhileSaving(CSynth* synth) {
    if (!synth || !synth->m_pLoadProgress)
        return false;
    static bool saying = false;
    if (!saying) {
        saying = true;
        AfxMessageBox(kSchematicBeingSavedMessage, MB_OK | MB_ICONEXCLAMATION);
        saying = false;
    }
    return true;
}

CLoadProgress::CLoadProgress(CSynth* synth, int count) {
    if (count > 0) {
        m_total = count;
    } else {
        // Modules and components of the tree, those inside property modules included; no links.
        SchematicStats stats;
        if (synth)
            stats = synth->CollectStatistics(1, 1, 0, 0, 0);
        m_total = stats.modules + stats.components + stats.propModules + stats.propComponents;
    }
    // Bar positions per percent, rounded down: 250 items give 2, while fewer than 100 give 0,
    // which makes Step move the bar every time.
    m_step = m_total / 100;
    m_pSynth = synth;
    if (m_pSynth)
        m_pSynth->m_pLoadProgress = this;
}

CLoadProgress::~CLoadProgress() {
    // Only the object still entered in the engine clears the pointer and tells the view; one
    // replaced by a later object leaves both alone.
    if (!m_pSynth || m_pSynth->m_pLoadProgress != this)
        return;
    m_pSynth->m_pLoadProgress = nullptr;
    if (m_pSynth->m_pView)
        m_pSynth->m_pView->SaveEnded();
}

void CLoadProgress::Step(bool pumpMessages) {
    m_pos = std::min(m_pos + 1, m_total);
    if (!pumpMessages || m_pumping)
        return;
    // Kept before pumping, because nested steps advance m_pos.
    const int pos = m_pos;
    m_pumping = 1;
    ProcessGuiEvents(0);
    m_pumping = 0;
    // Steps made inside the pump have moved m_pos on; the bar follows this step's own position
    // by the rule, or the furthest one when that is ahead.
    const bool move = m_step == 0 || pos % m_step == 0 || m_total - pos < m_step;
    // With 250 items and a step of 2, position 3 is passed over, 4 moves the bar, and 249 does too
    // because less than one step remains.
    if (move && m_pProgressCtrl && m_pos >= m_shownPos) {
        m_shownPos = m_pos;
        m_pProgressCtrl->SetPos(m_pos);
    }
}

void CLoadProgress::Complete() {
    m_pos = m_total;
    m_shownPos = m_total;
    if (m_pProgressCtrl)
        m_pProgressCtrl->SetPos(m_total);
}

void CLoadProgress::AttachControl(IProgressControl* control) {
    m_pProgressCtrl = control;
    if (control) {
        control->SetRange(0, m_total);
        control->SetPos(0);
        m_shownPos = 0;
    }
}

void CLoadProgress::SetStatusText(const CString& text) {
    if (m_pStatusText)
        m_pStatusText->SetWindowText(text);
}
