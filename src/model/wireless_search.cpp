// The wireless search through the module tree: which receivers a transmitter reaches, the
// module-wide relinks, and which transmitters to relink after a wireless component, a module,
// a name or a type changed.
#include "model/inst_custom.h"
#include "model/property_binding.h"
#include "model/wireless_link.h"
#include "platform/gfx/graphics.h"

namespace {

CWirelessOutBase* AsOut(CInst* c) {
    // Null gives null, so callers can pass a contents entry or a getter's result straight in. The
    // cast is sound only while IsWirelessOut answers true for nothing but CWirelessOutBase and its
    // subclasses.
    return c && c->IsWirelessOut() ? static_cast<CWirelessOutBase*>(c) : nullptr;
}

CWirelessInBase* AsIn(CInst* c) {
    return c && c->IsWirelessIn() ? static_cast<CWirelessInBase*>(c) : nullptr;
}

CWirelessOutBase* AsPlainOut(CInst* c) {
    // AsPlainOut and AsModuleOut split the transmitters between them: a given one passes exactly
    // one of the two, depending on IsModuleWirelessOut.
    CWirelessOutBase* w = AsOut(c);
    return w && !w->IsModuleWirelessOut() ? w : nullptr;
}

CWirelessOutBase* AsModuleOut(CInst* c) {
    CWirelessOutBase* w = AsOut(c);
    return w && w->IsModuleWirelessOut() ? w : nullptr;
}

CInstCustom* AsModule(CInst* c) {
    return c && c->IsModule() ? static_cast<CInstCustom*>(c) : nullptr;
}

// The property module a property-enabled component shows, or null.
CInstCustom* PropertyModule(CInst* c) {
    // Unlike the As helpers this one dereferences c at once, so it needs a real component.
    if (!c->IsPropertyVisible())
        return nullptr;
    CPropertyBinding* binding = c->GetPropertyTarget();
    return binding ? binding->m_pModule : nullptr;
}

// A transmitter matches the changed one or its previous type and name.
struct OutTest {
    CWirelessOutBase* item;
    // A negative type means there is no earlier identity to compare, and the name is then ignored.
    short previousType;
    // Held by reference: the caller's string must outlive the test.
    const CString& previousName;
    bool operator()(CWirelessOutBase* t) const {
        // A null transmitter fails the test, which lets CollectAffected pass the hidden outputs
        // without checking them first.
        return t && (t->MatchesWirelessOut(item) ||
                     (previousType >= 0 && t->MatchesTypeAndName(previousType, previousName)));
    }
};

// A transmitter that the changed receiver matches, or that matches its previous type and name.
struct InTest {
    CWirelessInBase* item;
    short previousType;
    const CString& previousName;
    bool operator()(CWirelessOutBase* t) const {
        // Here the receiver does the matching, against t. The earlier identity has no object left
        // to ask, so t compares itself with the stored type and name.
        return t && ((item && item->MatchesWirelessOut(t)) ||
                     (previousType >= 0 && t->MatchesTypeAndName(previousType, previousName)));
    }
};

void RelinkEach(const CInstCustom::WirelessOuts& outs) {
    // A receiver reached by several of these gains them as sources in list order, because
    // AddSource appends.
    for (CWirelessOutBase* t : outs) {
        t->DetachReceivers();
        t->Relink();
    }
}

// One level of the search for affected transmitters, going up until a level yields any: the
// hidden properties output, the hidden front-panel output, then the contents in order with each
// child module's Module Wireless Outputs at its place.
template <class Test, class ModuleCollect>
void CollectAffected(CInstCustom* module, CInstCustom::WirelessOuts* outs, const Test& test,
                     ModuleCollect collectModuleOuts) {
    // The given module is itself the first level. With C inside B inside A and a search from C, a
    // hit in B ends the climb and A is never looked at: the nearest matching level is the one that
    // counts.
    for (; module; module = module->m_pParentInstCustom) {
        // Fresh for each level, so entries the caller already has in outs cannot end the climb
        // early.
        CInstCustom::WirelessOuts found;
        if (CWirelessOutBase* props = module->GetPropsWirelessOut(); test(props))
            found.push_back(props);
        if (CWirelessOutBase* panel = module->GetPanelWirelessOut(); test(panel))
            found.push_back(panel);
        CInstCustomContents* contents = module->GetContents();
        for (int i = 0; i < contents->GetInstCount(); ++i) {
            CInst* c = contents->GetInst(i);
            // A Module Wireless Output lying directly in this module matches neither branch. It
            // transmits one level further up and is collected there, through its own module as the
            // child.
            if (CWirelessOutBase* t = AsPlainOut(c)) {
                if (test(t))
                    found.push_back(t);
            } else if (CInstCustom* child = AsModule(c)) {
                collectModuleOuts(child, &found);
            }
        }
        if (!found.empty()) {
            outs->insert(outs->end(), found.begin(), found.end());
            return;
        }
    }
}

} // namespace

