/*
 * Performs and reverses panel edits through component references, which are turned back into panel
 * items or groups on each Do and Undo. The constructors capture the state to return to, so an
 * action is built before its Do runs; a gesture that has already changed the panel passes its
 * starting state instead. CloneForCopy builds the same edit for a synchronised module, and
 * PerformAction collects these clones before anything is done, so state read from a copy there is
 * still its state before the edit. Without a model, Do and Undo change nothing.
 */
#include "editor/undo/panel_actions.h"

#include <algorithm>

#include "components/gui/gui_object.h"
#include "components/gui/module_gui.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "editor/model/schematic_modifier.h"
#include "model/inst_custom.h"

namespace {

// Falls back to 1 without a model or with a zoom that is not positive, so the stored zoom is
// always above zero.
float ZoomOf(CSchematicModifier* modifier) {
    const float z = modifier ? modifier->GetZoom() : 1.0f;
    return z > 0 ? z : 1.0f;
}

// The cast gives null for a component that is not a GUI object, so callers can get an item without
// an object.
GuiItem ItemOf(const CInstRef& ref) {
    return GuiItem(dynamic_cast<CInstGuiObject*>(ref.GetInst()));
}

} // namespace

// ==== ActOffsetGuiSelection =====================================================================

ActOffsetGuiSelection::ActOffsetGuiSelection(CSchematicModifier* modifier, const std::vector<GuiItem>& items,
                                             float dx, float dy)
    : ModifierAction(modifier, false), m_dx(dx), m_dy(dy), m_zoom(ZoomOf(modifier)) {
    for (const GuiItem& item : items) {
        m_items.push_back(item.GetRef());
        item.GetRef().IsInBoundTree();
    }
}

std::vector<GuiItem> ActOffsetGuiSelection::GetItems() const {
    // One item per stored reference, in the same order; references that no longer give a GUI
    // object are not filtered out.
    std::vector<GuiItem> items;
    for (const CInstRef& ref : m_items)
        items.push_back(ItemOf(ref));
    return items;
}

void ActOffsetGuiSelection::Do() {
    if (m_modifier)
        CGuiSelection::MoveItemsBy(GetItems(), m_dx, m_dy, m_zoom);
}

void ActOffsetGuiSelection::Undo() {
    // The recorded zoom goes with the negated offset: a move of 10 pixels made at zoom 8 is undone
    // as -10 at zoom 8, whatever the zoom is by then.
    if (m_modifier)
        CGuiSelection::MoveItemsBy(GetItems(), -m_dx, -m_dy, m_zoom);
}

ModifierAction* ActOffsetGuiSelection::CloneForCopy(CInstRef source, CInstRef copy) {
    auto* a = new ActOffsetGuiSelection(m_modifier, {}, m_dx, m_dy);
    // The constructor took the zoom of this moment, but the offsets were measured at the source
    // action's zoom.
    a->m_zoom = m_zoom;
    for (const CInstRef& ref : m_items)
        a->m_items.push_back(ref.Translate(source, copy));
    return a;
}

// ==== ActResizeGuiObject ========================================================================

ActResizeGuiObject::ActResizeGuiObject(CSchematicModifier* modifier, const GuiItem& item, float newWidth,
                                       float newHeight)
    : ModifierAction(modifier, false), m_newWidth(newWidth), m_newHeight(newHeight), m_item(item.GetRef()) {
    // The size the resize sets, so that undo gives it back; for a Module GUI it is the item's area.
    if (item.m_pObject) {
        m_oldWidth = item.m_pObject->AreaWidth();
        m_oldHeight = item.m_pObject->AreaHeight();
    }
    m_old = PanelAreaState::OfObject(item.m_pObject);
}

GuiItem ActResizeGuiObject::GetItem() const {
    return ItemOf(m_item);
}

void ActResizeGuiObject::Do() {
    if (m_modifier)
        GetItem().Resize(m_newWidth, m_newHeight, 1.0f);
}

void ActResizeGuiObject::Undo() {
    if (!m_modifier)
        return;
    const GuiItem item = GetItem();
    // Without a captured area only the size can be given back, through an ordinary resize.
    if (!m_old.m_valid || !item.m_pObject) {
        item.Resize(m_oldWidth, m_oldHeight, 1.0f);
        return;
    }
    m_old.RestoreToObject(item.m_pObject);
    // A module's panel gives its box the size back: the connectors follow it.
    if (CInstCustom* module = item.m_pObject->GetParent())
        module->ArrangeConnectors();
}

ModifierAction* ActResizeGuiObject::CloneForCopy(CInstRef source, CInstRef copy) {
    auto* a = new ActResizeGuiObject(m_modifier, GuiItem(), m_newWidth, m_newHeight);
    a->m_item = m_item.Translate(source, copy);
    // The source's old size serves the copy only as a fallback, for when no valid area could be
    // captured from its own item.
    a->m_oldWidth = m_oldWidth;
    a->m_oldHeight = m_oldHeight;
    // A copy that drifted apart gets its own area back.
    a->m_old = PanelAreaState::OfObject(a->GetItem().m_pObject);
    return a;
}

// ==== ActResizeGuiClientArea ====================================================================

