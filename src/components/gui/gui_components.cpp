/*
 * Connects the GUI component classes to the component factory and gives the model its way into
 * them. RegisterGuiComponents is the entry point: it sets the area query for wireless inputs,
 * registers four classes itself, runs the registration function of each component family and ends
 * by installing the module GUI calls. Those calls are small functions without state of their own:
 * fromInst turns a component into a CInstModStart pointer, and the others take such a pointer and
 * read, change or forward to that object.
 */
#include "components/gui/gui_components.h"

#include "catalogue/component_factory.h"
#include "components/gui/bitmaps/bitmap_components.h"
#include "components/gui/controls/face_controls.h"
#include "components/gui/controls/edit_components.h"
#include "components/gui/controls/dialog_components.h"
#include "components/gui/controls/holder_components.h"
#include "components/gui/controls/text_list_components.h"
#include "components/gui/draw/draw_components.h"
#include "components/gui/draw/graph_drawing.h"
#include "components/gui/module_gui.h"
#include "components/gui/mouse/mouse_components.h"
#include "components/gui/panel/redraw_components.h"
#include "components/gui/view/view_components.h"
#include "components/routing/wireless_in.h"
#include "model/inst_custom.h"
#include "model/inst_ref.h"
#include "model/module_gui_calls.h"

namespace {

// Null for a component of another class and for a null pointer, so the result also serves as a
// class test.
CInstModStart* Gui(CInst* c) {
    return dynamic_cast<CInstModStart*>(c);
}

// Apart from fromInst, toInst and holdsView, the calls use gui without testing it, so callers must
// pass a real object, such as a non-null result of fromInst.
void InstallModuleGuiCalls() {
    ModuleGuiCalls calls;
    calls.fromInst = [](CInst* c) { return Gui(c); };
    calls.toInst = [](CInstModStart* gui) -> CInst* { return gui; };
    calls.isPropertiesPanel = [](CInstModStart* gui) { return gui->IsPropertiesPanel(); };
    calls.getPanelWidth = [](CInstModStart* gui) { return gui->m_panelWidth; };
    calls.getPanelHeight = [](CInstModStart* gui) { return gui->m_panelHeight; };
    calls.setPanelWidth = [](CInstModStart* gui, int width) { gui->m_panelWidth = width; };
    calls.setPanelHeight = [](CInstModStart* gui, int height) { gui->m_panelHeight = height; };
    // Copies out left, top, width and height, so later changes to the caller's array do not touch
    // the panel.
    calls.getArea = [](CInstModStart* gui, float area[4]) {
        for (int i = 0; i < 4; ++i)
            area[i] = gui->m_area[i];
    };
    calls.setArea = [](CInstModStart* gui, float left, float top, float width, float height, bool send) {
        gui->SetArea(left, top, width, height, send);
    };
    calls.updateArea = [](CInstModStart* gui) { gui->UpdateArea(); };
    calls.getAreaFlags = [](CInstModStart* gui) { return gui->m_flags; };
    // Hands out the address of m_visible itself: a write through it changes the object at once,
    // and the pointer is good only as long as the object lives.
    calls.secondFlag = [](CInstModStart* gui) { return reinterpret_cast<BYTE*>(&gui->m_visible); };
    calls.drawPanel = [](CInstModStart* gui, float left, float top, gfx::Graphics* g, float scale,
                         CInst* drawRecord, const RECT* clip, bool useImage) {
        // RECT holds edges while RectF holds a size: edges 10, 20, 110, 70 become x 10, y 20,
        // width 100, height 50. A null clip is passed on as null, not as an empty rectangle, which
        // would mean something else.
        gfx::RectF clipRect;
        if (clip)
            clipRect = gfx::RectF(float(clip->left), float(clip->top), float(clip->right - clip->left),
                                  float(clip->bottom - clip->top));
        gui->DrawPanel(left, top, g, scale, drawRecord, clip ? &clipRect : nullptr, useImage);
    };
    calls.mouseEvent = [](CInstModStart* gui, MouseEventRecord* record) { gui->MouseEvent(record); };
    calls.hitTestPanel = [](CInstModStart* gui, float x, float y) { return gui->HitTestPanel(x, y); };
    calls.getPanelCursor = [](CInstModStart* gui, float x, float y) { return gui->GetPanelCursor(x, y); };
    calls.setMouseMoveDefault = [](CInstModStart* gui, bool on) { gui->m_mouseMovesDefault = on ? 1 : 0; };
    calls.holdsView = [](CInstModStart*) { return false; };
    // ---- origin of the panel, for the property layouts ----
    calls.getOrigin = [](CInstModStart* gui, float* x, float* y) {
        *x = gui->m_posX;
        *y = gui->m_posY;
    };
    // Stores the two numbers and triggers nothing, so telling others about the move is left to the
    // caller.
    calls.setOrigin = [](CInstModStart* gui, float x, float y) {
        gui->m_posX = x;
        gui->m_posY = y;
    };
    SetModuleGuiCalls(calls);

    // A module box keeps its frame unless its panel hides the border.
    CInstRef::SetModuleFrameQuery([](CInstCustom* module) {
        // A null module, or one without a Module GUI, counts as having its frame.
        CInstModStart* gui = module ? module->m_pGuiStart : nullptr;
        return !gui || gui->HasBorder();
    });
}

} // namespace

void RegisterGuiComponents() {
    // A wireless input's sub-panel areas are those of the GUI objects it feeds.
    CInstWirelessIn::SetGuiItemAreaQuery([](CInst* item, gfx::RectF& area) {
        // For anything but a GUI object the answer is false and area is left as it was.
        auto* object = dynamic_cast<CInstGuiObject*>(item);
        if (!object)
            return false;
        // The size is pulled from the object's input at this moment. The answer is true even when
        // that gives an empty rectangle.
        area = object->GetAreaRect();
        return true;
    });
    // Each factory function returns a new object that the caller takes over. Of the four classes
    // here, only this one is also given attachToModule.
    RegisterComponentClass("CInstModStart", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstModStart(a.synth, a.parent, a.symbol, a.x, a.y, a.attachToModule);
    });
    RegisterComponentClass("CInstModStartProps", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstModStartProps(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstGuiObject", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstGuiObject(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterComponentClass("CInstDrawCustom", [](const ComponentCreateArgs& a) -> CInst* {
        return new CInstDrawCustom(a.synth, a.parent, a.symbol, a.x, a.y);
    });
    RegisterDrawComponents();
    RegisterBitmapComponents();
    RegisterMouseComponents();
    RegisterViewComponents();
    RegisterRedrawComponents();
    RegisterFaceControls();
    RegisterEditControlComponents();
    RegisterDialogComponents();
    // Value holders, Developer, Colour, Multi-line Edit.
    RegisterHolderComponents();
    // graph drawing and displays
    RegisterGraphDrawComponents();
    // controls: Text, Popup List, Drop List, GUI Test
    RegisterTextListComponents();
    InstallModuleGuiCalls();
}
