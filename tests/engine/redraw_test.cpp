/*
 * Exercises the path of a redraw from CSynth::RequestRedraw or DrawModuleView to the view. A
 * request waits in a queue until ProcessGuiEvents runs the event loop, and there it is merged,
 * dropped or turned into calls on the view. RecordingView logs those calls as short strings, so a
 * test compares whole sequences. A test therefore has to pump events between asking and checking.
 * The rectangle arithmetic for modules is also checked directly, without a queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_env.h"
#include "engine/synth.h"
#include "engine_test_env.h"
#include "model/inst_custom.h"
#include "platform/gfx/path.h"
#include "platform/ui/application.h"

namespace {

// A view that draws nothing and logs what it is asked to do. It keeps a reference to the engine so
// that it can look at the view mutex while a call is running.
struct RecordingView : IRuntimeView {
    explicit RecordingView(CSynth& s) : synth(s) {}
    bool IsWindowVisible() const override { return visible; }
    void RedrawComponent(CInst* c) override { Note("component", c); }
    // The only call that stores lastComponent and lastRect, so after a plain component redraw they
    // still describe an earlier rectangle.
    void RedrawComponentRect(CInst* c, const RECT& r) override {
        Note("rect", c);
        lastComponent = c;
        lastRect = r;
    }
    void RedrawInvalidAreas() override { Note("areas", nullptr); }
    // Logged directly and not through Note, so navigator calls do not sample the mutex or the
    // thread.
    void UpdateNavigator(bool full) override { calls.push_back(full ? "navigator full" : "navigator part"); }
    void SetCapture() override { calls.push_back("capture"); }
    // Appends " c" for a component and " -" for none; the log does not tell components apart.
    // lockedByView stays true once the mutex was seen held, while onGuiThread is overwritten by
    // each call.
    void Note(const char* what, CInst* c) {
        calls.push_back(std::string(what) + (c ? " c" : " -"));
        lockedByView = synth.m_viewMutex.HeldByThisThread() > 0 || lockedByView;
        onGuiThread = IsGuiThread();
    }
    CSynth& synth;
    bool visible = true;
    std::vector<std::string> calls;
    RECT lastRect;
    CInst* lastComponent = nullptr;
    bool lockedByView = false;
    bool onGuiThread = false;
};

struct Invalidated : IInvalidatable {
    void InvalidateAll() override { ++count; }
    int count = 0;
};

// Read by the hook each time it is called, so a test can change it between requests. In the
// request matrix 0 gives a full navigator update, 1 a partial one and 2 none.
int g_navigatorUpdates = 2;

// Connects an engine to the recording view and replaces the application hooks for the length of
// one test.
class RedrawTest : public testing::Test {
protected:
    void SetUp() override {
        // The hooks are shared by the whole process, so the old ones are kept here and put back in
        // TearDown.
        saved = GetEngineAppHooks();
        CEngineAppHooks hooks;
        hooks.navigatorUpdates = [] { return g_navigatorUpdates; };
        SetEngineAppHooks(hooks);
        synth.m_pView = &view;
    }
    void TearDown() override {
        SetEngineAppHooks(saved);
        // Members are destroyed in reverse order, the view before the engine, so the engine must
        // let go of the view first.
        synth.m_pView = nullptr;
    }
    CSynth synth;
    RecordingView view{synth};
    CEngineAppHooks saved;
};

TEST_F(RedrawTest, RequestMatrix) {
    struct Case {
        const char* name;
        bool component;
        bool hasRect;
        bool updateNavigator;
        int navigatorOption;
        // The number of open change brackets. While it is above zero the view gets no calls.
        int changeDepth;
        bool visible;
        std::vector<std::string> expected;
    };
    // A rectangle goes to the rectangle call even without a component, and a request with neither
    // redraws the invalid areas. The navigator follows the redraw and depends on both the
    // request's flag and the option.
    const Case cases[] = {
        {"component", true, false, false, 0, 0, true, {"component c"}},
        {"component and rect", true, true, false, 0, 0, true, {"rect c"}},
        {"rect without component", false, true, false, 0, 0, true, {"rect -"}},
        {"neither", false, false, false, 0, 0, true, {"areas -"}},
        {"navigator at 0", false, false, true, 0, 0, true, {"areas -", "navigator full"}},
        {"navigator at 1", true, false, true, 1, 0, true, {"component c", "navigator part"}},
        {"navigator at 2", true, true, true, 2, 0, true, {"rect c"}},
        {"navigator not asked", true, false, false, 0, 0, true, {"component c"}},
        {"change bracket open", true, false, true, 0, 1, true, {}},
        {"hidden view", true, true, true, 0, 0, false, {}},
    };
    // The component has to be in the schematic, since a request for one that is not there is
    // dropped when it is delivered.
    auto* component = new CInst(&synth, synth.m_pRootModule, nullptr, 2, 2);
    synth.m_pRootModule->GetContents()->AddInst(component);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        view.visible = c.visible;
        g_navigatorUpdates = c.navigatorOption;
        synth.m_changeDepth = c.changeDepth;
        RedrawRequest r;
        r.component = c.component ? component : nullptr;
        r.hasRect = c.hasRect;
        r.rect = {1, 2, 3, 4};
        r.updateNavigator = c.updateNavigator;
        synth.RequestRedraw(r);
        // Delivers the queued request within this row, before the next row changes the visibility,
        // the option or the depth.
        ProcessGuiEvents(0);
        EXPECT_EQ(view.calls, c.expected);
    }
    EXPECT_TRUE(view.lockedByView);
    // Left and bottom are the outer fields of {1, 2, 3, 4}, so the rectangle has arrived with its
    // order intact.
    EXPECT_EQ(view.lastRect.left, 1);
    EXPECT_EQ(view.lastRect.bottom, 4);
    synth.m_changeDepth = 0;
}

// An open bracket holds back the schematic view only. The dialog and the editor are separate
// windows and are still invalidated.
TEST_F(RedrawTest, ModalDialogAndEditorViewAreInvalidatedEvenInABracket) {
    Invalidated dialog, editor;
    synth.m_pModalDialog = &dialog;
    synth.m_pEditView = &editor;
    synth.m_changeDepth = 1;
    synth.RequestRedraw({});
    ProcessGuiEvents(0);
    EXPECT_EQ(dialog.count, 1);
    EXPECT_EQ(editor.count, 1);
    EXPECT_TRUE(view.calls.empty());

    synth.m_pView = nullptr; // without a view only the windows are invalidated
    synth.m_changeDepth = 0;
    synth.RequestRedraw({});
    ProcessGuiEvents(0);
    EXPECT_EQ(dialog.count, 2);

    synth.m_bIgnoreEditorInput = 1; // dropped altogether
    synth.RequestRedraw({});
    ProcessGuiEvents(0);
    EXPECT_EQ(dialog.count, 2);
}

// A request from another thread reaches the view on the GUI thread while its component is still
// in the schematic, in the shown module or below it; one taken out meanwhile is not drawn.
TEST_F(RedrawTest, RequestFromAnotherThreadReachesTheViewOnTheGuiThread) {
    CInstCustom* root = synth.m_pRootModule;
    auto* inner = new CInstCustom(&synth, root, nullptr, 20, 20);
    root->GetContents()->AddInst(inner);
    auto add = [this](CInstCustom* module) {
        auto* c = new CInst(&synth, module, nullptr, 2, 2);
        module->GetContents()->AddInst(c);
        return c;
    };
    CInst* shown = add(root);
    CInst* below = add(inner);
    CInst* takenOut = add(root);
    struct Case {
        const char* name;
        CInst* component;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"in the shown module", shown, {"component c"}},
        {"in a module below", below, {"component c"}},
        {"taken out meanwhile", takenOut, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        // Reset for each case, because the flag would otherwise keep the answer of the case
        // before.
        view.onGuiThread = false;
        RedrawRequest r;
        r.component = c.component;
        // Joining first guarantees that the request has been made, so an empty log afterwards
        // proves that the worker did not draw.
        std::thread([&] { synth.RequestRedraw(r); }).join();
        EXPECT_TRUE(view.calls.empty()); // not on the worker
        // Removed between the request and its delivery: the queued request names a component that
        // is no longer in the schematic and must be discarded.
        if (c.component == takenOut)
            root->GetContents()->RemoveInst(takenOut);
        ProcessGuiEvents(50);
        EXPECT_EQ(view.calls, c.expected);
        // The flag can only be set by a logged call, so it has to stay false in the case that
        // expects none.
        EXPECT_EQ(view.onGuiThread, !c.expected.empty());
    }
    // RemoveInst took the component out without deleting it, so the test still owns it.
    delete takenOut;
}

// On the GUI thread too a request waits for the event loop: a view that asks again while it
// draws (a face that finds its state while it is painted) is drawn again afterwards, never inside
// its own drawing. Requests for the same thing are merged; a whole redraw stands for all of them,
// and so does a queue that grew past its bound.
TEST_F(RedrawTest, RequestsOnTheGuiThreadWaitForTheEventLoopMerged) {
    // A view that requests the same component again from inside its own drawing, and measures how
    // deeply drawing calls nest.
    struct AskingView : RecordingView {
        using RecordingView::RecordingView;
        void RedrawComponent(CInst* c) override {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            RecordingView::RedrawComponent(c);
            // The count drops with every draw, also below zero, where it has no further effect.
            // Starting at 2, the draws see 2, 1 and 0, so two of them ask again and three draws
            // happen in total.
            if (asksAgain-- > 0) {
                RedrawRequest again;
                again.component = c;
                synth.RequestRedraw(again);
            }
            --depth;
        }
        int asksAgain = 0;
        int depth = 0;
        int maxDepth = 0;
    } asking(synth);
    synth.m_pView = &asking;
    CInstCustom* root = synth.m_pRootModule;
    std::vector<CInst*> components;
    // Enough distinct components to push the queue past its bound in the last part of the test.
    for (int i = 0; i < 70; ++i) {
        components.push_back(new CInst(&synth, root, nullptr, BYTE(2 + i), 2));
        root->GetContents()->AddInst(components.back());
    }
    auto request = [&](CInst* c, bool navigator = false) {
        RedrawRequest r;
        r.component = c;
        r.updateNavigator = navigator;
        synth.RequestRedraw(r);
    };
    g_navigatorUpdates = 1;

    request(components[0]);
    request(components[1]);
    // Merges with the first request and adds the navigator to it. The component keeps its place in
    // the queue, so the navigator update comes before the second component's redraw.
    request(components[0], true);
    EXPECT_TRUE(asking.calls.empty()) << "drawn inside the caller";
    ProcessGuiEvents(0);
    EXPECT_EQ(asking.calls, (std::vector<std::string>{"component c", "navigator part", "component c"}));

    asking.calls.clear();
    asking.asksAgain = 2;
    request(components[0]);
    // More rounds than the three draws need, so a view that was drawn too often would show up in
    // the log.
    for (int i = 0; i < 5; ++i)
        ProcessGuiEvents(0);
    EXPECT_EQ(asking.calls, (std::vector<std::string>(3, "component c")));
    // A depth of 1 means that no request was served while another draw was still running.
    EXPECT_EQ(asking.maxDepth, 1);
    EXPECT_FALSE(synth.HasQueuedRedraws());

    asking.calls.clear();
    request(components[2]);
    // A whole redraw between two component requests absorbs the one before it and the one after
    // it.
    synth.RequestRedraw({});
    request(components[3]);
    ProcessGuiEvents(0);
    EXPECT_EQ(asking.calls, std::vector<std::string>{"areas -"});

    asking.calls.clear();
    for (CInst* c : components)
        request(c);
    ProcessGuiEvents(0);
    EXPECT_EQ(asking.calls, std::vector<std::string>{"areas -"}) << "the queue has a bound";
    // The asking view is local to this test and is gone before TearDown runs, so the fixture's
    // view is put back.
    synth.m_pView = &view;
}

// The request is already posted when its engine is deleted, so delivery has to notice that the
// engine is gone. The view outlives the engine and would log a late call.
TEST(RedrawLifetimeTest, RequestPostedForADeletedEngineIsDropped) {
    auto* synth = new CSynth;
    RecordingView view(*synth);
    synth->m_pView = &view;
    std::thread([&] { synth->RequestRedraw({}); }).join();
    synth->m_pView = nullptr;
    delete synth;
    ProcessGuiEvents(50);
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(RedrawTest, MouseCaptureGoesToTheView) {
    synth.CaptureMouse();
    ProcessGuiEvents(0);
    EXPECT_EQ(view.calls, std::vector<std::string>{"capture"});
    synth.ReleaseMouseCapture(); // nothing holds the mouse: harmless
    ProcessGuiEvents(0);
}

TEST(ModuleViewRectTest, TruncatesTowardZero) {
    struct Case {
        float gridX, gridY, bounds[4], scale, offX, offY;
        RECT expected;
    };
    // Position is (grid + bounds) * scale - offset, and size is bounds * scale, truncated, plus 2.
    // In the second case left is 10.5 * 8 - 3.5 = 80.5, cut to 80, and the width is 34.4, cut to
    // 34, plus 2 = 36. In the last case -7.5 becomes -7, and adding 7 puts the right edge at 0.
    const Case cases[] = {
        {10, 20, {0, 0, 4, 2}, 8, 0, 0, {80, 160, 80 + 34, 160 + 18}},
        {10, 20, {0.5f, 0.25f, 4.3f, 2.1f}, 8, 3.5f, 7.9f, {80, 154, 80 + 36, 154 + 18}},
        // Left of the view: -0.5 truncates to 0, not -1.
        {0, 0, {0.1f, 0.1f, 1, 1}, 5, 1.0f, 0.9f, {0, 0, 7, 7}},
        {0, 0, {0, 0, 1, 1}, 5, 7.5f, 6.5f, {-7, -6, 0, 1}},
    };
    for (const Case& c : cases) {
        RECT r = CSynth::ModuleViewRect(c.gridX, c.gridY, c.bounds, c.scale, c.offX, c.offY);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// The module at grid (10, 20) in a parent shown at zoom 8, scrolled by (4, 2).
TEST_F(RedrawTest, ModulePathRedrawAsksForItsRectangle) {
    CInstCustom* root = synth.m_pRootModule;
    auto* module = new CInstCustom(&synth, root, nullptr, 10, 20);
    root->GetContents()->AddInst(module);
    root->SetZoom(8);
    root->SetViewOrigin(4, 2);
    gfx::GraphicsPath path;
    path.AddRectangle(gfx::RectF(1, 1, 2, 3));
    g_navigatorUpdates = 0;
    // The path's bounds are relative to the module, while the rectangle sent to the view is in the
    // parent's pixels.
    synth.DrawModuleView(module, &path);
    synth.DrawModuleView(module, nullptr); // no path: nothing
    ProcessGuiEvents(0);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"rect c", "navigator full"}));
    EXPECT_EQ(view.lastComponent, module);
    // Left is (10 + 1) * 8 = 88 less the scroll of 4, and top is (20 + 1) * 8 = 168 less 2. The
    // sizes are 2 * 8 + 2 = 18 and 3 * 8 + 2 = 26.
    EXPECT_EQ(view.lastRect.left, 88 - 4);
    EXPECT_EQ(view.lastRect.top, 168 - 2);
    EXPECT_EQ(view.lastRect.right, 88 - 4 + 18);
    EXPECT_EQ(view.lastRect.bottom, 168 - 2 + 26);
}

// The root module has no parent to be shown in: zoom 1, no offset.
TEST_F(RedrawTest, RootModulePathRedrawUsesZoomOne) {
    gfx::GraphicsPath path;
    path.AddRectangle(gfx::RectF(1, 1, 2, 3));
    synth.DrawModuleView(synth.m_pRootModule, &path);
    ProcessGuiEvents(0);
    EXPECT_EQ(view.lastComponent, synth.m_pRootModule);
    EXPECT_EQ(view.lastRect.left, 11);
    EXPECT_EQ(view.lastRect.top, 11);
    // At zoom 1 the path's 2 by 3 becomes 4 by 5 through the same margin of 2.
    EXPECT_EQ(view.lastRect.right, 11 + 4);
    EXPECT_EQ(view.lastRect.bottom, 11 + 5);
}

} // namespace
