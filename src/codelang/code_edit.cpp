/*
 * Turns the text typed into a component into runnable code and keeps its connectors, memory layout
 * and saved record in step with that code. Text enters m_source through UpdateSource, SetSource or
 * LoadData, MakeCodeText derives m_codeText from it, and BuildCode compiles that into m_pCode,
 * which the connector, layout and event methods read. Output 0 is extra, so declared output k is
 * connector k + 1. Addresses must be given out before the init walks, which skip variables that
 * have none. Replacing m_pCode and running event handlers both happen under the propagation lock.
 */
#include "codelang/code_edit.h"

#include <algorithm>
#include <cmath>

#include "asm/code.h"
#include "codelang/code_lang.h"
#include "codelang/event_code.h"
#include "common/app_options.h"
#include "engine/engine_env.h"
#include "engine/midi_message.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/draw_helpers.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/gfx/graphics.h"

namespace {

constexpr float kMaxSize = 1000.0f; // grid units; a component box is far smaller

// A declared type as a connector of a component whose stream type is streamType takes it.
int MapDeclaredType(int declared, int streamType) {
    // With a stream type of ctPoly, ctStream becomes ctPoly and ctStreamBoolean becomes
    // ctPolyBoolean. A ctStreamBoolean under any type other than ctPoly or ctMono falls through
    // and stays as declared.
    if (declared == ctStream)
        return streamType;
    if (declared == ctStreamBoolean) {
        if (streamType == ctPoly)
            return ctPolyBoolean;
        if (streamType == ctMono)
            return ctMonoBoolean;
    }
    return declared;
}

// Strips the boolean part and passes other types through unchanged, so applying it twice gives the
// same result as once.
int ValueForm(int type) {
    switch (type) {
    case ctStreamBoolean:
        return ctStream;
    case ctPolyBoolean:
        return ctPoly;
    case ctMonoBoolean:
        return ctMono;
    default:
        return type;
    }
}

// Whatever is neither poly nor mono ends as ctStreamBoolean, so an undecided type such as ctStream
// still gives a boolean type.
int BooleanForm(int type) {
    if (type == ctPoly || type == ctPolyBoolean)
        return ctPolyBoolean;
    if (type == ctMono || type == ctMonoBoolean)
        return ctMonoBoolean;
    return ctStreamBoolean;
}

bool IsStreamDeclared(int declared) {
    return declared == ctStream || declared == ctStreamBoolean;
}

bool Contains(const CStringArray& names, const CString& name) {
    for (int i = 0; i < names.GetSize(); ++i)
        if (names[i] == name)
            return true;
    return false;
}

// Builds the x87 text for one conversion; empty when the destination is not a register.
CString X87Form(bool toInt, const CString& dst, const CString& src) {
    // To an integer, each lane is loaded as a float and stored as an integer; the other direction
    // loads an integer and stores a float.
    const char* load = toInt ? "fld" : "fild";
    const char* store = toInt ? "fistp" : "fstp";
    if (dst.Left(3) != "xmm")
        return CString();
    CString s;
    if (src.Left(3) == "xmm") {
        // The x87 instructions reach only memory, so a register source is spilled to kvIntVarTemp
        // and the result is gathered in kvIntVarTemp2.
        s.Format("movaps kvIntVarTemp,%s; movaps kvIntVarTemp2,%s", src.GetString(), dst.GetString());
        for (int i = 0; i < 4; ++i)
            s.AppendFormat("; %s kvIntVarTemp[%d]; %s kvIntVarTemp2[%d]", load, i, store, i);
        s.AppendFormat("; movaps %s,kvIntVarTemp2", dst.GetString());
    } else {
        // A memory source can be indexed where it is, so one temporary is enough, and it receives
        // the result.
        s.Format("movaps kvIntVarTemp,%s", dst.GetString());
        for (int i = 0; i < 4; ++i)
            s.AppendFormat("; %s %s[%d]; %s kvIntVarTemp[%d]", load, src.GetString(), i, store, i);
        s.AppendFormat("; movaps %s,kvIntVarTemp", dst.GetString());
    }
    // The text has no closing ";", because the caller keeps the one that ended the original
    // instruction.
    return s;
}

} // namespace

// Both windows are made before the component is registered, since SetSource, LoadData and DrawFace
// use them without a null check.
CInstCodeEdit::CInstCodeEdit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    InstallEventCodeHooks();
    m_editWnd = MakeCodeEditWnd(this, m_mode);
    m_viewWnd = MakeCodeEditWnd(this, m_mode);
    RegisterWithSynth();
}

CInstCodeEdit::~CInstCodeEdit() {
    // Connectors that RemoveLastInput and RemoveLastOutput took out of use are owned by the spare
    // lists, so they have to be freed from here.
    for (CInstInput* in : m_spareInputs)
        delete in;
    for (CInstOutput* out : m_spareOutputs)
        delete out;
    m_spareInputs.RemoveAll();
    m_spareOutputs.RemoveAll();
}

// ---- Mode, names, help ------------------------------------------------------------------------

void CInstCodeEdit::SetMode(int mode) {
    // The mode decides how the text is turned into code, but changing it here rebuilds nothing;
    // the next SetSource or UpdateSource works by the new mode.
    m_mode = mode;
    if (auto* w = dynamic_cast<CHeadlessCodeEditWnd*>(m_editWnd.get()))
        w->SetMode(mode);
    if (auto* w = dynamic_cast<CHeadlessCodeEditWnd*>(m_viewWnd.get()))
        w->SetMode(mode);
}

CString CInstCodeEdit::GetTypeName() {
    switch (m_mode) {
    case 0:
        return "Assembler";
    case 2:
        return "Code";
    case 3:
        return "Events";
    default:
        return CString();
    }
}

