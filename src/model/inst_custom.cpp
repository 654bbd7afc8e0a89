/*
 * Implements a module, a component that wraps an inner schematic and shows it outside as one box
 * with connectors. Each outer connector is paired by list position with a component inside, and
 * arranging, typing and signal forwarding all rely on that pairing. A pull (R2L) at an outer
 * output goes on at input 0 of the paired inner component, and a push (L2R) at an outer input goes
 * on from output 0 of its partner. When links change, the typing methods bring both sides of a
 * pair to one type. Creating components needs a factory installed beforehand through
 * SetInstanceFactory.
 */
#include "model/inst_custom.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/app_options.h"
#include "engine/synth.h"
#include "model/glyphs.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_gui_calls.h"
#include "model/module_io.h"
#include "model/module_wiring.h"
#include "model/symbol.h"
#include "model/view_links.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/dc.h"

namespace {

// Shared by all modules and null until SetInstanceFactory is called; until then CreateInstance
// returns null for each type id.
CInstCustom::InstanceFactory g_instanceFactory = nullptr;
// Null until SetDrawRecordRefVarBaseFn is called; drawing pushes then leave the record's base
// alone.
DrawRecordRefVarBaseFn g_refVarBaseFn = nullptr;

// Connector type codes that get special treatment here. They must match the values GetType
// returns, since they are compared with it directly.
constexpr int kPoly = 5;
constexpr int kMono = 6;
constexpr int kMidi = 4;
constexpr int kTemplate = 20;
constexpr int kPolyBoolean = 25;
constexpr int kMono4 = 28;
constexpr int kMonoBoolean = 31;
constexpr int kStream = 39;
constexpr int kStreamBoolean = 44;

// Both 0 and kTemplate mean that no real type is known yet, so neither may be adopted from a
// linked connector.
bool IsConcrete(int type) {
    return type != 0 && type != kTemplate;
}

// Gives the bit to OR into m_adaptFlags when an untyped connector takes on a type: 2 for the
// signal types, 4 for their boolean counterparts, 0 for the rest, which leaves the flags
// unchanged. For example, kStream (39) gives 2 and kStreamBoolean (44) gives 4.
BYTE AdaptBitsOf(int type) {
    if (type == kStream || type == kMono || type == kMono4 || type == kPoly)
        return 2;
    if (type == kStreamBoolean || type == kMonoBoolean || type == kPolyBoolean)
        return 4;
    return 0;
}

// Removes the null entries of an array, keeping the order of the rest.
void CompactArray(CObArray& array) {
    // Runs from the end because RemoveAt shifts later entries down; going forwards would skip the
    // entry after each removed one.
    for (int i = array.GetSize() - 1; i >= 0; --i)
        if (!array.GetAt(i))
            array.RemoveAt(i);
}

// Orders module input or output components by their rectangle at zoom 1: a component goes before
// the first one already placed whose top is greater, or whose top is equal and left greater.
// connectors moves along with components (same positions).
void OrderByPosition(CObArray& components, CObArray& connectors) {
    // One component with its connector and its measured corner, so that both arrays can be rebuilt
    // from a single sorted list.
    struct Entry {
        CObject* component;
        CObject* connector;
        int left, top;
    };
    std::vector<Entry> placed;
    const int n = components.GetSize();
    for (int k = 0; k < n; ++k) {
        auto* c = static_cast<CInst*>(components.GetAt(k));
        int x = 0, y = 0, w = 0, h = 0;
        c->GetRect(x, y, w, h, 1.0f);
        // The connector array may be shorter than the component array; a component without a
        // partner gets null here.
        Entry e{c, k < connectors.GetSize() ? connectors.GetAt(k) : nullptr, x, y};
        // Insertion into a sorted list. With (left, top) of (0, 40), (50, 10) and (20, 10), the
        // second goes before the first and the third before the second, giving (20, 10), (50, 10),
        // (0, 40). Both comparisons are strict, so components at the same position keep their
        // earlier order.
        auto it = std::find_if(placed.begin(), placed.end(), [&](const Entry& p) {
            return p.top > e.top || (p.top == e.top && p.left > e.left);
        });
        placed.insert(it, e);
    }
    // Connectors beyond the last component have no position to sort by. They are set aside and
    // appended at the end in their old order; a negative count simply skips the loop.
    const int extra = connectors.GetSize() - n;
    std::vector<CObject*> rest;
    for (int k = 0; k < extra; ++k)
        rest.push_back(connectors.GetAt(n + k));
    // RemoveAll drops only the pointers, not the objects, which is why the arrays can be refilled
    // from placed and rest.
    components.RemoveAll();
    connectors.RemoveAll();
    for (const Entry& e : placed) {
        components.Add(e.component);
        if (e.connector)
            connectors.Add(e.connector);
    }
    for (CObject* o : rest)
        connectors.Add(o);
}

// A module below start (start included) carries the id; the excluded module ends its branch.
bool FindSyncedModuleIn(short syncId, CInstCustom* start, CInstCustom* excluded) {
    // Stopping at the excluded module also leaves out everything nested inside it.
    if (!start || start == excluded)
        return false;
    if (start->m_nSyncId == syncId)
        return true;
    CInstCustomContents* contents = start->GetContents();
    // Depth first: a module is tested before its children, and the search ends at the first match.
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (c->IsModule() && FindSyncedModuleIn(syncId, static_cast<CInstCustom*>(c), excluded))
            return true;
    }
    return false;
}

} // namespace

// Makes the search available outside this unnamed namespace. A null start gives false, and a null
// excluded leaves no branch out.
bool FindSyncedModule(short syncId, CInstCustom* start, CInstCustom* excluded) {
    return FindSyncedModuleIn(syncId, start, excluded);
}

// Returns a pointer into the record, not a copy, so that the caller can change the base in place.
// Null means there is nothing to adjust, either because there is no record or because no function
// is installed.
int* GetDrawRecordRefVarBase(CInst* drawRecord) {
    return drawRecord && g_refVarBaseFn ? g_refVarBaseFn(drawRecord) : nullptr;
}

// The previous function is returned so that a caller can put it back later.
DrawRecordRefVarBaseFn SetDrawRecordRefVarBaseFn(DrawRecordRefVarBaseFn fn) {
    DrawRecordRefVarBaseFn previous = g_refVarBaseFn;
    g_refVarBaseFn = fn;
    return previous;
}

// ==== Construction and destruction ============================================================

