// The stream test engine with a source of set Mems and Mem lists, Mems in real buffers, lane
// values written into a component's input slots, and probes that count recompiles and relinks.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "asm/code.h"
#include "components/samples/mem.h"
#include "stream_dsp_fixture.h"

namespace wavetest {

using namespace streamtest;

inline constexpr int kMem = 35;
inline constexpr int kMemArray = 36;
inline constexpr int kStream = 39;

// Output 0 a Mem, output 1 a Mem list.
class CMemOut : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CMemOut"; }
    Mem* R2L_GetMem(int, int) override { return m_holder.GetMem() ? m_holder.GetMem() : m_pMem; }
    MemArray* R2L_GetMemArray(int, int) override { return m_pArray; }

    Mem* m_pMem = nullptr;
    MemArray* m_pArray = nullptr;
    CMemHolder m_holder; // for hand-overs as a producer makes them
};

// A stream pass-through that counts the builds reaching it and the stream relinks it receives.
class CCountingStream : public CInstDynBase2 {
public:
    CCountingStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstDynBase2(synth, parent, symbol, x, y) {
        m_codeText = "movaps xmm0,in0;movaps out0,xmm0;";
        BuildCode();
    }
    const char* GetRuntimeClassName() const override { return "CCountingStream"; }
    using CInstDynBase2::L2R_ReLink;
    using CInstDynBase2::R2L_AllocateOffsets;
    void R2L_AllocateOffsets(int id, int* offset, int out) override {
        if (id != m_lastAllocId)
            ++m_builds;
        CInstDynBase2::R2L_AllocateOffsets(id, offset, out);
    }
    void L2R_ReLink(unsigned, int) override { ++m_relinks; }
    int m_builds = 0;
    int m_relinks = 0;
};

// A Mem over its own buffer (with the allocator's slack); deleted before the buffer.
struct OwnedMem {
    OwnedMem(int bytes, int channels)
        : buffer(AllocMemBuffer(bytes)), mem(new Mem(buffer, bytes, channels)) {}
    ~OwnedMem() {
        delete mem;
        FreeMemBuffer(buffer);
    }
    float* Floats() { return reinterpret_cast<float*>(buffer); }
    int* Ints() { return reinterpret_cast<int*>(buffer); }
    BYTE* buffer;
    Mem* mem;
};

class WaveStreamTest : public StreamDspTest {
protected:
    void SetUp() override {
        StreamDspTest::SetUp();
        m_memSymbol = NewSymbol();
        m_memSymbol->AddOutput(kMem, 6, 1, "");
        m_memSymbol->AddOutput(kMemArray, 6, 2, "");
        m_passSymbol = NewSymbol();
        m_passSymbol->AddInput(kStream, 0, 1, "");
        m_passSymbol->AddOutput(kStream, 6, 1, "");
    }
    void TearDown() override {
        StreamDspTest::TearDown();
        m_mems.clear(); // after the components: no reader is left to tell
    }

    CMemOut* MemOut() {
        auto* s = new CMemOut(m_synth.get(), Root(), m_memSymbol, 0, 0);
        Root()->GetContents()->AddInst(s);
        return s;
    }
    CCountingStream* Counter() {
        auto* c = new CCountingStream(m_synth.get(), Root(), m_passSymbol, 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // A Mem of count floats (or ints) i * scale + base, owned by the test.
    OwnedMem* Floats(int count, int channels, float base = 0.0f, float scale = 1.0f) {
        OwnedMem* m = NewMem(count * 4, channels);
        for (int i = 0; i < count; ++i)
            m->Floats()[i] = base + scale * float(i);
        return m;
    }
    OwnedMem* NewMem(int bytes, int channels) {
        m_mems.push_back(std::make_unique<OwnedMem>(bytes, channels));
        return m_mems.back().get();
    }
    // Deletes the Mem (its readers are told) and its buffer.
    void DeleteMem(OwnedMem* m) {
        for (auto& owned : m_mems)
            if (owned.get() == m)
                owned.reset();
    }

    // Writes lane values into the slot that input in of c reads.
    void SetLanes(CInst* c, int in, std::initializer_list<float> lanes) {
        float* slot = reinterpret_cast<float*>(Data() + c->GetInput(in)->R2L_GetOffset());
        int k = 0;
        for (float v : lanes)
            slot[k++] = v;
    }
    void SetIntLanes(CInst* c, int in, std::initializer_list<int> lanes) {
        int* slot = reinterpret_cast<int*>(Data() + c->GetInput(in)->R2L_GetOffset());
        int k = 0;
        for (int v : lanes)
            slot[k++] = v;
    }
    int LaneInt(CInst* c, int out, int lane) { return int(LaneBits(c, out, lane)); }
    void Trigger(CInst* c, int in) { c->L2R_TriggerId(m_synth->NextTriggerId(), in); }

    // A component of the type with its Mem (or list) input fed by a new source, stream inputs fed
    // by value sources, and its outputs reaching the program through taps.
    template <class T = CInst> T* Reader(int typeId, CMemOut** source, int memOut = 0) {
        T* c = Add<T>(typeId);
        *source = MemOut();
        Link(*source, memOut, c, 0);
        for (int in = 1; in < c->GetInputCount(); ++in)
            Link(Source(), in == 2 && typeId == 532 ? 1 : 0, c, in);
        for (int out = 0; out < c->GetOutputCount(); ++out)
            Link(c, out, Add(227), 0);
        return c;
    }

    CSymbol* m_memSymbol = nullptr;
    CSymbol* m_passSymbol = nullptr;
    std::vector<std::unique_ptr<OwnedMem>> m_mems;
};

class WaveStreamFormTest : public WaveStreamTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        WaveStreamTest::SetUp();
        g_hasSse2 = GetParam() ? 1 : 0;
    }
};

// The stage-1 bytes of a code object end with these (a text cut short by an error would not).
inline bool EndsWith(const CCode* code, std::initializer_list<BYTE> tail) {
    const int length = code ? code->GetStageLength(1) : 0;
    if (length < int(tail.size()))
        return false;
    return std::memcmp(code->GetStage(1) + length - int(tail.size()), tail.begin(), tail.size()) == 0;
}

} // namespace wavetest
