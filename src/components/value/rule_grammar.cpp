// The parser elements of the Rule components on spirit classic. Each rule holds a stored rule;
// compositions reach other rules through a guarded reference that sees their later definitions,
// stops left recursion and bounds the nesting.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_stored_rule.hpp>

#include "components/value/rule_parser.h"

namespace {

namespace sp = BOOST_SPIRIT_CLASSIC_NS;
using Scanner = sp::phrase_scanner_t;
using Match = sp::match<sp::nil_t>;
using StoredRule = sp::stored_rule<Scanner>;

// The owner a rule's actions call; cut off when the rule's handle goes, while a parse may
// still hold the action.
struct OwnerLink {
    CRuleOwner* owner;
};

} // namespace

class CRule : public std::enable_shared_from_this<CRule> {
public:
    StoredRule m_def;
    bool m_defined = false;
    std::shared_ptr<OwnerLink> m_owner;
    std::vector<CRule*> m_sources;    // rules the definition refers to or was copied from
    std::vector<CRule*> m_users;      // rules whose definition needs this one
    const char* m_activeAt = nullptr; // where the innermost open entry of this rule began
};

namespace {

// One parse; nested parses (started from an action's send) get their own.
struct ParseRun {
    bool failed = false; // left recursion or too deep: the whole parse fails
};
ParseRun* g_run = nullptr;
std::uintptr_t g_stackBase = 0; // frame of the outermost running parse

std::uintptr_t Frame() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

Match EnterRule(CRule& r, const Scanner& scan) {
    if (!g_run || g_run->failed)
        return scan.no_match();
    if (r.m_activeAt == scan.first || g_stackBase - Frame() > kRuleStackBudget) {
        // Entered again without progress the parse would recurse without end; a long chain
        // of nested rules must not take the whole stack.
        g_run->failed = true;
        return scan.no_match();
    }
    StoredRule def = r.m_def; // keeps the definition alive should an action replace it
    const char* outer = r.m_activeAt;
    r.m_activeAt = scan.first;
    Match m = def.parse(scan);
    r.m_activeAt = outer;
    return m;
}

struct RuleRef : sp::parser<RuleRef> {
    typedef RuleRef self_t;
    template <typename S> struct result { typedef Match type; };
    explicit RuleRef(std::shared_ptr<CRule> r) : rule(std::move(r)) {}
    Match parse(const Scanner& scan) const { return EnterRule(*rule, scan); }
    std::shared_ptr<CRule> rule; // alive as long as a definition holding the reference
};

// A literal that owns its characters, matched contiguously after the skip.
struct Literal : sp::parser<Literal> {
    typedef Literal self_t;
    template <typename S> struct result { typedef Match type; };
    explicit Literal(const CString& t) : text(t.GetString(), std::size_t(t.GetLength())) {}
    Match parse(const Scanner& scan) const {
        scan.skip(scan);
        const char* p = scan.first;
        for (char c : text) {
            if (p == scan.last || *p != c)
                return scan.no_match();
            ++p;
        }
        const char* first = scan.first;
        scan.first = p;
        return scan.create_match(text.size(), sp::nil_t(), first, p);
    }
    std::string text;
};

// The subject; on a match the owner gets the matched text.
template <class P> struct Notify : sp::parser<Notify<P>> {
    typedef Notify<P> self_t;
    template <typename S> struct result { typedef Match type; };
    Notify(const P& p, std::shared_ptr<OwnerLink> o) : subject(p), owner(std::move(o)) {}
    Match parse(const Scanner& scan) const {
        scan.skip(scan);
        const char* first = scan.first;
        const std::ptrdiff_t length = subject.parse(scan).length();
        if (length < 0)
            return scan.no_match();
        const char* last = scan.first;
        if (owner->owner)
            owner->owner->RuleMatched(first, last);
        return scan.create_match(std::size_t(length), sp::nil_t(), first, last);
    }
    P subject;
    std::shared_ptr<OwnerLink> owner;
};

// The subject, failing when it matches without moving on, so that a repetition of something
// that can match nothing ends.
template <class P> struct Advancing : sp::parser<Advancing<P>> {
    typedef Advancing<P> self_t;
    template <typename S> struct result { typedef Match type; };
    explicit Advancing(const P& p) : subject(p) {}
    Match parse(const Scanner& scan) const {
        const char* start = scan.first;
        const std::ptrdiff_t length = subject.parse(scan).length();
        if (length < 0 || scan.first == start)
            return scan.no_match();
        return scan.create_match(std::size_t(length), sp::nil_t(), start, scan.first);
    }
    P subject;
};

void Unhook(CRule* r) {
    for (CRule* s : r->m_sources) {
        auto& users = s->m_users;
        users.erase(std::remove(users.begin(), users.end(), r), users.end());
    }
    r->m_sources.clear();
}

void AddSource(std::vector<CRule*>& sources, CRule* s) {
    if (s && std::find(sources.begin(), sources.end(), s) == sources.end())
        sources.push_back(s);
}

template <class P> void Assign(CRule* r, const P& p, std::vector<CRule*> sources) {
    Unhook(r);
    r->m_def = p;
    r->m_defined = true;
    r->m_sources = std::move(sources);
    for (CRule* s : r->m_sources)
        s->m_users.push_back(r);
}

// The element, followed by next when there is one.
template <class P> void AssignWithNext(CRule* r, const P& p, CRule* next, std::vector<CRule*> sources = {}) {
    if (next) {
        AddSource(sources, next);
        Assign(r, p >> RuleRef(next->shared_from_this()), std::move(sources));
    } else {
        Assign(r, p, std::move(sources));
    }
}

} // namespace

