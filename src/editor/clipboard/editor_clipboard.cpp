/*
 * Carries components between modules by duplicating them: Copy clones a selection into the
 * clipboard's root module and publishes it, and Paste clones the stored items into a target. Paste
 * and the queries first call SyncFromSystem, which may swap m_items for components that Decode
 * builds from foreign bytes. m_pSourceSynth tells which engine the sync numbers belong to; Decode
 * sets it to null, so its items are handled as coming from another engine.
 */
#include "editor/clipboard/editor_clipboard.h"

#include <algorithm>
#include <cstring>

#include "editor/refs/link_ref.h"
#include "editor/refs/ref_sets.h"
#include "model/inst_custom.h"
#include "model/module_resource.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace {

constexpr char kSelfReferenceText[] =
    "One or more modules you are pasting are copies of modules in the current thread. The pasted copies "
    "cannot be syncronised as this would create a never ending self reference";
constexpr char kOutOfSetsText[] =
    "You have reached the limit of 65535 sets of syncing modules. You will need to delete one of these "
    "sets before you can paste syncronise again";

// Holds an engine's bitmaps-by-reference byte clear for a scope: bitmaps travel inline.
class CInlineBitmaps {
public:
    explicit CInlineBitmaps(CSynth* synth) : m_synth(synth) {
        if (m_synth)
            m_synth->m_useBitmapStore = 0;
    }
    ~CInlineBitmaps() {
        if (m_synth)
            m_synth->m_useBitmapStore = 1;
    }
    // Not copyable: the destructor of a copy would set the byte again while the first object's
    // scope is still running.
    CInlineBitmaps(const CInlineBitmaps&) = delete;
    CInlineBitmaps& operator=(const CInlineBitmaps&) = delete;

private:
    CSynth* m_synth;
};

} // namespace

CEditorClipboard* CEditorClipboard::s_pClipboard = nullptr;

CEditorClipboard::CEditorClipboard() {
    if (!m_pRootModule)
        CreateRootModule();
    m_pCurrentModule = m_pRootModule;
}

CEditorClipboard::~CEditorClipboard() {
    Clear();
}

// After DestroyClipboard the next call builds a new, empty clipboard, so a pointer kept from
// before must not be used.
CEditorClipboard* CEditorClipboard::GetClipboard() {
    if (!s_pClipboard)
        s_pClipboard = new CEditorClipboard;
    return s_pClipboard;
}

void CEditorClipboard::DestroyClipboard() {
    delete s_pClipboard;
    s_pClipboard = nullptr;
}

void CEditorClipboard::Clear() {
    const BYTE saved = m_suspendRecompile;
    // The earlier value is put back at the end, not 0, so a caller that had already set the flag
    // keeps it set.
    m_suspendRecompile = 1;
    for (const CInstRef& c : m_items)
        c.DeleteFromParent();
    m_items.clear();
    ClearHolder();
    // The items stood for these bytes: gone, the same bytes must be decoded again when they come.
    m_foreignBytes.clear();
    m_foreignSingle = 2;
    m_suspendRecompile = saved;
}

void CEditorClipboard::ClearHolder() {
    if (m_holder.IsValid())
        m_holder.DeleteFromParent();
    m_holder = CInstRef();
}

// Builds the payload as one module under the root. A single module becomes the item itself;
// otherwise the module stays as m_holder and its contents become the items. The old items are gone
// even when the result is false.
bool CEditorClipboard::Decode(const std::vector<BYTE>& bytes, bool singleModule) {
    Clear();
    m_pSourceSynth = nullptr;
    if (bytes.size() < size_t(kModuleResourceHeaderSize))
        return false;
    int length = -1;
    WORD version = 0;
    std::memcpy(&length, bytes.data(), sizeof length);
    std::memcpy(&version, bytes.data() + sizeof length, sizeof version);
    // The size test above keeps the subtraction from wrapping, and a negative length fails before
    // its cast. With 10 bytes after the header, lengths 2 to 10 pass.
    if (length < int(sizeof(WORD)) || size_t(length) > bytes.size() - kModuleResourceHeaderSize ||
        version == 0 || version > GetSchematicVersion())
        return false;
    CInst* made = m_pRootModule->CreateInstance(this, m_pRootModule, 1, 0, 0);
    auto* module = dynamic_cast<CInstCustom*>(made);
    if (!module) {
        delete made;
        return false;
    }
    m_pRootModule->GetContents()->AddInst(module);
    m_holder = CInstRef(module);
    try {
        CMemFile file(bytes.data() + kModuleResourceHeaderSize, size_t(length));
        CArchive ar(&file, CArchive::load);
        WORD typeId = 0;
        // The type id is read only to move the archive past it. The qualified Load below then runs
        // CInstCustom's own version, without virtual dispatch.
        ar >> typeId;
        module->CInstCustom::Load(ar, version);
        module->AfterLoad();
    } catch (const std::exception&) {
        // m_items is filled only after a full load, so dropping the holder is enough to leave the
        // clipboard empty.
        ClearHolder();
        return false;
    }
    if (singleModule) {
        m_items.push_back(m_holder);
        // Ownership passes to m_items; a holder still set here would make Clear delete the same
        // module twice.
        m_holder = CInstRef();
    } else {
        for (int i = 0; i < module->GetInstCount(); ++i)
            m_items.emplace_back(module->GetContents()->GetInst(i));
    }
    return true;
}