CString CInstCodeEdit::GetHelpText() {
    if (m_mode == 0)
        return "Allows you to create a component using x86 compatible assembly language.\nInputs and outputs can "
               "be created and code can be written to process input data and send it to the outputs\nWARNING: "
               "incorrect assembler code can cause the application to crash";
    if (m_mode == 2)
        return "Allows you to create a component using our high-level programming language\nInputs and outputs "
               "can be created and code can be written to process input data and send it to the outputs";
    return CString();
}

// ---- Text and code ----------------------------------------------------------------------------

void CInstCodeEdit::SendOutput0() {
    if (!GetSynth())
        return;
    // The fresh id marks this as a new wave, so receivers that drop a repeated id still take it.
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(NextTriggerId());
}

// In mode 0 the source is itself the assembler text, and in mode 2 it is compiled into it. Other
// modes leave m_codeText as it was, because event code is split from the source in RebuildCode.
void CInstCodeEdit::MakeCodeText() {
    if (m_mode == 0) {
        m_codeText = m_source;
    } else if (m_mode == 2) {
        CompileSource();
        SendOutput0();
    }
}

void CInstCodeEdit::CompileSource() {
    m_codeText = CompileCodeToAsm(m_source);
    // The flag describes the latest compile anywhere, and SaveData compiles too, so it is copied
    // at once for BuildCode to use later.
    m_badArraySize = CAssEasyCode::LastStoppedOnArraySize();
}

// Returns the reason for a refusal, or nullptr when the layout fits; no code object also counts as
// fitting. It adds up the space that R2L_AllocateOffsets will hand out: 16 bytes for each output
// plus the storage of the other variables. Two outputs and one variable of 64 bytes make 32 + 64 =
// 96. Inputs cost nothing, since they use the address of their source. Keep the two methods in
// agreement.
const char* CInstCodeEdit::CheckLayout(CCode* code) {
    if (!code)
        return nullptr;
    long long total = 16LL * code->m_outputNames.GetSize();
    for (int i = 0; i < code->GetVarCount(); ++i) {
        CVar* v = code->GetVar(i);
        if (Contains(code->m_inputNames, v->m_name) || Contains(code->m_outputNames, v->m_name))
            continue;
        // A negative size would lower the total and let oversized variables pass, so it is refused
        // by itself. The sum is a long long so that many large sizes can't overflow it.
        const int size = v->GetStorageSize();
        if (size < 0)
            return "a variable has a negative size";
        total += size;
    }
    if (total > kDefaultDataSize - kFirstFreeOffset)
        return "the variables do not fit the data area";
    return nullptr;
}

// Compiles m_codeText and swaps the result in. When the layout or an array size is refused, the
// new object is deleted, the user is told, and the previous m_pCode stays in use.
void CInstCodeEdit::BuildCode() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // The compiled text of a refused array size is a fragment: it is not assembled at all.
    CCode* code = nullptr;
    const char* why = "an array size is out of range";
    // The array size flag is set by the mode 2 compiler, so it is ignored in the other modes.
    if (m_mode != 2 || !m_badArraySize) {
        code = CompileText(m_codeText);
        why = CheckLayout(code);
    }
    if (why) {
        delete code;
        CString text;
        text.Format("The code of \"%s\" is not built: %s.", m_caption.GetString(), why);
        AfxMessageBox(text);
        return;
    }
    // Event runs are waves: they hold the propagation lock while they use the code object.
    CPropagationLock wave;
    // The compile is already done, so the synth lock covers just the swap of the pointer. The
    // propagation lock is taken before the synth lock, as in LoadData; keep that order, since
    // taking them the other way round could deadlock. RebuildCode already holds the propagation
    // lock here, so it has to allow nesting.
    synth->Lock();
    delete m_pCode;
    m_pCode = code;
    synth->Unlock();
}

// With compile false the code object is kept and only the event text is split again, which
// LoadData needs for a stored object. When a compile is refused, the new event text is still
// applied to the old object.
void CInstCodeEdit::RebuildCode(bool compile) {
    CPropagationLock wave;
    if (compile)
        BuildCode();
    if (m_mode == 3 && m_pCode) {
        m_pCode->m_sEventSource = m_source;
        SplitEventCode(m_pCode);
        // The globals are parsed from a field of the code object, so SplitEventCode has to run on
        // that object first.
        ParseEventGlobals(m_pCode->m_sEventGlobals, m_pCode);
        SendOutput0();
    }
}

// Takes the text over from the editor. Without compile-as-you-type, m_source, m_codeText and the
// event handlers still follow the text, but m_pCode is not replaced and the synth is not
// reinitialised.
void CInstCodeEdit::UpdateSource() {
    CPropagationLock wave;
    if (!m_editWnd)
        return;
    m_source = m_editWnd->GetText();
    MakeCodeText();
    const bool asYouType = GetAppOptions() && GetAppOptions()->m_compileAsYouType;
    RebuildCode(asYouType);
    m_editWnd->Recolour();
    if (CSynth* synth = GetSynth()) {
        SendOutput0();
        if (asYouType)
            synth->Reinitialise(true, false, true);
    }
}

// Replaces the text from outside the editor and compiles whatever the compile-as-you-type option
// says. UpdateConnectors comes last because it reads the names and types declared by the new code
// object.
void CInstCodeEdit::SetSource(CString text) {
    CPropagationLock wave;
    m_source = text;
    MakeCodeText();
    m_editWnd->SetText(m_source, true);
    m_viewWnd->SetText(m_source, true);
    RebuildCode(true);
    if (m_editWnd->HasWindow())
        m_editWnd->Recolour();
    if (m_viewWnd->HasWindow())
        m_viewWnd->Recolour();
    SendOutput0();
    UpdateConnectors(false);
}

