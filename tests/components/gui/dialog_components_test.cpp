// The dialog components made by the factory: the Colour Dialog answered through its chooser, the
// Custom Dialog's real window driven with mouse events offscreen, the DHtml Dialog's page, the
// module help of Tooltip Help, and components deleted while their modal loops run.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "components/gui/controls/dialog_components.h"
#include "components/gui/controls/plugin_dialogs.h"
#include "components/value/value_test_kit.h"
#include "model/mouse_event.h"
#include "model/schematic_stream.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "platform/ui/colour_chooser.h"
#include "platform/ui/html_dialog.h"
#include "support/worker_waves.h"

namespace valuetest {
namespace {

constexpr int kColourDialog = 171;
constexpr int kCustomDialog = 285;
constexpr int kDHtmlDialog = 371;
constexpr int kTooltipHelp = 170;

// Answers the colour pull with a set colour.
class CColourSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CColourSource"; }
    gfx::ARGB* R2L_GetColor(int, int) override { return &m_colour; }
    gfx::ARGB m_colour = 0;
};

// The panel on a View output: logs the mouse records and draws it gets, answers the hit test
// inside its rectangle (grid units) and asks for redraws and window areas through its input.
class CPanelProbe : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CPanelProbe"; }
    void L2R_TriggerId(int id, MouseEventRecord* r, int) override {
        m_records.push_back({r->kind, r->x, r->y, r->scale, r->pixel ? r->pixel->x : -1,
                             r->pixel ? r->pixel->y : -1, r->moduleGui, r->graphics != nullptr});
        // A press on the active spot takes the mouse, so the moves and the release while it is
        // held come along the captured link.
        if (r->kind == kMouseLeftDown && Active(r->x, r->y))
            GetInput(0)->R2L_CaptureMouse(id);
        else if (r->kind == kMouseLeftUpCaptured)
            GetInput(0)->R2L_ReleaseMouse(id);
    }
    void L2R_TriggerId(int, gfx::Graphics* g, float x, float y, float scale, int, CInst*,
                       const gfx::RectF*) override {
        m_draws.push_back({g != nullptr, x, y, scale});
    }
    bool L2R_TriggerId(BYTE kind, CObject*, float x, float y, int) override {
        m_hitKinds.push_back(kind);
        return Active(x, y);
    }
    static bool Active(float x, float y) { return x >= 4 && x < 6 && y >= 1 && y < 3; }
    struct Record {
        int kind;
        float x, y, scale;
        int px, py;
        CInst* moduleGui;
        bool graphics;
    };
    struct Draw {
        bool graphics;
        float x, y, scale;
    };
    std::vector<Record> m_records;
    std::vector<Draw> m_draws;
    std::vector<int> m_hitKinds;
};

class CountInvalidations : public IInvalidatable {
public:
    void InvalidateAll() override { ++m_count; }
    int m_count = 0;
};

class DialogComponentsTest : public ValueTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "dialog_components";
        static char* argv[] = {name, nullptr};
        // One application a process: another suite of the program may have made it already.
        static CQtApplication* app =
            CQtApplication::Instance() ? nullptr : new CQtApplication(argc, argv); // kept to the end
        (void)app;
    }
    void SetUp() override {
        ValueTest::SetUp();
        RegisterDialogComponents();
        m_messages = std::make_unique<CScopedMessageRecorder>();
    }
    void TearDown() override {
        SetColourAnswerer(nullptr);
        m_synth->m_pEditView = nullptr;
        m_messages.reset();
        ValueTest::TearDown();
    }
    // Runs fn inside the modal loop once the dialog is up.
    static void WhenModal(std::function<void(QWidget*)> fn) {
        QTimer::singleShot(0, [fn] { fn(QApplication::activeModalWidget()); });
    }
    // The editor's delete: the component and its links go.
    void Delete(CInst* c) { Root()->GetContents()->DeleteInst(c); }
    // A link as a load makes it: the ends are not told, so a trigger input does not fire (and
    // open its dialog) on linking.
    void Wire(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetOutput(from->GetOutput(out));
        link->SetInput(to->GetInput(in));
        Root()->GetContents()->AddLink(link);
    }
    // A probe on the three outputs of a Colour Dialog.
    CPushProbe* ProbeOutputs(CInst* dlg) {
        CPushProbe* probe = AddProbe({ctColour, ctTrigger, ctTrigger});
        for (int out = 0; out < 3; ++out)
            Wire(dlg, out, probe, out);
        return probe;
    }
    CColourSource* AddColourSource(gfx::ARGB colour) {
        auto* s = AddDirect<CColourSource>({}, {ctColour});
        s->m_colour = colour;
        return s;
    }

    std::unique_ptr<CScopedMessageRecorder> m_messages;
};

