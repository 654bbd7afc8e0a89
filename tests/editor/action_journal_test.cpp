// The action journal: a recording played into a second schematic gives the same saved bytes;
// a journal cut anywhere or damaged plays what it holds whole and stops.
#include <filesystem>
#include <random>

#include "editor/editor_fixture.h"
#include "editor/model/toolbox_item.h"
#include "editor/undo/action_journal.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/link_actions.h"
#include "editor/undo/structure_actions.h"
#include "model/inst_custom.h"
#include "platform/base/archive.h"

namespace {

using namespace editortest;

// Turns a schematic into comparable bytes. The archive is closed before the buffer is read, so
// whatever it still holds reaches the memory file first.
std::vector<BYTE> SavedBytes(CInstCustom* root) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    root->Save(ar);
    ar.Close();
    return file.Data();
}

// A file that can't be opened gives an empty vector, the same as an empty file. The character
// stays an int until it is stored, which keeps a 0xFF byte distinct from EOF.
std::vector<BYTE> FileBytes(const std::string& path) {
    std::vector<BYTE> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(BYTE(c));
        std::fclose(f);
    }
    return bytes;
}

// Opening with "wb" truncates, so a short cut leaves no tail of a longer file. The ASSERT returns
// from this helper alone; the calling test goes on.
void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class ActionJournalTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        // One file per test and process: shards and repeated runs go side by side.
        m_path = testenv::MakeTempSubdir("journal") + "/actions-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat";
        std::filesystem::remove(m_path);
    }
    void TearDown() override {
        // Record's journal lives on its stack, so the pointer is cleared before ResetState and the
        // base teardown can reach it.
        m_wnd->m_pJournal = nullptr;
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    // The same starting schematic in any engine.
    static void Build(CInstCustom* root) {
        // CreateInstance is followed by AddInst here, and the order of the calls fixes the indices
        // other code relies on: 0 and 1 are the plain components, 2 is the module, whose own
        // contents hold one component at index 0.
        auto add = [&](int x, int y) {
            CInst* c = root->CreateInstance(root->GetSynth(), root, kFloatPair, BYTE(x), BYTE(y));
            root->GetContents()->AddInst(c);
            return c;
        };
        CInst* a = add(2, 2);
        add(20, 2);
        CInstCustom* m = static_cast<CInstCustom*>(root->CreateInstance(root->GetSynth(), root, 1, 40, 2));
        root->GetContents()->AddInst(m);
        CInst* inner = m->CreateInstance(root->GetSynth(), m, kFloatPair, 2, 2);
        m->GetContents()->AddInst(inner);
        (void)a;
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
    // Looks up by current position in the root's contents, so an index may name another component
    // after a deletion.
    CInstRef At(int i) { return CInstRef(Root()->GetContents()->GetInst(i)); }

    // Records a session; the bytes after each record and the file size after it.
    void Record(std::vector<std::vector<BYTE>>& states, std::vector<size_t>& ends) {
        // Fills both vectors in step: states[i] and ends[i] belong to the moment after i marks,
        // and entry 0 is the built schematic with no journal bytes.
        Build(Root());
        CFileActionJournal journal(m_path.c_str(), 0, nullptr);
        m_wnd->m_pJournal = &journal;
        // The size is read while the journal is still open, so each record must have reached the
        // file by the time PerformAction, Undo or Redo returns.
        auto mark = [&] {
            states.push_back(SavedBytes(Root()));
            ends.push_back(FileBytes(m_path).size());
        };
        states.push_back(SavedBytes(Root()));
        ends.push_back(0);
        const CInstRef made = M()->CreateInstanceInShownModule(80, 160, CToolboxItem(Symbols()[kFloatPair]));
        m_wnd->PerformAction(new ActDropItems(M(), 16, 8, {made}));
        mark();
        // Build filled indices 0 to 2, so index 3 is the item just dropped.
        M()->m_selection = {At(0), At(3)};
        m_wnd->PerformAction(new ActOffsetSelected(M(), 24, 16));
        mark();
        m_wnd->PerformAction(new ActCreateNewLink(M(), At(0), 1, At(1), 0, false, true));
        mark();
        m_wnd->Undo();
        mark();
        m_wnd->Redo();
        mark();
        // Component 1 is the target of the link that Redo has just restored, so the deletion
        // covers a linked component.
        M()->m_selection = {At(1)};
        m_wnd->PerformAction(new ActDeleteSelected(M()));
        mark();
        // A class the player cannot build: recorded, skipped on playback.
        m_wnd->PerformAction(new ActMoveLinkPos(M(), At(0), 0, 0, 0));
        mark();
        // Playback has to pair this undo with the skipped action. If it undid the deletion
        // instead, the final bytes would differ from the recording.
        m_wnd->Undo();
        mark();
        m_wnd->m_pJournal = nullptr;
    }

    // Plays the file into a fresh engine shown in a fresh window; its saved bytes.
    std::vector<BYTE> Play() {
        // Declared before the window so that it outlives it. The zoom matters because offsets are
        // recorded in pixels: 24 at zoom 8 moves a component by 3 units.
        CSynth synth;
        synth.m_pRootModule->SetZoom(8);
        Build(synth.m_pRootModule);
        CSchematicWnd wnd;
        wnd.Create(nullptr, RECT{0, 0, 320, 240});
        wnd.SetSynth(&synth);
        CFileActionJournal player(m_path.c_str(), 1, &wnd.m_modifier);
        int guard = 0;
        // PlayNext does the work in the condition. The guard ends a playback that would never
        // finish, and the m_bAtEnd check below then reports it.
        while (player.PlayNext(wnd) && ++guard < 1000) {
        }
        EXPECT_TRUE(player.m_bAtEnd);
        // Taken before the window is reset and detached, so the bytes show the schematic as
        // playback left it.
        std::vector<BYTE> bytes = SavedBytes(synth.m_pRootModule);
        wnd.ResetState();
        wnd.SetSynth(nullptr);
        return bytes;
    }

    std::string m_path;
};

TEST_F(ActionJournalTest, PlaybackGivesTheRecordedBytes) {
    std::vector<std::vector<BYTE>> states;
    std::vector<size_t> ends;
    Record(states, ends);
    EXPECT_EQ(Play(), states.back());
}

TEST_F(ActionJournalTest, ACutJournalPlaysItsWholeRecordsAndStops) {
    std::vector<std::vector<BYTE>> states;
    std::vector<size_t> ends;
    Record(states, ends);
    const std::vector<BYTE> whole = FileBytes(m_path);
    // Record's journal has been destroyed by now, so this also checks that closing it adds nothing
    // after the last record.
    ASSERT_EQ(ends.back(), whole.size());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(m_path, std::vector<BYTE>(whole.begin(), whole.begin() + long(cut)));
        // Finds the last mark that fits in the cut. If ends began 0, 40, 95, a cut at 60 would
        // give 1 and a cut at 39 would give 0, the untouched starting schematic.
        size_t complete = 0;
        while (complete + 1 < ends.size() && ends[complete + 1] <= cut)
            ++complete;
        ASSERT_EQ(Play(), states[complete]);
    }
}

