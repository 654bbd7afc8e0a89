// Glide against a scalar model of its plan-every-128-samples line, the dezippers' glide lengths
// and rate changes, their built-in modules, and the Dezipper's shared connectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "asm/code.h"
#include "asm/code_var.h"
#include "components/gui/controls/value_holders.h"
#include "components/stream/glide.h"
#include "components/stream/stream_dsp_fixture.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/schematic_stream.h"
#include "model/pseudo_connector.h"
#include "platform/base/archive.h"
#include "platform/base/resources.h"

using namespace streamtest;

namespace {

constexpr int kGlideType = 533, kDezipType = 534, kDezip2Type = 535;
constexpr int kMonoToFloatType = 227;
constexpr int kIntHolderType = 29;
constexpr int kStreamConnector = 39;

// One lane of the Glide as its text computes it.
struct GlideLane {
    float cnt = 0.0f, prevIn = 0.0f, step = 0.0f, out = 0.0f;

    void Step(int count, float in, float len) {
        if (count % 128 == 0) {
            float c = cnt - 128.0f;
            if (in != prevIn && cnt > 0.0f)
                c = c + ((len + 128.0f) - cnt);
            c = c > 1.0f ? c : 1.0f;
            cnt = c;
            step = c > 1.0f ? (in - out) / c : 0.0f;
            if (step == 0.0f)
                out = in;
            prevIn = in;
        }
        out = out + step;
    }
};

class GlideTest : public StreamDspTest {
protected:
    // A source on each stream input (their slots get the test's per-lane values) and a root.
    CInst* MakeGlide(int typeId) {
        CInst* g = Add(typeId);
        Link(Source(), 0, g, 0);
        if (typeId == kGlideType)
            Link(Source(), 0, g, 1);
        Link(g, 0, Add(kMonoToFloatType), 0);
        Build();
        return g;
    }
    static float* Slot(BYTE* data, CCode* code, const char* name, int lane) {
        CVar* v = code ? code->FindVar(name) : nullptr;
        return v ? reinterpret_cast<float*>(data + v->m_nAddress + 4 * lane) : nullptr;
    }
    static int HolderValue(CInstCustom* module) {
        auto* holder = module ? dynamic_cast<CInstEditInt*>(module->FindInstByType(kIntHolderType)) : nullptr;
        return holder ? holder->m_value : -1;
    }
};

} // namespace

// Lengths that are and are not multiples of 128 and length 0, with inputs that step, hold and
// change on every sample.
TEST_F(GlideTest, MatchesTheModelSampleBySample) {
    CInst* glide = MakeGlide(kGlideType);
    CCode* code = static_cast<CInstDynBase2*>(glide)->GetCode();
    ASSERT_NE(code, nullptr);
    const float lengths[4] = {256.0f, 300.0f, 0.0f, 128.0f};
    auto input = [](int lane, int sample) -> float {
        if (lane == 3)
            return float(sample) * 0.01f; // a new value at every plan
        if (sample < 100)
            return 0.5f;
        if (sample < 900)
            return 2.0f;
        return -1.25f;
    };
    GlideLane model[4];
    for (int k = 0; k < 1600; ++k) {
        for (int lane = 0; lane < 4; ++lane) {
            *Slot(Data(), code, "in0", lane) = input(lane, m_sample);
            *Slot(Data(), code, "in1", lane) = lengths[lane];
        }
        const int count = m_sample;
        Step();
        for (int lane = 0; lane < 4; ++lane) {
            model[lane].Step(count, input(lane, count), lengths[lane]);
            ASSERT_EQ(BitsOf(Lane(glide, 0, lane)), BitsOf(model[lane].out))
                << "sample " << count << " lane " << lane << ": " << Lane(glide, 0, lane) << " vs "
                << model[lane].out;
        }
    }
    // Each lane has landed on its input.
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_EQ(Lane(glide, 0, lane), -1.25f) << "lane " << lane;
}

// A multiple of 128 lands exactly at the end of the glide; the first plan jumps to the input.
TEST_F(GlideTest, LandsAtTheEndOfAWholeBlockGlide) {
    CInst* glide = MakeGlide(kGlideType);
    CCode* code = static_cast<CInstDynBase2*>(glide)->GetCode();
    auto run = [&](float in, int n) {
        for (int k = 0; k < n; ++k) {
            for (int lane = 0; lane < 4; ++lane) {
                *Slot(Data(), code, "in0", lane) = in;
                *Slot(Data(), code, "in1", lane) = 256.0f;
            }
            Step();
        }
    };
    run(3.0f, 1);
    EXPECT_EQ(Lane(glide, 0, 0), 3.0f);
    run(3.0f, 127);
    run(1.0f, 255); // samples 128 to 382: the glide is under way
    EXPECT_GT(Lane(glide, 0, 0), 1.0f);
    run(1.0f, 1); // sample 383
    EXPECT_EQ(Lane(glide, 0, 0), 1.0f);
}