// ---- Colour Dialog ---------------------------------------------------------------------------

TEST_F(DialogComponentsTest, ColourDialogPushesTheChoiceOrOnlyCancel) {
    auto* dlg = Add<CInstColourDialog>(kColourDialog);
    CPushProbe* probe = ProbeOutputs(dlg);
    CountInvalidations view;
    m_synth->m_pEditView = &view;

    std::vector<COLORREF> opened;
    bool answer = true;
    SetColourAnswerer([&](CColourChooser&, COLORREF initial, COLORREF* chosen) {
        opened.push_back(initial);
        *chosen = RGB(10, 20, 30);
        return answer;
    });
    const int ok = NextId();
    dlg->L2R_TriggerId(ok, 0);
    ProcessGuiEvents(0); // the redraw is drawn from the event loop
    EXPECT_EQ(probe->m_pushes, (std::vector<std::pair<int, int>>{{ok, 0}, {ok, 1}}));
    EXPECT_EQ(*probe->GetInput(0)->R2L_GetColor(NextId()), 0xFF0A141Eu);
    EXPECT_EQ(view.m_count, 1) << "the whole view is redrawn after a choice";
    EXPECT_EQ(opened, (std::vector<COLORREF>{RGB(0, 0, 0)})) << "a new dialog opens on opaque black";

    probe->m_pushes.clear();
    answer = false;
    const int cancel = NextId();
    dlg->L2R_TriggerId(cancel, 0);
    ProcessGuiEvents(0);
    EXPECT_EQ(probe->m_pushes, (std::vector<std::pair<int, int>>{{cancel, 2}}));
    EXPECT_EQ(dlg->m_colour, RGB(10, 20, 30));
    EXPECT_EQ(view.m_count, 1);

    // Alpha Blend's input is not a trigger: it opens nothing and sends nothing.
    probe->m_pushes.clear();
    dlg->L2R_TriggerId(NextId(), 1);
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(DialogComponentsTest, ColourDialogAlphaComesFromTheLowByteOfAlphaBlend) {
    auto* dlg = Add<CInstColourDialog>(kColourDialog);
    dlg->m_colour = RGB(0x11, 0x22, 0x33);
    EXPECT_EQ(*dlg->R2L_GetColor(NextId(), 0), 0xFF112233u) << "unlinked: opaque";
    CValueSource* alpha = AddSource({ctInt});
    Link(alpha, 0, dlg, 1);
    const struct {
        int value;
        gfx::ARGB want;
    } cases[] = {{128, 0x80112233u}, {300, 0x2C112233u}, {0, 0x00112233u}, {-1, 0xFF112233u}};
    for (const auto& c : cases) {
        alpha->m_int = c.value;
        EXPECT_EQ(*dlg->R2L_GetColor(NextId(), 0), c.want) << c.value;
    }
}

TEST_F(DialogComponentsTest, ColourDialogOpensOnSetColourAndKeepsHandingOutTheChoice) {
    auto* dlg = Add<CInstColourDialog>(kColourDialog);
    CColourSource* set = AddColourSource(0x80C86432u); // alpha 128, RGB(200, 100, 50)
    Link(set, 0, dlg, 2);
    CPushProbe* probe = ProbeOutputs(dlg);
    std::vector<COLORREF> opened;
    SetColourAnswerer([&](CColourChooser&, COLORREF initial, COLORREF* chosen) {
        opened.push_back(initial);
        *chosen = RGB(1, 2, 3);
        return true;
    });

    // "Set Colour" alone takes the colour and sends nothing.
    dlg->L2R_TriggerId(NextId(), 2);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_EQ(dlg->m_argb, 0x80C86432u);

    dlg->L2R_TriggerId(NextId(), 0);
    set->m_colour = 0xFF0000FFu;
    dlg->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(opened, (std::vector<COLORREF>{RGB(200, 100, 50), RGB(0, 0, 255)}));
    // The output answers the last choice, whatever Set Colour says now.
    EXPECT_EQ(*probe->GetInput(0)->R2L_GetColor(NextId()), 0xFF010203u);
}

TEST_F(DialogComponentsTest, ChosenColourSurvivesSaveAndLoad) {
    auto* module = Add<CInstCustom>(1);
    CInst* made = module->CreateInstance(m_synth.get(), module, WORD(kColourDialog), 3, 4);
    ASSERT_NE(made, nullptr);
    module->GetContents()->AddInst(made);
    auto* dlg = static_cast<CInstColourDialog*>(made);
    SetColourAnswerer([](CColourChooser&, COLORREF, COLORREF* chosen) {
        *chosen = RGB(0xAB, 0xCD, 0xEF);
        return true;
    });
    dlg->L2R_TriggerId(NextId(), 0);

    CMemFile data;
    {
        CArchive ar(&data, CArchive::store);
        dlg->SaveData(ar);
    }
    EXPECT_EQ(data.Data(), (std::vector<BYTE>{0xAB, 0xCD, 0xEF})) << "red, green, blue";

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        module->Save(ar);
    }
    CSynth loaded;
    CMemFile in(file.Data());
    CArchive ar(&in, CArchive::load);
    CString error;
    CInstCustom* copy = ReadModuleRecord(ar, 108, &loaded, loaded.m_pRootModule, error);
    ASSERT_NE(copy, nullptr) << error.GetString();
    loaded.m_pRootModule->GetContents()->AddInst(copy);
    ASSERT_EQ(copy->GetInstCount(), 1);
    auto* back = dynamic_cast<CInstColourDialog*>(copy->GetContents()->GetInst(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back->R2L_GetColor(loaded.NextTriggerId(), 0), 0xFFABCDEFu);
}

TEST_F(DialogComponentsTest, ColourDialogDeletedWhileTheDialogIsUpSendsNothing) {
    CValueSource* trigger = AddSource({ctTrigger});
    auto* dlg = Add<CInstColourDialog>(kColourDialog);
    Wire(trigger, 0, dlg, 0);
    CPushProbe* probe = ProbeOutputs(dlg);
    CountInvalidations view;
    m_synth->m_pEditView = &view;

    bool closed = false;
    SetColourAnswerer([&](CColourChooser& chooser, COLORREF, COLORREF* chosen) {
        Delete(dlg); // other GUI work inside the dialog's loop
        closed = chooser.IsClosed();
        *chosen = RGB(1, 2, 3);
        return true;
    });
    trigger->Send(NextId());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_EQ(view.m_count, 0);
    EXPECT_EQ(Root()->GetInstCount(), 2);

    // The real dialog closes when its component goes.
    SetColourAnswerer(nullptr);
    auto* second = Add<CInstColourDialog>(kColourDialog);
    Wire(trigger, 0, second, 0);
    bool wasUp = false;
    WhenModal([&](QWidget* w) {
        wasUp = w != nullptr;
        Delete(second);
    });
    trigger->Send(NextId());
    EXPECT_TRUE(wasUp);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(probe->m_pushes.empty());
}

TEST_F(DialogComponentsTest, ATriggerFromAnotherThreadOpensTheDialogOnTheGuiThread) {
    auto* dlg = Add<CInstColourDialog>(kColourDialog);
    CPushProbe* probe = ProbeOutputs(dlg);
    std::vector<bool> onGuiThread;
    SetColourAnswerer([&](CColourChooser&, COLORREF, COLORREF* chosen) {
        onGuiThread.push_back(IsGuiThread());
        *chosen = RGB(1, 2, 3);
        return true;
    });
    const int id = NextId();
    std::thread([dlg, id] { dlg->L2R_TriggerId(id, 0); }).join();
    EXPECT_TRUE(onGuiThread.empty());
    QApplication::processEvents();
    EXPECT_EQ(onGuiThread, std::vector<bool>{true});
    EXPECT_EQ(probe->m_pushes, (std::vector<std::pair<int, int>>{{id, 0}, {id, 1}}));

    // Gone before the GUI thread gets to it: nothing opens.
    std::thread([dlg, this] { dlg->L2R_TriggerId(NextId(), 0); }).join();
    Delete(dlg);
    QApplication::processEvents();
    EXPECT_EQ(onGuiThread.size(), 1u);
}

// The dialog opened from a wave of the GUI thread (a queued event, as a click runs) and from a
// worker's wave: the waves of other threads go on while it is up.
TEST_F(DialogComponentsTest, OtherThreadsWavesGoOnWhileTheColourDialogIsUp) {
    auto* dlg = Add<CInstColourDialog>(kColourDialog);
    CPushProbe* probe = ProbeOutputs(dlg);
    std::vector<bool> othersRan;
    SetColourAnswerer([&](CColourChooser&, COLORREF, COLORREF* chosen) {
        othersRan.push_back(testenv::AnotherThreadsWaveRuns());
        *chosen = RGB(1, 2, 3);
        return true;
    });
    QTimer::singleShot(0, [dlg, this] { dlg->L2R_TriggerId(NextId(), 0); });
    std::thread([dlg, this] {
        CPropagationLock wave;
        dlg->L2R_TriggerId(NextId(), 0);
    }).join();
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return othersRan.size() >= 2; }));
    EXPECT_EQ(othersRan, (std::vector<bool>{true, true}))
        << "the propagation lock was held across the dialog";
    EXPECT_EQ(probe->m_pushes.size(), 4u);
}

