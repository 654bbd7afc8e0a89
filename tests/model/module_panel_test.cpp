// Module panels with the real Module GUI and wireless components: attaching and detaching Module
// GUIs, the automatic panel parts, switching panels (with the window's animation), their records
// in the stream, and the module box drawn in the editor and in the player.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/component_factory.h"
#include "common/app_options.h"
#include "common/build_mode.h"
#include "components/gui/gui_components.h"
#include "components/gui/module_gui.h"
#include "components/routing/routing_components.h"
#include "components/routing/wireless_in.h"
#include "components/routing/wireless_out.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/inst_ref.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/module_wiring.h"
#include "model/mouse_event.h"
#include "model/schematic_stream.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "support/test_env.h"

namespace {

// These are catalogue type ids. Add hands them to CreateInstance, and one test also uses
// kModuleGui directly as an index into SymbolTable.
constexpr WORD kModuleGui = 16;
constexpr WORD kPropsGui = 400;

// A window that measures the selected module as the schematic window would (its box at the
// parent's zoom, without origin) and records the repaints.
class CRecordingView : public IRuntimeView {
public:
    bool IsWindowVisible() const override { return true; }
    void RedrawComponent(CInst*) override {}
    void RedrawComponentRect(CInst*, const RECT&) override {}
    void RedrawInvalidAreas() override {}
    void UpdateNavigator(bool) override {}
    void SetCapture() override {}
    // GetRect gives position and size, and the result needs corners, so width and height are added
    // to x and y. With nothing selected the rectangle is empty at the origin.
    RECT GetSelectionArea(bool) override {
        int x = 0, y = 0, w = 0, h = 0;
        if (m_selected)
            m_selected->GetRect(x, y, w, h, m_zoom);
        return RECT{x, y, x + w, y + h};
    }
    RECT GetClientArea() override { return m_client; }
    // The tests read m_repaints as the trace of an animation: an animated switch leaves at least
    // one entry, an immediate one leaves none.
    void DrawCachedImage(const RECT& rect) override { m_repaints.push_back(rect); }

    // Not owned. Each test points it at the module whose box the switch should measure, or at the
    // root when the switched module lies deeper than the shown view.
    CInst* m_selected = nullptr;
    float m_zoom = 10.0f;
    RECT m_client{0, 0, 400, 300};
    std::vector<RECT> m_repaints;
};

// One Boolean output answering m_value.
class CBooleanSource : public CInst {
public:
    CBooleanSource(CSynth* synth, CInstCustom* parent, CSymbol* symbol)
        : CInst(synth, parent, symbol, 0, 0) {}
    bool R2L_GetBoolean(int, int) override { return m_value; }
    // Read anew on each query, so a test can change the answer between two renders without
    // relinking anything.
    bool m_value = true;
};

// A panel element answering one cursor wherever it is asked.
class CCursorProbe : public CInst {
public:
    CCursorProbe(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInst(synth, parent, symbol, 0, 0) {}
    // Keeps the position it was asked for, so a test can check the conversion to panel units. The
    // 7 differs from the 0 that GetCursorAt gives without a panel or outside the area.
    int L2R_GetMouseCursor(int, int, float x, float y) override {
        m_asked = {x, y};
        return 7;
    }
    // The press module is set only while the call runs and the record gets its old coordinates
    // back afterwards, so both have to be copied here; a check after MouseEvent would find
    // neither.
    void L2R_TriggerId(int, MouseEventRecord* record, int) override {
        m_pressModule = GetSynth()->m_pMouseModule;
        m_mouse = {record->x, record->y};
    }
    // Starts outside the values the tests expect, so a probe that was never reached fails the
    // comparison instead of passing by chance.
    std::pair<float, float> m_asked{-1.0f, -1.0f};
    std::pair<float, float> m_mouse{-1.0f, -1.0f};
    CInstCustom* m_pressModule = nullptr;
};

class ModulePanelTest : public testing::Test {
protected:
    // Starts from empty tables and no instance factory, whatever an earlier test left behind, then
    // fills the catalogue and symbol tables and registers the components before the synth is made.
    // SetInstanceFactory returns the factory it replaces, which TearDown puts back.
    void SetUp() override {
        FreeSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterRoutingComponents();
        RegisterGuiComponents();
        m_synth = std::make_unique<CSynth>();
        m_animate = GetAppOptions()->m_animateModules;
        m_speed = GetAppOptions()->m_moduleAnimationSpeed;
        // Panel switches take effect at once unless a test turns the animation on itself. The
        // options are global, hence the copies taken just above.
        GetAppOptions()->m_animateModules = false;
    }
    // The synth goes first, while the symbol tables its instances were created from still exist.
    // After that the global options, the player flag and the factory return to what other tests
    // expect.
    void TearDown() override {
        m_synth.reset();
        GetAppOptions()->m_animateModules = m_animate;
        GetAppOptions()->m_moduleAnimationSpeed = m_speed;
        g_isStandaloneExe = false;
        CInstCustom::SetInstanceFactory(m_previousFactory);
        FreeSymbolTables();
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }

