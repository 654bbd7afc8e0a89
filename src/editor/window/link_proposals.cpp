// Links proposed while one component is dragged: drawn dashed, flashed after a pause, then made
// as one undo step. Link Selected and the action bar start the flashes at once.
#include <algorithm>
#include <cmath>

#include "common/app_options.h"
#include "editor/undo/link_actions.h"
#include "editor/window/schematic_wnd.h"
#include "model/inst.h"
#include "model/inst_output.h"
#include "platform/gfx/graphics.h"

// Shows, flashes and commits the links proposed for a dragged component. ProposeLinks refills
// m_proposedLinks and restarts the pause timer; LinkProposalStep then moves through timer ids 1, 2
// and 3, and its last step copies the proposals into m_acceptedLinks for CommitLinks. The running
// timer's id is kept in m_nLinkTimer, and the parity of m_nFlashCount decides how
// DrawLinkProposals paints. A link takes its colour from the output it starts at, with opaque
// black as the fallback.
gfx::Color CLinkProposal::Colour() const {
    int a = 255, r = 0, g = 0, b = 0;
    if (m_from.IsValid() && m_from.IsOutputPin(m_fromPin))
        if (CInstOutput* out = m_from.GetInst()->GetOutput(m_fromPin - m_from.GetInputCount()))
            if (!out->GetLinkColour(a, r, g, b))
                a = 255, r = g = b = 0;
    return gfx::Color(BYTE(a), BYTE(r), BYTE(g), BYTE(b));
}

void CSchematicWnd::StartLinkTimer(UINT_PTR id, UINT ms) {
    // A failed SetTimer leaves 0 here, which the other methods read as no timer to kill.
    m_nLinkTimer = SetTimer(id, ms) ? id : 0;
    m_nLinkTimerPeriod = ms;
}

void CSchematicWnd::ProposeLinks() {
    if (!GetAppOptions()->m_enableAutoLink)
        return;
    // Each new call restarts the pause, so the flashes begin only once the calls have stopped for
    // the whole delay.
    if (m_nLinkTimer)
        KillTimer(m_nLinkTimer);
    m_nLinkTimer = 0;
    m_nFlashCount = 0;
    if (GetAppOptions()->m_autoComplete)
        StartLinkTimer(1, UINT(std::max(0, GetAppOptions()->m_completeDelay)));
    std::vector<CLinkProposal> found = m_modifier.ProposeNeighbourLinks(m_dragItems);
    if (found != m_proposedLinks)
        m_proposedLinks.swap(found);
}

// Redraws nothing. EraseLinkProposals finds its strips through m_proposedLinks, so it has to run
// before this if the lines are to vanish.
void CSchematicWnd::CancelLinkProposals() {
    m_acceptedLinks.clear();
    m_proposedLinks.clear();
    if (m_nLinkTimer)
        KillTimer(m_nLinkTimer);
    m_nLinkTimer = 0;
    m_nFlashCount = 0;
}

void CSchematicWnd::StartLinkFlash() {
    m_bQueueLinks = 0;
    if (m_nLinkTimer)
        KillTimer(m_nLinkTimer);
    m_nLinkTimer = 0;
    // Starting at 2 shortens the run: the steps count 3, 4, 5, so three flashes, against five when
    // timer 1 starts from 0. Odd counts draw solid, so both runs end on a solid line.
    m_nFlashCount = 2;
    StartLinkTimer(2, 50);
}

// Timer 1: the pause is over; 2: one flash; 3: the commit.
void CSchematicWnd::LinkProposalStep(UINT_PTR id) {
    switch (id) {
    case 1:
        StartLinkTimer(2, 100);
        break;
    case 2:
        ++m_nFlashCount;
        if (!m_proposedLinks.empty())
            InvalidateLinkProposals();
        if (m_nFlashCount < 5)
            StartLinkTimer(2, 50);
        else
            StartLinkTimer(3, 50);
        break;
    case 3:
        // CommitLinks reads m_acceptedLinks alone, so the proposals are merged into it first,
        // without duplicates.
        for (const CLinkProposal& p : m_proposedLinks)
            if (std::find(m_acceptedLinks.begin(), m_acceptedLinks.end(), p) == m_acceptedLinks.end())
                m_acceptedLinks.push_back(p);
        CommitLinks();
        break;
    default:
        break;
    }
}

