// Frame components: the stub that calls ProcessFrame every 256 samples through the call-out
// thunk, the frame layout, and Frames Sine / Frames Triangle against sin() in double.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "asm/code.h"
#include "common/code_buffer.h"
#include "components/stream/frame_base.h"
#include "components/stream/stream_taps.h"
#include "engine/sound_process.h"
#include "stream_dsp_fixture.h"

// Allocations made on a thread while it is watched are counted.
namespace {
thread_local bool t_watchAllocations = false;
std::atomic<int> g_watchedAllocations{0};
void* CountedAllocate(std::size_t size) {
    if (t_watchAllocations)
        ++g_watchedAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace
void* operator new(std::size_t size) {
    return CountedAllocate(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace streamtest {
namespace {

constexpr int kFrameSineType = 152;
constexpr int kFrameTriangleType = 161;
constexpr int kFrame = 22;

// A frame source whose buffers the test fills: 4112 bytes of data area, no code.
class CFrameSource : public CInst {
public:
    using CInst::CInst;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_GetOffset;
    void R2L_AllocateOffsets(int, int* offset, int) override {
        m_offset = *offset;
        *offset += kFrameOutputBytes;
    }
    int R2L_GetOffset(int) override { return m_offset; }
    int m_offset = 0;
};

// The root of a build: compiles its input, then writes raw stage-1 code of the test's choosing;
// has 64 bytes of its own data.
class CRawProbe : public CInst {
public:
    using CInst::CInst;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;
    using CInst::R2L_InitData;
    void R2L_AllocateOffsets(int id, int* offset, int) override {
        m_offset = *offset;
        *offset += 64;
        if (GetInputCount() > 0)
            GetInput(0)->R2L_AllocateOffsets(id, offset);
    }
    int R2L_GetOffset(int) override { return m_offset; }
    void R2L_InitData(int id, CSoundProcess* process, int lane, int) override {
        if (GetInputCount() > 0)
            GetInput(0)->R2L_InitData(id, process, lane);
    }
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int) override {
        if (stage != 1 || !pos || id == m_lastCompile)
            return;
        m_lastCompile = id;
        if (m_before.size()) {
            CCodeWriter w(code, GetMaxCodeSize(), *pos);
            w.Put(m_before.data(), int(m_before.size()));
            *pos = w.Length();
        }
        if (GetInputCount() > 0)
            GetInput(0)->R2L_Compile(id, context, stage, code, pos);
        CCodeWriter w(code, GetMaxCodeSize(), *pos);
        w.Put(m_after.data(), int(m_after.size()));
        *pos = w.Length();
    }
    int m_offset = 0;
    int m_lastCompile = -1;
    std::vector<BYTE> m_before, m_after;
};

// A frame component with two outputs and 16 bytes of state, counting its calls.
class CFrameProbe : public CInstFrameBase {
public:
    using CInstFrameBase::CInstFrameBase;
    void AllocateFrameState(int* offset) override {
        m_state = *offset;
        *offset += 16;
    }
    void ProcessFrame() override {
        m_seen.push_back(FrameData());
        // rsi and rdi are the callee's to use in 64-bit code; the thunk must keep them.
        asm volatile("xor %%esi,%%esi\n\txor %%edi,%%edi\n\tmov $-1,%%edx\n\tmov $-1,%%ecx" ::
                         : "rsi", "rdi", "rdx", "rcx");
    }
    int m_state = 0;
    std::vector<BYTE*> m_seen;
};

class FrameTest : public StreamDspTest {
protected:
    CSymbol* Symbol(int inputs, int outputs) {
        CSymbol* s = NewSymbol();
        for (int k = 0; k < inputs; ++k)
            s->AddInput(kFrame, 0, 2 * k + 1, "");
        for (int k = 0; k < outputs; ++k)
            s->AddOutput(kFrame, 6, 2 * k + 1, "");
        return s;
    }
    template <class T> T* Put(T* c) {
        Root()->GetContents()->AddInst(c);
        return c;
    }
    // A root over the frame component; a Mono to Float tap keeps the build non-empty.
    CRawProbe* Root(CInst* frame) {
        auto* probe = Put(new CRawProbe(m_synth.get(), StreamDspTest::Root(), Symbol(1, 0), 0, 0));
        Link(frame, 0, probe, 0);
        m_synth->m_monoToFloats.Add(probe);
        return probe;
    }
    using StreamDspTest::Root;
    float* At(int offset) { return reinterpret_cast<float*>(Data() + offset); }
    void TearDown() override {
        m_synth->m_monoToFloats.RemoveAll();
        StreamDspTest::TearDown();
    }
};

TEST_F(FrameTest, StubTextAndLayout) {
    auto* frame = Put(new CFrameProbe(m_synth.get(), Root(), Symbol(1, 2), 0, 0));
    ASSERT_NE(g_pFrameData, nullptr);
    EXPECT_EQ(&g_frameDataArea, &g_pFrameData);
    EXPECT_TRUE(ArenaContains(g_pFrameData));
    ASSERT_NE(frame->GetCode(), nullptr);
    EXPECT_GT(frame->GetCode()->GetStageLength(1), 30);
    CString want = "push ecx;mov eax,ecx;and eax,255;cmp eax,0;jnz skip;";
    want += CString::Formatted("mov eax,%d;mov [eax],ebp;mov eax,%d;mov ecx,eax;", int(Addr32(g_pFrameData)),
                               int(Addr32(frame)));
    EXPECT_EQ(frame->m_codeText.Left(want.GetLength()), want);
    EXPECT_EQ(frame->m_codeText.Right(22), CString("call eax;skip:pop ecx;"));

    int offset = 5008;
    frame->R2L_AllocateOffsets(m_synth->NextTriggerId(), &offset, 0);
    EXPECT_EQ(frame->R2L_GetOffset(0), 5008);
    EXPECT_EQ(frame->R2L_GetOffset(1), 5008 + 4112);
    EXPECT_EQ(frame->m_state, 5008 + 2 * 4112);
    EXPECT_EQ(offset, 5008 + 2 * 4112 + 16);
}

// ProcessFrame runs at every multiple of 256 of the running count, with g_pFrameData the data
// area; ebx, esi, edi, ebp, ecx and the stack come back as they were.
TEST_F(FrameTest, CallsAtMultiplesOf256AndRegistersSurvive) {
    auto* frame = Put(new CFrameProbe(m_synth.get(), Root(), Symbol(1, 1), 0, 0));
    CRawProbe* probe = Root(frame);
    Build();
    const int o = probe->R2L_GetOffset(0);
    auto disp = [](std::vector<BYTE>& v, BYTE op, BYTE modrm, int d) {
        v.insert(v.end(), {op, modrm, BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)});
    };
    // Before: mov ebx/esi/edi,imm32; mov [ebp+o],esp. After: each register stored at o+4...
    probe->m_before = {0xBB, 0x11, 0x11, 0x11, 0x11, 0xBE, 0x22, 0x22,
                       0x22, 0x22, 0xBF, 0x33, 0x33, 0x33, 0x33};
    disp(probe->m_before, 0x89, 0xA5, o);
    disp(probe->m_after, 0x89, 0xA5, o + 4);  // esp
    disp(probe->m_after, 0x89, 0x9D, o + 8);  // ebx
    disp(probe->m_after, 0x89, 0xB5, o + 12); // esi
    disp(probe->m_after, 0x89, 0xBD, o + 16); // edi
    disp(probe->m_after, 0x89, 0xAD, o + 20); // ebp
    disp(probe->m_after, 0x89, 0x8D, o + 24); // ecx
    Build();
    struct {
        int start;
        std::vector<int> calls; // samples at which ProcessFrame ran, within 600 samples
    } cases[] = {{0, {0, 256, 512}}, {100, {256, 512}}, {255, {256, 512}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        frame->m_seen.clear();
        std::vector<int> calls;
        for (m_sample = c.start; m_sample < 600;) {
            const size_t before = frame->m_seen.size();
            const int n = m_sample;
            Step();
            if (frame->m_seen.size() != before)
                calls.push_back(n);
            const auto* r = reinterpret_cast<const std::uint32_t*>(Data() + o);
            ASSERT_EQ(r[1], r[0]) << n;
            ASSERT_EQ(r[2], 0x11111111u) << n;
            ASSERT_EQ(r[3], 0x22222222u) << n;
            ASSERT_EQ(r[4], 0x33333333u) << n;
            ASSERT_EQ(r[5], Addr32(Data())) << n;
            ASSERT_EQ(r[6], std::uint32_t(n)) << n;
        }
        EXPECT_EQ(calls, c.calls);
        for (BYTE* seen : frame->m_seen)
            EXPECT_EQ(seen, Data());
    }
}

class FrameSineTest : public FrameTest {
protected:
    void MakeSine(int type) {
        m_sine = Add<CInstFrameSine>(type);
        ASSERT_NE(m_sine, nullptr);
        m_freq = Put(new CFrameSource(m_synth.get(), Root(), Symbol(0, 1), 0, 0));
        m_phase = Put(new CFrameSource(m_synth.get(), Root(), Symbol(0, 1), 0, 0));
        Link(m_freq, 0, m_sine, 0);
        Link(m_phase, 0, m_sine, 1);
        Root(m_sine);
        Build();
        ActivateAllLanes();
        for (int lane = 0; lane < 4; ++lane)
            for (int j = 0; j < 256; ++j) {
                Buffer(m_freq, lane)[j] = 1.0f / 256.0f;
                Buffer(m_phase, lane)[j] = 0.0f;
            }
    }
    float* Buffer(CInst* c, int lane) { return At(c->R2L_GetOffset(0) + 16 + 1024 * lane); }
    float& Phase(int lane) { return At(m_sine->m_stateOffset)[lane]; }
    // The engine's own data area marks lane 0 only; a poly group marks its sounding lanes.
    void ActivateAllLanes() {
        for (int lane = 0; lane < 4; ++lane)
            Mask(lane) = 0xFFFFFFFFu;
    }
    std::uint32_t& Mask(int lane) { return reinterpret_cast<std::uint32_t*>(Data() + kActiveOffset)[lane]; }
    // One frame (256 samples) from a multiple of 256.
    void Frame() {
        for (int n = 0; n < 256; ++n)
            Step();
    }
    CInstFrameSine* m_sine = nullptr;
    CFrameSource* m_freq = nullptr;
    CFrameSource* m_phase = nullptr;
};

double Want(float phi, float phase) {
    return double(float(std::sin((double(phi) + double(phase)) * 6.283185307179586476925286766559)));
}

// A frequency of 1/256: one cycle per frame on every active lane, each frame going on where the
// last ended; a lane whose mask is 0 is neither computed nor advanced.
TEST_F(FrameSineTest, OneCyclePerFrameOnActiveLanes) {
    MakeSine(kFrameSineType);
    EXPECT_EQ(m_sine->R2L_GetOffset(0) + 4112, m_sine->m_stateOffset);
    // Lane 0's pointer names its buffer.
    EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(Data() + m_sine->R2L_GetOffset(0)),
              Addr32(Buffer(m_sine, 0)));
    Mask(2) = 0;
    for (int j = 0; j < 256; ++j)
        Buffer(m_sine, 2)[j] = 7.0f;
    Phase(2) = 0.25f;
    // A phase offset of 1/4 on lane 3's last samples.
    for (int j = 200; j < 256; ++j)
        Buffer(m_phase, 3)[j] = 0.25f;
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        Frame();
        for (int lane : {0, 1, 3}) {
            float phi = float(f);
            for (int j = 0; j < 256; ++j) {
                const float p = Buffer(m_phase, lane)[j];
                ASSERT_EQ(double(Buffer(m_sine, lane)[j]), Want(phi, p)) << lane << " " << j;
                phi += 1.0f / 256.0f;
            }
            EXPECT_EQ(Phase(lane), float(f + 1));
        }
        for (int j = 0; j < 256; ++j)
            ASSERT_EQ(Buffer(m_sine, 2)[j], 7.0f);
        EXPECT_EQ(Phase(2), 0.25f);
    }
    // One cycle: quarter, half and three quarters of the frame.
    EXPECT_NEAR(Buffer(m_sine, 0)[64], 1.0f, 1e-6);
    EXPECT_NEAR(Buffer(m_sine, 0)[128], 0.0f, 1e-5);
    EXPECT_NEAR(Buffer(m_sine, 0)[192], -1.0f, 1e-6);
}

// An unlinked input is a frame of zeros: no phase change, no phase offset.
TEST_F(FrameSineTest, UnlinkedInputsReadAsZeros) {
    m_sine = Add<CInstFrameSine>(kFrameSineType);
    Root(m_sine);
    Build();
    ActivateAllLanes();
    Phase(1) = 0.125f;
    Frame();
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(double(Buffer(m_sine, 1)[j]), Want(0.125f, 0.0f)) << j;
    EXPECT_EQ(Phase(1), 0.125f);
}

// Frames Triangle: the sine pass on lane 0 only, whatever the mask; lanes 1 to 3 untouched.
TEST_F(FrameSineTest, TriangleWritesLaneZeroOnly) {
    MakeSine(kFrameTriangleType);
    EXPECT_STREQ(m_sine->GetRuntimeClassName(), "CInstFrameTriangle");
    Mask(0) = 0;
    for (int lane = 1; lane < 4; ++lane)
        for (int j = 0; j < 256; ++j)
            Buffer(m_sine, lane)[j] = 3.0f;
    Frame();
    for (int j = 0; j < 256; ++j) {
        ASSERT_EQ(double(Buffer(m_sine, 0)[j]), Want(float(j) / 256.0f, 0.0f)) << j;
        for (int lane = 1; lane < 4; ++lane)
            ASSERT_EQ(Buffer(m_sine, lane)[j], 3.0f);
    }
}

// ProcessFrame allocates nothing and never waits for the engine lock held by another thread.
TEST_F(FrameSineTest, ProcessFrameTakesNoLockAndAllocatesNothing) {
    MakeSine(kFrameSineType);
    std::promise<void> held, done;
    std::thread holder([&] {
        m_synth->Lock();
        held.set_value();
        done.get_future().wait();
        m_synth->Unlock();
    });
    held.get_future().wait();
    auto run = std::async(std::launch::async, [&] {
        t_watchAllocations = true;
        Frame();
        t_watchAllocations = false;
    });
    const bool finished = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    done.set_value();
    holder.join();
    run.wait();
    EXPECT_TRUE(finished);
    EXPECT_EQ(g_watchedAllocations.load(), 0);
    EXPECT_NEAR(Buffer(m_sine, 0)[64], 1.0f, 1e-6);
}

} // namespace
} // namespace streamtest