    // Creates the instance and sets its caption before AddInst, so that the caption is already
    // there when the module takes it in. The cast to T is unchecked: the caller must name the
    // class that belongs to typeId. Positions are narrowed to BYTE, so only 0 to 255 survive. A
    // failed creation is reported and returns null, with nothing added.
    template <class T = CInst>
    T* Add(CInstCustom* module, WORD typeId, int x = 2, int y = 2, const char* caption = "") {
        CInst* c = module->CreateInstance(module->GetSynth(), module, typeId, BYTE(x), BYTE(y));
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c) {
            c->m_caption = caption;
            module->GetContents()->AddInst(c);
        }
        return static_cast<T*>(c);
    }
    CInstCustom* AddModule(CInstCustom* parent, const char* caption = "M", int x = 10, int y = 10) {
        return Add<CInstCustom>(parent, 1, x, y, caption);
    }
    // Null when the instance is not a Module GUI, so a comparison with a real panel pointer then
    // fails instead of matching a wrongly cast one.
    CInstModStart* Gui(CInst* c) { return dynamic_cast<CInstModStart*>(c); }

    std::vector<BYTE> Save(CInstCustom* m) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        m->Save(ar);
        return file.Data();
    }
    // Reads one module record as a child of the root and adds the result to the root's contents,
    // so it lives in the same tree as the module it was saved from. Any text in why fails the
    // test, so a record meant to fail must go to ReadModuleRecord directly. If asked for, left
    // receives the number of unread bytes, which shows whether the reader stopped exactly at the
    // record's end.
    CInstCustom* Read(const std::vector<BYTE>& bytes, WORD version = 108, ULONGLONG* left = nullptr) {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        CString why;
        CInstCustom* m = ReadModuleRecord(ar, version, m_synth.get(), Root(), why);
        EXPECT_TRUE(why.IsEmpty()) << why.GetString();
        if (left)
            *left = ar.Remaining();
        if (m)
            Root()->GetContents()->AddInst(m);
        return m;
    }

