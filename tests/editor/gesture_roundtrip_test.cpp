// Seeded random mouse gestures and edit commands through the window (selection drags, link and
// bend-point drags, automatic links, resizes, delete, make module, cut and paste, Link Selected)
// with undo and redo between them: every state the undo history reaches again has the saved
// bytes it had, and a gesture that records nothing changes nothing.
// --gesture-runs=N makes N runs (default 4), --gesture-seed=S starts at seed S.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>

#include "common/app_options.h"
#include "editor/editor_fixture.h"
#include "editor/save_edit_gen.h"
#include "editor/structure_action_gen.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "platform/base/archive.h"

namespace {

using namespace editortest;

int GestureArg(const char* name, int fallback) {
    for (const std::string& a : testing::internal::GetArgvs())
        if (a.rfind(name, 0) == 0)
            return std::atoi(a.c_str() + std::strlen(name));
    return fallback;
}

class GestureRoundTripTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        CAppOptions* o = GetAppOptions();
        m_saved = {o->m_enableAutoLink, o->m_autoComplete, o->m_autoLinkProximity};
        o->m_enableAutoLink = true;
        o->m_autoComplete = true;
        o->m_autoLinkProximity = 12;
        m_wnd->m_beginSelectionDrag = [this](POINT p) { m_wnd->BeginSelectionDrag(p); };
    }
    void TearDown() override {
        CAppOptions* o = GetAppOptions();
        o->m_enableAutoLink = m_saved.autoLink;
        o->m_autoComplete = m_saved.complete;
        o->m_autoLinkProximity = m_saved.proximity;
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }

    void Build() {
        CProbe* p0 = AddProbe(Root(), kFloatPair, 2, 2);
        CProbe* p1 = AddProbe(Root(), kFloatPair, 14, 2);
        AddProbe(Root(), kFloatPair, 2, 12);
        AddProbe(Root(), kFloatPair, 24, 12);
        CInstRef(p0).MakeLink(1, p1, 0, true);
        CInstCustom* m = AddModule(Root(), 20, 20);
        CProbe* m0 = AddProbe(m, kFloatPair, 2, 2);
        CProbe* m1 = AddProbe(m, kFloatPair, 14, 2);
        CInstRef(m0).MakeLink(1, m1, 0, true);
        m_modules = {CInstRef(Root()), CInstRef(m)};
        for (const CInstRef& r : m_modules) {
            r.SetZoom(8);
            r.SetViewOrigin(gfx::PointF(0, 0));
        }
    }
    // The schematic built anew, the window at the root with an empty history.
    void Rebuild() {
        M().ShowModule(CInstRef(Root()));
        m_wnd->ResetState();
        // The last schematic's selection goes with its components.
        M().m_selection.clear();
        while (Root()->GetInstCount() > 0)
            CInstRef(Root()->GetContents()->GetInst(0)).DeleteFromParent();
        Build();
    }
    // The view (origin, zoom) is not an edit: the bytes are taken at a fixed view.
    std::vector<BYTE> Bytes() {
        std::vector<std::pair<CInstRef, gfx::PointF>> views;
        for (const CInstRef& m : structuregen::LiveModules(m_modules, CInstRef(Root()))) {
            views.emplace_back(m, m.GetViewOrigin());
            m.SetViewOrigin(gfx::PointF(0, 0));
        }
        const std::vector<BYTE> bytes = SavedBytes();
        for (const auto& [m, o] : views)
            m.SetViewOrigin(o);
        return bytes;
    }
    std::vector<BYTE> SavedBytes() {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        Root()->Save(ar);
        ar.Close();
        return file.Data();
    }
    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    template <class T> T Pick(const std::vector<T>& v) { return v[size_t(Rand(0, int(v.size()) - 1))]; }
    // Undo steps in the window's history.
    int Steps() const {
        int n = 0;
        for (Action* a : m_wnd->m_undoStack.GetUndoList())
            if (!a->IsContinued())
                ++n;
        return n;
    }
    CSchematicModifier& M() { return m_wnd->m_modifier; }
    std::vector<CInstRef> Components() {
        std::vector<CInstRef> out;
        CInstCustom* shown = M().GetShownModuleRef().GetModule();
        for (int i = 0; shown && i < shown->GetInstCount(); ++i)
            out.emplace_back(shown->GetContents()->GetInst(i));
        return out;
    }
    POINT Client(gfx::PointF content) {
        const gfx::PointF c = M().ContentToClient(content);
        return POINT{LONG(c.X), LONG(c.Y)};
    }
    POINT RandomPoint() { return POINT{Rand(-20, 340), Rand(-20, 260)}; }
    // Pointer moves as the window gets them: each a new pixel; timers run between them.
    void MoveTo(POINT p, bool runTimers) {
        m_wnd->OnMouseMove(MK_LBUTTON, p);
        if (runTimers && m_wnd->m_nLinkTimer)
            m_wnd->OnTimer(m_wnd->m_nLinkTimer);
    }
    void Gesture(POINT from, std::vector<POINT> path, UINT flags, bool timers) {
        m_wnd->OnMouseMove(0, POINT{from.x + 1, from.y});
        m_wnd->OnMouseMove(0, from);
        m_wnd->OnLButtonDown(flags, from);
        for (const POINT& p : path)
            MoveTo(p, timers);
        m_wnd->OnLButtonUp(flags, path.empty() ? from : path.back());
    }

    // One random gesture or command; its name.
    std::string Act() {
        const std::vector<CInstRef> comps = Components();
        std::ostringstream what;
        switch (Rand(0, 9)) {
        case 0:
        case 1: { // selection drag, at times of several components, at times out of the window
            if (comps.empty())
                break;
            const CInstRef c = Pick(comps);
            if (Rand(0, 2) == 0)
                M().SetSelection({c, Pick(comps)});
            else
                M().DeselectAll(true);
            const gfx::RectF r = c.GetRect(M().GetZoom());
            const POINT from = Client(gfx::PointF(r.X + r.Width / 2, r.GetBottom() - 2));
            std::vector<POINT> path;
            for (int i = Rand(1, 4); i > 0; --i)
                path.push_back(RandomPoint());
            what << "drag " << c.GetInst()->m_x << "," << c.GetInst()->m_y << " to " << path.back().x << ","
                 << path.back().y;
            Gesture(from, path, 0, Rand(0, 1) == 1);
            break;
        }
        case 2: { // link drag from an output or a linked input
            std::vector<POINT> starts;
            const float z = M().GetZoom();
            for (const CInstRef& c : comps)
                for (int pin = 0; pin < c.GetPinCount(); ++pin)
                    if (c.IsOutputPin(pin) || c.InputHasLinks(pin))
                        starts.push_back(Client(c.GetPinCentre(pin, z)));
            std::vector<POINT> targets;
            for (const CInstRef& c : comps)
                for (int pin = 0; pin < c.GetPinCount(); ++pin)
                    targets.push_back(Client(c.GetPinCentre(pin, z)));
            if (starts.empty())
                break;
            const POINT to = Rand(0, 3) == 0 || targets.empty() ? RandomPoint() : Pick(targets);
            what << "link drag to " << to.x << "," << to.y;
            Gesture(Pick(starts), {to}, 0, false);
            break;
        }
        case 3: { // bend-point drag on a link
            const std::vector<CLinkRef> links = M().GetAllLinks();
            if (links.empty())
                break;
            const std::vector<gfx::PointF> path = Pick(links).GetPath(M().GetZoom());
            if (path.size() < 2)
                break;
            const gfx::PointF a = path[path.size() / 2 - 1], b = path[path.size() / 2];
            const POINT on = Client(gfx::PointF((a.X + b.X) / 2, (a.Y + b.Y) / 2));
            what << "bend drag";
            Gesture(on, {RandomPoint()}, 0, false);
            break;
        }
        case 4: { // resize by the grip
            if (comps.empty())
                break;
            const CInstRef c = Pick(comps);
            M().SetSelection({c});
            const float z = M().GetZoom();
            const gfx::RectF r = c.GetRect(z);
            std::optional<POINT> grip;
            for (float dy = 0; dy < 2 * z && !grip; dy += 1)
                for (float dx = 0; dx < 2 * z && !grip; dx += 1)
                    if (c.HitTestResizeHandle(r.GetRight() - dx, r.GetBottom() - dy, z))
                        grip = Client(gfx::PointF(r.GetRight() - dx, r.GetBottom() - dy));
            if (!grip)
                break;
            what << "resize";
            Gesture(*grip, {POINT{grip->x + Rand(-30, 60), grip->y + Rand(-30, 60)}}, 0, false);
            break;
        }
        case 5:
            if (!comps.empty()) {
                M().SetSelection({Pick(comps)});
                what << "delete";
                m_wnd->DeleteSelection();
            }
            break;
        case 6:
            if (comps.size() > 1) {
                M().SetSelection({comps[0], comps[1]});
                what << "make module";
                m_wnd->MakeModule();
            }
            break;
        case 7: {
            // Copying numbers the copied modules for synchronisation, outside the undo history:
            // plain components only.
            std::vector<CInstRef> plain;
            for (const CInstRef& c : comps)
                if (!c.IsModule())
                    plain.push_back(c);
            if (!plain.empty()) {
                M().SetSelection({Pick(plain)});
                what << (Rand(0, 1) ? "cut" : "copy") << " and paste";
                if (what.str().rfind("cut", 0) == 0)
                    m_wnd->Cut();
                else
                    m_wnd->Copy();
                m_wnd->m_ptMouse = RandomPoint();
                m_wnd->Paste();
            }
            break;
        }
        case 8:
            if (comps.size() > 1) {
                M().SetSelection({comps[0], comps[comps.size() - 1]});
                what << "link selected";
                m_wnd->LinkSelected();
                while (m_wnd->m_nLinkTimer)
                    m_wnd->OnTimer(m_wnd->m_nLinkTimer);
            }
            break;
        default: { // into or out of a module
            const std::vector<CInstRef> live = structuregen::LiveModules(m_modules, CInstRef(Root()));
            M().ShowModule(Pick(live));
            what << "show module";
            break;
        }
        }
        return what.str();
    }

    // With saves, on one step in fifteen (drawn from a stream of its own) a save runs while a
    // command, key or press is sent: the window records nothing of them.
    void RunSeeds(const std::vector<int>& seeds, bool saves) {
        const structuregen::ClipboardScope clipboard;
        for (const int seed : seeds) {
            if (HasFailure())
                break;
            SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with --gesture-seed=" + std::to_string(seed) +
                         " --gesture-runs=1)");
            Rebuild();
            m_rng.seed(unsigned(seed));
            std::mt19937 saveRng{unsigned(seed) * 2654435761u + 1u};
            // history[k]: the bytes after k steps, once known (a gesture of several steps leaves the
            // ones before its last unknown until undo reaches them).
            std::vector<std::optional<std::vector<BYTE>>> history{Bytes()};
            size_t pos = 0;
            std::vector<std::string> trail;
            for (int step = 0; step < 80 && !HasFailure(); ++step) {
                std::string what;
                const bool saving = saves && std::uniform_int_distribution<int>(0, 14)(saveRng) == 0;
                const int roll = saving ? -1 : Rand(0, 99);
                if (saving) {
                    const size_t actionsBefore = m_wnd->m_undoStack.GetUndoList().size();
                    what = savegen::DuringSave(saveRng, *m_wnd, Components(), -1, -1);
                    ASSERT_EQ(m_wnd->m_undoStack.GetUndoList().size(), actionsBefore) << what;
                } else if (roll < 20) {
                    m_wnd->Undo();
                    pos = pos > 0 ? pos - 1 : 0;
                    what = "undo";
                } else if (roll < 30) {
                    m_wnd->Redo();
                    pos = std::min(pos + 1, history.size() - 1);
                    what = "redo";
                } else {
                    const int before = Steps();
                    const size_t actionsBefore = m_wnd->m_undoStack.GetUndoList().size();
                    what = Act();
                    if (what.empty())
                        continue;
                    const int added = Steps() - before;
                    ASSERT_GE(added, 0) << what;
                    const bool grew = m_wnd->m_undoStack.GetUndoList().size() > actionsBefore;
                    if (added == 0 && grew && pos > 0) {
                        // An order change joins the step before it.
                        history.resize(pos + 1);
                        history[pos] = Bytes();
                    } else if (added == 0 && grew) {
                        // With no step before it, it is a step of its own.
                        history.resize(1);
                        history.emplace_back(Bytes());
                        pos = 1;
                    } else if (added > 0) {
                        history.resize(pos + 1);
                        for (int k = 1; k < added; ++k)
                            history.emplace_back();
                        history.emplace_back(Bytes());
                        pos = history.size() - 1;
                    }
                }
                trail.push_back(what);
                const std::vector<BYTE> now = Bytes();
                if (!history[pos]) {
                    history[pos] = now;
                    continue;
                }
                if (now != *history[pos]) {
                    std::ostringstream recent;
                    for (size_t k = trail.size() > 10 ? trail.size() - 10 : 0; k < trail.size(); ++k)
                        recent << "\n  " << trail[k];
                    FAIL() << "after step " << step << " the bytes differ from that state's; last steps:"
                           << recent.str();
                }
                ASSERT_FALSE(m_wnd->m_bDraggingSelection || m_wnd->m_bMakingLink || m_wnd->m_bDraggingLinkPoint ||
                             m_wnd->m_bResizing)
                    << "a gesture is still running after " << what;
            }
        }
    }

    struct {
        bool autoLink, complete;
        int proximity;
    } m_saved{};
    std::mt19937 m_rng;
    std::vector<CInstRef> m_modules;
};

