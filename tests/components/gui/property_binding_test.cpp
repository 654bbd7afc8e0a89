// Module property binding on a small property module built here: its inputs read the owner, its
// output triggers the owner, and the layout of its panel parts is captured, applied, saved and
// loaded at every record version.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "components/routing/wireless_in.h"
#include "model/module_io.h"
#include "model/property_binding.h"
#include "model/wireless_link.h"
#include "panel_fixture.h"
#include "platform/base/archive.h"

namespace paneltest {
namespace {

using moduletest::CProbe;

// A property-enabled component: output 0 answers a Float and a text; re-reads are logged.
class COwner : public CInst {
public:
    using CInst::CInst;
    float R2L_GetFloat(int, int) override { return m_value; }
    CString R2L_GetString(int, int out, int) override {
        CString text;
        text.Format("text %d", out);
        return text;
    }
    void PropertyTrigger(int id, BYTE kind) override { m_triggers.push_back({id, kind}); }
    float m_value = 2.5f;
    std::vector<std::pair<int, BYTE>> m_triggers;
};

// The parts of a property module built by the test.
struct PropertyModule {
    CInstCustom* module = nullptr;
    CProbe* reader = nullptr;    // reads module input 1
    CProbe* edited = nullptr;    // feeds module output 0
    CInstModStart* guis[2] = {}; // fed by the "Properties" inputs
    CInstWirelessIn* inputs[2] = {};
};

struct Bytes {
    std::vector<BYTE> data;
    template <class T> Bytes& operator<<(T v) {
        const auto* p = reinterpret_cast<const BYTE*>(&v);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
};

class PropertyBindingTest : public PanelTest {
protected:
    static constexpr int kOwnerSym = 330;
    static constexpr int kTriggerButton = 17;
    static constexpr int kWirelessInSym = 402;

    void SetUp() override {
        PanelTest::SetUp();
        Connectors(kOwnerSym, {}, {ctFloat});
        Connectors(kTriggerButton, {}, {ctFloat});
        Connectors(kWirelessInSym, {}, {ctView});
        m_owner = new COwner(m_synth.get(), m_module, Symbols()[kOwnerSym], 4, 4);
        m_owner->m_caption = "Cutoff";
        m_module->GetContents()->AddInst(m_owner);
    }

    // Inputs 0 (Float), 1 and 2 (String), output 0 (Float), and two "Properties" View inputs
    // each feeding a Module GUI.
    PropertyModule Build() {
        PropertyModule p;
        auto* m = new CInstCustom(m_synth.get(), nullptr, Symbols()[1], 0, 0);
        p.module = m;
        const int inputIds[] = {3, 2, 2};
        CInst* ins[3];
        for (int i = 0; i < 3; ++i) {
            ins[i] = m->AddModuleInput(i == 0 ? ctFloat : ctString, Symbols()[inputIds[i]], 0, BYTE(2 + 2 * i));
            m->GetContents()->AddInst(ins[i]);
        }
        CInst* out = m->AddModuleOutput(ctFloat, Symbols()[5], 30, 2);
        m->GetContents()->AddInst(out);
        m->ArrangeConnectors();
        p.reader = Add<CProbe>(m, kPass);
        Link(m, ins[1], 0, p.reader, 0);
        p.edited = Add<CProbe>(m, kFloatPair);
        Link(m, p.edited, 0, out, 0);
        for (int i = 0; i < 2; ++i) {
            auto* in = new CInstWirelessIn(m_synth.get(), m, Symbols()[kWirelessInSym], 10, BYTE(10 + 4 * i));
            in->m_caption = "Properties";
            in->SetOutputType(0, ctView);
            in->m_order = short(5 - 3 * i);
            m->GetContents()->AddInst(in);
            auto* gui = new CInstModStart(m_synth.get(), m, Symbols()[kGuiSym], 14, BYTE(10 + 4 * i), true);
            m->GetContents()->AddInst(gui);
            Link(m, in, 0, gui, 0);
            gui->m_panelWidth = 12 + i;
            gui->m_panelHeight = 6;
            gui->SetArea(1, 1, 8, 4, false);
            gui->m_posX = float(3 + i);
            gui->m_posY = 4.0f;
            p.guis[i] = gui;
            p.inputs[i] = in;
        }
        return p;
    }
    static std::vector<BYTE> Save(CPropertyBinding& b) {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            b.Save(ar);
            ar.Close();
        }
        return file.Data();
    }
    // Loads the bytes at the version; answers how many were read.
    static size_t Load(CPropertyBinding& b, const std::vector<BYTE>& bytes, WORD version) {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        b.Load(ar, version);
        return bytes.size() - size_t(ar.Remaining());
    }
    static std::vector<float> Item(const CPropertyLayoutItem& i) {
        return {i.originX, i.originY, float(i.panelWidth), float(i.panelHeight), i.areaWidth, i.areaHeight};
    }
    static std::vector<float> Gui(CInstModStart* g) {
        return {g->m_posX, g->m_posY, float(g->m_panelWidth), float(g->m_panelHeight), g->AreaWidth(),
                g->AreaHeight()};
    }

