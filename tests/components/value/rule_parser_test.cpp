// Rule networks built from components and links: what the Custom Parser accepts, the order of
// its sends and the values sent while it parses, recursion, rebuilds and deleted members.
#include <string>

#include "components/value/rule_parser.h"
#include "components/value/value_test_kit.h"

namespace valuetest {
namespace {

constexpr int kParser = 243, kReal = 244, kInt = 245, kOr = 246, kString = 247, kStar = 248, kAction = 250,
              kAlnum = 251, kSequence = 252, kAlpha = 254, kPlus = 255, kOptional = 264, kRange = 265;

using Events = std::vector<std::string>;

class RuleParserTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        // One probe for every send, so that their order shows: success, before, after, and the
        // values of the number and capture components.
        m_log = AddProbe({ctBoolean, ctTrigger, ctTrigger, ctInt, ctFloat, ctString});
        m_log->m_onPush = [this](int id, int in) {
            switch (in) {
            case 0:
                m_events.push_back(m_log->Boolean(id, 0) ? "success" : "failure");
                break;
            case 1:
                m_events.push_back("before");
                break;
            case 2:
                m_events.push_back("after");
                break;
            case 3:
                m_events.push_back("int " + std::to_string(m_log->Int(id, 3)));
                break;
            case 4:
                m_events.push_back(std::string(CString::Formatted("real %g", m_log->Float(id, 4))));
                break;
            default:
                m_events.push_back("text '" + std::string(m_log->String(id, 5)) + "'");
                break;
            }
        };
        m_parser = Add<CInstCustomParser>(kParser);
        m_input = AddSource({ctString});
        Link(m_input, 0, m_parser, 0);
        for (int out = 1; out <= 3; ++out)
            Link(m_parser, out, m_log, out - 1);
    }

    // A Rule component whose value output, if any, goes to the log.
    CInst* Rule(int type) {
        CInst* c = Add(type);
        if (type == kInt)
            Link(c, 1, m_log, 3);
        else if (type == kReal)
            Link(c, 1, m_log, 4);
        else if (type == kAction)
            Link(c, 2, m_log, 5);
        return c;
    }
    // A Rule String or Rule Range with its text from a source.
    CInst* Text(int type, const char* text) {
        CInst* c = Add(type);
        CValueSource* s = AddSource({ctString});
        s->m_text = text;
        Link(s, 0, c, 1);
        m_texts.push_back(s);
        return c;
    }
    // out of from contains to.
    void Contains(CInst* from, int out, CInst* to) { Link(from, out, to, 0); }
    void Build() { m_parser->StopPlayback(); }
    Events Parse(const char* text) {
        m_events.clear();
        m_input->m_text = text;
        m_parser->L2R_TriggerId(NextId(), 0);
        return m_events;
    }
    bool Accepts(const char* text) { return Parse(text) == Events{"before", "success", "after"}; }

    CPushProbe* m_log = nullptr;
    CInstCustomParser* m_parser = nullptr;
    CValueSource* m_input = nullptr;
    std::vector<CValueSource*> m_texts;
    Events m_events;
};

TEST_F(RuleParserTest, LetSequenceSendsTheNumberBetweenBeforeAndAfter) {
    CInst* seq = Rule(kSequence);
    Contains(m_parser, 0, seq);
    Contains(seq, 0, Text(kString, "let"));
    Contains(seq, 1, Rule(kInt));
    m_parser->AfterLoad();
    struct Case {
        const char* text;
        Events events;
    };
    for (const Case& c : {
             Case{"let 42", {"before", "int 42", "success", "after"}},
             Case{"let x", {"before", "failure", "after"}},
             Case{"  let   42  ", {"before", "int 42", "success", "after"}},
             Case{"let\t-7\r\n", {"before", "int -7", "success", "after"}},
             Case{"let 42 7", {"before", "int 42", "failure", "after"}},
             Case{"l et 42", {"before", "failure", "after"}},
             Case{"let 4 2", {"before", "int 4", "failure", "after"}},
             Case{"let 2147483647", {"before", "int 2147483647", "success", "after"}},
             Case{"let -2147483648", {"before", "int -2147483648", "success", "after"}},
             Case{"let 2147483648", {"before", "failure", "after"}},
             Case{"", {"before", "failure", "after"}},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), c.events);
        EXPECT_EQ(m_parser->R2L_GetBoolean(0, 1), c.events[c.events.size() - 2] == "success");
    }
    EXPECT_FALSE(m_parser->R2L_GetBoolean(0, 0));
}