TEST_F(GestureRoundTripTest, SavedBytesFollowUndoAndRedoOverGestures) {
    // Seeds 1 to 4, and 26, which once found a link's order at an input not given back by undo.
    std::vector<int> seeds = {1, 2, 3, 4, 26};
    if (const int runs = GestureArg("--gesture-runs=", 0); runs > 0) {
        seeds.clear();
        for (int seed = GestureArg("--gesture-seed=", 1), k = 0; k < runs; ++k)
            seeds.push_back(seed + k);
    }
    RunSeeds(seeds, true);
}

// A link dragged from an input back onto it moves the input's last link to the front: with one
// link there it records nothing, with two it is one step that undo reverses, also with nothing
// before it in the history.
TEST_F(GestureRoundTripTest, LinkDragOntoItsOwnInputIsAStepOnlyWhenItReorders) {
    for (const int links : {1, 2}) {
        SCOPED_TRACE(std::to_string(links) + " links at the input");
        Rebuild();
        const CInstRef target(Root()->GetContents()->GetInst(1));
        if (links == 2)
            CInstRef(Root()->GetContents()->GetInst(2)).MakeLink(1, target, 0, true);
        ASSERT_EQ(target.GetInst()->GetInput(0)->GetLinkCount(), links);
        const std::vector<BYTE> before = Bytes();
        const POINT pin = Client(target.GetPinCentre(0, M().GetZoom()));
        Gesture(pin, {POINT{pin.x + 40, pin.y + 30}, pin}, 0, false);
        const std::vector<BYTE> after = Bytes();
        if (links == 1) {
            EXPECT_TRUE(m_wnd->m_undoStack.GetUndoList().empty());
            EXPECT_TRUE(after == before);
            continue;
        }
        ASSERT_EQ(m_wnd->m_undoStack.GetUndoList().size(), 1u);
        ASSERT_FALSE(after == before);
        m_wnd->Undo();
        EXPECT_TRUE(Bytes() == before);
        EXPECT_FALSE(m_wnd->m_undoStack.CanUndo());
        m_wnd->Redo();
        EXPECT_TRUE(Bytes() == after);
    }
}

// Seeds that once failed, run as they were drawn then (no saves between), by what they found.
TEST_F(GestureRoundTripTest, SeedsThatOnceFailedGiveTheirBytesBack) {
    const struct {
        const char* what;
        std::vector<int> seeds;
    } cases[] = {
        // A link's order numbers with gaps (a pasted component's link to itself, a link of a made
        // module) renumbered by a take-out and put-back: the record carried the number, not the
        // place (3177 is only delete, delete, undo, undo).
        {"order numbers after undo",
         {73, 1163, 1256, 1737, 1753, 2578, 3177, 4221, 4518, 4553, 4685, 5232, 6328, 6824, 7400, 7798, 7883,
          7944, 8480, 8707, 8797, 9102, 9613, 9803}},
        // A link drag onto its own input with one link there recorded an order change, which with
        // an empty history was an undo and a redo that did nothing.
        {"order change of a single link", {7259, 7503}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunSeeds(c.seeds, false);
    }
}

} // namespace