    // Holds the whole module tree of a test; TearDown resets it explicitly instead of leaving it
    // to the fixture's destructor, which would run after the tables are freed.
    std::unique_ptr<CSynth> m_synth;
    bool m_animate = true;
    int m_speed = 3;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

// ---- Module GUIs and the automatic parts ----------------------------------------------------------

TEST_F(ModulePanelTest, VisibleFrontPanelSuspendsAndResumesTheAutomaticParts) {
    CInstCustom* m = AddModule(Root());
    m->SwitchAutoGuiOn();
    ASSERT_NE(m->m_pPanelWiring, nullptr);
    CInst* hidden = m->GetAutoGuiPanelGui();
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(m->HasPanelWiring());
    EXPECT_EQ(m->m_pGuiStart, Gui(hidden)) << "the hidden Module GUI is the shown front panel";
    EXPECT_EQ(m->GetContents()->GetInstCount(), 0) << "hidden parts stay out of the contents";
    EXPECT_EQ(m->GetContents()->GetLinkCount(), 0);

    auto* visible = Add<CInstModStart>(m, kModuleGui);
    // HasPanelWiring means the parts are in use, not that they exist: m_pPanelWiring is still set
    // here and only marked as suspended. Code that needs working parts must ask HasPanelWiring,
    // not test the pointer.
    EXPECT_FALSE(m->HasPanelWiring());
    EXPECT_TRUE(m->m_pPanelWiring->m_bSuspended);
    EXPECT_EQ(m->m_pGuiStart, visible);
    EXPECT_EQ(m->m_pFrontGuiStart, visible);
    EXPECT_FALSE(m->CanToggleAutoGui()) << "a Module GUI of its own blocks the toggle";

    // Removing the last visible front panel resumes the same parts: the Module GUI shown
    // afterwards is the hidden one from before, not a new one.
    m->GetContents()->DeleteInst(visible);
    EXPECT_TRUE(m->HasPanelWiring());
    EXPECT_FALSE(m->m_pPanelWiring->m_bSuspended);
    EXPECT_EQ(m->m_pGuiStart, Gui(hidden));
    // One entry: the deleted panel has left the list and the hidden one has not been entered
    // twice.
    EXPECT_EQ(m->m_guiStarts.size(), 1u);
    EXPECT_TRUE(m->CanToggleAutoGui());
}

TEST_F(ModulePanelTest, PartsOffAndOnKeepTheirLinksOutOfTheModule) {
    CInstCustom* m = AddModule(Root());
    CInst* a = Add(m, kModuleGui, 2, 2);
    // The module has had a Module GUI and lost it again, so the parts are switched on after a real
    // attach and detach, not in an untouched module.
    m->GetContents()->DeleteInst(a);
    m->SwitchAutoGuiOn();
    CModulePanelWiring* parts = m->m_pPanelWiring;
    CInst* gui = parts->m_pGui;
    ASSERT_NE(parts->m_pInLink, nullptr);
    ASSERT_NE(parts->m_pOutLink, nullptr);
    // The view chain runs from the receiver's output into the hidden Module GUI, and from that
    // GUI's output into the transmitter. Both links belong to the parts, which is why the module's
    // own link count stays 0.
    EXPECT_EQ(parts->m_pInLink->GetOutput(), parts->m_pReceiver->GetOutput(0));
    EXPECT_EQ(parts->m_pInLink->GetInput(), gui->GetInput(0));
    EXPECT_EQ(parts->m_pOutLink->GetInput(), parts->m_pTransmitter->GetInput(0));
    EXPECT_EQ(parts->m_pTransmitter->GetInput(0)->GetType(), ctView);
    EXPECT_EQ(parts->m_pReceiver->GetOutput(0)->GetType(), ctView);

    // Switching off unhooks the links and takes the GUI out of m_guiStarts, but keeps the parts
    // object and its instances. That is why parts and gui can still be used below.
    m->ToggleAutoGui();
    EXPECT_FALSE(m->HasPanelWiring());
    EXPECT_EQ(gui->GetInput(0)->GetLinkCount(), 0);
    EXPECT_EQ(m->m_pGuiStart, nullptr) << "plain box while the parts are off";
    EXPECT_TRUE(m->m_guiStarts.empty());

    // Suspending parts that are off changes nothing, not even the mark.
    parts->Suspend();
    // Off and suspended are different states. Here both marks are false, whereas parts pushed
    // aside by a visible front panel carry m_bSuspended.
    EXPECT_FALSE(parts->m_bSuspended);
    EXPECT_FALSE(parts->m_bOn);

    m->ToggleAutoGui();
    EXPECT_TRUE(m->HasPanelWiring());
    EXPECT_EQ(m->GetContents()->GetLinkCount(), 0);
    // Exactly one link on each side after off and on: the hookup is restored, not doubled.
    EXPECT_EQ(gui->GetInput(0)->GetLinkCount(), 1);
    EXPECT_EQ(gui->GetOutput(0)->GetLinkCount(), 1);
    EXPECT_EQ(parts->m_pInLink->GetInput(), gui->GetInput(0));
    EXPECT_EQ(parts->m_pOutLink->GetOutput(), gui->GetOutput(0));
    EXPECT_EQ(m->m_pGuiStart, Gui(gui));

    // The hidden parts resolve by index path only while on.
    std::vector<int> path;
    ASSERT_TRUE(CInstRef(gui).GetIndexPath(CInstRef(m), path));
    CInstRef back;
    EXPECT_TRUE(back.FromIndexPath(CInstRef(m), path));
    EXPECT_EQ(back.m_pInst, gui);
    m->SwitchAutoGuiOff();
    EXPECT_FALSE(back.FromIndexPath(CInstRef(m), path));
}

TEST_F(ModulePanelTest, SearchForPropertiesFindsTheHiddenTransmitter) {
    CInstCustom* m = AddModule(Root());
    // A transmitter reaches the receivers below its own module.
    CInstCustom* inner = AddModule(m, "inner", 4, 4);
    auto* receiver = Add<CInstWirelessIn>(inner, kWirelessInTypeId, 2, 2, "Properties");
    // Caption and output type are both set to suit the hidden transmitter, whose caption is
    // checked below. The receiver sits one module deeper because that is where the transmitter
    // looks.
    receiver->SetOutputType(0, ctView);
    m->SwitchAutoPGuiOn();
    ASSERT_NE(m->m_pPropsWiring, nullptr);
    auto* transmitter = static_cast<CWirelessOutBase*>(m->GetAutoPGuiTransmitter());
    ASSERT_NE(transmitter, nullptr);
    EXPECT_EQ(transmitter->m_caption, "Properties");
    EXPECT_EQ(m->GetPropsWirelessOut(), transmitter);
    // The receiver was added before the transmitter existed, so the pairing is rebuilt explicitly
    // before the receivers are counted.
    m->RelinkPropertiesWireless();
    ASSERT_EQ(transmitter->GetReceiverCount(), 1);
    EXPECT_EQ(transmitter->GetReceiver(0), receiver);
    EXPECT_TRUE(m->HasPropertiesGui());
    EXPECT_FALSE(m->CanToggleAutoPGui() && !m->HasPropsWiring());

    // A visible properties Module GUI suspends them and gives them back when it goes.
    CInst* props = Add(m, kPropsGui);
    EXPECT_TRUE(m->m_pPropsWiring->IsSuspended());
    // While suspended, the hidden transmitter is not offered as the properties transmitter,
    // although its object remains.
    EXPECT_EQ(m->GetPropsWirelessOut(), nullptr);
    m->GetContents()->DeleteInst(props);
    EXPECT_TRUE(m->HasPropsWiring());
}

// ---- Switching panels -------------------------------------------------------------------------------

TEST_F(ModulePanelTest, PropertiesPanelAddedWhileFrontShownWaitsForTheToggle) {
    CInstCustom* m = AddModule(Root());
    auto* front = Add<CInstModStart>(m, kModuleGui);
    m->ToggleProperties();
    EXPECT_EQ(m->m_pGuiStart, front) << "no properties panel to open: the front panel stays";
    auto* props = Add<CInstModStart>(m, kPropsGui);
    EXPECT_EQ(m->m_pGuiStart, front) << "attached, not shown";
    EXPECT_EQ(m->GetPropertiesGui(), props);
    EXPECT_EQ(m->CountFrontGuis(), 1);

    m->ToggleProperties();
    EXPECT_EQ(m->m_pGuiStart, props);
    EXPECT_TRUE(m->ShowsPropertiesPanel());
    // The box size follows what is shown: 20 by 8 for this untouched properties panel, and the
    // module's own m_nWidth once no panel is shown, which is the 7 further down.
    EXPECT_EQ(m->GetBoxWidth(), 20);
    EXPECT_EQ(m->GetBoxHeight(), 8);
    m->TogglePropertiesPanel();
    EXPECT_EQ(m->m_pGuiStart, front);

    // The front panel toggle: plain box of the module's own size, then the front panel again.
    m->m_nWidth = 7;
    m->m_nHeight = 5;
    m->TogglePanel();
    EXPECT_EQ(m->m_pGuiStart, nullptr);
    EXPECT_EQ(m->GetBoxWidth(), 7);
    // ToggleMinimised undoes what TogglePanel did, so the two calls act on the same shown or
    // hidden state.
    m->ToggleMinimised();
    EXPECT_EQ(m->m_pGuiStart, front);
}

TEST_F(ModulePanelTest, AnimatedPropertiesTwiceRestoresPanelAndPosition) {
    struct Case {
        int speed;
        int x;
    };
    // Speed 3 is the ordinary case. Speeds 0 and -5 must still end the animation and reach the
    // same final state. The last case puts the module at x 2, where a move to the left has no
    // room.
    for (const Case& c : {Case{3, 30}, Case{0, 30}, Case{-5, 30}, Case{1, 2}}) {
        SCOPED_TRACE(c.speed);
        GetAppOptions()->m_animateModules = true;
        GetAppOptions()->m_moduleAnimationSpeed = c.speed;
        CInstCustom* m = AddModule(Root(), "M", c.x, 4);
        auto* front = Add<CInstModStart>(m, kModuleGui);
        Add<CInstModStart>(m, kPropsGui);
        CRecordingView view;
        view.m_selected = m;
        view.m_zoom = Root()->GetZoom();
        // The client ends 10 grid units right of the module, while the properties panel is 20
        // wide. At x 30 the window reaches to 40 and the panel would need about 50, so the module
        // has to move left by roughly 10.
        view.m_client = RECT{0, 0, int(view.m_zoom * float(c.x + 10)), 1000};
        // The view is a local of this loop pass and the synth keeps a bare pointer to it, so the
        // pointer must be cleared before the pass ends.
        m_synth->m_pView = &view;

        m->ToggleProperties();
        EXPECT_TRUE(m->ShowsPropertiesPanel());
        EXPECT_FALSE(view.m_repaints.empty());
        // The applied shift is remembered in the module, because closing the properties panel must
        // add back exactly this amount. It returns to 0 once that is done.
        const int shifted = m->m_nPropsShiftX;
        if (c.x > 20)
            EXPECT_GT(shifted, 0) << "moved left so that the wide panel fits";
        else
            EXPECT_EQ(shifted, 0) << "no room to move left";
        EXPECT_EQ(m->GetX(), c.x - shifted);

        m->ToggleProperties();
        EXPECT_EQ(m->m_pGuiStart, front);
        EXPECT_EQ(m->GetX(), c.x);
        EXPECT_EQ(m->m_nPropsShiftX, 0);
        m_synth->m_pView = nullptr;
        // Each case starts with a root that holds no module from the case before.
        Root()->GetContents()->DeleteInst(m);
    }
}

TEST_F(ModulePanelTest, ModuleOutsideTheShownViewSwitchesAtOnce) {
    GetAppOptions()->m_animateModules = true;
    GetAppOptions()->m_moduleAnimationSpeed = 3;
    CInstCustom* outer = AddModule(Root(), "Outer", 2, 2);
    CInstCustom* m = AddModule(outer, "M", 30, 4);
    Add<CInstModStart>(m, kModuleGui);
    CInst* props = Add(m, kPropsGui);
    CRecordingView view;
    // The view shows the root's box, so a module inside Outer is not part of what is on screen.
    view.m_selected = Root();
    view.m_zoom = Root()->GetZoom();
    // Only 40 pixels wide, with the module at x 30, so the zero shift below does not come from the
    // panel happening to fit.
    view.m_client = RECT{0, 0, 40, 1000};
    m_synth->m_pView = &view;

    m->ToggleProperties();
    EXPECT_EQ(m->m_pGuiStart, props);
    EXPECT_TRUE(view.m_repaints.empty()) << "nothing of the shown view changes";
    EXPECT_EQ(m->m_nPropsShiftX, 0);
    EXPECT_EQ(m->GetX(), 30);
    m_synth->m_pView = nullptr;
}

TEST_F(ModulePanelTest, CursorUsesTheModulesOwnZoomAtTheRoot) {
    CInstCustom* root = Root();
    EXPECT_EQ(root->GetCursorAt(5.0f, 5.0f), 0) << "no panel";
    auto* gui = Add<CInstModStart>(root, kModuleGui);
    ASSERT_EQ(root->m_pGuiStart, gui);
    // Cleared before SetPanelArea, so that the area keeps the values given there; the drawing
    // tests do the same in Build.
    gui->m_flags = 0;
    root->m_x = 2;
    root->m_y = 2;
    root->SetZoom(10.0f);
    root->SetPanelArea(1.0f, 1.0f, 4.0f, 2.0f);
    CSymbol symbol;
    symbol.AddInput(ctView, 0, 1, "");
    auto* probe = new CCursorProbe(m_synth.get(), root, &symbol);
    root->GetContents()->AddInst(probe);
    auto* link = new CLink(root);
    // The question for a cursor and the mouse press both travel along this link, from the Module
    // GUI's view output to the element connected to it.
    link->SetOutput(gui->GetOutput(0));
    link->SetInput(probe->GetInput(0));
    root->GetContents()->AddLink(link);

    // Pixel (40, 35) is grid (2, 1.5) from the module: (1, 0.5) inside the area.
    EXPECT_EQ(root->GetCursorAt(40.0f, 35.0f), 7);
    EXPECT_FLOAT_EQ(probe->m_asked.first, 1.0f);
    EXPECT_FLOAT_EQ(probe->m_asked.second, 0.5f);
    // Pixel 200 is grid 20, which is 17 inside the area's left edge, while the area is 4 wide. The
    // next check gives 0.5 - 2 - 1 = -2.5, above its top.
    EXPECT_EQ(root->GetCursorAt(200.0f, 35.0f), 0) << "right of the area";
    EXPECT_EQ(root->GetCursorAt(40.0f, 5.0f), 0) << "above the area";

    // A press reaches the panel in panel units, with the module marked as the press module.
    MouseEventRecord record;
    // Mouse records arrive in the grid units of the parent, not in pixels: (4, 3.5) is the same
    // point as pixel (40, 35) at zoom 10. Taking off the module position (2, 2) and the area
    // origin (1, 1) leaves (1, 0.5).
    record.kind = kMouseLeftDown;
    record.x = 4.0f;
    record.y = 3.5f;
    root->MouseEvent(&record);
    EXPECT_EQ(probe->m_pressModule, root);
    EXPECT_FLOAT_EQ(probe->m_mouse.first, 1.0f);
    EXPECT_FLOAT_EQ(probe->m_mouse.second, 0.5f);
    EXPECT_FLOAT_EQ(record.x, 4.0f) << "given back as it came";
    EXPECT_EQ(m_synth->m_pMouseModule, nullptr) << "only for the time of the call";
    // The probe was built from a symbol local to this test, while the root lives on until
    // TearDown, so the probe must go first.
    root->GetContents()->DeleteInst(probe);
}

// ---- Stream ------------------------------------------------------------------------------------------

TEST_F(ModulePanelTest, PanelModesRoundTrip) {
    struct Case {
        const char* name;
        bool props, front, showProps;
        bool hidePanel;
    };
    const Case cases[] = {
        {"0 plain box", false, true, false, true},
        {"1 properties only", true, false, true, false},
        {"2 front panel", false, true, false, false},
        {"3 properties over front", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstCustom* m = AddModule(Root());
        if (c.front)
            Add(m, kModuleGui, 2, 2);
        if (c.props)
            Add(m, kPropsGui, 2, 8);
        // Without a front panel the properties panel can already be the one shown, and toggling
        // would then close it.
        if (c.showProps && m->m_pGuiStart != m->GetPropertiesGui())
            m->ToggleProperties();
        if (c.hidePanel)
            m->TogglePanel();
        // Set by hand to a value other than 0, so that the comparison after reading shows it
        // really went through the stream.
        if (c.showProps)
            m->m_nPropsShiftX = 3;
        // The expected state is taken from the live module before saving, so the comparison is
        // between original and copy, not with the table.
        const bool showsProps = m->ShowsPropertiesPanel();
        const bool shows = m->m_pGuiStart != nullptr;
        const bool hasFront = m->m_pFrontGuiStart != nullptr;

        CInstCustom* back = Read(Save(m));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->ShowsPropertiesPanel(), showsProps);
        EXPECT_EQ(back->m_pGuiStart != nullptr, shows);
        EXPECT_EQ(back->m_pFrontGuiStart != nullptr, hasFront);
        // In the plain box case nothing is shown, yet the front panel must still be remembered, or
        // a later toggle would have nothing to open.
        if (hasFront) {
            EXPECT_EQ(back->m_pFrontGuiStart, back->GetFrontGui());
        }
        EXPECT_EQ(back->m_nPropsShiftX, showsProps ? 3 : 0);
    }
}

TEST_F(ModulePanelTest, AutomaticPartsRoundTripWithTheReceiverPosition) {
    CInstCustom* m = AddModule(Root());
    m->SwitchAutoGuiOn();
    m->SwitchAutoPGuiOn();
    // Any value but the default would do; it shows that the hidden receiver's position is written
    // and read back.
    static_cast<CWirelessInBase*>(m->GetAutoGuiReceiver())->m_order = 5;
    CInstCustom* back = Read(Save(m));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->HasPanelWiring());
    EXPECT_TRUE(back->HasPropsWiring());
    EXPECT_EQ(static_cast<CWirelessInBase*>(back->GetAutoGuiReceiver())->m_order, 5);
    EXPECT_EQ(back->GetAutoPGuiTransmitter()->m_caption, "Properties");

