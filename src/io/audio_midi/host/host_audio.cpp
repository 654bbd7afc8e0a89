/*
 * Connects a schematic to the host's audio and MIDI. TP In and VST In each own a block of cells in
 * the low arena and generate a small program with the cells' addresses written into it; SetInput
 * fills the buffer and rewinds the read position, and each run of the program outputs one sample
 * and advances it. Mono Out and XMIDI In generate no program: they make themselves known to the
 * engine, which reaches them through its own list or pointer.
 */
#include "io/audio_midi/host/host_audio.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "asm/code.h"
#include "engine/midi_message.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/connector_types.h"
#include "platform/arena/arena.h"

namespace {

// Zeroes the memory and runs no constructor, so T must be a plain struct. A failed allocation
// gives null; the component then has no program and SetInput does nothing.
template <class T> T* NewCells() {
    void* p = ArenaAlloc(sizeof(T));
    if (!p)
        return nullptr;
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

// The engine is going away: its lists are not touched any more.
bool Closing(CSynth* synth) { return !synth || synth->m_closing; }

} // namespace

// ---- TP In ---------------------------------------------------------------------------------

CInstTPIn::CInstTPIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y), m_cells(NewCells<Cells>()) {
    // The addresses become constants in the program text, so the cells must stay where they are
    // for as long as the program exists.
    if (m_cells) {
        const int pos = int(Addr32(&m_cells->readPos));
        const int left = int(Addr32(m_cells->left));
        const int right = int(Addr32(m_cells->right));
        CString t;
        // The shift turns the sample position into a byte offset for 4-byte floats: position 100
        // reads at left + 400 and right + 400.
        t += CString::Formatted("mov eax,%d;\r\nmov eax,[eax];\r\nshl eax,2;\r\n", pos);
        t += CString::Formatted("push eax;\r\nadd eax,%d;\r\nfld [eax];\r\nfstp out0[0];\r\npop eax;\r\n", left);
        t += CString::Formatted("push eax;\r\nadd eax,%d;\r\nfld [eax];\r\nfstp out1[0];\r\npop eax;\r\n", right);
        t += CString::Formatted("mov eax,%d;\r\ninc [eax];\r\n", pos);
        // The position wraps after the increment: 16383 becomes 16384, which is not below the
        // limit, and is set to 0.
        t += CString::Formatted("push ebx;\r\nmov ebx,%d;\r\nmov eax,%d;\r\nmov eax,[eax];\r\ncmp eax,ebx;\r\njl end;"
                                "mov eax,%d;\r\nmov [eax],0;\r\nend:pop ebx;\r\n",
                                kHostInputFrames, pos, pos);
        m_codeText = t;
        BuildCode();
    }
    Register();
}

CInstTPIn::~CInstTPIn() {
    // While the engine is closing its pointer to this component is left as it is.
    if (!Closing(GetSynth()))
        Unregister();
    // The program that embeds the buffers' addresses goes first.
    delete m_pCode;
    // The base class destructor still runs after this one and must not find a deleted pointer.
    m_pCode = nullptr;
    ArenaFree(m_cells);
}

void CInstTPIn::Register() {
    if (CSynth* s = GetSynth()) {
        s->Lock();
        s->m_pHostIn = this;
        s->Unlock();
    }
}

void CInstTPIn::Unregister() {
    if (CSynth* s = GetSynth()) {
        s->Lock();
        // A TP In registered later may have taken the slot, and must keep it.
        if (s->m_pHostIn == this)
            s->m_pHostIn = nullptr;
        s->Unlock();
    }
}

void CInstTPIn::SetInput(const float* pairs, int frames) {
    if (!m_cells)
        return;
    // Limits the copy to the cell arrays. A null pointer or a count of zero or less leaves the old
    // samples in place, yet the position still goes back to 0.
    frames = std::min(frames, kHostInputFrames);
    if (pairs && frames > 0) {
        for (int i = 0; i < frames; ++i) {
            m_cells->left[i] = pairs[2 * i];
            m_cells->right[i] = pairs[2 * i + 1];
        }
    }
    m_cells->readPos = 0;
}

// ---- VST In --------------------------------------------------------------------------------

