// Connects the toolbox's drags to the schematic windows: the drag picture follows the pointer
// over the main window, and a drag is handed to the schematic window under the pointer.
#pragma once
#include <memory>

#include "editor/window/toolbox_drop.h"

class CWnd;
class CSchematicWnd;
class CToolboxDragImage;

namespace controls {

// A drag picture shown by a CToolboxDragImage in the main window's coordinates (screen
// coordinates when main is null).
class CSchematicDragImage : public IToolboxDragImage {
public:
    CSchematicDragImage(const gfx::Bitmap& image, const CWnd* main);
    ~CSchematicDragImage() override;
    void BeginDrag(POINT hotSpot, POINT screen) override;
    void DragMove(POINT screen) override;
    void ShowImage(bool show) override;
    void EndDrag() override;
    const CToolboxDragImage& GetImage() const { return *m_image; }

private:
    std::unique_ptr<CToolboxDragImage> m_image;
    const CWnd* m_main;
};

// The editable schematic window under the screen point whose world holds the point; null when
// none.
CSchematicWnd* FindSchematicAt(POINT screen);

// Sets the drag image factory and the drop target finder; main is the window the drag pictures
// follow the pointer over. DisconnectToolbox takes both back.
void ConnectToolbox(const CWnd* main);
void DisconnectToolbox();

} // namespace controls
