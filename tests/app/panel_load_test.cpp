// A front panel with one of every panel component the catalogue offers (controls, shapes, texts,
// graphs, displays, transforms and draw loops, mouse events, pens, fonts, bitmaps), each input fed
// by a value holder whose value a seed draws or by an earlier component's output (areas far
// larger than the window, negative and huge corners, pens a hundred thousand wide, sunbursts over
// the whole panel, graphs of a hundred thousand values, texts of fifty thousand characters,
// loops of a thousand passes), exported and shown by the player at 25%, 50%, 100%, 200% and Fit Screen
// and held under random mouse, wheel and key input. Each turn of the event loop (an input and
// the paints it causes, a zoom, a redraw of everything) is timed by the work it does: none may
// keep the window from answering a window manager's ping for a second (five under the
// sanitizers, whose code is that much slower).
//
// FG_PANEL_SEEDS=FIRST-LAST runs those seeds instead of the few the suite runs; each failing
// seed names the zoom, the turn and the time it took.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <time.h>
#include <vector>

#include "app/export_stream.h"
#include "catalogue/component_types.h"
#include "common/build_mode.h"
#include "components/gui/controls/value_holders.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/colour_chooser.h"
#include "platform/ui/popup_menu.h"
#include "player/exe_app.h"
#include "player/exe_doc.h"
#include "player/exe_view.h"
#include "player/main_frame.h"
#include "program_payload.h"
#include "support/sanitized_build.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;

constexpr WORD kModule = 1, kModuleGui = 16, kFloatHolder = 11, kIntHolder = 29, kStringHolder = 88,
               kBoolHolder = 406;
// The panel in grid units, seen at 8 pixels a unit at 100%.
constexpr float kPanelWidth = 60, kPanelHeight = 40, kUnit = 8;

const std::chrono::milliseconds kTurnBound(testenv::kSanitizedBuild ? 5000 : 1000);

// Values a seed draws, from the ordinary to what no panel should have to draw slowly.
class Values {
public:
    explicit Values(unsigned seed) : m_random(seed) {}

    int Below(int n) { return int(m_random() % unsigned(n)); }
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(m_random); }
    template <class T> T Pick(std::initializer_list<T> choices) {
        return *(choices.begin() + Below(int(choices.size())));
    }

    float Float() {
        switch (Below(5)) {
        case 0:
            return Pick<float>({0.0f, 1.0f, -1.0f, 0.5f, 2.0f});
        case 1:
            return float(Uniform(-10, 10));
        case 2:
            return float(Uniform(0, 100));
        case 3:
            return Pick<float>({1e3f, -1e3f, 1e6f, -1e6f, 1e9f, -1e9f, 3e38f});
        default:
            return Pick<float>({std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), 1e-30f});
        }
    }
    int Int() {
        return Pick<int>({0, 1, -1, 2, 7, Below(100), 1000, 1000000, std::numeric_limits<int>::max(),
                          std::numeric_limits<int>::min()});
    }
    CString Number(double v) {
        CString s;
        s.Format("%g", v);
        return s;
    }
    CString Side() {
        return Below(3) ? Number(Uniform(0, 60)) : Number(Pick<double>({0, -5, 1e3, 1e6, -1e6, 3e38}));
    }
    CString Area() {
        return Number(Uniform(-20, 70)) + "," + Number(Uniform(-20, 50)) + "," + Side() + "," + Side();
    }
    CString Colour() {
        CString s;
        s.Format("(%d:%d:%d:%d)", Pick<int>({255, 255, 128, 30, 0}), Below(256), Below(256), Below(256));
        return s;
    }
    CString Pen() {
        return Colour() + "," + Number(Pick<double>({0, 0.1, 0.25, 1, 3, 40, 1e3, 1e5, -2})) + "," +
               CString(Pick<const char*>({"", "dash", "dot", "dashdot", "dashdotdot"}));
    }
    CString Font() {
        return CString(Pick<const char*>({"Arial", "Courier New", "Tahoma", "NoSuchFont"})) + "," +
               Number(Pick<double>({0.1, 1, 2, 5, 50, 1e3, 1e5})) + "," +
               CString(Pick<const char*>({"", "bold", "italic underline", "strike"}));
    }
    CString Format() {
        return CString(Pick<const char*>({"", "nowrap", "vert", "righttoleft nowrap"})) + "," +
               CString(Pick<const char*>({"left", "centre", "right"})) + "," +
               CString(Pick<const char*>({"top", "centre", "bottom"}));
    }
    CString Text() {
        const int length = Pick<int>({0, 5, 60, 2000, 50000});
        std::string s;
        for (int i = 0; i < length; ++i)
            s += Below(9) == 0 ? ' ' : Below(400) == 0 ? '\n' : char('a' + Below(26));
        return CString(s.c_str());
    }
    CString Numbers() {
        const int count = Pick<int>({0, 1, 3, 100, 5000, 100000});
        std::string s;
        char piece[32];
        for (int i = 0; i < count; ++i) {
            const double v = Below(50) == 0 ? Pick<double>({1e6, -1e6, 1e30}) : Uniform(-1.5, 1.5);
            std::snprintf(piece, sizeof piece, i ? ",%.3g" : "%.3g", v);
            s += piece;
        }
        return CString(s.c_str());
    }
    // A text for an input that takes it as the given kind of value.
    CString TextFor(int type) {
        switch (type) {
        case ctArea:
            return Area();
        case ctColour:
            return Colour();
        case ctPen:
            return Pen();
        case ctFont:
            return Font();
        case ctStringFormat:
            return Format();
        case ctGraph:
        case ctFloatArray:
        case ctIntArray:
            return Numbers();
        default:
            return Text();
        }
    }

