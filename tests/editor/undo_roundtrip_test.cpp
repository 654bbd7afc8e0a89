// Seeded random edits through the window, with undo, redo, saves and new actions interleaved:
// after every step the saved schematic is byte-identical to the bytes recorded for that state,
// and the window says "modified" whenever they differ from the last saved bytes.
// --undo-runs=N makes N runs (default 6), --undo-seed=S starts at seed S.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "components/gui/controls/dialog_components.h"
#include "components/gui/controls/value_holders.h"
#include "components/routing/generic_arith.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "editor/editor_fixture.h"
#include "editor/panel_fixture.h"
#include "editor/refs/ref_sets.h"
#include "editor/save_edit_gen.h"
#include "editor/structure_action_gen.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/link_actions.h"
#include "editor/undo/property_actions.h"
#include "model/link.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"

namespace {

using namespace editortest;

constexpr int kEditTypeId = 11;
constexpr int kWirelessOutId = 401;
constexpr int kWirelessInId = 402;
constexpr int kColourDialogId = 171;

// An edit box stand-in: its text is part of its record; every change of its links shows their
// number, and undo of a link that arrived gives back the text it had.
class CEditProbe : public CProbe {
public:
    using CProbe::CProbe;
    CPtrArray* GetData() override {
        auto* list = new CPtrArray;
        list->Add(&m_text);
        return list;
    }
    void SetEditItems(CPtrArray* items) override {
        if (items && items->GetSize() > 0)
            m_text = *static_cast<CString*>(items->GetAt(0));
    }
    void InputLinksChanged(int in) override {
        m_text = CString::Formatted("%d", GetInput(in)->GetLinkCount());
    }
    void SaveData(CArchive& ar) override { ar << m_text; }
    void LoadData(CArchive& ar, WORD) override { ar >> m_text; }
};

CInst* RoundTripFactory(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x,
                        BYTE y) {
    CSymbol* symbol = Symbols().count(typeId) ? Symbols()[typeId] : nullptr;
    if (typeId == kEditTypeId && symbol)
        return new CEditProbe(synth, parent, symbol, x, y);
    if (typeId == kWirelessOutId && symbol)
        return new CInstWirelessOut(synth, parent, symbol, x, y);
    if (typeId == kWirelessInId && symbol)
        return new CInstWirelessIn(synth, parent, symbol, x, y);
    if (typeId == kColourDialogId && symbol)
        return new CInstColourDialog(synth, parent, symbol, x, y);
    // ---- Front-panel parts: Module GUI, GUI Object, the objects' size source ----
    if (typeId == 16 && symbol)
        return new CInstModStart(synth, parent, symbol, x, y, true);
    if (typeId == 146 && symbol)
        return new CInstGuiObject(synth, parent, symbol, x, y);
    if (typeId == 321 && symbol)
        return new paneledit::CAreaSource(synth, parent, symbol, x, y);
    return moduletest::TestFactory(target, synth, parent, typeId, x, y);
}

// Links deleted by an action while still part of the schematic. The deleted link's own pointers
// may name components that are gone, so the live schematic is searched from its root instead.
int g_liveLinksDeleted = 0;
CInstCustom* g_checkRoot = nullptr;

bool SchematicHoldsLink(CInstCustom* module, CLink* link) {
    for (int i = 0; i < module->GetContents()->GetLinkCount(); ++i)
        if (module->GetContents()->GetLink(i) == link)
            return true;
    for (int c = 0; c < module->GetInstCount(); ++c) {
        CInst* inst = module->GetContents()->GetInst(c);
        for (int k = 0; k < inst->GetInputCount(); ++k) {
            CInstInput* in = inst->GetInput(k);
            for (int i = 0; in && i < in->GetLinkCount(); ++i)
                if (in->GetLink(i) == link)
                    return true;
        }
        if (inst->IsModule() && SchematicHoldsLink(static_cast<CInstCustom*>(inst), link))
            return true;
    }
    return false;
}

void CheckRemovedLinkDeleted(CLink* link) {
    if (g_checkRoot && SchematicHoldsLink(g_checkRoot, link))
        ++g_liveLinksDeleted;
}

int ArgValue(const char* name, int fallback) {
    for (const std::string& a : testing::internal::GetArgvs())
        if (a.rfind(name, 0) == 0)
            return std::atoi(a.c_str() + std::strlen(name));
    return fallback;
}

class UndoRoundTripTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        MakeSymbol(kEditTypeId, 2, -1);
        MakeSymbol(kWirelessOutId, 20, -1);
        MakeSymbol(kWirelessInId, -1, 20);
        // No inputs: a trigger at input 0 would open the modal chooser.
        MakeSymbol(kColourDialogId, -1, 2);
        CInstCustom::SetInstanceFactory(&RoundTripFactory);
        g_liveLinksDeleted = 0;
        g_checkRoot = Root();
        g_removedLinkDeleted = &CheckRemovedLinkDeleted;
    }
    void TearDown() override {
        g_removedLinkDeleted = nullptr;
        g_checkRoot = nullptr;
        SchematicWndTest::TearDown();
    }

    void Build() {
        auto probe = [&](CInstCustom* m, int x, int y, float value) {
            CProbe* p = AddProbe(m, kFloatPair, x, y);
            p->m_float = value;
            return p;
        };
        CProbe* p0 = probe(Root(), 2, 2, 1);
        CProbe* p1 = probe(Root(), 20, 2, 2);
        Add(Root(), kEditTypeId, 40, 2);
        // Typed as Float: adaptive wireless types follow their last partner and are not this
        // test's subject.
        auto* w = Add<CInst>(Root(), kWirelessOutId, 2, 20);
        w->m_caption = "w";
        w->SetInputType(0, 2);
        auto* r = Add<CInst>(Root(), kWirelessInId, 20, 20);
        r->m_caption = "w";
        r->SetOutputType(0, 2);
        probe(Root(), 40, 20, 3);
        CInstRef(p0).MakeLink(1, p1, 0, true);
        CInstRef(p1).MakeLink(1, w, 0, true);

        CInstCustom* a = AddModule(Root(), 60, 2);
        CProbe* a0 = probe(a, 2, 2, 4);
        CProbe* a1 = probe(a, 20, 2, 5);
        CLinkRef(CInstRef(a0).MakeLink(1, a1, 0, true))
            .SetBendPoints({gfx::PointF(12, 8), gfx::PointF(15, 2)}, 1);
        CInstCustom* n = AddModule(a, 2, 20);
        CProbe* n0 = probe(n, 2, 2, 6);
        CProbe* n1 = probe(n, 20, 2, 7);
        CLinkRef(CInstRef(n0).MakeLink(1, n1, 0, true)).SetBendPoints({gfx::PointF(10, 10)}, 1);
        Add<CInstColourDialog>(a, kColourDialogId, 40, 20)->m_colour = 0x102030;
        Add<CInstColourDialog>(n, kColourDialogId, 40, 2)->m_colour = 0x405060;
        CInstRef(n).SetSyncId(9);
        CInstRef(a).SetSyncId(7);
        const CInstRef b = CInstRef(a).Duplicate();
        const CInstRef c = CInstRef(n).DuplicateInto(Root());
        b.SetSyncId(7);
        c.SetSyncId(9);
        b.GetInst()->m_x = 60;
        b.GetInst()->m_y = 40;
        // Synchronised copies whose colours drifted apart: each undoes to its own.
        CInstColourDialog* bColour = ColourDialogIn(b.GetModule());
        CInstColourDialog* cColour = ColourDialogIn(c.GetModule());
        ASSERT_TRUE(bColour && cColour);
        bColour->m_colour = 0x708090;
        cColour->m_colour = 0xA0B0C0;

        BuildPanel();

        m_modules.clear();
        CollectModules(Root());
        // The panel's inside is edited through its panel only: a GUI object takes its place from
        // its size input whenever that sends, which grouping its parts would change.
        std::erase_if(m_modules, [&](const CInstRef& m) { return structuregen::InTree(m, m_panel); });
        for (const CInstRef& m : m_modules) {
            m.SetZoom(8);
            m.SetViewOrigin(gfx::PointF(0, 0));
        }
    }
    // ---- Front panel: a module whose panel shows two GUI objects and, through a View wireless
    // link, the objects of two sub-modules ----
    CSymbol* Connectors(int typeId, std::vector<int> ins, std::vector<int> outs) {
        CSymbol* s = MakeSymbol(typeId, -1, -1);
        for (size_t i = 0; i < ins.size(); ++i)
            s->AddInput(ins[i], 0, float(1 + 2 * i), "");
        for (size_t i = 0; i < outs.size(); ++i)
            s->AddOutput(outs[i], 6, float(1 + 2 * i), "");
        return s;
    }
    void BuildPanel() {
        if (!Symbols().count(146)) {
            RegisterGuiComponents();
            Connectors(16, {ctView, ctFloat, ctFloat, ctBoolean, ctBoolean}, {ctView, ctFloat, ctFloat});
            Connectors(146, {ctView, ctArea}, {ctView, ctFloat, ctFloat});
            Connectors(321, {}, {ctArea});
        }
        CInstCustom* p = AddModule(Root(), 2, 40);
        p->m_caption = "p";
        m_panel = CInstRef(p);
        auto* gui = Add<CInstModStart>(p, 16, 2, 2);
        gui->m_panelWidth = 30;
        gui->m_panelHeight = 20;
        gui->SetArea(2, 2, 24, 16, true);
        p->UpdatePanel();
        auto object = [&](CInstCustom* m, CInst* from, float x, float y, float w, float h) {
            auto* o = Add<CInstGuiObject>(m, 146, 10, 2);
            auto* size = Add<paneledit::CAreaSource>(m, 321, 2, 10);
            size->m_area = Area{x, y, w, h};
            size->m_object = o;
            CInstRef(size).MakeLink(0, o, 1, true);
            CInstRef(from).MakeLink(from->GetInputCount(), o, 0, true);
            o->m_posX = x;
            o->m_posY = y;
        };
        object(p, gui, 2, 2, 6, 4);
        object(p, gui, 10, 3, 4, 4);
        auto* out = Add<CInstWirelessOut>(p, kWirelessOutId, 2, 30);
        out->m_caption = "v";
        out->SetInputType(0, ctView);
        CInstRef(gui).MakeLink(gui->GetInputCount(), out, 0, true);
        for (int k = 0; k < 2; ++k) {
            CInstCustom* sub = AddModule(p, 40, 4 + 20 * k);
            auto* in = Add<CInstWirelessIn>(sub, kWirelessInId, 2, 2);
            in->m_caption = "v";
            in->SetOutputType(0, ctView);
            object(sub, in, float(2 + 8 * k), 10, 3, 3);
            if (k == 0)
                object(sub, in, 6, 10, 3, 3);
        }
        out->Relink();
    }
    static CInstColourDialog* ColourDialogIn(CInstCustom* m) {
        for (int i = 0; i < m->GetInstCount(); ++i)
            if (auto* d = dynamic_cast<CInstColourDialog*>(m->GetContents()->GetInst(i)))
                return d;
        return nullptr;
    }
    void CollectModules(CInstCustom* m) {
        m_modules.emplace_back(m);
        for (int i = 0; i < m->GetInstCount(); ++i)
            if (m->GetContents()->GetInst(i)->IsModule())
                CollectModules(static_cast<CInstCustom*>(m->GetContents()->GetInst(i)));
    }

    // The window at the root with an empty history, and an empty schematic.
    void StartEmpty() {
        m_wnd->m_modifier.ShowModule(Root());
        m_wnd->ResetState();
        while (Root()->GetInstCount() > 0)
            CInstRef(Root()->GetContents()->GetInst(0)).DeleteFromParent();
    }
    // Two rounds of undo and redo of the last step: the bytes before it, then those after it.
    void ExpectUndoRedo(const std::vector<BYTE>& before, const std::vector<BYTE>& after) {
        for (int round = 0; round < 2; ++round) {
            m_wnd->Undo();
            EXPECT_TRUE(Bytes() == before) << "undo " << round;
            m_wnd->Redo();
            EXPECT_TRUE(Bytes() == after) << "redo " << round;
        }
    }

    std::vector<BYTE> Bytes() {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        Root()->Save(ar);
        ar.Close();
        return file.Data();
    }

    template <class T> T Pick(std::mt19937& rng, const std::vector<T>& v) {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    }
    int Rand(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // A random action of this issue in the shown module; null when the module offers none.
    ModifierAction* MakeAction(std::mt19937& rng, std::string& what) {
        CSchematicModifier* M = &m_wnd->m_modifier;
        CInstCustom* module = M->GetShownModuleRef().GetModule();
        std::vector<CInstRef> comps;
        for (int i = 0; i < module->GetInstCount(); ++i)
            comps.emplace_back(module->GetContents()->GetInst(i));
        std::vector<CLinkRef> links;
        for (int i = 0; i < module->GetContents()->GetLinkCount(); ++i)
            links.emplace_back(module->GetContents()->GetLink(i));
        std::vector<std::pair<CInstRef, int>> inputs, linkedInputs, multiInputs, outputs;
        for (const CInstRef& c : comps) {
            for (int i = 0; i < c.GetInputCount(); ++i) {
                inputs.emplace_back(c, i);
                const int n = c.GetInst()->GetInput(i)->GetLinkCount();
                if (n > 0)
                    linkedInputs.emplace_back(c, i);
                if (n > 1)
                    multiInputs.emplace_back(c, i);
            }
            for (int o = 0; o < c.GetOutputCount(); ++o)
                outputs.emplace_back(c, o);
        }
        auto subset = [&]() {
            std::vector<CInstRef> s;
            for (const CInstRef& c : comps)
                if (Rand(rng, 0, 2) == 0)
                    s.push_back(c);
            if (s.empty() && !comps.empty())
                s.push_back(Pick(rng, comps));
            return s;
        };
        const float z = M->GetZoom();
        std::ostringstream text;
        ModifierAction* action = nullptr;
        const int roll = Rand(rng, 0, 8 + structuregen::kKinds + panelgen::kKinds);
        switch (roll) {
        case 0:
            if (!comps.empty()) {
                M->m_selection = subset();
                const int far = Rand(rng, 0, 4) == 0 ? 300 : 30;
                const float dx = float(Rand(rng, -far * 10, far * 10)) * z / 10;
                const float dy = float(Rand(rng, -far * 10, far * 10)) * z / 10;
                text << "offset " << M->m_selection.size() << " by " << dx << "," << dy;
                action = new ActOffsetSelected(M, dx, dy);
            }
            break;
        case 1:
            if (!comps.empty()) {
                M->m_selection = {Pick(rng, comps)};
                int x, y, w, h;
                M->m_selection.front().GetGridRect(x, y, w, h);
                const int nw = Rand(rng, 1, 12), nh = Rand(rng, 1, 12);
                text << "resize to " << nw << "x" << nh;
                action = new ActResizeSelected(M, w, h, nw, nh);
            }
            break;
        case 2:
            if (!links.empty()) {
                const CLinkRef l = Pick(rng, links);
                std::vector<gfx::PointF> points;
                for (int i = Rand(rng, 0, 3); i > 0; --i)
                    points.emplace_back(float(Rand(rng, -20, 300)) * z / 3,
                                        float(Rand(rng, -20, 300)) * z / 3);
                text << "bend points " << points.size();
                action = new ActChangeLinkPoints(M, l, l.GetBendPoints(z), points);
            }
            break;
        case 3:
            if (!outputs.empty() && !inputs.empty()) {
                const auto [from, out] = Pick(rng, outputs);
                const auto [to, in] = Pick(rng, inputs);
                const bool outputIndex = Rand(rng, 0, 1) == 1;
                text << "link " << from.GetName().GetString() << " to input " << in;
                action = new ActCreateNewLink(M, from, outputIndex ? out : from.GetInputCount() + out, to, in,
                                              false, outputIndex);
            }
            break;
        case 4:
            if (!linkedInputs.empty()) {
                const auto [a, ia] = Pick(rng, linkedInputs);
                const auto [b, ib] = Pick(rng, inputs);
                text << "move link";
                action = new ActMoveLink(M, a, ia, b, ib);
            }
            break;
        case 5:
            if (!multiInputs.empty()) {
                const auto [c, in] = Pick(rng, multiInputs);
                const int n = c.GetInst()->GetInput(in)->GetLinkCount();
                text << "link order";
                action = new ActMoveLinkPos(M, c, in, Rand(rng, 0, n - 1), Rand(rng, -1, n - 1));
            }
            break;
        case 6:
            if (!inputs.empty()) {
                const auto [c, in] = Pick(rng, inputs);
                text << "delete top link";
                action = new ActDeleteTopLink(M, c, in);
            }
            break;
        case 7:
            if (!links.empty()) {
                const CLinkEnds e = Pick(rng, links).GetEnds();
                text << "delete link";
                action = new ActDeleteLink(M, e.start, e.startPin, e.end, e.endPin);
            }
            break;
        case 8:
            if (!comps.empty()) {
                text << "remove links";
                action = new ActRemoveLinks(M, subset());
            }
            break;
        default: {
            std::string made;
            if (roll > 8 + structuregen::kKinds) {
                // Front-panel actions, on the panel module wherever the window stands.
                std::vector<CInstRef> panels = comps;
                if (structuregen::InTree(m_panel, Root()))
                    panels.push_back(m_panel);
                action = panelgen::Make(rng, *m_wnd, panels, made);
            } else {
                // Structure and property actions.
                action = structuregen::Make(rng, *m_wnd, comps, kEditTypeId, kColourDialogId, made);
            }
            text << made;
            break;
        }
        }
        what = text.str();
        return action;
    }

    // The drivers: seeded runs with undo, redo and saves between the steps, each state's bytes
    // checked against those recorded for it; with saves, now and then an edit or click is sent
    // while a save runs.
    void RunSavedBytes(const std::vector<int>& seeds, bool saves);
    void RunWindowEntryPoints(const std::vector<int>& seeds, bool saves);
    void RunSyncCommands(const std::vector<int>& seeds, bool saves);
    // --undo-runs=N seeds from --undo-seed=S (default 1 to 6).
    static std::vector<int> SeedArgs() {
        std::vector<int> seeds;
        for (int seed = ArgValue("--undo-seed=", 1), k = ArgValue("--undo-runs=", 6); k > 0; --k)
            seeds.push_back(seed++);
        return seeds;
    }
    // A save runs with an edit or click sent into it, on one step in fifteen, drawn from its own
    // stream so that the steps around it are drawn as without it. The history gains the step the
    // window records once the save has ended; false when no save ran.
    bool SaveStep(std::mt19937& saveRng, std::vector<std::vector<BYTE>>& history, size_t& pos,
                  std::string& what) {
        if (std::uniform_int_distribution<int>(0, 14)(saveRng) != 0)
            return false;
        const CInstRef module = Pick(saveRng, structuregen::LiveModules(m_modules, Root()));
        m_wnd->m_modifier.ShowModule(module);
        CInstCustom* shown = m_wnd->m_modifier.GetShownModuleRef().GetModule();
        std::vector<CInstRef> comps;
        for (int i = 0; i < shown->GetInstCount(); ++i)
            comps.emplace_back(shown->GetContents()->GetInst(i));
        const std::vector<Action*>& undo = m_wnd->m_undoStack.GetUndoList();
        const size_t before = undo.size();
        what = savegen::DuringSave(saveRng, *m_wnd, comps, kEditTypeId, kColourDialogId);
        if (undo.size() > before) {
            history.resize(pos + 1);
            history.push_back(Bytes());
            ++pos;
        }
        what += " in module " + std::to_string(IndexOfRef(m_modules, module));
        return true;
    }

    std::vector<CInstRef> m_modules;
    CInstRef m_panel;
};