void CInstCodeEdit::SetEditItems(CPtrArray* items) {
    if (!items || items->GetSize() == 0)
        return;
    // Only the first item is used, and it must point to a CString; the list and its items are not
    // freed here.
    auto* text = static_cast<CString*>(items->GetAt(0));
    if (!text)
        return;
    SetSource(*text);
    // The links are walked after SetSource, so that the walk meets the connectors of the new code.
    L2R_RelinkInLinksChanged(NextTriggerId(), 0);
}

// The record lives on the stack and points to this component and its window, so a notifier must
// not keep its address. The scroll position is copied to the view even when no notifier is set, so
// the drawn face shows the part being edited.
void CInstCodeEdit::NotifyEditor(CString oldText, CString newText, BYTE flag1, BYTE flag2) {
    CCodeEditNotify record;
    record.window = m_editWnd.get();
    record.oldText = oldText;
    record.newText = newText;
    record.component = this;
    record.flag1 = flag1;
    record.flag2 = flag2;
    m_viewWnd->SetFirstVisibleLine(m_editWnd->GetFirstVisibleLine());
    if (const CodeEditNotifier& notify = GetCodeEditNotifier())
        notify(record);
}

// The SSE2 integer conversions rewritten for x87. Bounded: an operand must be followed by ";"
// inside the text, or that occurrence (and every later one) is left as it is.
CString CInstCodeEdit::ConvertSse2ToX87(const CString& source) {
    // An empty result means there was nothing to convert, and SaveData then stores no variant.
    if (source.Find("cvtps2dq") < 0 && source.Find("cvtdq2ps") < 0)
        return CString();
    CString text = source;
    for (const char* mnemonic : {"cvtps2dq", "cvtdq2ps"}) {
        // The fourth letter tells the two apart: "cvtps2dq" has 'p' and makes integers, "cvtdq2ps"
        // has 'd' and makes floats.
        const bool toInt = mnemonic[3] == 'p';
        int pos = 0;
        while ((pos = text.Find(mnemonic, pos)) >= 0) {
            // Nine is the eight letters of the mnemonic plus one separator. In "cvtps2dq
            // xmm0,xmm1;" at position 0 the operands start at 9 and the ";" is at 18, so Mid(9, 9)
            // gives "xmm0,xmm1".
            const int operandStart = pos + 9;
            if (operandStart > text.GetLength())
                break;
            const int end = text.Find(';', operandStart);
            if (end < 0)
                break;
            const CString operands = text.Mid(operandStart, end - operandStart);
            const int comma = operands.Find(',');
            CString dst = comma < 0 ? operands : operands.Left(comma);
            CString src = comma < 0 ? CString() : operands.Mid(comma + 1);
            dst.Trim();
            src.Trim();
            const CString replacement = X87Form(toInt, dst, src);
            // The mnemonic, its separator and the operands up to the ";".
            text = text.Left(pos) + replacement + text.Mid(end);
            // Continues behind the new text and the ";" that follows it, so replaced text is not
            // searched again.
            pos += replacement.GetLength() + 1;
        }
    }
    return text;
}

CString CInstCodeEdit::ConvertSse2ToX87() {
    return ConvertSse2ToX87(m_source);
}

// ---- Connectors -------------------------------------------------------------------------------

int CInstCodeEdit::DeclaredInputType(int in) const {
    // Gives -1 for an input the code does not declare and 0 for a declared one without a recorded
    // type; callers rely on the sign to tell these apart.
    if (!m_pCode || in < 0 || in >= m_pCode->m_inputNames.GetSize())
        return -1;
    return in < m_pCode->m_inputTypes.GetSize() ? m_pCode->m_inputTypes[in] : 0;
}

// Here k counts declared outputs from 0, so callers holding a connector index subtract 1 first.
int CInstCodeEdit::DeclaredOutputType(int k) const {
    if (!m_pCode || k < 0 || k >= m_pCode->m_outputNames.GetSize())
        return -1;
    return k < m_pCode->m_outputTypes.GetSize() ? m_pCode->m_outputTypes[k] : 0;
}

// True for an input whose type is fixed by the code and does not follow the stream type.
// Undeclared inputs give false.
bool CInstCodeEdit::IsDeclaredValueInput(int in) const {
    const int t = DeclaredInputType(in);
    return t >= 0 && !IsStreamDeclared(t);
}

// A connector added while the editor shows this component's module appears at once, but only
// once it is complete: drawn here it would show without its type, its label or the grown box.
void CInstCodeEdit::DrawNewConnector(bool draw) {
    if (draw)
        m_drawNewConnectors = true;
}

void CInstCodeEdit::DrawNewConnectorsNow() {
    if (!m_drawNewConnectors)
        return;
    // Cleared before the view is checked, so a connector added while another module is shown does
    // not cause a late redraw.
    m_drawNewConnectors = false;
    CSynth* synth = GetSynth();
    if (synth && synth->m_pView && GetParent() && GetParent() == synth->m_pCurrentModule)
        synth->m_pView->RedrawComponent(this);
}

void CInstCodeEdit::AddInput(int type, bool draw) {
    CInstInput* input;
    // Spares are taken from the front, where RemoveLastInput puts them. Removing inputs 3 and then
    // 2 leaves 2 in front, so adding two brings both objects back to their old places.
    if (m_spareInputs.GetSize() > 0) {
        input = m_spareInputs[0];
        m_spareInputs.RemoveAt(0);
        input->SetType(type);
    } else {
        input = new CInstInput(this, 0, 2 * GetInputCount() + 3, type);
    }
    // The index is taken before the connector joins the list, when the count is still its own
    // position.
    input->m_index = BYTE(GetInputCount());
    m_inputs.Add(input);
    DrawNewConnector(draw);
}