private:
    std::mt19937 m_random;
};

CInst* Add(CSynth& s, CInstCustom* into, WORD type, int index) {
    CInst* c =
        into->CreateInstance(&s, into, type, BYTE(2 + (index % 16) * 14), BYTE(60 + (index / 16) * 10));
    if (c)
        into->GetContents()->AddInst(c);
    return c;
}

// The catalogue's panel components: every one with a View connector or tagged "GUI" (controls,
// shapes, texts, graphs, displays, transforms, mouse events, pens, fonts, bitmaps) that the
// factory makes.
std::vector<WORD> PanelKinds() {
    std::vector<WORD> kinds;
    for (int type = 2; type < SymbolTableSize; ++type) {
        const CSymbol* s = GetSymbolById(short(type));
        const ComponentTypeInfo* info = FindComponentType(type);
        if (!s || type == kModuleGui || !info || info->note == TypeNote::kNoComponent)
            continue;
        bool view = s->HasTag("GUI");
        for (int i = 0; i < s->GetInputCount(); ++i)
            view |= s->GetInput(i)->m_type == ctView;
        for (int i = 0; i < s->GetOutputCount(); ++i)
            view |= s->GetOutput(i)->m_type == ctView;
        if (view)
            kinds.push_back(WORD(type));
    }
    return kinds;
}