// ---- Custom Dialog ---------------------------------------------------------------------------

class CustomDialogTest : public DialogComponentsTest {
protected:
    void SetUp() override {
        DialogComponentsTest::SetUp();
        m_dlg = Add<CInstCustomDlg>(kCustomDialog);
        m_panel = AddDirect<CPanelProbe>({ctView}, {});
        Link(m_dlg, 0, m_panel, 0);
    }
    static void Mouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Calls then once done() holds (or after two seconds), checking from the running event loop.
    static void WhenDone(std::function<bool()> done, std::function<void()> then) {
        auto* timer = new QTimer;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [timer, clock, done, then] {
            if (!done() && clock->elapsed() < 2000)
                return;
            timer->stop();
            timer->deleteLater();
            then();
        });
        timer->start(5);
    }
    CInstCustomDlg* m_dlg = nullptr;
    CPanelProbe* m_panel = nullptr;
};

TEST_F(CustomDialogTest, PixelsReachThePanelInGridUnitsAtScaleEight) {
    bool listed = false;
    float area[4] = {1, 2, 3, 4};
    bool areaAnswered = false;
    WhenModal([&](QWidget* w) {
        ASSERT_NE(w, nullptr);
        listed = m_synth->m_pModalDialog == m_dlg->m_pDialog && m_dlg->m_pDialog;
        Mouse(w, QEvent::MouseMove, 8, 8, Qt::NoButton);            // outside the active spot
        Mouse(w, QEvent::MouseButtonPress, 40, 16, Qt::LeftButton); // on it: (5, 2)
        Mouse(w, QEvent::MouseMove, 44, 20, Qt::LeftButton);
        Mouse(w, QEvent::MouseButtonRelease, 44, 20, Qt::NoButton);
        areaAnswered = m_panel->GetInput(0)->R2L_GetWndArea(NextId(), &area[0], &area[1], &area[2], &area[3]);
        static_cast<QDialog*>(w)->accept();
    });
    CValueSource* show = AddSource({ctTrigger});
    Wire(show, 0, m_dlg, 3);
    show->Send(NextId());

    EXPECT_TRUE(listed) << "the engine knows the open dialog";
    EXPECT_EQ(m_dlg->m_pDialog, nullptr);
    EXPECT_EQ(m_synth->m_pModalDialog, nullptr);
    const struct {
        int kind;
        float x, y;
        int px, py;
    } want[] = {{kMouseMove, 1, 1, 8, 8},
                {kMouseLeftDown, 5, 2, 40, 16},
                {kMouseMoveCaptured, 5.5f, 2.5f, 44, 20},
                {kMouseLeftUpCaptured, 5.5f, 2.5f, 44, 20}};
    ASSERT_EQ(m_panel->m_records.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const CPanelProbe::Record& r = m_panel->m_records[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.kind, want[i].kind);
        EXPECT_EQ(r.x, want[i].x);
        EXPECT_EQ(r.y, want[i].y);
        EXPECT_EQ(r.px, want[i].px);
        EXPECT_EQ(r.py, want[i].py);
        EXPECT_EQ(r.scale, 8.0f);
        EXPECT_EQ(r.moduleGui, m_dlg);
        EXPECT_TRUE(r.graphics);
    }
    EXPECT_EQ(m_panel->m_hitKinds, (std::vector<int>{0, 0, 0}))
        << "hit tests in mode 0 on moves and the press";
    EXPECT_TRUE(areaAnswered);
    EXPECT_EQ((std::vector<float>(area, area + 4)), (std::vector<float>{8, 16, 24, 32}));
}

