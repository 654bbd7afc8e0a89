// Drawing-chain components on a Module GUI: constant sources, a listener, symbols with the
// connectors of the real components, and builders for the usual feeds (Float to Area, Int to
// Colour, Pen, Font, StringFormat).
#pragma once
#include <optional>

#include "components/gui/draw/draw_components.h"
#include "panel_fixture.h"

namespace drawtest {

using paneltest::CTestControl;
using paneltest::PanelTest;

// One output that answers every pull with its own values.
class CConst : public CInst {
public:
    using CInst::CInst;
    // The getters ignore their arguments and read the members at the time of the pull. A test can
    // therefore change a member between two pulls and see the new value without sending anything.
    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    bool R2L_GetBoolean(int, int) override { return m_bool; }
    CString R2L_GetString(int, int, int) override { return m_text; }
    // The pointer leads into the optional itself, so tests can compare its address to prove that a
    // component passed the value through uncopied. Null stands for a source that has no colour, or
    // for areas no area.
    gfx::ARGB* R2L_GetColor(int, int) override { return m_colour ? &*m_colour : nullptr; }
    Area* R2L_GetArea(int, int) override { return m_area ? &*m_area : nullptr; }
    float m_float = 0;
    int m_int = 0;
    bool m_bool = false;
    CString m_text;
    // Empty until a test assigns it, so a fresh constant answers null; reset() brings that state
    // back in the middle of a test.
    std::optional<gfx::ARGB> m_colour;
    std::optional<Area> m_area;
};

// Logs the value sends that reach it and pulls a float from input 0 at each.
class CListener : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    // The id and input are logged before the pull, and the pull carries the same id, so the value
    // belongs to the wave being delivered. It is taken as a float whatever the linked output
    // carries; tests on pens, areas or colours look only at m_ids.
    void L2R_TriggerId(int id, int in) override {
        m_ids.push_back(id);
        m_inputs.push_back(in);
        m_values.push_back(GetInput(0)->R2L_GetFloat(id));
    }
    std::vector<int> m_ids, m_inputs;
    std::vector<float> m_values;
};

class DrawTest : public PanelTest {
protected:
    // Each kind of constant has a symbol of its own because SetUp gives each one an output of a
    // different type.
    static constexpr int kConstFloat = 322, kConstInt = 323, kConstString = 324, kConstBool = 325,
                         kConstColour = 326, kConstArea = 327, kListener = 328;

    void SetUp() override {
        PanelTest::SetUp();
        m_gui->m_panelWidth = 20;
        m_gui->m_panelHeight = 12;
        m_gui->SetArea(1, 1, 16, 10, false); // the border margin keeps the area at (1, 1) or beyond
        // The first list holds the inputs and the second the outputs. Their order fixes the
        // indexes that Link and GetInput use, so a pen (214) has its colour at 0, thickness at 1
        // and style at 2.
        Connectors(kConstFloat, {}, {ctFloat});
        Connectors(kConstInt, {}, {ctInt});
        Connectors(kConstString, {}, {ctString});
        Connectors(kConstBool, {}, {ctBoolean});
        Connectors(kConstColour, {}, {ctColour});
        Connectors(kConstArea, {}, {ctArea});
        Connectors(kListener, {ctFloat}, {});
        const int v = ctView;
        // These lists must stay in step with the input and output numbers that the tests and the
        // builders below pass as plain integers.
        Connectors(214, {ctColour, ctFloat, ctString}, {ctPen});
        Connectors(215, {ctString, ctFloat, ctString, ctString}, {ctFont});
        Connectors(216, {ctString, ctString, ctString}, {ctStringFormat});
        Connectors(54, {ctFloat, ctFloat, ctFloat, ctFloat}, {ctArea});
        Connectors(130, {ctArea}, {ctFloat, ctFloat, ctFloat, ctFloat});
        Connectors(129, {ctArea, ctTrigger}, {ctArea});
        Connectors(133, {ctArea, ctArea}, {ctArea});
        Connectors(64, {ctInt, ctInt, ctInt, ctInt}, {ctColour});
        Connectors(223, {ctColour}, {ctInt, ctInt, ctInt, ctInt});
        Connectors(404, {ctColour, ctColour}, {ctColour});
        // Drawing symbols have View as input 0 and as output 0, which is what lets Below chain
        // them without asking for an index.
        for (int id : {62, 219, 221})
            Connectors(id, {v, ctArea, ctPen}, {v});
        Connectors(98, {v, ctArea, ctPen, ctFloat}, {v});
        for (int id : {218, 220})
            Connectors(id, {v, ctArea, ctColour}, {v});
        Connectors(53, {v, ctArea, ctColour, ctFloat}, {v});
        Connectors(109, {v, ctArea, ctPen, ctFloat, ctFloat}, {v});
        Connectors(96, {v, ctArea, ctColour, ctString, ctFont, ctStringFormat}, {v});
        Connectors(224, {v, ctBoolean}, {v});
        Connectors(446, {v, ctArea, ctString, ctColour, ctColour, ctFloat}, {v});
        Connectors(447, {v, ctArea, ctString, ctColour, ctColour, ctFloat, ctFloat, ctFloat, ctFloat}, {v});
        Connectors(162, {v, ctFloat, ctFloat}, {v});
        Connectors(107, {v, ctFloat, ctFloat, ctFloat}, {v});
        Connectors(84, {v, ctFloat, ctFloat}, {v});
        Connectors(428, {v, ctArea, ctInt}, {v});
        // This one has a second output, a Float. View still comes first, so Below can hang a
        // component from it like from the others.
        Connectors(116, {v, ctFloat, ctFloat, ctFloat}, {v, ctFloat});
    }