CInstCustom::CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y), m_pSynth(synth), m_pContents(new CInstCustomContents(this)),
      m_fZoom(GetAppOptions()->m_defaultZoom), m_nStoredVersion(GetSchematicVersion()) {
    RegisterWithModule();
}

// Pointers held elsewhere are cleared or unregistered first, while this module is still whole; the
// two wirings go next, and the contents last.
CInstCustom::~CInstCustom() {
    CInstCustomContents::NoteStructureChange();
    // The synth keeps a plain pointer to the module being exported, which would dangle after this
    // delete.
    if (m_pSynth && m_pSynth->m_pExportModule == this)
        m_pSynth->m_pExportModule = nullptr;
    // Unregistering is skipped during engine shutdown, and only the owned objects are freed then.
    if (!IsEngineClosing()) {
        Unregister();
        UnregisterFromModule();
    }
    delete m_pPanelWiring;
    delete m_pPropsWiring;
    m_pPanelWiring = nullptr;
    m_pPropsWiring = nullptr;
    delete m_pContents;
    m_pContents = nullptr;
}

CString CInstCustom::GetHelpText() {
    return "Empty module component. Use this to section off parts of your schematic into reusable blocks or "
           "to create a VST/VSTi";
}

// Null has more than one cause: no factory, a factory that returned null, or memory running out.
// Only the last shows the message and sets noRoom, so a caller that must tell them apart has to
// pass noRoom.
CInst* CInstCustom::CreateInstance(CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y,
                                   bool* noRoom) {
    // Cleared before any return, so the caller never reads an unset value.
    if (noRoom)
        *noRoom = false;
    if (!g_instanceFactory)
        return nullptr;
    try {
        return g_instanceFactory(this, synth, parent, typeId, x, y);
    } catch (const std::bad_alloc&) {
        // The low-memory area the components' buffers live in is full: no component, said.
        AfxMessageBox(kNoRoomForComponentMessage, MB_OK | MB_ICONEXCLAMATION);
        if (noRoom)
            *noRoom = true;
        return nullptr;
    }
}

// Replaces the factory for all modules at once and returns the old one so that it can be restored.
// Passing null turns creation off.
CInstCustom::InstanceFactory CInstCustom::SetInstanceFactory(InstanceFactory factory) {
    InstanceFactory previous = g_instanceFactory;
    g_instanceFactory = factory;
    return previous;
}

// ==== Outer connectors ========================================================================

CInstAllIn* CInstCustom::AddModuleInput(int type, CSymbol* symbol, BYTE x, BYTE y) {
    auto* component = new CInstAllIn(GetSynth(), this, symbol, x, y);
    if (GetInputPrototype(type)) {
        // The count before adding serves as the index on both sides. Connectors are two units
        // apart, starting at 2, so the third input (n = 2) sits at y = 6.
        const int n = m_moduleInputs.GetSize();
        auto* outer = new CInstInput(this, m_nBodyOffsetX, 2 * n + 2, type);
        outer->SetType(type);
        outer->m_index = BYTE(n);
        component->SetInIndex(n);
        // Both arrays must grow together: the pair is found by position alone, and adding to just
        // one would shift later pairs.
        m_inputs.Add(outer);
        m_moduleInputs.Add(component);
    }
    return component;
}

// Mirror of AddModuleInput, with the outer connector placed at the right edge of the box instead
// of the left. An unknown type again yields a component without an outer connector.
CInstAllOut* CInstCustom::AddModuleOutput(int type, CSymbol* symbol, BYTE x, BYTE y) {
    auto* component = new CInstAllOut(GetSynth(), this, symbol, x, y);
    if (GetOutputPrototype(type)) {
        const int n = m_moduleOutputs.GetSize();
        auto* outer = new CInstOutput(this, GetBoxWidth() + m_nBodyOffsetX, 2 * n + 2, type);
        outer->SetType(type);
        outer->m_index = BYTE(n);
        component->SetOutIndex(n);
        m_outputs.Add(outer);
        m_moduleOutputs.Add(component);
    }
    return component;
}

// Call this after components were moved or their entries set to null: it closes the gaps, sorts
// each side by inner position, and renumbers both halves of every pair. Indexes and connector
// positions taken before the call may be stale afterwards.
void CInstCustom::ArrangeConnectors() {
    // Gaps are closed before sorting because OrderByPosition calls GetRect on each component
    // without a null check and pairs entries by position.
    CompactArray(m_inputs);
    CompactArray(m_moduleInputs);
    CompactArray(m_outputs);
    CompactArray(m_moduleOutputs);

    OrderByPosition(m_moduleInputs, m_inputs);
    // The index is stored in the outer connector and again in the inner component, so both are
    // rewritten after the sort; otherwise they would still describe the old order.
    for (int k = 0; k < m_inputs.GetSize(); ++k) {
        CInstInput* in = GetInput(k);
        in->m_index = BYTE(k);
        in->m_x = short(m_nBodyOffsetX);
        in->m_y = short(2 * k + 2);
        if (k < m_moduleInputs.GetSize())
            GetModuleInput(k)->SetInIndex(k);
    }
    OrderByPosition(m_moduleOutputs, m_outputs);
    const int width = GetBoxWidth();
    for (int k = 0; k < m_outputs.GetSize(); ++k) {
        CInstOutput* out = GetOutput(k);
        out->m_index = BYTE(k);
        out->m_x = BYTE(width + m_nBodyOffsetX);
        out->m_y = BYTE(2 * k + 2);
        if (k < m_moduleOutputs.GetSize())
            GetModuleOutput(k)->SetOutIndex(k);
    }

    // The box only grows here. With 5 inputs and 3 outputs the connectors need 5 * 2 + 2 = 12
    // units: a height of 8 becomes 12, while 20 stays 20.
    const int height = std::max(GetBoxHeight(), std::max(GetInputCount(), GetOutputCount()) * 2 + 2);
    if (height != GetBoxHeight())
        SetBoxHeight(height); // a shown panel follows once the Module GUI exists
}

// Accepts any index and answers null outside the list. The forwarding and typing methods rely on
// this instead of checking the range themselves.
CInstAllIn* CInstCustom::GetModuleInput(int in) const {
    return in >= 0 && in < m_moduleInputs.GetSize() ? static_cast<CInstAllIn*>(m_moduleInputs.GetAt(in))
                                                    : nullptr;
}

CInstAllOut* CInstCustom::GetModuleOutput(int out) const {
    return out >= 0 && out < m_moduleOutputs.GetSize() ? static_cast<CInstAllOut*>(m_moduleOutputs.GetAt(out))
                                                       : nullptr;
}

