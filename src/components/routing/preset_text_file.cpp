/*
 * Saves the preset parameters linked to output 0 as a tab-separated table and loads such a table,
 * or a layout with one value per line, back into them. Saving gathers the parameters, builds the
 * whole text in WriteTable and then commits it. Loading brackets ReadFile with the synth's
 * BeginChange and EndChange; ReadFile picks the layout from the title line and hands each
 * parameter to ReadTableRows or ReadColumnBlock. Parameters are matched by name, and the lines of
 * an unmatched one are still consumed, so that the next starts at the right place.
 */
#include "components/routing/preset_text_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>

#include "components/routing/preset_array.h"
#include "components/routing/preset_param.h"
#include "components/routing/preset_string.h"
#include "components/routing/split_string.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "platform/base/file_replace.h"

namespace {
constexpr int kPathIn = 0, kSaveIn = 1, kLoadIn = 2, kCurrIn = 3, kOrderIn = 4, kNamesIn = 5, kOptsIn = 6;
constexpr int kPresetOut = 0, kNamesOut = 1, kBeforeOut = 2, kAfterOut = 3;
// Bits of the options input; a set bit turns off one of the flags passed to BeginChange or
// EndChange. With 5 (1 + 4) the second BeginChange flag and the third EndChange flag are false.
constexpr int kNoMute = 1, kNoKillVoices = 2, kNoRecompile = 4;
constexpr const char* kTableWithOrder = "Preset Table Format with Ordering";
constexpr const char* kTable = "Preset Table Format";
constexpr const char* kEol = "\r\n";

// Gives 0 for null or an inst without a symbol, so the casts below can be handed the null of a
// failed name lookup.
int TypeOf(CInst* c) {
    return c && c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
}

CInstPreset* AsParam(CInstPresetBase* p) {
    return TypeOf(p) == kPresetParamTypeId ? static_cast<CInstPreset*>(p) : nullptr;
}

CInstPresetArray* AsArray(CInstPresetBase* p) {
    return TypeOf(p) == kPresetArrayTypeId ? static_cast<CInstPresetArray*>(p) : nullptr;
}

CInstPresetString* AsString(CInstPresetBase* p) {
    return TypeOf(p) == kPresetStringTypeId ? static_cast<CInstPresetString*>(p) : nullptr;
}

CString Int(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

// One line without its end; false at the end of the file.
bool ReadLine(std::istream& in, CString& line) {
    std::string text;
    if (!std::getline(in, text))
        return false;
    // The file is opened in binary mode, so the "\r" of a "\r\n" line end is still there.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    line = CString(std::move(text));
    return true;
}

// The number after the first "=" of a count line (the whole line without one); 0 at the end.
int ReadCount(std::istream& in) {
    CString line;
    if (!ReadLine(in, line))
        return 0;
    // "Number of programs = 16" leaves " 16", which ParsePresetInt trims to 16; a bare "16" works
    // too.
    const int eq = line.Find('=');
    return ParsePresetInt(eq >= 0 ? line.Mid(eq + 1) : line);
}

CStringArray SplitTabs(const CString& text) {
    CStringArray pieces;
    SplitString(text, &pieces, "\t", true);
    return pieces;
}

// The trimmed text without a leading sign, which goes to negative.
std::string Unsigned(const CString& text, bool& negative) {
    CString trimmed = text;
    trimmed.Trim();
    std::string s(trimmed.GetString());
    negative = !s.empty() && s[0] == '-';
    // std::from_chars does not accept a leading "+", so the sign is taken off here and a minus is
    // put back by the callers.
    if (!s.empty() && (s[0] == '+' || s[0] == '-'))
        s.erase(0, 1);
    return s;
}
} // namespace

CString FormatPresetFloat(float value) {
    char buffer[400];
    // Writes a decimal point and six places whatever the locale: 0.5 becomes "0.500000". The
    // buffer has ample room for the largest float, which has 39 digits before the point.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 6);
    return result.ec == std::errc() ? CString(buffer, int(result.ptr - buffer)) : CString("0.000000");
}

float ParsePresetFloat(const CString& text) {
    bool negative = false;
    const std::string s = Unsigned(text, negative);
    double value = 0.0;
    // Text after the number is ignored, so "1.5 dB" reads as 1.5; text with no number at the front
    // gives 0.
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec != std::errc())
        return 0.0f;
    return float(negative ? -value : value);
}

