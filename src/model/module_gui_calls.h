// What a module asks of its Module GUIs (the front-panel kind, type id 16, and the properties
// kind, type id 400). The Module GUI class sits with the GUI components, above the model, so it
// hands the module these calls when its folder registers; without them a module has no panels.
#pragma once
#include "platform/base/win_types.h"

namespace gfx {
class Graphics;
}
class CInst;
class CInstModStart;
struct MouseEventRecord;

struct ModuleGuiCalls {
    // The Module GUI behind a component, null for any other component; and back.
    CInstModStart* (*fromInst)(CInst* component) = nullptr;
    CInst* (*toInst)(CInstModStart* gui) = nullptr;
    bool (*isPropertiesPanel)(CInstModStart* gui) = nullptr;
    // Panel size in grid squares.
    int (*getPanelWidth)(CInstModStart* gui) = nullptr;
    int (*getPanelHeight)(CInstModStart* gui) = nullptr;
    void (*setPanelWidth)(CInstModStart* gui, int width) = nullptr;
    void (*setPanelHeight)(CInstModStart* gui, int height) = nullptr;
    // Area in grid units: left, top, width, height.
    void (*getArea)(CInstModStart* gui, float area[4]) = nullptr;
    void (*setArea)(CInstModStart* gui, float left, float top, float width, float height,
                    bool send) = nullptr;
    // The area follows the panel size.
    void (*updateArea)(CInstModStart* gui) = nullptr;
    BYTE (*getAreaFlags)(CInstModStart* gui) = nullptr;
    // The second flag byte, which the editor flips.
    BYTE* (*secondFlag)(CInstModStart* gui) = nullptr;
    // Panel top-left at grid (left, top) of the window's drawing.
    void (*drawPanel)(CInstModStart* gui, float left, float top, gfx::Graphics* g, float scale,
                      CInst* drawRecord, const RECT* clip, bool useImage) = nullptr;
    void (*mouseEvent)(CInstModStart* gui, MouseEventRecord* record) = nullptr;
    // x, y relative to the panel area's top-left corner.
    bool (*hitTestPanel)(CInstModStart* gui, float x, float y) = nullptr;
    int (*getPanelCursor)(CInstModStart* gui, float x, float y) = nullptr;
    void (*setMouseMoveDefault)(CInstModStart* gui, bool on) = nullptr;
    // A window's view is attached to the Module GUI.
    bool (*holdsView)(CInstModStart* gui) = nullptr;
    // ---- The panel's origin (its position in the view above), for the property layouts ----
    void (*getOrigin)(CInstModStart* gui, float* x, float* y) = nullptr;
    void (*setOrigin)(CInstModStart* gui, float x, float y) = nullptr;
};

// Installs the calls (the GUI components do at registration); returns the ones they replace.
ModuleGuiCalls SetModuleGuiCalls(const ModuleGuiCalls& calls);
const ModuleGuiCalls& GetModuleGuiCalls();
// True once a Module GUI class has installed its calls.
bool HasModuleGuiCalls();
