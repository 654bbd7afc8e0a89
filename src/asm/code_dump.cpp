// Text views of a code object: its dump and the source lines that rebuild it.
#include <string>

#include "asm/code.h"
#include "platform/ui/clipboard.h"

namespace {

// Each row of ten starts with its own line break and decimal offset, so 12 bytes give rows 000 and
// 010, and the caller's text needs no break at its end. Null bytes add nothing.
void AppendBytes(CString& s, const BYTE* bytes, int length) {
    for (int i = 0; bytes && i < length; ++i) {
        if (i % 10 == 0)
            s.AppendFormat("\r\n%.3d--", i);
        s.AppendFormat("%.2X ", bytes[i]);
    }
}

// Every use ends with a comma, the last one too, because AddSVar reads a use only up to the comma
// after it. Stage 1, offset 12, lane 0 becomes "1:12:0,".
CString UsesText(CVar* v) {
    CString s;
    for (int u = 0; u < v->GetUseCount(); ++u)
        s.AppendFormat("%d:%d:%d,", int(v->GetUseStage(u)), v->GetUseOffset(u), int(v->GetUseLane(u)));
    return s;
}

// The export line of one variable, empty for a type without one.
CString VarLine(CVar* v) {
    CString s;
    const char* name = v->m_name.GetString();
    switch (v->m_nType) {
    case kVarFloat:
        // The %f format keeps six decimals, so 0.1234567 is exported as 0.123457.
        s.Format("\t\t\tsVar=\"%s,%f,", name, double(static_cast<CVarFloat*>(v)->m_fValue));
        break;
    case kVarInt:
        s.Format("\t\t\tsVar=\"%s,%d,", name, static_cast<CVarInt*>(v)->m_nValue);
        break;
    case kVarDouble:
        s.Format("\t\t\tsVar=\"%s,%f,", name, static_cast<CVarDouble*>(v)->m_dValue);
        break;
    case kVarFloatArray:
        s.Format("\t\t\tsVar[\"%s,%d],", name, static_cast<CVarFloatArray*>(v)->m_nCount);
        break;
    default:
        return s;
    }
    return s + UsesText(v) + "\";\r\n";
}

} // namespace

// A stage without a buffer shows size 0 and no rows.
CString CCode::Dump() {
    CString s = "----- inputs -----\r\n";
    for (int i = 0; i < m_inputNames.GetSize(); ++i)
        s.AppendFormat("type=%d name=%s\r\n", int(m_inputTypes.GetAt(i)), m_inputNames.GetAt(i).GetString());
    s += "----- outputs -----\r\n";
    for (int i = 0; i < m_outputNames.GetSize(); ++i)
        s.AppendFormat("type=%d name=%s\r\n", int(m_outputTypes.GetAt(i)),
                       m_outputNames.GetAt(i).GetString());
    s += "----- vars -----\r\n";
    for (int i = 0; i < GetVarCount(); ++i)
        s += GetVar(i)->GetString();
    // The language's stage 1 is buffer 2 and its stage 2 is buffer 1.
    s.AppendFormat("----- stageInit -----\r\nsize=%d", GetStageLength(0));
    AppendBytes(s, GetStage(0), GetStageLength(0));
    s.AppendFormat("\r\n----- stage1 -----\r\nsize2=%d", GetStageLength(2));
    AppendBytes(s, GetStage(2), GetStageLength(2));
    s.AppendFormat("\r\n----- stage2 -----\r\nsize=%d", GetStageLength(1));
    AppendBytes(s, GetStage(1), GetStageLength(1));
    s.AppendFormat("\r\n----- stage3 -----\r\nsize3=%d", GetStageLength(3));
    AppendBytes(s, GetStage(3), GetStageLength(3));
    return s;
}

// Builds C++ statements as text, with one sVar that is assigned again for each variable. Only
// stages 1 to 3 are exported, in buffer numbering, unlike the language numbering in Dump; stage 0
// has no AddSCode counterpart. Each call also replaces the clipboard's text.
CString CCode::GetCppString(const char* title) {
    CString s;
    s.Format("//----- %s -----\r\n", title ? title : "");
    s += "\t\t\tm_pStaticCode=new CCode();\r\n";
    s += "\t\t\tCString sInputs=\"";
    for (int i = 0; i < m_inputNames.GetSize(); ++i)
        s.AppendFormat("%d:%s,", int(m_inputTypes.GetAt(i)), m_inputNames.GetAt(i).GetString());
    s += "\";\r\n";
    s += "\t\t\tCString sOutputs=\"";
    for (int i = 0; i < m_outputNames.GetSize(); ++i)
        s.AppendFormat("%d:%s,", int(m_outputTypes.GetAt(i)), m_outputNames.GetAt(i).GetString());
    s += "\";\r\n";
    s += "\t\t\tCString sVar;\r\n";
    for (int i = 0; i < GetVarCount(); ++i) {
        s += VarLine(GetVar(i));
        s += "\t\t\tm_pStaticCode->AddSVar(sVar);\r\n";
    }
    for (int stage = 1; stage <= 3; ++stage) {
        s.AppendFormat("\t\t\tCString sCode%d=\"", stage);
        const BYTE* bytes = GetStage(stage);
        for (int i = 0; bytes && i < GetStageLength(stage); ++i) {
            // Starts a new literal every 40 bytes, or 80 digits. This also happens at byte 0, so
            // the first literal is empty, and 50 bytes give further ones of 40 and 10 bytes.
            if (i % 40 == 0)
                s.AppendFormat("\";\r\n\t\t\tsCode%d+=\"", stage);
            s.AppendFormat("%.2X", bytes[i]);
        }
        // Closes whichever literal is open. An empty stage still gets its AddSCode call, with
        // empty text, which SetStageHex turns into a buffer of length 0.
        s.AppendFormat("\";\r\n\t\t\tm_pStaticCode->AddSCode%d(sCode%d);\r\n", stage, stage);
    }
    CopyCppToClipboard(s);
    return s;
}

// Empty text leaves the clipboard as it was. Text from GetCppString is never empty, since its
// title line is written even for a null title.
void CCode::CopyCppToClipboard(const CString& text) {
    if (!text.IsEmpty())
        SetClipboardText(text.str());
}
