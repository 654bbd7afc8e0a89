/*
 * Links Module GUIs across module levels without drawn links. One component stands in a parent
 * module and passes drawing, mouse and GUI queries down to the child views collected below it. The
 * other stands in a child module and passes area, redraw and mouse capture requests up to the
 * first input of the component found above it. The downward side caches its list and drops it when
 * the structure count changes; the upward side looks its target up anew for each request.
 */
#include "model/view_links.h"

#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/model_services.h"
#include "model/mouse_event.h"

// ---- To Child MGUIs ------------------------------------------------------------------------------

CInstViewChildren::CInstViewChildren(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    // The module keeps a pointer to this component, so the destructor and Disconnect both have to
    // withdraw it.
    if (m_pParentInstCustom)
        m_pParentInstCustom->SetViewChildren(this);
}

CInstViewChildren::~CInstViewChildren() {
    if (m_pParentInstCustom)
        m_pParentInstCustom->ClearViewChildren(this);
}

CString CInstViewChildren::GetHelpText() {
    return "The Module GUI component will automatically link to child Module GUIs if these are attached to a "
           "From Parent MGUI component. The To Child MGUIs mponent is provided to allow you to control when "
           "those links are establised.\nThis is an advanced component and is not usually needed";
}

const std::vector<CInst*>& CInstViewChildren::GetChildViews() {
    // Any component inserted or removed below the module may have taken a listed one with it.
    if (!m_childViews.empty() && m_collectedAt != CInstCustomContents::StructureCount())
        m_childViews.clear();
    // An empty list is also what a module without child views leaves behind, so in that case the
    // collection runs again on each call.
    if (m_childViews.empty() && m_pParentInstCustom) {
        CPtrArray found;
        m_pParentInstCustom->CollectChildViews(&found);
        for (int i = 0; i < found.GetSize(); ++i)
            m_childViews.push_back(static_cast<CInst*>(found.GetAt(i)));
        m_collectedAt = CInstCustomContents::StructureCount();
    }
    return m_childViews;
}

void CInstViewChildren::Disconnect() {
    CInst::Disconnect();
    // Withdrawn from the module first, then the cached views are dropped, so a disconnected
    // component keeps no pointers to children.
    if (m_pParentInstCustom)
        m_pParentInstCustom->ClearViewChildren(this);
    ClearChildViews();
}

void CInstViewChildren::Reconnect() {
    CInst::Reconnect();
    if (m_pParentInstCustom)
        m_pParentInstCustom->SetViewChildren(this);
}

void CInstViewChildren::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int,
                                      CInst* drawRecord, const gfx::RectF* clip) {
    // A copy is walked because a view's reaction may call back into GetChildViews or
    // ClearChildViews, which would invalidate iterators of the cached list.
    const std::vector<CInst*> views = GetChildViews();
    for (CInst* v : views)
        if (v->GetOutputCount() > 0)
            v->GetOutput(0)->L2R_TriggerId(id, g, x, y, scale, drawRecord, clip);
}

bool CInstViewChildren::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int) {
    const std::vector<CInst*> views = GetChildViews();
    // The first view that returns true ends the walk; later ones are not asked.
    for (CInst* v : views)
        if (v->GetOutputCount() > 0 && v->GetOutput(0)->L2R_TriggerId(kind, object, x, y))
            return true;
    return false;
}

void CInstViewChildren::L2R_TriggerId(int id, MouseEventRecord* record, int) {
    const std::vector<CInst*> views = GetChildViews();
    // Mouse events go backwards through the list that drawing walks forwards, so the view drawn
    // last, on top of the others, is asked first. A view that sets stop in the record keeps the
    // event from those beneath it. With a null record all views are visited.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        if ((*it)->GetOutputCount() > 0)
            (*it)->GetOutput(0)->L2R_TriggerId(id, record);
        if (record && record->stop)
            break;
    }
}

void CInstViewChildren::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    const std::vector<CInst*> views = GetChildViews();
    for (CInst* v : views)
        if (v->GetOutputCount() > 0)
            v->GetOutput(0)->L2R_GetGuiInsts(id, list);
}

// ---- To Parent MGUI ------------------------------------------------------------------------------

CString CInstViewInParent::GetHelpText() {
    return "Attach this to the View Input input of a Module GUI component if you want to automatically link to "
           "the next Module GUI above it in the schematic hierarchy without having to create any links.\nThis "
           "can be useful when you have many modules that make up your synth and you want to avoid cluttering "
           "your schematic by linking the front panel MGUI to every module.";
}

// The search starts at the parent of this component's module, not at the module itself, so a
// component in the same module is not taken as the target. At the top level there is no parent and
// the result is null.
CInst* CInstViewInParent::FindTarget() {
    CInstCustom* module = m_pParentInstCustom;
    CInstCustom* above = module ? module->GetParent() : nullptr;
    return above ? above->FindViewChildrenAbove() : nullptr;
}

// Null when there is no target or it has no input. The requests below then do nothing, or answer
// false or null.
CInstInput* CInstViewInParent::TargetInput() {
    CInst* target = FindTarget();
    return target && target->GetInputCount() > 0 ? target->GetInput(0) : nullptr;
}

bool CInstViewInParent::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    CInstInput* in = TargetInput();
    return in && in->R2L_GetWndArea(id, x, y, w, h);
}

Area* CInstViewInParent::R2L_GetViewArea(int id, int) {
    CInstInput* in = TargetInput();
    return in ? in->R2L_GetViewArea(id) : nullptr;
}

void CInstViewInParent::R2L_Redraw(int id, int) {
    if (CInstInput* in = TargetInput())
        in->R2L_Redraw(id);
}

void CInstViewInParent::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    if (CInstInput* in = TargetInput())
        in->R2L_RedrawRegion(id, region);
}

void CInstViewInParent::R2L_CaptureMouse(int id, CLink*, int) {
    if (CInstInput* in = TargetInput())
        in->R2L_CaptureMouse(id);
}

void CInstViewInParent::R2L_ReleaseMouse(int id, int) {
    if (CInstInput* in = TargetInput())
        in->R2L_ReleaseMouse(id);
}

void InstallViewLinkCalls() {
    // Lets the model drop a component's cached views through its services table; the next
    // GetChildViews collects them again.
    GetModelServices().viewChildrenCollect = [](CInstViewChildren* children) {
        if (children)
            children->ClearChildViews();
    };
}
