// A link the editor offers to make: output end first, connectors as pin indices (inputs first,
// then outputs).
#pragma once
#include "model/inst_ref.h"
#include "platform/gfx/types.h"

class CLinkProposal {
public:
    CLinkProposal() = default;
    CLinkProposal(CInstRef from, int fromPin, CInstRef to, int toPin)
        : m_from(from), m_to(to), m_fromPin(fromPin), m_toPin(toPin) {}

    bool IsEmpty() const { return !m_from.IsValid() && !m_to.IsValid(); }
    gfx::PointF FromPoint(float zoom) const { return m_from.GetPinCentre(m_fromPin, zoom); }
    gfx::PointF ToPoint(float zoom) const { return m_to.GetPinCentre(m_toPin, zoom); }
    // The colour of the output connector's glyph; black when it has none.
    gfx::Color Colour() const;
    bool operator==(const CLinkProposal& o) const {
        return m_from == o.m_from && m_to == o.m_to && m_fromPin == o.m_fromPin && m_toPin == o.m_toPin;
    }
    bool operator!=(const CLinkProposal& o) const { return !(*this == o); }

    CInstRef m_from;
    CInstRef m_to;
    int m_fromPin = -1;
    int m_toPin = -1;
};