int ParsePresetInt(const CString& text) {
    bool negative = false;
    const std::string s = Unsigned(text, negative);
    long long value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // The limit is one higher for negatives: "-2147483648" is taken, while "2147483648" gives 0.
    if (result.ec != std::errc() || value > 2147483647LL + (negative ? 1 : 0))
        return 0;
    return int(negative ? -value : value);
}

CInstPresetSave::CInstPresetSave(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

void CInstPresetSave::Send(int out, int id) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(id);
}

void CInstPresetSave::L2R_TriggerId(int id, int in) {
    if (in == kSaveIn)
        Save(id);
    else if (in == kLoadIn)
        Load(id);
}

CString CInstPresetSave::R2L_GetString(int, int out, int) {
    return out == kNamesOut ? m_loadedNames : CString();
}

// Programs count from 0 but are labelled from 1: without a supplied name, program 0 is headed "1".
CString CInstPresetSave::SavingName(int program) const {
    if (program >= 0 && program < int(m_saveNames.size()))
        return m_saveNames[size_t(program)];
    return Int(program + 1);
}

// ---- Saving ------------------------------------------------------------------------------------

void CInstPresetSave::Save(int id) {
    CInstInput* pathIn = GetInput(kPathIn);
    const CString path = pathIn ? pathIn->R2L_GetString(NextTriggerId()) : CString();
    // The new text goes beside the file and replaces it only once written whole: nothing to store,
    // or a failure anywhere, leaves the old file as it was.
    CFileReplacement out;
    if (!out.Begin(path.GetString()))
        return;
    m_tableLayout = 1;
    CPtrArray collected;
    if (CInstOutput* presets = GetOutput(kPresetOut))
        presets->L2R_GetPresetInsts(&collected);
    m_saveNames.clear();
    CInstInput* namesIn = GetInput(kNamesIn);
    if (namesIn && namesIn->GetLinkCount() > 0) {
        CStringArray pieces;
        SplitString(namesIn->R2L_GetString(NextTriggerId()), &pieces, ",", false);
        for (int i = 0; i < pieces.GetSize(); ++i)
            m_saveNames.push_back(pieces[i]);
    }
    CInstInput* orderIn = GetInput(kOrderIn);
    m_withOrder = orderIn && orderIn->R2L_GetBoolean(id) ? 1 : 0;
    std::vector<CInstPresetBase*> parameters;
    for (int i = 0; i < collected.GetSize(); ++i) {
        auto* p = static_cast<CInstPresetBase*>(collected[i]);
        if (p->IsStoredInPresets())
            parameters.push_back(p);
    }
    // Leaves before either output is sent, so Before does not fire when there is nothing to store.
    if (parameters.empty())
        return;
    CInstInput* currIn = GetInput(kCurrIn);
    m_currentOnly = currIn && currIn->R2L_GetBoolean(id) ? 1 : 0;
    Send(kBeforeOut, NextTriggerId());
    // The text is built after Before went out, so values changed by what that triggers are in the
    // file.
    const CString text = WriteTable(parameters);
    // "After" only for a file that was written.
    if (out.Write(text.GetString(), size_t(text.GetLength())) && out.Commit())
        Send(kAfterOut, NextTriggerId());
}