void UndoRoundTripTest::RunSavedBytes(const std::vector<int>& seeds, bool saves) {
    const structuregen::ClipboardScope clipboard;
    for (const int seed : seeds) {
        if (HasFailure())
            break;
        SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with --undo-seed=" + std::to_string(seed) +
                     " --undo-runs=1)");
        StartEmpty();
        Build();
        structuregen::Prepare(*m_wnd, m_modules);
        m_wnd->MarkSaved();
        std::mt19937 rng{unsigned(seed)};
        std::mt19937 saveRng{unsigned(seed) * 2654435761u + 1u};

        // history[k]: the bytes after k steps; pos: where the window stands.
        std::vector<std::vector<BYTE>> history{Bytes()};
        size_t pos = 0;
        std::vector<BYTE> saved = history[0];
        std::vector<std::string> trail;
        for (int step = 0; step < 120 && !HasFailure(); ++step) {
            std::string what;
            const bool saving = saves && SaveStep(saveRng, history, pos, what);
            const int roll = saving ? -1 : Rand(rng, 0, 99);
            if (saving) {
                // Checked below as any step.
            } else if (roll < 20) {
                // Undo, at times after the shown module's zoom changed.
                CInstRef shown = m_wnd->m_modifier.GetShownModuleRef();
                const bool zoom = Rand(rng, 0, 2) == 0;
                if (zoom)
                    m_wnd->m_modifier.SetZoom(float(Rand(rng, 4, 24)));
                m_wnd->Undo();
                if (zoom)
                    shown.SetZoom(8);
                pos = pos > 0 ? pos - 1 : 0;
                what = "undo";
            } else if (roll < 32) {
                m_wnd->Redo();
                pos = std::min(pos + 1, history.size() - 1);
                what = "redo";
            } else if (roll < 37) {
                m_wnd->MarkSaved();
                saved = Bytes();
                what = "save";
            } else {
                const CInstRef module = Pick(rng, structuregen::LiveModules(m_modules, Root()));
                m_wnd->m_modifier.ShowModule(module);
                ModifierAction* action = MakeAction(rng, what);
                if (!action)
                    continue;
                const bool joins = action->IsContinued() && pos > 0;
                m_wnd->PerformAction(action);
                history.resize(pos + 1);
                if (joins) {
                    history[pos] = Bytes();
                } else {
                    history.push_back(Bytes());
                    ++pos;
                }
                what += " in module " + std::to_string(IndexOfRef(m_modules, module));
            }
            trail.push_back(what);
            const std::vector<BYTE> now = Bytes();
            if (now != history[pos]) {
                size_t at = 0;
                while (at < now.size() && at < history[pos].size() && now[at] == history[pos][at])
                    ++at;
                std::ostringstream recent;
                for (size_t k = trail.size() > 12 ? trail.size() - 12 : 0; k < trail.size(); ++k)
                    recent << "\n  " << trail[k];
                std::ostringstream bytes;
                for (size_t k = at > 16 ? at - 16 : 0;
                     k < at + 16 && k < now.size() && k < history[pos].size(); ++k)
                    bytes << int(now[k]) << "/" << int(history[pos][k]) << " ";
                FAIL() << "after step " << step << ", bytes differ at " << at << " of " << now.size() << "/"
                       << history[pos].size() << " (" << bytes.str() << "); last steps:" << recent.str();
            }
            ASSERT_EQ(g_liveLinksDeleted, 0) << "a link still in the schematic was deleted, step " << step;
            if (now != saved) {
                ASSERT_TRUE(m_wnd->m_undoStack.IsModified()) << "after step " << step << ": " << what;
            }
        }
    }
}

