// The bar of icons under the selection and the connector tags of the single selected component:
// what the bar offers, its cells and hit test, and both drawn in the window (images kept in the
// artefacts folder).
#include <memory>

#include "components/gui/gui_components.h"
#include "components/gui/module_gui.h"
#include "editor/editor_fixture.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/gfx/graphics.h"

namespace {

using namespace editortest;

// Puts components and modules into a schematic window, writes the modifier's selection directly
// and checks what follows from it: the action codes, the cells laid out for them, the hit test
// over those cells and the pixels drawn. Codes and bar rectangles depend on the current selection,
// so they have to be asked for while the selection they belong to is set. The rectangles are in
// content coordinates, and tests convert them with ContentRectToClient before reading pixels from
// the window.
constexpr int kLabelled = 330; // Float input "gain", Float output "level", an unnamed input

class ActionBarTest : public SchematicWndTest {
protected:
    // The base goes first, so the GUI classes and the extra symbols are added to a fixture that
    // already stands. Symbol 16 is the one PanelModule builds its front on.
    void SetUp() override {
        SchematicWndTest::SetUp();
        RegisterGuiComponents();
        MakeSymbol(16, ctView, ctView);
        auto s = std::make_unique<CSymbol>(&SymbolRegistry);
        s->m_typeId = kLabelled;
        s->m_name = "Probe";
        s->SetBounds(-1, 0, 8, 6);
        // Pins are numbered with the inputs first, in the order added: 0 is "gain", 1 the unnamed
        // input, 2 the output "level". The tag test relies on these numbers.
        s->AddInput(2, 0, 1, "gain");
        s->AddInput(2, 0, 3, "");
        s->AddOutput(2, 6, 1, "level");
        // The table gets a bare pointer while m_symbols owns the symbol, so get() has to come
        // before the move empties s.
        Symbols()[kLabelled] = s.get();
        m_symbols.push_back(std::move(s));
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    CInstCustom* Module(int x, int y) {
        CInstCustom* m = AddModule(Root(), x, y);
        Add(m, kFloatPair, 2, 2);
        return m;
    }
    // UpdatePanel comes last, once the front is in the module and has its size and area.
    CInstCustom* PanelModule(int x, int y) {
        CInstCustom* m = Module(x, y);
        auto* front = new CInstModStart(m_synth.get(), m, Symbols()[16], 2, 8, true);
        m->GetContents()->AddInst(front);
        front->m_panelWidth = 10;
        front->m_panelHeight = 6;
        front->SetArea(2.0f, 1.0f, 6.0f, 4.0f, false);
        m->UpdatePanel();
        return m;
    }
    // Leaves the selection in place after the call; the next case replaces it.
    std::vector<WORD> Codes(std::vector<CInstRef> selection) {
        M()->m_selection = std::move(selection);
        return M()->GetActionCodes();
    }
};

TEST_F(ActionBarTest, OfferedCodesFollowTheSelection) {
    CInst* a = AddProbe(Root(), kFloatPair, 2, 2);
    CInst* b = AddProbe(Root(), kFloatPair, 20, 2);
    CInstCustom* plainModule = Module(2, 20);
    CInstCustom* locked = Module(20, 20);
    locked->SetType543Flag(true);
    CInstCustom* panel = PanelModule(40, 20);
    // The connectors are arranged after both stream components are in. The assertion below guards
    // the set-up: without stream connectors alone, the case would not test what its name says.
    CInstCustom* stream = Module(2, 40);
    Add(stream, 75, 0, 6); // Mono module input
    Add(stream, 76, 10, 6); // Mono module output
    stream->ArrangeConnectors();
    ASSERT_TRUE(CInstRef(stream).HasOnlyStreamConnectors());

    struct Case {
        const char* what;
        std::vector<CInstRef> selection;
        std::vector<WORD> codes;
    };
    // The order of the codes counts too. Against the plain module, the lock takes away 2, 8 and
    // 12, the front panel puts 13 in place of 12 and adds 7 and 6, and stream connectors add 10.
    // Selecting a component along with the panel module drops 1, 2, 8, 13 and 14 and brings in 4.
    const Case cases[] = {
        {"nothing", {}, {0}},
        {"one component", {a}, {0, 1, 3}},
        {"two components", {a, b}, {0, 3, 4}},
        {"a module that can be opened", {plainModule}, {0, 1, 2, 3, 5, 8, 12, 14}},
        {"a locked module", {locked}, {0, 1, 3, 5, 14}},
        {"a module with a front panel", {panel}, {0, 1, 2, 3, 5, 8, 13, 7, 6, 14}},
        {"a module of stream connectors", {stream}, {0, 1, 2, 3, 5, 8, 12, 10, 14}},
        {"a module and a component", {a, panel}, {0, 3, 4, 5, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Codes(c.selection), c.codes);
    }

    // This selection offers {0, 3, 4}, so the valid indexes are 0 to 2 and a step outside on
    // either side gives -1.
    M()->m_selection = {CInstRef(a), CInstRef(b)};
    EXPECT_EQ(M()->GetActionCode(0), 0);
    EXPECT_EQ(M()->GetActionCode(2), 4);
    EXPECT_EQ(M()->GetActionCode(3), -1) << "the index equal to the count";
    EXPECT_EQ(M()->GetActionCode(-1), -1);
    // Names go by code and not by place in the bar: 9 has a name although no selection above
    // offers it. The codes 16 and -1 give an empty text.
    EXPECT_EQ(M()->GetActionName(9), CString("Create VST"));
    EXPECT_EQ(M()->GetActionName(13), CString("Toggle Minimize"));
    EXPECT_TRUE(M()->GetActionName(16).IsEmpty());
    EXPECT_TRUE(M()->GetActionName(-1).IsEmpty());
}

TEST_F(ActionBarTest, CellsLieUnderTheSelectionAndAnswerTheHitTest) {
    CInst* a = AddProbe(Root(), kFloatPair, 4, 4);
    CInst* b = AddProbe(Root(), kFloatPair, 20, 4);
    const float z = M()->GetZoom();
    // GetActionCodes still gives {0} for an empty selection, so the hit test has to turn this case
    // away despite the one code.
    EXPECT_EQ(M()->ActionIndexAt(4 * z, 10 * z), -1) << "nothing selected: no bar";
    M()->m_selection = {CInstRef(a), CInstRef(b)};
    const gfx::RectF area = M()->GetSelectionArea(true);
    const gfx::RectF c2 = M()->GetActionCellRectAt(2);
    // Half a unit of margin and two cells of 2 * z each lie to the left of cell 2.
    EXPECT_FLOAT_EQ(c2.X, area.X + z / 2 + 4 * z);
    EXPECT_FLOAT_EQ(c2.Y, area.GetBottom() + 1);
    EXPECT_FLOAT_EQ(c2.Width, 2 * z);
    EXPECT_FLOAT_EQ(c2.Height, 2 * z);
    const gfx::RectF bar = M()->GetActionBarRect(10, 20);
    // Three codes at two units each and 2.5 fixed units make a bar 8.5 * z wide.
    EXPECT_FLOAT_EQ(bar.Width, z * (2 * 3 + 2.5f));
    EXPECT_FLOAT_EQ(bar.Height, 2 * z + 2);

    struct Probe {
        float x, y;
        int index;
    };
    const gfx::RectF c0 = M()->GetActionCellRectAt(0);
    // Cells are half open: cell 0 runs from X to just under X + 2 * z, so the point at exactly X +
    // 2 * z is already in cell 1.
    const Probe probes[] = {
        {c0.X, c0.Y, 0},                       // left and top edges belong to the cell
        {c0.X - 0.5f, c0.Y + 1, -1},           // the bar's margin
        {c0.GetRight(), c0.Y + 1, 1},          // the right edge is the next cell's
        {c2.GetRight() - 0.1f, c2.GetBottom() - 0.1f, 2},
        {c2.GetRight() + 0.1f, c2.Y + 1, -1},  // past the last cell
        {c0.X + 1, c0.GetBottom(), -1},        // below the cells
        {c0.X + 1, c0.Y - 0.5f, -1},           // above: the selection
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(M()->ActionIndexAt(p.x, p.y), p.index);
    }
}

TEST_F(ActionBarTest, BarIsDrawnUnderTheSelection) {
    CInst* a = AddProbe(Root(), kFloatPair, 4, 4);
    CInst* b = AddProbe(Root(), kFloatPair, 4, 12);
    CInstCustom* m = PanelModule(20, 4);
    struct Shot {
        const char* file;
        std::vector<CInstRef> selection;
    };
    const Shot shots[] = {
        {"action_bar_one_component.png", {a}},
        {"action_bar_one_module.png", {m}},
        {"action_bar_several_components.png", {a, b}},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.file);
        M()->m_selection = s.selection;
        // Area and y are worked out while the selection is set, because it is cleared next for the
        // reference picture. The height y lies z / 2 + 1 pixels below the selection, inside the
        // bar's height of 2 * z + 2.
        const gfx::RectF area = M()->ContentRectToClient(M()->GetSelectionArea(true));
        const float z = M()->GetZoom();
        const int y = int(area.GetBottom() + z / 2 + 1);
        M()->m_selection.clear();
        m_wnd->RedrawNow();
        // Taken without a bar, four pixels left of where the outline will be. The same pixel is
        // read again after drawing and must not have changed.
        const gfx::Color background = Pixel(*m_wnd, int(area.X) - 4, y);
        M()->m_selection = s.selection;
        m_wnd->RedrawNow();
        SaveArtefact(s.file);
        // The left edge of the outline: white; outside it the picture is as without the bar.
        const gfx::Color edge = Pixel(*m_wnd, int(area.X), y);
        const gfx::Color inside = Pixel(*m_wnd, int(area.X) + 3, y);
        EXPECT_GE(edge.GetR(), 250);
        EXPECT_GE(edge.GetB(), 250);
        EXPECT_LT(inside.GetR(), edge.GetR()) << "the fill is lighter than the background, darker than the edge";
        EXPECT_GT(inside.GetR(), Pixel(*m_wnd, int(area.X) - 4, y).GetR());
        EXPECT_TRUE(Same(Pixel(*m_wnd, int(area.X) - 4, y), background));
        // The first icon's grey strokes inside the cell.
        const gfx::RectF cell = M()->ContentRectToClient(M()->GetActionCellRectAt(0));
        // A red value under 140 anywhere in the cell is enough: the scan asks whether strokes are
        // there, not what shape they have.
        bool dark = false;
        for (int px = int(cell.X); px < int(cell.GetRight()); ++px)
            for (int py = int(cell.Y); py < int(cell.GetBottom()); ++py)
                dark = dark || Pixel(*m_wnd, px, py).GetR() < 140;
        EXPECT_TRUE(dark) << "the Delete cross";
    }
}

TEST_F(ActionBarTest, EveryIconAtTwoZooms) {
    const int cell = 40;
    gfx::Bitmap sheet(16 * cell, 2 * cell);
    gfx::Graphics g(&sheet);
    // The last loop takes a pixel of any other colour as drawn, so the fill here and the colour
    // compared there have to stay the same.
    g.FillRectangle(gfx::SolidBrush(gfx::Color(255, 170, 255, 255)), 0.0f, 0.0f, float(16 * cell), float(2 * cell));
    CInstCustom* m = PanelModule(4, 4);
    M()->m_selection = {CInstRef(m)};
    for (int row = 0; row < 2; ++row) {
        // At zoom 8 an icon is 16 pixels wide and starts 12 pixels into its square; at zoom 16 it
        // is 32 wide and starts 4 in. Code 3 in the second row thus begins at x = 120 + 4 = 124.
        const float z = row == 0 ? 8.0f : 16.0f;
        M()->SetZoom(z);
        const gfx::Pen pen(gfx::Color(255, 64, 64, 64), 0.2f * z);
        for (int code = 0; code < 16; ++code) {
            const float side = 2 * z;
            const gfx::RectF r(float(code * cell) + (float(cell) - side) / 2, float(row * cell) + (float(cell) - side) / 2,
                               side, side);
            M()->DrawActionIcon(g, code, r, pen);
        }
    }
    // One past the last code of the loop: the call just has to return, and no expectation is tied
    // to it.
    M()->DrawActionIcon(g, 16, gfx::RectF(0, 0, 10, 10), gfx::Pen(gfx::Color(255, 0, 0, 0), 1));
    sheet.Save(testenv::ArtefactDir() + "/action_bar_icons.png");
    // Each icon puts strokes into its own square at both zooms.
    for (int row = 0; row < 2; ++row)
        for (int code = 0; code < 16; ++code) {
            // Both pixel loops stop at the first stroke found.
            bool drawn = false;
            for (int px = code * cell; px < (code + 1) * cell && !drawn; ++px)
                for (int py = row * cell; py < (row + 1) * cell && !drawn; ++py)
                    drawn = !Same(sheet.GetPixel(px, py), gfx::Color(255, 170, 255, 255));
            EXPECT_TRUE(drawn) << "code " << code << " row " << row;
        }
}

TEST_F(ActionBarTest, ConnectorTagsOfTheSingleSelectedComponent) {
    CInst* c = AddProbe(Root(), kLabelled, 16, 6);
    // Stands well clear of c, as its dark pixels inside the "gain" tag would upset the last check.
    CInst* other = AddProbe(Root(), kFloatPair, 30, 20);
    const CInstRef ref(c);
    const float z = M()->GetZoom();
    const gfx::RectF gain = M()->GetPinLabelRect(ref, 0);
    const gfx::RectF unnamed = M()->GetPinLabelRect(ref, 1);
    const gfx::RectF level = M()->GetPinLabelRect(ref, 2);
    const gfx::PointF in = ref.GetPinCentre(0, z), out = ref.GetPinCentre(2, z);
    // The gap of 1.14 units lies on the outer side of the pin: left of an input, right of an
    // output.
    EXPECT_NEAR(gain.GetRight(), in.X - 1.14f * z, 0.01f) << "the tag ends left of the input";
    EXPECT_NEAR(level.X, out.X + 1.14f * z, 0.01f);
    EXPECT_GT(gain.Width, unnamed.Width);
    EXPECT_GT(unnamed.Width, 0.86f * z) << "an empty label keeps the fixed margins";
    EXPECT_FLOAT_EQ(unnamed.Height, gain.Height);
    EXPECT_NEAR(unnamed.GetRight(), ref.GetPinCentre(1, z).X - 1.14f * z, 0.01f);
    const gfx::RectF inputs = M()->GetInputLabelsArea(ref);
    EXPECT_LE(inputs.Y, gain.Y);
    EXPECT_GE(inputs.GetBottom(), unnamed.GetBottom()) << "the unnamed connector counts in the area";
    EXPECT_FLOAT_EQ(M()->GetOutputLabelsArea(ref).X, level.X);

    M()->m_selection = {ref};
    // The tags reach beyond the component's body, so a redraw area without them could leave old
    // tag pixels behind when the selection changes.
    const gfx::RectF redraw = M()->GetSelectionRedrawArea(true);
    EXPECT_LE(redraw.X, gain.X) << "the tags are in the redraw area";
    EXPECT_GE(redraw.GetRight(), level.GetRight());
    m_wnd->RedrawNow();
    SaveArtefact("connector_tags.png");
    // Looks for a red value under 128 in a content rectangle. One pixel on each side is left out,
    // so a dark line along the edge is not taken for text.
    auto darkIn = [&](const gfx::RectF& contentRect) {
        const gfx::RectF r = M()->ContentRectToClient(contentRect);
        for (int px = int(r.X) + 1; px < int(r.GetRight()) - 1; ++px)
            for (int py = int(r.Y) + 1; py < int(r.GetBottom()) - 1; ++py)
                if (Pixel(*m_wnd, px, py).GetR() < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(darkIn(gain)) << "the label text in its tag";
    EXPECT_TRUE(darkIn(level));
    EXPECT_FALSE(darkIn(unnamed)) << "no tag for an unnamed connector";

    // The rectangle `gain` was measured earlier and still marks the right place, since c has not
    // moved.
    M()->m_selection = {ref, CInstRef(other)};
    m_wnd->RedrawNow();
    EXPECT_FALSE(darkIn(gain)) << "two selected: no tags";
}

} // namespace
