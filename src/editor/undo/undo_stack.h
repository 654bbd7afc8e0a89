// Undo and redo lists of one schematic window, and the base of every recorded edit.
#pragma once
#include <vector>

#include "platform/base/win_types.h"

class CArchive;

// One recorded change: applied by Do, reversed by Undo, applied again by Redo.
class Action {
public:
    Action() = default;
    virtual ~Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    virtual void Do() = 0;
    virtual void Undo() = 0;
    virtual void Redo() { Do(); }
    // True: belongs to the undo step of the action recorded just before it.
    virtual bool IsContinued() const { return false; }

    BYTE m_done = 0; // set after Do and Redo, cleared after Undo
};

class UndoStack {
public:
    UndoStack() = default;
    ~UndoStack() { Clear(); }
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;

    // Takes ownership, runs the action and drops everything that could be redone.
    void PushAndDo(Action* a);
    // One step each; true when the walk stopped at a step boundary.
    bool Undo();
    bool Redo();
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    // Delete every action of that list (the caller holds the engine's audio lock).
    void ClearUndo();
    void ClearRedo();
    void Clear();
    // The schematic differs from the state last marked saved, or that state cannot come back.
    bool IsModified() const;
    void MarkSaved();
    // From the newest end of the list back to and including the first action that starts a step.
    void LastUndoneGroup(std::vector<Action*>& out) const;
    void LastRedoneGroup(std::vector<Action*>& out) const;
    // The whole step just undone: its first action, then the actions continuing it.
    void LastUndoneStep(std::vector<Action*>& out) const;

    const std::vector<Action*>& GetUndoList() const { return m_undo; }
    const std::vector<Action*>& GetRedoList() const { return m_redo; }

private:
    void DeleteAll(std::vector<Action*>& list);

    std::vector<Action*> m_undo; // oldest first
    std::vector<Action*> m_redo; // the next to redo is the last
    // The saved state is the one whose newest performed action is m_savePoint (null: none
    // performed). Once that action is deleted the state cannot come back.
    Action* m_savePoint = nullptr;
    bool m_saveReachable = true;
};
