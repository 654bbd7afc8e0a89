/*
 * Stores performed edits as binary records in a file and plays them back into a window. For
 * recording, EncodeAction turns an action into bytes, RecordAction puts kind and length in front,
 * and Append adds the result to the file. For playing, ReadNext loads the whole file on first use,
 * walks through it with m_pos and gives action records to DecodeAction; PlayNext then drives the
 * window. EncodeAction and DecodeAction must agree on the order of fields for each tag. An object
 * either records or plays, as m_bPlayer decides.
 */
#include "editor/undo/action_journal.h"

#include <cstring>

#include "editor/model/schematic_modifier.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/link_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "model/inst_custom.h"

namespace {

// The tags are stored in journals, so renumbering them would make existing files decode wrongly.
// ActDropItems and ActDeleteSelected write their tag themselves, and it has to match the value
// DecodeAction expects.
enum : int { kTagDrop = 0, kTagOffset = 1, kTagLink = 2, kTagDelete = 4, kTagNone = -1 };
enum : BYTE { kKindAction = 0, kKindUndo = 1, kKindRedo = 2 };

// A count bounded by the bytes left (each element takes at least one int32).
int ReadCount(CArchive& ar) {
    int count = 0;
    ar >> count;
    // With 40 bytes left the largest accepted count is 10. A larger or negative count throws
    // before a loop can run on it.
    if (count < 0 || ULONGLONG(count) > ar.Remaining() / 4)
        throw CArchiveException(CArchiveException::endOfFile, "count beyond the end of the record");
    return count;
}

// A record names components of the schematic only: a path may also resolve to a module's hidden
// panel parts, which their module owns and edits must not take.
bool IsEditable(CInstRef c) {
    CInstCustom* parent = c.GetParent().GetModule();
    // Membership is decided by comparing pointers with the parent's own instances. Without a
    // parent module the loop does not run and the answer is false.
    for (int i = 0; parent && i < parent->GetInstCount(); ++i)
        if (parent->GetContents()->GetInst(i) == c.GetInst())
            return true;
    return false;
}

} // namespace

CFileActionJournal::CFileActionJournal(const CString& path, int player, CSchematicModifier* modifier)
    : m_path(path), m_bPlayer(player), m_modifier(player ? modifier : nullptr) {}

CFileActionJournal::~CFileActionJournal() = default;

void CFileActionJournal::Append(const std::vector<BYTE>& bytes) {
    // RecordUndo and RecordRedo rely on this test, as they make none themselves.
    if (m_bPlayer)
        return;
    // modeNoTruncate keeps the existing contents, which modeCreate alone would erase, and
    // SeekToEnd puts the new record behind them.
    CFile file;
    // A journal that cannot be opened drops the record.
    if (!file.Open(m_path.GetString(),
                   CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeBinary))
        return;
    try {
        file.SeekToEnd();
        file.Write(bytes.data(), UINT(bytes.size()));
        file.Close();
    } catch (const std::exception&) {
    }
}

std::vector<BYTE> CFileActionJournal::EncodeAction(ModifierAction* action) {
    CMemFile mem;
    {
        // The block ends the archive before Detach takes the buffer, since bytes may wait in the
        // archive until Close passes them to mem.
        CArchive ar(&mem, CArchive::store);
        if (dynamic_cast<ActDropItems*>(action) || dynamic_cast<ActDeleteSelected*>(action)) {
            action->Write(ar); // writes its own tag
        } else if (auto* offset = dynamic_cast<ActOffsetSelected*>(action)) {
            ar << int(kTagOffset);
            // The qualified call runs the base class's Write even if the class overrides it, so
            // the fields that follow are exactly those listed here.
            offset->ModifierAction::Write(ar);
            ar << offset->m_dx << offset->m_dy << int(offset->m_items.size());
            for (const CInstRef& c : offset->m_items)
                c.SaveRef(ar);
        } else if (auto* link = dynamic_cast<ActCreateNewLink*>(action)) {
            ar << int(kTagLink);
            link->ModifierAction::Write(ar);
            ar << link->m_toInput << link->m_fromPin;
            link->m_to.SaveRef(ar);
            link->m_from.SaveRef(ar);
            ar << BYTE(link->m_fromIsOutputIndex ? 1 : 0);
        } else {
            // An action of another class still leaves a record, but DecodeAction answers its tag
            // with null.
            ar << int(kTagNone);
            action->ModifierAction::Write(ar);
        }
        ar.Close();
    }
    return mem.Detach();
}

