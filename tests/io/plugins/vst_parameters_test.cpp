// The VST parameter components linked to a VST Plugin component, with and without a plug-in.
#include <memory>
#include <vector>

#include "io/audio_midi/audio_component_fixture.h"
#include "io/audio_midi/vst_parameters.h"
#include "io/audio_midi/vst_plugin_component.h"
#include "platform/base/archive.h"

namespace {

using audiotest::CValueSource;

// Type ids given to Add together with the class that each one belongs to, such as 140 with
// CInstVst2.
constexpr int kVstPluginId = 140;
constexpr int kCanDoId = 141;
constexpr int kParameterId = 142;
constexpr int kChangeId = 143;

// Output 0 String.
class CTextSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CTextSource"; }
    CString R2L_GetString(int, int, int) override { return m_text; }
    CString m_text;
};

// Adds two things to the audio fixture: a plug-ins folder that points at the test plug-ins, and a
// symbol made by hand for the text source.
class VstParametersTest : public audiotest::AudioComponentTest {
protected:
    void SetUp() override {
        audiotest::AudioComponentTest::SetUp();
        m_previousHooks = GetEngineAppHooks();
        CEngineAppHooks hooks = m_previousHooks;
        hooks.pluginsFolder = [] { return CString(FG_TEST_VST_DIR); };
        SetEngineAppHooks(hooks);
        // The text source exists only in this test, so its symbol is built here and not looked up
        // by id as Add's components are.
        m_textSymbol = std::make_unique<CSymbol>();
        m_textSymbol->m_typeId = 9002;
        m_textSymbol->m_name = "Text";
        m_textSymbol->SetBounds(-1, 0, 8, 4);
        m_textSymbol->AddOutput(1, 6, 1, "");
    }
    void TearDown() override {
        audiotest::AudioComponentTest::TearDown();
        SetEngineAppHooks(m_previousHooks);
        // Text sources hold a raw pointer to this symbol, so it is freed only after the base
        // fixture has been taken down.
        m_textSymbol.reset();
    }
    // A VST Plugin component with the plug-in when named, else one whose saved plug-in is
    // missing (its placeholder output 0 carries the link).
    CInstVst2* Plugin(const char* name) {
        auto* vst = Add<CInstVst2>(kVstPluginId);
        if (name) {
            // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
            // returns a value.
            EXPECT_TRUE(vst->LoadPlugin(name));
        } else {
            CMemFile file;
            CArchive out(&file, CArchive::store);
            // The saved record is written by hand and read back through LoadData, so the component
            // takes its normal loading path with a plug-in name that cannot be found. Types and
            // order must match what LoadData reads.
            out << 0 << CString("Missing") << BYTE(1) << BYTE(1);
            CMemFile in(file.Data());
            CArchive ar(&in, CArchive::load);
            vst->LoadData(ar, 0);
        }
        return vst;
    }
    CTextSource* Text(const char* text) {
        auto* s = new CTextSource(m_synth.get(), Root(), m_textSymbol.get(), 0, 0);
        s->m_text = text;
        Root()->GetContents()->AddInst(s);
        return s;
    }

    CEngineAppHooks m_previousHooks;
    std::unique_ptr<CSymbol> m_textSymbol;
};

TEST_F(VstParametersTest, ParameterReadsThePlugInsRecord) {
    struct Case {
        const char* plugin; // null: component without plug-in; "-": no link at all
        int index;
        float value;
        const char* name;
        const char* display;
        const char* label;
    };
    for (const Case& c : {Case{nullptr, 0, 1.1f, "Test", "2.20", "Hz"}, Case{"Gain", 0, 0.5f, "Gain", "2.00", "x"},
                          Case{"Gain", 1, 0.25f, "Pan", "C", "%"},
                          Case{"Gain", 2, 0.0f, "Out of range", "Out of range", "Out of range"},
                          Case{"-", 0, 0.0f, "", "", ""}}) {
        SCOPED_TRACE(c.index);
        auto* parameter = Add<CInstVstParameter>(kParameterId);
        ASSERT_EQ(parameter->GetInputCount(), 2);
        ASSERT_EQ(parameter->GetOutputCount(), 4);
        // A std::string cannot be built from a null pointer, so null is turned into an empty text
        // before the comparison.
        if (std::string(c.plugin ? c.plugin : "") != "-") {
            Link(Plugin(c.plugin), 0, parameter, 0);
        }
        CValueSource* index = Source();
        Link(index, 1, parameter, 1);
        std::vector<CValueSource*> listeners;
        for (int out = 0; out < 4; ++out) {
            listeners.push_back(Source());
            Link(parameter, out, listeners.back(), 0);
        }
        // Making the links can trigger the listeners too. Clearing here leaves only what the new
        // index causes.
        for (CValueSource* l : listeners)
            l->m_triggers.clear();
        // The plug-in is linked by now, so the new index makes the parameter fetch the record that
        // the checks below read.
        index->SendInt(c.index);
        EXPECT_EQ(parameter->R2L_GetFloat(0, 0), c.value);
        EXPECT_EQ(parameter->R2L_GetString(0, 1, 0), c.name);
        EXPECT_EQ(parameter->R2L_GetString(0, 2, 0), c.display);
        EXPECT_EQ(parameter->R2L_GetString(0, 3, 0), c.label);
        // Asking an output for a type it does not carry gives the empty value: no text from the
        // float output 0 and no number from the name output 1.
        EXPECT_EQ(parameter->R2L_GetString(0, 0, 0), "");
        EXPECT_EQ(parameter->R2L_GetFloat(0, 1), 0.0f);
        // One change of index triggers every output once, not once for each field that changed.
        for (CValueSource* l : listeners)
            EXPECT_EQ(l->m_triggers.size(), 1u);
    }
}

