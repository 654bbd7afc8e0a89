// Makes the demo player: a copy of the player with a small schematic appended (a sine
// oscillator into both audio outputs, and a front panel with a pitch bar, a level bar and a
// display of the samples played), written through the model, the components' own save code,
// the export stream writer and the payload writer. Also grabs the screen into a PNG for runs
// under a virtual display.
//   make_demo PLAYER OUTPUT
//   make_demo --screenshot FILE
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "app/export_stream.h"
#include "app/self_extractor.h"
#include "components/gui/controls/text_component.h"
#include "components/gui/controls/value_holders.h"
#include "components/gui/mouse/drag_components.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/arena/arena.h"
#include "platform/base/archive.h"
#include "platform/ui/application.h"
#include "player/exe_app.h"

namespace {

constexpr WORD kTypeModule = 1;
constexpr WORD kTypeFloat = 11;
constexpr WORD kTypeModuleGui = 16;
constexpr WORD kTypeStreamMult = 20;
constexpr WORD kTypeSine = 33;
constexpr WORD kTypeFloatToArea = 54;
constexpr WORD kTypeFloatAdd = 59;
constexpr WORD kTypeMouseArea = 65;
constexpr WORD kTypeFloatDiv = 66;
constexpr WORD kTypeMonoOut = 76;
constexpr WORD kTypeDrawText = 96;
constexpr WORD kTypeDragX = 110;
constexpr WORD kTypeRedraw = 132;
constexpr WORD kTypeMonoToGraph = 159;
constexpr WORD kTypeGraphLines = 163;
constexpr WORD kTypeTick25 = 181;
constexpr WORD kTypeFillRect = 218;
constexpr WORD kTypeText = 236;
constexpr WORD kTypePitchToFreq = 283;

int Screenshot(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "make_demo: could not save a screenshot to %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// Places components in the top module and links them; any component that cannot be made
// fails the whole build.
class DemoBuilder {
public:
    DemoBuilder(CSynth& synth, CInstCustom* top) : m_synth(synth), m_top(top) {}

    CInst* Add(WORD type) {
        // Schematic positions only keep the components apart on the schematic.
        const BYTE x = BYTE(2 + (m_count % 8) * 12);
        const BYTE y = BYTE(40 + (m_count / 8) * 8);
        ++m_count;
        CInst* c = m_top->CreateInstance(&m_synth, m_top, type, x, y);
        if (c)
            m_top->GetContents()->AddInst(c);
        else
            m_ok = false;
        return c;
    }
    // A Text component: its text is read as a colour, an area, a pen or a string.
    CInst* Text(const char* text) {
        CInst* c = Add(kTypeText);
        if (auto* t = dynamic_cast<CInstMultiLineEdit*>(c))
            t->SetText(text);
        else
            m_ok = false;
        return c;
    }
    CInst* Number(float value) {
        CInst* c = Add(kTypeFloat);
        if (auto* f = dynamic_cast<CInstEditFloat*>(c))
            f->m_value = value;
        else
            m_ok = false;
        return c;
    }
    void Link(CInst* from, int out, CInst* to, int in) {
        if (!from || !to || out >= from->GetOutputCount() || in >= to->GetInputCount()) {
            m_ok = false;
            return;
        }
        m_top->LinkChildOutputToInput(from, to, out, in);
    }
    bool Ok() const { return m_ok; }

private:
    CSynth& m_synth;
    CInstCustom* m_top;
    int m_count = 0;
    bool m_ok = true;
};

// The panel in grid units: 40 x 25, seen at 8 pixels per unit as a 320 x 200 window. Its area
// starts one unit in from the Module GUI's box, whose border takes that unit; what the panel
// draws is placed from the area's top left corner.
constexpr float kPanelWidth = 40.0f;
constexpr float kPanelHeight = 25.0f;
constexpr float kBorder = 1.0f;
constexpr float kLeft = 0.0f;
constexpr float kTop = 0.0f;
// The two bars: pitch above level, each kBarLength units long at full travel.
constexpr float kBarLeft = kLeft + 8.0f;
constexpr float kBarLength = 30.0f;
constexpr float kBarHeight = 2.0f;
constexpr float kPitchTop = kTop + 2.0f;
constexpr float kLevelTop = kTop + 6.0f;
// Pitch: 48 plus the bar's length in units (one semitone per unit); 72 plays 523.25 Hz.
constexpr float kLowestPitch = 48.0f;
constexpr float kStartPitchBar = 24.0f;
// Level: the bar's length over its full travel; half way at the start.
constexpr float kStartLevelBar = 15.0f;

CString AreaText(float x, float y, float w, float h) {
    CString s;
    s.Format("%g,%g,%g,%g", x, y, w, h);
    return s;
}

// A horizontal bar the mouse drags: a track, the filled part whose length is the value, and a
// Mouse Area over the track feeding an X Drag Accumulate (one unit of value per grid square).
CInst* AddBar(DemoBuilder& b, CInst* gui, CInst* redraw, float top, float start, const char* label,
              const char* colour, CInst* length, CInst* left, CInst* height, CInst* oneUnit, CInst* white) {
    CInst* labelArea = b.Text(AreaText(kLeft + 1.0f, top, 7.0f, kBarHeight));
    CInst* labelText = b.Text(label);
    CInst* text = b.Add(kTypeDrawText);
    b.Link(gui, 0, text, 0);
    b.Link(labelArea, 0, text, 1);
    b.Link(white, 0, text, 2);
    b.Link(labelText, 0, text, 3);

    CInst* trackArea = b.Text(AreaText(kBarLeft, top, kBarLength, kBarHeight));
    CInst* track = b.Add(kTypeFillRect);
    b.Link(gui, 0, track, 0);
    b.Link(trackArea, 0, track, 1);
    b.Link(b.Text("(255:58:62:78)"), 0, track, 2);

    CInst* drag = b.Add(kTypeDragX);
    if (auto* axis = dynamic_cast<CMouseDragAxis*>(drag))
        axis->m_value = start;
    CInst* filled = b.Add(kTypeFloatToArea);
    b.Link(left, 0, filled, 0);
    b.Link(b.Number(top), 0, filled, 1);
    b.Link(drag, 0, filled, 2);
    b.Link(height, 0, filled, 3);
    CInst* bar = b.Add(kTypeFillRect);
    b.Link(gui, 0, bar, 0);
    b.Link(filled, 0, bar, 1);
    b.Link(b.Text(colour), 0, bar, 2);

    CInst* mouse = b.Add(kTypeMouseArea);
    b.Link(gui, 0, mouse, 0);
    b.Link(trackArea, 0, mouse, 1);
    b.Link(mouse, 0, drag, 0);
    b.Link(length, 0, drag, 2);
    b.Link(oneUnit, 0, drag, 3);
    b.Link(drag, 2, redraw, 1);
    return drag;
}

int MakeDemo(const char* player, const char* output) {
    CSynth synth;
    CInstCustom* root = synth.m_pRootModule;
    auto* top = static_cast<CInstCustom*>(root->CreateInstance(&synth, root, kTypeModule, 10, 10));
    if (!top) {
        std::fprintf(stderr, "make_demo: a demo component could not be created\n");
        return 1;
    }
    root->GetContents()->AddInst(top);
    DemoBuilder b(synth, top);

    // The Module GUI first: its box is the panel area plus the border around it.
    CInst* gui = b.Add(kTypeModuleGui);
    if (!gui) {
        std::fprintf(stderr, "make_demo: a demo component could not be created\n");
        return 1;
    }
    top->SetBoxWidth(int(kPanelWidth + 4 * kBorder));
    top->SetBoxHeight(int(kPanelHeight + 2 * kBorder));
    top->SetPanelArea(kBorder, kBorder, kPanelWidth, kPanelHeight);
    root->SetZoom(8.0f);

    // Drawn in link order: the background first.
    CInst* background = b.Add(kTypeFillRect);
    b.Link(gui, 0, background, 0);
    b.Link(b.Text(AreaText(kLeft, kTop, kPanelWidth, kPanelHeight)), 0, background, 1);
    b.Link(b.Text("(255:30:34:46)"), 0, background, 2);

    CInst* redraw = b.Add(kTypeRedraw);
    CInst* white = b.Text("(255:230:232:240)");
    CInst* length = b.Number(kBarLength);
    CInst* left = b.Number(kBarLeft);
    CInst* height = b.Number(kBarHeight);
    CInst* oneUnit = b.Number(1.0f);
    CInst* pitchBar = AddBar(b, gui, redraw, kPitchTop, kStartPitchBar, "Pitch", "(255:90:170:255)", length,
                             left, height, oneUnit, white);
    CInst* levelBar = AddBar(b, gui, redraw, kLevelTop, kStartLevelBar, "Level", "(255:110:220:120)", length,
                             left, height, oneUnit, white);

    // The sound: the pitch bar sets the sine's frequency, the level bar its amplitude.
    CInst* pitch = b.Add(kTypeFloatAdd);
    b.Link(pitchBar, 0, pitch, 0);
    b.Link(b.Number(kLowestPitch), 0, pitch, 1);
    CInst* freq = b.Add(kTypePitchToFreq);
    b.Link(pitch, 0, freq, 0);
    CInst* level = b.Add(kTypeFloatDiv);
    b.Link(levelBar, 0, level, 0);
    b.Link(length, 0, level, 1);
    CInst* sine = b.Add(kTypeSine);
    b.Link(freq, 0, sine, 0);
    CInst* out = b.Add(kTypeStreamMult);
    b.Link(sine, 0, out, 0);
    b.Link(level, 0, out, 1);
    CInst* leftOut = b.Add(kTypeMonoOut);
    CInst* rightOut = b.Add(kTypeMonoOut);
    b.Link(out, 0, leftOut, 0);
    b.Link(out, 0, rightOut, 0);

    // The display: the last samples played, redrawn 25 times a second.
    CInst* scopeArea = b.Text(AreaText(kLeft + 1.0f, kTop + 10.0f, kPanelWidth - 2.0f, 14.0f));
    CInst* screen = b.Add(kTypeFillRect);
    b.Link(gui, 0, screen, 0);
    b.Link(scopeArea, 0, screen, 1);
    b.Link(b.Text("(255:12:14:20)"), 0, screen, 2);
    CInst* samples = b.Add(kTypeMonoToGraph);
    b.Link(out, 0, samples, 0);
    CInst* graph = b.Add(kTypeGraphLines);
    b.Link(gui, 0, graph, 0);
    b.Link(samples, 1, graph, 1);
    b.Link(scopeArea, 0, graph, 2);
    b.Link(b.Text("(255:120:255:160),0.15"), 0, graph, 3);
    b.Link(gui, 0, redraw, 0);
    CInst* tick = b.Add(kTypeTick25);
    b.Link(tick, 0, redraw, 1);

    if (!b.Ok()) {
        std::fprintf(stderr, "make_demo: a demo component could not be created or linked\n");
        return 1;
    }

    CMemFile stream;
    try {
        CArchive ar(&stream, CArchive::store);
        WriteExportStream(top, ar, "Demo", "Demo",
                          "A sine oscillator into the audio output, with pitch and level on its panel.", false);
        ar.Close();
    } catch (...) {
        std::fprintf(stderr, "make_demo: the demo schematic could not be written\n");
        return 1;
    }
    const std::vector<BYTE> bytes = stream.Data();
    CMemFile entry(bytes.data(), bytes.size());
    CSelfExtractor writer;
    if (!writer.AddObjectEntry(&entry, "mod.kve")) {
        std::fprintf(stderr, "make_demo: the payload entry could not be added\n");
        return 1;
    }
    const int result = writer.CreateFromTemplate(player, output);
    if (result != PAYLOAD_OK) {
        std::fprintf(stderr, "make_demo: writing %s failed (code %d)\n", output, result);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0)
        return Screenshot(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_demo PLAYER OUTPUT | make_demo --screenshot FILE\n");
        return 2;
    }
    if (!ArenaReserve()) {
        std::fprintf(stderr, "make_demo: the code area could not be reserved\n");
        return 1;
    }
    // The catalogue's glyphs need the Qt application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    CQtApplication qt(argc, argv);
    InitPlayerServices();
    return MakeDemo(argv[1], argv[2]);
}