TEST(DezipLength, MillisecondsToWholeBlocks) {
    struct Row {
        double rate;
        float ms;
        int length;
    };
    const Row rows[] = {
        {44100.0, 40.0f, 1664},
        {48000.0, 10.0f, 384},
        {44100.0, 0.0f, 1664},
        {96000.0, 0.0f, 3840},
        {44100.0, 2.0f, 0},
        {48000.0, -10.0f, -384},
        {44100.0, 1e30f, 0x7FFFFFFF / 128 * 128},
        {44100.0, NAN, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DezipGlideLength(r.rate, r.ms), r.length) << r.rate << " Hz, " << r.ms << " ms";
}

// Creation, a value at the duration and a rate change set the length of both dezippers.
TEST_F(GlideTest, DezippersFollowDurationAndRate) {
    m_synth->SetSampleRate(44100, true);
    for (int type : {kDezipType, kDezip2Type}) {
        SCOPED_TRACE(type);
        ClearRoot();
        CInst* c = Add(type);
        auto module = [&] {
            return type == kDezipType ? static_cast<CInstDezip*>(c)->m_pModule : static_cast<CInstCustom*>(c);
        };
        // In and Dur come first, then Out (the primitive module's own come first).
        ASSERT_GE(c->GetInputCount(), 2);
        ASSERT_GE(c->GetOutputCount(), 1);
        EXPECT_EQ(c->GetInput(0)->GetType(), kStreamConnector);
        EXPECT_EQ(c->GetOutput(0)->GetType(), kStreamConnector);
        EXPECT_EQ(HolderValue(module()), 1664) << "unlinked: 40 ms";
        CValueSource* dur = Source(10.0f);
        Link(dur, 0, c, 1);
        c->L2R_TriggerId(m_synth->NextTriggerId(), 1);
        EXPECT_EQ(HolderValue(module()), 384);
        m_synth->SetSampleRate(48000, true);
        EXPECT_EQ(HolderValue(module()), 384) << "48000 Hz, 10 ms";
        dur->m_float = 0.0f;
        c->L2R_TriggerId(m_synth->NextTriggerId(), 1);
        EXPECT_EQ(HolderValue(module()), 1920);
        m_synth->SetSampleRate(96000, true);
        EXPECT_EQ(HolderValue(module()), 3840);
        // Other inputs change nothing.
        dur->m_float = 10.0f;
        c->L2R_TriggerId(m_synth->NextTriggerId(), 0);
        EXPECT_EQ(HolderValue(module()), 3840);
        m_synth->SetSampleRate(44100, true);
    }
    // A removed dezipper no longer listens.
    ClearRoot();
    m_synth->SetSampleRate(48000, true);
}

// Both dezippers glide a step of their input over 40 ms (1664 samples) after the next plan.
TEST_F(GlideTest, DezippersGlideInARunningSection) {
    m_synth->SetSampleRate(44100, true);
    for (int type : {kDezipType, kDezip2Type}) {
        SCOPED_TRACE(type);
        ClearRoot();
        CInst* c = Add(type);
        CValueSource* in = Source(0.0f);
        Link(in, 0, c, 0);
        Link(c, 0, Add(kMonoToFloatType), 0);
        Build();
        auto out = [&] {
            const int offset = c->GetOutput(0)->R2L_GetOffset();
            return *reinterpret_cast<float*>(Data() + offset);
        };
        for (int k = 0; k < 128; ++k)
            Step();
        in->Send(1.0f);
        Step(); // sample 128 plans the glide
        EXPECT_GT(out(), 0.0f);
        EXPECT_LT(out(), 0.001f);
        for (int k = 0; k < 1662; ++k)
            Step();
        EXPECT_LT(out(), 1.0f);
        Step(); // sample 128 + 1663: the end of the line, up to rounding
        EXPECT_NEAR(out(), 1.0f, 1e-5);
        Step(); // the next plan lands on the input
        EXPECT_EQ(out(), 1.0f);
    }
}

// The De-zipper shows the connectors of its catalogue entry, In (Stream), Dur (Float) and Out
// (Stream), and nothing more; a module that holds one, linked at all three, is saved to a file
// and read back with its links in place.
TEST_F(GlideTest, DeZipperHasItsCatalogueConnectorsAndLoadsFromAModuleFile) {
    static constexpr int kModuleType = 1, kModuleInput = 138, kModuleOutput = 139, kFloatConnector = 2;
    auto expectConnectors = [](CInst* c) {
        ASSERT_EQ(c->GetInputCount(), 2);
        ASSERT_EQ(c->GetOutputCount(), 1);
        EXPECT_EQ(c->GetInput(0)->GetType(), kStreamConnector);
        EXPECT_EQ(c->GetInput(1)->GetType(), kFloatConnector);
        EXPECT_EQ(c->GetOutput(0)->GetType(), kStreamConnector);
    };
    m_synth->SetSampleRate(44100, true);
    auto* module = static_cast<CInstCustom*>(Add(kModuleType));
    auto addIn = [&](int type, BYTE x, BYTE y) {
        CInst* c = module->CreateInstance(m_synth.get(), module, WORD(type), x, y);
        EXPECT_NE(c, nullptr) << type;
        module->GetContents()->AddInst(c);
        return c;
    };
    CInst* dz = addIn(kDezip2Type, 20, 4);
    {
        SCOPED_TRACE("made by the factory");
        expectConnectors(dz);
    }
    CInst* in = addIn(kModuleInput, 2, 4);
    in->SetOutputType(0, kStreamConnector);
    CInst* dur = addIn(kModuleInput, 2, 8);
    dur->SetOutputType(0, kFloatConnector);
    CInst* out = addIn(kModuleOutput, 40, 4);
    out->SetInputType(0, kStreamConnector);
    auto link = [&](CInst* from, int o, CInst* to, int i) {
        auto* l = new CLink(module);
        l->SetOutput(from->GetOutput(o));
        l->SetInput(to->GetInput(i));
        module->GetContents()->AddLink(l);
        l->GetOutput()->LinksChanged();
        l->GetInput()->LinksChanged();
    };
    link(in, 0, dz, 0);
    link(dur, 0, dz, 1);
    link(dz, 0, out, 0);
    module->ArrangeConnectors();

    const std::string path = testing::TempDir() + "dezipper_module.bin";
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        module->Save(ar);
        ar.Close();
        file.Close();
    }
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    CArchive ar(&file, CArchive::load);
    CString error;
    m_synth->m_collectAfterLoad = 1;
    CInstCustom* copy = ReadModuleRecord(ar, GetSchematicVersion(), m_synth.get(), Root(), error);
    ASSERT_NE(copy, nullptr) << error.GetString();
    Root()->GetContents()->AddInst(copy);
    m_synth->CallAfterLoad();
    m_synth->m_collectAfterLoad = 0;
    ar.Close();
    file.Close();
    std::remove(path.c_str());

    CInst* back = copy->FindInstByType(kDezip2Type);
    ASSERT_NE(back, nullptr);
    {
        SCOPED_TRACE("read back");
        expectConnectors(back);
    }
    EXPECT_EQ(back->GetInput(0)->GetLinkCount(), 1);
    EXPECT_EQ(back->GetInput(1)->GetLinkCount(), 1);
    EXPECT_EQ(back->GetOutput(0)->GetLinkCount(), 1);
    EXPECT_EQ(HolderValue(static_cast<CInstCustom*>(back)), 1664) << "an empty duration: 40 ms";
    EXPECT_EQ(copy->GetContents()->GetLinkCount(), 3);
}