CString CInstPresetSave::WriteTable(const std::vector<CInstPresetBase*>& parameters) {
    CInstPresetBase* first = parameters.empty() ? nullptr : parameters.front();
    // The first parameter sets the number of program columns in the header; the other rows go by
    // their own counts, so the parameters are expected to agree.
    int programs = 1, current = 0;
    if (CInstPresetArray* a = AsArray(first)) {
        programs = a->m_programCount;
        current = a->m_currentProgram;
    } else if (CInstPreset* p = AsParam(first)) {
        programs = p->m_count;
        current = p->m_currentProgram;
    } else if (CInstPresetString* s = AsString(first)) {
        programs = s->m_count;
        current = s->m_currentProgram;
    }
    if (m_currentOnly)
        programs = 1;

    CString text = m_withOrder ? kTableWithOrder : kTable;
    text += kEol;
    text += "Number of programs = " + Int(programs) + kEol;
    text += "Number of parameters = " + Int(int(parameters.size())) + kEol;
    text += kEol;
    text += m_withOrder ? "Parameter\tType\tOrder" : "Parameter\tType";
    if (m_currentOnly) {
        text += "\t";
        // A single supplied name is taken as the current program's, whichever that is; with
        // several, the current program's own is picked.
        if (m_saveNames.size() == 1)
            text += m_saveNames[0];
        else if (current >= 0 && current < int(m_saveNames.size()))
            text += m_saveNames[size_t(current)];
        else
            text += "1";
    } else {
        for (int k = 0; k < programs && k < kMaxPrograms; ++k)
            text += "\t" + SavingName(k);
        text += "\t";
    }
    text += kEol;

    auto order = [&](CInstPresetBase* p) { return m_withOrder ? Int(p->m_order) + "\t" : CString(); };
    for (CInstPresetBase* p : parameters) {
        text += p->GetName(-1) + "\t";
        if (CInstPresetArray* a = AsArray(p)) {
            const int entries = a->GetEntryCount();
            text += "Float Array (" + Int(entries) + ")";
            if (m_withOrder)
                text += "\t" + Int(p->m_order) + "\t";
            text += kEol;
            const int held = std::min(a->m_programCount, int(a->m_programs.size()));
            // Arrays take one line per entry with the programs as columns. Entry 1 of two programs
            // reads "1\t\t0.500000\t0.250000"; with the Order column there is one more tab before
            // the values.
            for (int r = 0; r < entries; ++r) {
                text += Int(r + 1) + (m_withOrder ? "\t\t\t" : "\t\t");
                CString values;
                if (m_currentOnly) {
                    values = FormatPresetFloat(r < int(a->m_current.size()) ? a->m_current[size_t(r)] : 0.0f);
                } else {
                    for (int k = 0; k < held; ++k)
                        values += (k ? "\t" : "") + FormatPresetFloat(a->m_programs[size_t(k)][size_t(r)]);
                }
                text += values + kEol;
            }
        } else if (CInstPresetString* s = AsString(p)) {
            text += "String\t" + order(p);
            if (m_currentOnly) {
                text += s->m_text;
            } else {
                const int held = std::min(s->m_count, int(s->m_strings.size()));
                for (int k = 0; k < held; ++k)
                    text += (k ? "\t" : "") + s->m_strings[size_t(k)];
            }
            text += kEol;
        } else if (CInstPreset* f = AsParam(p)) {
            text += "Float\t" + order(p);
            if (m_currentOnly) {
                text += FormatPresetFloat(f->m_value);
            } else {
                const int held = std::min(f->m_count, int(f->m_values.size()));
                for (int k = 0; k < held; ++k)
                    text += (k ? "\t" : "") + FormatPresetFloat(f->m_values[size_t(k)]);
            }
            text += kEol;
        } else {
            // A parameter of another type still gets its line, so the number of parameters given
            // at the top stays right.
            text += kEol;
        }
    }
    return text;
}

// ---- Loading -----------------------------------------------------------------------------------

void CInstPresetSave::Load(int id) {
    CInstInput* pathIn = GetInput(kPathIn);
    const CString path = pathIn ? pathIn->R2L_GetString(NextTriggerId()) : CString();
    std::ifstream in(path.GetString(), std::ios::binary);
    // A file that cannot be opened ends the load before BeginChange; once that has run, EndChange
    // must follow.
    if (!in)
        return;
    CSynth* synth = GetSynth();
    CInstInput* optsIn = GetInput(kOptsIn);
    if (synth) {
        const int opts = optsIn ? optsIn->R2L_GetInt(NextTriggerId()) : 0;
        synth->BeginChange(true, (opts & kNoMute) == 0, (opts & kNoKillVoices) == 0);
    }
    Send(kBeforeOut, NextTriggerId());
    ReadFile(in, id);
    // Closed before After goes out, so that whatever After triggers can open or replace the file.
    in.close();
    if (synth) {
        synth->Lock();
        synth->m_suspendRecompile = 0;
    }
    Send(kAfterOut, NextTriggerId());
    if (synth) {
        synth->Unlock();
        // Pulled anew because the load may have changed the value behind this input.
        const int opts = optsIn ? optsIn->R2L_GetInt(NextTriggerId()) : 0;
        synth->EndChange(true, true, (opts & kNoRecompile) == 0);
    }
}