TEST_F(UndoRoundTripTest, SavedBytesFollowUndoAndRedo) {
    RunSavedBytes(SeedArgs(), true);
}

} // namespace

namespace {

// Counts the actions the window performs.
class CActionCounter : public CActionJournal {
public:
    void RecordAction(ModifierAction*) override { ++m_actions; }
    void RecordUndo() override {}
    void RecordRedo() override {}
    int m_actions = 0;
};

// The sync commands and the Synchronise Painter perform their changes through the window as
// undo steps: the same byte check over seeded runs of them, with undo and redo between.
void UndoRoundTripTest::RunSyncCommands(const std::vector<int>& seeds, bool saves) {
    const structuregen::ClipboardScope clipboard;
    CActionCounter counter;
    m_wnd->m_pJournal = &counter;
    void (*flashWait)() = CSchematicModifier::s_flashWait;
    CSchematicModifier::s_flashWait = [] {};
    CSchematicModifier& M = m_wnd->m_modifier;
    for (const int seed : seeds) {
        if (HasFailure())
            break;
        SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with --undo-seed=" + std::to_string(seed) +
                     " --undo-runs=1)");
        M.ShowModule(Root());
        m_wnd->ResetState();
        while (Root()->GetInstCount() > 0)
            CInstRef(Root()->GetContents()->GetInst(0)).DeleteFromParent();
        Build();
        // Unsynchronised copies of both shapes for the identical-module searches.
        for (const CInstRef& m : {m_modules[1], m_modules[2]}) {
            const CInstRef copy = m.DuplicateInto(Root());
            copy.SetSyncId(0);
            copy.GetInst()->m_y = BYTE(60 + 10 * int(m == m_modules[2]));
            m_modules.push_back(copy);
        }
        m_wnd->MarkSaved();
        std::mt19937 rng{unsigned(seed)};
        std::mt19937 saveRng{unsigned(seed) * 2654435761u + 1u};
        std::vector<std::vector<BYTE>> history{Bytes()};
        size_t pos = 0;
        std::vector<BYTE> saved = history[0];
        std::vector<std::string> trail;
        for (int step = 0; step < 80 && !HasFailure(); ++step) {
            std::string what;
            const bool saving = saves && SaveStep(saveRng, history, pos, what);
            const int roll = saving ? -1 : Rand(rng, 0, 99);
            if (saving) {
                // Checked below as any step.
            } else if (roll < 20) {
                m_wnd->Undo();
                pos = pos > 0 ? pos - 1 : 0;
                what = "undo";
            } else if (roll < 32) {
                m_wnd->Redo();
                pos = std::min(pos + 1, history.size() - 1);
                what = "redo";
            } else if (roll < 36) {
                m_wnd->MarkSaved();
                saved = Bytes();
                what = "save";
            } else {
                std::vector<CInstRef> modules;
                for (const CInstRef& m : structuregen::LiveModules(m_modules, Root()))
                    if (m != CInstRef(Root()))
                        modules.push_back(m);
                const CInstRef one = Pick(rng, modules);
                M.m_selection = {one};
                const int before = counter.m_actions;
                switch (Rand(rng, 0, 4)) {
                case 0:
                    if (Rand(rng, 0, 1) == 1)
                        M.m_selection.push_back(Pick(rng, modules));
                    what = "unsync selection";
                    m_wnd->UnsyncSelection();
                    break;
                case 1:
                    what = "unsync group";
                    m_wnd->UnsyncGroupOfSelected();
                    break;
                case 2:
                    what = "sync identical";
                    m_wnd->SyncIdenticalModules();
                    break;
                case 3:
                    what = "painter click";
                    if (!m_wnd->m_bSyncPainter)
                        m_wnd->ToggleSyncPainter();
                    M.m_selection = {Pick(rng, modules)};
                    m_wnd->SyncPainterClick();
                    break;
                default:
                    what = "painter toggle";
                    m_wnd->ToggleSyncPainter();
                    break;
                }
                if (counter.m_actions != before) {
                    history.resize(pos + 1);
                    history.push_back(Bytes());
                    ++pos;
                }
                M.m_selection.clear();
            }
            trail.push_back(what);
            const std::vector<BYTE> now = Bytes();
            if (now != history[pos]) {
                std::ostringstream recent;
                for (size_t k = trail.size() > 12 ? trail.size() - 12 : 0; k < trail.size(); ++k)
                    recent << "\n  " << trail[k];
                FAIL() << "after step " << step << " the bytes differ from the recorded state; last steps:"
                       << recent.str();
            }
            if (now != saved) {
                ASSERT_TRUE(m_wnd->m_undoStack.IsModified()) << "after step " << step << ": " << what;
            }
        }
    }
    m_wnd->m_pJournal = nullptr;
    CSchematicModifier::s_flashWait = flashWait;
}

