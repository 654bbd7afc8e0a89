// An engine with the test factory of the module tests, a component that writes down what the
// engine asks of it, and one log shared by that component and the installed component calls.
// Engine-wide settings (component calls, application hooks, modes, silence) are restored after
// each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/module_fixture.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace changetest {

inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Type ids of the recording component.
inline constexpr int kRecorder = 900;
inline constexpr int kMidiToVoices = 365;
inline constexpr int kMidiToMultiVoice = 492;

// Writes one byte of its own, asks to be told after loading when it is read, and logs the
// engine's calls with its caption.
class CRecorder : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CRecorder"; }
    void SaveData(CArchive& ar) override { ar << m_value; }
    void LoadData(CArchive& ar, WORD /*version*/) override {
        ar >> m_value;
        Log().push_back("load " + std::string(m_caption.GetString()));
        if (m_onLoad)
            m_onLoad(this);
        RegisterWithSynth();
    }
    void AfterLoad() override { Log().push_back("after-load " + std::string(m_caption.GetString())); }
    void ReleaseVoices() override { Log().push_back("release " + std::string(m_caption.GetString())); }
    void StopPlayback() override {
        if (m_onStop)
            m_onStop(this);
        Log().push_back("stop " + std::string(m_caption.GetString()));
    }

    BYTE m_value = 0;
    // Seen by every recorder, so that a test can look at the engine from inside a call.
    static inline void (*m_onLoad)(CRecorder*) = nullptr;
    static inline void (*m_onStop)(CRecorder*) = nullptr;
};

inline CInst* RecorderFactory(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x,
                              BYTE y) {
    if (typeId == kRecorder || typeId == kMidiToVoices || typeId == kMidiToMultiVoice)
        return new CRecorder(synth, parent, moduletest::Symbols()[typeId], x, y);
    return moduletest::TestFactory(target, synth, parent, typeId, x, y);
}

class ChangeTest : public moduletest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        CInstCustom::SetInstanceFactory(&RecorderFactory);
        MakeSymbol(kRecorder, -1, -1);
        MakeSymbol(kMidiToVoices, -1, -1);
        MakeSymbol(kMidiToMultiVoice, -1, -1);
        m_savedCalls = EngineComponentCalls();
        m_savedHooks = GetEngineAppHooks();
        Log().clear();
        CRecorder::m_onLoad = nullptr;
        CRecorder::m_onStop = nullptr;
    }
    void TearDown() override {
        ModuleTest::TearDown();
        ReplaceEngineComponentCalls(m_savedCalls);
        SetEngineAppHooks(m_savedHooks);
        g_hostMode = 0;
        g_driverState = 0;
        g_asioSilent = 0;
        g_directSoundSilent = 0;
        CRecorder::m_onLoad = nullptr;
        CRecorder::m_onStop = nullptr;
    }

    CSynth& Synth() { return *m_synth; }
    CRecorder* AddRecorder(CInstCustom* module, const char* caption, int typeId = kRecorder) {
        auto* r = Add<CRecorder>(module, typeId);
        r->m_caption = caption;
        return r;
    }
    // Installs table entries over the saved table.
    static void Install(const CEngineComponentCalls& calls) {
        ReplaceEngineComponentCalls(CEngineComponentCalls());
        SetEngineComponentCalls(calls);
    }
    static bool Silent() { return g_asioSilent && g_directSoundSilent; }

    CEngineComponentCalls m_savedCalls;
    CEngineAppHooks m_savedHooks;
    // The binary's application would show a modal box.
    CScopedMessageRecorder m_messages;
};

} // namespace changetest
