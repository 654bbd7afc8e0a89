// A module with a Module GUI whose View output feeds test controls: each control has a position
// and a size, logs the mouse records it is offered (kind and the point as it sees it), takes the
// mouse on a left press inside itself and gives it back on the captured release.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/gui/gui_components.h"
#include "components/gui/module_gui.h"
#include "model/connector_types.h"
#include "model/module_fixture.h"
#include "model/mouse_event.h"
#include "platform/gfx/graphics.h"

namespace paneltest {

using moduletest::ModuleTest;
using moduletest::Symbols;

struct Seen {
    int kind;
    float x, y;
};

// Its place in the view is held in m_left and m_top, in grid units, while the base class is put at
// (0, 0). The overridden L2R_TriggerId overloads serve the mouse, the drawing and the hit test.
class CTestControl : public CInstDrawBase {
public:
    CTestControl(CSynth* synth, CInstCustom* parent, CSymbol* symbol, float x, float y, float w, float h)
        : CInstDrawBase(synth, parent, symbol, 0, 0), m_left(x), m_top(y), m_width(w), m_height(h) {}
    using CInstDrawBase::L2R_TriggerId;

    // The record is logged before the point is tested, so presses outside the control show up too.
    // The edges count as inside: with a width of 10, x = 0 and x = 10 both hit.
    void L2R_TriggerId(int id, MouseEventRecord* r, int) override {
        const float x = r->x - m_left;
        const float y = r->y - m_top;
        m_seen.push_back({r->kind, x, y});
        m_order.push_back(this);
        const bool inside = x >= 0 && x <= m_width && y >= 0 && y <= m_height;
        if (r->kind == kMouseLeftDown && inside && m_take) {
            r->handled = 1;
            r->stop = 1;
            // The capture goes up through input 0, so the control must be linked before it is
            // pressed. The release below depends on neither the point nor m_take.
            GetInput(0)->R2L_CaptureMouse(id);
        } else if (r->kind == kMouseLeftUpCaptured) {
            GetInput(0)->R2L_ReleaseMouse(id);
        }
    }
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* record,
                       const gfx::RectF* clip) override {
        ++m_draws;
        // Nothing is filled without a Graphics or while the colour is fully transparent, as it is
        // by default. The offset is taken off after scaling: left 3 at scale 8 with x = 4 starts
        // at pixel 20.
        if (g && m_fill.GetA() > 0)
            g->FillRectangle(gfx::SolidBrush(m_fill), m_left * scale - x, m_top * scale - y, m_width * scale,
                             m_height * scale);
        m_lastScale = scale;
        m_lastX = x;
        // A draw without a clip leaves the clip of an earlier draw in place.
        if (clip)
            m_lastClip = *clip;
        CInstDrawBase::L2R_TriggerId(id, g, x, y, scale, in, record, clip);
    }
    bool L2R_TriggerId(BYTE, CObject*, float x, float y, int) override {
        x -= m_left;
        y -= m_top;
        return x >= 0 && x <= m_width && y >= 0 && y <= m_height;
    }
    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (const Seen& s : m_seen)
            kinds.push_back(s.kind);
        return kinds;
    }
    static std::vector<CTestControl*>& Order() { return m_order; }

    float m_left, m_top, m_width, m_height;
    gfx::Color m_fill{0, 0, 0, 0};
    bool m_take = true; // a left press inside takes the mouse and stops the record
    int m_draws = 0;
    float m_lastScale = 0, m_lastX = 0;
    gfx::RectF m_lastClip;
    std::vector<Seen> m_seen;
    // One list shared by the controls, so a test can read in which order several of them were
    // offered a record. It outlives a test, so SetUp empties it to drop pointers to earlier
    // controls.
    static inline std::vector<CTestControl*> m_order;
};

// Answers an Area, a Boolean and a Float pull.
class CSource : public CInst {
public:
    using CInst::CInst;
    // Hands out the address of the member, so a test changes the next answer by writing to m_area.
    Area* R2L_GetArea(int, int) override { return &m_area; }
    bool R2L_GetBoolean(int, int) override { return m_bool; }
    float R2L_GetFloat(int, int) override { return m_float; }
    Area m_area;
    bool m_bool = false;
    float m_float = 0;
};

class PanelTest : public ModuleTest {
protected:
    static constexpr int kControl = 320; // View in, View out
    static constexpr int kGuiSym = 16;
    static constexpr int kPropsSym = 400;
    static constexpr int kGuiObjectSym = 146;
    static constexpr int kSourceSym = 321; // Area, Boolean, Float outputs

    void SetUp() override {
        ModuleTest::SetUp();
        CTestControl::Order().clear();
        Connectors(kControl, {ctView}, {ctView});
        Connectors(kGuiSym, {ctView, ctFloat, ctFloat, ctBoolean, ctBoolean}, {ctView, ctFloat, ctFloat});
        Connectors(kPropsSym, {ctView, ctFloat, ctFloat, ctBoolean}, {ctView, ctFloat, ctFloat});
        Connectors(kGuiObjectSym, {ctView, ctArea}, {ctView, ctFloat, ctFloat});
        Connectors(kSourceSym, {}, {ctArea, ctBoolean, ctFloat});
        RegisterGuiComponents();
        m_module = AddModule(Root(), 10, 4);
        // The GUI is built from the symbol set up above, so the Connectors calls have to come
        // first.
        m_gui = new CInstModStart(m_synth.get(), m_module, Symbols()[kGuiSym], 2, 2, true);
        m_module->GetContents()->AddInst(m_gui);
    }

    // Connectors stand 2 units apart: three inputs lie at 1, 3 and 5.
    CSymbol* Connectors(int typeId, std::vector<int> ins, std::vector<int> outs) {
        CSymbol* s = MakeSymbol(typeId, -1, -1);
        for (size_t i = 0; i < ins.size(); ++i)
            s->AddInput(ins[i], 0, float(1 + 2 * i), "");
        for (size_t i = 0; i < outs.size(); ++i)
            s->AddOutput(outs[i], 6, float(1 + 2 * i), "");
        return s;
    }
    // Output 0 of the given component feeds the new control. A control has a View output itself,
    // so passing one as the source makes a chain.
    CTestControl* AddControl(CInst* from, float x, float y, float w, float h, CInstCustom* module = nullptr) {
        module = module ? module : m_module;
        auto* c = new CTestControl(m_synth.get(), module, Symbols()[kControl], x, y, w, h);
        module->GetContents()->AddInst(c);
        Link(module, from, 0, c, 0);
        return c;
    }
    // The source is left unlinked; the test wires output 0 for the Area, 1 for the Boolean or 2
    // for the Float.
    CSource* AddSource(CInstCustom* module = nullptr) {
        module = module ? module : m_module;
        auto* c = new CSource(m_synth.get(), module, Symbols()[kSourceSym], 0, 0);
        module->GetContents()->AddInst(c);
        return c;
    }
    // A record at a point of the view that shows the module (grid units).
    static MouseEventRecord Record(int kind, float x, float y) {
        MouseEventRecord r;
        r.kind = kind;
        r.x = r.panelX = x;
        r.y = r.panelY = y;
        r.scale = 8;
        return r;
    }
    void Send(int kind, float x, float y) {
        // The record is local, so the handled and stop marks set on it are lost on return; a test
        // that needs them makes its own with Record.
        MouseEventRecord r = Record(kind, x, y);
        m_gui->MouseEvent(&r);
    }

    CInstCustom* m_module = nullptr;
    CInstModStart* m_gui = nullptr;
};

} // namespace paneltest