// ==== Hidden panel parts ======================================================================

CWirelessInBase* CInstCustom::GetPanelWirelessIn() {
    // Null both when the module has no panel wiring and when the part found is not a receiver, so
    // callers need a single test.
    return HasPanelWiring() ? AsIn(GetPanelWiringReceiver()) : nullptr;
}

CWirelessOutBase* CInstCustom::GetPanelWirelessOut() {
    return HasPanelWiring() ? AsOut(GetPanelWiringTransmitter()) : nullptr;
}

CWirelessOutBase* CInstCustom::GetPropsWirelessOut() {
    return HasPropsWiring() ? AsOut(GetPropsWiringTransmitter()) : nullptr;
}

// ==== Search ==================================================================================

void CInstCustom::FindWirelessInputs(CWirelessOutBase* w) {
    if (!w)
        return;
    CInstCustom* holder = w->m_pParentInstCustom;
    // The start level is the one the transmitter sends from: its own module for a plain one, the
    // module around that for a Module Wireless Output. Receivers lying directly in it are not
    // linked, only those in modules below.
    bool start;
    if (w->IsModuleWirelessOut()) {
        // Never into its own module.
        if (this == holder)
            return;
        start = holder && this == holder->m_pParentInstCustom;
    } else {
        start = this == holder;
    }

    bool descend = true;
    bool descendToTransmitters = true;
    // The start level skips these tests, so the transmitter's own presence there cannot stop its
    // search. Below it, a matching transmitter takes over everything deeper, while receivers
    // directly in this module are still offered the link in the loop.
    if (!start) {
        if (HasMatchingWirelessOut(w))
            descend = false;
        // The condition does the linking. It runs even when a transmitter above has already ended
        // the descent, and a successful link ends it as well.
        if (CWirelessInBase* panelIn = GetPanelWirelessIn(); panelIn && w->AddReceiverIfMatching(panelIn))
            descend = false;
        // Saved before the next test, so that the loop can tell a stop caused only by a child's
        // Module Wireless Output from the stops above.
        descendToTransmitters = descend;
        if (descend && HasChildModuleTransmitter(w))
            descend = false;
    }

    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        if (!start && c->IsWirelessIn()) {
            w->AddReceiverIfMatching(static_cast<CWirelessInBase*>(c));
        } else if (descend) {
            // A component that is itself a module is searched as one; its property module is
            // considered only for the others.
            if (CInstCustom* child = AsModule(c))
                child->FindWirelessInputs(w);
            else if (CInstCustom* property = PropertyModule(c))
                property->FindWirelessInputs(w);
        } else if (descendToTransmitters) {
            CInstCustom* child = AsModule(c);
            // A child's Module Wireless Output serves its sibling modules but never its own. Say
            // this module holds P and Q, and P has a matching one: Q is left to it, while w must
            // still enter P, whose receivers would otherwise get nothing from this level.
            if (child && child->HasMatchingModuleWirelessOut(w))
                child->FindWirelessInputs(w);
        }
    }
}

// Module Wireless Outputs are left out on purpose: they send outwards, so they do not take over
// the inside of this module. The hidden panel and properties outputs do count.
bool CInstCustom::HasMatchingWirelessOut(CWirelessOutBase* w) {
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CWirelessOutBase* t = AsPlainOut(m_pContents->GetInst(i));
        if (t && t->MatchesWirelessOut(w))
            return true;
    }
    if (CWirelessOutBase* panel = GetPanelWirelessOut(); panel && panel->MatchesWirelessOut(w))
        return true;
    CWirelessOutBase* props = GetPropsWirelessOut();
    return props && props->MatchesWirelessOut(w);
}

bool CInstCustom::HasMatchingModuleWirelessOut(CWirelessOutBase* w) {
    // Direct contents only; an output nested deeper transmits into some inner module and has no
    // effect at this level.
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CWirelessOutBase* t = AsModuleOut(m_pContents->GetInst(i));
        if (t && t->MatchesWirelessOut(w))
            return true;
    }
    return false;
}

