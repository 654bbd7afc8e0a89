// libFuzzer target: arbitrary text through the text components' parsers (see tools/fuzz): as a
// number format (a refused one must give the empty text), as a State Machine map and through a
// fixed Rule network with left and right recursion, nesting and repetitions of empty matches.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/value/format_check.h"
#include "components/value/rule_parser.h"
#include "components/value/state_machine.h"

namespace {

// The values the actions produce, as the Rule components would keep them.
struct ValueOwner : CRuleOwner {
    explicit ValueOwner(int k) : kind(k) {}
    void RuleMatched(const char* first, const char* last) override {
        if (kind == 0)
            sum += MatchedInt(first, last);
        else if (kind == 1)
            sum += int(MatchedReal(first, last) != 0.0f);
        else
            sum += MatchedText(first, last).GetLength();
    }
    int kind;
    unsigned sum = 0;
};

// top   = (list | left) >> *(!";")
// list  = item >> !("," >> list)
// item  = "let" >> word | int | real | word | "(" >> top >> ")" | ['a'..'f'] >> alpha
// word  = capture(+alnum)
// left  = left >> "!"
struct Network {
    ValueOwner ints{0}, reals{1}, words{2};
    CRuleHandle top, head, list, more, comma, tail, item, let, keyword, number, integer{&ints}, real{&reals},
        word{&words}, alnums, alnum, group, open, inner, close, hex, alpha, choice1, choice2, choice3, left,
        bang, semis, semi, semiOpt;

    Network() {
        DefineAlnum(alnum.Get(), nullptr);
        DefinePlus(alnums.Get(), alnum.Get());
        DefineCapture(word.Get(), alnums.Get(), nullptr);
        DefineLiteral(keyword.Get(), "let", word.Get());
        DefineInteger(integer.Get(), nullptr);
        DefineReal(real.Get(), nullptr);
        DefineOr(number.Get(), integer.Get(), real.Get());
        DefineLiteral(close.Get(), ")", nullptr);
        DefineSequence(inner.Get(), top.Get(), close.Get());
        DefineLiteral(open.Get(), "(", inner.Get());
        DefineAlpha(alpha.Get(), nullptr);
        DefineRange(hex.Get(), 'a', 'f', alpha.Get());
        DefineOr(choice3.Get(), open.Get(), hex.Get());
        DefineOr(choice2.Get(), word.Get(), choice3.Get());
        DefineOr(choice1.Get(), number.Get(), choice2.Get());
        DefineOr(item.Get(), keyword.Get(), choice1.Get());
        DefineLiteral(comma.Get(), ",", list.Get());
        DefineOptional(more.Get(), comma.Get());
        DefineSequence(list.Get(), item.Get(), more.Get());
        DefineLiteral(bang.Get(), "!", nullptr);
        DefineSequence(left.Get(), left.Get(), bang.Get());
        DefineOr(head.Get(), list.Get(), left.Get());
        DefineLiteral(semi.Get(), ";", nullptr);
        DefineOptional(semiOpt.Get(), semi.Get());
        DefineStar(semis.Get(), semiOpt.Get());
        DefineSequence(top.Get(), head.Get(), semis.Get());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const FormatArgKind kind = CheckNumberFormat(text.c_str());
    for (double value : {0.0, -1.0, 3.5, 1e300, -1e300, double(NAN), double(INFINITY)}) {
        const CString formatted = FormatNumber(text.c_str(), value);
        if (kind == FormatArgKind::kRefused && !formatted.IsEmpty()) {
            std::fprintf(stderr, "refused format gave text\n");
            std::abort();
        }
    }
    CObArray states;
    ParseStateMachineMap(text.c_str(), states);
    DeleteStates(states);
    static Network network;
    ParseWithRule(network.top.Get(), text.data(), text.size());
    return 0;
}