// A value holder of the connector type with a value the seed draws; null for types no holder
// gives.
CInst* Holder(CSynth& source, CInstCustom* top, int type, Values& v, int& index) {
    switch (type) {
    case ctFloat:
        if (auto* f = dynamic_cast<CInstEditFloat*>(Add(source, top, kFloatHolder, index++))) {
            f->m_value = v.Float();
            return f;
        }
        return nullptr;
    case ctInt:
        if (auto* n = dynamic_cast<CInstEditInt*>(Add(source, top, kIntHolder, index++))) {
            n->m_value = v.Int();
            return n;
        }
        return nullptr;
    case ctBoolean:
        if (auto* b = dynamic_cast<CInstEditBool*>(Add(source, top, kBoolHolder, index++))) {
            b->m_value = BYTE(v.Below(2));
            return b;
        }
        return nullptr;
    case ctString:
    case ctArea:
    case ctColour:
    case ctPen:
    case ctFont:
    case ctStringFormat:
    case ctGraph:
    case ctFloatArray:
    case ctIntArray:
    case ctStringArray:
        if (auto* t = dynamic_cast<CInstEditString*>(Add(source, top, kStringHolder, index++))) {
            t->m_value = v.TextFor(type);
            return t;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// The schematic of a seed, as the player's payload stream. Each component's inputs are fed by a
// holder or by an output of the same type of a component made before it (never a later one, so
// no value goes round a loop); a View input by the Module GUI or by the View output of a
// component before it, which makes chains through transforms, clips and draw loops.
Bytes PanelSchematic(unsigned seed, const std::vector<WORD>& kinds, std::string* missing) {
    Values v(seed);
    CSynth source;
    CInstCustom* root = source.m_pRootModule;
    auto* top = static_cast<CInstCustom*>(root->CreateInstance(&source, root, kModule, 10, 10));
    root->GetContents()->AddInst(top);
    int index = 0;
    CInst* gui = Add(source, top, kModuleGui, index++);
    top->SetBoxWidth(int(kPanelWidth + 4));
    top->SetBoxHeight(int(kPanelHeight + 2));
    top->SetPanelArea(1, 1, kPanelWidth, kPanelHeight);
    root->SetZoom(kUnit);
    struct Source {
        CInst* component;
        int output;
    };
    std::vector<std::vector<Source>> byType(kMaxConnectorType + 1);
    byType[ctView].push_back({gui, 0});
    for (WORD kind : kinds) {
        CInst* c = Add(source, top, kind, index++);
        if (!c) {
            *missing += " " + std::to_string(kind);
            continue;
        }
        for (int i = 0; i < c->GetInputCount(); ++i) {
            const int type = c->GetInput(i)->GetType();
            const std::vector<Source>& earlier =
                type >= 0 && type <= kMaxConnectorType ? byType[size_t(type)] : std::vector<Source>();
            CInst* holder = nullptr;
            const bool fromEarlier = !earlier.empty() && (type == ctView ? v.Below(3) != 0 : v.Below(3) == 0);
            if (fromEarlier) {
                const Source& from = type == ctView && v.Below(2)
                                         ? earlier.front()
                                         : earlier[size_t(v.Below(int(earlier.size())))];
                top->LinkChildOutputToInput(from.component, c, from.output, i);
                continue;
            }
            if (type != ctView)
                holder = Holder(source, top, type, v, index);
            if (holder && holder->GetOutputCount() > 0)
                top->LinkChildOutputToInput(holder, c, 0, i);
        }
        for (int o = 0; o < c->GetOutputCount(); ++o) {
            const int type = c->GetOutput(o)->GetType();
            if (type > 0 && type <= kMaxConnectorType)
                byType[size_t(type)].push_back({c, o});
        }
    }
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    WriteExportStream(top, ar, "Panel", "Panel", "", false);
    ar.Close();
    return file.Data();
}

using playertest::ProgramWithPayload;

// A frame whose full screen (and so Fit Screen) is a large monitor.
class LargeScreenFrame : public CMainFrame {
public:
    SIZE FullScreenSize() const override { return SIZE{1920, 1080}; }
};

// Menus close without a choice, colour choosers keep the colour offered: nothing waits for a
// person.
class FirstItemMenus : public ui::PopupMenuBackend {
public:
    UINT Track(const CPopupMenu&, POINT, UINT) override { return 0; }
    int GetMenuItemHeight() override { return 18; }
};

struct Turn {
    std::string what;
    double ms = 0;
};

// The longest turn of the event loop while the player shows the seed's panel under input.
class PanelRun {
public:
    PanelRun(unsigned seed, const std::vector<WORD>& kinds) : m_seed(seed), m_input(seed * 7919u + 1) {
        m_program = ProgramWithPayload(PanelSchematic(seed, kinds, &m_missing));
    }

    const std::string& Missing() const { return m_missing; }

    Turn Run(int inputsPerZoom) {
        // Dialogs and menus the panel opens are closed as a person would close them; their own
        // event loops answer the window manager meanwhile.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(20);
        ReleasePayloadFile();
        ReadPayloadHeaderFrom(m_program.c_str());
        CScopedMessageRecorder messages;
        CEXEDoc doc;
        LargeScreenFrame frame;
        if (!frame.CreateFrame(&doc))
            return {"the frame could not be made", 0};
        CEXEView* view = frame.GetView();
        frame.Show();
        Time("load", [&] { view->LoadOnce(); });
        struct Zoom {
            const char* name;
            UINT command;
        };
        const Zoom zooms[] = {{"25%", ID_ZOOM_25},
                              {"50%", ID_ZOOM_50},
                              {"100%", ID_ZOOM_100},
                              {"200%", ID_ZOOM_200},
                              {"Fit Screen", ID_FIT_SCREEN}};
        for (const Zoom& z : zooms) {
            m_zoom = z.name;
            Time("zoom", [&] { frame.OnCommand(z.command); });
            Settle();
            Time("redraw all", [&] {
                view->m_schematicWnd.RedrawAll();
                view->Invalidate();
            });
            Settle();
            auto* widget = static_cast<QWidget*>(view->m_schematicWnd.GetWidget());
            for (int i = 0; i < inputsPerZoom && widget; ++i) {
                Input(widget, i);
                Settle();
                if (i % 4 == 3) {
                    // The schematic's values change, as another part of it would change them, and
                    // everything is drawn again with them.
                    NewValues(doc.m_pTopModule);
                    Time("redraw with new values", [&] {
                        view->m_schematicWnd.RedrawAll();
                        view->Invalidate();
                    });
                    Settle();
                }
            }
            if (frame.m_bFitScreen)
                frame.OnCommand(ID_FIT_SCREEN);
        }
        frame.RequestClose();
        Settle();
        ReleasePayloadFile();
        return m_worst;
    }

private:
    // The work of a turn is the processor time the whole program spent on it (Qt fills large
    // areas on threads of its own): what the turn takes on a machine with nothing else to do, which
    // a machine busy with other builds does not stretch as it stretches the wall-clock time.
    static double CpuMs() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    void Time(const char* what, const std::function<void()>& f) {
        const auto start = Clock::now();
        const double cpuStart = CpuMs();
        f();
        const double ms = CpuMs() - cpuStart;
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (std::getenv("FG_PANEL_TRACE") && std::max(ms, wall) > 100)
            std::printf("  %s %s: %.0f ms of work, %.0f ms on the clock\n", m_zoom.c_str(), what, ms, wall);
        if (ms > m_worst.ms)
            m_worst = {m_zoom + " " + what, ms};
    }
    // Runs what the input queued (paints, redraws, timers), one turn of the loop at a time.
    void Settle() {
        for (int i = 0; i < 4; ++i)
            Time("paint", [] { ProcessGuiEvents(0); });
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    }
    void Input(QWidget* w, int i) {
        const int width = std::max(1, w->width()), height = std::max(1, w->height());
        const QPointF at(m_input() % unsigned(width), m_input() % unsigned(height));
        const QPointF global = w->mapToGlobal(at);
        const Qt::MouseButton button = m_input() % 6 == 0 ? Qt::RightButton : Qt::LeftButton;
        const std::string where = " input " + std::to_string(i);
        switch (m_input() % 6) {
        case 0:
        case 1: { // a click, sometimes a drag
            QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
            Time(("press" + where).c_str(), [&] { QApplication::sendEvent(w, &press); });
            const int moves = int(m_input() % 4);
            QPointF to = at;
            for (int k = 0; k < moves; ++k) {
                to += QPointF(double(m_input() % 81) - 40, double(m_input() % 81) - 40);
                QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, button,
                                 Qt::NoModifier);
                Time(("drag" + where).c_str(), [&] { QApplication::sendEvent(w, &move); });
            }
            QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), button, Qt::NoButton,
                                Qt::NoModifier);
            Time(("release" + where).c_str(), [&] { QApplication::sendEvent(w, &release); });
            break;
        }
        case 2: { // a move over the panel
            QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            Time(("move" + where).c_str(), [&] { QApplication::sendEvent(w, &move); });
            break;
        }
        case 3: { // a double click
            QMouseEvent press(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            Time(("double click" + where).c_str(), [&] { QApplication::sendEvent(w, &press); });
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(w, &release);
            break;
        }
        case 4: { // the wheel
            QWheelEvent wheel(at, global, QPoint(), QPoint(0, m_input() % 2 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            Time(("wheel" + where).c_str(), [&] { QApplication::sendEvent(w, &wheel); });
            break;
        }
        default: { // a key
            static const int keys[] = {Qt::Key_A,      Qt::Key_1,      Qt::Key_Space,
                                       Qt::Key_Return, Qt::Key_Escape, Qt::Key_Left,
                                       Qt::Key_Up,     Qt::Key_Delete, Qt::Key_Tab};
            const int key = keys[m_input() % std::size(keys)];
            const QString text = key == Qt::Key_A       ? "a"
                                 : key == Qt::Key_1     ? "1"
                                 : key == Qt::Key_Space ? " "
                                                        : "";
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
            Time(("key" + where).c_str(), [&] {
                QApplication::sendEvent(w, &down);
                QApplication::sendEvent(w, &up);
            });
            break;
        }
        }
    }

    // A few holders of the loaded schematic take new values the seed draws.
    void NewValues(CInstCustom* top) {
        if (!top)
            return;
        for (int k = 0; k < 6; ++k) {
            const int n = top->GetInstCount();
            if (n == 0)
                return;
            CInst* c = top->GetContents()->GetInst(int(m_input() % unsigned(n)));
            if (auto* f = dynamic_cast<CInstEditFloat*>(c))
                f->m_value = m_values.Float();
            else if (auto* i = dynamic_cast<CInstEditInt*>(c))
                i->m_value = m_values.Int();
            else if (auto* t = dynamic_cast<CInstEditString*>(c)) {
                CString text = m_values.Pick<int>({0, 1, 2}) == 0 ? m_values.Area() : m_values.Pen();
                if (m_values.Below(3) == 0)
                    text = m_values.Numbers();
                // Through the holder's own input path, so what it made of its old text is redone.
                t->m_value = text;
                t->m_floatsDirty = t->m_intsDirty = t->m_stringsDirty = 1;
            }
        }
    }

    unsigned m_seed;
    std::mt19937 m_input;
    Values m_values{m_seed * 104729u + 3};
    std::string m_program, m_missing, m_zoom = "start";
    Turn m_worst;
};

// The suite's seeds: 8 and 9 held the window for six to nine seconds (at Fit Screen and on
// loading) while drawing cost what the shapes' whole areas did.
struct SeedRange {
    unsigned first = 8, last = 10;
};

SeedRange Seeds() {
    SeedRange r;
    if (const char* spec = std::getenv("FG_PANEL_SEEDS")) {
        unsigned a = 0, b = 0;
        if (std::sscanf(spec, "%u-%u", &a, &b) == 2 && a <= b)
            r = {a, b};
        else if (std::sscanf(spec, "%u", &a) == 1)
            r = {a, a};
    }
    return r;
}

class PanelLoadTest : public testing::Test {
protected:
    void SetUp() override {
        m_standalone = g_isStandaloneExe;
        ui::SetPopupMenuBackend(&m_menus);
        m_colours = SetColourAnswerer([](CColourChooser&, COLORREF initial, COLORREF* chosen) {
            *chosen = initial;
            return true;
        });
    }
    void TearDown() override {
        ui::SetPopupMenuBackend(nullptr);
        SetColourAnswerer(m_colours);
        g_isStandaloneExe = m_standalone;
        g_isExported = false;
        ReleasePayloadFile();
    }
    FirstItemMenus m_menus;
    ColourAnswerer m_colours;
    bool m_standalone = false;
};

TEST_F(PanelLoadTest, EveryKindUnderRandomInputAtEveryZoomAnswersWithinASecond) {
    const std::vector<WORD> kinds = PanelKinds();
    ASSERT_GE(kinds.size(), 90u) << "the catalogue's panel components";
    const SeedRange seeds = Seeds();
    for (unsigned seed = seeds.first; seed <= seeds.last; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PanelRun run(seed, kinds);
        EXPECT_EQ(run.Missing(), "") << "kinds that could not be made";
        const Turn worst = run.Run(12);
        EXPECT_LT(worst.ms, double(kTurnBound.count())) << "the longest turn: " << worst.what;
        std::printf("seed %u: %zu kinds, most work in a turn %.0f ms (%s)\n", seed, kinds.size(), worst.ms,
                    worst.what.c_str());
    }
}

} // namespace