TEST_F(RuleParserTest, ElementsOfTheParts) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // Rule Plus of Rule Alpha: white space may stand between the letters.
    {
        CInst* plus = Rule(kPlus);
        Contains(m_parser, 0, plus);
        Contains(plus, 0, Rule(kAlpha));
        Build();
        for (const Case& c : {Case{"abc", true}, Case{"a b c", true}, Case{" \tZ\n", true}, Case{"", false},
                              Case{"ab1", false}, Case{"\xe9", false}}) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Accepts(c.text), c.accepted);
        }
        Root()->GetContents()->DeleteInst(plus);
    }
    // Rule Star of Rule Alnum; an empty text is zero repetitions.
    {
        CInst* star = Rule(kStar);
        Contains(m_parser, 0, star);
        Contains(star, 0, Rule(kAlnum));
        Build();
        for (const Case& c : {Case{"a1 b2", true}, Case{"", true}, Case{"   ", true}, Case{"a-1", false}}) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Accepts(c.text), c.accepted);
        }
    }
}

TEST_F(RuleParserTest, RangeKeepsItsDefinitionUntilItHasTwoCharacters) {
    CInst* range = Text(kRange, "a");
    CValueSource* text = m_texts.back();
    Contains(m_parser, 0, range);
    Build();
    EXPECT_FALSE(Accepts("a")); // a new rule matches nothing
    text->m_text = "az";
    EXPECT_FALSE(Accepts("q")); // a new text counts from the next build
    Build();
    EXPECT_TRUE(Accepts("q"));
    EXPECT_TRUE(Accepts(" z "));
    EXPECT_FALSE(Accepts("Q"));
    EXPECT_FALSE(Accepts("qq"));
    text->m_text = "0";
    Build();
    EXPECT_TRUE(Accepts("q"));
    EXPECT_FALSE(Accepts("0"));
    text->m_text = "za"; // reversed: no character lies between
    Build();
    EXPECT_FALSE(Accepts("q"));
    EXPECT_FALSE(Accepts("z"));
    text->m_text = "\xf0"
                   "9"; // signed: from -16 up to '9'
    Build();
    EXPECT_TRUE(Accepts("\xf5"));
    EXPECT_TRUE(Accepts("5"));
    EXPECT_FALSE(Accepts("\x80"));
    EXPECT_FALSE(Accepts("a"));
}

TEST_F(RuleParserTest, OrSendsTheIntegerOfAnAbandonedParse) {
    CInst* either = Rule(kOr);
    Contains(m_parser, 0, either);
    Contains(either, 0, Rule(kInt));
    Contains(either, 1, Rule(kReal));
    Build();
    EXPECT_EQ(Parse("3.5"), (Events{"before", "int 3", "failure", "after"}));
    EXPECT_EQ(Parse("3"), (Events{"before", "int 3", "success", "after"}));
    EXPECT_EQ(Parse(".5"), (Events{"before", "real 0.5", "success", "after"}));
}

TEST_F(RuleParserTest, RealForms) {
    Contains(m_parser, 0, Rule(kReal));
    Build();
    struct Case {
        const char* text;
        Events events;
    };
    for (const Case& c : {
             Case{".5", {"before", "real 0.5", "success", "after"}},
             Case{"5.", {"before", "real 5", "success", "after"}},
             Case{"-1.5e2", {"before", "real -150", "success", "after"}},
             Case{" +3 ", {"before", "real 3", "success", "after"}},
             Case{"1e40", {"before", "real inf", "success", "after"}},
             Case{"e5", {"before", "failure", "after"}},
             Case{"- 1", {"before", "failure", "after"}},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), c.events);
    }
}

TEST_F(RuleParserTest, ActionCapturesTheTrimmedMatch) {
    CInst* action = Rule(kAction);
    CInst* plus = Rule(kPlus);
    Contains(m_parser, 0, action);
    Contains(action, 1, plus);
    Contains(plus, 0, Rule(kAlnum));
    Build();
    EXPECT_EQ(Parse(" abc "), (Events{"before", "text 'abc'", "success", "after"}));
    EXPECT_EQ(Parse("a b\tc"), (Events{"before", "text 'a b\tc'", "success", "after"}));
    EXPECT_EQ(Parse("-"), (Events{"before", "failure", "after"}));
    EXPECT_EQ(std::string(action->R2L_GetString(0, 2, 0)), "a b\tc");
}

