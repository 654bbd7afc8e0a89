// The Trigger Button: presses on its button, its record by version, the "PushButton" property
// module it publishes and the properties panel firing it, and its face with the badge.
#include <cstring>

#include "components/gui/controls/trigger_button.h"
#include "components/gui/module_gui.h"
#include "components/routing/wireless_in.h"
#include "controls_fixture.h"
#include "model/module_io.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"

namespace controlstest {
namespace {

// Passed to Add as the symbol number of the buttons here; the fixture's button and the freshly
// loaded ones in the stream test share it.
constexpr short kTriggerButton = 17;

// SetUp places the button inside a module of its own, not in the root, because publishing needs a
// module whose properties panel can show it. Output 0 of the button goes to a ctTrigger probe, so
// each test reads what the button sent from m_probe.
class TriggerButtonTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        m_module = Add<CInstCustom>(1, Root(), 20, 20);
        m_button = Add<CInstButtonTrigger>(kTriggerButton, m_module, 4, 4);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use m_button
        // without checking it again.
        ASSERT_NE(m_button, nullptr);
        m_probe = AddProbe({ctTrigger}, m_module);
        Link(m_button, 0, m_probe, 0, m_module);
        // Reset after linking, so nothing that set-up caused counts as a send in a test.
        m_probe->sends = 0;
        m_probe->ids.clear();
    }
    CInstCustom* m_module = nullptr;
    CInstButtonTrigger* m_button = nullptr;
    CProbeInst* m_probe = nullptr;
};

