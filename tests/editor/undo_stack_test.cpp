// The undo stack alone: steps, the modified answer around saves, and deletion of dropped
// actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/undo/undo_stack.h"

namespace {

// Appends its name to a log on every call; notes its own deletion.
class CLogAction : public Action {
public:
    CLogAction(std::string name, bool continued, std::vector<std::string>* log)
        : m_name(std::move(name)), m_continued(continued), m_log(log) {}
    ~CLogAction() override { m_log->push_back("~" + m_name); }
    void Do() override { m_log->push_back("do " + m_name); }
    void Undo() override { m_log->push_back("undo " + m_name); }
    void Redo() override { m_log->push_back("redo " + m_name); }
    bool IsContinued() const override { return m_continued; }

    std::string m_name;
    bool m_continued;
    std::vector<std::string>* m_log;
};

class UndoStackTest : public testing::Test {
protected:
    Action* A(const char* name, bool continued = false) { return new CLogAction(name, continued, &log); }
    std::vector<std::string> log;
    UndoStack stack;
};

TEST_F(UndoStackTest, StepsUndoNewestFirstAndRedoOldestFirst) {
    stack.PushAndDo(A("a"));
    stack.PushAndDo(A("b"));
    stack.PushAndDo(A("b1", true));
    stack.PushAndDo(A("b2", true));
    log.clear();
    EXPECT_TRUE(stack.Undo());
    EXPECT_EQ(log, (std::vector<std::string>{"undo b2", "undo b1", "undo b"}));

    std::vector<Action*> group, step;
    stack.LastUndoneGroup(group);
    ASSERT_EQ(group.size(), 1u) << "the walk stops at the step's first action";
    stack.LastUndoneStep(step);
    ASSERT_EQ(step.size(), 3u);
    EXPECT_EQ(static_cast<CLogAction*>(step[0])->m_name, "b");
    EXPECT_EQ(static_cast<CLogAction*>(step[2])->m_name, "b2");

    log.clear();
    EXPECT_FALSE(stack.Redo()) << "nothing left to redo after the step";
    EXPECT_EQ(log, (std::vector<std::string>{"redo b", "redo b1", "redo b2"}));
    stack.LastRedoneGroup(group);
    EXPECT_EQ(group.size(), 3u);

    stack.Undo();
    stack.Undo();
    log.clear();
    EXPECT_TRUE(stack.Redo()) << "stops before the next step";
    EXPECT_EQ(log, (std::vector<std::string>{"redo a"}));
    log.clear();
    stack.PushAndDo(A("c"));
    // Newest undone first: a later action may hold components whose parent an earlier one holds.
    EXPECT_EQ(log, (std::vector<std::string>{"do c", "~b2", "~b1", "~b"})) << "superseded actions deleted";
    EXPECT_FALSE(stack.CanRedo());
}

TEST_F(UndoStackTest, EmptyListsDoNothing) {
    EXPECT_FALSE(stack.Undo());
    EXPECT_FALSE(stack.Redo());
    EXPECT_FALSE(stack.IsModified());
    stack.PushAndDo(nullptr);
    EXPECT_FALSE(stack.CanUndo());
}

// Operations: 'p' perform, 'u' undo, 'r' redo, 's' save; then whether the state is modified.
struct ModifiedCase {
    const char* ops;
    bool modified;
};

TEST_F(UndoStackTest, ModifiedFollowsTheSavedState) {
    const ModifiedCase cases[] = {
        {"", false},
        {"p", true},
        {"pu", false},
        {"pur", true},
        {"ps", false},
        {"psp", true},
        {"pspu", false},
        {"psu", true},
        {"psur", false},
        {"spu", false},
        // Saved with an action waiting in the redo list, then a new action: the saved state
        // is gone for good, whatever comes back.
        {"ppusup", true},
        {"ppusupu", true},
        {"ppusupuu", true},
        {"ppusups", false},
        {"ppsup", true},
        {"ppsupu", true},
        // The saved state stays reachable when only later actions are dropped.
        {"pspup", true},
        {"pspupu", false},
    };
    for (const ModifiedCase& c : cases) {
        UndoStack s;
        int n = 0;
        for (const char* op = c.ops; *op; ++op) {
            switch (*op) {
            case 'p':
                s.PushAndDo(new CLogAction("x" + std::to_string(n++), false, &log));
                break;
            case 'u':
                s.Undo();
                break;
            case 'r':
                s.Redo();
                break;
            case 's':
                s.MarkSaved();
                break;
            }
        }
        EXPECT_EQ(s.IsModified(), c.modified) << c.ops;
    }
}

TEST_F(UndoStackTest, ClearKeepsTheCurrentAnswer) {
    stack.PushAndDo(A("a"));
    stack.MarkSaved();
    stack.Clear();
    EXPECT_FALSE(stack.IsModified());
    stack.PushAndDo(A("b"));
    stack.Clear();
    EXPECT_TRUE(stack.IsModified()) << "the schematic still differs from the saved one";
}

} // namespace