// Finds the component by identity and takes the outer connector at the same position. Null means
// the component is not listed or has no partner.
CInstInput* CInstCustom::GetOuterInputOf(CInstAllIn* component) {
    for (int i = 0; i < m_moduleInputs.GetSize(); ++i)
        if (m_moduleInputs.GetAt(i) == component)
            return i < GetInputCount() ? GetInput(i) : nullptr;
    return nullptr;
}

// Same lookup as GetOuterInputOf, for the output side.
CInstOutput* CInstCustom::GetOuterOutputOf(CInstAllOut* component) {
    for (int i = 0; i < m_moduleOutputs.GetSize(); ++i)
        if (m_moduleOutputs.GetAt(i) == component)
            return i < GetOutputCount() ? GetOutput(i) : nullptr;
    return nullptr;
}

// The crossing point for pulls: from outer output out to input 0 of its inner component. Null when
// the index is out of range or the component has no input.
CInstInput* CInstCustom::InnerInputAt(int out) const {
    CInstAllOut* c = GetModuleOutput(out);
    return c && c->GetInputCount() > 0 ? c->GetInput(0) : nullptr;
}

// The crossing point for pushes: from outer input in to output 0 of its inner component, with the
// same null cases as InnerInputAt.
CInstOutput* CInstCustom::InnerOutputAt(int in) const {
    CInstAllIn* c = GetModuleInput(in);
    return c && c->GetOutputCount() > 0 ? c->GetOutput(0) : nullptr;
}

// ==== Building the inner schematic ============================================================

CInst* CInstCustom::AddInstAt(int x, int y, WORD typeId, float zoom) {
    // Zoom is a divisor below, so zero and negative values are refused along with negative
    // positions.
    if (x < 0 || y < 0 || zoom <= 0.0f)
        return nullptr;
    // Converts view pixels to schematic units; adding 0.5 before the cut rounds to the nearest
    // unit. At zoom 8, x = 37 gives 4.625 + 0.5 = 5.125, so 5. Positions are stored as BYTE, so
    // the rounded result has to lie within 0 to 255.
    CInst* inst = CreateInstance(GetSynth(), this, typeId, BYTE(int(float(x) / zoom + 0.5f)),
                                 BYTE(int(float(y) / zoom + 0.5f)));
    if (inst)
        m_pContents->AddInst(inst);
    return inst;
}

CInst* CInstCustom::AddInstOfSymbol(int x, int y, CSymbol* symbol, float zoom, int a, int b) {
    if (!symbol)
        return nullptr;
    // Null from AddInstAt means the component was neither made nor added, so there is nothing to
    // attach a view to.
    CInst* inst = AddInstAt(x, y, WORD(symbol->m_typeId), zoom);
    if (inst)
        inst->AttachView(GetSynth() ? GetSynth()->m_pView : nullptr, zoom, a, b);
    return inst;
}

// Does nothing if either end is missing or an index is out of range. Connector types are not
// compared here, so the caller has to choose a fitting pair.
void CInstCustom::LinkChildOutputToInput(CInst* source, CInst* destination, int out, int in) {
    if (!source || !destination || out < 0 || in < 0 || out >= source->GetOutputCount() ||
        in >= destination->GetInputCount())
        return;
    // Both ends are set before the link enters the contents, so the contents never receive a
    // half-connected link. The link is owned by this module even when called for its children.
    auto* link = new CLink(this);
    link->SetInput(destination->GetInput(in));
    link->SetOutput(source->GetOutput(out));
    m_pContents->AddLink(link);
}

// Depth-first search in list order. A nested module is compared itself before its contents are
// searched, and this module is not compared at all. A component without a symbol cannot match.
CInst* CInstCustom::FindInstByType(int typeId, bool flag) {
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        CInst* c = m_pContents->GetInst(i);
        if (c->m_pSymbol && c->m_pSymbol->m_typeId == typeId)
            return c;
        if (c->IsModule())
            if (CInst* found = static_cast<CInstCustom*>(c)->FindInstByType(typeId, flag))
                return found;
    }
    return nullptr;
}

bool CInstCustom::HasOnlyStreamConnectors() {
    // A module with no inputs or no outputs does not qualify, although the loops below would find
    // nothing against it.
    if (GetInputCount() == 0 || GetOutputCount() == 0)
        return false;
    auto streamish = [](int t) { return t == kMono || t == kStream || t == kMidi; };
    for (int i = 0; i < GetInputCount(); ++i)
        if (!streamish(GetInput(i)->GetType()))
            return false;
    for (int i = 0; i < GetOutputCount(); ++i)
        if (!streamish(GetOutput(i)->GetType()))
            return false;
    return true;
}

bool CInstCustom::IsMidiToStereoShape() {
    // The exact counts are checked first, which makes the fixed indexes 0 and 1 used afterwards
    // valid. The two outputs may differ, for example one kMono and one kStream.
    if (GetInputCount() != 1 || GetOutputCount() != 2 || GetInput(0)->GetType() != kMidi)
        return false;
    for (int i = 0; i < 2; ++i) {
        const int t = GetOutput(i)->GetType();
        if (t != kMono && t != kStream)
            return false;
    }
    return true;
}

// ==== Box, panel and view =====================================================================

// The box and panel geometry is in module_panel.cpp.

void CInstCustom::SetZoom(float zoom) {
    // Zoom never drops below 1: a request for 0.5 is stored as 1.
    m_fZoom = std::max(zoom, 1.0f);
}

void CInstCustom::DrawAllContents(gfx::Graphics* g, float zoom) {
    m_pContents->Draw(g, zoom, nullptr, nullptr, true, nullptr, nullptr, false, GetAppOptions()->m_linksOnTop,
                      false);
}

// ==== Tree services ===========================================================================

bool CInstCustom::HasCornerComponent() const {
    // Looks only at direct children. Both coordinates must be 255, the highest value a BYTE
    // position can hold.
    for (int i = 0; i < m_pContents->GetInstCount(); ++i) {
        const CInst* c = m_pContents->GetInst(i);
        if (c && c->m_x == 255 && c->m_y == 255)
            return true;
    }
    return false;
}

bool CInstCustom::IsSynced() {
    CSynth* synth = GetSynth();
    // Ids below 1 mean that the module is not synced, so two modules with id 0 are not taken for
    // partners.
    if (!synth || m_nSyncId < 1)
        return false;
    // The search starts at the root and leaves this module out, since it would otherwise find
    // itself. Modules nested inside this one are left out with it and do not count as partners.
    return FindSyncedModuleIn(m_nSyncId, synth->m_pRootModule, this);
}