TEST_F(ActionJournalTest, DamagedJournalsNeverCrashThePlayer) {
    std::vector<std::vector<BYTE>> states;
    std::vector<size_t> ends;
    Record(states, ends);
    const std::vector<BYTE> whole = FileBytes(m_path);
    // A fixed seed repeats the same sequence of draws on every run.
    std::mt19937 rng(71);
    const BYTE interesting[] = {0, 1, 2, 4, 0x7F, 0x80, 0xFF};
    for (int n = 0; n < 150; ++n) {
        std::vector<BYTE> m = whole;
        // The bound is drawn again at each check, so a round makes one to three edits. Edits may
        // coincide or write the value already there.
        for (int e = 0; e < 1 + int(rng() % 3); ++e) {
            const size_t at = rng() % m.size();
            if (rng() % 2)
                m[at] ^= BYTE(1u << (rng() % 8));
            else
                m[at] = interesting[rng() % std::size(interesting)];
        }
        WriteFile(m_path, m);
        // The bytes are ignored, since damage may still decode to valid records, but Play still
        // expects the player to reach its end state.
        Play();
    }
    std::filesystem::remove(m_path);
    CSynth synth;
    CSchematicWnd wnd;
    wnd.Create(nullptr, RECT{0, 0, 320, 240});
    wnd.SetSynth(&synth);
    CFileActionJournal missing(m_path.c_str(), 1, &wnd.m_modifier);
    EXPECT_FALSE(missing.PlayNext(wnd)) << "a missing file yields nothing";
    wnd.SetSynth(nullptr);
}