void CSchematicWnd::DrawLinkProposals(gfx::Graphics* g) {
    if (!g || m_proposedLinks.empty())
        return;
    const float z = m_modifier.GetZoom();
    for (const CLinkProposal& p : m_proposedLinks) {
        const gfx::PointF a = m_modifier.ContentToClient(p.FromPoint(z));
        const gfx::PointF b = m_modifier.ContentToClient(p.ToPoint(z));
        gfx::Pen pen(p.Colour(), z * 2.0f / 8.0f);
        if (m_nFlashCount % 2 == 0) {
            pen.SetColor(gfx::Color(100, 0, 0, 0));
            pen.SetDashStyle(gfx::DashStyle::Dash);
        }
        g->DrawLine(pen, a, b);
    }
}

namespace {

// The client pixels a proposal's line covers, half a grid step around its ends.
gfx::RectF ProposalStrip(CSchematicModifier& m, const CLinkProposal& p) {
    const float z = m.GetZoom();
    const gfx::PointF a = m.ContentToClient(p.FromPoint(z));
    const gfx::PointF b = m.ContentToClient(p.ToPoint(z));
    // The half step gives a level line some height. With z = 8, ends (10, 20) and (30, 20) give
    // left 6, top 16, right 34 and bottom 24.
    const int l = int(std::min(a.X, b.X) - z / 2 + 0.5f), t = int(std::min(a.Y, b.Y) - z / 2 + 0.5f);
    const int r = int(std::max(a.X, b.X) + z / 2 + 0.5f), btm = int(std::max(a.Y, b.Y) + z / 2 + 0.5f);
    return gfx::RectF(float(l), float(t), float(r - l), float(btm - t));
}

} // namespace

void CSchematicWnd::InvalidateLinkProposals() {
    const std::vector<CLinkProposal> list = m_proposedLinks;
    for (const CLinkProposal& p : list)
        RedrawStrip(ProposalStrip(m_modifier, p));
}

void CSchematicWnd::EraseLinkProposals() {
    // Redrawn without them, then kept.
    std::vector<CLinkProposal> kept;
    // With the list swapped out, a redraw made inside RedrawStrip finds no proposals to paint.
    kept.swap(m_proposedLinks);
    for (const CLinkProposal& p : kept)
        RedrawStrip(ProposalStrip(m_modifier, p));
    m_proposedLinks.swap(kept);
}

void CSchematicWnd::CommitLinks() {
    std::vector<ModifierAction*> made;
    for (size_t i = 0; i < m_acceptedLinks.size(); ++i) {
        const CLinkProposal& p = m_acceptedLinks[i];
        if (!p.m_from.IsValid() || !p.m_to.IsValid())
            continue;
        // Pins are numbered with the inputs first, so taking off the input count gives the output
        // index: pin 4 of a component with 3 inputs is output 1. The flag after m_toPin is false
        // for the first link made and true for the later ones.
        made.push_back(new ActCreateNewLink(&m_modifier, p.m_from, p.m_fromPin - p.m_from.GetInputCount(), p.m_to,
                                            p.m_toPin, !made.empty(), true));
    }
    for (ModifierAction* a : made) {
        if (m_bQueueLinks) {
            // A queued link takes effect at once and is marked done, then waits in
            // m_pendingActions. StartLinkFlash clears m_bQueueLinks, so its links go through
            // PerformAction instead.
            a->Do();
            a->m_done = 1;
            m_pendingActions.push_back(a);
        } else {
            PerformAction(a);
        }
    }
    m_acceptedLinks.clear();
    m_proposedLinks.clear();
    m_nFlashCount = 0;
    if (!made.empty()) {
        m_bQueueLinks = 1;
        RedrawNow();
    }
}
