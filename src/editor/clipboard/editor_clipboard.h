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
    bool IsEmpty() const { return m_items.empty(); }

    std::vector<CInstRef> m_items;
    CSynth* m_pSourceSynth = nullptr;

private:
    static CEditorClipboard* s_pClipboard;
};
