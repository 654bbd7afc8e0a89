#include "platform/plugin/vst_plugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "platform/base/message_sink.h"
#include "platform/ui/application.h"

using namespace vst2;

namespace {

// The two callback requests that show a box: posted, never shown on the caller's thread.
void PostMessageBox(const char* text) {
    CString copy(text);
    PostToGuiThread([copy] { AfxMessageBox(copy); });
}

CVSTPlugin* HostOf(AEffect* effect) {
    return effect ? static_cast<CVSTPlugin*>(effect->user) : nullptr;
}

void CopyText(void* ptr, const char* text) {
    if (ptr)
        std::strcpy(static_cast<char*>(ptr), text);
}

} // namespace

CVSTPlugin::CVSTPlugin(IVstHostOwner* owner) : m_pOwner(owner) {
    m_timeInfo.samplePos = 0.0;
    m_timeInfo.sampleRate = 44100.0;
    m_timeInfo.tempo = 120.0;
    m_timeInfo.timeSigNumerator = 4;
    m_timeInfo.timeSigDenominator = 4;
    m_timeInfo.smpteFrameRate = 1;
}

CVSTPlugin::~CVSTPlugin() { Close(); }

void CVSTPlugin::FreeLibrary() {
    if (m_hInstance)
        dlclose(m_hInstance);
    m_hInstance = nullptr;
    m_pEffect = nullptr;
    m_bLoaded = 0;
}

int CVSTPlugin::Init(const char* path, double sampleRate, int maxBlock) {
    Close();
    m_hInstance = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_hInstance)
        return kNoLibrary;
    void* entry = dlsym(m_hInstance, "VSTPluginMain");
    if (!entry)
        entry = dlsym(m_hInstance, "main");
    if (!entry) {
        FreeLibrary();
        return kNoEntry;
    }
    m_timeInfo.sampleRate = sampleRate;
    m_pEffect = reinterpret_cast<EntryProc>(entry)(&CVSTPlugin::AudioMasterCallback);
    if (!m_pEffect || m_pEffect->magic != kEffectMagic) {
        FreeLibrary();
        return kBadEffect;
    }
    m_pEffect->user = this;
    Dispatch(effOpen, 0, 0, nullptr, 0.0f);
    Dispatch(effSetSampleRate, 0, 0, nullptr, float(sampleRate));
    Dispatch(effSetBlockSize, 0, maxBlock, nullptr, 0.0f);
    Dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    char name[kTextBytes] = {};
    if (Dispatch(effGetEffectName, 0, 0, name, 0.0f) == 0) {
        m_name = NameFromPath(path);
    } else {
        name[kTextBytes - 1] = '\0';
        m_name = name;
    }
    m_bIsSynth = (m_pEffect->flags & effFlagsIsSynth) ? 1 : 0;
    m_nInputs = m_pEffect->numInputs;
    m_nOutputs = m_pEffect->numOutputs;
    m_bLoaded = 1;
    return kOk;
}

