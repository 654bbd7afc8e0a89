/*
 * Turns channel buffers into stream outputs through a small generated program. CompileProgram
 * assembles the text from BuildText into m_code; a build then allocates slots for the outputs and
 * state variables, appends the code to the section being emitted and fills the variables' initial
 * data. Allocation comes first, since it binds the addresses that the later steps use. Each of
 * these steps remembers the id it last served, so consumers that reach the component again in the
 * same wave do not repeat it.
 */
#include "io/audio_midi/audio_in_base.h"

#include <algorithm>
#include <cstring>

#include "asm/stream_asm.h"
#include "common/code_buffer.h"
#include "engine/inst_dyn_base2.h"
#include "engine/program_copy.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "io/audio_midi/audio_out_base.h"
#include "platform/arena/arena.h"

CInstAudioInBase::CInstAudioInBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                   int channels)
    : CInstOptionSelector(synth, parent, symbol, x, y), m_channels(channels) {
    m_alignLeft = 1;
    m_showLink = 0;
    m_linkColour = gfx::Color::MakeARGB(255, 128, 128, 255);
    m_selectedColour = gfx::Color::MakeARGB(255, 0, 0, 128);
    // One block holds the channels one after another, so channel 1 starts 4096 * 4 = 16384 bytes
    // in. If the allocation fails the channel count drops to 0, and BuildText then emits no reads.
    m_buffers = static_cast<float*>(ArenaAlloc(sizeof(float) * size_t(channels) * kBufferFrames));
    if (!m_buffers)
        m_channels = 0;
}

CInstAudioInBase::~CInstAudioInBase() {
    // A section compiled with this program reads and writes these buffers and the read index.
    // The running programs are emitted again without it and play on; an output that does not
    // play keeps the program it built last, and runs nothing until it compiles again.
    const bool compiledIn =
        m_lastCompileIds[1] != -1 || m_lastCompileIds[2] != -1 || m_lastCompileIds[3] != -1;
    if (CSynth* synth = GetSynth(); synth && !synth->m_closing) {
        synth->DropFromPrograms(this);
        // While recompiling is suspended no process counts as playing, so every output this code
        // was compiled into is stopped below.
        CSoundProcess* playing = synth->m_suspendRecompile ? nullptr : synth->GetActiveSoundProcess();
        synth->Lock();
        for (CInst* c : {synth->m_pAsioOut, synth->m_pDirectSoundOut}) {
            auto* out = dynamic_cast<CInstAudioOutBase*>(c);
            if (compiledIn && out && (!playing || out->GetSoundProcess() != playing))
                out->StopPrograms();
        }
        synth->Unlock();
    }
    // Comes after the programs have been dropped or stopped, because emitted code holds the buffer
    // addresses as constants and would otherwise read released memory.
    delete m_code;
    m_code = nullptr;
    ArenaFree(m_buffers);
    m_buffers = nullptr;
}

void CInstAudioInBase::ClearChannels() {
    if (m_buffers)
        std::memset(m_buffers, 0, sizeof(float) * size_t(m_channels) * kBufferFrames);
}

CString CInstAudioInBase::BuildText(int outputs) {
    const unsigned index = Addr32(&m_readIndex);
    CString t;
    t += CString::Formatted("mov eax,%u;\r\n", index);
    t += "mov eax,[eax];\r\n";
    // Frame index to byte offset: frame 10 becomes 40. The offset is pushed and popped around each
    // channel because adding the buffer address overwrites eax.
    t += "shl eax,2;\r\n";
    // Outputs past the channel buffers are not read: they stay at their initial 0.
    for (int i = 0; i < std::min(outputs, m_channels); ++i) {
        t += "push eax;\r\n";
        t += CString::Formatted("add eax,%u;\r\n", Addr32(ChannelBuffer(i)));
        t += "fld [eax];\r\n";
        t += CString::Formatted("fstp out%d[0];\r\n", i);
        t += "pop eax;\r\n";
    }
    // The index advances once, after the last channel, so all channels read the same frame. With a
    // wrap of 4096, index 4095 becomes 4096, fails the less-than test and returns to 0.
    t += CString::Formatted("mov eax,%u;\r\n", index);
    t += "inc [eax];\r\n";
    t += CString::Formatted("mov eax,%u;\r\n", Addr32(&m_readWrap));
    t += "push ebx;\r\n";
    t += "mov ebx,[eax];\r\n";
    t += CString::Formatted("mov eax,%u;\r\n", index);
    t += "mov eax,[eax];\r\n";
    t += "cmp eax,ebx;\r\n";
    t += "jl end;";
    t += CString::Formatted("mov eax,%u;\r\n", index);
    t += "mov [eax],0;\r\n";
    // The label stands before the pop so that both paths restore ebx.
    t += "end:";
    t += "pop ebx;\r\n";
    return t;
}