    // A record cut inside the parts' data fails cleanly and keeps nothing.
    std::vector<BYTE> cut = Save(m);
    cut.resize(cut.size() - 8);
    CMemFile file(cut);
    CArchive ar(&file, CArchive::load);
    CString why;
    CScopedMessageRecorder messages;
    // Called directly because Read expects an empty reason. The result must be null, not a
    // half-read module.
    EXPECT_EQ(ReadModuleRecord(ar, 108, m_synth.get(), Root(), why), nullptr);
    EXPECT_FALSE(why.IsEmpty());

    // Switched off, the parts are not written.
    back->SwitchAutoGuiOff();
    back->SwitchAutoPGuiOff();
    CInstCustom* again = Read(Save(back));
    // Null, not merely off: a module read from such a record has no parts object at all.
    EXPECT_EQ(again->m_pPanelWiring, nullptr);
    EXPECT_EQ(again->m_pPropsWiring, nullptr);
}

TEST_F(ModulePanelTest, OlderPartRecordsReadTheirOwnFields) {
    // The parts' record alone, as each version wrote it.
    CInstCustom* m = AddModule(Root());
    m->SwitchAutoGuiOn();
    CMemFile guiOnly;
    {
        // The inner block ends the archive before the bytes are taken from the memory file. The
        // same holds for the transmitter below.
        CArchive ar(&guiOnly, CArchive::store);
        m->m_pPanelWiring->m_pGui->SaveData(ar);
    }
    CMemFile transmitter;
    {
        CArchive ar(&transmitter, CArchive::store);
        m->m_pPanelWiring->m_pTransmitter->SaveData(ar);
    }
    struct Case {
        WORD version;
        bool order, transmitterData;
    };
    // The versions sit on both sides of each change: 60 holds the GUI data alone, 61 adds the
    // receiver's order, 100 is still without transmitter data and 101 is the first to carry it.
    for (const Case& c :
         {Case{60, false, false}, Case{61, true, false}, Case{100, true, false}, Case{101, true, true}}) {
        SCOPED_TRACE(c.version);
        std::vector<BYTE> bytes = guiOnly.Data();
        if (c.order) {
            // The order is a 16-bit value with the low byte first, so the bytes 7 and 0 read back
            // as 7.
            bytes.push_back(7);
            bytes.push_back(0);
        }
        if (c.transmitterData)
            bytes.insert(bytes.end(), transmitter.Data().begin(), transmitter.Data().end());
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        // All cases load into the same module, so the order is reset; otherwise a 7 left by an
        // earlier case could hide one that was not read.
        static_cast<CWirelessInBase*>(m->GetAutoGuiReceiver())->m_order = 0;
        m->m_pPanelWiring->Load(ar, c.version);
        // Nothing may be left over: in a full stream, a part that reads too little or too much
        // would shift every field after it.
        EXPECT_EQ(ar.Remaining(), 0u);
        EXPECT_EQ(static_cast<CWirelessInBase*>(m->GetAutoGuiReceiver())->m_order, c.order ? 7 : 0);
    }
}