TEST_F(CustomDialogTest, RedrawRequestsRepaintTheOpenDialog) {
    // Each step waits for a paint from the dialog's own loop, where queued repaints are served.
    size_t painted = 0, afterPanelRequest = 0, afterEngineRequest = 0;
    auto drawnMoreThan = [this](const size_t& n) {
        return [this, &n] { return m_panel->m_draws.size() > n; };
    };
    WhenModal([&](QWidget* w) {
        ASSERT_NE(w, nullptr);
        WhenDone(drawnMoreThan(painted), [&, w] {
            painted = m_panel->m_draws.size();
            m_panel->GetInput(0)->R2L_Redraw(NextId());
            WhenDone(drawnMoreThan(painted), [&, w] {
                afterPanelRequest = m_panel->m_draws.size();
                m_synth->RequestRedraw(RedrawRequest{});
                WhenDone(drawnMoreThan(afterPanelRequest), [&, w] {
                    afterEngineRequest = m_panel->m_draws.size();
                    static_cast<QDialog*>(w)->accept();
                });
            });
        });
    });
    m_dlg->L2R_TriggerId(NextId(), 3);
    EXPECT_GT(painted, 0u);
    EXPECT_GT(afterPanelRequest, painted) << "a redraw request from the panel";
    EXPECT_GT(afterEngineRequest, afterPanelRequest) << "a redraw request of the engine";
    ASSERT_FALSE(m_panel->m_draws.empty());
    const CPanelProbe::Draw& d = m_panel->m_draws.back();
    EXPECT_TRUE(d.graphics);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.scale, 8.0f);

    // Closed: a request reaches no window.
    const size_t closed = m_panel->m_draws.size();
    m_panel->GetInput(0)->R2L_Redraw(NextId());
    m_synth->RequestRedraw(RedrawRequest{});
    QApplication::processEvents();
    EXPECT_EQ(m_panel->m_draws.size(), closed);
}