TEST_F(RuleParserTest, OneOperandCopiesItsDefinition) {
    // A Rule Action without operand and a Rule Sequence with one both stand for what they hold
    // at the build, the number action included.
    CInst* action = Rule(kAction);
    CInst* seq = Rule(kSequence);
    Contains(m_parser, 0, action);
    Contains(action, 0, seq);
    Contains(seq, 1, Rule(kInt));
    Build();
    EXPECT_EQ(Parse("12"), (Events{"before", "int 12", "success", "after"}));
}

TEST_F(RuleParserTest, ParserWithoutTopRuleSendsOnlySuccess) {
    Build();
    EXPECT_FALSE(m_parser->HasTopRule());
    EXPECT_EQ(Parse("anything"), Events{"failure"});
    EXPECT_EQ(Parse(""), Events{"failure"});
}

TEST_F(RuleParserTest, RightRecursionRepeatsTheFirstElement) {
    // A sequence whose second operand is an optional of itself.
    CInst* seq = Rule(kSequence);
    CInst* opt = Rule(kOptional);
    Contains(m_parser, 0, seq);
    Contains(seq, 0, Rule(kInt));
    Contains(seq, 1, opt);
    Contains(opt, 0, seq);
    Build();
    EXPECT_EQ(Parse("1 2 3"), (Events{"before", "int 1", "int 2", "int 3", "success", "after"}));
    EXPECT_EQ(Parse("1"), (Events{"before", "int 1", "success", "after"}));
    EXPECT_EQ(Parse("1 x"), (Events{"before", "int 1", "failure", "after"}));
    // Long texts parse; one deeper than the parse may go fails instead of overflowing the stack.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "1 ";
    EXPECT_EQ(Parse(text.c_str()).size(), 100u + 3);
    EXPECT_TRUE(m_parser->m_success);
    text.clear();
    for (int i = 0; i < 200000; ++i)
        text += "1 ";
    const Events events = Parse(text.c_str());
    EXPECT_FALSE(m_parser->m_success);
    EXPECT_EQ(events.back(), "after");
}

TEST_F(RuleParserTest, LeftRecursionFailsTheParse) {
    // A sequence whose first operand is itself.
    CInst* seq = Rule(kSequence);
    Contains(m_parser, 0, seq);
    Contains(seq, 0, seq);
    Contains(seq, 1, Text(kString, "a"));
    Build();
    EXPECT_EQ(Parse("a"), (Events{"before", "failure", "after"}));
    EXPECT_EQ(Parse("aaa"), (Events{"before", "failure", "after"}));
    EXPECT_EQ(Parse(""), (Events{"before", "failure", "after"}));
}

TEST_F(RuleParserTest, LeftRecursionFailsOnlyWhereTheParseReachesIt) {
    // or = 'b' | (or >> 'a'): the loop is tried only when 'b' fails; and through an optional.
    CInst* either = Rule(kOr);
    CInst* seq = Rule(kSequence);
    CInst* opt = Rule(kOptional);
    Contains(m_parser, 0, either);
    Contains(either, 0, Text(kString, "b"));
    Contains(either, 1, seq);
    Contains(seq, 0, opt);
    Contains(opt, 0, either);
    Contains(seq, 1, Text(kString, "a"));
    Build();
    EXPECT_TRUE(Accepts("b"));
    EXPECT_FALSE(Accepts("a"));
    EXPECT_FALSE(Accepts("ba"));
    EXPECT_FALSE(Accepts("c"));
}

