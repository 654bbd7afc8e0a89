/*
 * Checks the component type table against numbers written out here: which ids exist, which rows
 * carry a special note and argument, and what some sample rows contain. The first test establishes
 * that the ids ascend without repeats and that FindComponentType agrees with the table, and the
 * other two rely on that lookup. They share no state and need no set-up, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "catalogue/component_types.h"

namespace {

// Ids from 1 to 656 without a type.
bool IsUnused(int id) {
    // Both ends of a range count. The ranges leave 656 - 70 = 586 used ids; when an id gains a
    // type, its range here has to be split or shortened.
    const int ranges[][2] = {{381, 399}, {464, 466}, {591, 607}, {609, 612},
                             {614, 617}, {619, 620}, {622, 639}, {641, 643}};
    for (const auto& r : ranges)
        if (id >= r[0] && id <= r[1])
            return true;
    return false;
}

TEST(ComponentTypesTest, HoldsEveryUsedIdOnceInOrder) {
    int previous = 0;
    for (const ComponentTypeInfo& t : GetComponentTypeTable()) {
        // Starting from 0, the strict comparison rejects repeated ids, wrong order and ids below 1
        // all at once.
        EXPECT_GT(t.id, previous);
        previous = t.id;
    }
    for (int id = -1; id <= 1000; ++id) {
        const ComponentTypeInfo* t = FindComponentType(id);
        const bool used = id >= 1 && id <= 656 && !IsUnused(id);
        ASSERT_EQ(t != nullptr, used) << id;
        if (t) {
            // Catches a lookup that finds a row but the wrong one, for example its neighbour after
            // a gap.
            EXPECT_EQ(t->id, id);
        }
    }
}

TEST(ComponentTypesTest, SpecialRowsAreExactlyTheFactorysSpecialCases) {
    // Every row whose note is not plain, with its argument (module inputs and outputs below).
    const std::map<int, std::pair<TypeNote, int>> special = {
        {6, {TypeNote::kOnePerEngine, 0}},  {9, {TypeNote::kOnePerEngine, 0}},
        {10, {TypeNote::kOnePerEngine, 0}}, {16, {TypeNote::kFrontPanel, 0}},
        {22, {TypeNote::kCodeMode, 0}},     {69, {TypeNote::kCodeMode, 0}},
        {154, {TypeNote::kCodeMode, 2}},    {155, {TypeNote::kCodeMode, 3}},
        {444, {TypeNote::kRewritten, 137}}, {621, {TypeNote::kRewritten, 527}},
        {542, {TypeNote::kPlainModule, 1}}, {543, {TypeNote::kPlainModule, 1}},
        {14, {TypeNote::kNoComponent, 0}},  {39, {TypeNote::kNoComponent, 0}},
        {429, {TypeNote::kNoComponent, 0}}, {430, {TypeNote::kNoComponent, 0}},
        {462, {TypeNote::kNoComponent, 0}}, {463, {TypeNote::kNoComponent, 0}},
        {654, {TypeNote::kNoComponent, 0}},
    };
    // Keyed by connector type code, with the input id first and the output id second: type 1
    // belongs to ids 2 and 4, and both rows must carry 1 as their argument.
    const std::map<int, std::pair<int, int>> moduleIo = {
        {1, {2, 4}},      {2, {3, 5}},      {5, {23, 24}},    {7, {60, 61}},    {4, {73, 74}},
        {6, {75, 76}},    {13, {80, 81}},   {8, {82, 83}},    {3, {91, 92}},    {9, {112, 113}},
        {16, {114, 115}}, {19, {122, 123}}, {21, {135, 136}}, {20, {138, 139}},
    };
    // Collects the 28 ids checked here, so that the loop over the whole table can pass over them.
    std::set<int> ioIds;
    for (const auto& [type, ids] : moduleIo) {
        const ComponentTypeInfo* in = FindComponentType(ids.first);
        const ComponentTypeInfo* out = FindComponentType(ids.second);
        ASSERT_TRUE(in && out);
        EXPECT_EQ(in->note, TypeNote::kModuleInput);
        EXPECT_STREQ(in->className, "CInstAllIn");
        EXPECT_EQ(in->arg, type);
        EXPECT_EQ(out->note, TypeNote::kModuleOutput);
        EXPECT_STREQ(out->className, "CInstAllOut");
        EXPECT_EQ(out->arg, type);
        ioIds.insert({ids.first, ids.second});
    }
    for (const ComponentTypeInfo& t : GetComponentTypeTable()) {
        SCOPED_TRACE(t.id);
        if (ioIds.count(t.id))
            continue;
        auto it = special.find(t.id);
        // A row in neither map must be plain and have a class. Giving a row a special note
        // therefore fails here until it is listed above.
        if (it == special.end()) {
            EXPECT_EQ(t.note, TypeNote::kPlain);
            EXPECT_NE(t.className, nullptr);
            continue;
        }
        EXPECT_EQ(t.note, it->second.first);
        EXPECT_EQ(t.arg, it->second.second);
        // Works in both directions: a row without a class must be marked as having no component,
        // and a row so marked must have no class.
        EXPECT_EQ(t.className == nullptr, t.note == TypeNote::kNoComponent);
    }
}

TEST(ComponentTypesTest, NamesAndClassesOfSampleRows) {
    const struct {
        int id;
        const char* name;
        const char* op;
        const char* className;
        int subsystem;
    } rows[] = {
        {1, "Module", nullptr, "CInstCustom", 1},
        {13, "M to P", nullptr, "CInstMidiToPoly", 3},
        {56, "", "Mult", "CInstFloatMult", 7},
        {133, "", "U", "CInstAreaAdd", 10},
        {137, "Selector", nullptr, "CInstNSelIn", 11},
        {438, "", nullptr, "CInstStringToStringArray", 7},
        {513, "MIDI Out", nullptr, "CInstMidiOutSelect", 9},
        {542, nullptr, nullptr, "CInstCustom", 1},
        {654, "PhServo", nullptr, nullptr, 0},
        {656, "ComRcvStr", nullptr, "CInstComPortRcvString", 13},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const ComponentTypeInfo* t = FindComponentType(r.id);
        ASSERT_NE(t, nullptr);
        // Null and empty are different answers: row 542 has no name at all, while row 56 has an
        // empty one. The null test comes first and the texts are compared only when both exist.
        EXPECT_EQ(t->name == nullptr, r.name == nullptr);
        if (r.name && t->name) {
            EXPECT_STREQ(t->name, r.name);
        }
        EXPECT_EQ(t->op == nullptr, r.op == nullptr);
        if (r.op && t->op) {
            EXPECT_STREQ(t->op, r.op);
        }
        EXPECT_EQ(t->className == nullptr, r.className == nullptr);
        if (r.className && t->className) {
            EXPECT_STREQ(t->className, r.className);
        }
        EXPECT_EQ(t->subsystem, r.subsystem);
    }
}

} // namespace
