// Span lists of the colouring pass: positions, colours and order, abandoned alternatives included.
#include <gtest/gtest.h>

#include <string>

#include "asm/code_var.h"
#include "codelang/code_lang.h"

namespace {

// "start-end:c" per span, c = P punctuation/io keyword, N name, K keyword, D number.
std::string Spans(const std::string& text) {
    CObArray formats;
    ParseCodeDeclarations(CString(text.c_str()), formats);
    std::string s;
    for (CObject* o : formats) {
        auto* f = static_cast<CFormat*>(o);
        char c = '?';
        switch (f->m_cf.crTextColor) {
        case 0xFF00FF:
            c = 'P';
            break;
        case 0xFF0000:
            c = 'N';
            break;
        case 0x008000:
            c = 'K';
            break;
        case 0x004040:
            c = 'D';
            break;
        }
        if (!s.empty())
            s += ' ';
        s += std::to_string(f->m_nStart) + "-" + std::to_string(f->m_nEnd) + ":" + c;
        delete f;
    }
    return s;
}

struct SpanCase {
    const char* text;
    const char* spans;
};

TEST(CodeColouring, SpanLists) {
    const SpanCase cases[] = {
        {"", ""},
        {"float a=1;", "0-5:K 6-7:N 7-8:P 8-9:D 9-10:P"},
        // Scalar with "=", array and plain forms each colour the name.
        {"float a;", "0-5:K 6-7:N 6-7:N 6-7:N 7-8:P"},
        {"float b[4];", "0-5:K 6-7:N 6-7:N 7-8:P 8-9:D 9-10:P 10-11:P"},
        // Separators inside the brackets and a block head, as between any other tokens.
        {"float b[ 4 ];", "0-5:K 6-7:N 6-7:N 7-8:P 9-10:D 11-12:P 12-13:P"},
        {"float b[/**/4];", "0-5:K 6-7:N 6-7:N 7-8:P 12-13:D 13-14:P 14-15:P"},
        {"float b[2]=rand(0,1);",
         "0-5:K 6-7:N 6-7:N 7-8:P 8-9:D 9-10:P 10-11:P 11-15:K 15-16:P 16-17:D 17-18:P 18-19:D 19-20:P 20-21:P"},
        // The statement starts with an undeclared name: nothing after the declaration.
        {"polyin x; y = x;", "0-6:P 7-8:N 8-9:P"},
        // Comments are skipped, not coloured.
        {"polyin x; /* c */ x = x; // e\r\n", "0-6:P 7-8:N 8-9:P 18-19:N 20-21:P 22-23:N 22-23:N 23-24:P"},
        // int's parentheses have no colour of their own; a name reference is coloured by the
        // element-read attempt and again as a name.
        {"polyin x; x = int(x);", "0-6:P 7-8:N 8-9:P 10-11:N 12-13:P 14-17:K 18-19:N 18-19:N 20-21:P"},
        {"polyin x; x = sqrt(x);", "0-6:P 7-8:N 8-9:P 10-11:N 12-13:P 14-18:K 18-19:P 19-20:N 19-20:N 20-21:P 21-22:P"},
        // The function keyword at the start of a longer name is coloured before the name.
        {"polyin sqrtx; sqrtx = sqrtx;",
         "0-6:P 7-12:N 12-13:P 14-19:N 20-21:P 22-26:K 22-27:N 22-27:N 27-28:P"},
        // "<" is tried before "<=" and keeps its span.
        {"polyin a; a = a<=2;", "0-6:P 7-8:N 8-9:P 10-11:N 12-13:P 14-15:N 14-15:N 15-16:P 15-17:P 17-18:D 18-19:P"},
        {"polyin a; hop(4){ a = 1; } stage(0){}",
         "0-6:P 7-8:N 8-9:P 10-13:K 13-14:P 14-15:D 15-16:P 16-17:P 18-19:N 20-21:P 22-23:D 23-24:P 25-26:P "
         "27-32:K 32-33:P 33-34:D 34-35:P 35-36:P 36-37:P"},
        {"polyin a; hop( 4 ){}", "0-6:P 7-8:N 8-9:P 10-13:K 13-14:P 15-16:D 17-18:P 18-19:P 19-20:P"},
        // A name reference before "[" is any declared name (one table).
        {"float x; x[1] = 2;",
         "0-5:K 6-7:N 6-7:N 6-7:N 7-8:P 9-10:N 9-10:N 10-11:P 11-12:D 12-13:P 14-15:P 16-17:D 17-18:P"},
    };
    for (const SpanCase& c : cases)
        EXPECT_EQ(Spans(c.text), c.spans) << c.text;
}

TEST(CodeColouring, StopsWhereTheLanguageStops) {
    // Declaration after a statement, stage digit 4, unary minus.
    EXPECT_EQ(Spans("polyin a; a=a; float b;"), "0-6:P 7-8:N 8-9:P 10-11:N 11-12:P 12-13:N 12-13:N 13-14:P");
    EXPECT_EQ(Spans("stage(4){}"), "0-5:K 5-6:P");
    EXPECT_EQ(Spans("polyin a; a=-a;"), "0-6:P 7-8:N 8-9:P 10-11:N 11-12:P 10-11:N");
}

TEST(CodeColouring, DeepNestingEndsTheColouring) {
    const std::string text = "polyin a; a = " + std::string(50000, '(') + "a" + std::string(50000, ')') + ";";
    CObArray formats;
    ParseCodeDeclarations(CString(text.c_str()), formats);
    EXPECT_GT(formats.GetSize(), 200);
    for (CObject* o : formats) {
        auto* f = static_cast<CFormat*>(o);
        EXPECT_LE(f->m_nEnd, int(text.size()));
        delete f;
    }
}

} // namespace