    COwner* m_owner = nullptr;
};

TEST_F(PropertyBindingTest, PropertyInputsReadTheOwnerAndTheOutputTriggersIt) {
    PropertyModule p = Build();
    CPropertyBinding binding(m_owner, p.module, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(p.module->GetModuleInput(i)->IsPropertyConnector()) << i;
    ASSERT_TRUE(p.module->GetModuleOutput(0)->IsPropertyConnector());
    const int id = m_synth->NextTriggerId();
    // Input 1 reads the caption (through the link that moved to the new component), 2 nothing.
    EXPECT_EQ(p.reader->GetInput(0)->R2L_GetString(id), "Cutoff");
    EXPECT_EQ(p.module->GetModuleInput(1)->R2L_GetString(id, 0, 0), "Cutoff");
    EXPECT_EQ(p.module->GetModuleInput(2)->R2L_GetString(id, 0, 0), "");
    EXPECT_EQ(p.module->GetModuleInput(0)->R2L_GetString(id, 0, 0),
              m_owner->GetOutput(0)->R2L_GetString(id));
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(p.module->GetModuleInput(i)->R2L_GetFloat(id, 0), 2.5f) << i;
    EXPECT_EQ(p.module->GetModuleInput(2)->R2L_GetInt(id, 0), 2);

    // The edited value comes out of module output 0; its trigger reaches the owner.
    p.edited->m_float = 7.25f;
    EXPECT_FLOAT_EQ(binding.GetModuleFloat(id), 7.25f);
    p.edited->GetOutput(0)->L2R_TriggerId(77);
    ASSERT_EQ(m_owner->m_triggers.size(), 1u);
    EXPECT_EQ(m_owner->m_triggers[0], (std::pair<int, BYTE>{77, 0}));
}

TEST_F(PropertyBindingTest, AFreshBindingCapturesAndALoadedOneIsApplied) {
    // Fresh: the module's own layout is taken.
    PropertyModule fresh = Build();
    CPropertyBinding captured(m_owner, fresh.module, 0);
    ASSERT_EQ(captured.m_layout.size(), 2u);
    // In receiver order, each as its GUI stands on the panel.
    EXPECT_EQ(Item(captured.m_layout[0]), Gui(fresh.guis[0]));
    EXPECT_EQ(Item(captured.m_layout[1]), Gui(fresh.guis[1]));
    EXPECT_EQ(Item(captured.m_layout[0]), (std::vector<float>{3, 4, 12, 6, 8, 4}));
    EXPECT_FLOAT_EQ(captured.m_layout[1].originX, 4.0f);
    EXPECT_EQ(captured.m_order, (std::vector<WORD>{5, 2}));

    // Loaded: binding a module gives its parts the stored layout (area left and top stay).
    Bytes record;
    record << 2 << 10.0f << 11.0f << 20 << 10 << 6.0f << 3.0f << 1.0f << 2.0f << 30 << 15 << 9.0f << 5.0f;
    record << 2 << WORD(8) << WORD(7);
    CPropertyBinding loaded(m_owner, nullptr, 0);
    EXPECT_EQ(Load(loaded, record.data, 61), record.data.size());
    PropertyModule p = Build();
    loaded.BindModule(p.module);
    EXPECT_EQ(Gui(p.guis[0]), (std::vector<float>{10, 11, 20, 10, 6, 3}));
    EXPECT_EQ(Gui(p.guis[1]), (std::vector<float>{1, 2, 30, 15, 9, 5}));
    EXPECT_FLOAT_EQ(p.guis[0]->AreaLeft(), 1.0f);
    EXPECT_EQ(p.inputs[0]->m_order, 8);
    EXPECT_EQ(p.inputs[1]->m_order, 7);

    // Saving takes the layout as the panel shows it now.
    p.guis[0]->m_posX = 42.0f;
    p.guis[1]->m_panelHeight = 17;
    const std::vector<BYTE> saved = Save(loaded);
    ASSERT_EQ(saved.size(), record.data.size());
    float x = 0;
    int height = 0;
    std::memcpy(&x, saved.data() + 4, 4);
    std::memcpy(&height, saved.data() + 4 + 24 + 12, 4);
    EXPECT_FLOAT_EQ(x, 42.0f);
    EXPECT_EQ(height, 17);

    // Unbinding captures too, so a hidden panel keeps what it showed.
    p.guis[1]->m_posY = 9.0f;
    loaded.BindModule(nullptr);
    delete p.module;
    ASSERT_EQ(loaded.m_layout.size(), 2u);
    EXPECT_FLOAT_EQ(loaded.m_layout[1].originY, 9.0f);
    EXPECT_EQ(loaded.m_pModule, nullptr);
}

TEST_F(PropertyBindingTest, RecordsOfEveryVersionLoadFromTheirBytes) {
    COwner* button = new COwner(m_synth.get(), m_module, Symbols()[kTriggerButton], 6, 6);
    m_module->GetContents()->AddInst(button);
    struct Case {
        WORD version;
        bool triggerButton;
        size_t layout, order, bytes; // what the record holds and its length
    } cases[] = {
        {53, false, 0, 0, 0},   {54, true, 1, 0, 16},  {54, false, 2, 0, 32},  {55, true, 1, 0, 24},
        {57, false, 2, 0, 48},  {58, true, 1, 1, 26},  {58, false, 2, 2, 52},  {60, true, 1, 1, 26},
        {60, false, 2, 2, 52},  {61, true, 3, 1, 4 + 72 + 4 + 2},              {61, false, 0, 4, 4 + 4 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.triggerButton ? " button" : ""));
        // The record as that version wrote it, then bytes that belong to the next record.
        Bytes b;
        if (c.version >= 61)
            b << int(c.layout);
        for (size_t i = 0; c.version >= 54 && i < c.layout; ++i) {
            b << float(i + 1) << 2.0f << int(30 + i) << 16;
            if (c.version >= 55)
                b << 5.0f << 6.0f;
        }
        if (c.version >= 61)
            b << int(c.order);
        for (size_t j = 0; c.version >= 58 && j < c.order; ++j)
            b << WORD(100 + j);
        ASSERT_EQ(b.data.size(), c.bytes);
        b << 0x7F7F7F7F;
        CPropertyBinding binding(c.triggerButton ? static_cast<CInst*>(button) : m_owner, nullptr, 0);
        binding.m_order = {1, 2, 3}; // whatever was there goes
        EXPECT_EQ(Load(binding, b.data, c.version), c.bytes);
        ASSERT_EQ(binding.m_layout.size(), c.layout);
        ASSERT_EQ(binding.m_order.size(), c.order);
        if (c.layout > 0) {
            const float area = c.version >= 55 ? 5.0f : -1.0f; // none stored: keep the GUI's own
            EXPECT_EQ(Item(binding.m_layout.back()),
                      (std::vector<float>{float(c.layout), 2, float(29 + c.layout), 16, area,
                                          c.version >= 55 ? 6.0f : -1.0f}));
        }
        if (c.order > 0) {
            EXPECT_EQ(binding.m_order.back(), WORD(99 + c.order));
        }
    }
}

TEST_F(PropertyBindingTest, DamagedCountsAreRefusedBeforeAnythingIsMade) {
    const std::vector<std::pair<WORD, std::vector<BYTE>>> damaged = {
        {61, (Bytes() << 0x10000000 << 0.0f).data},
        {61, (Bytes() << -1).data},
        {61, (Bytes() << 0 << 50000).data},
        {58, (Bytes() << 1.0f << 2.0f << 3 << 4).data}, // two items implied, not one's worth of bytes
    };
    for (const auto& [version, bytes] : damaged) {
        CPropertyBinding binding(m_owner, nullptr, 0);
        EXPECT_THROW(Load(binding, bytes, version), CArchiveException) << version;
        EXPECT_TRUE(binding.m_layout.size() <= 1u);
    }
}

} // namespace
} // namespace paneltest
