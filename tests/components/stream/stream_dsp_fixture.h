// A plug-in-mode engine with the real catalogue and factory, value sources for stream inputs,
// and a runner that calls the engine's compiled per-sample function through the trampoline.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "asm/code.h"
#include "catalogue/component_factory.h"
#include "engine/engine_env.h"
#include "engine/inst_dyn_base2.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"
#include "platform/base/message_sink.h"
#include "registry/component_registry.h"

namespace streamtest {

inline constexpr int kString = 1;
inline constexpr int kFloat = 2;
inline constexpr int kInt = 3;
inline constexpr int kFloatArray = 23;
inline constexpr int kTrigger = 9;
// Component types the stream tests make through the factory.
inline constexpr int kRampType = 32;
inline constexpr int kTapType = 227;

// Output 0 Float, output 1 Int, output 2 FloatArray, output 3 String; each answers the value the
// test set.
// Linked into a stream input, the Float output reaches the data area through its mirror slot.
class CValueSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CValueSource"; }
    float R2L_GetFloat(int, int) override { return m_float; }
    int R2L_GetInt(int, int) override { return m_int; }
    std::vector<float>* R2L_GetFloatArray(int, int) override { return m_hasArray ? &m_array : nullptr; }
    CString R2L_GetString(int, int, int) override { return m_string; }

    // A new value sent as the GUI would: the Float output's push rewrites its mirror.
    void Send(float value) {
        m_float = value;
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
    }

    float m_float = 0.0f;
    int m_int = 0;
    bool m_hasArray = true;
    std::vector<float> m_array;
    CString m_string;
};

// Receives pushes on one Float input (sent by Mono to Float) and one FloatArray input.
class CValueSink : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CValueSink"; }
    void L2R_TriggerId(int id, int in) override { m_pushes.push_back({id, in}); }
    struct Push {
        int id, in;
    };
    std::vector<Push> m_pushes;
};