// Both answer through the front-panel Module GUI.
CInst* CInstCustom::GetParentViewLink() {
    auto toInst = GetModuleGuiCalls().toInst;
    CInstModStart* front = GetFrontGui();
    CInst* gui = front && toInst ? toInst(front) : nullptr;
    CInstInput* view = gui && gui->GetInputCount() > 0 ? gui->GetInput(0) : nullptr;
    for (int i = 0; view && i < view->GetLinkCount(); ++i) {
        CLink* link = view->GetLink(i);
        CInstOutput* out = link ? link->GetOutput() : nullptr;
        CInst* owner = out ? out->GetOwner() : nullptr;
        if (owner && owner->IsViewInParent())
            return owner;
    }
    return nullptr;
}

// Tells whether m_pViewChildren can be reached from the front GUI, and returns it only in that
// case; a stored target that is no longer linked gives null.
CInst* CInstCustom::GetLinkedViewChildren() {
    auto toInst = GetModuleGuiCalls().toInst;
    CInstModStart* front = GetFrontGui();
    CInst* gui = front && toInst ? toInst(front) : nullptr;
    CInst* target = m_pViewChildren;
    if (!gui || !target)
        return nullptr;
    // Along the links of each visited component's output 0, inside this module only.
    std::vector<CInst*> visited{gui};
    // The vector is both the queue and the record of visited components, so a loop of links still
    // ends. It is walked by index because push_back can move the storage and invalidate iterators.
    for (size_t next = 0; next < visited.size(); ++next) {
        CInst* c = visited[next];
        if (c == target)
            return target;
        CInstOutput* out = c->GetOutputCount() > 0 ? c->GetOutput(0) : nullptr;
        for (int i = 0; out && i < out->GetLinkCount(); ++i) {
            CLink* link = out->GetLink(i);
            CInstInput* in = link ? link->GetInput() : nullptr;
            CInst* owner = in ? in->GetOwner() : nullptr;
            if (owner && owner->GetParent() == this &&
                std::find(visited.begin(), visited.end(), owner) == visited.end())
                visited.push_back(owner);
        }
    }
    return nullptr;
}

void CInstCustom::CollectChildViews(CPtrArray* views) {
    m_pContents->CollectChildViews(views);
}

void CInstCustom::CollectChildPresets(CPtrArray* presets) {
    m_pContents->CollectChildPresets(presets);
}

CInstPresetManager* CInstCustom::GetPresetManager() {
    // The module's own manager takes precedence; the contents are searched only when there is
    // none.
    if (m_pPresetManager)
        return m_pPresetManager;
    return m_pContents->FindPresetManager();
}

// ==== Geometry and drawing ====================================================================

void CInstCustom::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // The rectangle is one unit wider than the box on the left and on the right, but not above or
    // below. At zoom 8 with m_x = 10, offset 0 and box width 6, x is 9 * 8 = 72 and w is 8 * 8 =
    // 64.
    x = int(zoom * float(m_x + m_nBodyOffsetX - 1));
    y = int(zoom * float(m_y + m_nBodyOffsetY));
    w = int(zoom * float(GetBoxWidth() + 2));
    h = int(zoom * float(GetBoxHeight()));
}

bool CInstCustom::HitTest(int px, int py, float zoom) {
    // The point is made relative to the module's position first. The test then uses the same
    // one-unit side margin as GetRect, and points exactly on an edge count as hits.
    const int dx = int(float(px) - zoom * float(m_x));
    const int dy = int(float(py) - zoom * float(m_y));
    const float fx = float(dx), fy = float(dy);
    return zoom * float(m_nBodyOffsetX - 1) <= fx && fx <= zoom * float(m_nBodyOffsetX + GetBoxWidth() + 1) &&
           zoom * float(m_nBodyOffsetY) <= fy && fy <= zoom * float(m_nBodyOffsetY + GetBoxHeight());
}

void CInstCustom::DrawSymbol(CDC* dc, float zoom, int x, int y) {
    if (!dc)
        return;
    // The position comes from the arguments, not from m_x and m_y, so the frame can be drawn away
    // from where the module lies. It follows the box itself, without the side margin of GetRect.
    const int left = int(zoom * float(x + m_nBodyOffsetX));
    const int top = int(zoom * float(y + m_nBodyOffsetY));
    const int right = int(zoom * float(x + m_nBodyOffsetX + GetBoxWidth()));
    const int bottom = int(zoom * float(y + m_nBodyOffsetY + GetBoxHeight()));
    dc->FrameRect(left, top, right, bottom, 3, RGB(0, 255, 0));
}

// Maps passes 0 to 4 to kinds 1, 2, 3, 1 and 6; any other pass gives 0.
int CInstCustom::GetDrawPassKind(int pass) {
    switch (pass) {
    case 0:
    case 3:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    case 4:
        return 6;
    default:
        return 0;
    }
}

void CInstCustom::SetSize(float width, float height) {
    // Without a Module GUI the requested height is ignored and the box is kept as low as its
    // connectors allow.
    if (!m_pGuiStart)
        height = 3.0f;
    // The two units taken off are the side margins that GetRect adds, so width is the outer width.
    // Asking for 10 by 20 without a GUI, with 4 inputs and 2 outputs, gives width 8 and height
    // max(3, 4 * 2 + 2) = 10.
    SetBoxWidth(int(width - 2.0f));
    SetBoxHeight(int(height));
    SetBoxWidth(std::max(GetBoxWidth(), 2));
    SetBoxHeight(std::max(GetBoxHeight(), std::max(GetInputCount(), GetOutputCount()) * 2 + 2));
    // Comes last so that the panel is updated from the final, limited box size.
    UpdatePanel();
}

// Clicks, GUI hit tests and views go to the shown Module GUI; without one nothing happens.
bool CInstCustom::MouseClick(float x, float y) {
    return HitTestPanelAt(x, y);
}

bool CInstCustom::HitTestGui(float x, float y) {
    return HitTestPanelAt(x, y);
}

// A module does nothing here, though AddInstOfSymbol calls AttachView on whatever component it has
// created.
void CInstCustom::AttachView(IRuntimeView*, float, int, int) {}

void CInstCustom::DetachView() {}

// ==== Life cycle ==============================================================================

