// Moving, duplicating and resizing components of the shown module.
#include <algorithm>

#include "editor/model/schematic_modifier.h"
#include "editor/refs/ref_sets.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/link.h"

// Divides view distances by the zoom and casts, which truncates toward zero: at zoom 8 a dx of 20
// gives 2 grid steps, -20 gives -2, and 7 gives no move at all.
POINT CSchematicModifier::OffsetInstances(const std::vector<CInstRef>& list, float dx, float dy) {
    const float z = GetZoom();
    return OffsetInstancesBy(list, int(dx / z), int(dy / z));
}

POINT CSchematicModifier::OffsetInstancesBy(const std::vector<CInstRef>& list, int gx, int gy) {
    POINT applied{0, 0};
    if (list.empty())
        return applied;
    // These links matter twice: their bend points widen the extent measured below, and they shift
    // together with the components at the end.
    const std::vector<CLinkRef> links = CollectInternalLinks(list);

    // Positions are bytes: the whole set stops at the grid's edges instead of wrapping.
    int minX = 255, maxX = 0, minY = 255, maxY = 0;
    auto widen = [&](int x, int y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    for (const CInstRef& r : list)
        if (CInst* c = r.GetInst())
            widen(c->m_x, c->m_y);
    for (const CLinkRef& l : links)
        if (CLinkPoints* points = l.m_pLink->GetPoints())
            for (int i = 0; i < points->GetCount(); ++i)
                widen(points->GetX(i), points->GetY(i));
    // If nothing was measured, minX is still 255 and maxX still 0, so the shift becomes zero.
    // Otherwise, with minX 10 and maxX 240, a gx of 30 is cut to 15 and a gx of -20 to -10.
    if (minX <= maxX) {
        gx = std::clamp(gx, -minX, 255 - maxX);
        gy = std::clamp(gy, -minY, 255 - maxY);
    } else {
        gx = gy = 0;
    }

    const float z = GetZoom();
    for (const CInstRef& r : list)
        r.MoveBy(gx, gy, z);
    for (const CLinkRef& l : links)
        l.OffsetBendPoints(gx, gy);

    // Measured after the move, so that the next insertion starts four grid units right of where
    // the set now stands.
    const gfx::RectF area = GetInstancesArea(list, false, false);
    m_nextInsert[0] = (area.X + area.Width) / z + 4;
    m_nextInsert[1] = area.Y / z;
    CInst* first = list.front().GetInst();
    if (CInstCustom* module = first ? first->GetParent() : nullptr)
        module->ArrangeConnectors();
    applied.x = gx;
    applied.y = gy;
    return applied;
}

void CSchematicModifier::OffsetSelection(float dx, float dy, bool refreshNavigator) {
    if (m_selection.empty())
        return;
    const std::vector<CInstRef> list = m_selection;
    OffsetInstances(list, dx, dy);
    if (refreshNavigator)
        RefreshNavigator(false);
}

void CSchematicModifier::DuplicateSelection(int dx, int dy) {
    std::vector<CInstRef> copies;
    for (const CInstRef& r : m_selection) {
        const CInstRef copy = r.Duplicate();
        if (copy.IsValid())
            copies.push_back(copy);
    }
    // The copies take over the selection before the shift, so they move and the originals stay. A
    // component whose copy is invalid drops out.
    m_selection = copies;
    OffsetSelection(float(dx), float(dy), true);
}

void CSchematicModifier::ResizeFirstSelected(float dx, float dy) {
    if (m_selection.empty())
        return;
    const float z = GetZoom();
    m_selection.front().ResizeBy(dx / z, dy / z);
}

void CSchematicModifier::RefreshNavigator(bool full) {
    if (m_pNavigator)
        m_pNavigator->RedrawCurrent(!full);
}
