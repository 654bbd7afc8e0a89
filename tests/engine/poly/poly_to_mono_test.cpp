// Poly to Mono and Voices to Poly in a plug-in-mode engine: lanes, groups, the masked sum, the
// glue bytes and the code limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/code_buffer.h"
#include "engine/program_emit.h"
#include "poly_fixture.h"

using namespace polytest;

namespace {

// Bytes of the glue, as the x86 encodings give them.
class CBytes {
public:
    CBytes& operator()(std::initializer_list<int> bytes) {
        for (int b : bytes)
            m_bytes.push_back(BYTE(b));
        return *this;
    }
    CBytes& Int(std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            m_bytes.push_back(BYTE(v >> (8 * k)));
        return *this;
    }
    std::vector<BYTE> m_bytes;
};

std::vector<BYTE> ExpectedGlue(std::uint32_t main, std::uint32_t codeCell, std::uint32_t countCell,
                               std::uint32_t table, int poly, int mono) {
    const std::uint32_t m = std::uint32_t(mono);
    CBytes b;
    b({0x55, 0x53, 0x0F, 0x57, 0xC0});                   // push ebp; push ebx; xorps xmm0,xmm0
    b({0xBD}).Int(main);                                 // mov ebp,main
    b({0x0F, 0x29, 0x85}).Int(m);                        // movaps mono,xmm0
    b({0xB8}).Int(codeCell)({0x8B, 0x00});               // mov eax,&code; mov eax,[eax]
    b({0xBE}).Int(0)({0x03, 0xF0});                      // mov esi,0; add esi,eax
    b({0xB8}).Int(countCell)({0x8B, 0x00, 0x8B, 0xD8}); // mov eax,&count; mov eax,[eax]; mov ebx,eax
    b({0x81, 0xFB}).Int(0);                              // cmp ebx,0
    b({0x0F, 0x84}).Int(76);                             // jz past the loop
    b({0xFF, 0xCB});                                     // dec ebx
    b({0xBD}).Int(table)({0xB8}).Int(table);             // mov ebp,table; mov eax,table
    b({0x03, 0xC3, 0x03, 0xC3, 0x03, 0xC3, 0x03, 0xC3}); // add eax,ebx x4
    b({0x8B, 0x00, 0x8B, 0xF8, 0xFF, 0xD6, 0x8B, 0xEF}); // mov eax,[eax]; mov edi,eax; call esi; mov ebp,edi
    b({0x0F, 0x28, 0x85}).Int(std::uint32_t(poly));      // movaps xmm0,poly
    b({0x0F, 0x54, 0x85}).Int(std::uint32_t(kActiveOffset)); // andps xmm0,mask
    b({0xBD}).Int(main);                                 // mov ebp,main
    b({0x0F, 0x28, 0x8D}).Int(m)({0x0F, 0x58, 0xC8});    // movaps xmm1,mono; addps xmm1,xmm0
    b({0x0F, 0x29, 0x8D}).Int(m);                        // movaps mono,xmm1
    b({0x81, 0xFB}).Int(0);                              // cmp ebx,0
    b({0x0F, 0x85}).Int(std::uint32_t(-76));             // jnz loop
    b({0xBD}).Int(main);                                 // mov ebp,main
    b({0xD9, 0x85}).Int(m);                              // fld mono[0]
    b({0xD8, 0x85}).Int(m + 4)({0xD8, 0x85}).Int(m + 8)({0xD8, 0x85}).Int(m + 12); // fadd
    b({0xD9, 0x95}).Int(m)({0xD9, 0x95}).Int(m + 4)({0xD9, 0x95}).Int(m + 8);      // fst
    b({0xD9, 0x9D}).Int(m + 12);                         // fstp mono[3]
    b({0x5B, 0x5D});                                     // pop ebx; pop ebp
    return b.m_bytes;
}

std::vector<BYTE> MainProgram(CSynth& synth) {
    return std::vector<BYTE>(synth.m_pCode, synth.m_pCode + synth.m_codeCapacity);
}

} // namespace

TEST_F(PolyTest, NoGroupIsSilence) {
    MakeSection();
    Build();
    ASSERT_EQ(m_v2p->GetSectionCount(), 1);
    EXPECT_EQ(m_p2m->GetGroupCount(), 0);
    Step();
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(Lane(m_p2m, 0, lane), 0.0f);
}