void CInstCodeEdit::AddOutput(int type, bool draw) {
    CInstOutput* output;
    // Outputs sit just past the right edge. A spare gets its x again because the width may have
    // changed while it was out of use.
    const int x = int(m_width) + 2;
    if (m_spareOutputs.GetSize() > 0) {
        output = m_spareOutputs[0];
        m_spareOutputs.RemoveAt(0);
        output->SetType(type);
        output->m_x = BYTE(x);
    } else {
        // Rows are two units apart: output 0 is at 1 and the first declared output at 3, level
        // with the first input.
        output = new CInstOutput(this, x, 2 * GetOutputCount() + 1, type);
    }
    output->m_index = BYTE(GetOutputCount());
    m_outputs.Add(output);
    DrawNewConnector(draw);
}

void CInstCodeEdit::RemoveLastInput() {
    const int n = GetInputCount();
    if (n == 0)
        return;
    CInstInput* input = GetInput(n - 1);
    // A linked input is kept as ctTemplate so that its link survives. Calling again then meets the
    // same input, so it also shields unlinked inputs in front of it from removal.
    if (input->GetLinkCount() > 0) {
        input->SetType(ctTemplate);
        return;
    }
    m_inputs.RemoveAt(n - 1);
    m_spareInputs.InsertAt(0, input);
}

void CInstCodeEdit::RemoveLastOutput() {
    const int n = GetOutputCount();
    // Output 0 does not belong to the declared outputs and has to stay.
    if (n <= 1)
        return;
    CInstOutput* output = GetOutput(n - 1);
    if (output->GetLinkCount() > 0) {
        output->SetType(ctTemplate);
        return;
    }
    m_outputs.RemoveAt(n - 1);
    m_spareOutputs.InsertAt(0, output);
}

// Makes the connectors match the names and types in m_pCode. LoadData passes keepSurplus so that
// connectors from the record outlast a code object that declares fewer; elsewhere surplus ones are
// removed unless linked.
void CInstCodeEdit::UpdateConnectors(bool keepSurplus) {
    if (!m_pCode)
        return;
    bool changed = false;
    // Output 0 is left out of the count. With 3 declared outputs and 1 present, the loop adds k =
    // 1 and 2 as connectors 2 and 3.
    const int e = GetOutputCount() - 1;
    const int d = m_pCode->m_outputNames.GetSize();
    if (d > e) {
        for (int k = e; k < d; ++k)
            AddOutput(MapDeclaredType(DeclaredOutputType(k), m_streamType), true);
        changed = true;
    } else if (d < e && !keepSurplus) {
        for (int k = 0; k < e - d; ++k)
            RemoveLastOutput();
        changed = true;
    }
    for (int k = 0; k < d; ++k) {
        CInstOutput* out = GetOutput(k + 1);
        if (!out)
            continue;
        out->SetType(MapDeclaredType(DeclaredOutputType(k), m_streamType));
        out->m_index = BYTE(k + 1);
        // The label is more than display text: R2L_GetFloat and the trigger methods look up
        // variables and handlers by it.
        out->m_label = m_pCode->m_outputNames[k];
    }
    const int n = GetInputCount();
    const int g = m_pCode->m_inputNames.GetSize();
    if (g > n) {
        for (int k = n; k < g; ++k)
            AddInput(MapDeclaredType(DeclaredInputType(k), m_streamType), true);
        changed = true;
    } else if (g < n && !keepSurplus) {
        for (int k = 0; k < n - g; ++k)
            RemoveLastInput();
        changed = true;
    }
    for (int k = 0; k < g; ++k) {
        CInstInput* in = GetInput(k);
        if (!in)
            continue;
        const int type = MapDeclaredType(DeclaredInputType(k), m_streamType);
        in->SetType(type);
        in->m_index = BYTE(k);
        in->m_label = m_pCode->m_inputNames[k];
        // Passes the declared type back to whatever feeds this input, each time under a new id.
        in->R2L_SetInOutType(NextTriggerId(), type);
    }
    // MapDeclaredType does not split a boolean stream type, so this call settles the stream
    // connectors. With ctPolyBoolean, a ctStream connector ends as ctPoly and a ctStreamBoolean
    // one as ctPolyBoolean.
    SetStreamType(m_streamType, NextTriggerId());
    // The box grows but does not shrink here. With 3 outputs and 4 inputs it needs 2 * max(3, 5) =
    // 10 units.
    if (changed)
        m_height = std::max(m_height, 2.0f * float(std::max(GetOutputCount(), GetInputCount() + 1)));
    DrawNewConnectorsNow();
}

// Gives one stream type to the connectors declared as streams and leaves the others alone. With an
// id other than -1 the type is also passed on through the inputs; -1 keeps the change inside this
// component.
void CInstCodeEdit::SetStreamType(int type, int id) {
    const int value = ValueForm(type);
    const int boolean = BooleanForm(type);
    for (int k = 0; k + 1 < GetOutputCount(); ++k) {
        const int declared = DeclaredOutputType(k);
        if (declared == ctStream)
            GetOutput(k + 1)->SetType(value);
        else if (declared == ctStreamBoolean)
            GetOutput(k + 1)->SetType(boolean);
    }
    for (int k = 0; k < GetInputCount(); ++k) {
        const int declared = DeclaredInputType(k);
        if (!IsStreamDeclared(declared))
            continue;
        CInstInput* in = GetInput(k);
        const int t = declared == ctStream ? value : boolean;
        in->SetType(t);
        if (id != -1)
            in->R2L_SetInOutType(id, t);
    }
    m_streamType = type;
}

