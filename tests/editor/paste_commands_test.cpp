// Components created by key, the synchronised paste at the pointer, and the values File Dialog
// and Colour Dialog components change by themselves: each one undo step of the window.
#include <optional>
#include <string>
#include <vector>

#include "components/gui/controls/dialog_components.h"
#include "components/system/file_components.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/cmd_ui.h"
#include "platform/ui/colour_chooser.h"

namespace {

using namespace editortest;

// A run-time view that is not the schematic window.
class COtherView : public IRuntimeView {
public:
    // Reports itself visible and ignores every redraw, navigator and capture request, so all it
    // contributes to a test is an address in m_pView that differs from the window's.
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT&) override {}
    void RedrawInvalidAreas() override {}
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
};

// Fixture for tests that drive the window through its commands. The Alt reader, the file chooser,
// the colour answerer and the clipboard are shared by the whole process, so whatever a test
// installs there is reset in TearDown and cannot leak into the next one.
class PasteCommandsTest : public SchematicWndTest {
protected:
    // Component type ids, used both as keys for MakeSymbol and Symbols() and as the argument of
    // CreateComponentByKey.
    static constexpr int kText = 11;
    static constexpr int kPanelGui = 16;
    static constexpr int kModuleInput = 138;
    static constexpr int kWirelessIn = 402;
    static constexpr int kFileDialog = 103;
    static constexpr int kColourDialog = 171;

