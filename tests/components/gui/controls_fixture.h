// Face controls and in-place edit windows on a real engine and catalogue, with an offscreen
// schematic window that records the notifications it gets, sources and probes of any connector
// type, and synthetic keys and clicks for the edit windows.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/gui/gui_components.h"
#include "components/routing/routing_components.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/area.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/message_sink.h"
#include "platform/base/resources.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/in_place_edit.h"
#include "support/test_env.h"

namespace controlstest {

// One notification as the window got it.
struct Notice {
    // The window fills id, code and sendsBefore for each WM_NOTIFY. The texts, box, tab and click
    // are filled only when id is kEditEndNotifyId; otherwise they stay empty, null and zero.
    WPARAM id;
    UINT code;
    CString oldText, newText;
    CInst* box;
    BYTE tab, click;
    int sendsBefore; // sends the probe had seen when the notice came
};

// The schematic window: a real window that records WM_NOTIFY and navigator requests.
class CTestView : public CWnd, public IRuntimeView {
public:
    // The call names CWnd explicitly, because an unqualified call would dispatch back to this
    // override and recurse without end.
    bool IsWindowVisible() const override { return CWnd::IsWindowVisible(); }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT&) override {}
    void RedrawInvalidAreas() override { ++redraws; }
    void UpdateNavigator(bool) override { ++navigatorUpdates; }
    void SetCapture() override {}
    CWnd* GetWnd() override { return this; }
    // Notifications are copied into notices first and then still handed to CWnd, so recording
    // takes nothing away from normal handling.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_NOTIFY) {
            const auto* h = reinterpret_cast<const NMHDR*>(l);
            // The counter is read at the moment of arrival, which puts notices and sends in one
            // order: 0 means that the notice came before the first send, 1 that one send had
            // already begun. Without a counter it is 0 too.
            Notice n{w, h->code, {}, {}, nullptr, 0, 0, sendCounter ? *sendCounter : 0};
            if (w == kEditEndNotifyId) {
                // The cast to the longer structure is valid only for this id; for other
                // notifications l is read no further than the NMHDR header. The texts are copied
                // out because the sender's structure need not outlive the call.
                const auto* r = reinterpret_cast<const NMEDITEND*>(l);
                n.oldText = r->oldText;
                n.newText = r->newText;
                n.box = r->box;
                n.tab = r->tab;
                n.click = r->click;
            }
            notices.push_back(n);
        }
        return CWnd::WindowProc(message, w, l);
    }
    std::vector<Notice> EditEnds() const {
        std::vector<Notice> ends;
        for (const Notice& n : notices)
            if (n.id == kEditEndNotifyId)
                ends.push_back(n);
        return ends;
    }
    QWidget* Widget() const { return static_cast<QWidget*>(GetWidget()); }

    std::vector<Notice> notices;
    int navigatorUpdates = 0;
    int redraws = 0;
    // Not owned. A test points it at a probe's sends, and that probe must live as long as
    // notifications can arrive.
    const int* sendCounter = nullptr;
};

// Outputs of chosen types answering set values.
class CSourceInst : public CInst {
public:
    using CInst::CInst;
    // The comma operator logs the pull's id before the text is returned, so m_stringPulls keeps
    // one entry per pull, in order and with repeats.
    CString R2L_GetString(int id, int, int) override { return m_stringPulls.push_back(id), m_text; }
    bool R2L_GetBoolean(int, int) override { return m_bool; }
    float R2L_GetFloat(int, int) override { return m_float; }
    // Null stands for no area set. Otherwise the pointer leads into this component's own member,
    // so it goes stale when m_area is reset or the component is deleted.
    Area* R2L_GetArea(int, int) override { return m_area ? &*m_area : nullptr; }
    gfx::ARGB* R2L_GetColor(int, int) override { return m_colour ? &*m_colour : nullptr; }
    CString m_text;
    bool m_bool = false;
    float m_float = 0.0f;
    std::optional<Area> m_area;
    std::optional<gfx::ARGB> m_colour;
    std::vector<int> m_stringPulls;
};

// Inputs of chosen types: logs the sends, pulls the sent input as text and as a boolean.
class CProbeInst : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    // Entry k of ids, inputs, texts and booleans describes the same send. Both pulls reuse the id
    // of the send, and sends is raised before them, so a notice caused by a pull already counts
    // this send.
    void L2R_TriggerId(int id, int in) override {
        ++sends;
        ids.push_back(id);
        inputs.push_back(in);
        texts.push_back(GetInput(in)->R2L_GetString(id));
        booleans.push_back(GetInput(in)->R2L_GetBoolean(id));
    }
    int sends = 0;
    std::vector<int> ids, inputs;
    std::vector<CString> texts;
    std::vector<bool> booleans;
};