CInst* CInstCustom::Duplicate(CInstCustom* target) {
    CSynth* synth = target ? target->GetSynth() : nullptr;
    // Raised for the whole copy; both returns below lower it again, and any new exit must do the
    // same.
    if (synth)
        ++synth->m_changeDepth;

    CMemFile file;
    SaveForCopy(file);

    CInstCustom* copy;
    if (target) {
        copy = new CInstCustom(synth, target, m_pSymbol, m_x, m_y);
        // The copy joins the target before it is loaded, which is why a failed load has to remove
        // it through DeleteInst; a plain delete would leave a dangling pointer in the contents.
        target->GetContents()->AddInst(copy);
    } else {
        copy = new CInstCustom(nullptr, nullptr, nullptr, 0, 0);
    }
    // A module read back in part (its contents found no room) is not the module copied: it goes.
    if (!LoadCopy(file, copy, "CInstCustom::Duplicate> copy not read back: ")) {
        if (target)
            target->GetContents()->DeleteInst(copy);
        else
            delete copy;
        if (synth)
            --synth->m_changeDepth;
        return nullptr;
    }
    // The caption is set by hand after loading, and AfterLoad follows once the copy is complete.
    copy->m_caption = m_caption;
    copy->AfterLoad();

    if (synth)
        --synth->m_changeDepth;
    return copy;
}

void CInstCustom::AfterLoad() {
    CSynth* synth = GetSynth();
    // When the synth collects components for this step, the children are not called from here, but
    // the module's own inputs are still handled below. A module without a synth does call its
    // children.
    if (!synth || !synth->m_collectAfterLoad)
        for (int i = 0; i < m_pContents->GetInstCount(); ++i)
            m_pContents->GetInst(i)->AfterLoad();
    if (!synth)
        return;
    for (int i = 0; i < m_moduleInputs.GetSize(); ++i) {
        CInstAllIn* c = GetModuleInput(i);
        // Each input needs its own id: m_lastRelinkId is one field for the whole module, so with a
        // shared id the int overload of L2R_ReLink would ignore the second fixed input.
        if (c && (c->HasFixedStreamType() || c->HasFixedBoolStreamType()))
            L2R_ReLink(NextTriggerId(), i);
    }
}

// ==== Typing of the outer connectors ==========================================================

void CInstCustom::UpdateInputTypes() {
    const bool engine = GetSynth() != nullptr;
    for (int i = 0; i < m_moduleInputs.GetSize() && i < GetInputCount(); ++i) {
        CInstAllIn* c = GetModuleInput(i);
        if (!c || c->GetOutputCount() < 1)
            continue;
        CInstInput* q = GetInput(i);
        CInstOutput* o = c->GetOutput(0);
        int t = o->GetType();
        if (c->IsOutputAnyType(0)) {
            if (t == kTemplate) {
                // An untyped pair asks the side that has links. If only the outer input is linked,
                // to a source of type 6, then t becomes 6 and both connectors get it. If both
                // sides are linked it stays kTemplate here; InputLinksChanged deals with that case
                // beforehand.
                if (o->GetLinkCount() == 0)
                    t = q->GetLinkCount() > 0 && engine ? q->R2L_GetLinkedType() : kTemplate;
                else if (q->GetLinkCount() == 0 && engine)
                    t = o->L2R_QueryResult(NextTriggerId());
            } else if (o->GetLinkCount() == 0 && q->GetLinkCount() == 0) {
                // With no link left on either side, nothing holds the adopted type any more, so
                // the pair becomes adaptable again and forgets its flags.
                t = kTemplate;
                c->m_adaptFlags = 0;
            }
        } else if (c->HasFixedStreamType() || c->HasFixedBoolStreamType()) {
            q->R2L_SetInOutType(NextTriggerId(), t);
        }
        // A query may answer 0 for no type; it is stored as kTemplate so that the next update
        // still sees the pair as untyped.
        if (t == 0)
            t = kTemplate;
        q->SetType(t);
        o->SetType(t);
    }
}

// Counterpart of UpdateInputTypes with the sides swapped: sources are now inside the module and
// destinations outside. Stream inputs get an extra step because their destinations may narrow the
// type.
void CInstCustom::UpdateOutputTypes() {
    const bool engine = GetSynth() != nullptr;
    for (int i = 0; i < m_moduleOutputs.GetSize() && i < GetOutputCount(); ++i) {
        CInstAllOut* c = GetModuleOutput(i);
        if (!c || c->GetInputCount() < 1)
            continue;
        CInstOutput* p = GetOutput(i);
        CInstInput* q = c->GetInput(0);
        int t = q->GetType();
        if (c->IsInputStream(0)) {
            // The input goes back to the general stream type before the outer destinations are
            // relinked, so that an earlier, narrower type does not survive. The type is then read
            // again, since the relink can answer through R2L_SetInOutType and change it.
            q->SetType(kStream);
            p->L2R_ReLink(NextTriggerId());
            t = q->GetType();
            // The sources inside are told the type only if nothing outside is linked or it is
            // still the general stream type.
            if ((p->GetLinkCount() == 0 || t == kStream) && engine)
                q->R2L_SetInOutType(NextTriggerId(), t);
        } else if (c->HasFixedStreamType() || c->HasFixedBoolStreamType()) {
            q->R2L_SetInOutType(NextTriggerId(), t);
        }
        if (c->IsInputAnyType(0)) {
            if (t == kTemplate) {
                // Without a source inside, the destinations outside are asked; without a
                // destination, the source inside decides. With links on both sides the pair stays
                // kTemplate here.
                if (q->GetLinkCount() == 0)
                    t = p->GetLinkCount() > 0 && engine ? p->L2R_QueryResult(NextTriggerId()) : kTemplate;
                else if (p->GetLinkCount() == 0 && engine)
                    t = q->R2L_GetLinkedType();
            } else if (q->GetLinkCount() == 0 && p->GetLinkCount() == 0) {
                c->m_adaptFlags = 0;
                t = kTemplate;
            }
        }
        if (t == 0)
            t = kTemplate;
        p->SetType(t);
        q->SetType(t);
    }
}