void CInstPresetSave::ReadFile(std::istream& in, int id) {
    CString line;
    ReadLine(in, line);
    // The title is cut at the first tab, so it still matches when empty cells follow it on the
    // line.
    const int tab = line.Find('\t');
    if (tab >= 0)
        line = line.Left(tab);
    m_tableLayout = line == kTableWithOrder || line == kTable ? 1 : 0;
    // m_fileHasOrder tells which columns the file has, m_withOrder whether orders are wanted; an
    // order is taken over only when both are set.
    m_fileHasOrder = line == kTableWithOrder ? 1 : 0;
    CInstInput* orderIn = GetInput(kOrderIn);
    m_withOrder = orderIn && orderIn->R2L_GetBoolean(id) ? 1 : 0;
    CInstInput* currIn = GetInput(kCurrIn);
    m_currentOnly = currIn && currIn->R2L_GetBoolean(id) ? 1 : 0;
    const int programs = ReadCount(in);
    const int count = ReadCount(in);
    ReadLine(in, line);
    // An unreadable count parses as 0 and ends the load here. The program count has no further
    // use: the rows themselves decide how many values are read.
    if (programs <= 0 || count <= 0)
        return;

    CPtrArray collected;
    // If two parameters share a name, the first one collected receives the values of both. The
    // list is filled further down, before the first lookup.
    auto find = [&](const CString& name) -> CInstPresetBase* {
        for (int i = 0; i < collected.GetSize(); ++i) {
            auto* p = static_cast<CInstPresetBase*>(collected[i]);
            if (p->GetName(-1) == name)
                return p;
        }
        return nullptr;
    };
    if (m_tableLayout) {
        CString header;
        ReadLine(in, header);
        const CStringArray pieces = SplitTabs(header);
        // Parameter, Type and perhaps Order come before the program names: in
        // "Parameter\tType\tA\tB" they start at piece 2 and are joined as "A\r\nB".
        const int leading = m_fileHasOrder ? 3 : 2;
        m_loadedNames.Empty();
        for (int i = leading; i < pieces.GetSize(); ++i) {
            if (i > leading)
                m_loadedNames += "\r\n";
            m_loadedNames += pieces[i];
        }
        if (CInstOutput* presets = GetOutput(kPresetOut))
            presets->L2R_GetPresetInsts(&collected);
        // The count is of parameters, not lines: the entry lines of an array are read inside
        // ReadTableRows and do not advance i.
        for (int i = 0; i < count && ReadLine(in, line); ++i) {
            const int t = line.Find('\t');
            const CString name = t >= 0 ? line.Left(t) : line;
            const CString rest = t >= 0 ? line.Mid(t + 1) : CString();
            ReadTableRows(find(name), rest, in);
        }
        if (!m_loadedNames.IsEmpty())
            Send(kNamesOut, id);
    } else {
        if (CInstOutput* presets = GetOutput(kPresetOut))
            presets->L2R_GetPresetInsts(&collected);
        for (int i = 0; i < count && ReadLine(in, line); ++i)
            ReadColumnBlock(find(line), in);
    }
}

