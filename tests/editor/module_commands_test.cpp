// The module commands and sync commands of the window, their update handlers, and the
// Synchronise Painter.
#include "components/gui/gui_components.h"
#include "components/gui/module_gui.h"
#include "editor/editor_fixture.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "platform/ui/cmd_ui.h"

namespace {

using namespace editortest;

// Runs the window's module and sync commands against small modules and checks the modules, the
// command states and the undo steps that result. Tests write the selection straight into the
// modifier, call a command or update handler on the window, then read sync numbers and flags
// through CInstRef. Undo is part of what is checked: a command that should do nothing must leave
// nothing to undo, and one that acts must come back in the expected number of steps. The painter
// tests also depend on order, since the source must be selected before the painter is switched on
// and the target before each click.
class ModuleCommandsTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        RegisterGuiComponents();
        MakeSymbol(16, ctView, ctView);
        // The flash wait is a static shared by all tests, so the old function is kept for
        // TearDown. The empty replacement returns at once, and a painter click then runs through
        // its flash without waiting.
        m_flashWait = CSchematicModifier::s_flashWait;
        CSchematicModifier::s_flashWait = [] {};
    }
    void TearDown() override {
        CSchematicModifier::s_flashWait = m_flashWait;
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // contentsX places the inner component, and that position counts as structure: two modules
    // built with 2 are identical, while one built with 4 does not match them. The module's own x
    // and y make no difference to this.
    CInstCustom* Module(int x, int y, int contentsX = 2) {
        CInstCustom* m = AddModule(Root(), x, y);
        Add(m, kFloatPair, contentsX, 2);
        return m;
    }
    // Module plus a front panel of 10 x 6 with the area (2, 1, 6, 4). The start component goes
    // into the module's contents before it is sized, and UpdatePanel comes last, when size and
    // area are set.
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
    // Counts by undoing, so the model is back at its earliest recorded state afterwards. Check the
    // result of a command before calling this, and the restored state after it.
    int UndoSteps() {
        int n = 0;
        while (m_wnd->CanUndo()) {
            m_wnd->Undo();
            ++n;
        }
        return n;
    }

    void (*m_flashWait)() = nullptr;
};

using Handler = void (CSchematicWnd::*)(CCmdUI*);

TEST_F(ModuleCommandsTest, UpdateHandlersOverNoneOneAndTwoModules) {
    CInstCustom* a = PanelModule(2, 2);
    CInstCustom* b = PanelModule(30, 2);
    // Just one of the two has a sync number. With a selected alone "auto sync" is therefore
    // checked, and with both selected "unsync" is still enabled because one member is enough.
    CInstRef(a).SetSyncId(3);
    // Both modules start with panel editing off and hidden in the parent. ToggleShowInParent flips
    // the state, so it is called only on a module that is shown now.
    for (CInstCustom* m : {a, b}) {
        m->m_bEditPanel = 0;
        if (CInstRef(m).IsShownInParent())
            CInstRef(m).ToggleShowInParent();
    }
    const std::vector<CInstRef> selections[3] = {{}, {a}, {a, b}};
    struct Row {
        const char* name;
        Handler handler;
        bool enabled[3];
        int check[3]; // -1: not set
    };
    // The columns stand for none, one and two selected modules. Enabled and checked are
    // independent: "front panel" with one module is disabled yet checked, so the menu shows the
    // state even where the command is not offered.
    const Row rows[] = {
        {"edit panel", &CSchematicWnd::OnUpdateToggleEditPanel, {false, true, true}, {0, 0, 0}},
        {"show in parent", &CSchematicWnd::OnUpdateToggleShowInParent, {false, true, true}, {0, 0, 0}},
        {"minimise", &CSchematicWnd::OnUpdateToggleMinimise, {false, true, true}, {0, 1, 0}},
        {"panel fixed", &CSchematicWnd::OnUpdatePanelFixed, {false, false, false}, {0, 0, 0}},
        {"create VST", &CSchematicWnd::OnUpdateCreateVst, {false, false, false}, {-1, -1, -1}},
        {"front panel", &CSchematicWnd::OnUpdateToggleAutoGui, {false, false, false}, {0, 1, 0}},
        {"properties", &CSchematicWnd::OnUpdateToggleAutoPropertiesGui, {false, true, false}, {0, 0, 0}},
        {"make property", &CSchematicWnd::OnUpdateMakeProperty, {false, false, false}, {0, 0, 0}},
        {"purgeable", &CSchematicWnd::OnUpdateTogglePurgeable, {false, true, false}, {0, 0, 0}},
        {"create standalone", &CSchematicWnd::OnUpdateCreateStandalone, {false, true, false}, {-1, -1, -1}},
        {"unsync", &CSchematicWnd::OnUpdateUnsyncSelection, {false, true, true}, {-1, -1, -1}},
        {"unsync group", &CSchematicWnd::OnUpdateUnsyncGroupOfSelected, {false, true, false}, {-1, -1, -1}},
        {"sync identical", &CSchematicWnd::OnUpdateSyncIdenticalModules, {false, true, false}, {0, 0, 0}},
        {"sync painter", &CSchematicWnd::OnUpdateSyncPainter, {false, true, false}, {0, 0, 0}},
        {"auto sync", &CSchematicWnd::OnUpdateToggleAutoSync, {false, true, false}, {0, 1, 0}},
    };
    for (const Row& row : rows)
        for (int k = 0; k < 3; ++k) {
            // Names the row and column in a failure message, as all 45 combinations run through
            // the same expectations.
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(k) + " selected");
            M()->m_selection = selections[k];
            CCmdUI ui;
            (m_wnd.get()->*row.handler)(&ui);
            // Fails for a handler that returns without calling Enable, which a comparison with the
            // expected value alone could miss when both happen to agree.
            EXPECT_TRUE(ui.m_enableSet);
            EXPECT_EQ(ui.m_enabled, row.enabled[k]);
            EXPECT_EQ(ui.m_check, row.check[k]);
            if (row.handler == &CSchematicWnd::OnUpdateCreateVst) {
                EXPECT_TRUE(ui.m_textSet) << "the text is set even when disabled";
                EXPECT_EQ(ui.m_text, CString("Create VST/VSTi..."));
            }
        }
}

