// Mutated clipboard payloads and journals through the entries the libFuzzer targets use, so that
// every build, the sanitizer build included, feeds the two readers damaged bytes.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <random>

#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "editor/refs/link_ref.h"
#include "editor/undo/action_journal.h"
#include "editor/undo/link_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor_fuzz_entry.h"
#include "model/inst_custom.h"
#include "platform/base/archive.h"

namespace {

using namespace editortest;

// Both tests take this snapshot before and after feeding mutants, so a stray change shows up if it
// reaches the saved form.
std::vector<BYTE> SavedBytes(CInstCustom* module) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    module->Save(ar);
    // Closed before the bytes are taken, so that nothing is still waiting in the archive.
    ar.Close();
    return file.Data();
}

// Every cut, then random edits from a fixed seed; the first `keep` bytes are left alone.
std::vector<std::vector<BYTE>> Mutants(const std::vector<BYTE>& seed, size_t keep, int randomCount) {
    std::vector<std::vector<BYTE>> out;
    // The cuts run from no bytes at all to one byte short of the seed, and they ignore keep.
    for (size_t cut = 0; cut < seed.size(); ++cut)
        out.emplace_back(seed.begin(), seed.begin() + long(cut));
    std::mt19937 rng(4321);
    const BYTE interesting[] = {0, 1, 2, 4, 0x7F, 0x80, 0xFE, 0xFF};
    for (int n = 0; n < randomCount; ++n) {
        std::vector<BYTE> m = seed;
        // The bound is drawn again at each test: the first edit is certain, a second follows 3
        // times in 4, a third then 1 in 2, a fourth 1 in 4, and a fifth never. The size test stops
        // the edits once erasing has left only the kept bytes, where the modulus below would be
        // zero.
        for (int e = 0; e < 1 + int(rng() % 4) && m.size() > keep; ++e) {
            // With keep 1 and 5 bytes this gives 1 to 4, so an insertion lands behind the kept
            // bytes and before the last one.
            const size_t at = keep + rng() % (m.size() - keep);
            switch (rng() % 4) {
            case 0:
                m[at] ^= BYTE(1u << (rng() % 8));
                break;
            case 1:
                m[at] = interesting[rng() % std::size(interesting)];
                break;
            case 2:
                m.insert(m.begin() + long(at), BYTE(rng()));
                break;
            default:
                m.erase(m.begin() + long(at));
                break;
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

class EditorFuzzReplayTest : public SchematicWndTest {
protected:
    // ResetState goes through m_wnd, so it runs before the base class takes the fixture down.
    void TearDown() override {
        CEditorClipboard::DestroyClipboard();
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // The tests rely on the order of adding: contents 0 and 1 are the linked probes, 2 is the
    // module with a probe inside.
    void BuildSource() {
        CProbe* p = AddProbe(Root(), kFloatPair, 2, 2);
        CProbe* q = AddProbe(Root(), kFloatPair, 20, 6);
        CLinkRef(CInstRef(p).MakeLink(1, q, 0, true)).SetBendPoints({gfx::PointF(12, 9)}, 1);
        CInstCustom* m = AddModule(Root(), 2, 20);
        AddProbe(m, kFloatPair, 2, 2);
    }
};

TEST_F(EditorFuzzReplayTest, MutatedClipboardPayloadsPasteWholeOrNothing) {
    BuildSource();
    // A second engine takes the pastes, so the source schematic stays as it was for the second
    // copy.
    CSynth target;
    const std::vector<BYTE> before = SavedBytes(target.m_pRootModule);
    for (int single = 0; single < 2; ++single) {
        M()->m_selection = single ? std::vector<CInstRef>{CInstRef(Root()->GetContents()->GetInst(2))}
                                  : std::vector<CInstRef>{CInstRef(Root()->GetContents()->GetInst(0)),
                                                          CInstRef(Root()->GetContents()->GetInst(1)),
                                                          CInstRef(Root()->GetContents()->GetInst(2))};
        M()->Copy(false);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        const QByteArray payload =
            data->data(single ? CEditorClipboard::kModuleMime : CEditorClipboard::kComponentsMime);
        ASSERT_FALSE(payload.isEmpty());
        // The leading byte is 2 for the components payload and 3 for the single module; keep 1
        // shields it from the random edits.
        std::vector<BYTE> seed = {BYTE(single | 2)};
        seed.insert(seed.end(), payload.begin(), payload.end());
        for (const std::vector<BYTE>& m : Mutants(seed, 1, 1500))
            FeedClipboardPayload(m.data(), m.size(), &target);
    }
    EXPECT_EQ(SavedBytes(target.m_pRootModule), before) << "every paste was taken out again";
}

TEST_F(EditorFuzzReplayTest, MutatedJournalsNeverCrashTheReader) {
    BuildSource();
    CFileActionJournal recorder((testenv::ArtefactDir() + "/fuzz-actions.dat").c_str(), 0, nullptr);
    // Removes what an earlier run left, before the first action is performed.
    std::remove((testenv::ArtefactDir() + "/fuzz-actions.dat").c_str());
    m_wnd->m_pJournal = &recorder;
    const CInstRef made = M()->CreateInstanceOfType(Root(), 100, 100, kFloatPair);
    m_wnd->PerformAction(new ActDropItems(M(), 8, 8, {made}));
    m_wnd->PerformAction(
        new ActCreateNewLink(M(), CInstRef(Root()->GetContents()->GetInst(0)), 1, made, 0, false, true));
    m_wnd->Undo();
    m_wnd->Redo();
    M()->m_selection = {made};
    m_wnd->PerformAction(new ActDeleteSelected(M()));
    // The recorder is a local, so the window must let go of it before the test returns, an early
    // return by the assertion below included.
    m_wnd->m_pJournal = nullptr;
    std::vector<BYTE> seed;
    if (FILE* f = std::fopen((testenv::ArtefactDir() + "/fuzz-actions.dat").c_str(), "rb")) {
        // An int, so that a 0xFF byte is not taken for EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            seed.push_back(BYTE(c));
        std::fclose(f);
    }
    ASSERT_GT(seed.size(), 20u);
    // Taken after the recorded actions, the delete included, because they changed this same
    // schematic.
    const std::vector<BYTE> before = SavedBytes(Root());
    for (const std::vector<BYTE>& m : Mutants(seed, 0, 1500))
        FeedJournal(m.data(), m.size(), m_synth.get());
    EXPECT_EQ(SavedBytes(Root()), before) << "actions read and not performed leave the schematic alone";
}

} // namespace
