// Reading what cannot be read: unknown types, damaged and truncated streams, links that do not
// resolve, cancelled loads; and the host I/O components replaced while an engine loads.
#include <algorithm>
#include <new>
#include <string>

#include "model/stream_fixture.h"

using namespace streamtest;

namespace {

bool Listed(const std::list<CInst*>& list, const CInst* c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

// A module record with the given contents bytes (count, records, links) at version 108.
Bytes ModuleWith(const Bytes& contents) {
    Bytes r;
    r.w(1).f(8.0f).f(0.0f).f(0.0f).s("").b(0).b(0).add(contents);
    r.i(6).i(3).b(0).b(0).b(0).b(0).b(0).b(0);
    return r;
}

} // namespace

// The bytes after an unknown type cannot be placed: the load stops with the message and keeps
// nothing, not even in the engine's after-load list.
TEST_F(StreamTest, UnknownTypeStopsTheLoadAndFreesWhatWasRead) {
    Bytes inner;
    inner.b(3).add(ProbeRecord(1, 1, 1)).w(0x7777).b(1).b(2).s("junk").w(0).b(0);
    Bytes outer;
    outer.b(2).add(ProbeRecord(2, 2, 2)).add(ModuleWith(inner)).w(0);
    CScopedMessageRecorder recorder;
    m_synth->m_collectAfterLoad = 1;
    CString error;
    EXPECT_EQ(Read(ModuleWith(outer).v(), 108, true, &error), nullptr);
    m_synth->m_collectAfterLoad = 0;
    EXPECT_EQ(error, kTypeNotFoundMessage);
    EXPECT_EQ(recorder.Texts(), std::vector<CString>{kTypeNotFoundMessage});
    EXPECT_TRUE(m_synth->m_afterLoadList.empty());
    EXPECT_EQ(Root()->GetInstCount(), 0);
}

// A component with no room left for its buffers stops the load with that one message, not a
// "Type not found" after it, with an engine or without one.
TEST_F(StreamTest, AComponentWithNoRoomStopsTheLoadWithOneMessage) {
    RegisterComponentClass("CInstGlide",
                           [](const ComponentCreateArgs&) -> CInst* { throw std::bad_alloc(); });
    Bytes contents;
    contents.b(2).add(ProbeRecord(1, 1, 1)).add(ProbeRecord(2, 2, 2)).w(0);
    for (const bool withEngine : {true, false}) {
        CScopedMessageRecorder recorder;
        CString error;
        EXPECT_EQ(Read(ModuleWith(contents).v(), 108, withEngine, &error), nullptr) << withEngine;
        EXPECT_EQ(error, kNoRoomForComponentMessage) << withEngine;
        EXPECT_EQ(recorder.Texts(), std::vector<CString>{kNoRoomForComponentMessage}) << withEngine;
    }
    EXPECT_EQ(Root()->GetInstCount(), 0);
}

// Every cut of a good record, and records whose counts or lengths promise more than is there, end
// in a clear error.
TEST_F(StreamTest, DamagedStreamsEndInAClearError) {
    CInstCustom* m = AddModule(Root());
    CDataProbe* a = AddProbe(m, 1, 1, 1);
    CInstCustom* inner = AddModule(m, 10, 1);
    Add<CInstAllIn>(inner, kModuleInputId, 1, 1);
    inner->ArrangeConnectors();
    Link(m, a, 0, inner, 0)->EnsurePoints()->Append(3, 3);
    const std::vector<BYTE> good = Save(m);
    CScopedMessageRecorder recorder;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CString error;
        const std::vector<BYTE> part(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(Read(part, 108, cut % 2 == 0, &error), nullptr) << cut;
        EXPECT_EQ(
            std::string(error.GetString()).rfind("Schematic Load: the data is damaged or incomplete", 0), 0u)
            << cut << ": " << error.GetString();
    }

    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"65535 components in a few bytes", ModuleWith(Bytes().b(255).w(0xFFFF).w(533))},
        {"65535 links in a few bytes", ModuleWith(Bytes().b(0).w(0xFFFF).b(0))},
        {"caption of 2^31 characters", Bytes().w(1).f(8).f(0).f(0).b(255).w(0xFFFF).i(0x7FFFFFFF).b('x')},
        {"bend points past the end",
         ModuleWith(Bytes().b(2).add(ProbeRecord(0, 0, 0)).add(ProbeRecord(0, 0, 0)).w(1).b(200).b(1).b(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CString error;
        EXPECT_EQ(Read(c.bytes.v(), 108, true, &error), nullptr);
        EXPECT_FALSE(error.IsEmpty());
    }
    EXPECT_EQ(Root()->GetInstCount(), 1);
}

// A link whose ends do not resolve is reported and dropped; the load goes on.
TEST_F(StreamTest, UnresolvedLinksAreDroppedAndTheLoadGoesOn) {
    Bytes contents;
    contents.b(2).add(ProbeRecord(1, 1, 1)).add(ProbeRecord(9, 1, 2)).w(3);
    contents.b(0).w(0).b(0).w(9).b(0).b(0).b(0); // end position 9
    contents.b(0).w(0).b(7).w(1).b(0).b(0).b(0); // output 7
    contents.b(0).w(0).b(0).w(1).b(1).b(0).b(0); // good
    CScopedMessageRecorder recorder;
    CInstCustom* m = Read(ModuleWith(contents).v(), 108);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetContents()->GetLinkCount(), 1);
    EXPECT_EQ(m->GetContents()->GetLink(0)->GetInput(), m->GetContents()->GetInst(1)->GetInput(1));
    EXPECT_EQ(recorder.Count(), 1); // the position outside the array
}

TEST_F(StreamTest, CancelKeepsWhatWasReadAndReadsNoLinks) {
    struct Case {
        const char* what;
        BYTE secondValue;
        bool cancelFirst;
        int components; // -1: nothing read
    };
    const Case cases[] = {
        {"cancelled before the load", 2, true, -1},
        {"cancelled at the second of three", CDataProbe::kCancelValue, false, 2},
        {"not cancelled", 2, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes contents;
        contents.b(4)
            .add(ProbeRecord(1, 1, 1))
            .w(0xFFFF)
            .add(ProbeRecord(2, 2, c.secondValue))
            .add(ProbeRecord(3, 3, 3));
        contents.w(1).b(0).w(0).b(0).w(2).b(0).b(0).b(0);
        CLoadProgress progress(m_synth.get(), 100);
        progress.m_cancelled = c.cancelFirst ? 1 : 0;
        CInstCustom* m = Read(ModuleWith(contents).v(), 108);
        ASSERT_NE(m, nullptr);
        if (c.components < 0) {
            EXPECT_EQ(m->GetInstCount(), 0);
            EXPECT_EQ(progress.m_pos, 0);
            continue;
        }
        ASSERT_EQ(m->GetInstCount(), c.components);
        for (int i = 0; i < c.components; ++i)
            EXPECT_EQ(m->GetContents()->GetInst(i)->m_index, i);
        EXPECT_EQ(m->GetContents()->GetLinkCount(), c.components == 3 ? 1 : 0);
        // The module record and each component record step once.
        EXPECT_EQ(progress.m_pos, 1 + c.components);
    }
}

// With an engine, host audio and voice components become the stand-alone ones at the same place;
// a replaced Voices component gets a MIDI In at (2, 6) feeding it.
TEST_F(StreamTest, HostIoComponentsAreReplacedWhenAnEngineLoads) {
    Bytes contents;
    contents.b(4);
    contents.w(kHostAudioOutId).b(5).b(6).s("").b(1);
    contents.w(kHostVoicesId).b(7).b(8).s("").b(2);
    contents.w(kHostAudioInId).b(9).b(10).s("").b(3);
    contents.add(ProbeRecord(11, 12, 4));
    contents.w(1).b(0).w(3).b(0).w(1).b(1).b(0).b(0); // probe -> host voices, kept across the swap

    for (bool engine : {true, false}) {
        SCOPED_TRACE(engine);
        Toggles().clear();
        m_synth->m_collectAfterLoad = 1;
        CInstCustom* m = Read(ModuleWith(contents).v(), 108, engine);
        m_synth->m_collectAfterLoad = 0;
        ASSERT_NE(m, nullptr);
        CInstCustomContents* c = m->GetContents();
        if (!engine) {
            ASSERT_EQ(c->GetInstCount(), 4);
            EXPECT_EQ(c->GetInst(0)->m_pSymbol->m_typeId, kHostAudioOutId);
            EXPECT_TRUE(Toggles().empty());
            continue;
        }
        ASSERT_EQ(c->GetInstCount(), 5);
        const int expectedIds[] = {kDirectSoundOutId, kMidiToVoicesId, kAsioInId, kGlideId, kMidiInId};
        const int expectedX[] = {5, 7, 9, 11, 2};
        const int expectedY[] = {6, 8, 10, 12, 6};
        for (int i = 0; i < 5; ++i) {
            CInst* ci = c->GetInst(i);
            EXPECT_EQ(ci->m_pSymbol->m_typeId, expectedIds[i]) << i;
            EXPECT_EQ(ci->m_index, i);
            EXPECT_EQ(ci->m_x, expectedX[i]);
            EXPECT_EQ(ci->m_y, expectedY[i]);
        }
        // The replacements keep their defaults.
        EXPECT_EQ(static_cast<CDataProbe*>(c->GetInst(0))->m_value, 0);
        ASSERT_EQ(c->GetLinkCount(), 2);
        EXPECT_EQ(c->GetLink(0)->GetInput(), c->GetInst(1)->GetInput(1));
        EXPECT_EQ(c->GetLink(1)->GetOutput(), c->GetInst(4)->GetOutput(0));
        EXPECT_EQ(c->GetLink(1)->GetInput(), c->GetInst(1)->GetInput(0));
        EXPECT_EQ(Toggles(), (std::vector<std::pair<CInst*, int>>{{c->GetInst(0), 0}, {c->GetInst(4), 0}}));
        // The deleted host components left the after-load list; the kept probe is still there.
        EXPECT_EQ(m_synth->m_afterLoadList.size(), 1u);
        EXPECT_TRUE(Listed(m_synth->m_afterLoadList, c->GetInst(3)));
        m_synth->m_afterLoadList.clear();
    }
}

TEST_F(StreamTest, EngineForgetsAComponentInEveryList) {
    CInstCustom* m = AddModule(Root());
    CDataProbe* p = AddProbe(m, 1, 1, 1);
    m_synth->m_collectAfterLoad = 1;
    p->RegisterWithSynth();
    m_synth->m_collectAfterLoad = 0;
    m_synth->AddRegisteredComponent(p);
    m_synth->AddAfterLoadComponent(p);
    m_synth->AddVoiceSource(p);
    m_synth->m_pHostOut = p;
    m_synth->m_midiPorts[3] = p;
    m_synth->ForgetComponent(p);
    EXPECT_FALSE(Listed(m_synth->m_afterLoadList, p));
    EXPECT_FALSE(Listed(m_synth->m_registeredComponents, p));
    EXPECT_EQ(m_synth->m_afterLoadComponents.GetSize(), 0);
    EXPECT_FALSE(m_synth->IsVoiceSource(p));
    EXPECT_EQ(m_synth->m_pHostOut, nullptr);
    EXPECT_EQ(m_synth->m_midiPorts[3], nullptr);
}

// Nesting deeper than the reader follows is refused instead of exhausting the stack.
TEST_F(StreamTest, DeeplyNestedModulesAreRefused) {
    for (int depth : {kMaxModuleDepth, kMaxModuleDepth + 1}) {
        SCOPED_TRACE(depth);
        Bytes record = ModuleWith(Bytes().b(0).w(0));
        for (int level = 1; level < depth; ++level)
            record = ModuleWith(Bytes().b(1).add(record).w(0));
        CString error;
        CInstCustom* m = Read(record.v(), 108, true, &error);
        if (depth <= kMaxModuleDepth) {
            EXPECT_NE(m, nullptr) << error.GetString();
        } else {
            EXPECT_EQ(m, nullptr);
            EXPECT_NE(std::string(error.GetString()).find("nested deeper than 1000 levels"), std::string::npos);
        }
    }
}

TEST_F(StreamTest, AbsurdBoxSizesAreKeptInRange) {
    for (int size : {0x7FFFFFFF, int(0x80000000u)}) {
        SCOPED_TRACE(size);
        Bytes record;
        record.w(1).f(8.0f).f(0.0f).f(0.0f).s("").b(0).b(0).b(0).w(0);
        record.i(size).i(size).b(0).b(0).b(0).b(0).b(0).b(0);
        CInstCustom* m = Read(record.v(), 108);
        ASSERT_NE(m, nullptr);
        EXPECT_LE(m->m_nWidth, 0xFFFF);
        EXPECT_GE(m->m_nWidth, 2);
        EXPECT_LE(m->m_nHeight, 0xFFFF);
    }
}