TEST_F(VstParametersTest, ParameterTakesChangesOfItsOwnIndexOnly) {
    auto* parameter = Add<CInstVstParameter>(kParameterId);
    CValueSource* index = Source();
    // Set before linking, so the parameter already finds index 1 when the link is made. No plug-in
    // is linked: the values below come from the calls alone.
    index->m_int = 1;
    Link(index, 1, parameter, 1);
    CValueSource* listener = Source();
    Link(parameter, 0, listener, 0);
    listener->m_triggers.clear();
    // A change for index 0 is not this parameter's, so the value stays 0 and nothing is sent.
    parameter->L2R_SetVstParameter(500, 0, 0.9f, 0);
    EXPECT_EQ(parameter->R2L_GetFloat(0, 0), 0.0f);
    EXPECT_TRUE(listener->m_triggers.empty());
    // The index matches, so the value is taken and the caller's id 501 is passed on to the
    // listener.
    parameter->L2R_SetVstParameter(501, 1, 0.7f, 0);
    EXPECT_EQ(parameter->R2L_GetFloat(0, 0), 0.7f);
    EXPECT_EQ(listener->m_triggers, std::vector<int>{501});
}

TEST_F(VstParametersTest, CanDoSendsAfterLoadAndThenOnlyOnChange) {
    struct Case {
        const char* plugin;
        bool linked;
        bool answer;
    };
    // The third case names a plug-in but never links it, so its answer must be the same as without
    // one.
    for (const Case& c : {Case{nullptr, true, false}, Case{"Gain", true, true}, Case{"Gain", false, false}}) {
        SCOPED_TRACE(c.plugin ? c.plugin : "none");
        auto* canDo = Add<CInstVstCanDo>(kCanDoId);
        ASSERT_EQ(canDo->GetOutputCount(), 2);
        if (c.linked) {
            Link(Plugin(c.plugin), 0, canDo, 0);
        }
        CTextSource* text = Text("bypass");
        Link(text, 0, canDo, 1);
        CValueSource* listener = Source();
        Link(canDo, 1, listener, 0);
        listener->m_triggers.clear();
        // The first answer is sent even when it is false, so a receiver learns it after loading in
        // all three cases.
        canDo->AfterLoad();
        EXPECT_EQ(canDo->R2L_GetBoolean(0, 1), c.answer);
        EXPECT_EQ(listener->m_triggers.size(), 1u);
        // The text is unchanged and so is the answer; the trigger must not be passed on.
        canDo->L2R_TriggerId(700, 1);
        EXPECT_EQ(listener->m_triggers.size(), 1u);
        // Another text that changes the answer is announced with the caller's id.
        text->m_text = c.answer ? "fly" : "bypass";
        canDo->L2R_TriggerId(701, 1);
        // Only a linked, loaded plug-in can answer differently for another text. In the other two
        // cases the answer stays false and the count stays at 1.
        const bool changes = c.linked && c.plugin;
        EXPECT_EQ(listener->m_triggers.size(), changes ? 2u : 1u);
        if (changes) {
            EXPECT_EQ(listener->m_triggers.back(), 701);
        }
    }
}

TEST_F(VstParametersTest, ParameterChangeSendsWhenTheIndexChanges) {
    auto* change = Add<CInstVstParameterChange>(kChangeId);
    CValueSource* listener = Source();
    Link(change, 0, listener, 0);
    struct Step {
        int id, parameter;
        bool sends;
    };
    // The component starts at index 0, so step 1 changes nothing. Step 2 moves to 3 and sends,
    // step 3 repeats 3 and is silent, and step 4 moves to 1 and sends again. The value is 0.5
    // throughout and plays no part.
    for (const Step& s : {Step{1, 0, false}, Step{2, 3, true}, Step{3, 3, false}, Step{4, 1, true}}) {
        SCOPED_TRACE(s.id);
        listener->m_triggers.clear();
        change->L2R_SetVstParameter(s.id, s.parameter, 0.5f, 0);
        EXPECT_EQ(change->R2L_GetInt(0, 0), s.parameter);
        EXPECT_EQ(listener->m_triggers, s.sends ? std::vector<int>{s.id} : std::vector<int>{});
    }
}

} // namespace
