// Down-sample: the raw loop around the upstream stage-1 code, run twice per sample.
#include <string>
#include <vector>

#include "asm/code.h"
#include "asm/code_var.h"
#include "common/code_buffer.h"
#include "components/stream/down_sample.h"
#include "components/stream/stream_taps.h"
#include "stream_dsp_fixture.h"

namespace streamtest {
namespace {

constexpr int kDownType = 368;
constexpr int kMono = 6;

// A stream component of a given text with one Mono output.
class CTextStream : public CInstDynBase2 {
public:
    CTextStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, const char* text)
        : CInstDynBase2(synth, parent, symbol, 0, 0) {
        m_codeText = text;
        BuildCode();
    }
};

// Writes n bytes of 'nop' into stage buffer 1.
class CNopProducer : public CInst {
public:
    using CInst::CInst;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    void R2L_Compile(int, CString*, int stage, BYTE* code, int* pos, int) override {
        if (stage != 1 || !pos)
            return;
        CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
        for (int i = 0; i < m_bytes; ++i)
            w.PutByte(0x90);
        *pos = w.Length();
    }
    int R2L_GetOffset(int) override { return 0x1234; }
    int m_bytes = 0;
};

class DownSampleTest : public StreamDspTest {
protected:
    CInst* Ramp(float step) {
        CInst* ramp = Add(kRampType);
        Link(Source(2.0f * step), 0, ramp, 0);
        return ramp;
    }
    CSymbol* MonoOut() {
        CSymbol* s = NewSymbol();
        s->AddOutput(kMono, 6, 1, "");
        return s;
    }
};

std::vector<BYTE> Block(int s, int in, int out) {
    auto le = [](std::vector<BYTE>& v, int x) {
        v.insert(v.end(), {BYTE(x), BYTE(x >> 8), BYTE(x >> 16), BYTE(x >> 24)});
    };
    std::vector<BYTE> v = {0x50, 0xB8, 0x02, 0x00, 0x00, 0x00, 0x50};
    v.insert(v.end(), size_t(s), 0x90);
    v.insert(v.end(), {0x58, 0xFF, 0xC8, 0x3D, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x85});
    le(v, -15 - s);
    v.push_back(0x58);
    v.insert(v.end(), {0x0F, 0x28, 0x85});
    le(v, in);
    v.insert(v.end(), {0x0F, 0x29, 0x85});
    le(v, out);
    return v;
}

// S + 36 bytes with dec eax as FF C8 and the jump back to the second push at -15 - S; the
// other stages only pass the request upstream.
TEST_F(DownSampleTest, BlockBytes) {
    for (const int s : {0, 5, 200}) {
        SCOPED_TRACE(s);
        ClearRoot();
        auto* down = Add<CInstOSdown>(kDownType);
        ASSERT_NE(down, nullptr);
        auto* nop = new CNopProducer(m_synth.get(), Root(), MonoOut(), 0, 0);
        Root()->GetContents()->AddInst(nop);
        nop->m_bytes = s;
        Link(nop, 0, down, 0);
        int offset = 5000;
        down->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
        std::vector<BYTE> buf(size_t(GetMaxCodeSize()), 0xCC);
        const int id = m_synth->NextTriggerId();
        for (int stage : {0, 2, 3}) {
            int pos = 3;
            down->R2L_Compile(id, nullptr, stage, buf.data(), &pos, 0);
            EXPECT_EQ(pos, 3) << stage;
        }
        int pos = 3;
        down->R2L_Compile(id, nullptr, 1, buf.data(), &pos, 0);
        ASSERT_EQ(pos, 3 + s + 36);
        EXPECT_EQ(std::vector<BYTE>(buf.begin() + 3, buf.begin() + pos), Block(s, 0x1234, 5000));
        // Once per id and stage.
        down->R2L_Compile(id, nullptr, 1, buf.data(), &pos, 0);
        EXPECT_EQ(pos, 3 + s + 36);
    }
}

// Nothing linked: an empty loop, and the output copies the 16 bytes at offset 0.
TEST_F(DownSampleTest, UnlinkedInputCopiesOffsetZero) {
    auto* down = Add<CInstOSdown>(kDownType);
    int offset = 5000;
    down->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    std::vector<BYTE> buf(size_t(GetMaxCodeSize()), 0xCC);
    int pos = 0;
    down->R2L_Compile(m_synth->NextTriggerId(), nullptr, 1, buf.data(), &pos, 0);
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + pos), Block(0, 0, 5000));
}

