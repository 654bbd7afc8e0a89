// The editor's schematic window on an engine that plays through a JACK server of its own.
#pragma once
#include <memory>

#include "editor/clipboard/editor_clipboard.h"
#include "editor/window/schematic_wnd.h"
#include "engine/poly/section_jack_fixture.h"

namespace polyjack {

class WindowJackTest : public SectionJackTest {
public:
    void SetUp() override {
        SectionJackTest::SetUp();
        m_wnd = std::make_unique<CSchematicWnd>();
        m_wnd->Create(nullptr, RECT{0, 0, 320, 240});
        m_wnd->SetSynth(m_synth.get());
        m_wnd->ShowWindow(true);
        ProcessGuiEvents(10);
    }
    void TearDown() override {
        m_wnd.reset();
        // A cut module on the clipboard holds the symbols the suite frees after each test.
        CEditorClipboard::DestroyClipboard();
        SectionJackTest::TearDown();
    }
    std::unique_ptr<CSchematicWnd> m_wnd;
};

} // namespace polyjack