TEST_F(ModulePanelTest, PartsAnnouncedBesideAFrontPanelOfItsOwnAreReadSuspended) {
    CInstCustom* m = AddModule(Root());
    m->SwitchAutoGuiOn();
    // A Module GUI that never attached: the record carries both it and the parts.
    auto* own = new CInstModStart(m_synth.get(), m, SymbolTable[kModuleGui], 3, 3, false);
    m->GetContents()->AddInst(own);
    // Adding the unattached GUI did not suspend the parts, so Save writes both. A GUI made by Add
    // would have suspended them.
    ASSERT_TRUE(m->HasPanelWiring());
    std::vector<BYTE> bytes = Save(m);
    bytes.push_back(0xAB); // the next record's first byte must stay unread

    ULONGLONG left = 0;
    CInstCustom* back = Read(bytes, 108, &left);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(left, 1u) << "the parts' record was consumed, nothing more";
    ASSERT_NE(back->m_pPanelWiring, nullptr);
    EXPECT_TRUE(back->m_pPanelWiring->m_bSuspended);
    // Instance 0 is the module's own GUI, since the hidden parts never enter the contents.
    EXPECT_EQ(back->m_pGuiStart, back->GetContents()->GetInst(0)) << "its own Module GUI stays shown";
    back->GetContents()->DeleteInst(back->GetContents()->GetInst(0));
    EXPECT_TRUE(back->HasPanelWiring()) << "the parts come back when it goes";
}