void CVSTPlugin::Close() {
    if (m_bLoaded) {
        m_bLoaded = 0;
        m_pEffect->user = nullptr;
        Dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    FreeLibrary();
}

void CVSTPlugin::SetSampleRate(double sampleRate) {
    m_timeInfo.sampleRate = sampleRate;
    if (!m_bLoaded)
        return;
    Dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    Dispatch(effSetSampleRate, 0, 0, nullptr, float(sampleRate));
    Dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
}

VstIntPtr CVSTPlugin::Dispatch(int opcode, int index, VstIntPtr value, void* ptr, float opt) {
    if (!m_pEffect || !m_pEffect->dispatcher)
        return 0;
    return m_pEffect->dispatcher(m_pEffect, opcode, index, value, ptr, opt);
}

float CVSTPlugin::GetParameter(int index) {
    if (!m_pEffect || index < 0 || index >= m_pEffect->numParams || !m_pEffect->getParameter)
        return 0.0f;
    return m_pEffect->getParameter(m_pEffect, index);
}

void CVSTPlugin::GetParameterText(int opcode, int index, char* buffer) {
    if (!m_pEffect || index < 0 || index >= m_pEffect->numParams) {
        std::strcpy(buffer, "Out of range");
        return;
    }
    buffer[0] = '\0';
    Dispatch(opcode, index, 0, buffer, 0.0f);
    buffer[kTextBytes - 1] = '\0';
}

void CVSTPlugin::GetParameterName(int index, char* buffer) { GetParameterText(effGetParamName, index, buffer); }
void CVSTPlugin::GetParameterDisplay(int index, char* buffer) {
    GetParameterText(effGetParamDisplay, index, buffer);
}
void CVSTPlugin::GetParameterLabel(int index, char* buffer) { GetParameterText(effGetParamLabel, index, buffer); }

bool CVSTPlugin::CanDo(const char* text) {
    char copy[kTextBytes] = {};
    std::strncpy(copy, text ? text : "", kTextBytes - 1);
    return Dispatch(effCanDo, 0, 0, copy, 0.0f) > 0;
}

int CVSTPlugin::UpdateDisplay() {
    if (m_pOwner)
        m_pOwner->OnUpdateDisplay();
    return 1;
}

void CVSTPlugin::Process(float** inputs, float** outputs, int frames) {
    if (!m_pEffect)
        return;
    if ((m_pEffect->flags & effFlagsCanReplacing) && m_pEffect->processReplacing)
        m_pEffect->processReplacing(m_pEffect, inputs, outputs, frames);
    else if (m_pEffect->process)
        m_pEffect->process(m_pEffect, inputs, outputs, frames);
    m_timeInfo.samplePos += frames;
}

CString CVSTPlugin::NameFromPath(const char* path) {
    CString name(path);
    const int slash = name.ReverseFind('/');
    if (slash >= 0)
        name = name.Mid(slash + 1);
    const int dot = name.Find('.');
    return dot >= 0 ? name.Left(dot) : name;
}

VstIntPtr CVSTPlugin::AudioMasterCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr /*value*/,
                                          void* ptr, float opt) {
    CVSTPlugin* host = HostOf(effect);
    switch (opcode) {
    case audioMasterAutomate:
        if (host && host->m_pOwner)
            host->m_pOwner->OnAutomate(index, opt);
        return 0;
    case audioMasterVersion:
        return 7;
    case audioMasterCurrentId:
        return 0x616F6678;
    case audioMasterGetTime:
        return host ? reinterpret_cast<VstIntPtr>(&host->m_timeInfo) : 0;
    case audioMasterProcessEvents: {
        auto* list = static_cast<VstEvents*>(ptr);
        if (!list)
            return 1;
        for (VstInt32 i = 0; i < list->numEvents; ++i) {
            const VstEvent* e = EventAt(list, i);
            if (!e || e->type != kVstMidiType)
                continue;
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            const int b0 = static_cast<unsigned char>(m->midiData[0]);
            const int b1 = static_cast<unsigned char>(m->midiData[1]);
            const int b2 = static_cast<unsigned char>(m->midiData[2]);
            if (host && host->m_pOwner)
                host->m_pOwner->SendMidiOut(b0 & 0xF0, b0 & 0x0F, b1 & 0x7F, b2 & 0x7F);
        }
        return 1;
    }
    case audioMasterTempoAt:
        return 960000;
    case audioMasterGetParameterQuantization:
        return 1001;
    case audioMasterNeedIdle:
        return 1;
    case audioMasterGetSampleRate:
        return host ? VstIntPtr(host->m_timeInfo.sampleRate) : 44100;
    case audioMasterGetBlockSize:
        PostMessageBox("audioMasterGetBlockSize");
        return 0;
    case audioMasterWillReplaceOrAccumulate:
        PostMessageBox("audioMasterWillReplaceOrAccumulate");
        return 0;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        CopyText(ptr, "Default");
        return 0;
    case audioMasterGetVendorVersion:
        return 90;
    case audioMasterCanDo: {
        const char* text = static_cast<const char*>(ptr);
        if (text && (std::strcmp(text, "sendVstEvents") == 0 || std::strcmp(text, "sendVstMidiEvent") == 0))
            return 1;
        return -1;
    }
    case audioMasterGetLanguage:
        return 1;
    case audioMasterUpdateDisplay:
        return host ? host->UpdateDisplay() : 0;
    default:
        return 0;
    }
}
