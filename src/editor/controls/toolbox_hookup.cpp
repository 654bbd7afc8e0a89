/*
 * Connects the toolbox to the schematic windows by installing two callbacks: one makes the drag
 * image, the other finds the drop target under the pointer. The image wrapper turns screen points
 * into the main window's client coordinates.
 */
#include "editor/controls/toolbox_hookup.h"

#include "editor/window/schematic_wnd.h"
#include "editor/window/toolbox_drag_image.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/window_at.h"

namespace controls {

// Holds its own clone of the bitmap, but only a plain pointer to the main window.
CSchematicDragImage::CSchematicDragImage(const gfx::Bitmap& image, const CWnd* main)
    : m_image(std::make_unique<CToolboxDragImage>(image.Clone(image.GetPixelFormat()))), m_main(main) {}

CSchematicDragImage::~CSchematicDragImage() = default;

void CSchematicDragImage::BeginDrag(POINT hotSpot, POINT screen) {
    if (!m_image->BeginDrag(m_main, hotSpot))
        return;
    // Placed before it is shown, so the image first appears at the pointer.
    DragMove(screen);
    m_image->Show(true);
}

void CSchematicDragImage::DragMove(POINT screen) {
    if (m_main)
        ui::ScreenToClient(m_main, &screen);
    m_image->DragMove(screen);
}

void CSchematicDragImage::ShowImage(bool show) {
    m_image->Show(show);
}

void CSchematicDragImage::EndDrag() {
    m_image->EndDrag();
}

CSchematicWnd* FindSchematicAt(POINT screen) {
    // The cast gives null for other kinds of window.
    auto* wnd = dynamic_cast<CSchematicWnd*>(ui::WindowFromPoint(screen));
    if (!wnd || !wnd->CanEditSchematic() || !wnd->IsScreenPointInWorld(screen))
        return nullptr;
    return wnd;
}

void ConnectToolbox(const CWnd* main) {
    // The pointer is captured, so main must outlive the connection.
    SetDragImageFactory([main](const gfx::Bitmap& image) -> std::unique_ptr<IToolboxDragImage> {
        return std::make_unique<CSchematicDragImage>(image, main);
    });
    SetDropTargetFinder([](POINT screen, IToolboxDropTarget*) -> IToolboxDropTarget* { return FindSchematicAt(screen); });
}

void DisconnectToolbox() {
    SetDragImageFactory(nullptr);
    SetDropTargetFinder(nullptr);
}

} // namespace controls
