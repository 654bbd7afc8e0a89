// String arrays: the store's sends and saved form, Get At (also after an old load), sort,
// find, split and the converters.
#include "components/value/string_arrays.h"
#include "components/value/value_test_kit.h"
#include "platform/base/archive.h"
#include "state_record_util.h"

namespace valuetest {
namespace {

// Tests the string array store and the components that read, sort, search, split and convert such
// arrays. Sources supply the inputs, a trigger on a chosen input starts the work, and a probe logs
// each send as trigger id and probe input, so a test can check both the result and which outputs
// announced it. Saved forms are compared byte by byte and loaded under several record versions,
// including those that stored nothing. Many tests end with an unlinked component to fix what it
// gives without an array.
constexpr int kArray = 338, kGetAt = 273, kSort = 277, kFind = 493, kSplit = 494, kToArray = 438,
              kToString = 441, kToArray2 = 572, kToString2 = 573;

using Strings = std::vector<CString>;
using Pushes = std::vector<std::pair<int, int>>;

class StringArrayTest : public ValueTest {
protected:
    // The store with sources on Text, Index and Assign and a probe on its three outputs.
    struct Store {
        CInstStringArray* c;
        CValueSource *text, *index, *assign;
        CPushProbe* out;
    };
    // Inputs 2, 3 and 4 of the store are Set, Clear and Assign. Set and Clear have no source;
    // tests fire them directly with an id of their choice.
    Store MakeStore() {
        Store s{Add<CInstStringArray>(kArray), AddSource({ctString}), AddSource({ctInt}),
                AddSource({ctStringArray}), AddProbe({ctStringArray, ctTrigger, ctInt})};
        Link(s.text, 0, s.c, 0);
        Link(s.index, 0, s.c, 1);
        Link(s.assign, 0, s.c, 4);
        for (int i = 0; i < 3; ++i)
            Link(s.c, i, s.out, i);
        // Emptied last, so nothing logged while wiring can mix with the sends under test.
        s.out->m_pushes.clear();
        return s;
    }
    void Set(Store& s, const char* text, int index, int id) {
        s.text->m_text = text;
        s.index->m_int = index;
        s.c->L2R_TriggerId(id, 2);
    }
    // A component with an array source on input 0 and other sources after it.
    Rig WireArray(int typeId, const Strings& entries, std::initializer_list<int> more, int probeType) {
        // The array always takes input 0, and the types in more follow from input 1 on, so r.in[n]
        // is the source on input n.
        std::vector<int> types{ctStringArray};
        types.insert(types.end(), more);
        Rig r;
        r.c = Add(typeId);
        for (size_t i = 0; i < types.size(); ++i) {
            r.in.push_back(AddSource({types[i]}));
            Link(r.in.back(), 0, r.c, int(i));
        }
        r.in[0]->m_strings = entries;
        r.out = AddProbe({probeType});
        Link(r.c, 0, r.out, 0);
        r.out->m_pushes.clear();
        return r;
    }
};

TEST_F(StringArrayTest, StoreSendsByWhatChanged) {
    Store s = MakeStore();
    // Setting index 3 of an empty store grows it to four entries and pads the gap with empty
    // texts. Because the size changed, the count output sends too; the next Set, at index 1, stays
    // inside the array and leaves output 2 silent.
    Set(s, "x", 3, 100);
    EXPECT_EQ(s.c->m_entries, (Strings{"", "", "", "x"}));
    EXPECT_EQ(s.out->m_pushes, (Pushes{{100, 0}, {100, 1}, {100, 2}}));
    EXPECT_EQ(s.out->Int(NextId(), 2), 4);

    s.out->m_pushes.clear();
    Set(s, "y", 1, 101);
    EXPECT_EQ(s.c->m_entries, (Strings{"", "y", "", "x"}));
    EXPECT_EQ(s.out->m_pushes, (Pushes{{101, 0}, {101, 1}}));

    s.out->m_pushes.clear();
    // Indexes below zero or from kMaxValueElements on are ignored. They must not send either,
    // which the check for an empty log after the next two triggers also covers.
    for (int index : {-1, kMaxValueElements, 2147483647}) {
        Set(s, "z", index, 102);
        EXPECT_EQ(s.c->m_entries.size(), 4u) << index;
    }
    // New Text or Index values alone neither store nor send anything; they wait for Set.
    s.c->L2R_TriggerId(103, 0);
    s.c->L2R_TriggerId(103, 1);
    EXPECT_TRUE(s.out->m_pushes.empty());

    s.assign->m_strings = {"p", "q"};
    s.c->L2R_TriggerId(104, 4);
    EXPECT_EQ(s.c->m_entries, (Strings{"p", "q"}));
    EXPECT_EQ(s.out->m_pushes, (Pushes{{104, 0}, {104, 1}, {104, 2}}));

    s.out->m_pushes.clear();
    // Clear reports the array and the count, but not the trigger on output 1 that Set and Assign
    // fire.
    s.c->L2R_TriggerId(105, 3);
    EXPECT_TRUE(s.c->m_entries.empty());
    EXPECT_EQ(s.out->m_pushes, (Pushes{{105, 0}, {105, 2}}));

    // Pulled as a number through output 0, the array gives its count.
    Set(s, "a", 1, 106);
    // The store was just cleared, so setting index 1 gives one padding entry plus "a", hence 2.
    EXPECT_EQ(s.out->Int(NextId(), 0), 2);
}

TEST_F(StringArrayTest, AssignWithoutSourceEmptiesAndSelfAssignKeeps) {
    CInstStringArray* c = Add<CInstStringArray>(kArray);
    c->m_entries = {"a"};
    c->L2R_TriggerId(NextId(), 4);
    EXPECT_TRUE(c->m_entries.empty());

    c->m_entries = {"a", "b"};
    // Here the array being assigned is the store's own. Emptying the entries before copying them
    // would lose both.
    Link(c, 0, c, 4);
    c->L2R_TriggerId(NextId(), 4);
    EXPECT_EQ(c->m_entries, (Strings{"a", "b"}));
}

TEST_F(StringArrayTest, StoreRecords) {
    CInstStringArray* c = Add<CInstStringArray>(kArray);
    c->m_entries = {"one", "", "three"};
    const std::vector<BYTE> record = SaveRecord(c);
    // The record is a 4-byte count followed by the entries, each with its length in front; an
    // empty entry still takes its length byte.
    EXPECT_EQ(record, std::vector<BYTE>(Bytes().I(3).S("one").S("").S("three")));
    CInstStringArray* loaded = Add<CInstStringArray>(kArray);
    LoadRecord(loaded, record, 70);
    EXPECT_EQ(loaded->m_entries, c->m_entries);

    // Old content is planted first to show that a load with nothing to read still empties the
    // store.
    loaded->m_entries = {"old"};
    LoadRecord(loaded, {}, 69); // before version 70 nothing is stored
    EXPECT_TRUE(loaded->m_entries.empty());

    // A negative count, a count of 5 with one entry present, and a count above the limit must each
    // throw. The archive is opened by hand because LoadRecord expects a load that finishes.
    for (const std::vector<BYTE>& bad :
         {std::vector<BYTE>(Bytes().I(-1)), std::vector<BYTE>(Bytes().I(5).S("a")),
          std::vector<BYTE>(Bytes().I(kMaxValueElements + 1))}) {
        CMemFile file(bad);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(loaded->LoadData(ar, 100), CArchiveException);
    }
}

TEST_F(StringArrayTest, GetAtSendsEveryGetAndComputesAfterOldLoad) {
    CInstStringGetAt* c = Add<CInstStringGetAt>(kGetAt);
    CValueSource* array = AddSource({ctStringArray});
    CValueSource* index = AddSource({ctInt});
    CPushProbe* out = AddProbe({ctString, ctTrigger});
    Link(array, 0, c, 0);
    Link(index, 0, c, 1);
    Link(c, 0, out, 0);
    Link(c, 1, out, 1);
    out->m_pushes.clear();
    array->m_strings = {"a", "b", "c"};
    // Index 3 is one past the end and -1 lies before the start; both give the empty text, yet both
    // outputs still send. The id 200 is reused in each pass, so Get does not filter repeated ids.
    for (auto [i, expected] : {std::pair<int, const char*>{1, "b"}, {3, ""}, {-1, ""}, {0, "a"}}) {
        index->m_int = i;
        out->m_pushes.clear();
        c->L2R_TriggerId(200, 2);
        EXPECT_EQ(out->String(NextId()), expected) << i;
        EXPECT_EQ(out->m_pushes, (Pushes{{200, 0}, {200, 1}})) << i;
    }
    out->m_pushes.clear();
    // Triggers on Array and Index are not passed on; a send needs Get on input 2.
    c->L2R_TriggerId(201, 0);
    c->L2R_TriggerId(201, 1);
    EXPECT_TRUE(out->m_pushes.empty());

    // The saved text is the result of the last Get, which was index 0.
    EXPECT_EQ(SaveRecord(c), std::vector<BYTE>(Bytes().S("a")));
    CInstStringGetAt* copy = Add<CInstStringGetAt>(kGetAt);
    LoadRecord(copy, Bytes().S("kept"), 94);
    EXPECT_EQ(copy->R2L_GetString(NextId(), 0, 0), "kept");
    // This copy has no links, so computing again would replace "kept" with an empty text. From
    // version 94 on the stored text must survive AfterLoad.
    copy->AfterLoad();
    EXPECT_EQ(copy->m_text, "kept");

    CInstStringGetAt* old = Add<CInstStringGetAt>(kGetAt);
    Link(array, 0, old, 0);
    Link(index, 0, old, 1);
    index->m_int = 2;
    // Version 93 carries no text, so loading only sets a flag and leaves the text empty. AfterLoad
    // then reads the linked array at index 2 and gets "c", without sending.
    LoadRecord(old, {}, 93);
    EXPECT_TRUE(old->m_computeAfterLoad);
    EXPECT_EQ(old->m_text, "");
    CPushProbe* oldOut = AddProbe({ctString});
    Link(old, 0, oldOut, 0);
    oldOut->m_pushes.clear();
    old->AfterLoad();
    EXPECT_EQ(old->m_text, "c");
    EXPECT_TRUE(oldOut->m_pushes.empty());
}

TEST_F(StringArrayTest, SortInByteOrderSendsNewId) {
    Rig r = WireArray(kSort, {"b", "B", "a", "\xC8", "A"}, {}, ctStringArray);
    r.c->L2R_TriggerId(300, 0);
    // Bytes compare as unsigned: capitals come before small letters, and \xC8, which is 200, comes
    // last. Compared as signed characters it would be -56 and come first.
    EXPECT_EQ(*r.c->R2L_GetStringArray(NextId(), 0), (Strings{"A", "B", "a", "b", "\xC8"}));
    ASSERT_EQ(r.out->m_pushes.size(), 1u);
    EXPECT_NE(r.out->m_pushes[0].first, 300);

    CInst* lone = Add(kSort); // no array: nothing happens
    lone->L2R_TriggerId(301, 0);
    EXPECT_TRUE(lone->R2L_GetStringArray(NextId(), 0)->empty());
}

TEST_F(StringArrayTest, Find) {
    struct Case {
        const char* sought;
        bool matchCase, reverse;
        int expected;
    };
    Rig r = WireArray(kFind, {"abc", "bc", "bc"}, {ctString, ctBoolean, ctBoolean}, ctInt);
    // Whole entries are compared, so "b" does not find "bc". Searching in reverse changes which
    // duplicate is found, not how it is numbered: the last "bc" is still index 2.
    for (const Case& c :
         {Case{"bc", true, false, 1}, Case{"bc", true, true, 2}, Case{"BC", false, false, 1},
          Case{"BC", true, false, -1}, Case{"b", true, false, -1}, Case{"ABC", false, true, 0}}) {
        r.in[1]->m_text = c.sought;
        r.in[2]->m_bool = c.matchCase;
        r.in[3]->m_bool = c.reverse;
        EXPECT_EQ(r.out->Int(NextId()), c.expected) << c.sought << " rev " << c.reverse;
    }
    CInst* lone = Add(kFind);
    EXPECT_EQ(lone->R2L_GetInt(NextId(), 0), -1);
}

TEST_F(StringArrayTest, SplitParts) {
    Rig r = WireArray(kSplit, {"1", "2", "3", "4", "5"}, {ctInt}, ctStringArray);
    struct Case {
        int pos;
        Strings left, right;
    };
    // The position is the number of entries in the left part, limited to the array: 7 acts like 5
    // and -2 like 0.
    for (const Case& c : {Case{2, {"1", "2"}, {"3", "4", "5"}}, Case{0, {}, {"1", "2", "3", "4", "5"}},
                          Case{7, {"1", "2", "3", "4", "5"}, {}}, Case{-2, {}, {"1", "2", "3", "4", "5"}}}) {
        r.in[1]->m_int = c.pos;
        EXPECT_EQ(*r.c->R2L_GetStringArray(NextId(), 0), c.left) << c.pos;
        // Pulling the left part must leave m_right empty, also in later passes, after the right
        // part has been pulled once.
        EXPECT_TRUE(static_cast<CInstStringArraySplit*>(r.c)->m_right.empty());
        EXPECT_EQ(*r.c->R2L_GetStringArray(NextId(), 1), c.right) << c.pos;
    }
    CInst* lone = Add(kSplit);
    // Without an array the split gives a null pointer, whereas an unlinked sort gives an empty
    // array, so callers have to check before using the result.
    EXPECT_EQ(lone->R2L_GetStringArray(NextId(), 0), nullptr);
}

TEST_F(StringArrayTest, Converters) {
    Rig chars = Wire(kToArray, {ctString}, ctStringArray);
    chars.in[0]->m_text = "ab\xC8";
    // Each byte becomes one entry, including a lone byte above 127.
    EXPECT_EQ(*chars.c->R2L_GetStringArray(NextId(), 0), (Strings{"a", "b", "\xC8"}));
    chars.in[0]->m_text = "";
    EXPECT_TRUE(chars.c->R2L_GetStringArray(NextId(), 0)->empty());

    Rig split = Wire(kToArray2, {ctString, ctString}, ctStringArray);
    struct Case {
        const char* text;
        const char* delimiter;
        Strings expected;
    };
    // The space after a delimiter is dropped, and doubled or trailing commas keep their empty
    // entries. Line breaks separate entries even when the delimiter is ";", and a final line break
    // adds no empty entry. With an empty delimiter the text stays whole, so an empty text gives
    // one empty entry, not none.
    for (const Case& c : {Case{"a, b,,c", ",", {"a", "b", "", "c"}}, Case{"a,", ",", {"a", ""}},
                          Case{"x\r\ny", ";", {"x", "y"}}, Case{"a;b", "", {"a;b"}}, Case{"", "", {""}},
                          Case{"a\r\nb\r\n", "\r\n", {"a", "b"}}}) {
        split.in[0]->m_text = c.text;
        split.in[1]->m_text = c.delimiter;
        EXPECT_EQ(*split.c->R2L_GetStringArray(NextId(), 0), c.expected) << c.text;
    }

    Rig join = WireArray(kToString, {"a", "b", "c"}, {}, ctString);
    EXPECT_EQ(join.out->String(NextId()), "abc");
    Rig join2 = WireArray(kToString2, {"a", "b", "c"}, {ctString}, ctString);
    join2.in[1]->m_text = "-";
    EXPECT_EQ(join2.out->String(NextId()), "a-b-c");
    // The delimiter goes between entries only, so a single entry comes out unchanged.
    join2.in[0]->m_strings = {"only"};
    EXPECT_EQ(join2.out->String(NextId()), "only");
    for (int type : {kToString, kToString2})
        EXPECT_EQ(Add(type)->R2L_GetString(NextId(), 0, 0), "") << type;
}

TEST_F(StringArrayTest, PassersSendEachIdOnce) {
    for (int type : {kFind, kToArray, kToString, kToArray2, kToString2}) {
        Rig r = Wire(type, {}, ctInt);
        // The second 400 arrives at another input and is still dropped: the filter works per
        // component, not per input.
        r.c->L2R_TriggerId(400, 0);
        r.c->L2R_TriggerId(400, 1);
        r.c->L2R_TriggerId(401, 1);
        EXPECT_EQ(r.out->PushIds(), (std::vector<int>{400, 401})) << type;
    }
    CInst* split = Add(kSplit);
    CPushProbe* probe = AddProbe({ctStringArray, ctStringArray});
    Link(split, 0, probe, 0);
    Link(split, 1, probe, 1);
    probe->m_pushes.clear();
    split->L2R_TriggerId(402, 0);
    split->L2R_TriggerId(402, 1);
    // Split passes an id through both outputs, and the repeat at input 1 adds no second pair.
    EXPECT_EQ(probe->m_pushes, (Pushes{{402, 0}, {402, 1}}));
}

} // namespace
} // namespace valuetest