TEST_F(CustomDialogTest, DeletedWhileTheDialogIsUpClosesIt) {
    CValueSource* show = AddSource({ctTrigger});
    Wire(show, 0, m_dlg, 3);
    bool wasUp = false;
    WhenModal([&](QWidget* w) {
        wasUp = w != nullptr;
        Delete(m_dlg);
    });
    show->Send(NextId());
    EXPECT_TRUE(wasUp);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(m_synth->m_pModalDialog, nullptr);
    m_synth->RequestRedraw(RedrawRequest{}); // nothing left to invalidate
    EXPECT_EQ(Root()->GetInstCount(), 2);
}

// Windows opened on the panel (an Edit Control's edit box) take the open dialog as parent.
TEST_F(CustomDialogTest, TheOpenDialogIsTheParentOfWindowsOnThePanel) {
    CValueSource* show = AddSource({ctTrigger});
    Wire(show, 0, m_dlg, 3);
    void* parent = nullptr;
    bool childInside = false;
    WhenModal([&](QWidget* w) {
        CWnd* wnd = m_synth->m_pModalDialog ? m_synth->m_pModalDialog->GetWnd() : nullptr;
        parent = wnd ? wnd->GetWidget() : nullptr;
        if (wnd && parent == w) {
            CWnd child;
            childInside = child.Create(wnd, RECT{1, 1, 20, 10}) &&
                          static_cast<QWidget*>(child.GetWidget())->parentWidget() == w;
        }
        static_cast<QDialog*>(w)->accept();
    });
    show->Send(NextId());
    EXPECT_NE(parent, nullptr);
    EXPECT_TRUE(childInside);
    CKvCustomDlg closed;
    EXPECT_EQ(closed.GetWnd(), nullptr) << "no window, no parent";
}

