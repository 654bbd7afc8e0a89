/*
 * Feeds raw bytes to the clipboard decoder or the journal reader with messages captured by a
 * recorder, and frees whatever they produce. PrepareEditorFeed must have run before either feed.
 */
#include "editor_fuzz_entry.h"

#include <vector>

#include "catalogue/component_factory.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/model/schematic_modifier.h"
#include "editor/undo/action_journal.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/symbol_table.h"
#include "platform/base/message_sink.h"

void PrepareEditorFeed() {
    InitCatalogue();
    InitSymbolTables();
}

void FeedClipboardPayload(const uint8_t* data, size_t size, CSynth* synth) {
    if (size < 1 || !synth)
        return;
    CScopedMessageRecorder quiet;
    CEditorClipboard* clipboard = CEditorClipboard::GetClipboard();
    if (clipboard->Decode(std::vector<BYTE>(data + 1, data + size), (data[0] & 1) != 0)) {
        std::vector<CInstRef> out;
        // Bit 1 of the first byte is the paste's own flag, independent of the decoding one.
        clipboard->Paste(out, CInstRef(synth->m_pRootModule), (data[0] & 2) != 0);
        for (const CInstRef& c : out)
            c.DeleteFromParent();
    }
    // The clipboard is shared, so it is emptied even after a failed decode.
    clipboard->Clear();
}

void FeedJournal(const uint8_t* data, size_t size, CSynth* synth) {
    if (!synth)
        return;
    CScopedMessageRecorder quiet;
    CSchematicModifier modifier(nullptr);
    modifier.SetSynth(synth);
    CFileActionJournal player("", 1, &modifier);
    player.SetBytes(std::vector<BYTE>(data, data + size));
    for (int guard = 0; guard < 100000; ++guard) {
        const auto [kind, action] = player.ReadNext();
        // Freed before the kind is tested, so an action returned with the final negative kind is
        // released too.
        delete action;
        if (kind < 0)
            break;
    }
}
