// The option selector: row geometry, clicks, selection modes and the stored selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "components/gui/option_selector.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {

// A selector without engine; options named "A", "B", ... and a list of unavailable ones.
class TestSelector : public CInstOptionSelector {
public:
    explicit TestSelector(int options, bool single = true)
        : CInstOptionSelector(nullptr, nullptr, nullptr, 10, 20) {
        m_singleSelect = single ? 1 : 0;
        for (int i = 0; i < options; ++i)
            m_options.Add(CString(std::string(1, char('A' + i)).c_str()));
    }
    bool IsOptionUnavailable(int index) override {
        for (int u : unavailable)
            if (u == index)
                return true;
        return false;
    }
    // Logs the call before passing it on, so the log holds what was asked for even where the base
    // class then changes nothing. Calls the base class makes itself, as when loading, land here
    // too.
    void SelectOption(int index, bool fromUser) override {
        selects.push_back({index, fromUser});
        CInstOptionSelector::SelectOption(index, fromUser);
    }
    struct Select {
        int index;
        bool fromUser;
    };
    std::vector<int> unavailable;
    std::vector<Select> selects;
};

std::vector<BYTE> Saved(CInstOptionSelector& s) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    s.SaveData(ar);
    ar.Close();
    return file.Data();
}

void Load(CInstOptionSelector& s, const std::vector<BYTE>& bytes, WORD version = 20) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    s.LoadData(ar, version);
}

// Appends the value's bytes as they lie in memory, so the type of the argument fixes the layout: a
// float or an int adds four bytes, a short would add two. T must be trivially copyable.
template <class T> void Put(std::vector<BYTE>& b, T v) {
    BYTE raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
}

// Builds the bytes a saved selector is compared with or loaded from: width, height, then the
// integers. In single mode these are one index, -1 for none; in multi mode a count and then the
// indices, so {2, 1, 3} means two options, 1 and 3.
std::vector<BYTE> Record(float w, float h, std::vector<int> ints) {
    std::vector<BYTE> b;
    Put(b, w);
    Put(b, h);
    for (int v : ints)
        Put(b, v);
    return b;
}

TEST(OptionSelectorTest, RowCountAndBox) {
    struct Case {
        int options;
        int rows;
    };
    // The expected rows are 3 plus 2 for each option, with an empty list counted as one option: 10
    // options give 23, while 0 and 1 both give 5.
    for (const Case& c : {Case{0, 5}, Case{1, 5}, Case{2, 7}, Case{3, 9}, Case{10, 23}}) {
        TestSelector s(c.options);
        EXPECT_EQ(s.GetRowCount(), c.rows) << c.options;
        int x, y, w, h;
        s.GetRect(x, y, w, h, 8.0f);
        // The box starts one grid unit left of the component: (10 - 1) x 8 = 72.
        EXPECT_EQ(x, 72);
        EXPECT_EQ(y, 160);
        EXPECT_EQ(w, 112); // (12 + 2) x 8
        EXPECT_EQ(h, c.rows * 8);
    }
}

TEST(OptionSelectorTest, SetSizeKeepsAMinimumWidth) {
    struct Case {
        float width, expected;
    };
    // SetSize takes 2 off the given width and then holds the result at 6 or more: 10 gives 8,
    // while 5 would give 3 and becomes 6. Fractions survive.
    for (const Case& c : {Case{5, 6}, Case{8, 6}, Case{10, 8}, Case{20.5f, 18.5f}}) {
        TestSelector s(2);
        s.SetSize(c.width, 3);
        EXPECT_EQ(s.m_width, c.expected) << c.width;
    }
}

TEST(OptionSelectorTest, RowGeometryFollowsTheAlignment) {
    TestSelector s(3);
    // The arguments are the row, the component position in grid units and the scale. The row is 76
    // / 8 = 9.5 units wide and 12.8 / 8 = 1.6 high, and rows follow every 2 units from 2.2 on.
    gfx::RectF r = s.GetRowRect(1, 10, 20, 8);
    EXPECT_FLOAT_EQ(r.X, 84); // (10 + 0.5) x 8
    EXPECT_FLOAT_EQ(r.Y, 193.6f); // (20 + 2.2 + 2) x 8
    EXPECT_FLOAT_EQ(r.Width, 76);
    EXPECT_FLOAT_EQ(r.Height, 12.8f);
    s.m_alignLeft = 0;
    EXPECT_FLOAT_EQ(s.GetRowRect(1, 10, 20, 8).X, 96);
}