    void SetUp() override {
        SchematicWndTest::SetUp();
        // No components of an earlier test left on the system clipboard.
        SetClipboardText("");
        for (int t : {kText, kPanelGui, kWirelessIn})
            MakeSymbol(t, 2, 2);
        MakeSymbol(kFileDialog, -1, -1);
        MakeSymbol(kColourDialog, -1, -1);
        // The previous reader is kept so that TearDown can put it back. The replacement has to fit
        // a plain function pointer and so cannot capture the fixture, which is why the simulated
        // key state lives in the static s_alt.
        m_alt = CSchematicWnd::s_isAltDown;
        CSchematicWnd::s_isAltDown = [] { return s_alt; };
    }
    void TearDown() override {
        CSchematicWnd::s_isAltDown = m_alt;
        s_alt = false;
        CInstFileDialog::SetChooser(nullptr);
        SetColourAnswerer(nullptr);
        CEditorClipboard::DestroyClipboard();
        SetClipboardText("");
        // The window's state and the engine's view pointer are dropped while both objects still
        // exist, before the base fixture takes its part down.
        m_wnd->ResetState();
        m_synth->m_pView = nullptr;
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // Undo steps taken until none is left.
    int UndoAll() {
        // A result of 1 shows that an operation was recorded as a single step. Undone steps stay
        // available for redo, so tests that go on to another case call ResetState afterwards.
        int n = 0;
        while (m_wnd->CanUndo()) {
            m_wnd->Undo();
            ++n;
        }
        return n;
    }
    // A snapshot of raw pointers in list order. Comparing two snapshots checks which components
    // are present and in what order, not their values, and a snapshot must not be dereferenced
    // once its components are deleted.
    std::vector<CInst*> Contents(CInstCustom* m) {
        std::vector<CInst*> list;
        for (int i = 0; i < m->GetInstCount(); ++i)
            list.push_back(m->GetContents()->GetInst(i));
        return list;
    }

    static inline bool s_alt = false;
    bool (*m_alt)() = nullptr;
    CScopedMessageRecorder m_messages; // the message boxes shown
};

// ==== Components by key =========================================================================

TEST_F(PasteCommandsTest, ComponentsByKeyLandBelowTheSelectionOrAtThePointerInsideTheWorld) {
    // Zoom 8; probes are 8 x 4 grid units with their left edge one unit left of their position.
    struct Case {
        const char* name;
        int type;
        bool inModule;            // shown: a module inside the root, else the root
        std::optional<POINT> sel; // one selected probe at this grid position
        POINT pointer;            // client pixels
        gfx::PointF origin;       // content pixels
        // The expected return value, kept apart from made because the two can differ: type 154
        // returns true although no component appears.
        bool handled;
        bool made;
        POINT at; // the new component's grid position
    };
    // clang-format off
    const Case cases[] = {
        {"text below the selection, one unit in", kText, false, POINT{10, 10}, {0, 0}, {0, 0}, true, true, {10, 15}},
        {"module two units in", 1, false, POINT{10, 10}, {0, 0}, {0, 0}, true, true, {11, 15}},
        {"wireless receiver straight below", kWirelessIn, false, POINT{10, 10}, {0, 0}, {0, 0}, true, true, {9, 15}},
        {"module input straight below", kModuleInput, true, POINT{10, 10}, {0, 0}, {0, 0}, true, true, {9, 15}},
        {"no selection: at the pointer", kText, false, std::nullopt, {80, 40}, {0, 0}, true, true, {10, 5}},
        {"far corner of a scrolled view: kept inside", kText, false, std::nullopt, {300, 230}, {1800, 1800}, true, true, {248, 251}},
        {"below a selection at the bottom: moved up", kText, false, POINT{100, 250}, {0, 0}, {0, 0}, true, true, {100, 251}},
        {"panel element in the root: refused", kPanelGui, false, std::nullopt, {80, 40}, {0, 0}, false, false, {}},
        {"module input in the root: refused", kModuleInput, false, std::nullopt, {80, 40}, {0, 0}, false, false, {}},
        {"type without a component: handled, nothing made", 154, false, std::nullopt, {80, 40}, {0, 0}, true, false, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Worked positions: the probe at (10, 10) has its left edge at 9 and is 4 units high, so
        // new components land in row 15, at column 9 + 1 = 10 for a text, 9 + 2 = 11 for a module
        // and 9 for a receiver. Without a selection, pointer (80, 40) at zoom 8 gives (10, 5).
        SCOPED_TRACE(c.name);
        CInstCustom* shown = Root();
        if (c.inModule) {
            // A module input is refused in the root, so its successful case needs a module to be
            // shown. Zoom 8 keeps the pixel arithmetic the same as for the root.
            shown = AddModule(Root(), 100, 100);
            shown->SetZoom(8);
        }
        M()->ShowModule(shown);
        M()->SetViewOrigin(c.origin);
        // The expected positions assume that the view took the requested origin. If it were
        // limited to a smaller one, the far-corner case would start from a different grid square.
        ASSERT_EQ(M()->GetViewOrigin().X, c.origin.X);
        std::vector<CInstRef> selection;
        // The probe is added straight to the module rather than through the window, so it leaves
        // no undo step and the later count of 1 belongs to the created component alone.
        if (c.sel)
            selection.emplace_back(Add(shown, kFloatPair, c.sel->x, c.sel->y));
        M()->SetSelection(selection);
        const std::vector<CInst*> before = Contents(shown);
        m_wnd->m_ptMouse = c.pointer;

        EXPECT_EQ(m_wnd->CreateComponentByKey(WORD(c.type)), c.handled);
        const std::vector<CInst*> after = Contents(shown);
        if (!c.made) {
            EXPECT_EQ(after, before);
            EXPECT_FALSE(m_wnd->CanUndo());
            EXPECT_EQ(M()->GetSelection(), selection) << "the selection stays";
        } else {
            ASSERT_EQ(after.size(), before.size() + 1);
            // New components go to the end of the list, so the last entry is the one just made.
            CInst* made = after.back();
            EXPECT_EQ(CInstRef(made).GetTypeId(), c.type);
            EXPECT_EQ(int(made->m_x), c.at.x);
            EXPECT_EQ(int(made->m_y), c.at.y);
            int x, y, w, h;
            // The whole rectangle has to fit, not just the position. In the far-corner case the
            // pointer is at (300 + 1800) / 8 = 262 and (230 + 1800) / 8 = 253, and the component
            // is pulled back to (248, 251).
            CInstRef(made).GetGridRect(x, y, w, h);
            EXPECT_LE(x + w, 255);
            EXPECT_LE(y + h, 255);
            EXPECT_EQ(M()->GetSelection(), std::vector<CInstRef>{CInstRef(made)});
            EXPECT_EQ(UndoAll(), 1) << "one undo step";
            EXPECT_EQ(Contents(shown), before);
        }
        // The undone drops own their components: gone before the modules they were made in.
        m_wnd->ResetState();
        // The root is shown again first, so that the window is not displaying a module while it is
        // deleted. The loop takes index 0 each time because the list shrinks with every deletion.
        M()->ShowModule(Root());
        while (Root()->GetInstCount() > 0)
            CInstRef(Root()->GetContents()->GetInst(0)).DeleteFromParent();
    }
}

TEST_F(PasteCommandsTest, NoComponentByKeyWhileAnotherRuntimeViewShowsTheEngine) {
    COtherView other;
    m_synth->m_pView = &other;
    m_wnd->m_ptMouse = POINT{80, 40};
    EXPECT_FALSE(m_wnd->CreateComponentByKey(kText));
    EXPECT_EQ(Root()->GetInstCount(), 0);
    // Type and pointer are unchanged from the refused call, so only the view pointer can account
    // for the different result. It also stops the engine pointing at the local view before that
    // goes out of scope.
    m_synth->m_pView = m_wnd.get();
    EXPECT_TRUE(m_wnd->CreateComponentByKey(kText)) << "this window is the engine's own view";
    EXPECT_EQ(Root()->GetInstCount(), 1);
}

// ==== Synchronised paste at the pointer =========================================================

TEST_F(PasteCommandsTest, SyncPasteCentresTheBlockAtThePointerAsOneStepKeepingSync) {
    CInstCustom* source = AddModule(Root(), 10, 10);
    // Placed 190 grid units from the first module, which at zoom 8 is 1520 pixels, so copying both
    // gives a block far wider than the 320-pixel client area.
    CInstCustom* far = AddModule(Root(), 200, 10);
    const float z = M()->GetZoom();
    struct Case {
        const char* name;
        std::vector<CInstCustom*> copied;
        POINT pointer;
        bool alt;
        POINT expected;     // the pointer afterwards
        gfx::PointF origin; // content pixels
    };
    const Case cases[] = {
        {"pointer inside", {source}, {100, 80}, false, {100, 80}, {0, 0}},
        {"pointer outside: warped to the middle", {source}, {-40, -30}, false, {160, 120}, {0, 0}},
        {"too close to the edge: warped to the middle", {source}, {318, 120}, false, {160, 120}, {0, 0}},
        {"Alt: in place, pointer untouched", {source}, {318, 230}, true, {318, 230}, {0, 0}},
        // Scrolled so that the centred block stays inside the world.
        {"block wider than the window", {source, far}, {40, 40}, false, {160, 120}, {800, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alt is released for the copy and set to the case's value only afterwards, so that it
        // affects the paste alone and nothing carries over from the previous case.
        s_alt = false;
        M()->SetViewOrigin(c.origin);
        M()->SetSelection(std::vector<CInstRef>(c.copied.begin(), c.copied.end()));
        m_wnd->Copy();
        // Read after Copy, since these are the bounds of the copied block, in content pixels at
        // the current zoom. The expected offset below is measured from their centre.
        const gfx::RectF area = CEditorClipboard::GetClipboard()->GetBounds(z);
        s_alt = c.alt;
        // The in-place offset grows with this counter, so each case starts from zero; the Alt case
        // then expects exactly one step.
        M()->m_pasteCount = 0;
        m_wnd->m_ptMouse = c.pointer;
        const std::vector<CInst*> before = Contents(Root());

        m_wnd->PasteSyncAtPointer();
        EXPECT_EQ(m_wnd->m_ptMouse.x, c.expected.x);
        EXPECT_EQ(m_wnd->m_ptMouse.y, c.expected.y);
        const std::vector<CInst*> after = Contents(Root());
        ASSERT_EQ(after.size(), before.size() + c.copied.size());
        ASSERT_EQ(M()->GetSelection().size(), c.copied.size()) << "the pasted modules are selected";
        // Pasted blocks move by whole grid steps, one further than the offset.
        int gx = 1, gy = 1;
        // The cast truncates towards zero before the extra step counts. At zoom 8, a target 26
        // pixels right of the block's centre gives 3 + 1 = 4 steps, and one 26 pixels left gives
        // -3 + 1 = -2. With Alt the offset stays at (1, 1).
        if (!c.alt) {
            const gfx::PointF target = M()->ClientToContent(c.expected);
            gx += int((target.X - (area.X + area.Width / 2)) / z);
            gy += int((target.Y - (area.Y + area.Height / 2)) / z);
        }
        for (size_t i = 0; i < c.copied.size(); ++i) {
            CInst* pasted = after[before.size() + i];
            const CInstRef original(c.copied[i]);
            EXPECT_EQ(int(pasted->m_x), int(c.copied[i]->m_x) + gx);
            EXPECT_EQ(int(pasted->m_y), int(c.copied[i]->m_y) + gy);
            // Without this check two modules that both had id 0 would pass the comparison that
            // follows.
            EXPECT_NE(original.GetSyncId(), 0);
            EXPECT_EQ(CInstRef(pasted).GetSyncId(), original.GetSyncId()) << "stays synchronised";
        }
        EXPECT_EQ(M()->m_pasteCount, 1);
        EXPECT_EQ(UndoAll(), 1) << "one undo step";
        EXPECT_EQ(Contents(Root()), before);
        // Discards the undone paste before the next case copies and counts its own steps.
        m_wnd->ResetState();
    }
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(PasteCommandsTest, SyncPasteInPlaceTwiceStepsFurtherEachTime) {
    CInstCustom* source = AddModule(Root(), 10, 10);
    M()->SetSelection({CInstRef(source)});
    m_wnd->Copy();
    s_alt = true;
    m_wnd->PasteSyncAtPointer();
    m_wnd->PasteSyncAtPointer();
    const std::vector<CInst*> after = Contents(Root());
    ASSERT_EQ(after.size(), 3u);
    // The column is the source's 10 plus the counter plus one: 11 for the first paste and 12 for
    // the second. There is no new copy in between, so the counter carries on.
    EXPECT_EQ(int(after[1]->m_x), 11) << "counter 0";
    EXPECT_EQ(int(after[2]->m_x), 12) << "counter 1";
    EXPECT_EQ(M()->m_pasteCount, 2);
    EXPECT_EQ(UndoAll(), 2);
}

TEST_F(PasteCommandsTest, SyncPasteNeedsAModuleAndPlaceableComponents) {
    CCmdUI ui;
    m_wnd->OnUpdatePasteSync(&ui);
    EXPECT_FALSE(ui.m_enabled) << "empty clipboard";
    m_wnd->PasteSyncAtPointer();
    EXPECT_FALSE(m_wnd->CanUndo());

    // Plain components only: nothing happens, not even a message.
    CInst* plain = Add(Root(), kFloatPair, 10, 10);
    M()->SetSelection({CInstRef(plain)});
    m_wnd->Copy();
    m_wnd->OnUpdatePasteSync(&ui);
    EXPECT_FALSE(ui.m_enabled);
    m_wnd->PasteSyncAtPointer();
    EXPECT_FALSE(m_wnd->CanUndo());
    EXPECT_EQ(Root()->GetInstCount(), 1);
    EXPECT_EQ(m_messages.Count(), 0);

    // A module with a module input beside it, copied inside a module: the input cannot go into
    // the root.
    CInstCustom* outer = AddModule(Root(), 40, 40);
    CInstCustom* inner = AddModule(outer, 10, 10);
    CInst* input = Add(outer, kModuleInput, 30, 10);
    M()->ShowModule(outer);
    M()->SetSelection({CInstRef(inner), CInstRef(input)});
    m_wnd->Copy();
    m_wnd->OnUpdatePasteSync(&ui);
    EXPECT_TRUE(ui.m_enabled) << "a copied module is synchronised with its original";
    // The same clipboard is now aimed at the root, where a module input is not allowed. The paste
    // is all or nothing: the inner module would fit there, but it is not pasted either.
    M()->ShowModule(Root());
    m_wnd->PasteSyncAtPointer();
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"The clipboard contains components that cannot be pasted here"});
    EXPECT_FALSE(m_wnd->CanUndo());
    // The two are the plain component and the outer module, both there before the paste.
    EXPECT_EQ(Root()->GetInstCount(), 2);
}

// ==== Changes made by components' own dialogs ===================================================

TEST_F(PasteCommandsTest, FileDialogChoiceIsAnUndoStepOfItsEnginesWindow) {
    auto* dlg = new CInstFileDialog(m_synth.get(), Root(), Symbols()[kFileDialog], 10, 10);
    Root()->GetContents()->AddInst(dlg);
    // Set directly on the component, so it records no step and is the value that Undo has to bring
    // back.
    dlg->m_path = "/old.txt";
    CInstFileDialog::SetChooser([](const FileChooserRequest&) { return std::optional<CString>("/new.txt"); });
    ASSERT_EQ(m_synth->m_pView, m_wnd.get());

    dlg->L2R_TriggerId(dlg->NextTriggerId(), 0);
    EXPECT_EQ(dlg->m_path, CString("/new.txt"));
    ASSERT_TRUE(m_wnd->CanUndo());
    m_wnd->Undo();
    EXPECT_EQ(dlg->m_path, CString("/old.txt"));
    m_wnd->Redo();
    EXPECT_EQ(dlg->m_path, CString("/new.txt"));
    // Emptied so that the final CanUndo check can only be about the choice made while the window
    // is read-only.
    m_wnd->m_undoStack.Clear();

    // A read-only window refuses the step, yet the choice is not lost.
    m_wnd->m_bReadOnly = 1;
    CInstFileDialog::SetChooser(
        [](const FileChooserRequest&) { return std::optional<CString>("/third.txt"); });
    dlg->L2R_TriggerId(dlg->NextTriggerId(), 0);
    EXPECT_EQ(dlg->m_path, CString("/third.txt"));
    EXPECT_FALSE(m_wnd->CanUndo());
}

TEST_F(PasteCommandsTest, ColourDialogChoiceIsAnUndoStepOfItsEnginesWindow) {
    auto* dlg = new CInstColourDialog(m_synth.get(), Root(), Symbols()[kColourDialog], 10, 10);
    Root()->GetContents()->AddInst(dlg);
    dlg->m_colour = 0x102030;
    // Stands in for the user: returning true accepts the colour written to chosen, returning false
    // cancels.
    SetColourAnswerer([](CColourChooser&, COLORREF, COLORREF* chosen) {
        *chosen = 0x405060;
        return true;
    });

    dlg->L2R_TriggerId(dlg->NextTriggerId(), 0);
    EXPECT_EQ(dlg->m_colour, COLORREF(0x405060));
    ASSERT_TRUE(m_wnd->CanUndo());
    m_wnd->Undo();
    EXPECT_EQ(dlg->m_colour, COLORREF(0x102030));
    m_wnd->Redo();
    EXPECT_EQ(dlg->m_colour, COLORREF(0x405060));
    // The accepted choice is cleared from the stack, otherwise CanUndo would stay true whatever
    // the cancelled dialog did.
    m_wnd->m_undoStack.Clear();

    // Cancel records nothing.
    SetColourAnswerer([](CColourChooser&, COLORREF, COLORREF*) { return false; });
    dlg->L2R_TriggerId(dlg->NextTriggerId(), 0);
    EXPECT_FALSE(m_wnd->CanUndo());
    EXPECT_EQ(dlg->m_colour, COLORREF(0x405060));
}

} // namespace