TEST_F(UndoRoundTripTest, SyncCommandsFollowUndoAndRedo) {
    RunSyncCommands(SeedArgs(), true);
}

// Fixed cases the random runs once found: panel receivers that listen to their enclosing
// module's panel, in a module synchronised with another.
TEST_F(UndoRoundTripTest, GroupingAndDeletionWithPanelReceiversGiveTheSavedBytesBack) {
    const structuregen::ClipboardScope clipboard;
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group ? "make module" : "delete");
        StartEmpty();
        Build();
        // a and b synchronised, n and n' inside them: every panel on, n's and n''s receivers
        // listen to a's and b's transmitters.
        CInstCustom* a = m_modules[1].GetModule();
        CInstCustom* n = m_modules[2].GetModule();
        ASSERT_TRUE(a && n && m_modules[3].GetModule() && m_modules[4].GetModule());
        for (size_t i = 1; i <= 4; ++i)
            m_modules[i].ToggleFrontPanel();
        // A second receiver in a and in b: two receivers of each transmitter.
        CInstCustom* extra = AddModule(a, 40, 40);
        CInstRef(extra).ToggleFrontPanel();
        CInstRef(AddModule(m_modules[3].GetModule(), 40, 40)).ToggleFrontPanel();
        CInstRef(Root()).RelinkAllWirelessOutputs();
        ASSERT_NE(n->GetPanelWirelessIn(), nullptr);
        ASSERT_TRUE(n->GetPanelWirelessIn()->HasSources());
        // A receiver that joined its transmitter's list by registering, which appends it and
        // does not renumber, keeps an unset place until the transmitter relinks.
        CWirelessOutBase* panel = a->GetPanelWirelessOut();
        ASSERT_TRUE(panel && panel->GetReceiverCount() == 2);
        ASSERT_EQ(panel->GetReceiver(1), extra->GetPanelWirelessIn());
        extra->GetPanelWirelessIn()->m_order = kUnsetReceiverOrder;

        m_wnd->m_modifier.ShowModule(a);
        const std::vector<BYTE> before = Bytes();
        m_wnd->m_modifier.m_selection = {CInstRef(n), CInstRef(extra)};
        m_wnd->PerformAction(group ? static_cast<ModifierAction*>(new ActmakeModule(&m_wnd->m_modifier))
                                   : new ActDeleteSelected(&m_wnd->m_modifier));
        const std::vector<BYTE> after = Bytes();
        ASSERT_NE(after, before);
        ExpectUndoRedo(before, after);
        m_wnd->ResetState();
    }
}