// ---- Drawing -----------------------------------------------------------------------------------------

class ModuleDrawTest : public ModulePanelTest {
protected:
    // The module at (4, 6), zoom 10, box 10 x 6, its bordered front panel in the area (2, 1, 6, 4).
    std::unique_ptr<gfx::Bitmap> Render(bool player, const char* name) {
        // The flag is global and read while drawing, so it is set just for this call and cleared
        // before returning.
        g_isStandaloneExe = player;
        auto bitmap = std::make_unique<gfx::Bitmap>(200, 160);
        gfx::Graphics g(bitmap.get());
        // The background is opaque black, so any pixel that is not black was put there by Draw.
        // The pixel checks of the drawing tests build on this.
        g.Clear(gfx::Color(255, 0, 0, 0));
        m_module->Draw(&g, kZoom, 0, 0);
        bitmap->Save(testenv::ArtefactDir() + "/" + name);
        g_isStandaloneExe = false;
        return bitmap;
    }
    void Build() {
        m_module = AddModule(Root(), "Box", 4, 6);
        Add(m_module, 138, 1, 1); // a module input: one outer connector with its glyph
        m_gui = Add<CInstModStart>(m_module, kModuleGui, 2, 2);
        m_gui->m_flags = 0; // the area stays where it is put
        m_gui->m_panelWidth = 10;
        m_gui->m_panelHeight = 6;
        m_gui->SetArea(2.0f, 1.0f, 6.0f, 4.0f, false);
        // The GUI's size and area were written directly, so the module has to be told to take them
        // over before it is measured or drawn.
        m_module->UpdatePanel();
    }
    // Leaves a little tolerance instead of asking for exact zeros, so faint traces of blending
    // still count as black.
    static bool IsBlack(gfx::Color c) { return c.GetR() < 8 && c.GetG() < 8 && c.GetB() < 8; }
    // Any lit pixel in the rectangle.
    static bool AnyLit(const gfx::Bitmap& b, int x0, int y0, int x1, int y1) {
        // The right and bottom limits are excluded. Rows and columns are in pixels, and the
        // rectangle must lie inside the bitmap.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!IsBlack(b.GetPixel(x, y)))
                    return true;
        return false;
    }

    // Ten pixels to a grid unit. Since Draw is called without an origin, a grid position times
    // kZoom is directly the pixel to look at.
    static constexpr float kZoom = 10.0f;
    CInstCustom* m_module = nullptr;
    CInstModStart* m_gui = nullptr;
};

