/*
 * Assembles program text into the stage buffers of a CCode in a single pass. Parse sets up the
 * file-wide pass state and runs the grammar, which calls the CodePass handlers: they encode
 * instructions, declare variables, inputs and outputs, and switch stages. The state is shared, so
 * a mutex lets one pass run at a time. Label positions are only looked up here; the caller has to
 * supply them.
 */
#include "asm/ass_code.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "asm/ass_grammar.h"

namespace {

// Pass state: set by the driver, read and advanced by the statement handlers.
CCode* g_asmCode = nullptr;
int g_asmStage = 1;
BYTE* g_asmBuffer = nullptr;
int g_asmLength = 0;
CStringArray* g_asmLabelNames = nullptr;
CWordArray* g_asmLabelPositions = nullptr;
// Tells a full buffer from text that was not accepted, since both end the pass.
bool g_asmOverflow = false;
// The code's variables by name for this pass (the first of a name, as CCode::FindVar answers):
// every variable reference looks its name up, and a scan of the list per reference dominated
// the pass. The views point into the variables' own names, which the pass does not change.
std::unordered_map<std::string_view, CVar*> g_asmVarIndex;

void IndexVar(CVar* var) {
    if (var)
        g_asmVarIndex.try_emplace(std::string_view(var->m_name.GetString(), std::size_t(var->m_name.GetLength())),
                                  var);
}

// A new variable has to enter both the code and the index; otherwise the next reference would miss
// it and Statement would create it again.
void AddVar(CVar* var) {
    g_asmCode->AddVar(var);
    IndexVar(var);
}

std::mutex g_asmMutex;

// The language's stage numbers 1 and 2 name buffers 2 and 1.
int BufferOfStage(int n) {
    // "Stage 1" in the text thus writes to m_pStage[2], while a pass starts in m_pStage[1], the
    // language's stage 2. 0 and 3 stay as they are.
    return n == 1 ? 2 : n == 2 ? 1 : n;
}

CString Text(const char* first, const char* last) {
    return CString(first, int(last - first));
}

struct CodePass {
    static AssCaptures caps;
    static bool stopped;
    static constexpr bool kSizePass = false;

    // Position of the label named by the jump's operand, or -1.
    static int FindLabel() {
        if (!g_asmLabelNames || !g_asmLabelPositions)
            return -1;
        std::size_t n = std::size_t(caps.labelLast - caps.labelFirst);
        // The shorter list sets the limit, so a name without a position is never read. Of equal
        // names the first counts.
        int count = std::min(g_asmLabelNames->GetSize(), g_asmLabelPositions->GetSize());
        for (int i = 0; i < count; ++i) {
            const CString& s = (*g_asmLabelNames)[i];
            if (std::size_t(s.GetLength()) == n && std::memcmp(s.GetString(), caps.labelFirst, n) == 0)
                return (*g_asmLabelPositions)[i];
        }
        return -1;
    }

    // Asked before any byte is written. With a capacity of 100 and 97 bytes used, 3 more fit and 4
    // don't. Subtracting from the capacity avoids a sum that could overflow.
    static bool Room(int bytes) {
        int capacity = g_asmCode->GetStageCapacity(g_asmStage);
        if (!g_asmBuffer || g_asmLength < 0 || bytes > capacity - g_asmLength) {
            g_asmOverflow = true;
            stopped = true;
            return false;
        }
        return true;
    }

    // All checks that can refuse the statement come before the first lasting change, so a refused
    // one leaves no variable, use or byte behind.
    static bool Statement(int index) {
        const AssForm& form = AssForms()[index];
        const AssRow* row = AssSelectRow(form, caps);
        if (!row || !AssRowFits(*row, caps, g_asmLength))
            return false;
        int rel32 = 0;
        bool labelJump = false;
        for (const AssStep& s : row->steps)
            labelJump |= s.kind == kEmitRelLabel;
        if (labelJump) {
            int p = FindLabel();
            if (p < 0)
                return false;
            // The distance counts from the end of the instruction. A 6-byte jump at 10 to a label
            // at 40 gives 40 - 16 = 24; to a label at 0 it gives -16.
            rel32 = p - (g_asmLength + row->size);
        }
        if (!Room(row->size))
            return false;
        if (form.ref != kRefNone) {
            const std::string_view key(caps.nameFirst, std::size_t(caps.nameLast - caps.nameFirst));
            const auto found = g_asmVarIndex.find(key);
            CVar* var = found == g_asmVarIndex.end() ? nullptr : found->second;
            // An unknown name creates a zero variable, a double or a float by the form. For a
            // plain reference nothing is created and no use is recorded, but the instruction is
            // still encoded.
            if (!var && form.ref != kRefPlain) {
                CString name = Text(caps.nameFirst, caps.nameLast);
                if (form.ref == kRefDouble)
                    var = new CVarDouble(name, 0.0);
                else
                    var = new CVarFloat(name, 0.0f);
                AddVar(var);
            }
            if (var)
                var->AddUse(g_asmLength + row->dispAt, WORD(form.lane ? caps.lane : 0), WORD(g_asmStage));
        }
        if (row->immAt >= 0 && caps.tableKind != 0) {
            static const char* const kTables[] = {"", "sine", "sawtooth", "triangle"};
            g_asmCode->AddTableUse(kTables[caps.tableKind], WORD(g_asmLength + row->immAt), g_asmStage);
        }
        AssEncode(*row, caps, rel32, g_asmBuffer + g_asmLength);
        // Cleared only after AssEncode has had the captures, so the mark doesn't carry over to a
        // later immediate.
        if (row->immAt >= 0)
            caps.isHex = false;
        g_asmLength += row->size;
        return true;
    }