// Adopts the type of a newly linked outside source before the general update, because
// UpdateInputTypes does not ask outside once the inner output has links. For a source of type 39,
// the inner output becomes 39, bit 2 is set in the flags, and the update then copies 39 to the
// outer input.
void CInstCustom::InputLinksChanged(int in) {
    CInstAllIn* c = GetModuleInput(in);
    CInstOutput* o = InnerOutputAt(in);
    if (c && o && in < GetInputCount() && c->IsOutputAnyType(0) && o->GetType() == kTemplate) {
        const int t = GetInput(in)->R2L_GetLinkedType();
        // A source that is itself untyped teaches nothing, so the pair is left for
        // UpdateInputTypes to settle.
        if (IsConcrete(t)) {
            o->SetType(t);
            c->m_adaptFlags |= AdaptBitsOf(t);
        }
    }
    UpdateInputTypes();
}

void CInstCustom::OutputLinksChanged(int out) {
    CInstAllOut* c = GetModuleOutput(out);
    // Stream and boolean stream outputs start again from their general type through SetInputTypeEx
    // and return early, so the update at the end does not run for them.
    if (c && IsOutputStream(short(out))) {
        c->SetInputTypeEx(0, kStream, false);
        return;
    }
    if (c && IsOutputBoolStream(short(out))) {
        c->SetInputTypeEx(0, kStreamBoolean, false);
        return;
    }
    CInstInput* q = InnerInputAt(out);
    if (c && q && out < GetOutputCount() && c->IsInputAnyType(0) && q->GetType() == kTemplate) {
        // Same idea as in InputLinksChanged: the type wanted by the destinations is adopted even
        // if the inner side is already linked, which UpdateOutputTypes would not do.
        const int t = GetOutput(out)->L2R_QueryResult(NextTriggerId());
        if (IsConcrete(t)) {
            q->SetType(t);
            c->m_adaptFlags |= AdaptBitsOf(t);
        }
    }
    UpdateOutputTypes();
}

// Translates a list position into a type code and looks for it on both sides. Positions above 5
// are one ahead of the codes, so 7 means code 6, while 5 and 6 both mean code 5.
bool CInstCustom::HasConnectorOfType(int listPos) {
    const int code = listPos > 5 ? listPos - 1 : listPos;
    for (int i = 0; i < GetInputCount(); ++i)
        if (GetInput(i)->GetType() == code)
            return true;
    // Code 5 (kPoly) is looked for as kMono among the outputs, so position 6 matches an input of
    // type 5 or an output of type 6.
    const int outCode = code == kPoly ? kMono : code;
    for (int i = 0; i < GetOutputCount(); ++i)
        if (GetOutput(i)->GetType() == outCode)
            return true;
    return false;
}

// Seen from inside, an outer input is the output of its inner component, so input questions are
// answered by output 0 there. The output versions below swap the other way.
bool CInstCustom::IsInputAnyType(short in) {
    CInstAllIn* c = GetModuleInput(in);
    return c && c->IsOutputAnyType(0);
}

bool CInstCustom::IsOutputAnyType(short out) {
    CInstAllOut* c = GetModuleOutput(out);
    return c && c->IsInputAnyType(0);
}

bool CInstCustom::IsInputStream(short in) {
    CInstAllIn* c = GetModuleInput(in);
    return c && c->IsOutputStream(0);
}

bool CInstCustom::IsOutputStream(short out) {
    CInstAllOut* c = GetModuleOutput(out);
    return c && c->IsInputStream(0);
}

// ==== Pulls at an outer output ================================================================

#define INNER_IN(fallback)                                                                                   \
    CInstInput* inner = InnerInputAt(out);                                                                   \
    if (!inner)                                                                                              \
    return fallback