ModifierAction* CFileActionJournal::DecodeAction(const BYTE* data, size_t size,
                                                 CSchematicModifier* modifier) {
    CMemFile mem(data, size);
    CArchive ar(&mem, CArchive::load);
    std::unique_ptr<ModifierAction> action;
    try {
        int tag = kTagNone;
        ar >> tag;
        const CInstRef root = modifier ? modifier->GetRootModuleRef() : CInstRef();
        switch (tag) {
        case kTagDrop: {
            auto* drop = new ActDropItems(modifier, 0, 0, {});
            // Ownership passes to the unique_ptr before anything is read, so an early return or an
            // exception frees the action.
            action.reset(drop);
            if (!drop->Read(ar))
                return nullptr;
            break;
        }
        case kTagDelete: {
            auto* del = new ActDeleteSelected(modifier);
            action.reset(del);
            del->Read(ar);
            break;
        }
        case kTagOffset: {
            auto* offset = new ActOffsetSelected(modifier, 0, 0);
            action.reset(offset);
            offset->ModifierAction::Read(ar);
            ar >> offset->m_dx >> offset->m_dy;
            const int count = ReadCount(ar);
            // The constructor filled m_items from the current selection, which is not part of the
            // record.
            offset->m_items.clear();
            for (int i = 0; i < count; ++i) {
                CInstRef c;
                c.LoadRef(ar, root);
                // A component that cannot be used is left out, and the remaining ones are still
                // moved.
                if (c.IsValid() && c != root && IsEditable(c))
                    offset->m_items.push_back(c);
            }
            if (modifier)
                modifier->SetSelection(offset->m_items);
            break;
        }
        case kTagLink: {
            CInstRef module;
            // The constructor needs both ends, so the fields are read into locals first. This
            // reference is the base part of the record and is put into m_module after
            // construction.
            module.LoadRef(ar, root);
            int toInput = 0, fromPin = 0;
            ar >> toInput >> fromPin;
            CInstRef to, from;
            to.LoadRef(ar, root);
            from.LoadRef(ar, root);
            BYTE outputIndex = 0;
            ar >> outputIndex;
            if (!IsEditable(to) || !IsEditable(from))
                return nullptr;
            auto* link = new ActCreateNewLink(modifier, from, fromPin, to, toInput, false, outputIndex != 0);
            link->m_module = module;
            action.reset(link);
            break;
        }
        default:
            return nullptr;
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    return action.release();
}

void CFileActionJournal::RecordAction(ModifierAction* action) {
    if (m_bPlayer || !action)
        return;
    const std::vector<BYTE> record = EncodeAction(action);
    CMemFile mem;
    CArchive ar(&mem, CArchive::store);
    ar << BYTE(kKindAction) << int(record.size());
    ar.Write(record.data(), UINT(record.size()));
    ar.Close();
    // Kind, length and contents go out in a single write; a record of 20 bytes takes 25 in the
    // file.
    Append(mem.Data());
}

void CFileActionJournal::RecordUndo() {
    Append({kKindUndo});
}

void CFileActionJournal::RecordRedo() {
    Append({kKindRedo});
}

std::pair<int, ModifierAction*> CFileActionJournal::ReadNext() {
    if (!m_bPlayer || m_bAtEnd)
        return {-1, nullptr};
    if (!m_loaded) {
        m_loaded = true;
        CFile file;
        if (!file.Open(m_path.GetString(), CFile::modeRead | CFile::typeBinary)) {
            m_bAtEnd = 1;
            return {-1, nullptr};
        }
        m_data.resize(size_t(file.GetLength()));
        // Shrinks the buffer to what was really read, so no filler bytes are taken for records.
        m_data.resize(file.Read(m_data.data(), UINT(m_data.size())));
        file.Close();
    }
    // The end is final: m_bAtEnd makes later calls return at once, and the loaded bytes are
    // dropped.
    auto stop = [&]() {
        m_bAtEnd = 1;
        m_data.clear();
        return std::pair<int, ModifierAction*>{-1, nullptr};
    };
    if (m_pos >= m_data.size())
        return stop();
    const BYTE kind = m_data[m_pos++];
    if (kind == kKindUndo || kind == kKindRedo)
        return {kind, nullptr};
    if (kind != kKindAction || m_data.size() - m_pos < 4)
        return stop();
    std::int32_t length = 0;
    std::memcpy(&length, m_data.data() + m_pos, 4);
    m_pos += 4;
    // A record cut short ends the journal: nothing of it is performed.
    if (length < 0 || size_t(length) > m_data.size() - m_pos)
        return stop();
    ModifierAction* action = DecodeAction(m_data.data() + m_pos, size_t(length), m_modifier);
    // Moves on by the stored length, however much DecodeAction consumed, so an action that could
    // not be built does not upset the next record. With length 5 at the start of the data, m_pos
    // goes from 0 to 1, 5 and then 10.
    m_pos += size_t(length);
    return {kKindAction, action};
}

bool CFileActionJournal::PlayNext(CSchematicWnd& wnd) {
    const auto [kind, action] = ReadNext();
    if (kind < 0)
        return false;
    if (kind == kKindAction) {
        // A null action is skipped, yet the method returns true so that playback goes on with the
        // next record.
        if (action) {
            action->ShowModule();
            wnd.PerformAction(action);
        }
    } else if (kind == kKindUndo) {
        wnd.Undo();
    } else {
        wnd.Redo();
    }
    return true;
}