namespace {

// A panel keeps at least one grid unit each way, whatever a drag past the opposite edge asked.
void ApplyArea(const CInstRef& module, const std::int32_t area[4], float zoom) {
    // One grid unit is zoom pixels: at zoom 8, a width dragged to -5 becomes 8. The position
    // passes through unchanged.
    const float w = std::max(float(area[2]), zoom);
    const float h = std::max(float(area[3]), zoom);
    module.SetPanelAreaFromPixels(float(area[0]), float(area[1]), w, h, zoom);
}

} // namespace

// Only the low four bits are edge flags. A result of 0 can also mean there is no panel, which is
// why the constructor records m_hasEdgeFlags separately.
BYTE ActResizeGuiClientArea::EdgeFlagsOf(const CInstRef& module) {
    CInstCustom* m = module.GetModule();
    return m && m->m_pGuiStart ? BYTE(m->m_pGuiStart->m_flags & 0x0F) : 0;
}

ActResizeGuiClientArea::ActResizeGuiClientArea(CSchematicModifier* modifier, CInstRef module,
                                               const std::int32_t oldArea[4], const std::int32_t newArea[4])
    : ModifierAction(modifier, false), m_panelModule(module), m_zoom(ZoomOf(modifier)) {
    std::copy(oldArea, oldArea + 4, m_oldArea);
    std::copy(newArea, newArea + 4, m_newArea);
    if (CInstCustom* m = module.GetModule(); m && m->m_pGuiStart) {
        m_oldEdgeFlags = EdgeFlagsOf(module);
        m_hasEdgeFlags = true;
    }
    m_old = PanelAreaState::Of(module);
}

ActResizeGuiClientArea::ActResizeGuiClientArea(CSchematicModifier* modifier, CInstRef module,
                                               const std::int32_t oldArea[4], const std::int32_t newArea[4],
                                               const PanelAreaState& before, BYTE beforeEdgeFlags)
    : ActResizeGuiClientArea(modifier, module, oldArea, newArea) {
    // The delegated constructor has read the module as it is now; the gesture's starting state
    // replaces that. The flags must fit the low four bits, because Undo merges them without
    // masking.
    m_old = before;
    m_oldEdgeFlags = beforeEdgeFlags;
}

void ActResizeGuiClientArea::Do() {
    if (m_modifier)
        ApplyArea(m_panelModule, m_newArea, m_zoom);
}

void ActResizeGuiClientArea::Undo() {
    if (!m_modifier)
        return;
    // The exact area is preferred; the pixel area is used only when none was captured.
    if (m_old.m_valid)
        m_old.RestoreTo(m_panelModule);
    else
        ApplyArea(m_panelModule, m_oldArea, m_zoom);
    CInstCustom* m = m_panelModule.GetModule();
    // This comes after the area is restored, since setting an area can rewrite the edge flags. The
    // upper bits stay: flags 0xA3 with old edges 0x05 become 0xA5.
    if (m_hasEdgeFlags && m && m->m_pGuiStart)
        m->m_pGuiStart->m_flags = BYTE((m->m_pGuiStart->m_flags & ~0x0F) | m_oldEdgeFlags);
}

ModifierAction* ActResizeGuiClientArea::CloneForCopy(CInstRef source, CInstRef copy) {
    // The constructor reads the area and edge flags before the edit from the copy itself; the
    // pixel areas are the source's, so they need the source's zoom as well.
    auto* a = new ActResizeGuiClientArea(m_modifier, m_panelModule.Translate(source, copy), m_oldArea, m_newArea);
    a->m_zoom = m_zoom;
    return a;
}

// ==== ActReorderGuiItem =========================================================================

ActReorderGuiItem::ActReorderGuiItem(CSchematicModifier* modifier, const GuiGroup& group, std::int16_t newPos)
    : ModifierAction(modifier, false), m_newPos(newPos), m_oldPos(std::int16_t(group.GetPosition())),
      m_receiver(group.m_pReceiver), m_transmitter(group.m_pTransmitter) {}

GuiGroup ActReorderGuiItem::GetGroup() const {
    // Either end becomes null if its reference gives no component of that kind; Do and Undo then
    // leave it to IsValid to decide whether the group can be moved.
    return GuiGroup(dynamic_cast<CInstWirelessIn*>(m_receiver.GetInst()),
                    dynamic_cast<CInstWirelessOut*>(m_transmitter.GetInst()));
}

void ActReorderGuiItem::Do() {
    const GuiGroup group = GetGroup();
    if (!m_modifier || !group.IsValid())
        return;
    group.MoveTo(m_newPos);
    m_modifier->RedrawViews(nullptr);
}

void ActReorderGuiItem::Undo() {
    const GuiGroup group = GetGroup();
    if (!m_modifier || !group.IsValid())
        return;
    group.MoveTo(m_oldPos);
    m_modifier->RedrawViews(nullptr);
}

ModifierAction* ActReorderGuiItem::CloneForCopy(CInstRef source, CInstRef copy) {
    auto* a = new ActReorderGuiItem(m_modifier, GuiGroup(), m_newPos);
    // The constructor was given an empty group, so the old position it read is replaced by the
    // source's, and both ends are filled in by translation.
    a->m_oldPos = m_oldPos;
    a->m_receiver = m_receiver.Translate(source, copy);
    a->m_transmitter = m_transmitter.Translate(source, copy);
    return a;
}
