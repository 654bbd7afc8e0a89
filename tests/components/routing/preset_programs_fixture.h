// A real engine with a Preset Manager and preset parameters built from the catalogue, with
// helpers to feed their inputs and fill their program tables.
#pragma once
#include <string>
#include <thread>
#include <vector>

#include "components/routing/preset_array.h"
#include "components/routing/preset_links.h"
#include "components/routing/preset_manager.h"
#include "components/routing/preset_param.h"
#include "components/routing/preset_string.h"
#include "components/value/program_changer.h"
#include "engine/engine_env.h"
#include "model/wireless_fixture.h"
#include "platform/base/message_sink.h"

namespace presettest {

using wirelesstest::CProbe;

// A probe that counts the triggers it receives and notes the thread they came on.
class CTriggerCount : public CProbe {
public:
    using CProbe::CProbe;
    void L2R_TriggerId(int, int) override {
        ++m_count;
        m_thread = std::this_thread::get_id();
    }
    using CProbe::L2R_TriggerId;
    int m_count = 0;
    std::thread::id m_thread;
};

// A message sink that notes whether the engine's audio lock was held when a box came up.
class CLockCheckingSink : public CMessageRecorder {
public:
    explicit CLockCheckingSink(CSynth* synth) : m_synth(synth), m_prev(GetMessageSink()) { SetMessageSink(this); }
    ~CLockCheckingSink() override { SetMessageSink(m_prev); }
    int Show(const CString& text, const CString& caption, UINT type) override {
        if (m_synth->m_audioMutex.HeldByThisThread())
            m_underLock = true;
        return CMessageRecorder::Show(text, caption, type);
    }
    bool m_underLock = false;

private:
    CSynth* m_synth;
    IMessageSink* m_prev;
};

class PresetProgramsTest : public wirelesstest::WirelessTest {
protected:
    void SetUp() override {
        WirelessTest::SetUp();
        InstallProgramChangerCalls();
    }
    void TearDown() override {
        g_hostMode = 0;
        WirelessTest::TearDown();
    }

    int Id() { return m_synth->NextTriggerId(); }

    CProbe* Feed(CInstCustom* module, CInst* c, int in, int type) {
        CProbe* p = AddProbe(module, type);
        Link(module, p, 0, c, in);
        return p;
    }
    CTriggerCount* Count(CInstCustom* module, CInst* c, int out) {
        auto symbol = std::make_unique<CSymbol>();
        symbol->AddInput(ctTrigger, 0, 1, "");
        auto* p = new CTriggerCount(module->GetSynth(), module, symbol.get());
        m_symbols.push_back(std::move(symbol));
        module->GetContents()->AddInst(p);
        Link(module, c, out, p, 0);
        return p;
    }
    // A manager with its program count input set to count.
    CInstPresetManager* Manager(CInstCustom* module, int count) {
        auto* m = Add<CInstPresetManager>(module, kPresetManagerTypeId);
        Feed(module, m, 0, ctInt)->m_int = count;
        return m;
    }
    void SetCount(CInstPresetManager* m, int count) {
        CInstInput* in = m->GetInput(0);
        static_cast<CProbe*>(in->GetLink(0)->GetOutput()->GetOwner())->m_int = count;
        m->L2R_TriggerId(Id(), 0);
    }
    // A parameter of the kind named name, linked from the preset source (out 0 of from).
    template <class T> T* Param(CInstCustom* module, CInst* from, int type, const char* name, int order) {
        auto* p = Add<T>(module, type);
        p->m_order = order;
        Feed(module, p, type == kPresetArrayTypeId ? 4 : 2, ctString)->m_text = name;
        if (from)
            Link(module, from, 0, p, 0);
        return p;
    }
    CInstPresetArray* Array(CInstCustom* module, CInst* from, const char* name, int order, int entries) {
        auto* a = Param<CInstPresetArray>(module, from, kPresetArrayTypeId, name, order);
        Feed(module, a, 1, ctInt)->m_int = entries;
        a->L2R_TriggerId(Id(), 1);
        return a;
    }
};

} // namespace presettest
