// Undo and redo lists of one schematic window. The actions come later; the stack can be
// cleared already, which the window does when it resets and when it goes away.
#pragma once
#include <memory>
#include <vector>

class Action {
public:
    virtual ~Action() = default;
};

class UndoStack {
public:
    UndoStack() = default;
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;

    // Deletes every action of both lists (the caller holds the engine's audio lock).
    void Clear() {
        m_undo.clear();
        m_redo.clear();
    }
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }

private:
    std::vector<std::unique_ptr<Action>> m_undo;
    std::vector<std::unique_ptr<Action>> m_redo;
};