    static bool Declaration(int d) {
        CString name = Text(caps.nameFirst, caps.nameLast);
        switch (d) {
        case 1: {
            auto* var = new CVarFloatArray(name, caps.intValue);
            var->m_nInitKind = caps.fillKind;
            var->m_fInitValue = caps.fillValue;
            var->m_fRandMin = caps.fillLow;
            var->m_fRandMax = caps.fillHigh;
            AddVar(var);
            // An array without initialiser is zero-filled, whatever the previous one had.
            caps.ResetFill();
            break;
        }
        case 2:
            AddVar(new CVarFloat(name, caps.real));
            break;
        case 3:
            AddVar(new CVarInt(name, caps.intValue));
            break;
        case 4:
        case 5: {
            CString kind = Text(caps.kindFirst, caps.kindLast);
            // Upper-casing before the lookup makes the type words independent of case in the text.
            kind.MakeUpper();
            if (d == 4)
                g_asmCode->AddInput(name, AssInputType(kind));
            else
                g_asmCode->AddOutput(name, AssOutputType(kind));
            break;
        }
        }
        return true;
    }

    // Records nothing, as the positions come from the caller's list; it only refuses a label that
    // lies beyond the highest position allowed.
    static bool LabelDef(const char*, const char*) { return g_asmLength <= kAssMaxPosition; }

    static bool Stage() {
        int n = caps.intValue;
        if (n < 0 || n > 3)
            return false;
        // The old length must be stored before the stage changes, or it would land in the new
        // stage's slot. Coming back to a stage continues after its earlier bytes. Parse clears
        // none of these stored lengths, so a stage first entered here starts at the length it
        // already had.
        g_asmCode->m_nStageLength[g_asmStage] = g_asmLength;
        g_asmStage = BufferOfStage(n);
        g_asmBuffer = g_asmCode->m_pStage[g_asmStage];
        g_asmLength = g_asmCode->m_nStageLength[g_asmStage];
        return true;
    }
};

AssCaptures CodePass::caps;
bool CodePass::stopped = false;

} // namespace

struct CAssCode::calculator : asm_grammar::calculator_grammar<CodePass> {};

const char* AssStatusName(AssStatus status) {
    switch (status) {
    case AssStatus::Ok:
        return "ok";
    case AssStatus::Overflow:
        return "overflow";
    case AssStatus::Unaccepted:
        return "unaccepted";
    }
    return "?";
}

// A null code gives Ok with stopAt at -1. Otherwise stopAt receives the grammar's stop value,
// negative when the whole text was accepted. Bytes and variables added before a stop remain in the
// code.
AssStatus CAssCode::Parse(CString text, CCode* code, CStringArray* labelNames, CWordArray* labelPositions,
                          BYTE commentSkipping, int* stopAt) {
    if (stopAt)
        *stopAt = -1;
    if (!code)
        return AssStatus::Ok;
    std::lock_guard<std::mutex> lock(g_asmMutex);
    // Kept for the life of the program so its rules are built once.
    static const calculator grammar;

    CodePass::caps.ResetFill();
    CodePass::caps.tableKind = 0;
    g_asmLabelNames = labelNames;
    g_asmLabelPositions = labelPositions;
    code->ClearTableUses();
    g_asmBuffer = code->m_pStage[1];
    g_asmLength = 0;
    g_asmStage = 1;
    g_asmCode = code;
    g_asmOverflow = false;
    CodePass::stopped = false;
    g_asmVarIndex.clear();
    // Variables the code already has are indexed too, so references bind to them instead of
    // creating new ones.
    for (int i = 0; i < code->GetVarCount(); ++i)
        IndexVar(code->GetVar(i));

    const char* first = text.GetString();
    const char* last = first + std::strlen(first);
    const int stop = asm_grammar::ParseStatements(grammar, first, last, commentSkipping);

    // Stage stores a length only when leaving a stage, so the last one has to be stored here.
    code->m_nStageLength[g_asmStage] = g_asmLength;
    // Overflow is tested first, so that a full buffer isn't reported as unaccepted text.
    AssStatus status = g_asmOverflow ? AssStatus::Overflow : stop >= 0 ? AssStatus::Unaccepted : AssStatus::Ok;
    if (stopAt)
        *stopAt = stop;
    // These point to objects of the caller, and the index keeps views into variable names; none of
    // them may outlive the pass.
    g_asmCode = nullptr;
    g_asmBuffer = nullptr;
    g_asmLabelNames = nullptr;
    g_asmLabelPositions = nullptr;
    g_asmVarIndex.clear();
    return status;
}