// A path in a journal may resolve past a module's contents to its hidden front-panel parts;
// records naming them play as if those were not there, and the panel keeps its parts and links.
TEST_F(ActionJournalTest, RecordsNamingHiddenPanelPartsLeaveThemAlone) {
    MakeSymbol(16, 20, 20);
    MakeSymbol(401, 20, -1);
    MakeSymbol(402, -1, 20);
    // Relies on Build placing the module at index 2. Both schematics go through it, so the
    // recorded paths have hidden parts to resolve to on playback.
    auto panelOf = [](CInstCustom* root) {
        auto* m = static_cast<CInstCustom*>(root->GetContents()->GetInst(2));
        m->SwitchAutoGuiOn();
        return m;
    };
    Build(Root());
    CInstCustom* m = panelOf(Root());
    ASSERT_TRUE(m->GetPanelWiringGui() && m->GetPanelWiringReceiver());
    const CInstRef gui(m->GetPanelWiringGui());
    const CInstRef inner(m->GetContents()->GetInst(0));
    {
        CFileActionJournal journal(m_path.c_str(), 0, nullptr);
        std::vector<ModifierAction*> records;
        // The selection is set before each action is constructed, because recording comes later,
        // when m_selection already holds the second list.
        M()->m_selection = {gui};
        records.push_back(new ActDeleteSelected(M()));
        M()->m_selection = {gui, inner};
        records.push_back(new ActOffsetSelected(M(), 24, 16));
        records.push_back(new ActCreateNewLink(M(), inner, 1, gui, 0, false, false));
        for (ModifierAction* a : records) {
            // Recorded without being performed, so the recording schematic stays unchanged and the
            // test deletes the actions itself.
            journal.RecordAction(a);
            delete a;
        }
        M()->m_selection.clear();
    }

    CSynth synth;
    synth.m_pRootModule->SetZoom(8);
    Build(synth.m_pRootModule);
    CInstCustom* played = panelOf(synth.m_pRootModule);
    // These pointers are taken before playback, to tell the original parts from replacements
    // afterwards.
    CInst* playedGui = played->GetPanelWiringGui();
    CInst* receiver = played->GetPanelWiringReceiver();
    CInst* moved = played->GetContents()->GetInst(0);
    {
        CSchematicWnd wnd;
        wnd.Create(nullptr, RECT{0, 0, 320, 240});
        wnd.SetSynth(&synth);
        CFileActionJournal player(m_path.c_str(), 1, &wnd.m_modifier);
        int guard = 0;
        while (player.PlayNext(wnd) && ++guard < 10) {
        }
        EXPECT_EQ(played->GetPanelWiringGui(), playedGui);
        EXPECT_EQ(receiver->GetOutput(0)->GetLinkCount(), 1) << "the hidden link stays attached";
        // The receiver's link is the one counted; a second would come from the third record.
        EXPECT_EQ(playedGui->GetInput(0)->GetLinkCount(), 1) << "no link was made to the hidden GUI";
        EXPECT_EQ(playedGui->m_x, 0);
        // The record named the hidden GUI as well, so one unusable name must not discard the rest:
        // 24 pixels at zoom 8 add 3 to the starting 2.
        EXPECT_EQ(moved->m_x, 2 + 3) << "the component of the offset record moved";
        // The history goes, then the schematic: the hidden parts are deleted once, by their module.
        wnd.ResetState();
        wnd.SetSynth(nullptr);
    }
    // Checked again once the window is gone, while the synth still owns the module.
    EXPECT_EQ(played->GetPanelWiringGui(), playedGui);
}

} // namespace