// INNER_IN declares inner and leaves the whole method with the given fallback when the outer
// output has no inner input. It needs a parameter named out and can appear once per scope. Pulls
// without a partner therefore give zero, false, an empty string or null, and callers must accept
// null from the pointer versions.
float CInstCustom::R2L_GetFloat(int id, int out) {
    INNER_IN(0.0f);
    return inner->R2L_GetFloat(id);
}
int CInstCustom::R2L_GetInt(int id, int out) {
    INNER_IN(0);
    return inner->R2L_GetInt(id);
}
bool CInstCustom::R2L_GetBoolean(int id, int out) {
    INNER_IN(false);
    return inner->R2L_GetBoolean(id);
}
CString CInstCustom::R2L_GetString(int id, int out, int) {
    INNER_IN(CString());
    return inner->R2L_GetString(id);
}
Area* CInstCustom::R2L_GetArea(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetArea(id);
}
Area* CInstCustom::R2L_GetViewArea(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetViewArea(id);
}
gfx::ARGB* CInstCustom::R2L_GetColor(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetColor(id);
}
gfx::Pen* CInstCustom::R2L_GetPen(int id, float zoom, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetPen(id, zoom);
}
gfx::Font* CInstCustom::R2L_GetFont(int id, float zoom, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetFont(id, zoom);
}
gfx::StringFormat* CInstCustom::R2L_GetStringFormat(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetStringFormat(id);
}
CKvBitmap* CInstCustom::R2L_GetKvBitmap(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetKvBitmap(id);
}
gfx::Bitmap* CInstCustom::R2L_GetBitmap(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetBitmap(id);
}
std::vector<gfx::Bitmap*>* CInstCustom::R2L_GetBitmapArray(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetBitmapArray(id);
}
cv::Mat* CInstCustom::R2L_GetImage(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetImage(id);
}
CFloatBuffer* CInstCustom::R2L_GetGraph(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetGraph(id);
}
std::vector<float>* CInstCustom::R2L_GetFloatArray(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetFloatArray(id);
}
std::vector<int>* CInstCustom::R2L_GetIntArray(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetIntArray(id);
}
std::vector<CString>* CInstCustom::R2L_GetStringArray(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetStringArray(id);
}
Mem* CInstCustom::R2L_GetMem(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetMem(id);
}
std::vector<Mem*>* CInstCustom::R2L_GetMemArray(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetMemArray(id);
}
CDatabase* CInstCustom::R2L_GetDataBase(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetDataBase(id);
}
CColourMatrix* CInstCustom::R2L_GetColourMatrix(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetColourMatrix(id);
}
CInstCustom* CInstCustom::R2L_GetInstCustom(int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_GetInstCustom(id);
}
bool CInstCustom::R2L_GetVstCanDo(int id, CString text, int out) {
    INNER_IN(false);
    return inner->R2L_GetVstCanDo(id, text);
}
bool CInstCustom::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) {
    INNER_IN(false);
    return inner->R2L_GetWndArea(id, x, y, w, h);
}
// With an empty argument the macro ends in a plain return, so a request without an inner partner
// is dropped silently.
void CInstCustom::R2L_Redraw(int id, int out) {
    INNER_IN();
    inner->R2L_Redraw(id);
}
void CInstCustom::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) {
    INNER_IN();
    inner->R2L_RedrawRegion(id, region);
}
// The link is not handed on; the inner input receives the id alone.
void CInstCustom::R2L_CaptureMouse(int id, CLink*, int out) {
    INNER_IN();
    inner->R2L_CaptureMouse(id);
}
void CInstCustom::R2L_ReleaseMouse(int id, int out) {
    INNER_IN();
    inner->R2L_ReleaseMouse(id);
}
void CInstCustom::R2L_PresetChange(float value, CInstPresetBase* preset, int out) {
    INNER_IN();
    inner->R2L_PresetChange(value, preset);
}
void CInstCustom::R2L_SetInOutType(int id, int type, int out) {
    // The module output component re-types itself and passes the wave on inside.
    if (CInstAllOut* c = GetModuleOutput(out))
        c->R2L_SetInOutType(id, type, out);
}
// The bus versions follow the same route and pass the bus name on unchanged, so names are looked
// up inside the module and not here.
float CInstCustom::R2L_BusGetFloat(CString bus, int id, int out) {
    INNER_IN(0.0f);
    return inner->R2L_BusGetFloat(bus, id);
}
int CInstCustom::R2L_BusGetInt(CString bus, int id, int out) {
    INNER_IN(0);
    return inner->R2L_BusGetInt(bus, id);
}
CString CInstCustom::R2L_BusGetString(CString bus, int id, int out) {
    INNER_IN(CString());
    return inner->R2L_BusGetString(bus, id);
}
Area* CInstCustom::R2L_BusGetArea(CString bus, int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetArea(bus, id);
}
gfx::ARGB* CInstCustom::R2L_BusGetColor(CString bus, int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetColor(bus, id);
}
CFloatBuffer* CInstCustom::R2L_BusGetGraph(CString bus, int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetGraph(bus, id);
}
gfx::Pen* CInstCustom::R2L_BusGetPen(CString bus, int id, float zoom, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetPen(bus, id, zoom);
}
std::vector<float>* CInstCustom::R2L_BusGetFloatArray(CString bus, int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetFloatArray(bus, id);
}
std::vector<int>* CInstCustom::R2L_BusGetIntArray(CString bus, int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetIntArray(bus, id);
}
std::vector<CString>* CInstCustom::R2L_BusGetStringArray(CString bus, int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetStringArray(bus, id);
}
CColourMatrix* CInstCustom::R2L_BusGetColourMatrix(CString bus, int id, int out) {
    INNER_IN(nullptr);
    return inner->R2L_BusGetColourMatrix(bus, id);
}
void CInstCustom::R2L_BusGetNames(int id, CStringArray* names, int out) {
    INNER_IN();
    inner->R2L_BusGetNames(id, names);
}
void CInstCustom::R2L_BusSetInOutType(CString bus, int id, int type, int out) {
    INNER_IN();
    inner->R2L_BusSetInOutType(bus, id, type);
}
// The module takes no offset for itself. The caller's pointer goes straight through, so the
// components inside work on the same counter.
void CInstCustom::R2L_AllocateOffsets(int id, int* offset, int out) {
    INNER_IN();
    inner->R2L_AllocateOffsets(id, offset);
}
void CInstCustom::R2L_AllocateOffsets(CString bus, int id, int* offset, int out) {
    INNER_IN();
    inner->R2L_AllocateOffsets(bus, id, offset);
}
void CInstCustom::R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int out) {
    INNER_IN();
    inner->R2L_AllocateOffsets(bus, id, list);
}
// Nothing is added to the text or code for the module itself: its boundary leaves no trace in the
// compiled result, and text, code and pos are the caller's own.
void CInstCustom::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) {
    INNER_IN();
    inner->R2L_Compile(id, text, stage, code, pos);
}
void CInstCustom::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int out) {
    INNER_IN();
    inner->R2L_Compile(bus, id, text, stage, code, pos);
}
void CInstCustom::R2L_InitData(int id, CPolySection* section, int out) {
    INNER_IN();
    inner->R2L_InitData(id, section);
}
void CInstCustom::R2L_InitData(int id, CSoundProcess* process, int value, int out) {
    INNER_IN();
    inner->R2L_InitData(id, process, value);
}
void CInstCustom::R2L_InitData(CString bus, int id, CSoundProcess* process, int value, int out) {
    INNER_IN();
    inner->R2L_InitData(bus, id, process, value);
}
void CInstCustom::R2L_InitSound(CString bus, int id, CSoundProcess* process, int out) {
    INNER_IN();
    inner->R2L_InitSound(bus, id, process);
}
// A result of 0 can be a real offset or mean that there is no inner input; the caller cannot tell
// the two apart.
int CInstCustom::R2L_GetOffset(int out) {
    INNER_IN(0);
    return inner->R2L_GetOffset();
}
int CInstCustom::R2L_GetOffset(CString bus, int out) {
    INNER_IN(0);
    return inner->R2L_GetOffset(bus);
}
// Continues with CollectUpstream on the inner input instead of a method of the same name.
void CInstCustom::R2L_GetCompileInsts(int id, CPtrArray* list, int out) {
    INNER_IN();
    inner->CollectUpstream(id, list);
}

#undef INNER_IN

// ==== Pushes at an outer input ================================================================

#define INNER_OUT(fallback)                                                                                  \
    CInstOutput* inner = InnerOutputAt(in);                                                                  \
    if (!inner)                                                                                              \
    return fallback

