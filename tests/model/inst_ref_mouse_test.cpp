// Reference hit tests and forwarding: one pin numbering over inputs then outputs, the point a
// component is handed in its own grid units, resizes through the box size.
#include <gtest/gtest.h>

#include "model/connector_types.h"
#include "model/inst_ref.h"
#include "model/module_fixture.h"
#include "model/mouse_event.h"

namespace {

using moduletest::CProbe;
using moduletest::ModuleTest;

// Stands in for a real component and stores whatever CInstRef forwards, so the tests can read the
// converted values.
class CFace : public CProbe {
public:
    using CProbe::CProbe;
    bool MouseClick(float x, float y) override {
        m_x0 = x;
        m_y0 = y;
        return true;
    }
    void MouseEvent(MouseEventRecord* r) override {
        m_record = *r;
        // The record only points at the sender's pixel data, so the point is copied as well; tests
        // read m_pixel and not m_record.pixel. The pointer must not be null here.
        m_pixel = *r->pixel;
        r->handled = m_take;
    }
    bool IsResizable() override { return true; }
    // Only records the request and does not call the base, so one resize does not feed into the
    // next.
    void SetSize(float w, float h) override {
        m_w = w;
        m_h = h;
    }
    float m_x0 = 0, m_y0 = 0, m_w = 0, m_h = 0;
    // Answer given in the record's handled field, which SendMouseEvent is expected to return.
    BYTE m_take = 1;
    MouseEventRecord m_record;
    MouseEventRecord::PixelPoint m_pixel{};
};

class InstRefMouseTest : public ModuleTest {
protected:
    void SetUp() override {
        // Must come first: m_synth and Root(), used below, belong to the base fixture.
        ModuleTest::SetUp();
        CSymbol* s = MakeSymbol(330, -1, -1);
        s->AddInput(ctFloat, 0, 1, "a");
        s->AddInput(ctFloat, 0, 3, "b");
        s->AddInput(ctFloat, 0, 5, "c");
        s->AddOutput(ctFloat, 6, 1, "x");
        s->AddOutput(ctInt, 6, 3, "y");
        // Placed at grid (10, 20), the offset behind the pixel values in the tests.
        m_face = new CFace(m_synth.get(), Root(), s, 10, 20);
        Root()->GetContents()->AddInst(m_face);
    }
    CFace* m_face = nullptr;
};

TEST_F(InstRefMouseTest, PinsNumberInputsThenOutputs) {
    CInstRef r(m_face);
    EXPECT_EQ(r.GetPinCount(), 5);
    struct Case {
        int pin;
        bool input, output;
        int type;
        const char* label;
    };
    // Three inputs take pins 0 to 2 and two outputs take 3 and 4. Pins 5 and -1 lie just outside
    // and must give type 0 and an empty label.
    const Case cases[] = {{0, true, false, ctFloat, "a"}, {2, true, false, ctFloat, "c"},
                          {3, false, true, ctFloat, "x"}, {4, false, true, ctInt, "y"},
                          {5, false, false, 0, ""},       {-1, false, false, 0, ""}};
    for (const Case& k : cases) {
        EXPECT_EQ(r.IsInputPin(k.pin), k.input) << k.pin;
        EXPECT_EQ(r.IsOutputPin(k.pin), k.output) << k.pin;
        EXPECT_EQ(r.GetPinType(k.pin), k.type) << k.pin;
        EXPECT_EQ(r.GetPinLabel(k.pin), CString(k.label)) << k.pin;
    }
    // Pin 3 is the first output, at (6, 1) in the symbol, so its cell is (10 + 6, 20 + 1), one
    // grid unit or 8 pixels square.
    EXPECT_EQ(r.GetPinRect(3, 8), gfx::RectF(16 * 8, 21 * 8, 8, 8));
    EXPECT_EQ(r.GetPinRect(7, 8), gfx::RectF());
    EXPECT_EQ(CInstRef().GetPinCount(), 0);
    // The centre of cell (10, 23) is row 3 of the inputs, pin 1. The same row at x = 16 is the
    // second output, pin 4, and (13, 22) lies between the pins.
    EXPECT_EQ(r.GetPinAt(10 * 8 + 4, 23 * 8 + 4, 8), 1);
    EXPECT_EQ(r.GetPinAt(16 * 8 + 4, 23 * 8 + 4, 8), 4);
    EXPECT_EQ(r.GetPinAt(13 * 8, 22 * 8, 8), -1);
}

TEST_F(InstRefMouseTest, ClicksAndRecordsAreInTheComponentsGridUnits) {
    CInstRef r(m_face);
    // Pixel (92, 166) less the component's corner (80, 160) is (12, 6), which divided by 8 gives
    // (1.5, 0.75).
    EXPECT_TRUE(r.MouseClick(10 * 8 + 12, 20 * 8 + 6, 8));
    EXPECT_FLOAT_EQ(m_face->m_x0, 1.5f);
    EXPECT_FLOAT_EQ(m_face->m_y0, 0.75f);

    EXPECT_EQ(r.SendMouseEvent(kMouseMoveCaptured, 100, 60, 8, nullptr), 1);
    EXPECT_EQ(m_face->m_record.kind, kMouseMoveCaptured);
    // 100 / 8 = 12.5: unlike the click above, the component's position is not subtracted.
    EXPECT_FLOAT_EQ(m_face->m_record.x, 12.5f);
    EXPECT_FLOAT_EQ(m_face->m_record.panelY, 7.5f);
    EXPECT_FLOAT_EQ(m_face->m_record.scale, 8);
    EXPECT_EQ(m_face->m_pixel.x, 100);
    m_face->m_take = 0;
    EXPECT_EQ(r.SendMouseEvent(kMouseLeftDown, 100, 60, 8, nullptr), 0);
}

TEST_F(InstRefMouseTest, ResizesKeepAtLeastTwoAndTheGripIsTheCorner) {
    CInstRef r(m_face);
    int x, y, w, h;
    r.GetGridRect(x, y, w, h);
    r.ResizeBy(0.4f, 0);
    // A change of 0.4 is too small to alter the whole-number width.
    EXPECT_FLOAT_EQ(m_face->m_w, float(w));
    r.ResizeBy(-100, -100);
    EXPECT_FLOAT_EQ(m_face->m_w, 2);
    EXPECT_FLOAT_EQ(m_face->m_h, 2);
    // Each axis is limited separately: width 1 is raised to 2 while height 7 passes through.
    r.ResizeTo(1, 7);
    EXPECT_FLOAT_EQ(m_face->m_w, 2);
    EXPECT_FLOAT_EQ(m_face->m_h, 7);

    const gfx::RectF box = r.GetRect(8);
    EXPECT_TRUE(r.HitTestResizeHandle(box.GetRight() - 4, box.GetBottom() - 4, 8));
    // Twelve pixels in from the right is already off the grip, although the height still matches.
    EXPECT_FALSE(r.HitTestResizeHandle(box.GetRight() - 12, box.GetBottom() - 4, 8));
    // A reference without a component has no grip.
    EXPECT_FALSE(CInstRef().HitTestResizeHandle(0, 0, 8));
}

} // namespace