CInstVstIn::CInstVstIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y), m_cells(NewCells<Cells>()) {
    if (m_cells) {
        const int pos = int(Addr32(&m_cells->readPos));
        // The position itself is never wrapped, only masked when read: 8192 & 8191 is 0, so
        // reading starts over while the counter climbs until SetInput resets it.
        m_codeText = CString::Formatted("mov eax,%d;\r\nmov eax,[eax];\r\nand eax,%d;\r\nshl eax,2;\r\npush eax;\r\n"
                                        "add eax,%d;\r\nfld [eax];\r\nfstp out0[0];\r\npop eax;\r\n"
                                        "mov eax,%d;\r\ninc [eax];\r\n",
                                        pos, kVstInReadFrames - 1, int(Addr32(m_cells->buffer)), pos);
        BuildCode();
    }
    if (CSynth* s = GetSynth())
        s->AddVstInput(this);
}

CInstVstIn::~CInstVstIn() {
    if (!Closing(GetSynth()))
        GetSynth()->RemoveVstInput(this);
    // The program goes before the cells it reads, as in TP In.
    delete m_pCode;
    m_pCode = nullptr;
    ArenaFree(m_cells);
}

void CInstVstIn::SetInput(const float* samples, int count) {
    if (!m_cells)
        return;
    count = std::min(count, kHostInputFrames);
    if (samples && count > 0)
        std::memcpy(m_cells->buffer, samples, size_t(count) * sizeof(float));
    m_cells->readPos = 0;
}

void CInstVstIn::Disconnect() {
    CInstDynBase2::Disconnect();
    if (CSynth* s = GetSynth())
        s->RemoveVstInput(this);
}

void CInstVstIn::Reconnect() {
    CInstDynBase2::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddVstInput(this);
}

// ---- Mono Out ------------------------------------------------------------------------------

CInstMonoExtOut::CInstMonoExtOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* s = GetSynth())
        s->AddMonoExtOut(this);
}

CInstMonoExtOut::~CInstMonoExtOut() {
    if (!Closing(GetSynth()))
        GetSynth()->RemoveMonoExtOut(this);
}

// The two overloads differ only in the type of the id: the unsigned one has the engine rebuild its
// stream code, the signed one sets input 0 to Mono.
void CInstMonoExtOut::L2R_ReLink(unsigned id, int) {
    if (CSynth* s = GetSynth())
        s->RebuildStreamCodeFor(int(id));
}

void CInstMonoExtOut::L2R_ReLink(int, int) {
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), ctMono);
}

void CInstMonoExtOut::Disconnect() {
    CInst::Disconnect();
    if (CSynth* s = GetSynth())
        s->RemoveMonoExtOut(this);
}

void CInstMonoExtOut::Reconnect() {
    CInst::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddMonoExtOut(this);
}

// ---- XMIDI In ------------------------------------------------------------------------------

CInstMidiExtIn::CInstMidiExtIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* s = GetSynth())
        s->m_pMidiExtIn = this;
}

CInstMidiExtIn::~CInstMidiExtIn() {
    // Clears the pointer only if no later XMIDI In has replaced this one; construction and
    // Reconnect take it unconditionally, so the latest wins.
    if (CSynth* s = GetSynth(); s && s->m_pMidiExtIn == this)
        s->m_pMidiExtIn = nullptr;
}

void CInstMidiExtIn::SendMidi(int triggerId, CMidiMessage* message) {
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(triggerId, message);
}

void CInstMidiExtIn::SendAllNotesOff() {
    if (!GetSynth())
        return;
    // Needs an engine and takes a fresh trigger id, whereas SendMidi passes on the id it was
    // given.
    if (CInstOutput* out = GetOutput(0))
        out->L2R_MidiAllNotesOff(NextTriggerId());
}

void CInstMidiExtIn::Disconnect() {
    CInst::Disconnect();
    if (CSynth* s = GetSynth(); s && s->m_pMidiExtIn == this)
        s->m_pMidiExtIn = nullptr;
}

void CInstMidiExtIn::Reconnect() {
    CInst::Reconnect();
    if (CSynth* s = GetSynth())
        s->m_pMidiExtIn = this;
}