CRuleHandle::CRuleHandle(CRuleOwner* owner) : m_rule(std::make_shared<CRule>()) {
    m_rule->m_owner = std::make_shared<OwnerLink>(OwnerLink{owner});
}

CRuleHandle::~CRuleHandle() {
    CRule* r = m_rule.get();
    r->m_owner->owner = nullptr;
    ClearDefinition(r);
    const std::vector<CRule*> users = r->m_users;
    for (CRule* u : users)
        ClearDefinition(u);
    r->m_users.clear();
}

namespace {
RuleRef Ref(CRule* r) {
    return RuleRef(r->shared_from_this());
}
} // namespace

void DefineLiteral(CRule* r, const CString& text, CRule* next) {
    AssignWithNext(r, Literal(text), next);
}

void DefineRange(CRule* r, char first, char last, CRule* next) {
    if (first <= last)
        AssignWithNext(r, sp::range_p(first, last), next);
    else
        AssignWithNext(r, sp::nothing_p, next); // an empty range matches no character
}

void DefineAlpha(CRule* r, CRule* next) {
    AssignWithNext(r, sp::alpha_p, next);
}

void DefineAlnum(CRule* r, CRule* next) {
    AssignWithNext(r, sp::alnum_p, next);
}

void DefineInteger(CRule* r, CRule* next) {
    AssignWithNext(r, Notify<sp::int_parser<int>>(sp::int_parser<int>(), r->m_owner), next);
}

void DefineReal(CRule* r, CRule* next) {
    // Sign, digits, fraction, exponent; "5." and ".5" too.
    using Real = sp::real_parser<double, sp::real_parser_policies<double>>;
    AssignWithNext(r, Notify<Real>(Real(), r->m_owner), next);
}

void DefineCapture(CRule* r, CRule* operand, CRule* next) {
    AssignWithNext(r, Notify<RuleRef>(Ref(operand), r->m_owner), next, {operand});
}

void DefineSequence(CRule* r, CRule* first, CRule* second) {
    std::vector<CRule*> sources{first};
    AddSource(sources, second);
    Assign(r, Ref(first) >> Ref(second), std::move(sources));
}

void DefineOr(CRule* r, CRule* first, CRule* second) {
    std::vector<CRule*> sources{first};
    AddSource(sources, second);
    Assign(r, Ref(first) | Ref(second), std::move(sources));
}

void DefineOptional(CRule* r, CRule* operand) {
    Assign(r, !Ref(operand), {operand});
}

void DefinePlus(CRule* r, CRule* operand) {
    Assign(r, Ref(operand) >> *Advancing<RuleRef>(Ref(operand)), {operand});
}

void DefineStar(CRule* r, CRule* operand) {
    Assign(r, *Advancing<RuleRef>(Ref(operand)), {operand});
}

void CopyDefinition(CRule* r, CRule* from) {
    if (r == from)
        return;
    // The copy shares from's elements: it depends on what from depends on, and on from itself
    // for the actions that call from's owner.
    std::vector<CRule*> sources;
    for (CRule* s : from->m_sources)
        AddSource(sources, s);
    AddSource(sources, from);
    Unhook(r);
    r->m_def = from->m_def;
    r->m_defined = from->m_defined;
    r->m_sources = std::move(sources);
    for (CRule* s : r->m_sources)
        s->m_users.push_back(r);
}

void ReferToRule(CRule* r, CRule* target) {
    Assign(r, Ref(target), {target});
}

void ClearDefinition(CRule* r) {
    Unhook(r);
    r->m_def = StoredRule();
    r->m_defined = false;
}

bool IsRuleDefined(const CRule* r) {
    return r && r->m_defined;
}

bool ParseWithRule(CRule* top, const char* text, std::size_t length) {
    if (!top)
        return false;
    if (!text)
        text = "";
    ParseRun run;
    ParseRun* outer = g_run;
    if (!outer)
        g_stackBase = Frame();
    g_run = &run;
    const char* first = text;
    const char* const last = text + length;
    const Scanner scan(first, last);
    const std::shared_ptr<CRule> keep = top->shared_from_this(); // an action may delete its handle
    const bool hit = bool(EnterRule(*top, scan));
    g_run = outer;
    if (!hit || run.failed)
        return false;
    // Trailing white space counts as consumed.
    while (first != last && sp::space_p.test(*first))
        ++first;
    return first == last;
}

namespace {
bool IsBlank(char c) {
    return sp::space_p.test(c);
}
void Trim(const char*& first, const char*& last) {
    while (first != last && IsBlank(*first))
        ++first;
    while (last != first && IsBlank(last[-1]))
        --last;
}
} // namespace

int MatchedInt(const char* first, const char* last) {
    Trim(first, last);
    const std::string text(first, last);
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int(value);
}

float MatchedReal(const char* first, const char* last) {
    Trim(first, last);
    const std::string text(first, last);
    const double value = std::strtod(text.c_str(), nullptr);
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return float(value);
}

CString MatchedText(const char* first, const char* last) {
    Trim(first, last);
    return CString(std::string(first, last));
}
