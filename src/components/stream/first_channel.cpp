/*
 * Emits the machine code that runs a section's first voice group and copies its masked lanes to a
 * mono slot in the main data. RebuildGroupTable limits the group count that the emitted loop
 * reads, and R2L_Compile resolves the offsets and assembles the text from FirstChannelText. The
 * code works on two data areas in turn, and ebp decides which one a variable name refers to.
 */
#include "components/stream/first_channel.h"

#include <algorithm>
#include <vector>

#include "asm/snippet_asm.h"
#include "catalogue/component_factory.h"
#include "common/code_buffer.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "platform/arena/arena.h"

namespace {
CInst* Create(const ComponentCreateArgs& a) {
    return new CInstFirstChannelPolyToMono(a.synth, a.parent, a.symbol, a.x, a.y);
}
} // namespace

CString CInstFirstChannelPolyToMono::GetHelpText() {
    return "Takes the only the first channel in a set of multi-channel signals and converts it to one "
           "single channel signal. This allows you to look at only the first note you're playing.";
}

// The base class fills the cells first; the limit has to follow it or it would be overwritten. A
// count of 0 stays 0.
void CInstFirstChannelPolyToMono::RebuildGroupTable() {
    CInstPolyToMono::RebuildGroupTable();
    if (m_pCells)
        m_pCells->count = std::min(m_pCells->count, 1);
}

// ebx counts groups down and indexes the table in 4-byte steps, while esi holds the section code.
// edi keeps the group's data address across the call, since ebp must point there for poly and mask
// and back to the main data for mono. Code address and count are loaded from their cells when the
// code runs, not fixed in the text.
CString CInstFirstChannelPolyToMono::FirstChannelText(BYTE* mainData) const {
    const int main = int(Addr32(mainData));
    const int table = m_pCells ? int(Addr32(m_pCells->table)) : 0;
    const CString body =
        CString::Formatted("dec ebx;mov ebp,%d;mov eax,%d;add eax,ebx;add eax,ebx;add eax,ebx;"
                           "add eax,ebx;mov eax,[eax];mov edi,eax;call esi;mov ebp,edi;"
                           "movaps xmm0,poly;andps xmm0,mask;mov ebp,%d;movaps xmm1,mono;"
                           "addps xmm1,xmm0;movaps mono,xmm1;cmp ebx,0;",
                           table, table, main);
    // The closing jump goes back over the body and itself; the skip jumps over both.
    const int back = -MeasureSnippet(body) - 6;
    // The jnz takes 6 bytes and its distance counts from its own end. For a body of 100 bytes,
    // back is -106 and skip is 106, so a count of 0 passes over the loop and leaves mono at the
    // zeros written before it.
    const CString loop = body + CString::Formatted("jnz %d;", back);
    const int skip = MeasureSnippet(loop);
    CString text;
    text += CString::Formatted("push ebp;push ebx;xorps xmm0,xmm0;mov ebp,%d;movaps mono,xmm0;", main);
    text += CString::Formatted("mov eax,%d;mov eax,[eax];mov esi,0;add esi,eax;",
                               m_pCells ? int(Addr32(&m_pCells->code)) : 0);
    text += CString::Formatted("mov eax,%d;mov eax,[eax];mov ebx,eax;cmp ebx,0;jz %d;",
                               m_pCells ? int(Addr32(&m_pCells->count)) : 0, skip);
    text += loop;
    text += CString::Formatted("mov ebp,%d;\npop ebx;pop ebp;", main);
    return GlueOnceAtATime(text, m_pCells);
}

void CInstFirstChannelPolyToMono::R2L_Compile(int id, CString* context, int, BYTE* code, int* length, int) {
    if (id == m_lastCompileId || !length || ReadInsideSection())
        return;
    m_lastCompileId = id;
    // Before the section's first offset allocation there is no group to run.
    if (m_dataSize <= 0)
        return;
    CInstInput* input = GetInputCount() > 0 ? GetInput(0) : nullptr;
    const int polyOffset = input ? input->R2L_GetOffset() : 0;
    if (polyOffset == -1)
        return;
    BYTE* mainData = reinterpret_cast<BYTE*>(context);
    if (!mainData) {
        CSynth* synth = GetSynth();
        CSoundProcess* active = synth ? synth->GetActiveSoundProcess() : nullptr;
        mainData = active ? active->GetData() : nullptr;
    }
    if (!mainData || !m_pCells)
        return;
    // Names and offsets are parallel lists, so both must grow in the same order. poly and mask are
    // offsets into a group's data, mono into the main data.
    CStringArray names;
    std::vector<int> offsets;
    names.Add("poly");
    offsets.push_back(polyOffset);
    names.Add("mono");
    offsets.push_back(m_monoOffset);
    names.Add("mask");
    offsets.push_back(kActiveOffset);
    const CString text = FirstChannelText(mainData);
    // Bounded: code that does not fit is counted, so the build sees the overflow.
    const int before = *length;
    // Without a buffer this only measures. The length is raised only if the assembler left it
    // untouched, so a failed attempt is not counted twice.
    const int capacity = code ? GetMaxCodeSize() : 0;
    if (!code || !AssembleSnippet(text, &names, &offsets, code, length, capacity))
        if (*length == before)
            *length = before + MeasureSnippet(text);
}

void RegisterFirstChannelComponent() {
    RegisterComponentClass("CInstFirstChannelPolyToMono", &Create);
}
