/*
 * Implements undoable layout edits: moving components, resizing one, and changing a link's bend
 * points. Each action keeps what it needs for both directions, so Do and Undo can alternate. Pixel
 * values are stored with the zoom at construction and converted with that zoom, so a later zoom
 * change does not alter them. CloneForCopy builds the same edit for a copy of a module by
 * translating the references, and it must replace what the constructors took from the current
 * selection.
 */
#include "editor/undo/layout_actions.h"

#include <algorithm>

#include "components/gui/module_gui.h"
#include "editor/model/schematic_modifier.h"
#include "model/inst_custom.h"
#include "model/link.h"

namespace {

// The result has the same length and order as the list, so the first entry still matches the first
// entry of the source. An entry may be invalid after translation.
std::vector<CInstRef> TranslateAll(const std::vector<CInstRef>& list, CInstRef source, CInstRef copy) {
    std::vector<CInstRef> out;
    out.reserve(list.size());
    for (const CInstRef& r : list)
        out.push_back(r.Translate(source, copy));
    return out;
}

float ZoomOf(CSchematicModifier* modifier) {
    return modifier ? modifier->GetZoom() : 1.0f;
}

// A move in pixels at a zoom as whole grid steps; positions are bytes, so anything past a few
// hundred steps (or not a number, from a damaged journal) moves as far as the grid goes.
int GridSteps(float pixels, float zoom) {
    const double steps = double(pixels) / double(zoom);
    if (!(steps == steps))
        return 0;
    // The cast drops the fraction toward zero: 50 pixels at zoom 4 are 12.5 and become 12, and -50
    // become -12. Clamping first matters because casting a double outside the range of int is
    // undefined.
    return int(std::clamp(steps, -1024.0, 1024.0));
}

} // namespace

// ==== ActOffsetSelected =========================================================================

ActOffsetSelected::ActOffsetSelected(CSchematicModifier* modifier, float dx, float dy)
    : ModifierAction(modifier, false), m_dx(dx), m_dy(dy), m_zoom(ZoomOf(modifier)) {
    if (modifier)
        m_items = modifier->GetSelection();
}

void ActOffsetSelected::Do() {
    // Keeps the move that the modifier reports, which Undo reverses instead of the requested one.
    // If -3 comes back for a request of -5, Undo moves by 3.
    if (m_modifier)
        m_applied = m_modifier->OffsetInstancesBy(m_items, GridSteps(m_dx, m_zoom), GridSteps(m_dy, m_zoom));
}

void ActOffsetSelected::Undo() {
    if (m_modifier)
        m_modifier->OffsetInstancesBy(m_items, -m_applied.x, -m_applied.y);
}

ModifierAction* ActOffsetSelected::CloneForCopy(CInstRef source, CInstRef copy) {
    auto* a = new ActOffsetSelected(m_modifier, m_dx, m_dy);
    // The constructor took the current zoom, but m_dx and m_dy are pixels at the source action's
    // zoom. m_applied is not copied, because the clone's own Do sets it.
    a->m_zoom = m_zoom;
    a->m_items = TranslateAll(m_items, source, copy);
    return a;
}

// ==== PanelAreaState ============================================================================

PanelAreaState PanelAreaState::Of(const CInstRef& module) {
    CInstCustom* m = module.GetModule();
    return OfObject(m ? m->m_pGuiStart : nullptr);
}

PanelAreaState PanelAreaState::OfObject(const CInstGuiObject* object) {
    PanelAreaState s;
    // Without an object the state stays invalid, and restoring it later changes nothing.
    if (!object)
        return s;
    std::copy(object->m_area, object->m_area + 4, s.m_area);
    // Only the low four bits are kept: flags of 0x35 give 0x05.
    s.m_anchors = BYTE(object->m_flags & 0x0F);
    s.m_boxWidth = object->m_panelWidth;
    s.m_boxHeight = object->m_panelHeight;
    s.m_valid = true;
    return s;
}

void PanelAreaState::RestoreTo(const CInstRef& module) const {
    CInstCustom* m = module.GetModule();
    if (m)
        RestoreToObject(m->m_pGuiStart);
}

void PanelAreaState::RestoreToObject(CInstGuiObject* object) const {
    if (!m_valid || !object)
        return;
    object->m_panelWidth = m_boxWidth;
    object->m_panelHeight = m_boxHeight;
    object->RestoreArea(m_area, m_anchors);
}