TEST(OptionSelectorTest, ClicksToggleTheRowUnderThePoint) {
    struct Case {
        float y;    // relative to the component, grid units
        int toggled; // -1: nothing
    };
    // Rows at 2.2-3.8, 4.2-5.8, 6.2-7.8; gaps between.
    const Case cases[] = {{3.0f, 0}, {4.0f, -1}, {5.0f, 1}, {7.8f, 2}, {8.0f, -1}, {1.0f, -1}};
    for (const Case& c : cases) {
        TestSelector s(3);
        MouseEventRecord record;
        record.kind = kMouseLeftDown;
        record.x = 10 + 3.0f;
        // The record carries view coordinates, so the component's own position (10, 20) is added
        // to the relative point.
        record.y = 20 + c.y;
        s.MouseEvent(&record);
        EXPECT_EQ(s.GetSelectedIndex(), c.toggled) << c.y;
        // A second click on a selected row deselects it; other kinds are ignored.
        record.kind = kMouseMove;
        s.MouseEvent(&record);
        EXPECT_EQ(s.GetSelectedIndex(), c.toggled);
        record.kind = kMouseLeftDown;
        s.MouseEvent(&record);
        // Holds for both outcomes: a selected row is switched off by the second press, and a point
        // that hit nothing still selects nothing.
        EXPECT_EQ(s.GetSelectedIndex(), -1);
    }
    TestSelector s(3);
    EXPECT_TRUE(s.MouseClick(3, 3));
    EXPECT_TRUE(s.MouseClick(3, 4)); // the gap lies in the rows' bounding box
    EXPECT_FALSE(s.MouseClick(3, 8));
    EXPECT_FALSE(TestSelector(0).MouseClick(3, 3));
}

TEST(OptionSelectorTest, SingleAndMultiSelection) {
    TestSelector single(3);
    single.unavailable = {2};
    single.ToggleOption(0);
    single.ToggleOption(1);
    EXPECT_EQ(single.GetSelectedIndex(), 1);
    EXPECT_EQ(single.GetSelectedCount(), 1);
    single.ToggleOption(2); // unavailable
    EXPECT_EQ(single.GetSelectedIndex(), 1);
    single.SetRunningOption(-1);
    EXPECT_EQ(single.GetSelectedCount(), 0);

    TestSelector multi(3, false);
    multi.ToggleOption(2);
    multi.ToggleOption(0);
    // The lowest selected index is reported, not the latest or the first toggled, so once 0 is
    // switched off below the answer becomes 2.
    EXPECT_EQ(multi.GetSelectedIndex(), 0);
    EXPECT_EQ(multi.GetSelectedCount(), 2);
    EXPECT_TRUE(multi.IsSelected(2));
    EXPECT_FALSE(multi.IsSelected(7));
    multi.SetRunningOption(-3); // nothing
    multi.SetRunningOption(5);  // grows the flags
    EXPECT_TRUE(multi.IsSelected(5));
    multi.ToggleOption(0);
    EXPECT_EQ(multi.GetSelectedIndex(), 2);
    EXPECT_EQ(multi.GetOptionText(1), "B");
    EXPECT_EQ(multi.GetOptionText(9), "");
}

TEST(OptionSelectorTest, StoredSelectionRoundTrips) {
    TestSelector single(3);
    single.SelectOption(2, true);
    // The width is stored as held. Loading adds 2 before it calls SetSize, which takes 2 off
    // again: 14 is stored, 16 is passed and 14 results.
    single.m_width = 14;
    EXPECT_EQ(Saved(single), Record(14, 8, {2}));
    TestSelector none(3);
    EXPECT_EQ(Saved(none), Record(12, 8, {-1}));
    TestSelector multi(4, false);
    multi.ToggleOption(3);
    multi.ToggleOption(1);
    // Indices are written in ascending order whatever the order of the toggles: 3 and then 1 is
    // stored as the count 2, then 1 and 3.
    EXPECT_EQ(Saved(multi), Record(12, 8, {2, 1, 3}));
}