bool CInstCodeEdit::IsOutputStream(short out) {
    return out >= 1 && IsStreamDeclared(DeclaredOutputType(out - 1));
}

void CInstCodeEdit::InputLinksChanged(int in) {
    CPropagationLock wave;
    const int n = GetInputCount();
    // An index past the last input means a spare, counted from the front of the spare list. With 2
    // inputs and in = 3 it is spare 1; two calls of AddInput move spare 0 to index 2 and spare 1
    // to index 3, where the link expects it.
    if (in >= n) {
        const int spare = in - n;
        if (spare < m_spareInputs.GetSize() && m_spareInputs[spare]->GetLinkCount() > 0) {
            while (GetInputCount() <= in)
                AddInput(ctTemplate, true);
        }
    }
    UpdateConnectors(false);
    // Without a code object the inputs added above are complete as they are.
    DrawNewConnectorsNow();
}

void CInstCodeEdit::OutputLinksChanged(int out) {
    if (out < 1 || !IsOutputStream(short(out)))
        return;
    const int id = NextTriggerId();
    // The type is first reset to the undecided ctStream and the stream outputs are then relinked,
    // so that the remaining links can settle it again. One id serves the whole wave.
    SetStreamType(ctStream, id);
    for (int j = 1; j < GetOutputCount(); ++j)
        if (IsOutputStream(short(j)))
            GetOutput(j)->L2R_ReLink(id);
}

// A value input has its type fixed by the code, so a relink is not handed to the base class; the
// source is told the input's type instead.
void CInstCodeEdit::L2R_ReLink(int id, int in) {
    if (!IsDeclaredValueInput(in)) {
        CInstDynBase2::L2R_ReLink(id, in);
        return;
    }
    if (id == m_lastReLinkValueId)
        return;
    m_lastReLinkValueId = id;
    CInstInput* input = GetInput(in);
    input->R2L_SetInOutType(NextTriggerId(), input->GetType());
}

void CInstCodeEdit::R2L_SetInOutType(int id, int type, int out) {
    if (id == m_lastSetTypeId)
        return;
    // The id is stored before the type is passed on, so a wave that comes back through a loop of
    // links stops here.
    m_lastSetTypeId = id;
    if (IsOutputStream(short(out)))
        SetStreamType(type, id);
}

void CInstCodeEdit::AfterLoad() {
    CPropagationLock wave;
    const int id = NextTriggerId();
    for (int k = 0; k < GetInputCount(); ++k)
        if (IsDeclaredValueInput(k))
            L2R_ReLink(id, k);
    // A code object read from the record is kept; otherwise it is compiled now from m_codeText.
    if (!m_bCodeFromFile)
        RebuildCode(true);
}

// ---- The section walks ------------------------------------------------------------------------

void CInstCodeEdit::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!offset)
        return;
    if (PassProgramThrough(id, m_lastCodeAllocId, &m_mainLayoutId, offset))
        return;
    if (id == m_lastCodeAllocId)
        return;
    // Marked before the inputs are walked, so a loop leading back here does not hand out a second
    // set of addresses.
    m_lastCodeAllocId = id;
    if (!m_pCode)
        return;
    // Outputs come first, at 16 bytes each: starting from 64, two outputs get 64 and 80, and the
    // sources continue at 96. They are recorded before the inputs are walked, so a source that
    // feeds back can already ask R2L_GetOffset.
    m_outOffsets.RemoveAll();
    for (int k = 0; k < m_pCode->m_outputNames.GetSize(); ++k) {
        m_pCode->SetVarAddress(m_pCode->m_outputNames[k], *offset);
        m_outOffsets.Add(*offset);
        *offset += 16;
    }
    for (int k = 0; k < GetInputCount(); ++k)
        GetInput(k)->R2L_AllocateOffsets(id, offset);
    for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
        CVar* v = m_pCode->GetVar(i);
        if (Contains(m_pCode->m_inputNames, v->m_name) || Contains(m_pCode->m_outputNames, v->m_name))
            continue;
        m_pCode->SetVarAddress(v->m_name, *offset);
        // A size the build refuses never reaches here; stay safe with a damaged one.
        *offset += std::max(0, v->GetStorageSize());
    }
    // Inputs own no storage. Their names are bound to the slot of the connected source, which is
    // known only once the walk above has reached it.
    for (int k = 0; k < GetInputCount(); ++k) {
        const CString name = k < m_pCode->m_inputNames.GetSize() ? m_pCode->m_inputNames[k] : CString();
        m_pCode->SetVarAddress(name, GetInput(k)->R2L_GetOffset());
    }
}

void CInstCodeEdit::R2L_InitData(int id, CPolySection* collector, int) {
    if (id == m_lastCodeInitId)
        return;
    // Sources are collected before this component's own variables, and the stored id keeps a
    // component reached by several links from being collected twice.
    m_lastCodeInitId = id;
    for (int k = 0; k < GetInputCount(); ++k)
        GetInput(k)->R2L_InitData(id, collector);
    if (!m_pCode || !collector)
        return;
    for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
        CVar* v = m_pCode->GetVar(i);
        // Outputs are included, since they have slots of their own. The collector is handed
        // pointers to variables that m_pCode owns, so they must not be used after the code object
        // is replaced.
        if (Contains(m_pCode->m_inputNames, v->m_name) || v->m_nAddress < 0)
            continue;
        if (v->m_nType == kVarDouble)
            collector->m_doubleVars.Add(v);
        else
            collector->m_floatVars.Add(v);
    }
}

