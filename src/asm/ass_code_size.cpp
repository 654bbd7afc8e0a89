/*
 * Measures assembler text without writing code: how many bytes go into each of four stage buffers
 * and where the labels fall. Parse resets the file-level state under a mutex and runs the grammar
 * with the SizePass handlers, which read the operands from SizePass::caps and advance g_sizeCount.
 * Jumps are only noted during the parse and checked against the label names afterwards, so a jump
 * may stand before its label. The running count lives in g_sizeCount and is stored in
 * g_sizeStageCounts at a stage change and at the end.
 */
#include "asm/ass_code_size.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "asm/ass_grammar.h"

namespace {

// Pass state: set by the driver, advanced by the handlers.
int g_sizeStage = 1;
int g_sizeCount = 0;
int g_sizeStageCounts[4] = {};
int g_sizeStageNumber = 0;
CStringArray* g_sizeLabelNames = nullptr;
CWordArray* g_sizeLabelPositions = nullptr;
// Label names defined by the text, and the jumps to labels with where their statements begin:
// the code pass refuses a jump whose label is not in its table.
struct LabelJump {
    std::string_view label;
    const char* statement;
};
std::vector<std::string> g_sizeLabelsDefined;
// Both members point into the text of the running pass, so Parse empties the list before that text
// goes away.
std::vector<LabelJump> g_sizeLabelJumps;

std::mutex g_sizeMutex;

// Stage numbers 1 and 2 swap: "stage 1" counts in buffer 2 and "stage 2" in buffer 1, while 0 and
// 3 keep their number.
int BufferOfStage(int n) {
    return n == 1 ? 2 : n == 2 ? 1 : n;
}

struct SizePass {
    static AssCaptures caps;
    static bool stopped;
    static constexpr bool kSizePass = true;

    static bool Statement(int index) {
        // All refusals come before the count changes: registers without an encoding, a table
        // immediate placed too far, or a sum that would overflow int.
        const AssRow* row = AssSelectRow(AssForms()[index], caps);
        if (!row || !AssRowFits(*row, caps, g_sizeCount) || g_sizeCount > INT_MAX - row->size)
            return false;
        for (const AssStep& step : row->steps)
            if (step.kind == kEmitRelLabel) {
                g_sizeLabelJumps.push_back(
                    {std::string_view(caps.labelFirst, std::size_t(caps.labelLast - caps.labelFirst)),
                     caps.statementFirst});
                break;
            }
        g_sizeCount += row->size;
        return true;
    }

    static bool Declaration(int) { return true; }

    static bool LabelDef(const char* first, const char* last) {
        if (g_sizeCount > kAssMaxPosition)
            return false;
        // The match includes the colon, which is cut off: "loop:" is stored as "loop".
        CString name(first, int(last - first));
        name.Trim();
        int colon = name.Find(':');
        if (colon >= 0)
            name = name.Left(colon);
        g_sizeLabelsDefined.emplace_back(name.GetString(), std::size_t(name.GetLength()));
        if (g_sizeLabelNames && g_sizeLabelPositions) {
            g_sizeLabelNames->Add(name);
            g_sizeLabelPositions->Add(WORD(g_sizeCount));
        }
        return true;
    }

    static bool Stage() {
        g_sizeStageNumber = caps.intValue;
        if (g_sizeStageNumber < 0 || g_sizeStageNumber > 3)
            return false;
        // Saving before loading lets a stage be resumed: with 12 bytes in buffer 1, "stage 0;"
        // stores 12 and continues from buffer 0's count, and a later "stage 2;" picks up at 12
        // again.
        g_sizeStageCounts[g_sizeStage] = g_sizeCount;
        g_sizeStage = BufferOfStage(g_sizeStageNumber);
        g_sizeCount = g_sizeStageCounts[g_sizeStage];
        return true;
    }
};

AssCaptures SizePass::caps;
bool SizePass::stopped = false;

} // namespace

struct CAssCodeSize::calculator : asm_grammar::calculator_grammar<SizePass> {};

AssStatus CAssCodeSize::Parse(CString text, int* size0, int* size1, int* size2, int* size3,
                              CStringArray* labelNames, CWordArray* labelPositions, BYTE commentSkipping,
                              int* stopAt) {
    std::lock_guard<std::mutex> lock(g_sizeMutex);
    static const calculator grammar;

    g_sizeStage = 1;
    g_sizeCount = size1 ? *size1 : 0;
    for (int& c : g_sizeStageCounts)
        c = 0;
    g_sizeLabelNames = labelNames;
    g_sizeLabelPositions = labelPositions;
    SizePass::caps.tableKind = 0;
    SizePass::stopped = false;
    g_sizeLabelsDefined.clear();
    // Taken before parsing, because LabelDef appends to the same arrays.
    g_sizeLabelJumps.clear();
    // Labels the table held before this text: the code pass finds those too.
    const int earlierLabels = labelNames && labelPositions ? std::min(labelNames->GetSize(), labelPositions->GetSize()) : 0;

    const char* first = text.GetString();
    const char* last = first + std::strlen(first);
    int stop = asm_grammar::ParseStatements(grammar, first, last, commentSkipping);
    for (const LabelJump& jump : g_sizeLabelJumps) {
        // Jumps are noted in text order, so the first one without a label moves the stop forward
        // to itself; those at or past the stop no longer matter.
        if (stop >= 0 && jump.statement - first >= stop)
            break;
        bool found = false;
        for (const std::string& name : g_sizeLabelsDefined)
            found = found || name == jump.label;
        for (int i = 0; i < earlierLabels && !found; ++i)
            found = std::string_view((*labelNames)[i].GetString(), std::size_t((*labelNames)[i].GetLength())) ==
                    jump.label;
        if (!found) {
            stop = int(jump.statement - first);
            break;
        }
    }
    if (stopAt)
        *stopAt = stop;

    g_sizeStageCounts[g_sizeStage] = g_sizeCount;
    int* out[4] = {size0, size1, size2, size3};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = g_sizeStageCounts[i];
    g_sizeLabelNames = nullptr;
    g_sizeLabelPositions = nullptr;
    g_sizeLabelJumps.clear();
    return stop >= 0 ? AssStatus::Unaccepted : AssStatus::Ok;
}
