// A module in the offscreen schematic window whose front panel holds several GUI objects and a
// wireless sub-panel: the module "Panel" at grid (4, 4) with a Module GUI whose area is
// (1, 1, 24, 16) and no side flags set. On its View output, in this order:
//   A (2, 2, 6, 4), B (4, 3, 6, 4), C (5, 4, 4, 2): stacked, C on top; G (14, 2, 4, 3) alone;
//   a Wireless Output "Sub" reaching two sub-modules: "Knobs" (its receiver feeds D (2, 10, 3, 3)
//   and E (6, 10, 3, 3)) and then "Meter" (its receiver feeds F (12, 10, 4, 4)).
// Item areas are grid units relative to the panel. At the window's zoom 8 panel pixel (0, 0) is
// content pixel (40, 40): the module's box starts at grid (2, 4) (its frame reaches two units left
// of the module's place), then the box's panel offset of two units and the area's (1, 1).
#pragma once
#include <vector>

#include "components/gui/gui_components.h"
#include "components/gui/gui_object.h"
#include "components/gui/module_gui.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "editor/editor_fixture.h"
#include "editor/model/gui_selection.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/wireless_link.h"

namespace paneledit {

using editortest::SchematicWndTest;
using moduletest::Symbols;

// Answers the Area pull of a GUI object's size input: its own size, at the place the object
// has now (an object takes its place from this input whenever the input sends).
class CAreaSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CAreaSource"; }
    Area* R2L_GetArea(int, int) override {
        if (m_object) {
            m_area.x = m_object->m_posX;
            m_area.y = m_object->m_posY;
        }
        return &m_area;
    }
    Area m_area;
    CInstGuiObject* m_object = nullptr;
};

class PanelEditTest : public SchematicWndTest {
protected:
    static constexpr int kGuiSym = 16;
    static constexpr int kGuiObjectSym = 146;
    static constexpr int kAreaSym = 321;
    static constexpr int kWirelessOutSym = 401;
    static constexpr int kWirelessInSym = 402;
    static constexpr float kZoom = 8.0f;
    // Panel pixel (0, 0) in content pixels at kZoom.
    static constexpr int kOriginX = 40;
    static constexpr int kOriginY = 40;

    void SetUp() override {
        SchematicWndTest::SetUp();
        RegisterGuiComponents();
        Connectors(kGuiSym, {ctView, ctFloat, ctFloat, ctBoolean, ctBoolean}, {ctView, ctFloat, ctFloat});
        Connectors(kGuiObjectSym, {ctView, ctArea}, {ctView, ctFloat, ctFloat});
        Connectors(kAreaSym, {}, {ctArea});
        Connectors(kWirelessOutSym, {ctView}, {});
        Connectors(kWirelessInSym, {}, {ctView});
        BuildPanel();
    }

    CSymbol* Connectors(int typeId, std::vector<int> ins, std::vector<int> outs) {
        CSymbol* s = MakeSymbol(typeId, -1, -1);
        for (size_t i = 0; i < ins.size(); ++i)
            s->AddInput(ins[i], 0, float(1 + 2 * i), "");
        for (size_t i = 0; i < outs.size(); ++i)
            s->AddOutput(outs[i], 6, float(1 + 2 * i), "");
        return s;
    }

