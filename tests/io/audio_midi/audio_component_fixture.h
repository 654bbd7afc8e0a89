// An engine with the real catalogue and factory for the audio device components, a Float source
// the tests set, and helpers to link and to wait for the driver's thread.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/audio_drivers.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "registry/component_registry.h"

namespace audiotest {

// A run's samples of one output.
using Series = std::vector<float>;

// Bit for bit; else the first sample that differs.
inline testing::AssertionResult Same(const Series& got, const Series& want) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " samples instead of " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0)
            return testing::AssertionFailure() << "sample " << i << ": " << got[i] << " instead of " << want[i];
    return testing::AssertionSuccess();
}

inline constexpr int kFloatToPolyId = 19;
inline constexpr int kAsioInId = 158;
inline constexpr int kAsioOutId = 160;
inline constexpr int kDirectSoundOutId = 169;
inline constexpr int kClearAudioId = 501;
inline constexpr int kAudioDevicesId = 545;
inline constexpr int kAudioSelectId = 546;
inline constexpr int kDirectSoundInId = 552;
inline constexpr int kSetSampleRateId = 556;

// The condition is read under the propagation lock, as the GUI thread reads what worker
// threads' waves write.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    auto check = [&] {
        CPropagationLock lock;
        return condition();
    };
    for (int waited = 0; waited < ms; waited += 5) {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return check();
}

// Output 0 Float, output 1 Int; input 0 Trigger (counts what arrives).
class CValueSource : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CValueSource"; }
    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    void L2R_TriggerId(int id, int) override { m_triggers.push_back(id); }
    void Send(float value) {
        m_float = value;
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
    }
    void SendInt(int value) {
        m_int = value;
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
    }
    float m_float = 0.0f;
    int m_int = 0;
    std::vector<int> m_triggers;
};

class AudioComponentTest : public testing::Test {
protected:
    void SetUp() override {
        FreeSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterAllComponentClasses();
        m_synth = std::make_unique<CSynth>();
        m_sourceSymbol = std::make_unique<CSymbol>();
        m_sourceSymbol->m_typeId = 9000;
        m_sourceSymbol->m_name = "Source";
        m_sourceSymbol->SetBounds(-1, 0, 8, 4);
        m_sourceSymbol->AddOutput(2, 6, 1, "");
        m_sourceSymbol->AddOutput(3, 6, 2, "");
        m_sourceSymbol->AddInput(9, 0, 1, "");
    }
    void TearDown() override {
        m_synth.reset();
        CInstCustom::SetInstanceFactory(m_previousFactory);
        m_sourceSymbol.reset();
        FreeSymbolTables();
        g_driverState = 0;
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }
    // At a grid place of its own where its place in the schematic matters.
    template <class T = CInst> T* Add(int typeId, BYTE x = 0, BYTE y = 0) {
        CInst* c = Root()->CreateInstance(m_synth.get(), Root(), WORD(typeId), x, y);
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c)
            Root()->GetContents()->AddInst(c);
        return dynamic_cast<T*>(c);
    }
    CValueSource* Source(float value = 0.0f) {
        auto* s = new CValueSource(m_synth.get(), Root(), m_sourceSymbol.get(), 0, 0);
        s->m_float = value;
        Root()->GetContents()->AddInst(s);
        return s;
    }
    CLink* Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }
    // A Float to Poly that holds value, fed by a source.
    CInst* Constant(float value) {
        CValueSource* source = Source();
        CInst* toPoly = Add(kFloatToPolyId);
        Link(source, 0, toPoly, 0);
        source->Send(value);
        return toPoly;
    }

    CScopedMessageRecorder m_messages;
    std::unique_ptr<CSynth> m_synth;
    std::unique_ptr<CSymbol> m_sourceSymbol;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

} // namespace audiotest
