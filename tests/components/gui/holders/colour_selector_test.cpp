// The Colour component (swatch, dialog through the chooser seam, records by version, property
// module), the Index Selector and Settings.
#include <cstdlib>

#include "common/app_options.h"
#include "components/gui/controls/colour_component.h"
#include "components/gui/controls/value_holders.h"
#include "engine/engine_env.h"
#include "holders_fixture.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/jack_client_names.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "platform/ui/colour_chooser.h"
#include "support/jack_server.h"

namespace holderstest {
namespace {

// Drives the Colour, Index Selector and Settings components through mouse presses, option toggles,
// raw record bytes and property modules, then checks the stored state and the trigger ids that
// reach linked probes. The modal dialog is replaced by a lambda, so a press runs to its end inside
// the test. Several tests read the synth's m_codeVersion just before an action, because a fresh
// send is expected to carry exactly that number. The answerer, the app options, the driver state
// and the JACK environment variable outlive a single component, so they are put back after use.
constexpr short kColour = 403, kIndexSelector = 408, kSettings = 167;

// ---- Colour ------------------------------------------------------------------------------------

class ColourTest : public HoldersTest {
protected:
    // The link itself already sends to the probe, so Reset must come after Link. Otherwise the
    // send counts in the tests would start above zero.
    void SetUp() override {
        HoldersTest::SetUp();
        m_colour = Add<CInstColour>(kColour, nullptr, 3, 3);
        m_probe = AddProbe({ctColour});
        Link(m_colour, 0, m_probe, 0);
        Reset(m_probe);
    }
    // The installed lambda captures this fixture, so the earlier answerer goes back in before the
    // fixture is torn down.
    void TearDown() override {
        SetColourAnswerer(m_previous);
        HoldersTest::TearDown();
    }
    // Answers the next dialogs with chosen (OK) or with Cancel when ok is false.
    void Answer(bool ok, COLORREF chosen) {
        // The chosen colour is written to out even when the answer is Cancel, so a cancelled press
        // also proves that the component ignores out unless the dialog returns true.
        ColourAnswerer previous =
            SetColourAnswerer([this, ok, chosen](CColourChooser&, COLORREF initial, COLORREF* out) {
                m_initials.push_back(initial);
                *out = chosen;
                return ok;
            });
        // Only the first call saves what it displaced. On a second call the displaced answerer is
        // this fixture's own lambda, and saving that would lose the one TearDown has to restore.
        if (!m_answering)
            m_previous = previous;
        m_answering = true;
    }
    void Press() {
        MouseEventRecord r;
        r.kind = kMouseLeftDown;
        m_colour->MouseEvent(&r);
    }
    // Only the size of the result means anything: each matching notice adds a null pointer. Tests
    // that need the notice's contents use CColourView instead.
    std::vector<const NMCOLOURCHANGE*> ColourNotices() {
        std::vector<const NMCOLOURCHANGE*> out;
        for (const Notice& n : m_view.notices)
            if (n.id == kColourChangeNotifyId)
                out.push_back(nullptr);
        return out;
    }