    void BuildPanel() {
        m_module = AddModule(Root(), 4, 4);
        m_module->m_caption = "Panel";
        m_gui = new CInstModStart(m_synth.get(), m_module, Symbols()[kGuiSym], 2, 2, true);
        m_module->GetContents()->AddInst(m_gui);
        m_gui->m_flags = 0;
        m_gui->m_panelWidth = 30;
        m_gui->m_panelHeight = 20;
        m_gui->SetArea(1.0f, 1.0f, 24.0f, 16.0f, false);
        m_module->UpdatePanel();

        m_a = AddObject(m_module, m_gui, 2, 2, 6, 4);
        m_b = AddObject(m_module, m_gui, 4, 3, 6, 4);
        m_c = AddObject(m_module, m_gui, 5, 4, 4, 2);
        m_g = AddObject(m_module, m_gui, 14, 2, 4, 3);

        m_out = new CInstWirelessOut(m_synth.get(), m_module, Symbols()[kWirelessOutSym], 2, 30);
        m_out->m_caption = "Sub";
        m_module->GetContents()->AddInst(m_out);
        m_out->SetInputType(0, ctView);
        Link(m_module, m_gui, 0, m_out, 0);

        m_knobs = AddModule(m_module, 40, 4);
        m_knobs->m_caption = "Knobs";
        m_knobsIn = AddReceiver(m_knobs);
        m_d = AddObject(m_knobs, m_knobsIn, 2, 10, 3, 3);
        m_e = AddObject(m_knobs, m_knobsIn, 6, 10, 3, 3);
        m_meter = AddModule(m_module, 40, 20);
        m_meter->m_caption = "Meter";
        m_meterIn = AddReceiver(m_meter);
        m_f = AddObject(m_meter, m_meterIn, 12, 10, 4, 4);
        m_out->Relink();
    }

    // A GUI object at (x, y) of the panel, w x h grid units, on the View output of from.
    CInstGuiObject* AddObject(CInstCustom* module, CInst* from, float x, float y, float w, float h) {
        auto* object = new CInstGuiObject(m_synth.get(), module, Symbols()[kGuiObjectSym], 0, 0);
        module->GetContents()->AddInst(object);
        auto* size = new CAreaSource(m_synth.get(), module, Symbols()[kAreaSym], 0, 0);
        module->GetContents()->AddInst(size);
        size->m_area = Area{x, y, w, h};
        Link(module, size, 0, object, 1);
        Link(module, from, 0, object, 0);
        object->m_posX = x;
        object->m_posY = y;
        size->m_object = object;
        return object;
    }
    CInstWirelessIn* AddReceiver(CInstCustom* module) {
        auto* in = new CInstWirelessIn(m_synth.get(), module, Symbols()[kWirelessInSym], 0, 0);
        in->m_caption = "Sub";
        module->GetContents()->AddInst(in);
        in->SetOutputType(0, ctView);
        return in;
    }

    // Panel pixel (px, py) as content pixels at kZoom.
    static POINT At(float px, float py) { return POINT{LONG(float(kOriginX) + px), LONG(float(kOriginY) + py)}; }
    // The middle of panel grid square (gx, gy) at kZoom, as content pixels.
    static POINT AtGrid(float gx, float gy) { return At(gx * kZoom + kZoom / 2, gy * kZoom + kZoom / 2); }

    static GuiItem Item(CInstGuiObject* object) { return GuiItem(object); }
    static std::vector<GuiItem> Items(std::initializer_list<CInstGuiObject*> objects) {
        std::vector<GuiItem> items;
        for (CInstGuiObject* o : objects)
            items.emplace_back(o);
        return items;
    }
    GuiGroup KnobsGroup() const { return GuiGroup(m_knobsIn, m_out); }
    GuiGroup MeterGroup() const { return GuiGroup(m_meterIn, m_out); }

    CInstCustom* m_module = nullptr;
    CInstModStart* m_gui = nullptr;
    CInstGuiObject* m_a = nullptr;
    CInstGuiObject* m_b = nullptr;
    CInstGuiObject* m_c = nullptr;
    CInstGuiObject* m_g = nullptr;
    CInstWirelessOut* m_out = nullptr;
    CInstCustom* m_knobs = nullptr;
    CInstWirelessIn* m_knobsIn = nullptr;
    CInstGuiObject* m_d = nullptr;
    CInstGuiObject* m_e = nullptr;
    CInstCustom* m_meter = nullptr;
    CInstWirelessIn* m_meterIn = nullptr;
    CInstGuiObject* m_f = nullptr;
};

} // namespace paneledit