void CEditorClipboard::Copy(const std::vector<CInstRef>& list) {
    if (list.empty())
        return;
    Clear();
    CSynth* source = list.front().GetSynth();
    std::vector<CInstRef> originals;
    {
        const CInlineBitmaps inlineBitmaps(source);
        for (const CInstRef& c : list) {
            const CInstRef copy = c.DuplicateInto(CInstRef(m_pRootModule));
            if (copy.IsValid()) {
                // Both lists grow together, so originals[i] and m_items[i] stay a pair even when a
                // duplicate fails. The link copy and the sync loop below rely on this.
                originals.push_back(c);
                m_items.push_back(copy);
            }
        }
        CopyInternalLinks(originals, m_items);
    }
    // A copied module joins a set with its original (the duplicate of a synchronised one
    // already carries the number).
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].IsModule() && !m_items[i].HasSyncId())
            originals[i].ShareSyncId(m_items[i]);
    m_pSourceSynth = source;
    // Raised before Publish, which writes the serial into the owner mark; SyncFromSystem later
    // compares that mark with the current serial.
    ++m_serial;
    Publish();
}

void CEditorClipboard::Paste(std::vector<CInstRef>& out, CInstRef target, bool keepSync) {
    out.clear();
    SyncFromSystem();
    if (!target.IsModule())
        return;
    std::vector<CInstRef> pasted, originals;
    {
        // Here the clipboard is the engine copied from, so its own byte is held clear, as Copy
        // does with the source engine's.
        const CInlineBitmaps inlineBitmaps(this);
        for (const CInstRef& c : m_items) {
            const CInstRef copy = c.DuplicateInto(target);
            if (copy.IsValid()) {
                pasted.push_back(copy);
                originals.push_back(c);
            }
        }
    }
    // Sync numbers carry over only within one engine. Items from elsewhere go through
    // NormaliseSyncIds before the loop looks at them.
    const bool sameEngine = target.GetSynth() == m_pSourceSynth;
    if (!sameEngine)
        NormaliseSyncIds(pasted);
    bool shown = false;
    for (const CInstRef& q : pasted) {
        if (!q.IsModule())
            continue;
        // Without keepSync, copies within the same engine lose their number here, while those from
        // another engine keep what NormaliseSyncIds left them.
        if (!keepSync) {
            if (sameEngine)
                q.ClearSyncId();
            continue;
        }
        // At most one message appears per paste. Once it has, further copies in the target's
        // family lose their number silently, and the set shown flag also stops a number cleared
        // here from being reported below as a lack of free sets.
        if (target.IsInSyncFamily(q) && !shown) {
            AfxMessageBox(kSelfReferenceText, MB_OK | MB_ICONWARNING);
            shown = true;
            q.ClearSyncId();
        } else if (target.IsInSyncFamily(q)) {
            q.ClearSyncId();
        }
        // Another engine's numbers were renumbered above; a lone module there has none to keep.
        if (sameEngine && !q.HasSyncId() && !shown) {
            AfxMessageBox(kOutOfSetsText, MB_OK | MB_ICONWARNING);
            shown = true;
        }
    }
    CopyInternalLinks(originals, pasted);
    out = pasted;
}

// Const for the caller only: syncing may delete and replace the items, so references taken from
// m_items earlier can be stale after any query.
bool CEditorClipboard::IsEmpty() const {
    const_cast<CEditorClipboard*>(this)->SyncFromSystem();
    return m_items.empty();
}

bool CEditorClipboard::HasModule() const {
    const_cast<CEditorClipboard*>(this)->SyncFromSystem();
    for (const CInstRef& c : m_items)
        if (c.IsModule())
            return true;
    return false;
}

bool CEditorClipboard::HasCopyOf(CInstRef module) const {
    // Syncing comes before the engine test because decoding foreign bytes resets m_pSourceSynth.
    const_cast<CEditorClipboard*>(this)->SyncFromSystem();
    if (!module.IsValid() || module.GetSynth() != m_pSourceSynth)
        return false;
    for (const CInstRef& c : m_items)
        if (c.HasSameSyncId(module))
            return true;
    return false;
}

// The argument only supplies the engine to compare; its own sync number is not looked at.
bool CEditorClipboard::HasSyncedModule(CInstRef module) const {
    const_cast<CEditorClipboard*>(this)->SyncFromSystem();
    if (!module.IsValid() || module.GetSynth() != m_pSourceSynth)
        return false;
    for (const CInstRef& c : m_items)
        if (c.IsModule() && c.HasSyncId())
            return true;
    return false;
}

// Stops at the first item the predicate refuses. An empty clipboard gives true, so a caller that
// needs an item must also ask IsEmpty.
bool CEditorClipboard::AllItems(bool (*predicate)(CInstRef item, void* data), void* data) const {
    const_cast<CEditorClipboard*>(this)->SyncFromSystem();
    for (const CInstRef& c : m_items)
        if (!predicate(c, data))
            return false;
    return true;
}

gfx::RectF CEditorClipboard::GetBounds(float zoom) const {
    const_cast<CEditorClipboard*>(this)->SyncFromSystem();
    gfx::RectF bounds;
    bool any = false;
    auto unite = [&](const gfx::RectF& r) {
        // The first rectangle is taken whole, so the default-built bounds never enter the union.
        // Left 10, width 20 joined with left 50, width 10 gives left 10, width 50.
        if (!any) {
            bounds = r;
            any = true;
            return;
        }
        const float l = std::min(bounds.GetLeft(), r.GetLeft()), t = std::min(bounds.GetTop(), r.GetTop());
        const float rr = std::max(bounds.GetRight(), r.GetRight()),
                    b = std::max(bounds.GetBottom(), r.GetBottom());
        bounds = gfx::RectF(l, t, rr - l, b - t);
    };
    for (const CInstRef& c : m_items)
        unite(c.GetRect(zoom));
    for (const CLinkRef& l : CollectInternalLinks(m_items))
        unite(l.GetBounds(zoom));
    return bounds;
}