    // Nothing checks that T fits typeId, so callers must pass a matching pair. Extra arguments go
    // to the constructor after the position. The component is handed to the module's contents, and
    // tests do not delete it.
    template <class T, class... Extra> T* Make(int typeId, Extra... extra) {
        T* c = new T(m_synth.get(), m_module, moduletest::Symbols()[typeId], 0, 0, extra...);
        m_module->GetContents()->AddInst(c);
        return c;
    }
    // Leaves the constant unlinked, for tests that set a colour or area first or that care when
    // the link is made.
    CConst* Const(int symbol) {
        auto* c = new CConst(m_synth.get(), m_module, moduletest::Symbols()[symbol], 0, 0);
        m_module->GetContents()->AddInst(c);
        return c;
    }
    CConst* Float(CInst* to, int in, float v) {
        CConst* c = Const(kConstFloat);
        // The value is set before the link is made, because a new link sends a value on and the
        // receiver may pull at once.
        c->m_float = v;
        Link(m_module, c, 0, to, in);
        return c;
    }
    CConst* Int(CInst* to, int in, int v) {
        CConst* c = Const(kConstInt);
        c->m_int = v;
        Link(m_module, c, 0, to, in);
        return c;
    }
    // Keep the returned constant to change m_text later; the next pull reads the new text.
    CConst* Text(CInst* to, int in, const char* v) {
        CConst* c = Const(kConstString);
        c->m_text = v;
        Link(m_module, c, 0, to, in);
        return c;
    }
    CConst* Bool(CInst* to, int in, bool v) {
        CConst* c = Const(kConstBool);
        c->m_bool = v;
        Link(m_module, c, 0, to, in);
        return c;
    }
    CListener* Listen(CInst* from, int out) {
        auto* l = new CListener(m_synth.get(), m_module, moduletest::Symbols()[kListener], 0, 0);
        m_module->GetContents()->AddInst(l);
        // The log is emptied after linking, so it holds just the sends that follow this call.
        Link(m_module, from, out, l, 0);
        l->m_ids.clear(); // a new link sends a value on
        l->m_inputs.clear();
        l->m_values.clear();
        return l;
    }
    // Float to Area fed by four constants, linked to input `in` of `to`.
    CInstFloatToArea* AreaTo(CInst* to, int in, float x, float y, float w, float h) {
        auto* a = Make<CInstFloatToArea>(54);
        const float v[4] = {x, y, w, h};
        for (int i = 0; i < 4; ++i)
            Float(a, i, v[i]);
        // Linked onwards last, once all four inputs are fed, so the first wave to reach `to` finds
        // a complete area.
        Link(m_module, a, 0, to, in);
        return a;
    }
    CInstIntToColour* ColourTo(CInst* to, int in, gfx::Color c) {
        auto* k = Make<CInstIntToColour>(64);
        // Alpha comes first, matching inputs 0 to 3 of the symbol: Color(255, 1, 2, 3) puts 255,
        // 1, 2 and 3 on them in that order.
        const int v[4] = {c.GetA(), c.GetR(), c.GetG(), c.GetB()};
        for (int i = 0; i < 4; ++i)
            Int(k, i, v[i]);
        Link(m_module, k, 0, to, in);
        return k;
    }
    // Builds two levels: four Int constants feed an Int to Colour, which feeds the pen beside its
    // thickness and style constants. The thickness is in grid units, since the pen multiplies it
    // by the scale of the pull.
    CInstPen* PenTo(CInst* to, int in, gfx::Color c, float thickness, const char* style = "") {
        auto* p = Make<CInstPen>(214);
        ColourTo(p, 0, c);
        Float(p, 1, thickness);
        Text(p, 2, style);
        Link(m_module, p, 0, to, in);
        return p;
    }
    // A drawing component hanging from `from`'s View output.
    template <class T, class... Extra> T* Below(CInst* from, int typeId, Extra... extra) {
        T* c = Make<T>(typeId, extra...);
        // Output 0 to input 0 is View to View, so `from` must have View as its first output.
        Link(m_module, from, 0, c, 0);
        return c;
    }
};

} // namespace drawtest
