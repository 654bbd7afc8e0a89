// The editor clipboard: an engine of its own whose root module holds the copied components
// between a copy and a paste, and which gives copied modules their sync-set numbers.
#pragma once
#include <vector>

#include "engine/synth.h"
#include "model/inst_ref.h"
#include "platform/gfx/types.h"

class CEditorClipboard : public CSynth {
public:
    CEditorClipboard();
    ~CEditorClipboard() override;
    const char* GetRuntimeClassName() const override { return "CEditorClipboard"; }

    // The single clipboard, created on first use.
    static CEditorClipboard* GetClipboard();
    static void DestroyClipboard();

    void Copy(const std::vector<CInstRef>& list);
    // The new components in copy order; messages for sync sets that cannot be kept.
    void Paste(std::vector<CInstRef>& out, CInstRef target, bool keepSync);
    void Clear();
    bool HasModule() const;
    bool HasCopyOf(CInstRef module) const;
    bool HasSyncedModule(CInstRef module) const;
    bool AllItems(bool (*predicate)(CInstRef item, void* data), void* data) const;
    gfx::RectF GetBounds(float zoom) const;
    // Like every query, looks at the system clipboard first: another program's copy counts.
    bool IsEmpty() const;

    std::vector<CInstRef> m_items;
    CSynth* m_pSourceSynth = nullptr;

    // ---- The system clipboard (editor_clipboard_qt.cpp) ----------------------------------------
    // The copies go there too, in the module resource layout (bitmaps inline): one copied module
    // as itself, anything else as a holder module whose contents are the copies.
    void Publish();
    // Before a paste or a query: bytes this process wrote leave the clipboard as it is; component
    // bytes of another program replace its contents (with no source engine); none empties it.
    // A damaged payload leaves the clipboard empty.
    void SyncFromSystem();
    // The components of a payload; false (clipboard empty) when it cannot be read whole.
    bool Decode(const std::vector<BYTE>& bytes, bool singleModule);
    static const char* const kModuleMime;
    static const char* const kComponentsMime;
    static const char* const kOwnerMime;

private:
    void ClearHolder();
    static CEditorClipboard* s_pClipboard;
    CInstRef m_holder; // the decoded holder module of another program's components
    int m_serial = 0;  // counts copies, to recognise our own bytes
    BYTE m_inSync = 0;
    std::vector<BYTE> m_foreignBytes; // the other program's payload last decoded
    BYTE m_foreignSingle = 2;         // 2: none decoded since the items were last dropped
};