TEST_F(RuleParserTest, RepetitionOfAnEmptyMatchEnds) {
    // Star and Plus of an optional (or an empty literal) would otherwise repeat without end.
    CInst* star = Rule(kStar);
    CInst* opt = Rule(kOptional);
    Contains(m_parser, 0, star);
    Contains(star, 0, opt);
    Contains(opt, 0, Text(kString, "ab"));
    Build();
    EXPECT_TRUE(Accepts("ab ab"));
    EXPECT_TRUE(Accepts(""));
    EXPECT_FALSE(Accepts("ab c"));

    Unlink(m_parser->GetOutput(0)->GetLink(0));
    CInst* plus = Rule(kPlus);
    Contains(m_parser, 0, plus);
    Contains(plus, 0, Text(kString, ""));
    Build();
    EXPECT_TRUE(Accepts(""));
    EXPECT_FALSE(Accepts("x"));
}

TEST_F(RuleParserTest, TextChangesCountFromTheNextBuild) {
    CInst* seq = Rule(kSequence);
    Contains(m_parser, 0, seq);
    Contains(seq, 0, Text(kString, "let"));
    Contains(seq, 1, Rule(kInt));
    CValueSource* keyword = m_texts.back();
    Build();
    keyword->m_text = "var";
    EXPECT_FALSE(Accepts("var"));
    EXPECT_EQ(Parse("let 1"), (Events{"before", "int 1", "success", "after"}));
    m_synth->m_pCurrentModule = Root();
    m_synth->Reinitialise(false, false, true);
    EXPECT_EQ(Parse("var 1"), (Events{"before", "int 1", "success", "after"}));
    EXPECT_EQ(Parse("let 1"), (Events{"before", "failure", "after"}));
}

TEST_F(RuleParserTest, DeletedMembersLeaveNoDanglingRule) {
    CInst* seq = Rule(kSequence);
    CInst* action = Rule(kAction); // without operand: a copy of the number's definition
    CInst* number = Rule(kInt);
    Contains(m_parser, 0, seq);
    Contains(seq, 0, Text(kString, "let"));
    Contains(seq, 1, action);
    Contains(action, 0, number);
    Build();
    ASSERT_EQ(Parse("let 5"), (Events{"before", "int 5", "success", "after"}));

    // The number goes: everything that used its rule forgets it until the next build.
    Root()->GetContents()->DeleteInst(number);
    EXPECT_EQ(Parse("let 5"), (Events{"before", "failure", "after"}));
    Build();
    EXPECT_EQ(Parse("let"), (Events{"before", "failure", "after"})); // the action has nothing
    CInst* other = Rule(kInt);
    Contains(action, 0, other);
    Build();
    EXPECT_EQ(Parse("let 6"), (Events{"before", "int 6", "success", "after"}));

    // The top goes: the parser has no top rule.
    Root()->GetContents()->DeleteInst(seq);
    EXPECT_FALSE(m_parser->HasTopRule());
    EXPECT_EQ(Parse("let 6"), Events{"failure"});

    // A loop whose members go one by one, then the parser.
    CInst* loop = Rule(kSequence);
    CInst* opt = Rule(kOptional);
    Contains(m_parser, 0, loop);
    Contains(loop, 0, Rule(kAlpha));
    Contains(loop, 1, opt);
    Contains(opt, 0, loop);
    Build();
    EXPECT_TRUE(Accepts("abc"));
    Root()->GetContents()->DeleteInst(opt);
    EXPECT_FALSE(Accepts("abc"));
    Root()->GetContents()->DeleteInst(m_parser);
    Root()->GetContents()->DeleteInst(loop);
}

TEST(RuleNetwork, RulesDeletedByAnActionDuringTheParse) {
    // The owner of a capture deletes the running top rule and the captured one at the first
    // match: the parse goes on with rules that match nothing, and ends.
    struct Owner : CRuleOwner {
        void RuleMatched(const char*, const char*) override {
            ++calls;
            letters.reset();
            top.reset();
        }
        int calls = 0;
        std::unique_ptr<CRuleHandle> letters, top;
    } owner;
    owner.letters = std::make_unique<CRuleHandle>();
    owner.top = std::make_unique<CRuleHandle>();
    CRuleHandle word(&owner);
    DefineAlpha(owner.letters->Get(), nullptr);
    DefineCapture(word.Get(), owner.letters->Get(), nullptr);
    DefinePlus(owner.top->Get(), word.Get());
    EXPECT_FALSE(ParseWithRule(owner.top->Get(), "x y z", 5));
    EXPECT_EQ(owner.calls, 1);
    EXPECT_FALSE(IsRuleDefined(word.Get()));
}

} // namespace
} // namespace valuetest