TEST_F(ModuleCommandsTest, SingleModuleCommandsIgnoreTwoModules) {
    CInstCustom* a = PanelModule(2, 2);
    CInstCustom* b = PanelModule(30, 2);
    // The two start out different on purpose. Flipping each by itself would give 0 and 1; the
    // command has to bring both to 1.
    a->m_bEditPanel = 1;
    b->m_bEditPanel = 0;
    M()->m_selection = {CInstRef(a), CInstRef(b)};
    m_wnd->ToggleAutoPropertiesGui();
    m_wnd->ToggleAutoGui();
    m_wnd->MakeProperty();
    m_wnd->TogglePurgeable();
    m_wnd->ToggleAutoSync();
    EXPECT_FALSE(m_wnd->CanUndo());
    EXPECT_FALSE(CInstRef(a).IsLeftOutModule() || CInstRef(b).IsLeftOutModule());
    m_wnd->ToggleEditPanel();
    EXPECT_TRUE(a->m_bEditPanel && b->m_bEditPanel) << "both to the same new state";
    EXPECT_FALSE(m_wnd->CanUndo()) << "not undoable";

    M()->m_selection = {CInstRef(a)};
    m_wnd->TogglePurgeable();
    EXPECT_TRUE(CInstRef(a).IsLeftOutModule());
    // UndoSteps also takes the purgeable change back, which the next line relies on.
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_FALSE(CInstRef(a).IsLeftOutModule());
}

// ==== Sync commands =============================================================================

TEST_F(ModuleCommandsTest, SyncIdenticalThenUnsyncTheGroup) {
    CInstCustom* a = Module(2, 2);
    CInstCustom* b = Module(20, 2);
    CInstCustom* c = Module(40, 2);
    CInstCustom* different = Module(60, 2, 4);
    M()->m_selection = {CInstRef(a)};
    m_wnd->SyncIdenticalModules();
    const WORD n = CInstRef(a).GetSyncId();
    ASSERT_NE(n, 0) << "the module got a number first";
    EXPECT_EQ(CInstRef(b).GetSyncId(), n);
    EXPECT_EQ(CInstRef(c).GetSyncId(), n);
    EXPECT_EQ(CInstRef(different).GetSyncId(), 0);

    m_wnd->UnsyncGroupOfSelected();
    EXPECT_EQ(CInstRef(a).GetSyncId(), n) << "the selected module keeps its number";
    EXPECT_EQ(CInstRef(b).GetSyncId(), 0);
    EXPECT_EQ(CInstRef(c).GetSyncId(), 0);
    // The selection is still a, which kept its number, so the handler shows the check although no
    // other module shares that number now.
    CCmdUI ui;
    m_wnd->OnUpdateToggleAutoSync(&ui);
    EXPECT_EQ(ui.m_check, 1);

    m_wnd->Undo();
    EXPECT_EQ(CInstRef(b).GetSyncId(), n) << "one undo step for the whole group";
    EXPECT_EQ(CInstRef(c).GetSyncId(), n);
    m_wnd->Undo();
    EXPECT_EQ(CInstRef(b).GetSyncId(), 0);
    EXPECT_EQ(CInstRef(c).GetSyncId(), 0);
    EXPECT_EQ(CInstRef(a).GetSyncId(), 0) << "the fresh number goes with the undo";
    EXPECT_FALSE(m_wnd->CanUndo());

    M()->m_selection = {CInstRef(different)};
    m_wnd->SyncIdenticalModules();
    EXPECT_EQ(CInstRef(different).GetSyncId(), 0) << "nothing identical: no lone number";
    EXPECT_FALSE(m_wnd->CanUndo());
    // Numbers set directly on the modules record no undo step. They rebuild a synced pair for the
    // last part, as the undos above put every number back to 0.
    CInstRef(a).SetSyncId(n);
    CInstRef(b).SetSyncId(n);

    M()->m_selection = {CInstRef(a), CInstRef(b)};
    m_wnd->UnsyncSelection();
    EXPECT_EQ(CInstRef(a).GetSyncId(), 0);
}