inline float Bits(std::uint32_t u) {
    return std::bit_cast<float>(u);
}
inline std::uint32_t BitsOf(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Takes every free byte of the arena until destroyed (untouched pages stay unbacked).
class CArenaFiller {
public:
    CArenaFiller() {
        for (std::size_t size = std::size_t(1) << 30; size >= 16;) {
            if (void* p = ArenaAlloc(size))
                m_blocks.push_back(p);
            else
                size /= 2;
        }
    }
    ~CArenaFiller() { Release(); }
    void Release() {
        for (void* p : m_blocks)
            ArenaFree(p);
        m_blocks.clear();
    }

private:
    std::vector<void*> m_blocks;
};

// A component of class T made outside the arena (which may be full), with the symbol of a
// catalogue type; destroyed by Destroy.
template <class T> T* MakeOutsideArena(CSynth* synth, CInstCustom* parent, CSymbol* symbol) {
    void* storage = ::operator new(sizeof(T), std::align_val_t(16));
    return new (storage) T(synth, parent, symbol, 0, 0);
}
template <class T> void DestroyOutsideArena(T* c) {
    c->~T();
    ::operator delete(static_cast<void*>(c), std::align_val_t(16));
}

class StreamDspTest : public testing::Test {
protected:
    void SetUp() override {
        FreeSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterAllComponentClasses();
        m_previousHooks = GetEngineAppHooks();
        CEngineAppHooks hooks;
        hooks.isExported = [] { return true; };
        hooks.isStandaloneExe = [] { return false; };
        SetEngineAppHooks(hooks);
        m_synth = std::make_unique<CSynth>();
        MakeSymbols();
    }
    void TearDown() override {
        for (const CString& t : m_messages.Texts())
            ADD_FAILURE() << "message: " << t.GetString();
        m_synth.reset();
        g_hasSse2 = CSynth::CheckSse2() ? 1 : 0;
        SetEngineAppHooks(m_previousHooks);
        CInstCustom::SetInstanceFactory(m_previousFactory);
        m_symbols.clear();
        FreeSymbolTables();
    }

    void MakeSymbols() {
        m_sourceSymbol = NewSymbol();
        m_sourceSymbol->AddOutput(kFloat, 6, 1, "");
        m_sourceSymbol->AddOutput(kInt, 6, 2, "");
        m_sourceSymbol->AddOutput(kFloatArray, 6, 3, "");
        m_sourceSymbol->AddOutput(kString, 6, 4, "");
        m_sinkSymbol = NewSymbol();
        m_sinkSymbol->AddInput(kFloat, 0, 1, "");
        m_sinkSymbol->AddInput(kFloatArray, 0, 2, "");
    }
    CSymbol* NewSymbol() {
        auto s = std::make_unique<CSymbol>();
        s->m_typeId = 9000;
        s->m_name = "Probe";
        s->SetBounds(-1, 0, 8, 4);
        m_symbols.push_back(std::move(s));
        return m_symbols.back().get();
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }

    // A component of the catalogue type, in the root module.
    template <class T = CInst> T* Add(int typeId) {
        CInst* c = Root()->CreateInstance(m_synth.get(), Root(), WORD(typeId), 0, 0);
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c)
            Root()->GetContents()->AddInst(c);
        return static_cast<T*>(c);
    }
    CValueSource* Source(float value = 0.0f, int intValue = 0) {
        auto* s = new CValueSource(m_synth.get(), Root(), m_sourceSymbol, 0, 0);
        s->m_float = value;
        s->m_int = intValue;
        Root()->GetContents()->AddInst(s);
        return s;
    }
    CValueSink* Sink() {
        auto* s = new CValueSink(m_synth.get(), Root(), m_sinkSymbol, 0, 0);
        Root()->GetContents()->AddInst(s);
        return s;
    }
    // As the editor links: attach both ends, list the link, tell both ends.
    CLink* Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetInput(to->GetInput(in));
        link->SetOutput(from->GetOutput(out));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }

    // Deletes every component (and with them their links) of the root module.
    void ClearRoot() {
        CInstCustomContents* contents = Root()->GetContents();
        while (contents->GetInstCount() > 0)
            contents->DeleteInst(contents->GetInst(contents->GetInstCount() - 1));
    }

    // Full plug-in build: offsets, the two functions, lane data, init code.
    void Build() {
        m_synth->Recompile(true);
        m_sample = 0;
    }
    BYTE* Data() { return m_synth->m_pSoundProcess ? m_synth->m_pSoundProcess->GetData() : nullptr; }
    // One call of the per-sample function with ecx = the running sample count.
    void Step() {
        CallRegs regs;
        regs.edi = Addr32(Data());
        regs.ecx = std::uint32_t(m_sample++);
        CallCompiled(m_synth->m_pCode, regs);
    }
    // Lane k of output out of a stream component, as the last sample left it.
    float Lane(CInst* c, int out, int lane) {
        const int offset = c->R2L_GetOffset(out);
        return *reinterpret_cast<float*>(Data() + offset + 4 * lane);
    }
    std::uint32_t LaneBits(CInst* c, int out, int lane) { return BitsOf(Lane(c, out, lane)); }

    // An envelope summed with a source in an Add that feeds inputs 1 and 2 of a router, whose
    // output 0 goes to a tap: both inputs reach the envelope through one shared component.
    CInstDynBase2* EnvelopeIntoTwoInputs(CInst* router) {
        constexpr int kAdsr = 217, kAddition = 15;
        auto* env = Add<CInstDynBase2>(kAdsr);
        CInst* shared = Add(kAddition);
        Link(env, 0, shared, 0);
        Link(Source(), 0, shared, 1);
        Link(shared, 0, router, 1);
        Link(shared, 0, router, 2);
        Link(router, 0, Add(kTapType), 0);
        return env;
    }
    // The built program lists the envelope's stage of each lane once among that lane's releases.
    void ExpectStageRegisteredOncePerLane(CInstDynBase2* env) {
        CSoundProcess* g = m_synth->m_pSoundProcess;
        ASSERT_NE(g, nullptr);
        const int stage = env->GetCode()->FindVar("stage")->m_nAddress;
        for (int lane = 0; lane < 4; ++lane) {
            int found = 0;
            for (const CReleaseAddress& r : g->m_releaseAddresses2[lane])
                found += reinterpret_cast<BYTE*>(r.m_pStage) == g->GetData() + stage + 4 * lane ? 1 : 0;
            EXPECT_EQ(found, 1) << "lane " << lane;
        }
    }

    // Nothing the components or the engine do here should show a message.
    CScopedMessageRecorder m_messages;
    std::unique_ptr<CSynth> m_synth;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    CSymbol* m_sourceSymbol = nullptr;
    CSymbol* m_sinkSymbol = nullptr;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
    CEngineAppHooks m_previousHooks;
    int m_sample = 0;
};

// The same tests with the SSE2 and the x87 forms of the texts (g_hasSse2 cleared after the
// engine set it, before the components are made; the last engine of the previous test released
// the shared code objects).
class StreamFormTest : public StreamDspTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        StreamDspTest::SetUp();
        g_hasSse2 = GetParam() ? 1 : 0;
    }
};

inline std::string FormName(const testing::TestParamInfo<bool>& info) {
    return info.param ? "Sse2" : "X87";
}

} // namespace streamtest
