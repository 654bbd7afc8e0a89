// The colouring pass of the DSP code editor: a span per token the colouring grammar matches,
// also in alternatives it abandons later.
#include <string>

#include "asm/code_var.h"
#include "codelang/code_lang.h"
#include "codelang/code_lang_grammar.h"

namespace {

using namespace codelang;

struct ColourState {
    CObArray* formats = nullptr;
    const char* begin = nullptr;
    int depth = 0;
    int intSlot = 0;
};
// Spirit copies actions into the rules, so Colour holds just its colour and finds the output array
// and the start of the text here. Since there is one such object, two parses must not overlap in
// time.
ColourState g;

struct Colour {
    int r, gr, b;
    // Stores offsets from the start of the text, with the end exclusive: in "float a=1;" the name
    // gives 6 to 7. Nothing here deletes the new CFormat; it stays with the array.
    void operator()(const char* first, const char* last) const {
        if (g.formats)
            g.formats->Add(new CFormat(int(first - g.begin), int(last - g.begin), r, gr, b));
    }
};
const Colour kPunct{255, 0, 255};
const Colour kName{0, 0, 255};
const Colour kKeyword{0, 128, 0};
const Colour kNumber{64, 64, 0};

struct Enter {
    // A pointer, because a table held by value would be copied with the action and the names would
    // be lost to nameRef.
    NameTable* table;
    void operator()(const char* first, const char* last) const { table->Add(first, last); }
};

struct easy_formats_grammar : public sp::grammar<easy_formats_grammar> {
    template <typename ScannerT> struct definition {
        typedef sp::rule<ScannerT> rule_t;
        rule_t program, floatDecl, declarator, arrayDecl, arrayInit, scalarDecl, ioDecl, newName, number;
        rule_t integer, stageBlock, hopBlock, loopBlock, statement, scalarAssign, arrayAssign;
        rule_t expression, term, factor, factorBody, elementRead, functionCall, nameRef, p;
        NameTable names;

        // A punctuation or operator token.
        static auto P(const char* t) { return tok(t)[kPunct]; }
        static auto K(const char* t) { return tok(t)[kKeyword]; }

        definition(easy_formats_grammar const&) {
            using namespace sp;
            newName = identifier_parser()[Enter{&names}][kName];
            nameRef = name_ref_parser(&names)[kName];
            number = decimal_parser()[kNumber];
            integer = whole_parser(&g.intSlot)[kNumber];

            arrayInit = (P("=") >> K("rand") >> P("(") >> number >> P(",") >> number >> P(")")) | (P("=") >> number);
            arrayDecl = newName >> P("[") >> integer >> P("]") >> !arrayInit;
            scalarDecl = newName >> P("=") >> number;
            // The bare name comes last: tried earlier it would accept the b of "b[4]" and leave
            // floatDecl facing the bracket. As each try colours and enters the name anew, b gets
            // two equal spans here and the name in "float c;" gets three.
            declarator = scalarDecl | arrayDecl | newName;
            floatDecl = K("float") >> declarator >> *(P(",") >> declarator) >> P(";");
            ioDecl = (tok("streamin") | tok("polyin") | tok("monoin") | tok("polyboolin") | tok("streamboolin") |
                      tok("streamout") | tok("polyout") | tok("monoout") | tok("polyboolout") |
                      tok("streamboolout"))[kPunct] >>
                     newName >> P(";");

            // expression has no definition yet at this point; Spirit holds rules by reference, so
            // the assignment further down takes effect here too.
            auto one = [this](const char* name) { return K(name) >> P("(") >> expression >> P(")"); };
            functionCall = one("sqrt") | one("log10") | one("rndint") |
                           (K("int") >> tok("(") >> expression >> tok(")")) | one("sin1") | one("cos1") |
                           one("tan1") | (K("max") >> P("(") >> expression >> P(",") >> expression >> P(")")) |
                           (K("min") >> P("(") >> expression >> P(",") >> expression >> P(")"));
            elementRead = nameRef >> P("[") >> expression >> P("]");
            factorBody = functionCall | number | elementRead | nameRef | (P("(") >> expression >> P(")"));
            factor = nest_parser<rule_t>(&factorBody, &g.depth);
            // Comparisons and bit operators bind as tightly as multiplication, so a+b<c groups as
            // a+(b<c). The "<" alternative gives way on "<=", because no factor starts with "=".
            term = factor >> *((P("%") >> factor) | (P("*") >> factor) | (P("/") >> factor) | (P("&") >> factor) |
                               (P("|") >> factor) | (P("<") >> factor) | (P("<=") >> factor) |
                               (P(">") >> factor) | (P(">=") >> factor) | (P("==") >> factor) |
                               (P("!=") >> factor));
            expression = term >> *((P("+") >> term) | (P("-") >> term));

            scalarAssign = nameRef >> P("=") >> expression >> P(";");
            arrayAssign = nameRef >> P("[") >> expression >> P("]") >> P("=") >> expression >> P(";");
            statement = scalarAssign | arrayAssign;
            hopBlock = K("hop") >> P("(") >> integer >> P(")") >> P("{") >> *statement >> P("}");
            loopBlock = K("loop") >> P("(") >> integer >> P(")") >> P("{") >> *statement >> P("}");
            stageBlock = K("stage") >> P("(") >> (tok("0") | tok("1") | tok("2") | tok("3"))[kNumber] >> P(")") >>
                         P("{") >> *(statement | hopBlock | loopBlock) >> P("}");
            // Declarations come before all code; a float after the first statement ends the match
            // there and the rest stays uncoloured.
            program = *(floatDecl | ioDecl) >> *(stageBlock | statement | hopBlock | loopBlock);
        }
        rule_t const& start() const { return program; }
    };
};

} // namespace

void CAssEasyFormats::Parse(const char* first, const char* last, CObArray& formats) {
    g = ColourState();
    g.formats = &formats;
    g.begin = first;
    // A grammar object of its own for each call starts with an empty name table; a kept one would
    // still know the names of earlier texts.
    easy_formats_grammar grammar;
    boost::spirit::classic::parse(first, last, grammar, skip_grammar());
    g = ColourState();
}

// Colours statements as well as declarations. The text taken by value keeps the characters alive
// until the parse is done.
void ParseCodeDeclarations(CString text, CObArray& formats) {
    const char* p = text.GetString();
    CAssEasyFormats::Parse(p, p + text.GetLength(), formats);
}