bool CInstCustom::HasChildModuleTransmitter(CWirelessOutBase* w) {
    // Looks exactly one level down, since a child's Module Wireless Output transmits from this
    // module.
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInstCustom* child = AsModule(m_pContents->GetInst(i));
        if (child && child->HasMatchingModuleWirelessOut(w))
            return true;
    }
    return false;
}

bool CInstCustom::HasModuleWirelessOut() {
    for (int i = 0; i < m_pContents->GetInstCount(); ++i)
        if (AsModuleOut(m_pContents->GetInst(i)))
            return true;
    return false;
}

// ==== Relinking ===============================================================================

void CInstCustom::RelinkWireless() {
    // Covers the whole subtree: both kinds of transmitter in the contents, each child module with
    // its own hidden outputs at its place, and this module's hidden outputs last.
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        if (CWirelessOutBase* t = AsOut(c))
            t->Relink();
        else if (CInstCustom* child = AsModule(c))
            child->RelinkWireless();
    }
    if (CWirelessOutBase* panel = GetPanelWirelessOut())
        panel->Relink();
    if (CWirelessOutBase* props = GetPropsWirelessOut())
        props->Relink();
}

void CInstCustom::RelinkPropertiesWireless() {
    // Stays on this level and picks transmitters by caption; the hidden properties output below is
    // relinked whatever its caption.
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CWirelessOutBase* t = AsOut(m_pContents->GetInst(i));
        if (t && t->m_caption == "Properties") {
            t->DetachReceivers();
            t->Relink();
        }
    }
    if (CWirelessOutBase* props = GetPropsWirelessOut()) {
        props->DetachReceivers();
        props->Relink();
    }
}

void CInstCustom::OnWirelessChanged(CInst* item, short previousType, const CString& previousName) {
    if (!item)
        return;
    if (CWirelessOutBase* w = AsOut(item)) {
        // Called on the module that holds the item. A changed transmitter hides or uncovers
        // matching ones further out, so the search begins one level above where it sends from.
        // Renaming it from "a" to "b" concerns an outer "a", which may regain receivers, and an
        // outer "b", which may lose some.
        CInstCustom* from = m_pParentInstCustom;
        if (w->IsModuleWirelessOut())
            from = from ? from->m_pParentInstCustom : nullptr;
        WirelessOuts affected;
        // At the top of the tree there is nothing further out, yet the transmitter itself is still
        // relinked below.
        if (from)
            from->CollectOutsAffectedByOut(w, &affected, previousType, previousName);
        RelinkEach(affected);
        w->DetachReceivers();
        w->Relink();
    } else if (CWirelessInBase* r = AsIn(item)) {
        // The relinks below fill the sources again. The previous type and name bring in
        // transmitters that may still list this receiver from before the change.
        r->ClearSources();
        // Transmitters do not link receivers on their own start level, so the first one that can
        // reach this receiver is found from the parent up.
        if (m_pParentInstCustom) {
            WirelessOuts affected;
            m_pParentInstCustom->CollectOutsAffectedByIn(r, &affected, previousType, previousName);
            RelinkEach(affected);
        }
    } else if (CInstCustom* module = AsModule(item)) {
        // Collected before any relinking. A receiver that gains a source from an earlier pass is
        // still handled in its turn, which relinks its transmitters again.
        WirelessIns unsourced;
        module->CollectUnsourcedWirelessIns(&unsourced);
        for (CWirelessInBase* r : unsourced) {
            WirelessOuts affected;
            // The climb starts at this module, around the changed one, and -1 says there is no
            // previous identity.
            CollectOutsAffectedByIn(r, &affected, -1, CString());
            RelinkEach(affected);
        }
        // These reach out of the module into its siblings, so each is treated as a changed
        // transmitter, with the module as its holder. That call takes the transmitter branch and
        // goes no deeper.
        WirelessOuts moduleOuts;
        module->CollectModuleWirelessOuts(&moduleOuts);
        for (CWirelessOutBase* t : moduleOuts)
            module->OnWirelessChanged(t, -1, CString());
    }
}

// ==== Collections =============================================================================

