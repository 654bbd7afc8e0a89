// The schematic window opened on a schematic read back from its saved bytes, painted by Qt: the
// Selector and the Multiplexer find their selection while their faces are painted, and the redraw
// that asks for waits for the end of the paint.
#include <memory>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/routing/routing_components.h"
#include "editor/editor_fixture.h"
#include "engine/load_protocol.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "support/bounded_run.h"

namespace {

constexpr int kModuleId = 1;
constexpr int kSelectorId = 137;
constexpr int kMultiplexerId = 149;

class CPlainLoader : public ISchematicLoader {
public:
    void ReadHeader(CArchive&, CSynth&) override {}
    void WireTopModule(CArchive&, CSynth&, CInstCustom*) override {}
    void AfterBuild(CSynth&, CInstCustom*) override {}
};

class LoadedPaintTest : public testing::Test {
protected:
    LoadedPaintTest() { editortest::App(); }
    void SetUp() override {
        FreeSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterRoutingComponents();
    }
    void TearDown() override {
        m_wnd.reset();
        m_loaded.reset();
        ProcessGuiEvents(5);
        CInstCustom::SetInstanceFactory(m_previousFactory);
        FreeSymbolTables();
    }
    static CInst* Add(CSynth& synth, CInstCustom* m, int typeId, int x, int y) {
        CInst* c = m->CreateInstance(&synth, m, WORD(typeId), BYTE(x), BYTE(y));
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c)
            m->GetContents()->AddInst(c);
        return c;
    }
    static void Link(CInstCustom* m, CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(m);
        link->SetInput(to->GetInputAt(short(in)));
        link->SetOutput(from->GetOutput(out));
        m->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }
    // A module holding a Selector and a Multiplexer (their data links from one to the other, so
    // that both carry a type), inside a module of its own when nested; saved as a schematic is.
    static std::vector<BYTE> SavedSchematic(bool nested) {
        CSynth synth;
        CInstCustom* top = static_cast<CInstCustom*>(Add(synth, synth.m_pRootModule, kModuleId, 10, 10));
        CInstCustom* holder = nested ? static_cast<CInstCustom*>(Add(synth, top, kModuleId, 4, 4)) : top;
        CInst* selector = Add(synth, holder, kSelectorId, 4, 4);
        CInst* mux = Add(synth, holder, kMultiplexerId, 16, 4);
        Link(holder, selector, 0, mux, 1);
        Link(holder, mux, 0, selector, 1);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << 0; // an empty bitmap store
            top->Save(ar);
        }
        return file.Data();
    }
    // Loads the bytes into a fresh engine and opens the window on the module holding the routers.
    void LoadAndOpen(const std::vector<BYTE>& bytes, bool nested) {
        m_loaded = std::make_unique<CSynth>();
        CMemFile in(bytes);
        CArchive ar(&in, CArchive::load);
        CPlainLoader loader;
        CString error;
        CInstCustom* top = m_loaded->Load(ar, loader, error);
        ASSERT_NE(top, nullptr) << error.GetString();
        CInstCustom* holder = top;
        if (nested)
            holder = static_cast<CInstCustom*>(top->GetContents()->GetInst(0));
        ASSERT_TRUE(holder && holder->IsModule());
        holder->SetZoom(8);
        holder->SetViewOrigin(0, 0);
        m_wnd = std::make_unique<CSchematicWnd>();
        m_wnd->Create(nullptr, RECT{0, 0, 320, 240});
        m_wnd->SetSynth(m_loaded.get());
        m_wnd->m_modifier.ShowModule(CInstRef(holder));
        m_wnd->ShowWindow(true);
    }

    std::unique_ptr<CSynth> m_loaded;
    std::unique_ptr<CSchematicWnd> m_wnd;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

// Each case in a process of its own: a paint inside a paint ends the program.
TEST_F(LoadedPaintTest, RoutersOfALoadedSchematicPaintWithoutRepaintingInsideThePaint) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "in a module inside the top module" : "in the top module");
        const std::vector<BYTE> bytes = SavedSchematic(nested);
        testenv::ExpectReturnsInTime("the first paints", [&] {
            CScopedMessageRecorder messages;
            LoadAndOpen(bytes, nested);
            if (HasFatalFailure())
                return;
            // The first paint finds the selections and asks for the routers again; those redraws
            // come after it, and then nothing more is asked.
            for (int i = 0; i < 20 && (i < 3 || m_loaded->HasQueuedRedraws()); ++i)
                ProcessGuiEvents(10);
            EXPECT_FALSE(m_loaded->HasQueuedRedraws());
            EXPECT_GE(m_wnd->GetBufferBuildCount(), 1);
            EXPECT_EQ(messages.Count(), 0);
            // A whole repaint asks for nothing either: the faces have settled.
            m_wnd->RedrawNow();
            EXPECT_FALSE(m_loaded->HasQueuedRedraws());
        });
    }
}

} // namespace