void CInstCodeEdit::R2L_InitData(int id, CSoundProcess* process, int lane, int out) {
    // The same id comes once for each lane, so both the id and the lane have to match before a
    // call counts as repeated.
    if (id == m_lastCodeLaneId && lane == m_lastCodeLane)
        return;
    m_lastCodeLaneId = id;
    m_lastCodeLane = lane;
    for (int k = 0; k < GetInputCount(); ++k)
        GetInput(k)->R2L_InitData(id, process, lane);
    BYTE* data = process ? process->GetData() : nullptr;
    if (m_pCode && data && lane >= 0 && lane < kLaneCount) {
        const int size = process->GetDataSize();
        for (int i = 0; i < m_pCode->GetVarCount(); ++i) {
            CVar* v = m_pCode->GetVar(i);
            if (Contains(m_pCode->m_inputNames, v->m_name) || v->m_nAddress < 0)
                continue;
            // The data area belongs to the process, so each variable is checked against its actual
            // size before anything is written.
            if (v->GetStorageSize() < 0 || v->m_nAddress + v->GetStorageSize() > size)
                continue;
            // Lanes lie 4 bytes apart: a variable at address 64 starts at byte 72 for lane 2.
            v->InitStorage(reinterpret_cast<float*>(data + v->m_nAddress + 4 * lane));
        }
    }
    InitLaneData(id, process, lane, WORD(out));
}

int CInstCodeEdit::R2L_GetOffset(int out) {
    // Output 0 has no slot, so it gives 0, as does an output the last allocation did not cover.
    if (out <= 0 || out - 1 >= m_outOffsets.GetSize())
        return 0;
    return m_outOffsets[out - 1];
}

// ---- Values and events ------------------------------------------------------------------------

float CInstCodeEdit::R2L_GetFloat(int, int out) {
    CInstOutput* o = GetOutput(out);
    if (!m_pCode || !o)
        return 0.0f;
    return m_pCode->GetEventVar(o->GetLabel());
}

CString CInstCodeEdit::R2L_GetString(int, int, int) {
    if (!m_pCode)
        return CString();
    // For event code the text describes the handlers, because m_codeText is not derived from the
    // source in that mode.
    if (m_mode == 3)
        return m_pCode->GetHandlersDebugString();
    return m_codeText;
}

void CInstCodeEdit::L2R_TriggerId(int, int in) {
    CPropagationLock wave;
    CInstInput* input = GetInput(in);
    // The input's label is the name the code declared, which selects the handler. Outside mode 3 a
    // trigger does nothing here.
    if (m_mode == 3 && m_pCode && input)
        m_pCode->OnTrigger(input->GetLabel());
}

// The MIDI form may come from another thread: like any wave it holds the propagation lock, which
// keeps the code object from being replaced (and the connectors from changing) while it runs. A
// handler that pauses returns at once; its rest runs on the code object's event thread.
void CInstCodeEdit::L2R_TriggerId(int, CMidiMessage* message, int in) {
    CPropagationLock wave;
    CInstInput* input = GetInput(in);
    if (m_mode == 3 && m_pCode && input && message)
        m_pCode->OnMidiEvent(input->GetLabel(), BYTE(message->status), BYTE(message->channel),
                             BYTE(message->data1), BYTE(message->data2));
}

// ---- Saved record -----------------------------------------------------------------------------

void CInstCodeEdit::SaveData(CArchive& ar) {
    // The order of the fields is the file format: LoadData reads them in this order, so a new
    // field belongs at the end, behind a version check there.
    CSynth* synth = GetSynth();
    const bool omit = synth && synth->m_omitCodeText;
    const bool variants = synth && synth->m_codeSaveMode;
    ar << BYTE(m_pCode ? 1 : 0);
    if (m_pCode)
        m_pCode->Save(ar);
    // With the source left out, empty texts keep the record's layout. Event code runs from its
    // text (the code object keeps no handlers): that text stays.
    ar << (omit && m_mode != 3 ? CString() : m_source);
    ar << m_width << m_height;
    // Output 0 is not counted, and LoadData adds it back.
    ar << BYTE(GetInputCount()) << BYTE(GetOutputCount() - 1);
    ar << (omit ? CString() : m_codeText);
    ar << BYTE(g_hasSse2);
    CCode* variant = nullptr;
    if (synth && m_mode == 2 && variants) {
        // The mode 2 compiler is run as for a machine of the other kind by flipping the global
        // flag, which must be restored before anything else reads it. The flag of this machine has
        // already been written above.
        const BYTE saved = g_hasSse2;
        g_hasSse2 = saved ? 0 : 1;
        const CString text = CompileCodeToAsm(m_source);
        if (!CAssEasyCode::LastStoppedOnArraySize())
            variant = CompileText(text);
        g_hasSse2 = saved;
    } else if (synth && m_mode == 0 && g_hasSse2 && variants) {
        // Assembler text can be converted only from SSE2 to x87, so no variant is made on a
        // machine without SSE2.
        const CString x87 = ConvertSse2ToX87();
        if (!x87.IsEmpty())
            variant = CompileText(x87);
    }
    ar << BYTE(variant ? 1 : 0);
    if (variant) {
        variant->Save(ar);
        delete variant;
    }
}