void CInstCustom::CollectOutsAffectedByOut(CWirelessOutBase* item, WirelessOuts* outs, short previousType,
                                           const CString& previousName) {
    if (!outs)
        return;
    const OutTest test{item, previousType, previousName};
    // Only the outputs are shared with the child: it builds the same test again from the item and
    // the previous identity.
    CollectAffected(this, outs, test, [&](CInstCustom* child, WirelessOuts* found) {
        child->CollectModuleOutsMatchingOut(item, found, previousType, previousName);
    });
}

void CInstCustom::CollectOutsAffectedByIn(CWirelessInBase* item, WirelessOuts* outs, short previousType,
                                          const CString& previousName) {
    if (!outs)
        return;
    const InTest test{item, previousType, previousName};
    CollectAffected(this, outs, test, [&](CInstCustom* child, WirelessOuts* found) {
        child->CollectModuleOutsMatchingIn(item, found, previousType, previousName);
    });
}

void CInstCustom::CollectModuleOutsMatchingOut(CWirelessOutBase* item, WirelessOuts* outs, short previousType,
                                               const CString& previousName) {
    const OutTest test{item, previousType, previousName};
    // A null list ends the loop before the first step. Matches are appended and earlier entries
    // stay.
    for (int i = 0; outs && i < m_pContents->GetInstCount(); ++i)
        if (CWirelessOutBase* t = AsModuleOut(m_pContents->GetInst(i)); test(t))
            outs->push_back(t);
}

void CInstCustom::CollectModuleOutsMatchingIn(CWirelessInBase* item, WirelessOuts* outs, short previousType,
                                              const CString& previousName) {
    const InTest test{item, previousType, previousName};
    for (int i = 0; outs && i < m_pContents->GetInstCount(); ++i)
        if (CWirelessOutBase* t = AsModuleOut(m_pContents->GetInst(i)); test(t))
            outs->push_back(t);
}

void CInstCustom::CollectUnsourcedWirelessIns(WirelessIns* ins) {
    if (!ins)
        return;
    // Goes through all nested modules, but not through property modules. In each module the hidden
    // panel receiver follows the contents.
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        if (CWirelessInBase* r = AsIn(c)) {
            if (!r->HasSources())
                ins->push_back(r);
        } else if (CInstCustom* child = AsModule(c)) {
            child->CollectUnsourcedWirelessIns(ins);
        }
    }
    if (CWirelessInBase* panelIn = GetPanelWirelessIn(); panelIn && !panelIn->HasSources())
        ins->push_back(panelIn);
}

void CInstCustom::CollectModuleWirelessOuts(WirelessOuts* outs) {
    // Not recursive, unlike the receiver collection above: outputs of nested modules transmit
    // inside this module and do not leave it.
    for (int i = 0; outs && i < m_pContents->GetInstCount(); ++i)
        if (CWirelessOutBase* t = AsModuleOut(m_pContents->GetInst(i)))
            outs->push_back(t);
}

// ==== Badge ===================================================================================

void CInstCustom::DrawTransmitterBadge(gfx::Graphics* g, float x, float y, float scale, bool hasReceivers) {
    if (!g)
        return;
    // Green with receivers, grey without.
    const gfx::Color colour = hasReceivers ? gfx::Color(150, 255, 150) : gfx::Color(210, 210, 210);
    gfx::Pen pen(colour, 0.2f * scale);
    gfx::SolidBrush brush(colour);
    // Every size is a multiple of scale. At scale 1 and x = y = 0 the outer arc's box is 2 by 2 at
    // (-0.5, -0.25), the inner one 1 by 1.2 at (-0.3, 0.15) and the dot 0.36 wide at (-0.14,
    // 0.57). All three are centred on y = 0.75, so change their factors together.
    const float ax = x - 0.5f * scale, ay = y - 0.25f * scale, aw = 2.0f * scale, ah = 2.0f * scale;
    // Start and sweep in degrees: 280 plus 160 ends at 440, which is 80, leaving the arc open on
    // one side.
    g->DrawArc(pen, ax, ay, aw, ah, 280.0f, 160.0f);
    const float bw = 0.5f * aw, bh = 0.6f * ah;
    const float bx = ax + aw - 0.9f * aw, by = ay + 0.2f * ah;
    g->DrawArc(pen, bx, by, bw, bh, 275.0f, 170.0f);
    const float side = 0.3f * bh;
    const float cx = bx + bw - 0.3f * bh - 0.24f * aw, cy = by + 0.35f * bh;
    g->FillEllipse(brush, cx, cy, side, side);
}
