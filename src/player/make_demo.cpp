// Makes the demo player: a copy of the player with a small schematic appended (a sine
// oscillator into both audio outputs, a front panel), written through the model,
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
#include "components/gui/module_gui.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/arena/arena.h"
#include "platform/base/archive.h"
#include "platform/ui/application.h"
#include "player/exe_app.h"

namespace {

constexpr WORD kTypeModule = 1;
constexpr WORD kTypeModuleGui = 16;
constexpr WORD kTypeSine = 33;
constexpr WORD kTypeMonoOut = 76;
constexpr WORD kTypeStreamAdd = 15;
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

CInst* Add(CSynth& synth, CInstCustom* into, WORD type, BYTE x, BYTE y) {
    CInst* c = into->CreateInstance(&synth, into, type, x, y);
    if (c)
        into->GetContents()->AddInst(c);
    return c;
}

int MakeDemo(const char* player, const char* output) {
    CSynth synth;
    CInstCustom* root = synth.m_pRootModule;
    auto* top = static_cast<CInstCustom*>(Add(synth, root, kTypeModule, 10, 10));
    if (!top)
        return 1;
    CInst* sine = Add(synth, top, kTypeSine, 16, 4);
    CInst* left = Add(synth, top, kTypeMonoOut, 20, 2);
    CInst* right = Add(synth, top, kTypeMonoOut, 20, 8);
    CInst* gui = Add(synth, top, kTypeModuleGui, 4, 14);
    if (!sine || !left || !right || !gui) {
        std::fprintf(stderr, "make_demo: a demo component could not be created\n");
        return 1;
    }
    // The frequency without a typed-in value: pitch 0 (8.18 Hz) doubled six times, 523 Hz.
    CInst* freq = Add(synth, top, kTypePitchToFreq, 1, 1);
    for (int i = 0; i < 6 && freq; ++i) {
        CInst* twice = Add(synth, top, kTypeStreamAdd, BYTE(2 + 2 * i), 8);
        if (twice) {
            top->LinkChildOutputToInput(freq, twice, 0, 0);
            top->LinkChildOutputToInput(freq, twice, 0, 1);
        }
        freq = twice;
    }
    if (!freq) {
        std::fprintf(stderr, "make_demo: a demo component could not be created\n");
        return 1;
    }
    top->LinkChildOutputToInput(freq, sine, 0, 0);
    top->LinkChildOutputToInput(sine, left, 0, 0);
    top->LinkChildOutputToInput(sine, right, 0, 0);
    // A 40 x 25 grid-unit panel, seen at 8 pixels per unit: a 320 x 200 window.
    if (auto* panel = dynamic_cast<CInstModStart*>(gui)) {
        panel->m_panelWidth = 40;
        panel->m_panelHeight = 25;
    }
    top->SetPanelArea(0.0f, 0.0f, 40.0f, 25.0f);
    root->SetZoom(8.0f);

    CMemFile stream;
    try {
        CArchive ar(&stream, CArchive::store);
        WriteExportStream(top, ar, "Demo", "Demo", "A sine oscillator into the audio output.", false);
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
