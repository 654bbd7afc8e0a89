#include "io/audio_midi/audio_out_base.h"

#include <algorithm>
#include <cstring>

#include "asm/disasm.h"
#include "common/code_buffer.h"
#include "engine/program_emit.h"
#include "engine/sound_process.h"
#include "engine/stream_schedule.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/arena/trampoline.h"
#include "platform/base/message_sink.h"

namespace {

// Per-sample program: stage 2, then 1, then 3 of every root; init program: stage 0.
constexpr int kMainStages[] = {2, 1, 3};
constexpr int kInitStages[] = {0};
constexpr int kCounterWrap = 1000000000;

const char* const kCodeTooLong =
    "The audio code in a mono section has exceeded the limit. Please report to the support team";
const char* const kInitCodeTooLong =
    "The stage(0) audio code in a mono section has exceeded the limit. Please report to the support team";

// A code buffer of 16 zero bytes that starts as a lone 'ret'.
void MakeStub(BYTE** buffer, int* capacity) {
    GrowCodeBuffer(buffer, capacity, 16);
    if (*buffer && *capacity > 0)
        (*buffer)[0] = kLoneRet;
}

} // namespace

CInstAudioOutBase::CInstAudioOutBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                     int channels, int frames)
    : CInstOptionSelector(synth, parent, symbol, x, y), m_maxChannels(channels), m_bufferFrames(frames),
      m_channelData(size_t(channels) * size_t(frames), 0.0f) {
    m_alignLeft = 0;
    m_showLink = 0;
    m_linkColour = gfx::Color::MakeARGB(255, 128, 128, 255);
    m_selectedColour = gfx::Color::MakeARGB(255, 0, 0, 128);
    // Even without an engine both programs exist (as a lone 'ret'), so nothing runs past them.
    MakeStub(&m_code, &m_codeCapacity);
    MakeStub(&m_initCode, &m_initCodeCapacity);
}

CInstAudioOutBase::~CInstAudioOutBase() {
    CSynth* synth = GetSynth();
    if (synth) {
        synth->ForgetTriggersAfterUnlock(this);
        synth->Lock();
    }
    m_compiled = 0;
    if (m_section) {
        CSoundProcess* section = m_section;
        m_section = nullptr;
        if (synth && synth->m_closing) {
            // The engine's teardown deletes the components in any order: the value outputs that
            // mirror into the area (each leaves the list when it goes first) let go of it now.
            CArray<CInstOutput*> outputs;
            outputs.vec().swap(section->m_valueOutputs.vec());
            for (CInstOutput* o : outputs)
                o->DetachProcess(section);
            delete section;
        } else {
            section->DetachAll(nullptr);
        }
    }
    FreeCodeBuffer(&m_code, &m_codeCapacity);
    FreeCodeBuffer(&m_initCode, &m_initCodeCapacity);
    if (synth)
        synth->Unlock();
}

void CInstAudioOutBase::ClearChannels() {
    std::fill(m_channelData.begin(), m_channelData.end(), 0.0f);
}

void CInstAudioOutBase::SendCode() {
    // A build that runs inside another (the engine's relink of every section) still holds the
    // audio lock here: the trigger waits for its release.
    if (GetOutputCount() > 0 && GetSynth())
        GetSynth()->TriggerAfterUnlock(GetOutput(0));
}

float* CInstAudioOutBase::SourceOf(int i) {
    CInstInput* input = GetInput(i);
    BYTE* data = m_section ? m_section->GetData() : nullptr;
    // An unlinked input reports offset 0, the start of the voice group's header: silence instead.
    if (!input || !data || input->GetLinkCount() == 0 || input->GetType() == ctTemplate)
        return nullptr;
    const int offset = input->R2L_GetOffset();
    if (offset < kFirstFreeOffset || offset + 4 > m_section->GetDataSize())
        return nullptr;
    return reinterpret_cast<float*>(data + offset);
}

void CInstAudioOutBase::UpdateSources() {
    const int n = std::min(GetInputCount(), m_maxChannels);
    m_channelSources.assign(size_t(m_maxChannels), nullptr);
    for (int i = 0; i < n; ++i)
        m_channelSources[size_t(i)] = SourceOf(i);
}