// ==== ActResizeSelected =========================================================================

ActResizeSelected::ActResizeSelected(CSchematicModifier* modifier, int oldWidth, int oldHeight, int newWidth,
                                     int newHeight)
    : ModifierAction(modifier, false), m_oldWidth(oldWidth), m_oldHeight(oldHeight), m_newWidth(newWidth),
      m_newHeight(newHeight) {
    if (modifier)
        m_items = modifier->GetSelection();
    // Only the first selected component is resized, so only its panel is saved. This has to happen
    // before Do, while the panel still has its old state.
    if (!m_items.empty())
        m_oldPanel = PanelAreaState::Of(m_items.front());
}

ActResizeSelected::ActResizeSelected(CSchematicModifier* modifier, int oldWidth, int oldHeight, int newWidth,
                                     int newHeight, const PanelAreaState& oldPanel)
    : ActResizeSelected(modifier, oldWidth, oldHeight, newWidth, newHeight) {
    // The caller's state replaces the one just read from the selection, for use when the panel no
    // longer holds its old state.
    m_oldPanel = oldPanel;
}

void ActResizeSelected::Do() {
    if (!m_items.empty())
        m_items.front().ResizeTo(m_newWidth, m_newHeight);
}

void ActResizeSelected::Redo() {
    if (m_modifier)
        Do();
}

void ActResizeSelected::Undo() {
    if (m_modifier && !m_items.empty()) {
        m_items.front().ResizeTo(m_oldWidth, m_oldHeight);
        // Restored after the resize, so the saved panel area is what remains even if resizing
        // touched it.
        m_oldPanel.RestoreTo(m_items.front());
    }
}

ModifierAction* ActResizeSelected::CloneForCopy(CInstRef source, CInstRef copy) {
    auto* a = new ActResizeSelected(m_modifier, m_oldWidth, m_oldHeight, m_newWidth, m_newHeight);
    a->m_items = TranslateAll(m_items, source, copy);
    // A copy that drifted apart gets its own size back on undo.
    if (!a->m_items.empty() && a->m_items.front().IsValid()) {
        int x, y;
        // Writes the copy's present size straight into the undo fields; x and y are not used. If
        // the source went from width 4 to 6 while the copy is at 5, the clone resizes to 6 and
        // undoes to 5. Cloning therefore has to come before the clone's Do.
        a->m_items.front().GetGridRect(x, y, a->m_oldWidth, a->m_oldHeight);
        a->m_oldPanel = PanelAreaState::Of(a->m_items.front());
    } else {
        // Discards the panel state that the constructor read from the current selection, which
        // does not belong to the copy.
        a->m_oldPanel = PanelAreaState();
    }
    return a;
}

// ==== ActChangeLinkPoints =======================================================================

ActChangeLinkPoints::ActChangeLinkPoints(CSchematicModifier* modifier, CLinkRef link,
                                         std::vector<gfx::PointF> oldPoints,
                                         std::vector<gfx::PointF> newPoints)
    : ModifierAction(modifier, false), m_link(link), m_oldPoints(std::move(oldPoints)),
      m_newPoints(std::move(newPoints)), m_zoom(ZoomOf(modifier)) {}

void ActChangeLinkPoints::Do() {
    m_link.SetBendPoints(m_newPoints, m_zoom);
}

void ActChangeLinkPoints::Undo() {
    // Empty old points make SetBendPoints free the list, which turns the link straight again.
    m_link.SetBendPoints(m_oldPoints, m_zoom);
}

ModifierAction* ActChangeLinkPoints::CloneForCopy(CInstRef source, CInstRef copy) {
    const CLinkEnds ends = m_link.GetEnds();
    const CInstRef from = ends.start.Translate(source, copy);
    const CInstRef to = ends.end.Translate(source, copy);
    // The copy's link is found by its translated ends and their pin numbers. If there is none, the
    // clone holds a null link, and its Do and Undo have no effect.
    CLinkRef found(to.FindInputLinkFrom(ends.endPin, from, ends.startPin));
    // The copy's own points come back on undo, even where it drifted apart from the source.
    auto* a = new ActChangeLinkPoints(
        m_modifier, found, found.IsValid() ? found.GetBendPoints(m_zoom) : m_oldPoints, m_newPoints);
    // Both point lists are in pixels at this zoom, so the clone must not keep the current zoom set
    // by its constructor.
    a->m_zoom = m_zoom;
    return a;
}