void CInstCodeEdit::LoadData(CArchive& ar, WORD version) {
    CPropagationLock wave;
    CSynth* synth = GetSynth();
    const bool omit = synth && synth->m_omitCodeText;
    bool codeRead = false;
    if (version >= 25) {
        BYTE has = 0;
        ar >> has;
        if (has == 1) {
            // Loaded into a separate object, so a failed read leaves the current m_pCode in place
            // and leaks nothing.
            auto* code = new CCode(this, 0, 0, 0, 0);
            try {
                code->Load(ar, short(version));
            } catch (...) {
                delete code;
                throw;
            }
            delete m_pCode;
            m_pCode = code;
            m_bCodeFromFile = true;
            codeRead = true;
        }
    }
    CString source;
    ar >> source;
    // The text is read from the archive even when it is dropped; skipping the read would shift
    // every field after it.
    if (!omit || m_mode == 3)
        m_source = source;
    // Version 25 records are rebuilt from their text although they hold a code object.
    const bool recompile = !codeRead || version == 25;
    if (m_mode == 0)
        m_codeText = m_source;
    else if (m_mode == 2 && recompile) {
        CompileSource();
        SendOutput0();
    }
    if (recompile)
        RebuildCode(true);
    m_editWnd->SetText(m_source, false);
    if (version >= 7) {
        float width = 0.0f, height = 0.0f;
        BYTE inputs = 0, extraOutputs = 0;
        ar >> width >> height >> inputs >> extraOutputs;
        // SetSize takes the outer box and subtracts the same margins again: a saved 20 by 10 goes
        // in as 24 by 12 and comes out as 20 by 10. It runs before the connectors are added,
        // because AddOutput places them by m_width.
        SetSize(width + 4.0f, height + 2.0f);
        // Placeholders bring the connectors up to the saved count, and UpdateConnectors then gives
        // types and labels to the declared ones.
        while (GetInputCount() < inputs)
            AddInput(ctTemplate, false);
        while (GetOutputCount() < extraOutputs + 1)
            AddOutput(ctTemplate, false);
        UpdateConnectors(true);
    }
    if (version >= 71) {
        CString code;
        ar >> code;
        if (!omit)
            m_codeText = code;
    }
    // Older records lack these fields, and the zeros then mean no SSE2 and no variant.
    BYTE savedSse2 = 0;
    BYTE hasVariant = 0;
    if (version >= 73)
        ar >> savedSse2;
    if (version >= 86)
        ar >> hasVariant;
    if (hasVariant == 1) {
        auto* variant = new CCode(this, 0, 0, 0, 0);
        try {
            variant->Load(ar, short(version));
        } catch (...) {
            delete variant;
            throw;
        }
        // The variant was compiled for the other kind of machine. Saved with SSE2 and loaded
        // without, it replaces the main code object; when both machines agree it is deleted.
        if ((g_hasSse2 != 0) != (savedSse2 != 0)) {
            if (synth)
                synth->Lock();
            delete m_pCode;
            m_pCode = variant;
            if (synth)
                synth->Unlock();
            m_bCodeFromFile = true;
        } else {
            delete variant;
        }
    }
    // The record came from an SSE2 machine and brought no variant for this one. The text is
    // compiled again, and clearing m_bCodeFromFile makes AfterLoad build the code object from it.
    if (savedSse2 == 1 && !g_hasSse2 && hasVariant != 1 && m_mode == 2) {
        CompileSource();
        SendOutput0();
        m_bCodeFromFile = false;
    }
    // The code object's record keeps no handlers: split the event text again.
    if (m_mode == 3 && m_bCodeFromFile && m_pCode)
        RebuildCode(false);
    // A stored code object whose variables do not fit the data area is not used.
    if (m_bCodeFromFile && CheckLayout(m_pCode)) {
        if (synth)
            synth->Lock();
        delete m_pCode;
        m_pCode = nullptr;
        if (synth)
            synth->Unlock();
        // With the flag cleared, AfterLoad tries a fresh build, which goes through the same layout
        // check.
        m_bCodeFromFile = false;
    }
}

// ---- Size, mouse, drawing ---------------------------------------------------------------------

void CInstCodeEdit::SetSize(float width, float height) {
    CPropagationLock wave;
    // Sizes come from records too: a damaged one must not reach the int conversions below.
    const auto bounded = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, kMaxSize) : 0.0f; };
    // NaN and infinity become 0, since a clamp alone would let NaN through. The stored width is
    // then at least 1.
    m_width = std::max(bounded(width) - 4.0f, 1.0f);
    m_height = std::max(bounded(height) - 2.0f, 2.0f * float(std::max(GetOutputCount(), GetInputCount() + 1)));
    for (int j = 0; j < GetOutputCount(); ++j) {
        CInstOutput* out = GetOutput(j);
        out->m_index = BYTE(j);
        // The x of a connector is a byte, so it is limited to 255 even though the box may be
        // wider.
        out->m_x = BYTE(std::clamp(int(m_width) + 2, 0, 255));
    }
}

void CInstCodeEdit::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    if (!m_pSymbol) {
        CInstDynBase2::GetRect(x, y, w, h, zoom);
        return;
    }
    // The outer box starts one unit left of and above the position. With m_x = 10, m_width = 20
    // and a zoom of 2, x is 18 and w is 48.
    x = int(std::lround((float(m_x) - 1.0f) * zoom));
    y = int(std::lround((float(m_y) - 1.0f) * zoom));
    w = int(std::lround((m_width + 4.0f) * zoom));
    h = int(std::lround((m_height + 2.0f) * zoom));
}

bool CInstCodeEdit::MouseClick(float x, float y) {
    // True over the text area only; x starts at 1 because the connector margin lies to the left of
    // it.
    return x >= 1.0f && x < 1.0f + m_width && y >= 0.0f && y < m_height;
}