// Gives each test fresh tables, a shown window and a new synth, while the Qt application is shared
// by the whole process. Tests add components and links through the helpers, which use the root
// module when none is given.
class ControlsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for its whole life, so both are
        // static like the application. The static pointer also means that a second suite built on
        // this fixture reuses the application instead of creating another.
        static int argc = 1;
        static char name[] = "gui_controls_tests";
        static char* argv[] = {name, nullptr};
        static CQtApplication* app = new CQtApplication(argc, argv); // kept to the end of the process
        (void)app;
    }
    void SetUp() override {
        FreeSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterGuiComponents();
        RegisterRoutingComponents();
        // A failure here leaves SetUp before the synth exists. TearDown still runs then and copes,
        // since resetting an empty m_synth does nothing.
        ASSERT_TRUE(m_view.Create(nullptr, RECT{0, 0, 400, 300}));
        m_view.ShowWindow(true);
        ProcessGuiEvents(5);
        m_synth = std::make_unique<CSynth>();
        m_synth->m_pView = &m_view;
    }
    void TearDown() override {
        // The synth goes first, while the window it points to and the symbols its components were
        // built with still exist. Clearing m_symbols earlier would leave those components with
        // dangling symbol pointers.
        m_synth.reset();
        ProcessGuiEvents(5);
        m_symbols.clear();
        ClearRegisteredResources();
        CInstCustom::SetInstanceFactory(m_previousFactory);
        FreeSymbolTables();
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }
    int NextId() { return m_synth->NextTriggerId(); }

    // The cast to T is unchecked, so T must match what typeId creates. A failed creation is
    // reported without ending the test and returns null. Positions are cut to a byte: x = 256
    // becomes 0.
    template <class T = CInst> T* Add(int typeId, CInstCustom* module = nullptr, int x = 0, int y = 0) {
        module = module ? module : Root();
        CInst* c = module->CreateInstance(m_synth.get(), module, WORD(typeId), BYTE(x), BYTE(y));
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c)
            module->GetContents()->AddInst(c);
        return static_cast<T*>(c);
    }
    CSymbol* MakeSymbol(std::vector<int> inputs, std::vector<int> outputs) {
        auto s = std::make_unique<CSymbol>();
        // Connectors sit two units apart from y 1, inputs at x 0 and outputs at x 6. With 3 inputs
        // and 1 output the height is 2 * 3 + 2 = 8 and the inputs lie at y 1, 3 and 5.
        s->SetBounds(-1, 0, 6, float(2 * std::max(inputs.size(), outputs.size()) + 2));
        for (size_t i = 0; i < inputs.size(); ++i)
            s->AddInput(inputs[i], 0, float(1 + 2 * i), "");
        for (size_t i = 0; i < outputs.size(); ++i)
            s->AddOutput(outputs[i], 6, float(1 + 2 * i), "");
        m_symbols.push_back(std::move(s));
        // The pointer stays valid when the vector grows, because only the unique_ptr moves and not
        // the symbol.
        return m_symbols.back().get();
    }
    CSourceInst* AddSource(std::vector<int> outputs, CInstCustom* module = nullptr) {
        module = module ? module : Root();
        auto* c = new CSourceInst(m_synth.get(), module, MakeSymbol({}, std::move(outputs)), 0, 0);
        module->GetContents()->AddInst(c);
        return c;
    }
    CProbeInst* AddProbe(std::vector<int> inputs, CInstCustom* module = nullptr) {
        module = module ? module : Root();
        auto* c = new CProbeInst(m_synth.get(), module, MakeSymbol(std::move(inputs), {}), 0, 0);
        module->GetContents()->AddInst(c);
        return c;
    }
    CLink* Link(CInst* from, int out, CInst* to, int in, CInstCustom* module = nullptr) {
        module = module ? module : Root();
        auto* link = new CLink(module);
        // Both ends are set before the link joins the module, and the two connectors are told only
        // afterwards, so they look at a complete link.
        link->SetOutput(from->GetOutput(out));
        link->SetInput(to->GetInput(in));
        module->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }

    // ---- Synthetic input to an edit window's widget -------------------------------------------
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    const QString& text = {}) {
        ASSERT_NE(w, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        // The press may close the edit, and a hidden widget gets no release. The widget is still
        // read here, so the press may hide it but must not destroy it.
        if (!w->isHidden())
            QApplication::sendEvent(w, &release);
    }
    static void Type(QWidget* w, const char* text) {
        // Lower-case letters get their own key code, so 'c' gives Key_A + 2, which is Key_C. Other
        // characters are sent as Key_A, and only the event's text tells them apart.
        for (const char* p = text; *p; ++p)
            Key(w, Qt::Key_A + (*p >= 'a' && *p <= 'z' ? *p - 'a' : 0), Qt::NoModifier, QString(QChar(*p)));
    }
    static void Press(QWidget* w, Qt::MouseButton button, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    static void Wheel(QWidget* w) {
        // An angle delta of 120 is one notch of an ordinary mouse wheel, turned away from the
        // user.
        QWheelEvent wheel(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
    }
    static void FocusOut(QWidget* w) {
        // Only the event is delivered; Qt's own record of the focused widget does not change.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &out);
    }
    static CString Text(const CInPlaceEdit& e) { return e.GetWindowText(); }

    // Keeps the picture for review under the build's artefacts.
    static void Keep(gfx::Bitmap& bitmap, const char* name) {
        const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "gui_controls";
        std::filesystem::create_directories(dir);
        bitmap.Save((dir / (std::string(name) + ".png")).string());
    }

    CScopedMessageRecorder m_messages; // no message box may wait for an answer
    CTestView m_view;
    std::unique_ptr<CSynth> m_synth;
    // Members are destroyed in reverse order, which would free the symbols before the synth; the
    // explicit order in TearDown prevents that.
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

} // namespace controlstest
