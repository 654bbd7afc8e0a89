// Mutated records through the same entry the libFuzzer target uses, so that every build, the
// sanitizer build included, feeds the reader damaged bytes.
#include <random>

#include "model/stream_fixture.h"
#include "stream_fuzz_entry.h"

using namespace streamtest;

namespace {

// Mutants of one seed: every cut, every version, and random edits from a fixed seed.
std::vector<std::vector<BYTE>> Mutants(const std::vector<BYTE>& seed, int randomCount) {
    std::vector<std::vector<BYTE>> out;
    for (size_t cut = 0; cut < seed.size(); ++cut)
        out.emplace_back(seed.begin(), seed.begin() + long(cut));
    for (int version = 0; version < 108; ++version) {
        out.push_back(seed);
        out.back()[0] = BYTE(version);
    }
    std::mt19937 rng(1234);
    const BYTE interesting[] = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF};
    for (int n = 0; n < randomCount; ++n) {
        std::vector<BYTE> m = seed;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && m.size() > 2; ++e) {
            const size_t at = 2 + rng() % (m.size() - 2);
            switch (rng() % 5) {
            case 0:
                m[at] ^= BYTE(1u << (rng() % 8));
                break;
            case 1:
                m[at] = interesting[rng() % std::size(interesting)];
                break;
            case 2:
                m.insert(m.begin() + long(at), BYTE(rng()));
                break;
            case 3:
                m.erase(m.begin() + long(at));
                break;
            default:
                m.resize(at);
                break;
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace

TEST_F(StreamTest, MutatedRecordsNeverCrashTheReader) {
    // Seeds: a rich schematic at 108, read with and without the engine.
    CInstCustom* top = AddModule(Root());
    top->m_nSyncId = 5;
    CDataProbe* a = AddProbe(top, 1, 1, 1);
    CInstCustom* inner = AddModule(top, 10, 1);
    auto* in = Add<CInstAllIn>(inner, kModuleInputId, 1, 1);
    auto* out = Add<CInstAllOut>(inner, kModuleOutputId, 8, 1);
    Link(inner, in, 0, out, 0)->EnsurePoints()->Append(4, 4);
    inner->ArrangeConnectors();
    Link(top, a, 0, inner, 0);
    Link(top, inner, 0, a, 1);
    const std::vector<BYTE> record = Save(top);

    for (BYTE engine : {BYTE(1), BYTE(0)}) {
        std::vector<BYTE> seed = {BYTE(GetSchematicVersion() - 1), engine};
        seed.insert(seed.end(), record.begin(), record.end());
        for (const std::vector<BYTE>& m : Mutants(seed, 4000))
            FeedSchematicStream(m.data(), m.size(), m_synth.get());
    }
    // The engine's tree is as it was.
    EXPECT_EQ(Root()->GetInstCount(), 1);
    EXPECT_TRUE(m_synth->m_afterLoadList.empty());
}