void CInstAudioInBase::CompileProgram(int outputs) {
    m_codeText = BuildText(outputs);
    int size0 = 0, size1 = 0, size2 = 0, size3 = 0;
    CStringArray labelNames;
    CWordArray labelPositions;
    int measureStop = -1, stop = -1;
    // The measuring pass supplies the stage sizes that CCode is created with and the label
    // positions that the assembling pass needs.
    const AssStatus measured =
        MeasureCode(m_codeText, size0, size1, size2, size3, labelNames, labelPositions, &measureStop);
    auto* code = new CCode(this, size0, size1, size2, size3);
    const AssStatus status = AssembleCode(m_codeText, code, &labelNames, &labelPositions, 1, &stop);
    if (status != AssStatus::Ok)
        ReportGeneratedCodeFault(m_caption.GetString(), m_codeText, status, stop);
    else if (measured != AssStatus::Ok)
        ReportGeneratedCodeFault(m_caption.GetString(), m_codeText, measured, measureStop);
    // The swap happens under the audio lock, so the old code object is not deleted while another
    // thread holding that lock uses it.
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    delete m_code;
    m_code = code;
    // A new object has no bound variables: the next build binds them again.
    m_lastAllocId = -1;
    if (synth)
        synth->Unlock();
}

void CInstAudioInBase::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!offset)
        return;
    if (id == m_lastAllocId)
        return;
    m_lastAllocId = id;
    m_outputOffsets.RemoveAll();
    // Each output takes 16 bytes, one float for each of four lanes. Starting at 64, two outputs
    // get 64 and 80, the first state variable gets 96, and *offset is left just past the last
    // slot.
    for (int i = 0; i < GetOutputCount(); ++i) {
        if (m_code)
            m_code->SetVarAddress(CString::Formatted("out%d", i), *offset);
        m_outputOffsets.Add(*offset);
        *offset += 16;
    }
    if (!m_code)
        return;
    for (int i = 0; i < m_code->GetVarCount(); ++i) {
        CVar* v = m_code->GetVar(i);
        if (!IsStreamStateVarName(v->m_name))
            continue;
        m_code->SetVarAddress(v->m_name, *offset);
        *offset += 16;
    }
}

// An unknown output, or a call before the first allocation, gives 0, which
// CInstAudioOutBase::SourceOf treats as no source.
int CInstAudioInBase::R2L_GetOffset(int out) {
    return out >= 0 && out < m_outputOffsets.GetSize() ? m_outputOffsets[out] : 0;
}

void CInstAudioInBase::R2L_Compile(int id, CString*, int stage, BYTE* code, int* pos, int) {
    if (stage < 0 || stage > 3 || m_lastCompileIds[stage] == id)
        return;
    // Recorded even when nothing is emitted. The destructor reads entries 1 to 3 to tell whether a
    // program may contain this code.
    m_lastCompileIds[stage] = id;
    if (stage == 0 || !m_code || !pos)
        return;
    CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
    w.Put(m_code->GetStage(stage), m_code->GetStageLength(stage));
    *pos = w.Length();
}

void CInstAudioInBase::EmitProgramCopy(BYTE* mainData, BYTE* code, int* pos) {
    ::EmitProgramCopy(mainData, m_outputOffsets, code, pos);
}

void CInstAudioInBase::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    // The lane is part of the key because a build passes the same id for all four lanes.
    if (id == m_lastInitId && lane == m_lastInitLane)
        return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    BYTE* data = process ? process->GetData() : nullptr;
    if (!m_code || !data || lane < 0 || lane > 3)
        return;
    const int size = process->GetDataSize();
    for (int i = 0; i < m_code->GetVarCount(); ++i) {
        CVar* v = m_code->GetVar(i);
        if (IsStreamInputVarName(v->m_name))
            continue;
        // Skips variables without an address and those whose storage would run past the process's
        // data area.
        if (v->m_nAddress < 0 || v->m_nAddress + v->GetStorageSize() > size)
            continue;
        // Lanes are interleaved floats: a variable at 96 has its lane 2 value at 104.
        v->InitStorage(reinterpret_cast<float*>(data + v->m_nAddress + 4 * lane));
    }
}