// The hit area runs from (1, 2) to (3, 4) in grid units with both edges included. Each miss in the
// table steps 0.1 over one edge: 0.9 on the left, 4.1 below, 3.1 on the right and 1.9 above.
TEST_F(TriggerButtonTest, ThePressMustLandOnTheButtonCornersIncluded) {
    const struct {
        float x, y;
        bool hit;
    } cases[] = {{1.0f, 2.0f, true},  {3.0f, 4.0f, true},  {2.0f, 3.0f, true}, {0.9f, 3.0f, false},
                 {2.0f, 4.1f, false}, {3.1f, 2.0f, false}, {2.0f, 1.9f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(m_button->MouseClick(c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST_F(TriggerButtonTest, OnlyALeftPressSendsOneTriggerWithAnIdTakenThen) {
    for (int kind : {kMouseLeftUp, kMouseLeftUpCaptured, kMouseMove, kMouseMoveCaptured, kMouseRightDown,
                     kMouseLeftDouble}) {
        // A new record for each kind, so nothing one event writes into it reaches the next.
        MouseEventRecord r;
        r.kind = kind;
        m_button->MouseEvent(&r);
    }
    EXPECT_EQ(m_probe->sends, 0);
    // Read just before the press. The probe must see exactly this number once, so an id taken
    // earlier, or a second send for the same press, makes the comparison fail.
    const int next = m_synth->m_codeVersion;
    MouseEventRecord r;
    r.kind = kMouseLeftDown;
    m_button->MouseEvent(&r);
    EXPECT_EQ(m_probe->ids, std::vector<int>{next});
    EXPECT_EQ(m_button->GetTypeName(), "Trigger Button");
    EXPECT_EQ(m_button->GetHelpText(), "Sends a trigger when you click the red button");
}

// The same kind of record is offered at three versions. At 58 the button must leave the 28 bytes
// unread and stay unpublished, at 59 it reads 28 bytes, and at 108 it reads 36.
TEST_F(TriggerButtonTest, StreamsUpToVersion58CarryNothingForTheButton) {
    const struct {
        WORD version;
        size_t read;
        BYTE published;
        bool binding;
    } cases[] = {{58, 0, 0, false}, {59, 2 + 24 + 2, 1, true}, {108, 2 + 4 + 24 + 4 + 2, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<BYTE> bytes = {1, 1};
        // From 61 on, four bytes stand on either side of the 24: 2 + 4 + 24 + 4 + 2 = 36, against
        // 2 + 24 + 2 = 28 before.
        if (c.version >= 61)
            bytes.insert(bytes.end(), {1, 0, 0, 0});
        bytes.insert(bytes.end(), 24, 0);
        if (c.version >= 61)
            bytes.insert(bytes.end(), {1, 0, 0, 0});
        // Low byte first, this is the WORD 7 that must come back as the single entry of m_order.
        bytes.insert(bytes.end(), {7, 0});
        // A new button per case, so a binding made by one version cannot pass for the result of
        // the next.
        auto* button = Add<CInstButtonTrigger>(kTriggerButton, m_module, 8, 8);
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        button->LoadData(ar, c.version);
        EXPECT_EQ(bytes.size() - ar.Remaining(), c.read);
        EXPECT_EQ(button->m_isProperty, c.published);
        EXPECT_EQ(button->m_pBinding != nullptr, c.binding);
        // At version 58 there is no binding to look into.
        if (button->m_pBinding) {
            // The button's implied layout holds one item.
            EXPECT_EQ(button->m_pBinding->m_layout.size(), 1u);
            EXPECT_EQ(button->m_pBinding->m_order, std::vector<WORD>{7});
        }
    }
}

TEST_F(TriggerButtonTest, ThePushButtonResourceIsAModuleRecordWithTheTriggerAtOutput0) {
    const std::vector<BYTE> bytes = MakePushButtonModuleResource();
    int length = 0;
    WORD version = 0;
    std::memcpy(&length, bytes.data(), 4);
    std::memcpy(&version, bytes.data() + 4, 2);
    // The stored length leaves out the six bytes of header, four for itself and two for the
    // version.
    EXPECT_EQ(length, int(bytes.size()) - 6);
    EXPECT_EQ(version, 108);
    // The load below looks the module up by kPushButtonResource, so the resource has to be
    // registered by then.
    RegisterPushButtonModuleResource();
    std::unique_ptr<CInstCustom> module(
        LoadModuleFromResource(CInstButtonTrigger::kPushButtonResource, m_synth.get()));
    EXPECT_EQ(module->m_caption, "PushButton");
    ASSERT_EQ(module->GetOutputCount(), 1);
    EXPECT_EQ(module->GetOutput(0)->GetType(), ctTrigger);
    EXPECT_EQ(module->GetInputCount(), 0);
    int receivers = 0;
    for (int i = 0; i < module->GetContents()->GetInstCount(); ++i) {
        CInst* c = module->GetContents()->GetInst(i);
        // The order of the conditions matters: output 0 is asked for its type only once the
        // component is known to be a wireless input.
        if (c->IsWirelessIn() && c->m_caption == "Properties" && c->GetOutput(0)->GetType() == ctView)
            ++receivers;
    }
    EXPECT_EQ(receivers, 1);
}

TEST_F(TriggerButtonTest, PublishedTheButtonShowsOnThePropertiesPanelAndFiresFromIt) {
    // Comes before publishing, because the test needs the module's properties transmitter to exist
    // when the button binds to it.
    m_module->SwitchAutoPGuiOn();
    auto* transmitter = static_cast<CWirelessOutBase*>(m_module->GetPropsWirelessOut());
    ASSERT_NE(transmitter, nullptr);
    // UpdatePropertyBinding works as a switch: this call publishes the button, and the second one
    // near the end withdraws it.
    m_button->UpdatePropertyBinding();
    ASSERT_NE(m_button->m_pBinding, nullptr);
    CInstCustom* property = m_button->m_pBinding->m_pModule;
    ASSERT_NE(property, nullptr);
    ASSERT_EQ(transmitter->GetReceiverCount(), 1);
    EXPECT_EQ(transmitter->GetReceiver(0)->GetParent(), property);

    // A left press on the panel's button: through the panel's Module GUI and transmitter, the
    // button's mouse area and the property module's output back to the button, which sends.
    CInstModStart* panel = m_module->GetPropertiesGui();
    ASSERT_NE(panel, nullptr);
    // The panel's corner in the units of the mouse record: the module's position plus the panel's
    // offset in it. The press lambda adds it, so presses are given relative to the panel, just as
    // HitTestPanel takes its point.
    const float left = float(m_module->GetX()) + panel->m_area[0];
    const float top = float(m_module->GetY()) + panel->m_area[1];
    const auto press = [&](float x, float y) {
        MouseEventRecord r;
        r.kind = kMouseLeftDown;
        r.x = r.panelX = left + x;
        r.y = r.panelY = top + y;
        r.scale = 8.0f;
        panel->MouseEvent(&r);
        return r.handled;
    };
    m_probe->ids.clear();
    press(7.0f, 1.0f); // beside the 6 x 2 button
    EXPECT_TRUE(m_probe->ids.empty());
    press(1.0f, 1.0f);
    EXPECT_EQ(m_probe->ids.size(), 1u);
    EXPECT_TRUE(panel->HitTestPanel(1.0f, 1.0f));

    // Withdrawn, the panel no longer reaches it; binding and module stay.
    m_button->UpdatePropertyBinding();
    EXPECT_EQ(transmitter->GetReceiverCount(), 0);
    EXPECT_EQ(m_button->m_pBinding->m_pModule, property);
}

TEST_F(TriggerButtonTest, TheFaceCarriesTheBadgeWhilePublished) {
    const auto paint = [&](const char* name) {
        auto bitmap = std::make_unique<gfx::Bitmap>(80, 80);
        gfx::Graphics g(bitmap.get());
        g.Clear(gfx::Color(255, 255, 255, 255));
        // The face starts at pixel (8, 8) with 8 pixels to a grid unit, so the middle of the red
        // button at (2, 3) lands at 8 + 16 = 24 and 8 + 24 = 32, the pixel read by the last check.
        m_button->DrawFace(&g, 8.0f, 8.0f, 8.0f);
        Keep(*bitmap, name);
        return bitmap;
    };
    const auto plain = paint("trigger_button");
    m_button->UpdatePropertyBinding();
    const auto published = paint("trigger_button_published");
    // Badge (8 + 17.6, 8 + 30, 22.4, 20): grey 96 at its left part, the letter's stem light
    // grey at x 35.7 from y 49 to 55.
    EXPECT_EQ(published->GetPixel(30, 48), gfx::Color(255, 96, 96, 96));
    EXPECT_GT(published->GetPixel(36, 52).GetR(), 200);
    // The unpublished face must differ at this very pixel, so a light spot that was there anyway
    // cannot pass for the letter.
    EXPECT_NE(plain->GetPixel(36, 52), published->GetPixel(36, 52));
    // The red button itself at (1, 2) to (3, 4) grid units.
    EXPECT_GT(plain->GetPixel(24, 32).GetR(), plain->GetPixel(24, 32).GetG());
}

} // namespace
} // namespace controlstest