bool CInstAudioOutBase::BuildPrograms(CSynth* synth, int version, CSoundProcess* init) {
    BYTE* data = m_section ? m_section->GetData() : nullptr;
    // As the build's schedule has this output's program.
    const std::unique_ptr<CStreamProgramGate> gate = synth->StreamSchedule()->MainGate(this, version);
    const CStreamGateScope scope(gate.get());
    auto roots = [this, synth, &gate, version, data](int stage, BYTE* code, int* length) {
        if (gate)
            gate->RunLoops(DataAreaContext(data), stage, code, length);
        for (int i = 0; i < GetInputCount(); ++i)
            GetInput(i)->R2L_Compile(version, DataAreaContext(data), stage, code, length);
        synth->CompileMonoToFloats(version, data, stage, code, length);
        synth->CompileMonoToGraphs(version, data, stage, code, length);
        if (gate)
            gate->RunRoots(DataAreaContext(data), stage, code, length);
    };
    if (gate && init)
        gate->InitRoots(init);
    bool fitted = false;
    GrowCodeBuffer(&m_code, &m_codeCapacity, GetMaxCodeSize());
    m_codeSize = EmitCodeFunction(m_code, m_codeCapacity, kMainStages, 3, roots, &fitted);
    // A program that did not fit stays a lone 'ret' at full size and never runs.
    const bool mainFits = FinishCodeBuffer(&m_code, &m_codeCapacity, fitted ? m_codeSize : m_codeCapacity + 1,
                                           kCodeTooLong);
    GrowCodeBuffer(&m_initCode, &m_initCodeCapacity, GetMaxCodeSize());
    m_initCodeSize = EmitCodeFunction(m_initCode, m_initCodeCapacity, kInitStages, 1, roots, &fitted);
    const bool initFits = FinishCodeBuffer(&m_initCode, &m_initCodeCapacity,
                                           fitted ? m_initCodeSize : m_initCodeCapacity + 1, kInitCodeTooLong);
    return mainFits && initFits;
}

void CInstAudioOutBase::AllocateProgramOffsets(int version, int* offset) {
    for (int i = 0; i < GetInputCount(); ++i)
        GetInput(i)->R2L_AllocateOffsets(version, offset);
}

void CInstAudioOutBase::CompileSection() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // One layout serves every program that runs: outside the engine's build of them all, this
    // output asks for that build, which compiles it here over the layout.
    if (!synth->m_buildingPrograms) {
        synth->BuildAllPrograms(false, synth->m_pSoundProcess != nullptr, this);
        return;
    }
    synth->Lock();
    ClearChannels();
    OnCompileStart();
    m_layoutId = synth->m_layoutId;
    // A wave of its own: another program built over the same layout emits a component both run.
    const int version = synth->NextTriggerId();
    m_compiled = 0;
    if (m_code)
        m_code[0] = kLoneRet;
    if (m_initCode)
        m_initCode[0] = kLoneRet;

    // Every program's area holds the whole layout: the sections' slots, then every program's.
    m_dataSize = std::max(synth->m_layoutEnd, kFirstFreeOffset);

    CSoundProcess* old = m_section;
    m_section = new CSoundProcess(synth, m_dataSize);
    if (old)
        old->DetachAll(nullptr);
    m_sampleCounter = 0;
    if (DWORD* active = m_section->LaneSlot<DWORD>(kActiveOffset, 0))
        *active = 0xFFFFFFFFu;

    const bool fits = BuildPrograms(synth, version, m_section);
    UpdateSources();
    for (int i = 0; i < GetInputCount(); ++i) {
        for (int lane = 0; lane < 4; ++lane)
            GetInput(i)->R2L_InitData(version, m_section, lane);
    }
    for (int lane = 0; lane < 4; ++lane)
        synth->InitMonoToFloatData(version, m_section, lane);
    for (int lane = 0; lane < 4; ++lane)
        synth->InitMonoToGraphData(version, m_section, lane);
    m_compiled = fits ? 1 : 0;
    RunInitCode();
    synth->Unlock();
    SendCode();
}