TEST_F(CustomDialogTest, OnlyShowOpensTheDialog) {
    int opened = 0;
    for (int in = 0; in < 5; ++in) {
        WhenModal([&](QWidget* w) {
            if (w) {
                ++opened;
                static_cast<QDialog*>(w)->reject();
            }
        });
        m_dlg->L2R_TriggerId(NextId(), in);
        QApplication::processEvents(); // the timer of a dialog that did not open
    }
    EXPECT_EQ(opened, 1);
}

// Shown from a wave of the GUI thread (a queued event, as a click runs): the waves of other
// threads go on while the dialog is up.
TEST_F(CustomDialogTest, OtherThreadsWavesGoOnWhileTheDialogIsUp) {
    testenv::COtherThreadsWaveProbe probe;
    bool closed = false;
    QTimer::singleShot(0, [&] {
        WhenModal([&](QWidget* w) {
            ASSERT_NE(w, nullptr);
            // The probe waits for this event to end (events hold the lock themselves), and gives
            // up well before WhenDone would close the dialog anyway.
            probe.Start(std::chrono::milliseconds(1000));
            WhenDone([&] { return probe.Done(); }, [w] { static_cast<QDialog*>(w)->accept(); });
        });
        m_dlg->L2R_TriggerId(NextId(), 3);
        closed = true;
    });
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return closed; }));
    EXPECT_TRUE(probe.Done());
    EXPECT_TRUE(probe.Ran()) << "the propagation lock was held across the dialog";
}

// ---- DHtml Dialog and Tooltip Help -----------------------------------------------------------

TEST_F(DialogComponentsTest, DHtmlDialogShowsOnlyTheLatestText) {
    auto* dlg = Add<CInstDHtmlDialog>(kDHtmlDialog);
    ASSERT_NE(dlg->m_pDialog, nullptr);
    EXPECT_FALSE(dlg->m_pDialog->IsWindowVisible()) << "made hidden";
    CValueSource* text = AddSource({ctString});
    Link(text, 0, dlg, 0);
    text->m_text = "<h1>First</h1>";
    dlg->L2R_TriggerId(NextId(), 0);
    EXPECT_FALSE(dlg->m_pDialog->IsWindowVisible()) << "the text input shows nothing";
    dlg->L2R_TriggerId(NextId(), 1);
    EXPECT_TRUE(dlg->m_pDialog->IsWindowVisible());
    EXPECT_EQ(dlg->m_pDialog->GetDocumentText(), "First");
    text->m_text = "<p>Second</p>";
    dlg->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(dlg->m_pDialog->GetDocumentText(), "Second");
    EXPECT_EQ(m_messages->Count(), 0);
}

TEST_F(DialogComponentsTest, TooltipHelpGivesItsModuleTheHelpText) {
    auto* module = Add<CInstCustom>(1);
    CInst* help = module->CreateInstance(m_synth.get(), module, WORD(kTooltipHelp), 0, 0);
    ASSERT_NE(help, nullptr);
    module->GetContents()->AddInst(help);
    auto* text = new CValueSource(m_synth.get(), module, MakeSymbol({}, {ctString}), 0, 0);
    module->GetContents()->AddInst(text);
    text->m_text = "Filter\\nCuts the highs";
    auto* link = new CLink(module);
    link->SetOutput(text->GetOutput(0));
    link->SetInput(help->GetInput(0));
    module->GetContents()->AddLink(link);
    help->L2R_TriggerId(NextId(), 0); // ignored
    EXPECT_EQ(module->GetTooltipText(), "Filter\nCuts the highs");
}

} // namespace
} // namespace valuetest
