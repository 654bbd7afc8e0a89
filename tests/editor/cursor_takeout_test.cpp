// A Show Cursor that the editor takes out (kept for undo) while it hides the cursor, alone or
// inside the modules deleted around it, and one taken out while its trigger from another thread
// waits for the GUI thread: the cursor is never left hidden by a component that is gone.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <thread>
#include <vector>

#include "components/gui/mouse/mouse_components.h"
#include "editor/editor_fixture.h"
#include "model/inst_custom.h"
#include "platform/base/propagation.h"
#include "platform/ui/cursor.h"
#include "support/worker_waves.h"

namespace cursortakeout {
namespace {

using namespace editortest;

class CFakeCursor : public ui::CursorBackend {
public:
    void SetVisible(bool visible) override { m_visible.push_back(visible); }
    POINT GetPos() override { return POINT{10, 10}; }
    void SetPos(POINT) override {}
    std::vector<bool> m_visible;
};

class CursorTakeOutTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        ui::SetCursorBackend(&m_cursor);
        g_cursorShown = true;
    }
    void TearDown() override {
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
        ui::SetCursorBackend(nullptr);
        g_cursorShown = true;
    }
    // A Show Cursor in module whose Show input reads false once linked (the link's own send
    // leaves the cursor as it is).
    CInstShowCursor* Hider(CInstCustom* module) {
        auto* hider = new CInstShowCursor(m_synth.get(), module, Symbols()[kFloatPair], 6, 2);
        module->GetContents()->AddInst(hider);
        CProbe* show = AddProbe(module, kFloatPair, 1, 2);
        show->m_bool = true;
        show->m_float = 1.0f;
        Link(module, show, 0, hider, 0);
        show->m_bool = false;
        show->m_float = 0.0f;
        return hider;
    }
    void Delete(CInst* c) {
        m_wnd->m_modifier.SetSelection({CInstRef(c)});
        auto* widget = static_cast<QWidget*>(m_wnd->GetWidget());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        ASSERT_FALSE(Root()->GetContents()->Contains(c)) << "the Delete key took nothing out";
    }

    CFakeCursor m_cursor;
};

// The user deletes the Show Cursor, its module, or the module around that, while it hides the
// cursor: the cursor comes back.
TEST_F(CursorTakeOutTest, DeletingAShowCursorOrAModuleAroundItGivesTheCursorBack) {
    const struct {
        const char* name;
        int depth; // modules between the root and the Show Cursor
    } cases[] = {{"the Show Cursor itself", 0}, {"its module", 1}, {"the module around its module", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInstCustom* module = Root();
        CInst* deleted = nullptr;
        for (int d = 0; d < c.depth; ++d) {
            module = AddModule(module, 20 + 10 * d, 20);
            if (!deleted)
                deleted = module;
        }
        CInstShowCursor* hider = Hider(module);
        if (!deleted)
            deleted = hider;
        hider->L2R_TriggerId(hider->NextTriggerId(), 0);
        ASSERT_FALSE(g_cursorShown);
        ASSERT_EQ(ui::CursorCounter(), -1);
        Delete(deleted);
        EXPECT_TRUE(g_cursorShown) << "the cursor stayed hidden";
        EXPECT_EQ(ui::CursorCounter(), 0);
    }
}

// A wave of another thread hides the cursor: the trigger waits for the GUI thread, where the user
// deletes the Show Cursor first. The trigger then reaches a component that is out of the
// schematic, and the cursor stays shown.
TEST_F(CursorTakeOutTest, AShowCursorDeletedBeforeItsHandedTriggerRunsHidesNothing) {
    CInstShowCursor* hider = Hider(Root());
    std::thread([hider] {
        CPropagationLock wave;
        hider->L2R_TriggerId(hider->NextTriggerId(), 0);
    }).join();
    Delete(hider);
    const std::vector<bool> afterDelete = m_cursor.m_visible;
    for (int i = 0; i < 5; ++i)
        ProcessGuiEvents(10);
    EXPECT_EQ(m_cursor.m_visible, afterDelete) << "a component out of the schematic changed the cursor";
    EXPECT_TRUE(g_cursorShown);
    EXPECT_EQ(ui::CursorCounter(), 0);
}

} // namespace
} // namespace cursortakeout
