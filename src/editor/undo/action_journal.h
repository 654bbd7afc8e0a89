// A file journal of the window's edits: a recorder appends every performed action, undo and
// redo; a player reads the records back one at a time and performs them again. Records:
// BYTE kind (0 action, 1 undo, 2 redo); an action record follows as int32 length and that many
// bytes (int32 tag, the reference of the module shown, the class's fields), so that a record of
// a class the player cannot build is skipped.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "editor/undo/modifier_action.h"
#include "platform/base/archive.h"
#include "platform/base/cstring.h"

class CSchematicWnd;

class CFileActionJournal : public CActionJournal {
public:
    CFileActionJournal(const CString& path, int player, CSchematicModifier* modifier);
    ~CFileActionJournal() override;

    void RecordAction(ModifierAction* action) override;
    void RecordUndo() override;
    void RecordRedo() override;
    // The next record: its kind and, for an action the player can build, the action (the
    // caller's); (-1, null) at the end, on a damaged record, or for a recorder.
    std::pair<int, ModifierAction*> ReadNext();
    // A player reads these bytes instead of its file.
    void SetBytes(std::vector<BYTE> bytes) {
        m_data = std::move(bytes);
        m_pos = 0;
        m_loaded = true;
    }
    // Plays one record into the window; false at the end.
    bool PlayNext(CSchematicWnd& wnd);

    // The bytes of one action record (tag, base record, fields).
    static std::vector<BYTE> EncodeAction(ModifierAction* action);
    // Builds the action of a record with the model; null for an unknown tag or damaged bytes.
    static ModifierAction* DecodeAction(const BYTE* data, size_t size, CSchematicModifier* modifier);

    CString m_path;
    int m_bPlayer;
    CSchematicModifier* m_modifier;
    BYTE m_bAtEnd = 0;

private:
    void Append(const std::vector<BYTE>& bytes);
    std::vector<BYTE> m_data; // the player's file contents
    size_t m_pos = 0;
    bool m_loaded = false;
};