TEST_F(PolyTest, LanesGroupsAndTheMaskedSum) {
    MakeSection();
    Build();
    const std::vector<BYTE> program = MainProgram(*m_synth);

    // Five voices: lanes 0 to 3 of group 1, then group 2.
    const int velocities[] = {127, 64, 32, 16, 8};
    float sum = 0.0f;
    for (int v = 1; v <= 5; ++v) {
        NoteOn(v, 60 + v, velocities[v - 1]);
        sum += float(velocities[v - 1]) / 127.0f;
    }
    ASSERT_EQ(m_v2p->GetGroupCount(), 2);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(Group(0)->m_voiceId[lane], lane + 1);
    EXPECT_EQ(Group(1)->m_voiceId[0], 5);
    EXPECT_EQ(Group(1)->FindFreeLane(), 1);
    EXPECT_EQ(m_p2m->GetGlueCells()->count, 2);
    EXPECT_NEAR(Mono(), sum, 1e-5);
    for (int lane = 1; lane < 4; ++lane)
        EXPECT_EQ(Lane(m_p2m, 0, lane), Lane(m_p2m, 0, 0)) << "every lane carries the sum";

    // Voice 2 ends: its lane adds nothing although the section still runs for its group.
    NoteOff(2);
    m_synth->ProcessVoices(1);
    EXPECT_EQ(m_owner->m_ended, std::vector<int>{2});
    EXPECT_TRUE(Group(0)->m_free[1]);
    sum -= 64.0f / 127.0f;
    EXPECT_NEAR(Mono(), sum, 1e-5);

    // The freed lane of group 1 is taken before group 2's free lanes.
    NoteOn(6, 70, 127);
    EXPECT_EQ(Group(0)->m_voiceId[1], 6);
    EXPECT_EQ(Group(1)->FindFreeLane(), 1);
    sum += 1.0f;
    EXPECT_NEAR(Mono(), sum, 1e-5);

    // Group 2 goes when its only voice ends; the main program never changed.
    NoteOff(5);
    m_synth->ProcessVoices(1);
    EXPECT_EQ(m_v2p->GetGroupCount(), 1);
    EXPECT_EQ(m_p2m->GetGroupCount(), 1);
    sum -= 8.0f / 127.0f;
    EXPECT_NEAR(Mono(), sum, 1e-5);
    EXPECT_EQ(MainProgram(*m_synth), program);
}

TEST_F(PolyTest, GlueBytesForOneAndThreeGroups) {
    MakeSection();
    Build();
    const CPolyGlueCells* cells = m_p2m->GetGlueCells();
    const std::vector<BYTE> glue =
        ExpectedGlue(Addr32(Data()), Addr32(&cells->code), Addr32(&cells->count), Addr32(cells->table),
                     m_v2p->R2L_GetOffset(kVelocityOut), m_p2m->R2L_GetOffset(0));
    auto contains = [&] {
        const std::vector<BYTE> program = MainProgram(*m_synth);
        return std::search(program.begin(), program.end(), glue.begin(), glue.end()) != program.end();
    };
    for (int groups : {1, 3}) {
        SCOPED_TRACE(groups);
        m_synth->ReleaseAllVoices();
        for (int v = 1; v <= 4 * groups; ++v)
            NoteOn(v, 60, 127);
        ASSERT_EQ(m_p2m->GetGroupCount(), groups);
        EXPECT_TRUE(contains());
        EXPECT_NEAR(Mono(), 4.0f * float(groups), 1e-5);
    }
    // Table entries run from the last group to the first; each is a group's data area.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cells->table[i], Addr32(m_p2m->GetGroup(i)->GetData()));
    EXPECT_EQ(cells->code, Addr32(m_p2m->m_pCode));
}