TEST_F(ModuleCommandsTest, SyncPainterSequences) {
    CInstCustom* source = Module(2, 2);
    CInstCustom* copy = Module(20, 2);
    CInstCustom* other = Module(40, 2, 4);

    // The painter needs exactly one source, so with two selected the toggle is ignored.
    M()->m_selection = {CInstRef(source), CInstRef(copy)};
    m_wnd->ToggleSyncPainter();
    EXPECT_FALSE(m_wnd->m_bSyncPainter) << "two selected: the painter stays off";

    M()->m_selection = {CInstRef(source)};
    m_wnd->ToggleSyncPainter();
    ASSERT_TRUE(m_wnd->m_bSyncPainter);
    EXPECT_EQ(m_wnd->m_syncPainterSource, CInstRef(source));

    // Selects the module first and then reports the click, because SyncPainterClick works on the
    // current selection.
    auto click = [&](CInstCustom* m) {
        M()->m_selection = {CInstRef(m)};
        m_wnd->SyncPainterClick();
    };
    click(copy);
    EXPECT_NE(CInstRef(copy).GetSyncId(), 0);
    EXPECT_TRUE(CInstRef(copy).HasSameSyncId(CInstRef(source)));
    click(copy);
    EXPECT_EQ(CInstRef(copy).GetSyncId(), 0) << "the second click takes it out again";
    click(other);
    EXPECT_EQ(CInstRef(other).GetSyncId(), 0) << "another structure: nothing";
    EXPECT_TRUE(m_wnd->m_bSyncPainter) << "the sync action keeps the painter";
    EXPECT_EQ(M()->GetSelection().front().m_flag, 0) << "the flash is over";

    // The first undo takes back the second click, so copy is synced again; the next one takes back
    // the first click.
    m_wnd->Undo();
    EXPECT_TRUE(CInstRef(copy).HasSameSyncId(CInstRef(source)));
    m_wnd->Undo();
    EXPECT_EQ(CInstRef(copy).GetSyncId(), 0);
    EXPECT_FALSE(m_wnd->CanUndo()) << "two clicks, two steps; the other structure none";

    // The source is selected again because the clicks left other selected. It also stays selected
    // for the two toggles at the end, which switch the painter on and off.
    M()->m_selection = {CInstRef(source)};
    m_wnd->TogglePurgeable();
    EXPECT_FALSE(m_wnd->m_bSyncPainter) << "an action that does not keep the painter ends it";
    EXPECT_FALSE(m_wnd->m_syncPainterSource.IsValid());

    m_wnd->ToggleSyncPainter();
    ASSERT_TRUE(m_wnd->m_bSyncPainter);
    m_wnd->ToggleSyncPainter();
    EXPECT_FALSE(m_wnd->m_bSyncPainter);
}

TEST_F(ModuleCommandsTest, PainterTakesPlainClicksOnModules) {
    CInstCustom* source = Module(2, 2);
    CInstCustom* copy = Module(20, 2);
    M()->m_selection = {CInstRef(source)};
    m_wnd->ToggleSyncPainter();
    ASSERT_TRUE(m_wnd->m_bSyncPainter);
    const float z = M()->GetZoom();
    // Goes through the real mouse handlers, unlike the painter test above. It presses and releases
    // at the centre of the module's box, converted from content to client pixels so that it also
    // holds in a scrolled view.
    auto clickOn = [&](CInstCustom* m, UINT flags) {
        const gfx::RectF r = M()->ContentRectToClient(CInstRef(m).GetRect(z));
        const POINT p{LONG(r.X + r.Width / 2), LONG(r.Y + r.Height / 2)};
        m_wnd->OnLButtonDown(flags, p);
        m_wnd->OnLButtonUp(flags, p);
    };
    clickOn(copy, MK_CONTROL);
    EXPECT_EQ(CInstRef(copy).GetSyncId(), 0) << "Ctrl held: no painting";
    clickOn(copy, 0);
    EXPECT_TRUE(CInstRef(copy).HasSameSyncId(CInstRef(source)));
    EXPECT_TRUE(m_wnd->m_bSyncPainter);
}

} // namespace