// INNER_OUT is the push counterpart of INNER_IN: it looks up the inner output for the parameter in
// and returns the fallback when there is none, so the push ends at the module's edge.
void CInstCustom::L2R_TriggerId(int id, int in) {
    INNER_OUT();
    inner->L2R_TriggerId(id);
}
void CInstCustom::L2R_TriggerId(int id, CMidiMessage* message, int in) {
    INNER_OUT();
    inner->L2R_TriggerId(id, message);
}
void CInstCustom::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    INNER_OUT();
    inner->L2R_TriggerId(id, record);
}
void CInstCustom::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                CInst* drawRecord, const gfx::RectF* clip) {
    INNER_OUT();
    // The record's reference-variable base carries this module's while the push is inside it.
    int* base = GetDrawRecordRefVarBase(drawRecord);
    // Nested modules add up. Starting from 0, a module with base 3 makes it 3 and one with base 5
    // inside it makes it 8; on the way back it returns to 3 and then 0.
    if (base)
        *base += m_nRefVarBase;
    inner->L2R_TriggerId(id, g, x, y, scale, drawRecord, clip);
    // Must mirror the addition exactly, or components drawn after this module would use a shifted
    // base. An early return between the two would break this.
    if (base)
        *base -= m_nRefVarBase;
}
bool CInstCustom::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    INNER_OUT(false);
    return inner->L2R_TriggerId(kind, object, x, y);
}
void CInstCustom::L2R_TriggerId(int id, int value, int type, int in) {
    INNER_OUT();
    // The inner output takes the type before the push, so a component that reads it while handling
    // the push finds the new type. The outer input is not changed here.
    inner->SetType(type);
    inner->L2R_TriggerId(id, value, type);
}
void CInstCustom::L2R_BusTriggerId(CString bus, int id, int in) {
    INNER_OUT();
    inner->L2R_BusTriggerId(bus, id);
}
void CInstCustom::L2R_MidiAllNotesOff(int id, int in) {
    INNER_OUT();
    inner->L2R_MidiAllNotesOff(id);
}
bool CInstCustom::L2R_AmIRunning(int id, int in) {
    INNER_OUT(false);
    return inner->L2R_AmIRunning(id);
}
CRule* CInstCustom::L2R_GetRule(int id, int in) {
    INNER_OUT(nullptr);
    return inner->L2R_GetRule(id);
}
void CInstCustom::L2R_GetCompileInsts(int id, CPtrArray* list, int in) {
    INNER_OUT();
    inner->L2R_GetCompileInsts(id, list);
}
void CInstCustom::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int in) {
    INNER_OUT();
    inner->L2R_GetCompileInsts(bus, id, list);
}
void CInstCustom::L2R_GetGuiInsts(int id, CPtrArray* list, int in) {
    INNER_OUT();
    inner->L2R_GetGuiInsts(id, list);
}
void CInstCustom::L2R_GetPresetInsts(CPtrArray* list, int in) {
    INNER_OUT();
    inner->L2R_GetPresetInsts(list);
}
void CInstCustom::L2R_GetWirelessOuts(int id, CPtrArray* list, int in) {
    INNER_OUT();
    inner->L2R_GetWirelessOuts(id, list);
}
// The fallback is -1, unlike the 0 that R2L_GetInt gives. Note that in comes before the
// coordinates here.
int CInstCustom::L2R_GetMouseCursor(int id, int in, float x, float y) {
    INNER_OUT(-1);
    return inner->L2R_GetMouseCursor(id, x, y);
}
void CInstCustom::L2R_ViewAreaChanged(int id, int in) {
    INNER_OUT();
    inner->L2R_ViewAreaChanged(id);
}
void CInstCustom::L2R_SetVstParameter(int index, int value, float fvalue, int in) {
    INNER_OUT();
    inner->L2R_SetVstParameter(index, value, fvalue);
}
void CInstCustom::L2R_RebindStreamInput(CInst* upstream, int in) {
    INNER_OUT();
    inner->L2R_RebindStreamInput(upstream);
}
void CInstCustom::L2R_BusReLink(CString bus, int id, int in) {
    INNER_OUT();
    inner->L2R_BusReLink(bus, id);
}
void CInstCustom::L2R_BusOffsetChange(int id, CString bus, int in) {
    INNER_OUT();
    inner->L2R_BusOffsetChange(id, bus);
}
// The unsigned overload always forwards inwards, with no repeat check and no special case for
// fixed types. The argument's signedness decides which overload runs, so a cast at the call can
// change the behaviour.
void CInstCustom::L2R_ReLink(unsigned id, int in) {
    INNER_OUT();
    inner->L2R_ReLink(id);
}
void CInstCustom::L2R_ReLink(int id, int in) {
    CInstAllIn* c = GetModuleInput(in);
    if (c && (c->HasFixedStreamType() || c->HasFixedBoolStreamType())) {
        // A fixed stream type answers the relink by pushing its type back to the sources outside.
        if (id == m_lastRelinkId)
            return;
        // Recorded before the push so that the same id arriving again while it runs is already
        // known.
        m_lastRelinkId = id;
        if (in < GetInputCount()) {
            CInstInput* outer = GetInput(in);
            outer->R2L_SetInOutType(NextTriggerId(), outer->GetType());
        }
        // The relink stops here for a fixed type: the components inside are not told, since their
        // type cannot change.
        return;
    }
    INNER_OUT();
    inner->L2R_ReLink(id);
}
void CInstCustom::L2R_RelinkInLinksChanged(int id, int in) {
    INNER_OUT();
    // Shares m_lastRelinkId with L2R_ReLink, so an id handled there for a fixed input is ignored
    // here too. The check follows the lookup, so an input without a partner does not use up the
    // id.
    if (id == m_lastRelinkId)
        return;
    m_lastRelinkId = id;
    inner->L2R_RelinkInLinksChanged(id);
}
// Voice events pass through unchanged. The module keeps no voice state, so new, attack, update and
// release must all take this same route for the components inside to match them by voice and tag.
void CInstCustom::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) {
    INNER_OUT();
    inner->L2R_VoiceNew(id, voice, note, velocity, tag, owner);
}
void CInstCustom::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) {
    INNER_OUT();
    inner->L2R_VoiceAttack(id, voice, note, velocity, tag);
}
void CInstCustom::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) {
    INNER_OUT();
    inner->L2R_VoiceUpdate(id, voice, note, velocity, tag);
}
void CInstCustom::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) {
    INNER_OUT();
    inner->L2R_VoiceRelease(id, voice, note, velocity, tag);
}
void CInstCustom::L2R_SetNProgs(int count, int in) {
    INNER_OUT();
    inner->L2R_SetNProgs(count);
}
void CInstCustom::L2R_SetNProgs(CPresetRecord* record, int in) {
    INNER_OUT();
    inner->L2R_SetNProgs(record);
}
// Here in comes before flag and not last, so take care when copying a call from the neighbouring
// methods: swapped numbers would still compile.
void CInstCustom::L2R_SetCurrentProg(int program, int in, BYTE flag) {
    INNER_OUT();
    inner->L2R_SetCurrentProg(program, flag);
}
void CInstCustom::L2R_SaveCurrentProg(int in) {
    INNER_OUT();
    inner->L2R_SaveCurrentProg();
}
void CInstCustom::L2R_SetLock(BYTE lock, int in) {
    INNER_OUT();
    inner->L2R_SetLock(lock);
}

#undef INNER_OUT
