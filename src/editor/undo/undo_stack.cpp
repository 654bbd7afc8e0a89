#include "editor/undo/undo_stack.h"

#include <algorithm>

void UndoStack::PushAndDo(Action* a) {
    if (!a)
        return;
    m_undo.push_back(a);
    a->Do();
    a->m_done = 1;
    ClearRedo();
}

bool UndoStack::Undo() {
    bool boundary = false;
    while (!m_undo.empty() && !boundary) {
        Action* a = m_undo.back();
        a->Undo();
        a->m_done = 0;
        m_redo.push_back(a);
        m_undo.pop_back();
        boundary = !a->IsContinued();
    }
    return boundary;
}

bool UndoStack::Redo() {
    bool boundary = false;
    while (!m_redo.empty() && !boundary) {
        Action* a = m_redo.back();
        a->Redo();
        a->m_done = 1;
        m_undo.push_back(a);
        m_redo.pop_back();
        if (!m_redo.empty())
            boundary = !m_redo.back()->IsContinued();
    }
    return boundary;
}

void UndoStack::DeleteAll(std::vector<Action*>& list) {
    // Newest first: an action that took something out is dropped before the ones it depends on.
    while (!list.empty()) {
        Action* a = list.back();
        list.pop_back();
        if (a == m_savePoint) {
            m_savePoint = nullptr;
            m_saveReachable = false;
        }
        delete a;
    }
}

void UndoStack::ClearUndo() {
    // The state before every remaining action is gone; the current one stays what it is.
    const bool modified = IsModified();
    DeleteAll(m_undo);
    m_savePoint = nullptr;
    m_saveReachable = !modified;
}

void UndoStack::ClearRedo() {
    // The next to redo is the last: the newest undone action is at the front, and goes first.
    std::reverse(m_redo.begin(), m_redo.end());
    DeleteAll(m_redo);
}

void UndoStack::Clear() {
    ClearUndo();
    ClearRedo();
}

bool UndoStack::IsModified() const {
    if (!m_saveReachable)
        return true;
    const Action* top = m_undo.empty() ? nullptr : m_undo.back();
    return top != m_savePoint;
}

void UndoStack::MarkSaved() {
    m_savePoint = m_undo.empty() ? nullptr : m_undo.back();
    m_saveReachable = true;
}

void UndoStack::LastUndoneGroup(std::vector<Action*>& out) const {
    out.clear();
    for (auto it = m_redo.rbegin(); it != m_redo.rend(); ++it) {
        out.push_back(*it);
        if (!(*it)->IsContinued())
            break;
    }
}

void UndoStack::LastRedoneGroup(std::vector<Action*>& out) const {
    out.clear();
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
        out.push_back(*it);
        if (!(*it)->IsContinued())
            break;
    }
}

void UndoStack::LastUndoneStep(std::vector<Action*>& out) const {
    out.clear();
    for (auto it = m_redo.rbegin(); it != m_redo.rend(); ++it) {
        if (!out.empty() && !(*it)->IsContinued())
            break;
        out.push_back(*it);
    }
}