    CInstColour* m_colour = nullptr;
    CProbeInst* m_probe = nullptr;
    std::vector<COLORREF> m_initials;
    ColourAnswerer m_previous;
    bool m_answering = false;
};

// Records the colour notices as the window gets them.
class CColourView : public CWnd {
public:
    // Copies the structure while the message is being handled, so a test can still read it after
    // the press has returned. The message then takes its normal way through CWnd.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_NOTIFY && w == kColourChangeNotifyId)
            notices.push_back(*reinterpret_cast<const NMCOLOURCHANGE*>(l));
        return CWnd::WindowProc(message, w, l);
    }
    std::vector<NMCOLOURCHANGE> notices;
};

TEST_F(ColourTest, TheDialogIsAnsweredThroughTheSeamAndOkMakesTheColourOpaque) {
    EXPECT_EQ(m_colour->GetTypeName(), "Colour");
    EXPECT_EQ(m_colour->GetOutput(0)->GetType(), ctColour);
    EXPECT_EQ(m_colour->GetInputCount(), 0);
    // A loaded half-transparent colour keeps its alpha until the user picks one.
    Load(m_colour, Bytes({{0}, {0}, {128, 10, 20, 30}}), 108);
    // The record holds alpha first, then red, green and blue: 128, 10, 20, 30 are 0x80, 0x0A,
    // 0x14, 0x1E, which pack to 0x800A141E.
    EXPECT_EQ(*m_colour->GetOutput(0)->R2L_GetColor(NextId()), 0x800A141Eu);

    Answer(false, RGB(1, 2, 3));
    Press();
    // The dialog opens with the colour without its alpha, as a COLORREF has no place for it. After
    // Cancel the stored value must still have alpha 0x80, so it cannot have been rebuilt from the
    // dialog's colour.
    EXPECT_EQ(m_initials, std::vector<COLORREF>{RGB(10, 20, 30)});
    EXPECT_EQ(m_colour->m_colour, 0x800A141Eu);
    EXPECT_EQ(m_probe->sends, 0);
    EXPECT_TRUE(ColourNotices().empty());

    m_synth->m_pCurrentModule = Root();
    Answer(true, RGB(200, 100, 50));
    const int next = m_synth->m_codeVersion;
    Press();
    // 200, 100, 50 are 0xC8, 0x64, 0x32, and the picked colour gets alpha 0xFF in place of the
    // loaded 0x80.
    EXPECT_EQ(m_colour->m_colour, 0xFFC86432u);
    EXPECT_EQ(m_probe->ids, std::vector<int>{next});
    ASSERT_EQ(ColourNotices().size(), 1u);
    // Other kinds do nothing.
    for (int kind : {kMouseLeftUp, kMouseLeftUpCaptured, kMouseMoveCaptured, kMouseRightDown}) {
        MouseEventRecord r;
        r.kind = kind;
        m_colour->MouseEvent(&r);
    }
    // One entry comes from the cancelled dialog and one from the accepted one, so none of the four
    // other mouse kinds opened a third.
    EXPECT_EQ(m_initials.size(), 2u);
}

TEST_F(ColourTest, TheUndoNoticeCarriesOldAndNewRgb) {
    CColourView window;
    ASSERT_TRUE(window.Create(nullptr, RECT{0, 0, 50, 50}));
    // The view's window is the notified one.
    struct View : CTestView {
        CWnd* target = nullptr;
        CWnd* GetWnd() override { return target; }
    } view;
    view.target = &window;
    m_synth->m_pView = &view;
    m_colour->m_colour = 0xFF010203u;
    Answer(true, RGB(9, 8, 7));
    Press();
    // The fixture's view goes back before the next ASSERT, which may leave the test early. The
    // synth would otherwise keep a pointer to a local view that is gone.
    m_synth->m_pView = &m_view;
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_EQ(window.notices[0].component, m_colour);
    EXPECT_EQ(window.notices[0].oldColour, RGB(1, 2, 3));
    EXPECT_EQ(window.notices[0].newColour, RGB(9, 8, 7));
    EXPECT_EQ(window.notices[0].flag, 1);
    // Undo gives the old colour back without sending.
    DWORD old = window.notices[0].oldColour;
    // The edit items are untyped pointers, here to a COLORREF, so old has to live until
    // SetEditItems returns. Undo makes the colour opaque again: RGB(1, 2, 3) becomes 0xFF010203.
    CPtrArray items;
    items.Add(&old);
    m_probe->sends = 0;
    m_colour->SetEditItems(&items);
    EXPECT_EQ(m_colour->m_colour, 0xFF010203u);
    EXPECT_EQ(m_probe->sends, 0);
}

TEST_F(ColourTest, TheSwatchIsTheClickArea) {
    // The hits lie on the corners and in the middle of a box from 1.25 to 3.75 across and from 2
    // to 4 down, so its edges count as inside. Each miss is 0.05 or 0.1 beyond one edge.
    const struct {
        float x, y;
        bool hit;
    } cases[] = {{1.25f, 2.0f, true}, {3.75f, 4.0f, true}, {2.5f, 3.0f, true}, {1.2f, 3.0f, false},
                 {3.8f, 3.0f, false}, {2.5f, 4.1f, false}, {2.5f, 1.9f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(m_colour->MouseClick(c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST_F(ColourTest, RecordsAtVersions53_56And108MatchTheirBytes) {
    const std::vector<BYTE> argb = {128, 10, 20, 30};
    const std::vector<BYTE> item = Bytes({Le(1.0f), Le(2.0f), Le(30), Le(40), Le(5.0f), Le(6.0f)});
    // Up to version 56 the colour comes right after the published byte; at 108 it is last. Version
    // 53 has no byte for the binding, so there a published colour gets one and an unpublished
    // colour does not. Version 56 stores two layout items without a count, while at 108 a count of
    // 1 stands before the single item.
    const struct {
        WORD version;
        std::vector<BYTE> bytes;
        BYTE published;
        bool binding;
        size_t layout;
    } cases[] = {
        {53, Bytes({{1}, argb}), 1, true, 0},
        {53, Bytes({{0}, argb}), 0, false, 0},
        // Version 56: the has-binding byte and the layout follow the colour.
        {56, Bytes({{1}, argb, {1}, item, item}), 1, true, 2},
        {56, Bytes({{0}, argb, {0}}), 0, false, 0},
        {108, Bytes({{1}, {1}, Le(1), item, Le(1), Le(WORD(3)), argb}), 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto* colour = Add<CInstColour>(kColour);
        // Load answers the bytes consumed, so a reader that stops short of the record's end fails
        // here even if the colour came out right.
        EXPECT_EQ(Load(colour, c.bytes, c.version), c.bytes.size());
        EXPECT_EQ(colour->m_colour, 0x800A141Eu);
        EXPECT_EQ(colour->m_isProperty, c.published);
        ASSERT_EQ(colour->m_pBinding != nullptr, c.binding);
        if (colour->m_pBinding) {
            EXPECT_EQ(colour->m_pBinding->m_layout.size(), c.layout);
        }
        // Save writes the current format whatever version was loaded, so only the 108 record can
        // be compared byte for byte.
        if (c.version == 108) {
            EXPECT_EQ(Save(colour), c.bytes);
        }
    }
    // The current record keeps every channel exactly.
    auto* colour = Add<CInstColour>(kColour);
    // Alpha 1 beside channels of 255 and 127 is a hard case: if the colour were stored
    // premultiplied, these channels would be rounded away.
    colour->m_colour = 0x01FF7F00u;
    auto* copy = Add<CInstColour>(kColour);
    Load(copy, Save(colour), 108);
    EXPECT_EQ(copy->m_colour, 0x01FF7F00u);
}

TEST_F(ColourTest, ThePropertyModuleCarriesTheColourBothWays) {
    m_colour->m_colour = 0xFF102030u;
    m_colour->UpdatePropertyBinding();
    ASSERT_NE(m_colour->m_pBinding, nullptr);
    CInstCustom* module = m_colour->m_pBinding->m_pModule;
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->m_caption, "Colour");
    EXPECT_EQ(m_probe->sends, 0);
    const gfx::ARGB* seen = m_colour->m_pBinding->GetModuleColour(NextId());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(*seen, 0xFF102030u);
    // The module's output fires: the component sends with that id, once per id.
    const int id = NextId();
    // The second call has the same id and must be dropped, which is why the probe sees the id
    // once.
    m_colour->m_pBinding->OwnerPropertyTrigger(id);
    m_colour->m_pBinding->OwnerPropertyTrigger(id);
    EXPECT_EQ(m_probe->ids, std::vector<int>{id});
}

TEST_F(ColourTest, TheSwatchFace) {
    m_colour->m_colour = 0xFF2080E0u;
    gfx::Bitmap bitmap(48, 48);
    {
        gfx::Graphics g(&bitmap);
        g.Clear(gfx::Color(255, 255, 255, 255));
        m_colour->DrawFace(&g, 0.0f, 0.0f, 8.0f);
    }
    Keep(bitmap, "colour_swatch");
    // At 8 pixels per unit, pixel (20, 24) is the point (2.5, 3), the middle of the swatch's click
    // area. A face that painted nothing would leave the white background there.
    EXPECT_EQ(bitmap.GetPixel(20, 24), gfx::Color(0xFF2080E0u));
}

// ---- Index Selector ------------------------------------------------------------------------------

class IndexSelectorTest : public HoldersTest {
protected:
    // Input 0 takes the list and input 1 the sort flag. The source for the set text on input 2 is
    // created here but linked only by the test that needs it.
    void SetUp() override {
        HoldersTest::SetUp();
        m_list = AddValueSource(ctString);
        m_sort = AddValueSource(ctBoolean);
        m_set = AddValueSource(ctString);
        m_sel = Add<CInstIndexSelector>(kIndexSelector, nullptr, 10, 2);
        Link(m_list, 0, m_sel, 0);
        Link(m_sort, 0, m_sel, 1);
        m_index = AddProbe({ctInt});
        m_text = AddProbe({ctString});
        Link(m_sel, 0, m_index, 0);
        Link(m_sel, 1, m_text, 0);
        Reset(m_index);
        Reset(m_text);
    }
    std::vector<CString> Options() const {
        std::vector<CString> o;
        for (int i = 0; i < m_sel->m_options.GetSize(); ++i)
            o.push_back(m_sel->m_options[i]);
        return o;
    }

    CValueSource *m_list = nullptr, *m_sort = nullptr, *m_set = nullptr;
    CInstIndexSelector* m_sel = nullptr;
    CProbeInst *m_index = nullptr, *m_text = nullptr;
};

TEST_F(IndexSelectorTest, ListsSortingAndTheSetText) {
    EXPECT_EQ(m_sel->GetTypeName(), "Index Selector");
    // With no options the selection is -1, yet the outputs answer 0 and an empty text, so a reader
    // downstream does not get the -1.
    EXPECT_EQ(m_sel->m_current, -1);
    EXPECT_EQ(m_sel->R2L_GetInt(NextId(), 0), 0);
    EXPECT_EQ(m_sel->R2L_GetString(NextId(), 1, 0), "");
    EXPECT_GE(m_sel->GetRowCount(), 9);

    m_list->text = "b, a ,c";
    m_sel->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(Options(), (std::vector<CString>{"b", "a", "c"}));
    EXPECT_EQ(m_sel->m_current, 0);
    m_sort->boolean = true;
    m_sel->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(Options(), (std::vector<CString>{"a", "b", "c"}));
    // Sort switched off with the same text keeps the order until the text changes.
    m_sort->boolean = false;
    m_sel->L2R_TriggerId(NextId(), 1);
    EXPECT_EQ(Options(), (std::vector<CString>{"a", "b", "c"}));

    Link(m_set, 0, m_sel, 2);
    m_list->text = "a,b,c";
    // The rows run in order and each starts from the index the row before left. The empty text
    // therefore stays at 2 and the unknown "zz" stays at 0.
    const struct {
        const char* set;
        int index;
    } sets[] = {{"c", 2}, {"C", 2}, {"", 2}, {"a", 0}, {"zz", 0}};
    for (const auto& s : sets) {
        m_set->text = s.set;
        m_sel->L2R_TriggerId(NextId(), 2);
        EXPECT_EQ(m_sel->m_current, s.index) << s.set;
    }
    // A shrinking list moves the selection to 0; an empty one to none.
    m_set->text = "";
    // The set text was emptied first so that it cannot choose an option itself. Index 2 then lies
    // outside the two-entry list, whose last index is 1.
    m_sel->m_current = 2;
    m_list->text = "x,y";
    m_sel->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(m_sel->m_current, 0);
    m_list->text = "";
    m_sel->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(m_sel->m_current, -1);
    EXPECT_EQ(m_sel->R2L_GetInt(NextId(), 0), 0);
    EXPECT_EQ(m_sel->R2L_GetString(NextId(), 1, 0), "");
}

TEST_F(IndexSelectorTest, OutputsGoOutOncePerIdAndClicksSendFresh) {
    m_list->text = "a,b,c";
    const int id = NextId();
    m_sel->L2R_TriggerId(id, 0);
    m_sel->L2R_TriggerId(id, 0);
    EXPECT_EQ(m_index->ids, std::vector<int>{id});
    EXPECT_EQ(m_text->ids, std::vector<int>{id});
    EXPECT_EQ(m_text->texts, std::vector<CString>{"a"});

    const int next = m_synth->m_codeVersion;
    m_sel->ToggleOption(2);
    EXPECT_EQ(m_sel->m_current, 2);
    EXPECT_EQ(m_index->ids.back(), next);
    EXPECT_EQ(m_text->texts.back(), "c");
    // A click on the selected option keeps it.
    m_sel->ToggleOption(2);
    // Settings differs here: toggling its selected option again clears the selection to -1.
    EXPECT_EQ(m_sel->m_current, 2);
}

TEST_F(IndexSelectorTest, RecordsAndThePropertyDropList) {
    m_list->text = "a,b,c";
    m_sel->L2R_TriggerId(NextId(), 0);
    m_sel->ToggleOption(1);
    m_sel->UpdatePropertyBinding();
    ASSERT_NE(m_sel->m_pBinding, nullptr);
    CInstCustom* module = m_sel->m_pBinding->m_pModule;
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetInputCount(), 4);
    EXPECT_EQ(m_sel->R2L_GetString(NextId(), 3, 0), "a,b,c");
    EXPECT_EQ(m_sel->m_pBinding->GetModuleOutputValue(NextId()), 1);
    // The module's index holder typed to 2: the selector follows and sends with the module's id.
    CInstEditHolder* inner = nullptr;
    for (int i = 0; i < module->GetContents()->GetInstCount(); ++i)
        if (auto* c = dynamic_cast<CInstEditHolder*>(module->GetContents()->GetInst(i)))
            inner = c;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->m_text, "1");
    CString two = "2";
    CPtrArray items;
    items.Add(&two);
    // This stands for typing into the module. The holder inside sends, and the selector passes the
    // change on under that same id instead of taking a fresh one.
    inner->SetEditItems(&items);
    EXPECT_EQ(m_sel->m_current, 2);
    EXPECT_EQ(m_index->ids.back(), inner->m_lastSentId);
    // A click on the selector reaches the module.
    m_sel->ToggleOption(0);
    EXPECT_EQ(inner->m_text, "0");

    const std::vector<BYTE> saved = Save(m_sel);
    auto* copy = Add<CInstIndexSelector>(kIndexSelector);
    EXPECT_EQ(Load(copy, saved, 108), saved.size());
    EXPECT_EQ(copy->m_current, 0);
    EXPECT_EQ(copy->m_isProperty, 1);
    EXPECT_NE(copy->m_pBinding, nullptr);
    EXPECT_EQ(Save(copy), saved);
}

// ---- Settings ------------------------------------------------------------------------------------

TEST_F(HoldersTest, SettingsAnswersTheSelectedValueAndSendsOnlyOnAClick) {
    auto* s = Add<CInstXSettings>(kSettings);
    ASSERT_EQ(s->GetOptionCount(), 6);
    EXPECT_EQ(s->GetOptionText(2), "ASIO Frames Prefered Size");
    EXPECT_EQ(s->GetRowCount(), 15);
    EXPECT_EQ(s->GetEmptyText(), "<no devices>");
    auto* probe = AddProbe({ctFloat});
    Link(s, 0, probe, 0);
    Reset(probe);
    EXPECT_EQ(s->R2L_GetFloat(NextId(), 0), 0.0f);

    // A record with "Sample Rate" selected answers the engine's rate at once.
    auto* loaded = Add<CInstXSettings>(kSettings);
    // The last integer is the selected option, so loading alone is enough to make the outputs
    // answer, with no click before it.
    Load(loaded, Bytes({Le(12.0f), Le(8.0f), Le(1)}), 108);
    EXPECT_EQ(loaded->m_current, 1);
    EXPECT_EQ(loaded->R2L_GetFloat(NextId(), 0), float(m_synth->GetSampleRate()));
    EXPECT_EQ(loaded->R2L_GetInt(NextId(), 0), int(m_synth->GetSampleRate()));
    EXPECT_EQ(loaded->R2L_GetFloat(NextId(), 1), 0.0f);

    GetAppOptions()->m_defaultZoom = 12.0f;
    const int next = m_synth->m_codeVersion;
    s->ToggleOption(0);
    EXPECT_EQ(probe->ids, std::vector<int>{next});
    EXPECT_EQ(s->R2L_GetFloat(NextId(), 0), 12.0f);
    // The options object is shared, so the zoom is set back for the code that runs later.
    GetAppOptions()->m_defaultZoom = 8.0f;
    // Without a running driver the sizes are 0; a second click clears and sends nothing.
    s->ToggleOption(3);
    EXPECT_EQ(s->R2L_GetFloat(NextId(), 0), 0.0f);
    s->ToggleOption(3);
    EXPECT_EQ(s->m_current, -1);
    // The two sends are the click on option 0 and the first click on option 3.
    EXPECT_EQ(probe->sends, 2);
    EXPECT_EQ(s->R2L_GetFloat(NextId(), 0), 0.0f);
}

TEST_F(HoldersTest, SettingsReadsThePeriodOfARunningJackServer) {
    testenv::JackServer server;
    testenv::JackServer::Options options;
    options.period = 128;
    ASSERT_TRUE(server.Start(options)) << server.Error();
    testenv::UseOwnJackClientNames();
    // JACK clients take their default server from this variable, so it must be set before the
    // drivers are scanned and started.
    setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
    AsioRescanDrivers();
    InstallAudioLayers();
    auto* s = Add<CInstXSettings>(kSettings);
    s->ToggleOption(2);
    EXPECT_EQ(s->R2L_GetFloat(NextId(), 0), 0.0f); // not running yet
    ASSERT_TRUE(AsioStart(0, nullptr));
    g_driverState = 2;
    EXPECT_EQ(s->R2L_GetInt(NextId(), 0), 128);
    s->ToggleOption(4);
    EXPECT_GE(s->R2L_GetInt(NextId(), 0), 128);
    // The driver stops while the server still runs, since the server object lives until the end of
    // the test.
    AsioStopAll();
    g_driverState = 0;
    unsetenv("JACK_DEFAULT_SERVER");
}

} // namespace
} // namespace holderstest