TEST_F(ModuleDrawTest, PlayerShowsCaptionAndPanelOnlyEditorEveryLayer) {
    Build();
    ASSERT_EQ(m_module->m_pGuiStart, m_gui);
    ASSERT_TRUE(m_module->ShowsBorder());
    // The body does not start at the module's position but is moved by the body offset, so pixel
    // positions on the body must include it.
    const int left = int(kZoom * float(4 + m_module->m_nBodyOffsetX));
    const int top = int(kZoom * float(6 + m_module->m_nBodyOffsetY));

    auto editor = Render(false, "module_box_editor.png");
    auto player = Render(true, "module_box_player.png");
    // Body outside the panel area (its first grid square): filled in the editor only.
    const int bx = left + 5, by = top + 5;
    // This is the middle of the body's first grid square. The panel area starts 2 across and 1
    // down, so the square lies outside it.
    EXPECT_FALSE(IsBlack(editor->GetPixel(bx, by)));
    EXPECT_TRUE(IsBlack(player->GetPixel(bx, by)));
    // Inside the panel area nothing of the body is drawn in either.
    const int px = int(kZoom * (4.0f + 4.0f)), py = int(kZoom * (6.0f + 3.0f));
    // Grid (4, 3) from the module is pixel (80, 90), well inside an area that runs from 2 to 8
    // across and 1 to 5 down. No element is linked to the panel, so the background stays visible.
    EXPECT_TRUE(IsBlack(editor->GetPixel(px, py)));
    EXPECT_TRUE(IsBlack(player->GetPixel(px, py)));
    // Connector glyphs and their shadows at the box's left edge: editor only.
    const int gx = int(kZoom * 4.0f);
    // The strip starts 12 pixels left of the module's position and ends at the body's edge, over
    // the top three grid rows, so it takes in the connector without touching the body.
    EXPECT_TRUE(AnyLit(*editor, gx - int(kZoom) - 2, top, left, top + int(3 * kZoom)));
    EXPECT_FALSE(AnyLit(*player, gx - int(kZoom) - 2, top, left, top + int(3 * kZoom)));
    // The caption above the box in both.
    EXPECT_TRUE(AnyLit(*editor, left, top - int(1.5f * kZoom), left + int(3 * kZoom), top));
    EXPECT_TRUE(AnyLit(*player, left, top - int(1.5f * kZoom), left + int(3 * kZoom), top));
}

TEST_F(ModuleDrawTest, PropertiesButtonAndPlainBox) {
    Build();
    // The properties button of a module with a properties Module GUI: editor only.
    Add(m_module, kPropsGui, 2, 9);
    int rx = 0, ry = 0, rw = 0, rh = 0;
    // Zoom 1 gives the rectangle in grid units; the button is then looked for 2 units in from the
    // right edge and 1 up from the bottom.
    m_module->GetRect(rx, ry, rw, rh, 1.0f);
    const int bx = int(kZoom * (float(rx + rw) - 2.0f)), by = int(kZoom * (float(ry + rh) - 1.0f));
    auto editor = Render(false, "module_box_props_button.png");
    auto player = Render(true, "module_box_props_button_player.png");
    EXPECT_FALSE(IsBlack(editor->GetPixel(bx, by)));
    EXPECT_TRUE(IsBlack(player->GetPixel(bx, by)));

    // Plain box: filled whole.
    m_module->TogglePanel();
    ASSERT_EQ(m_module->m_pGuiStart, nullptr);
    // Rendered as the player on purpose: the player leaves out the body around a panel, but a box
    // without a panel must still be filled there.
    auto plain = Render(true, "module_box_plain_player.png");
    const int cx = int(kZoom * (4.0f + float(m_module->m_nBodyOffsetX) + 1.0f));
    const int cy = int(kZoom * (6.0f + 1.5f));
    EXPECT_FALSE(IsBlack(plain->GetPixel(cx, cy)));
}

} // namespace

