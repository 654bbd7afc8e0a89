// An engine with a root module shown in an offscreen schematic window, and a component that
// fills its box with one colour.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/build_mode.h"
#include "editor/window/schematic_wnd.h"
#include "model/module_fixture.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "support/test_env.h"

namespace editortest {

using moduletest::CProbe;
using moduletest::ModuleTest;
using moduletest::Symbols;

// A component that fills its box with one colour.
class CSwatch : public CProbe {
public:
    using CProbe::CProbe;
    void Draw(gfx::Graphics* g, float zoom, int, int) override {
        int x, y, w, h;
        GetRect(x, y, w, h, zoom);
        g->FillRectangle(gfx::SolidBrush(m_colour), float(x), float(y), float(w), float(h));
    }
    gfx::Color m_colour{255, 200, 30, 30};
};

inline CQtApplication* App() {
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static CQtApplication* app = new CQtApplication(argc, argv);
    return app;
}

inline gfx::Color Pixel(const CSchematicWnd& w, int x, int y) {
    return w.GetBackBuffer().GetBitmap()->GetPixel(x, y);
}

inline bool Same(gfx::Color a, gfx::Color b) {
    return a.GetValue() == b.GetValue();
}

class SchematicWndTest : public ModuleTest {
protected:
    // The application comes before any member of a derived fixture: made later, it would put its
    // message sink over a recorder such a member installed, and a box would open for real.
    SchematicWndTest() { App(); }
    void SetUp() override {
        ModuleTest::SetUp();
        // An earlier test's copy left on the process's clipboard would be decoded here against
        // other symbols (and say so in a box).
        SetClipboardText("");
        g_isStandaloneExe = false;
        g_isExported = false;
        Root()->SetZoom(8);
        Root()->SetViewOrigin(0, 0);
        m_wnd = std::make_unique<CSchematicWnd>();
        m_wnd->Create(nullptr, RECT{0, 0, 320, 240});
        m_wnd->SetSynth(m_synth.get());
        m_wnd->ShowWindow(true);
        ProcessGuiEvents(10);
    }
    void TearDown() override {
        m_wnd.reset();
        g_isStandaloneExe = false;
        g_isExported = false;
        ModuleTest::TearDown();
    }
    CSwatch* AddSwatch(int x, int y, const char* caption = "") {
        auto* c = new CSwatch(m_synth.get(), Root(), Symbols()[kFloatPair], BYTE(x), BYTE(y));
        c->m_caption = caption;
        Root()->GetContents()->AddInst(c);
        return c;
    }
    void SaveArtefact(const char* name) {
        m_wnd->GetBackBuffer().GetBitmap()->Save(testenv::ArtefactDir() + "/" + name);
    }

    std::unique_ptr<CSchematicWnd> m_wnd;
};

} // namespace editortest