void CInstAudioOutBase::L2R_ReLink(unsigned id, int) {
    CSynth* synth = GetSynth();
    if (!synth || synth->m_suspendRecompile || int(id) == m_lastRelinkId)
        return;
    // Without a device nothing is built: a program left from the last one stops (the start of a
    // device compiles the section whole), so it never runs over what this relink leaves out.
    if (GetSelectedIndex() < 0) {
        if (m_compiled)
            StopPrograms();
        return;
    }
    m_lastRelinkId = int(id);
    if (!m_section)
        return;
    synth->Lock();
    m_compiled = 0;
    if (m_code)
        m_code[0] = kLoneRet;
    if (m_initCode)
        m_initCode[0] = kLoneRet;
    synth->BeginLayoutCheck(m_layoutId);
    const bool fits = BuildPrograms(synth, int(id));
    // A source linked since the last layout has no slot in the section: lay it out whole instead,
    // before the programs just made can run.
    if (synth->EndLayoutCheck() && m_layoutId >= 0) {
        CompileSection();
        synth->Unlock();
        return;
    }
    UpdateSources();
    m_compiled = fits ? 1 : 0;
    RunInitCode();
    synth->Unlock();
    SendCode();
}

void CInstAudioOutBase::L2R_ReLink(int id, int) {
    if (id == m_lastRetypeId)
        return;
    m_lastRetypeId = id;
    for (int i = 0; i < GetInputCount(); ++i)
        GetInput(i)->R2L_SetInOutType(NextTriggerId(), ctMono);
}

void CInstAudioOutBase::StopPrograms() {
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    m_compiled = 0;
    if (m_code)
        m_code[0] = kLoneRet;
    if (m_initCode)
        m_initCode[0] = kLoneRet;
    if (synth)
        synth->Unlock();
}

void CInstAudioOutBase::RunInitCode() {
    BYTE* data = m_section ? m_section->GetData() : nullptr;
    if (!m_compiled || !m_initCode || !data)
        return;
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    CallCompiledEdi(m_initCode, Addr32(data));
    if (synth)
        synth->Unlock();
}

void CInstAudioOutBase::RunSection(int frames, int channels) {
    frames = std::clamp(frames, 0, m_bufferFrames);
    channels = std::clamp(channels, 0, m_maxChannels);
    BYTE* data = m_section ? m_section->GetData() : nullptr;
    if (!m_code || !data || !m_compiled) {
        ClearChannels();
        return;
    }
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    const size_t stride = size_t(m_bufferFrames);
    CallRegs regs;
    regs.edi = Addr32(data);
    const CCompiledFpuScope fpu;
    for (int f = 0; f < frames; ++f) {
        regs.ecx = std::uint32_t(m_sampleCounter);
        CallCompiled(m_code, regs);
        for (int i = 0; i < channels; ++i) {
            const float* source = size_t(i) < m_channelSources.size() ? m_channelSources[size_t(i)] : nullptr;
            m_channelData[size_t(i) * stride + size_t(f)] = source ? *source : 0.0f;
        }
        ++m_sampleCounter;
    }
    AfterRun(frames);
    if (m_sampleCounter > kCounterWrap)
        m_sampleCounter -= kCounterWrap;
    if (synth)
        synth->Unlock();
}

CString CInstAudioOutBase::R2L_GetString(int, int, int) {
    if (GetSelectedIndex() < 0)
        return "No audio code compiled";
    CString text = CString::Formatted("Data Size=%d\r\nInit Code Size=%d\r\nCode Size=%d\r\n", m_dataSize,
                                      m_initCodeSize, m_codeSize);
    for (int i = 0; i < GetInputCount(); ++i)
        text += CString::Formatted("in%d=%d\r\n", i, GetInput(i)->R2L_GetOffset());
    text += "\r\n";
    text += "***** Init ***** \r\n";
    text += DisassembleCode(m_initCode, std::min(m_initCodeSize, m_initCodeCapacity));
    text += "***** Sample Rate ***** \r\n";
    text += DisassembleCode(m_code, std::min(m_codeSize, m_codeCapacity));
    return text;
}