// A link edit in a module is replayed on its synchronised copy; where the copy holds fewer
// components, the position of the edited one is past its contents, where the hidden front-panel
// parts are counted. The replay finds nothing there: the copy's hidden links stay with its panel
// (they were taken, put into the copy's link list by undo and deleted twice).
TEST_F(UndoRoundTripTest, LinkEditsReplayedOnASmallerCopyLeaveItsPanelPartsAlone) {
    const structuregen::ClipboardScope clipboard;
    const std::function<ModifierAction*(CSchematicModifier*, CInstRef)> makers[] = {
        [](CSchematicModifier* M, CInstRef c) { return new ActDeleteTopLink(M, c, 0); },
        [](CSchematicModifier* M, CInstRef c) { return new ActRemoveLinks(M, {c}); },
    };
    for (size_t k = 0; k < std::size(makers); ++k) {
        SCOPED_TRACE(k == 0 ? "delete top link" : "remove links");
        StartEmpty();
        Build();
        // a and its synchronised copy b hold the same components; a gets one more, linked, at
        // the position where b's hidden Module GUI is counted.
        CInstCustom* a = m_modules[1].GetModule();
        CInstCustom* b = nullptr;
        for (int i = 0; i < Root()->GetInstCount(); ++i)
            if (CInst* c = Root()->GetContents()->GetInst(i);
                c != a && c->IsModule() && CInstRef(c).GetSyncId() == CInstRef(a).GetSyncId())
                b = static_cast<CInstCustom*>(c);
        ASSERT_TRUE(a && b && a->GetInstCount() == b->GetInstCount());
        CInstRef(b).ToggleFrontPanel();
        CInst* gui = b->GetPanelWiringGui();
        ASSERT_TRUE(gui && gui->GetInputCount() > 0 && gui->GetInput(0)->GetLinkCount() == 1);
        CLink* hidden = gui->GetInput(0)->GetLink(0);
        CProbe* extra = AddProbe(a, kFloatPair, 40, 40);
        CInstRef(a->GetContents()->GetInst(0)).MakeLink(1, extra, 0, true);
        ASSERT_EQ(extra->m_index, b->GetInstCount());

        m_wnd->m_modifier.ShowModule(a);
        const std::vector<BYTE> before = Bytes();
        m_wnd->PerformAction(makers[k](&m_wnd->m_modifier, CInstRef(extra)));
        const std::vector<BYTE> after = Bytes();
        EXPECT_EQ(extra->GetInput(0)->GetLinkCount(), 0);
        ASSERT_EQ(gui->GetInput(0)->GetLinkCount(), 1);
        EXPECT_EQ(gui->GetInput(0)->GetLink(0), hidden);
        ExpectUndoRedo(before, after);
        // The history goes, then the schematic: each link is deleted by its one owner.
        m_wnd->ResetState();
        EXPECT_EQ(gui->GetInput(0)->GetLinkCount(), 1);
        CInstRef(b).DeleteFromParent();
    }
}