void CInstCodeEdit::MouseEvent(MouseEventRecord* record) {
    if (!record || record->kind != 0 || !m_editWnd)
        return;
    // The window is asked before the value can change: during a save it refuses, and says so.
    if (CSynth* synth = GetSynth(); synth && !synth->AllowsUserChange(this))
        return;
    const float z = record->scale;
    // The editor covers the text area, drawn in by one pixel on each side.
    const int left = int(std::lround((float(m_x) + 1.0f) * z)) + 1;
    const int top = int(std::lround(float(m_y) * z)) + 1;
    const int right = int(std::lround((float(m_x) + 1.0f + m_width) * z)) - 1;
    const int bottom = int(std::lround((float(m_y) + m_height) * z)) - 1;
    // The editor opens at the line the view shows, the reverse of the copy in NotifyEditor.
    m_editWnd->SetFirstVisibleLine(m_viewWnd->GetFirstVisibleLine());
    m_editWnd->ShowAt(left, top, right, bottom);
}

void CInstCodeEdit::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    // The face starts one unit above m_y, so DrawFace puts its text area exactly at the
    // component's position.
    DrawFace(g, float(m_x) * zoom, (float(m_y) - 1.0f) * zoom, zoom);
    const gfx::ARGB caption = gfx::Color::MakeARGB(128, 255, 255, 255);
    DrawLabelBox(g, &caption, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, zoom * 1.1f,
                 int(m_width * zoom));
}

void CInstCodeEdit::DrawFace(gfx::Graphics* g, float x, float y, float z) {
    if (!g || z <= 0.0f)
        return;
    // Colouring waits until the first drawing and is then done once; later text changes recolour
    // by themselves.
    if (!m_bColoured) {
        m_editWnd->Recolour();
        m_bColoured = true;
    }
    const float fx = x, fy = y + 0.6f * z;
    const float fw = (m_width + 2.0f) * z, fh = (m_height + 0.8f) * z;
    const gfx::SolidBrush grey(gfx::Color(128, 128, 128, 128));
    g->FillRectangle(grey, fx - 0.4f * z, fy - 0.4f * z, fw + 0.8f * z, fh + 0.8f * z);
    // The connectors sit at the component's grid position; the face is drawn at (x, y + z).
    const gfx::GraphicsState state = g->Save();
    // Moves the glyphs from the grid position to wherever the face is drawn. Called from Draw, x
    // is m_x * z and y is (m_y - 1) * z, so both shifts are 0.
    g->TranslateTransform(x - float(m_x) * z, y + z - float(m_y) * z);
    DrawConnectorGlyphs(g, z);
    g->Restore(state);
    if (m_mode != 1) {
        const gfx::Color colour = m_mode == 0 ? gfx::Color(0, 96, 0) : m_mode == 2 ? gfx::Color(0, 0, 96) : gfx::Color(96, 0, 0);
        g->FillRectangle(gfx::SolidBrush(colour), fx, fy, fw, fh);
    }
    // Connector labels beside their glyphs (connector offsets are from grid y - 1, as the face).
    const gfx::Font labelFont("Arial", 0.6f * z, gfx::FontStyleRegular, gfx::Unit::Pixel);
    const gfx::StringFormat labelFormat = gfx::StringFormat::GenericTypographic();
    const gfx::SolidBrush labelBrush(gfx::Color(255, 255, 255));
    for (int k = 0; k < GetInputCount(); ++k) {
        CInstInput* in = GetInput(k);
        g->DrawString(in->GetLabel(), labelFont, gfx::PointF(x + 0.5f * z, y + (float(in->m_y) + 0.7f) * z), &labelFormat,
                      labelBrush);
    }
    for (int j = 1; j < GetOutputCount(); ++j) {
        CInstOutput* out = GetOutput(j);
        const CString label = out->GetLabel();
        // The text is drawn from its left end, so its measured width is subtracted to make the
        // label end half a unit before the connector.
        const float w = g->MeasureString(label, labelFont, gfx::RectF(0, 0, 1000, 1000), &labelFormat).Width;
        g->DrawString(label, labelFont, gfx::PointF(x + (float(out->m_x) - 0.5f) * z - w, y + (float(out->m_y) + 0.7f) * z),
                      &labelFormat, labelBrush);
    }
    const float tx = x + z, ty = y + z, tw = m_width * z, th = m_height * z;
    g->FillRectangle(gfx::SolidBrush(gfx::Color(255, 255, 255)), tx, ty, tw, th);
    // UpdateSource and LoadData do not set the view's text, so it catches up here before it is
    // drawn.
    if (m_viewWnd->GetText() != m_source)
        m_viewWnd->SetText(m_source, true);
    m_viewWnd->Draw(g, tx, ty, tw, th, z);
    if (!GetSynth())
        return;
    const gfx::SolidBrush mark(gfx::Color(128, 128, 128));
    const gfx::Pen pen(gfx::Color(128, 128, 128), 0.2f * z);
    const float s = 0.625f * z, in = 0.5f * z;
    // A corner mark at the bottom right shows that text continues below; the one at the top right
    // shows that lines are hidden above.
    if (m_viewWnd->HasTextBelow()) {
        const gfx::PointF pts[3] = {{tx + tw - in, ty + th - in - s}, {tx + tw - in, ty + th - in},
                                    {tx + tw - in - s, ty + th - in}};
        g->FillPolygon(mark, pts, 3);
        g->DrawPolygon(pen, pts, 3);
    }
    if (m_viewWnd->GetFirstVisibleLine() > 0) {
        const gfx::PointF pts[3] = {{tx + tw - in, ty + in + s}, {tx + tw - in, ty + in}, {tx + tw - in - s, ty + in}};
        g->FillPolygon(mark, pts, 3);
        g->DrawPolygon(pen, pts, 3);
    }
}