TEST_F(PolyTest, FrequencyPitchAndVelocityOfALane) {
    MakeSection(0);
    Build();
    NoteOn(1, 69, 127);
    const CPolySection* s = m_p2m->GetSection();
    ASSERT_GT(s->m_freqOffset, 0);
    const BYTE* data = Group(0)->GetData();
    auto at = [&](int offset, int lane) { return *reinterpret_cast<const float*>(data + offset + 4 * lane); };
    EXPECT_NEAR(at(s->m_freqOffset, 0), 440.0 / 22050.0, 1e-7);
    EXPECT_FLOAT_EQ(at(s->m_pitchOffset, 0), 69.0f);
    EXPECT_FLOAT_EQ(at(s->m_velocityOffset, 0), 1.0f);
    EXPECT_FLOAT_EQ(at(s->m_tagOffset, 0), 1.0f);
    EXPECT_NEAR(Mono(), 440.0 / 22050.0, 1e-7);

    // The host's voices: the fractional pitch gives the frequency, and the host's note changes
    // rewrite frequency, pitch, velocity and pan but not the tag.
    const int hostMode = g_hostMode;
    g_hostMode = 1;
    m_synth->m_pHostVoices = m_owner;
    m_v2p->L2R_VoiceNewLayer(m_synth->NextTriggerId(), reinterpret_cast<void*>(2), 69.0f, 0.5f, 3, 127, m_owner, 0);
    EXPECT_NEAR(at(s->m_freqOffset, 1), 440.0 / 22050.0, 1e-7);
    EXPECT_FLOAT_EQ(at(s->m_pitchOffset, 1), 69.0f);
    EXPECT_FLOAT_EQ(at(s->m_panOffset, 1), 0.5f);
    CSoundProcess* g = Group(0);
    g->m_finePitch[1] = 81.0f;
    g->m_tag[1] = 9.0f;
    g->m_velocity[1] = 0;
    m_p2m->SetVoiceNoteData(g, 1);
    EXPECT_NEAR(at(s->m_freqOffset, 1), 880.0 / 22050.0, 1e-7);
    EXPECT_FLOAT_EQ(at(s->m_pitchOffset, 1), 81.0f);
    EXPECT_FLOAT_EQ(at(s->m_velocityOffset, 1), 0.0f);
    EXPECT_FLOAT_EQ(at(s->m_tagOffset, 1), 3.0f);
    m_synth->m_pHostVoices = nullptr;
    g_hostMode = hostMode;
}

// A section whose code is longer than the maximum code size says so and stays silent.
TEST_F(PolyTest, CodeLimitGivesTheMessageAndSilence) {
    m_v2p = Add<CInstVoicesToPoly>(kVoicesToPolyTypeId);
    CInst* add = Add(kAddType);
    m_p2m = Add<CInstPolyToMono>(kPolyToMonoTypeId);
    m_tap = Add(kMonoToFloatType);
    Link(m_v2p, kVelocityOut, add, 0);
    Link(m_v2p, kVelocityOut, add, 1);
    Link(add, 0, m_p2m, 0);
    Link(m_p2m, 0, m_tap, 0);
    Build();
    NoteOn(1, 60, 127);
    EXPECT_NEAR(Mono(), 2.0f, 1e-6);

    const int previous = GetMaxCodeSize();
    SetMaxCodeSize(10);
    m_p2m->CompilePoly(m_synth->NextTriggerId(), Data());
    SetMaxCodeSize(previous);
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Texts()[0],
              "The audio code in a poly section has exceeded the limit. Please report to the support team");
    m_messages.Clear();
    EXPECT_EQ(m_p2m->m_pCode[0], kLoneRet);
    EXPECT_EQ(m_p2m->GetGlueCells()->code, Addr32(m_p2m->m_pCode));
    // The sum slot of the adder is no longer written: a new voice's group stays silent.
    m_synth->ReleaseAllVoices();
    NoteOn(2, 60, 127);
    EXPECT_EQ(Mono(), 0.0f);

    // A whole build with a tiny limit: messages, no crash, silence.
    SetMaxCodeSize(16);
    Build();
    NoteOn(3, 60, 127);
    if (m_synth->m_pCode)
        Step();
    SetMaxCodeSize(previous);
    bool sectionMessage = false;
    for (const CString& t : m_messages.Texts())
        sectionMessage = sectionMessage || t.Find("poly section") >= 0;
    EXPECT_TRUE(sectionMessage);
    m_messages.Clear();
}

// A group past the table's 1000 entries is not made; its voice ends at once.
TEST_F(PolyTest, TheThousandAndFirstGroupIsRefused) {
    MakeSection();
    Build();
    const int voices = 4 * kMaxPolyGroups;
    for (int v = 1; v <= voices; ++v)
        NoteOn(v, 60, 1);
    ASSERT_EQ(m_p2m->GetGroupCount(), kMaxPolyGroups);
    EXPECT_TRUE(m_owner->m_ended.empty());
    NoteOn(voices + 1, 60, 1);
    EXPECT_EQ(m_v2p->GetGroupCount(), kMaxPolyGroups);
    EXPECT_EQ(m_owner->m_ended, std::vector<int>{voices + 1});
    EXPECT_NEAR(Mono(), float(voices) / 127.0f, 1e-2);
}