// Near the end of the buffer nothing is written past the limit, and the length still counts.
TEST_F(DownSampleTest, WritesAreBounded) {
    auto* down = Add<CInstOSdown>(kDownType);
    auto* nop = new CNopProducer(m_synth.get(), Root(), MonoOut(), 0, 0);
    Root()->GetContents()->AddInst(nop);
    nop->m_bytes = 30;
    Link(nop, 0, down, 0);
    int offset = 5000;
    down->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    const int limit = GetMaxCodeSize();
    for (const int start : {limit - 3, limit - 40, limit - 60}) {
        SCOPED_TRACE(start);
        std::vector<BYTE> buf(size_t(limit) + 128, 0xCC);
        int pos = start;
        down->R2L_Compile(m_synth->NextTriggerId(), nullptr, 1, buf.data(), &pos, 0);
        EXPECT_EQ(pos, start + 30 + 36);
        for (size_t k = size_t(limit); k < buf.size(); ++k)
            ASSERT_EQ(buf[k], 0xCC) << k;
    }
}

// A Ramp behind Down-sample advances twice per sample: sample n equals sample 2n + 1 of the same
// Ramp run alone.
TEST_F(DownSampleTest, UpstreamOscillatorAdvancesTwicePerSample) {
    const float step = 1.0f / 97.0f;
    constexpr int kSamples = 150;
    std::vector<float> alone;
    {
        CInst* ramp = Ramp(step);
        auto* tap = Add<CInstMonoToFloat>(kTapType);
        Link(ramp, 0, tap, 0);
        Build();
        for (int n = 0; n < 2 * kSamples; ++n) {
            Step();
            alone.push_back(tap->GetSample());
        }
    }
    ClearRoot();
    CInst* ramp = Ramp(step);
    auto* down = Add<CInstOSdown>(kDownType);
    auto* tap = Add<CInstMonoToFloat>(kTapType);
    Link(ramp, 0, down, 0);
    Link(down, 0, tap, 0);
    Build();
    for (int n = 0; n < kSamples; ++n) {
        Step();
        ASSERT_EQ(tap->GetSample(), alone[size_t(2 * n + 1)]) << n;
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(Lane(down, 0, lane), Lane(ramp, 0, lane));
    }
}

// Stage-1 code upstream runs twice per sample, its stage-3 code once.
TEST_F(DownSampleTest, UpstreamStageThreeRunsOncePerSample) {
    auto* counter = new CTextStream(m_synth.get(), Root(), MonoOut(),
                                    "float one=1;float a=0;float b=0;"
                                    "movaps xmm0,a;addps xmm0,one;movaps a,xmm0;movaps out0,xmm0;"
                                    "stage 3;movaps xmm0,b;addps xmm0,one;movaps b,xmm0;");
    Root()->GetContents()->AddInst(counter);
    auto* down = Add<CInstOSdown>(kDownType);
    auto* tap = Add<CInstMonoToFloat>(kTapType);
    Link(counter, 0, down, 0);
    Link(down, 0, tap, 0);
    Build();
    const int b = counter->GetCode()->FindVar("b")->m_nAddress;
    for (int n = 1; n <= 20; ++n) {
        Step();
        EXPECT_EQ(tap->GetSample(), float(2 * n));
        EXPECT_EQ(*reinterpret_cast<float*>(Data() + b), float(n));
    }
}

} // namespace
} // namespace streamtest