void CInstPresetSave::ReadTableRows(CInstPresetBase* parameter, const CString& rest, std::istream& in) {
    const CStringArray fields = SplitTabs(rest);
    if (fields.GetSize() == 0)
        return;
    const CString type = fields[0];
    int first = 1;
    CString orderText;
    if (m_fileHasOrder) {
        if (fields.GetSize() < 2)
            return;
        orderText = fields[1];
        first = 2;
    }
    // For "Float\t5\t0.5\t0.25" in a file with orders, first is 2 and values is 2.
    const int values = fields.GetSize() - first;
    auto takeOrder = [&](CInstPresetBase* p) {
        if (m_withOrder && m_fileHasOrder) {
            // A negative order leaves the old one in place; text that is no number parses as 0 and
            // is taken.
            const int order = ParsePresetInt(orderText);
            if (order >= 0)
                p->m_order = order;
        }
    };

    if (type.Find("Float Array") == 0) {
        int entries = 0;
        // "Float Array (3)" has its brackets at 12 and 14, so one character from 13 on gives 3
        // entries.
        const int open = type.Find('('), close = type.Find(')');
        if (open >= 0 && close > open)
            entries = ParsePresetInt(type.Mid(open + 1, close - open - 1));
        CInstPresetArray* a = AsArray(parameter);
        if (a)
            takeOrder(a);
        int lastFields = 0;
        CString line;
        for (int r = 0; r < entries && ReadLine(in, line); ++r) {
            const CStringArray row = SplitTabs(line);
            // Entry lines start with the entry number and the empty cells under Type and, if
            // present, Order, so the values begin at piece 2 or 3.
            const int skip = m_fileHasOrder ? 3 : 2;
            lastFields = std::max(0, row.GetSize() - skip);
            // Rows for a missing parameter or one of another type must still be read, or they
            // would be taken for parameters.
            if (!a)
                continue;
            if (m_currentOnly) {
                if (lastFields > 0)
                    a->SetStoredValue(a->m_currentProgram, r, ParsePresetFloat(row[skip]), 0);
            } else {
                for (int k = 0; k < lastFields; ++k)
                    a->SetStoredValue(k, r, ParsePresetFloat(row[skip + k]), 0);
            }
        }
        // The last row read decides whether the file had a column for the current program: with
        // program 2 current, a full load needs at least 3 values in it, a current-only load just
        // 1. Applying waits until the entries are in.
        if (a && entries > 0 && (m_currentOnly ? lastFields > 0 : lastFields > a->m_currentProgram))
            a->ApplyCurrentProgram();
        return;
    }
    if ((type == "Float" || type == "String") && values == 0)
        return;
    if (type.Find("String") == 0) {
        CInstPresetString* s = AsString(parameter);
        if (!s)
            return;
        takeOrder(s);
        for (int k = 0; k < (m_currentOnly ? std::min(values, 1) : values); ++k) {
            // A current-only load puts the first value into the current program, whatever column
            // it came from; otherwise column k goes to program k, and columns past the program
            // count are dropped.
            const int program = m_currentOnly ? s->m_currentProgram : k;
            if (program < 0 || program >= s->m_count || program >= int(s->m_strings.size()))
                continue;
            s->m_strings[size_t(program)] = fields[first + k];
            if (program == s->m_currentProgram)
                s->ApplyCurrentProgram();
        }
        return;
    }
    CInstPreset* f = AsParam(parameter);
    if (!f)
        return;
    takeOrder(f);
    for (int k = 0; k < (m_currentOnly ? std::min(values, 1) : values); ++k) {
        const int program = m_currentOnly ? f->m_currentProgram : k;
        if (program < 0 || program >= f->m_count || program >= int(f->m_values.size()))
            continue;
        f->m_values[size_t(program)] = ParsePresetFloat(fields[first + k]);
        // ApplyCurrentProgram forces the reload, since the program number is unchanged. A
        // parameter that is not stored in presets keeps its live value, as L2R_SetCurrentProg
        // returns early for it.
        if (program == f->m_currentProgram)
            f->ApplyCurrentProgram();
    }
}

// Takes one value per line: a "Float" block with the count 2 and then 0.5 and 0.25 sets programs 0
// and 1. m_currentOnly plays no part here, so the other programs are loaded too.
void CInstPresetSave::ReadColumnBlock(CInstPresetBase* parameter, std::istream& in) {
    CString kind;
    ReadLine(in, kind);
    kind.Trim();
    CString line;
    if (kind == "Float Array") {
        const long long programs = std::max(0, ReadCount(in));
        const long long entries = std::max(0, ReadCount(in));
        CInstPresetArray* a = AsArray(parameter);
        // Values come program by program, with the entries of one before those of the next, the
        // reverse of the table layout. Testing the stream ends the loop once a read has failed,
        // however large the counts are.
        for (long long i = 0; i < programs && in; ++i) {
            // Values past the limits are read and dropped, so that the next block starts at its
            // name.
            for (long long j = 0; j < entries && ReadLine(in, line); ++j)
                if (a && i < kMaxPrograms && j < kMaxPresetEntries)
                    a->SetStoredValue(int(i), int(j), ParsePresetFloat(line), 0);
            if (a && i == a->m_currentProgram)
                a->ApplyCurrentProgram();
        }
        return;
    }
    const int count = ReadCount(in);
    CInstPreset* f = AsParam(parameter);
    for (int k = 0; k < count && ReadLine(in, line); ++k) {
        if (!f || k >= f->m_count || k >= int(f->m_values.size()))
            continue;
        f->m_values[size_t(k)] = ParsePresetFloat(line);
        if (k == f->m_currentProgram)
            f->ApplyCurrentProgram();
    }
}