TEST(OptionSelectorTest, LoadingRestoresWithoutTheUser) {
    struct Case {
        const char* name;
        bool single;
        std::vector<int> stored; // after the two sizes
        std::vector<int> unavailable;
        std::vector<int> selected;
        int selectCalls;
    };
    // The last number counts the calls of SelectOption. In single mode -1 is still passed on as
    // one call, whereas an unavailable index is dropped before the call: of 0, 1 and 2 with 1
    // unavailable, two calls remain.
    const Case cases[] = {
        {"single", true, {1}, {}, {1}, 1},
        {"single none", true, {-1}, {}, {}, 1},
        {"single unavailable", true, {1}, {1}, {}, 0},
        {"multi", false, {2, 0, 3}, {}, {0, 3}, 2},
        {"multi skipping", false, {3, 0, 1, 2}, {1}, {0, 2}, 2},
        {"multi empty", false, {0}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSelector s(4, c.single);
        s.unavailable = c.unavailable;
        Load(s, Record(3, 9, c.stored));
        std::vector<int> selected;
        for (int i = 0; i < 4; ++i)
            if (s.IsSelected(i))
                selected.push_back(i);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(int(s.selects.size()), c.selectCalls);
        for (const auto& call : s.selects)
            EXPECT_FALSE(call.fromUser);
        EXPECT_EQ(s.m_width, 6); // SetSize(3 + 2, ...) keeps the minimum
        EXPECT_EQ(s.m_height, 9);
    }
    // Old schematics store nothing.
    TestSelector old(2);
    // The record is empty, so at this version the loader must read nothing and leave the width at
    // its initial 12.
    Load(old, {}, 12);
    EXPECT_EQ(old.m_width, 12);
}

TEST(OptionSelectorTest, DamagedRecordsAreRefused) {
    const std::vector<BYTE> cases[] = {
        Record(12, 8, {-5}),      // negative count
        Record(12, 8, {1000000}), // more indices than bytes
        Record(12, 8, {3, 1}),    // truncated
        Record(12, 8, {}),        // no count
        Record(1e30f, 8, {0}),    // widths no grid column holds
        Record(3e9f, 8, {0}),     // (past int)
        Record(256, 8, {0}),      // (one past a byte)
        Record(NAN, 8, {0}),      // not a number
    };
    for (const auto& bytes : cases) {
        // Multi mode is needed because there the first integer is a count; in single mode it would
        // be taken as an index.
        TestSelector s(3, false);
        EXPECT_THROW(Load(s, bytes), CArchiveException);
    }
    // The widest a grid row holds.
    TestSelector wide(3, false);
    Load(wide, Record(255, 8, {0}));
    EXPECT_EQ(wide.m_width, 255.0f);
    int x = 0, y = 0, w = 0, h = 0;
    wide.GetRect(x, y, w, h, 8.0f);
    EXPECT_EQ(w, 257 * 8);
    // An index far past any list is skipped, not grown into.
    TestSelector s(3, false);
    // The count of 1 agrees with the bytes, so the record itself loads. The flags must stay empty:
    // growing them to this index, as SetRunningOption does for 5, would take two billion entries.
    Load(s, Record(12, 8, {1, 2000000000}));
    EXPECT_EQ(s.m_selectedFlags.GetSize(), 0);
}

TEST(OptionSelectorTest, LongTextIsShortenedAndTheFaceDraws) {
    gfx::Bitmap bitmap(200, 200);
    gfx::Graphics g(&bitmap);
    gfx::Font font("Arial", 11, gfx::FontStyleRegular, gfx::Unit::Pixel);
    const CString shortText = CInstOptionSelector::FitText(&g, "Hi", font, 200, 13);
    EXPECT_EQ(shortText, "Hi");
    const CString longText = CInstOptionSelector::FitText(&g, "A very long device name indeed", font, 60, 13);
    ASSERT_GT(longText.GetLength(), 3);
    EXPECT_EQ(std::string(longText.GetString()).substr(longText.GetLength() - 3), "...");
    // The text is measured in a box far wider than the limit, so the box does not cut or wrap it
    // and its real width is compared with 60.
    EXPECT_LT(g.MeasureString(longText, font, gfx::RectF(0, 0, 1024, 13)).Width, 60);
    // When no character fits, the dots are returned alone, even though they are wider than the
    // limit.
    EXPECT_EQ(CInstOptionSelector::FitText(&g, "Wide", font, 1, 13), "...");

    for (int options : {0, 3}) {
        TestSelector s(options);
        s.ToggleOption(1);
        s.DrawFace(&g, 8, 8, 8);
        s.Draw(&g, 8, 0, 0);
    }
}

} // namespace
