// The map grammar of the State Machine; its actions build the states as the parser meets them.
#include <boost/spirit/include/classic_core.hpp>

#include "components/value/state_machine.h"

namespace {

namespace sp = BOOST_SPIRIT_CLASSIC_NS;

struct MapBuilder {
    CObArray* states;
    CSMachState* receiving = nullptr; // the state later transitions go to
    int first = 0, second = 0;        // the integers of the definition being parsed
};

struct AddState {
    MapBuilder& b;
    void operator()(const char*, const char*) const {
        auto* state = new CSMachState(b.first);
        b.states->Add(state);
        b.receiving = state;
    }
};

struct AddTransition {
    MapBuilder& b;
    void operator()(const char*, const char*) const {
        if (b.receiving) // a transition before any state is dropped
            b.receiving->AddTransition(b.first, b.second);
    }
};

} // namespace

bool ParseStateMachineMap(const char* text, CObArray& states) {
    if (!text)
        text = "";
    MapBuilder b{&states};
    const sp::int_parser<int> integer;
    // Numbers and "->" are contiguous tokens; white space is skipped between tokens.
    const auto stateDef = (sp::ch_p('s') >> integer[sp::assign_a(b.first)] >> sp::ch_p(';'))[AddState{b}];
    const auto transition = (integer[sp::assign_a(b.first)] >> sp::str_p("->") >>
                             integer[sp::assign_a(b.second)] >> sp::ch_p(';'))[AddTransition{b}];
    const auto map = *(stateDef | transition);
    const sp::parse_info<const char*> info = sp::parse(text, map, sp::space_p);
    // Trailing white space counts as consumed.
    const char* rest = info.stop;
    while (*rest && sp::space_p.test(*rest))
        ++rest;
    return info.hit && *rest == '\0';
}