// Records 197 and 198: Glide, Int holder at 1000, two module inputs and an output, three links.
TEST_F(GlideTest, BuiltInModulesHoldTheirContents) {
    for (WORD name : {CInstDezip::kModuleResource, CInstDezip2::kModuleResource}) {
        SCOPED_TRACE(name);
        std::unique_ptr<CInstCustom> m(LoadModuleFromResource(name, m_synth.get()));
        CInstCustomContents* contents = m->GetContents();
        struct Row {
            int type, x, y;
        };
        const Row rows[] = {
            {kGlideType, 43, 13}, {kIntHolderType, 31, 28}, {138, 12, 15}, {139, 63, 15}, {138, 12, 21}};
        ASSERT_EQ(contents->GetInstCount(), 5);
        for (int i = 0; i < 5; ++i) {
            CInst* c = contents->GetInst(i);
            EXPECT_EQ(c->m_pSymbol->m_typeId, rows[i].type) << i;
            EXPECT_EQ(c->m_x, rows[i].x) << i;
            EXPECT_EQ(c->m_y, rows[i].y) << i;
        }
        CInst* glide = contents->GetInst(0);
        auto* holder = dynamic_cast<CInstEditInt*>(contents->GetInst(1));
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->m_value, 1000);
        EXPECT_EQ(holder->m_width, 10.0f);
        EXPECT_EQ(m->GetZoom(), 8.0f);
        EXPECT_TRUE(m->m_caption.IsEmpty());
        // Module input 0 (stream) feeds the Glide, input 1 (Int) nothing; the holder sets the length.
        ASSERT_EQ(m->GetInputCount(), 2);
        ASSERT_EQ(m->GetOutputCount(), 1);
        EXPECT_EQ(m->GetInput(0)->GetType(), kStreamConnector);
        EXPECT_EQ(m->GetInput(1)->GetType(), 3);
        EXPECT_EQ(m->GetOutput(0)->GetType(), kStreamConnector);
        ASSERT_EQ(contents->GetLinkCount(), 3);
        auto linked = [&](CInst* from, int out, CInst* to, int in) {
            for (int i = 0; i < contents->GetLinkCount(); ++i) {
                CLink* l = contents->GetLink(i);
                if (l->GetOutput() == from->GetOutput(out) && l->GetInput() == to->GetInput(in))
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(linked(holder, 0, glide, 1));
        EXPECT_TRUE(linked(contents->GetInst(2), 0, glide, 0));
        EXPECT_TRUE(linked(glide, 0, contents->GetInst(3), 0));
        EXPECT_EQ(contents->GetInst(4)->GetOutput(0)->GetLinkCount(), 0);
    }
}

// Links at the Dezipper's In and Out reach the Glide; made and deleted with and without an
// engine, and with its module missing, every connector goes once (the sanitizer build checks).
TEST_F(GlideTest, DezipperSharesConnectorsAndFreesThemOnce) {
    auto* c = Add<CInstDezip>(kDezipType);
    ASSERT_NE(c->m_pGlide, nullptr);
    EXPECT_TRUE(c->m_lent);
    EXPECT_EQ(c->GetInput(0), c->m_pGlide->GetInput(0));
    EXPECT_EQ(c->GetOutput(0), c->m_pGlide->GetOutput(0));
    EXPECT_NE(dynamic_cast<CInstPsuedoInput*>(c->GetInput(0)), nullptr);
    EXPECT_NE(c->GetInput(1), c->m_pGlide->GetInput(1));
    Link(Source(), 0, c, 0);
    Link(Source(), 0, c, 1);
    Link(c, 0, Add(kMonoToFloatType), 0);
    Build();
    Root()->GetContents()->DeleteInst(c);
    Build();

    // Without an engine: no module, its own connectors.
    {
        CInstDezip loose(nullptr, nullptr, GetSymbolById(kDezipType), 0, 0);
        EXPECT_EQ(loose.m_pModule, nullptr);
        EXPECT_FALSE(loose.m_lent);
        EXPECT_EQ(loose.GetInputCount(), 2);
        EXPECT_EQ(dynamic_cast<CInstPsuedoInput*>(loose.GetInput(0)), nullptr);
    }

    // Without the built-in module: its own connectors, linked and deleted like any other.
    ClearRegisteredResources();
    auto* lone = Add<CInstDezip>(kDezipType);
    ASSERT_NE(lone->m_pModule, nullptr);
    EXPECT_EQ(lone->m_pGlide, nullptr);
    EXPECT_FALSE(lone->m_lent);
    EXPECT_EQ(dynamic_cast<CInstPsuedoInput*>(lone->GetInput(0)), nullptr);
    Link(Source(), 0, lone, 0);
    Link(lone, 0, Add(kMonoToFloatType), 0);
    Build();
    Step();
    Root()->GetContents()->DeleteInst(lone);
    ClearRoot();

    // With the module back, a linked Dezipper left in the root goes with the engine.
    RegisterDezipModuleResources();
    auto* last = Add<CInstDezip>(kDezipType);
    ASSERT_TRUE(last->m_lent);
    Link(Source(), 0, last, 0);
    Link(Source(), 0, last, 1);
    Link(last, 0, Add(kMonoToFloatType), 0);
    Build();
    Step();
}