// A new order of the links at an input, replayed on a synchronised copy with fewer links there:
// the place past the copy's last link puts the link last, and undo brings it back from there.
TEST_F(UndoRoundTripTest, LinkOrderReplayedOnACopyWithFewerLinksUndoes) {
    const structuregen::ClipboardScope clipboard;
    StartEmpty();
    Build();
    CInstCustom* a = m_modules[1].GetModule();
    CInstCustom* b = nullptr;
    for (int i = 0; i < Root()->GetInstCount(); ++i)
        if (CInst* c = Root()->GetContents()->GetInst(i);
            c != a && c->IsModule() && CInstRef(c).GetSyncId() == CInstRef(a).GetSyncId())
            b = static_cast<CInstCustom*>(c);
    ASSERT_TRUE(a && b);
    // Input 0 of the second probe: three links in a, two in b.
    const CInstRef a0(a->GetContents()->GetInst(0)), a1(a->GetContents()->GetInst(1));
    const CInstRef b0(b->GetContents()->GetInst(0)), b1(b->GetContents()->GetInst(1));
    a0.MakeLink(1, a1, 0, true);
    a0.MakeLink(1, a1, 0, true);
    b0.MakeLink(1, b1, 0, true);
    ASSERT_EQ(a1.GetInst()->GetInput(0)->GetLinkCount(), 3);
    ASSERT_EQ(b1.GetInst()->GetInput(0)->GetLinkCount(), 2);

    m_wnd->m_modifier.ShowModule(a);
    const std::vector<BYTE> before = Bytes();
    m_wnd->PerformAction(new ActMoveLinkPos(&m_wnd->m_modifier, a1, 0, 0, 2));
    const std::vector<BYTE> after = Bytes();
    ASSERT_NE(after, before);
    ExpectUndoRedo(before, after);
    m_wnd->ResetState();
}

