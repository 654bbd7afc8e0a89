// What the toolbox needs of the window it hands items to, and of the picture that follows the
// pointer during a drag. The host connects the schematic window and the drag image here.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "editor/model/toolbox_item.h"
#include "model/inst_ref.h"
#include "platform/base/win_types.h"

namespace gfx {
class Bitmap;
}
class IToolboxDropTarget;

// The toolbox as its drop target sees it.
class IToolboxDropSource {
public:
    virtual ~IToolboxDropSource() = default;
    // Attaches the target (detaching the one before); null detaches.
    virtual void SetSchematicWnd(IToolboxDropTarget* target) = 0;
    // Components handed to the toolbox (dropped on it, or "add to toolbox"): it tells its owner
    // of each module.
    virtual void OfferComponents(POINT screen, const std::vector<CInstRef>& components) = 0;
};

class IToolboxDropTarget {
public:
    virtual ~IToolboxDropTarget() = default;
    // The toolbox this target takes items from; null when it forgets it.
    virtual void SetToolbox(IToolboxDropSource* toolbox) = 0;
    // Whether its editing model may place the item.
    virtual bool CanDrop(const CToolboxItem& item) = 0;
    // -1 no limit, 0 not allowed, n at most n.
    virtual int GetDropCount(const CToolboxItem& item) = 0;
    // Whether a drop at the screen point lands in the schematic's world.
    virtual bool IsScreenPointInWorld(POINT screen) const = 0;
    // The end of a drag: the target continues the placement.
    virtual void DropToolboxItems(POINT screen, const std::vector<CToolboxItem>& items, int hotX, int hotY) = 0;
    // Enter in the toolbox.
    virtual void AddToolboxItems(const std::vector<CToolboxItem>& items) = 0;
};

// The picture of a drag: begun on the main window at a screen point, moved, hidden, ended.
class IToolboxDragImage {
public:
    virtual ~IToolboxDragImage() = default;
    virtual void BeginDrag(POINT hotSpot, POINT screen) = 0;
    virtual void DragMove(POINT screen) = 0;
    virtual void ShowImage(bool show) = 0;
    virtual void EndDrag() = 0;
};

namespace controls {

// Makes the drag picture of a cell image; an empty function drags without a picture.
using DragImageFactory = std::function<std::unique_ptr<IToolboxDragImage>(const gfx::Bitmap& image)>;
void SetDragImageFactory(DragImageFactory factory);
const DragImageFactory& GetDragImageFactory();

// The drop target under a screen point; by default the toolbox's own target when it accepts the
// point. The host may replace it with a lookup of the window under the pointer.
using DropTargetFinder = std::function<IToolboxDropTarget*(POINT screen, IToolboxDropTarget* current)>;
void SetDropTargetFinder(DropTargetFinder finder);
IToolboxDropTarget* FindDropTarget(POINT screen, IToolboxDropTarget* current);

// Milliseconds of the pause after each offered component; animations run only when above 0.
// Tests set it to 0.
int GetControlPace();
void SetControlPace(int ms);

} // namespace controls