namespace {

TEST_F(ModuleDrawTest, BorderlessPanelWithoutViewLinksGetsTheDashedOutline) {
    Build();
    CSymbol symbol;
    symbol.AddOutput(ctBoolean, 4, 1, "");
    auto* hide = new CBooleanSource(m_synth.get(), m_module, &symbol);
    m_module->GetContents()->AddInst(hide);
    auto* link = new CLink(m_module);
    link->SetOutput(hide->GetOutput(0));
    // Input 3 of the Module GUI takes the Boolean that hides the border: true, the source's
    // default, makes ShowsBorder false.
    link->SetInput(m_gui->GetInput(3));
    m_module->GetContents()->AddLink(link);
    ASSERT_FALSE(m_module->ShowsBorder());

    const int left = int(kZoom * float(4 + m_module->m_nBodyOffsetX));
    const int top = int(kZoom * float(6 + m_module->m_nBodyOffsetY));
    // Three grid units down is halfway along the left edge of the 6 high box.
    const int midY = top + int(kZoom * 3.0f);
    auto editor = Render(false, "module_box_borderless.png");
    // The outline is dashed, so a single pixel could fall into a gap. Ten rows and three columns
    // are searched instead.
    EXPECT_TRUE(AnyLit(*editor, left - 1, midY - 5, left + 2, midY + 5)) << "outline on the left edge";
    EXPECT_TRUE(IsBlack(editor->GetPixel(left + 5, top + 5))) << "the body is not filled";

    // No UpdatePanel is needed: the border input is asked again when the module is drawn.
    hide->m_value = false;
    auto bordered = Render(false, "module_box_bordered.png");
    EXPECT_FALSE(IsBlack(bordered->GetPixel(left + 5, top + 5)));
    // As with the cursor probe, the source must go before the local symbol it was built from.
    m_module->GetContents()->DeleteInst(hide);
}

TEST_F(ModuleDrawTest, InputLabelTabs) {
    CInstCustom* m = AddModule(Root(), "Tabs", 4, 4);
    auto* hidden = Add<CInstAllIn>(m, 138, 1, 1);
    auto* named = Add<CInstAllIn>(m, 138, 1, 5, "Freq");
    // The label decides about the tab: "<0>" suppresses it, while an empty label falls back to the
    // caption, here Freq.
    hidden->m_label = "<0>";
    named->m_label = "";
    m->m_nWidth = 8;
    m->m_nHeight = 6;
    m->UpdatePanel();
    // The pixel checks below go by input number, so the order of the two inputs has to be certain
    // first.
    ASSERT_EQ(m->GetModuleInput(0), hidden);
    m_module = m;
    auto image = Render(false, "module_input_tabs.png");
    const float s = kZoom;
    const float x = s * float(4 + m->m_nBodyOffsetX), y = s * float(4 + m->m_nBodyOffsetY);
    // Input i has its tab 2 * i + 2 grid units below the body's top. For i = 1 that is 40 pixels
    // down and 60 pixels in from the left.
    auto tabPixel = [&](int i) {
        return image->GetPixel(int(x + 6.0f * s), int(y + s * (2.0f * float(i) + 2.0f)));
    };
    // The two limits leave a gap: a tab is brighter than 120, the bare body darker than 100.
    EXPECT_GT(tabPixel(1).GetR(), 120) << "a grey tab for the caption";
    EXPECT_LT(tabPixel(0).GetR(), 100) << "no tab for <0>";
}

} // namespace

namespace {

TEST_F(ModuleDrawTest, SyncMarkOnlyWhileNotDragged) {
    CInstCustom* a = AddModule(Root(), "A", 4, 6);
    CInstCustom* b = AddModule(Root(), "B", 30, 6);
    // A module counts as synced when another one shares its id, so B is needed even though only A
    // is drawn.
    a->m_nSyncId = b->m_nSyncId = 5;
    ASSERT_TRUE(a->IsSynced());
    m_module = a;
    const float z = kZoom;
    const float left = z * float(4 + a->m_nBodyOffsetX);
    const float bottom = z * float(6 + a->m_nBodyOffsetY + a->GetBoxHeight());
    // Counts bright pixels in a 12 by 12 square at the body's lower left corner, where the mark is
    // drawn. The limit of 150 keeps the body's own fill out of the count.
    auto litIn = [&](const gfx::Bitmap& image) {
        int lit = 0;
        for (int y = int(bottom - 1.6f * z); y < int(bottom - 0.4f * z); ++y)
            for (int x = int(left + 0.4f * z); x < int(left + 1.6f * z); ++x)
                lit += image.GetPixel(x, y).GetR() > 150 ? 1 : 0;
        return lit;
    };
    auto synced = Render(false, "module_box_synced.png");
    // Bit 4 of m_flags marks the module as being dragged. Only this bit is set and cleared, so the
    // other flags stay as they were.
    a->m_flags |= 4;
    auto dragged = Render(false, "module_box_synced_dragged.png");
    a->m_flags &= BYTE(~4);
    EXPECT_GT(litIn(*synced), 5);
    EXPECT_EQ(litIn(*dragged), 0);
    (void)b;
}

} // namespace

namespace {

TEST_F(ModuleDrawTest, LockAndClosedBadgesInTheEditorOnly) {
    CInstCustom* m = AddModule(Root(), "L", 4, 6);
    m->m_nWidth = 8;
    m->m_nHeight = 4;
    m->UpdatePanel();
    m->SetType543Flag(true);
    m->m_flags |= 16;
    m_module = m;
    const float z = kZoom;
    const float left = z * float(4 + m->m_nBodyOffsetX), top = z * float(6 + m->m_nBodyOffsetY);
    int rx = 0, ry = 0, rw = 0, rh = 0;
    // The rectangle is fetched at zoom 1 and scaled afterwards.
    m->GetRect(rx, ry, rw, rh, 1.0f);
    // Padlock body, and the bar across the closed badge's circle.
    const int lockX = int(left + z), lockY = int(top + 0.375f * z + 0.875f * z * 0.7f);
    const int barX = int(z * (float(rx) + 2.0f)), barY = int(z * (float(ry) + 1.0f));
    auto editor = Render(false, "module_box_badges.png");
    auto player = Render(true, "module_box_badges_player.png");
    // Accepts a small range around 96, since smoothing at the edges can change the value slightly.
    auto grey96 = [](gfx::Color c) { return c.GetR() >= 85 && c.GetR() <= 100; };
    EXPECT_TRUE(grey96(editor->GetPixel(lockX, lockY)));
    EXPECT_TRUE(grey96(editor->GetPixel(barX, barY)));
    // Testing for black would not work here: this module has no panel, and a plain box is filled
    // in the player as well. What must be missing is the badges' grey.
    EXPECT_FALSE(grey96(player->GetPixel(lockX, lockY)));
    EXPECT_FALSE(grey96(player->GetPixel(barX, barY)));
}

} // namespace