// A connector type set on one wireless end of a named pair, the other end untyped, the output
// fed by a link: undo gives back the saved bytes of both ends, redo those the change made.
TEST_F(UndoRoundTripTest, WirelessConnectorTypeUndoGivesBothEndsBack) {
    const struct {
        const char* what;
        bool onOutput;
        int newType;
    } cases[] = {
        {"output to events", true, 4},
        {"output to none", true, 0},
        {"input to events", false, 4},
        {"input to none", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartEmpty();
        auto* out = new CInstWirelessOut(m_synth.get(), Root(), Symbols()[kWirelessOutId], 2, 30);
        Root()->GetContents()->AddInst(out);
        out->m_caption = "w";
        auto* in = new CInstWirelessIn(m_synth.get(), Root(), Symbols()[kWirelessInId], 30, 30);
        Root()->GetContents()->AddInst(in);
        in->m_caption = "w";
        CProbe* source = AddProbe(Root(), kFloatPair, 20, 30);
        CInstRef(source).MakeLink(CInstRef(source).GetInputCount(), out, 0, true);
        CInstRef(Root()).RelinkAllWirelessOutputs();

        const std::vector<BYTE> before = Bytes();
        const CInstRef target = c.onOutput ? CInstRef(out) : CInstRef(in);
        const int pin = c.onOutput ? 0 : target.GetInputCount();
        m_wnd->PerformAction(new ActChangeConnectorType(&m_wnd->m_modifier, target, pin, c.newType));
        const std::vector<BYTE> after = Bytes();
        ExpectUndoRedo(before, after);
        m_wnd->ResetState();
    }
}

// The middle one of three nested levels of front panels switched off or on, a sibling with a
// panel beside it: the two innermost panels' receivers listen to the outer transmitter while the
// middle one is off, the outer transmitter renumbers its receivers (the sibling's among them)
// when the middle one comes on, and undo gives each transmitter its receivers and each receiver
// its place back.
TEST_F(UndoRoundTripTest, MiddlePanelToggleGivesEachTransmitterItsReceiversBack) {
    const structuregen::ClipboardScope clipboard;
    for (const bool middleOn : {true, false}) {
        SCOPED_TRACE(middleOn ? "switched off" : "switched on");
        StartEmpty();
        Build();
        CInstCustom* a = m_modules[1].GetModule();
        CInstCustom* n = m_modules[2].GetModule();
        ASSERT_TRUE(a && n && CInstRef(n).GetParent() == CInstRef(a));
        CInstCustom* k = AddModule(n, 40, 40);
        CInstCustom* k2 = AddModule(n, 40, 60);
        CInstCustom* sibling = AddModule(a, 40, 60);
        for (CInstCustom* m : {a, n, k, k2, sibling})
            if (m != n || middleOn)
                CInstRef(m).ToggleFrontPanel();
        CInstRef(Root()).RelinkAllWirelessOutputs();
        ASSERT_TRUE(a->GetPanelWirelessOut() && k->GetPanelWirelessIn());
        const int outerReceivers = a->GetPanelWirelessOut()->GetReceiverCount();
        ASSERT_EQ(outerReceivers, middleOn ? 2 : 3);

        m_wnd->m_modifier.ShowModule(a);
        const std::vector<BYTE> before = Bytes();
        m_wnd->m_modifier.m_selection = {CInstRef(n)};
        m_wnd->PerformAction(new ActToggleAutoGUI(&m_wnd->m_modifier, CInstRef(n)));
        const std::vector<BYTE> after = Bytes();
        ASSERT_NE(after, before);
        for (int round = 0; round < 2; ++round) {
            m_wnd->Undo();
            EXPECT_TRUE(Bytes() == before) << "undo " << round;
            EXPECT_EQ(a->GetPanelWirelessOut()->GetReceiverCount(), outerReceivers) << "undo " << round;
            m_wnd->Redo();
            EXPECT_TRUE(Bytes() == after) << "redo " << round;
        }
        m_wnd->ResetState();
    }
}

// A new order of the links at an input whose component takes saved data from them (a text from
// their count, a Float holder's value from the first link): undo gives back what the component
// held, here a text typed after the links came.
TEST_F(UndoRoundTripTest, LinkOrderUndoGivesBackWhatTheComponentTookFromItsLinks) {
    enum Owner { kTextFromCount, kFloatHolder, kMultiply };
    const struct {
        const char* what;
        Owner owner;
    } cases[] = {{"text from the count", kTextFromCount},
                 {"Float holder", kFloatHolder},
                 {"Multiply: its input takes the first link's type", kMultiply}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartEmpty();
        CInst* owner = nullptr;
        if (c.owner == kFloatHolder)
            owner = new CInstEditFloat(m_synth.get(), Root(), Symbols()[kEditTypeId], 40, 2);
        else if (c.owner == kMultiply)
            owner = new CInstAllMult(m_synth.get(), Root(), Symbols()[kPass], 40, 2);
        else
            owner = Add<CInst>(Root(), kEditTypeId, 40, 2);
        if (c.owner != kTextFromCount)
            Root()->GetContents()->AddInst(owner);
        for (const float value : {1.0f, 2.0f}) {
            // Multiply gets a Float link, then a Poly one.
            const int type = c.owner == kMultiply && value > 1 ? kPolyPair : kFloatPair;
            CProbe* p = AddProbe(Root(), type, 2, BYTE(2 + 10 * value));
            p->m_float = value;
            CInstRef(p).MakeLink(1, owner, 0, true);
        }
        if (c.owner == kMultiply) {
            ASSERT_EQ(owner->GetInput(0)->GetType(), 2);
        }
        CString typed = "7";
        CPtrArray items;
        items.Add(&typed);
        owner->SetEditItems(&items);

        const std::vector<BYTE> before = Bytes();
        m_wnd->PerformAction(new ActMoveLinkPos(&m_wnd->m_modifier, CInstRef(owner), 0, 1, 0));
        const std::vector<BYTE> after = Bytes();
        ASSERT_NE(after, before);
        if (c.owner == kMultiply) {
            ASSERT_EQ(owner->GetInput(0)->GetType(), 5);
        }
        ExpectUndoRedo(before, after);
        m_wnd->ResetState();
    }
}

// A new link into a wireless output set to take any type while a Float link feeds it: the
// output takes the new link's type, and undo gives it the type it had.
TEST_F(UndoRoundTripTest, NewLinkUndoGivesAWirelessOutputItsTypeBack) {
    const struct {
        const char* what;
        bool wirelessSource; // from the typed wireless input of the same name
    } cases[] = {{"from a probe", false}, {"from the named wireless input", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartEmpty();
        auto* out = Add<CInst>(Root(), kWirelessOutId, 2, 20);
        out->m_caption = "w";
        CInstRef(AddProbe(Root(), kFloatPair, 2, 2)).MakeLink(1, out, 0, true);
        out->GetInput(0)->SetType(20);
        CInst* source = nullptr;
        if (c.wirelessSource) {
            source = Add<CInst>(Root(), kWirelessInId, 20, 20);
            source->m_caption = "w";
            source->SetOutputType(0, 2);
        } else {
            source = AddProbe(Root(), kFloatPair, 20, 2);
        }
        CInstRef(Root()).RelinkAllWirelessOutputs();
        ASSERT_EQ(out->GetInput(0)->GetType(), 20);

        const std::vector<BYTE> before = Bytes();
        m_wnd->PerformAction(new ActCreateNewLink(&m_wnd->m_modifier, CInstRef(source), 0, CInstRef(out), 0,
                                                  false, true));
        ASSERT_EQ(out->GetInput(0)->GetLinkCount(), 2);
        ASSERT_NE(out->GetInput(0)->GetType(), 20) << "the output kept its type";
        const std::vector<BYTE> after = Bytes();
        for (int round = 0; round < 2; ++round) {
            m_wnd->Undo();
            EXPECT_EQ(out->GetInput(0)->GetType(), 20) << "undo " << round;
            EXPECT_TRUE(Bytes() == before) << "undo " << round;
            m_wnd->Redo();
            EXPECT_TRUE(Bytes() == after) << "redo " << round;
        }
        m_wnd->ResetState();
    }
}

// A module resize replayed on the synchronised copy of the shown module: each panel, its area
// and edge flags apart from the other's, comes back as it was on undo.
TEST_F(UndoRoundTripTest, ResizeReplayedOnACopyGivesBackEachPanelArea) {
    const structuregen::ClipboardScope clipboard;
    StartEmpty();
    Build();
    CInstCustom* a = m_modules[1].GetModule();
    CInstCustom* b = nullptr;
    for (int i = 0; i < Root()->GetInstCount(); ++i)
        if (CInst* c = Root()->GetContents()->GetInst(i);
            c != a && c->IsModule() && CInstRef(c).GetSyncId() == CInstRef(a).GetSyncId())
            b = static_cast<CInstCustom*>(c);
    ASSERT_TRUE(a && b);
    auto firstModule = [](CInstCustom* m) -> CInstCustom* {
        for (int i = 0; i < m->GetInstCount(); ++i)
            if (m->GetContents()->GetInst(i)->IsModule())
                return static_cast<CInstCustom*>(m->GetContents()->GetInst(i));
        return nullptr;
    };
    CInstCustom* n = firstModule(a);
    CInstCustom* n2 = firstModule(b);
    ASSERT_TRUE(n && n2);
    const struct {
        CInstCustom* m;
        BYTE flags;
        float area[4];
    } panels[] = {{n, 0x00, {6, 5, 20, 12}}, {n2, 0x0A, {2, 3, 24, 14}}};
    for (const auto& p : panels) {
        auto* gui = new CInstModStart(m_synth.get(), p.m, Symbols()[16], 2, 40, true);
        p.m->GetContents()->AddInst(gui);
        gui->m_flags = p.flags;
        gui->m_panelWidth = 30;
        gui->m_panelHeight = 20;
        gui->SetArea(p.area[0], p.area[1], p.area[2], p.area[3], false);
        p.m->UpdatePanel();
        ASSERT_EQ(p.m->m_pGuiStart, gui);
    }
    m_wnd->m_modifier.ShowModule(a);
    int x, y, w, h;
    CInstRef(n).GetGridRect(x, y, w, h);
    const std::vector<BYTE> before = Bytes();
    for (const auto& size : {std::make_pair(3, 3), std::make_pair(w + 20, h + 20)}) {
        m_wnd->m_modifier.m_selection = {CInstRef(n)};
        m_wnd->PerformAction(new ActResizeSelected(&m_wnd->m_modifier, w, h, size.first, size.second));
        const std::vector<BYTE> after = Bytes();
        int x1, y1, w1, h1, x2, y2, w2, h2;
        CInstRef(n).GetGridRect(x1, y1, w1, h1);
        CInstRef(n2).GetGridRect(x2, y2, w2, h2);
        EXPECT_NE(std::make_pair(w1, h1), std::make_pair(w, h));
        EXPECT_EQ(std::make_pair(w2, h2), std::make_pair(w1, h1)) << "the copy was resized too";
        for (int round = 0; round < 2; ++round) {
            m_wnd->Undo();
            EXPECT_TRUE(Bytes() == before) << size.first << " undo " << round;
            m_wnd->Redo();
            EXPECT_TRUE(Bytes() == after) << size.first << " redo " << round;
        }
        m_wnd->Undo();
        EXPECT_TRUE(Bytes() == before);
    }
    m_wnd->ResetState();
}

} // namespace

// ---- The window's own entry points ---------------------------------------------------------------
// Synchronised paste at the pointer, components by key, connector types from the chooser and
// the dialog components' reported changes, mixed with the generator's actions, undo, redo and
// saves: the same byte check after every step.
namespace {

void UndoRoundTripTest::RunWindowEntryPoints(const std::vector<int>& seeds, bool saves) {
    const structuregen::ClipboardScope clipboard;
    for (const int seed : seeds) {
        if (HasFailure())
            break;
        SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with --undo-seed=" + std::to_string(seed) +
                     " --undo-runs=1)");
        StartEmpty();
        Build();
        structuregen::Prepare(*m_wnd, m_modules);
        m_wnd->MarkSaved();
        std::mt19937 rng{unsigned(seed)};
        std::mt19937 saveRng{unsigned(seed) * 2654435761u + 1u};
        std::vector<std::vector<BYTE>> history{Bytes()};
        size_t pos = 0;
        std::vector<BYTE> saved = history[0];
        std::vector<std::string> trail;
        for (int step = 0; step < 100 && !HasFailure(); ++step) {
            std::string what;
            const bool saving = saves && SaveStep(saveRng, history, pos, what);
            const int roll = saving ? -1 : Rand(rng, 0, 99);
            if (saving) {
                // Checked below as any step.
            } else if (roll < 20) {
                m_wnd->Undo();
                pos = pos > 0 ? pos - 1 : 0;
                what = "undo";
            } else if (roll < 32) {
                m_wnd->Redo();
                pos = std::min(pos + 1, history.size() - 1);
                what = "redo";
            } else if (roll < 36) {
                m_wnd->MarkSaved();
                saved = Bytes();
                what = "save";
            } else {
                const CInstRef module = Pick(rng, structuregen::LiveModules(m_modules, Root()));
                m_wnd->m_modifier.ShowModule(module);
                const std::vector<Action*>& undo = m_wnd->m_undoStack.GetUndoList();
                const size_t before = undo.size();
                if (roll < 70) {
                    CInstCustom* shown = m_wnd->m_modifier.GetShownModuleRef().GetModule();
                    std::vector<CInstRef> comps;
                    for (int i = 0; i < shown->GetInstCount(); ++i)
                        comps.emplace_back(shown->GetContents()->GetInst(i));
                    structuregen::RunWindowCommand(rng, *m_wnd, comps, kEditTypeId, kColourDialogId, what);
                } else {
                    ModifierAction* action = MakeAction(rng, what);
                    if (action)
                        m_wnd->PerformAction(action);
                }
                // The actions performed now; a first one that is continued joins the step before.
                if (undo.size() <= before) {
                    what += " (nothing)";
                } else if (static_cast<ModifierAction*>(undo[before])->IsContinued() && pos > 0) {
                    history.resize(pos + 1);
                    history[pos] = Bytes();
                } else {
                    history.resize(pos + 1);
                    history.push_back(Bytes());
                    ++pos;
                }
                m_wnd->m_modifier.m_selection.clear();
                what += " in module " + std::to_string(IndexOfRef(m_modules, module));
            }
            trail.push_back(what);
            const std::vector<BYTE> now = Bytes();
            if (now != history[pos]) {
                std::ostringstream recent;
                for (size_t k = trail.size() > 12 ? trail.size() - 12 : 0; k < trail.size(); ++k)
                    recent << "\n  " << trail[k];
                FAIL() << "after step " << step
                       << " the bytes differ from the recorded state; last steps:" << recent.str();
            }
            ASSERT_EQ(g_liveLinksDeleted, 0) << "a link still in the schematic was deleted, step " << step;
            if (now != saved) {
                ASSERT_TRUE(m_wnd->m_undoStack.IsModified()) << "after step " << step << ": " << what;
            }
        }
    }
}

TEST_F(UndoRoundTripTest, WindowEntryPointsFollowUndoAndRedo) {
    RunWindowEntryPoints(SeedArgs(), true);
}

// Seeds of the drivers that once failed, run as they were drawn then (no saves between), by
// what they found.
TEST_F(UndoRoundTripTest, SeedsThatOnceFailedGiveTheirBytesBack) {
    enum class Driver { SavedBytes, WindowEntryPoints };
    const struct {
        const char* what;
        Driver driver;
        std::vector<int> seeds;
    } cases[] = {
        {"a middle panel switched off and on: the outer transmitter kept the inner receiver",
         Driver::SavedBytes, {6678, 13574}},
        {"a middle panel switched on: the outer transmitter renumbered its other receivers",
         Driver::SavedBytes, {11520}},
        {"a panel item resize moved the item's area: undo gave back its size only", Driver::SavedBytes, {6868}},
        {"a new link's undo left a wireless output the type it took", Driver::SavedBytes, {806}},
        {"the same through the window's entry points", Driver::WindowEntryPoints, {5665}},
        {"a link-order change's undo left the text the owner took from its links", Driver::WindowEntryPoints,
         {1638}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.driver == Driver::SavedBytes)
            RunSavedBytes(c.seeds, false);
        else
            RunWindowEntryPoints(c.seeds, false);
    }
}

} // namespace
