/*
 * Parses the text of the List input into a tree of entries, shows it as a popup menu and sends the
 * choice to the outputs. The selection is a leaf number: submenu headers have no number, and
 * m_leafSkips turns a leaf number into a position in m_items. BuildItems fills the three parallel
 * lists that OpenMenu and the string output rely on. The menu runs on the GUI thread, and its
 * choice comes back through MenuCallback.
 */
#include "components/gui/controls/drop_list.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "components/routing/split_string.h"
#include "components/gui/controls/text_component.h"
#include "engine/engine_env.h"
#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/schematic_standing.h"
#include "platform/base/archive.h"
#include "platform/ui/application.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/screens.h"

namespace {

constexpr int kInView = 0;
constexpr int kInX = 1;
constexpr int kInY = 2;
constexpr int kInList = 3;
constexpr int kInOpen = 4;
constexpr int kInCheck = 5;
constexpr int kInStyle = 6;

} // namespace

void CInstGuiDropList::SaveData(CArchive& ar) {
    // Only the index is stored; the entries come from the List input.
    ar << int(m_selIndex);
}

void CInstGuiDropList::LoadData(CArchive& ar, WORD) {
    int index = 0;
    ar >> index;
    m_selIndex = index;
}

void CInstGuiDropList::AfterLoad() {
    BuildItems(true);
}

// The pieces A, <<, B, C, >>, D give levels 0, 1, 1, 0. A is a header, so m_leafSkips becomes 1,
// 1, 1, and leaves 0, 1 and 2 are the items B, C and D. With readCheck the selection is also taken
// anew from the Check input.
void CInstGuiDropList::BuildItems(bool readCheck) {
    CInstInput* list = GetInputCount() > kInList ? GetInput(kInList) : nullptr;
    const CStringArray pieces = CInstMultiLineEdit::Pieces(list ? list->R2L_GetString(NextTriggerId()) : CString());
    m_items.clear();
    m_levels.clear();
    m_leafSkips.clear();
    int level = 0;
    int headers = 0;
    for (const CString& piece : pieces) {
        if (piece == "<<") {
            ++level;
            continue;
        }
        if (piece == ">>") {
            // A closing mark without an opening one leaves the level at 0.
            level = level > 0 ? level - 1 : 0;
            continue;
        }
        m_items.push_back(piece);
        m_levels.push_back(level);
        const size_t n = m_items.size();
        // An item is a header if the next one lies deeper, so each is judged when its successor
        // arrives.
        if (n >= 2) {
            if (m_levels[n - 2] < m_levels[n - 1])
                ++headers;
            else
                m_leafSkips.push_back(headers);
        }
    }
    // The last item has no successor and counts as a leaf. An empty list also leaves one entry
    // here.
    m_leafSkips.push_back(headers);
    if (readCheck) {
        CInstInput* check = GetInputCount() > kInCheck ? GetInput(kInCheck) : nullptr;
        m_selIndex = check && check->GetLinkCount() > 0 ? check->R2L_GetInt(NextTriggerId()) : 0;
        // The unsigned comparison catches negative numbers too; both cases fall back to 0.
        if (unsigned(m_selIndex) >= unsigned(m_items.size()))
            m_selIndex = 0;
    }
}

CString CInstGuiDropList::GetSelectedText() const {
    const size_t count = m_items.size();
    if (unsigned(m_selIndex) >= count)
        return CString();
    const size_t index = size_t(m_selIndex);
    // An index past the last leaf is taken as a plain position in m_items, below.
    if (index < m_leafSkips.size() && index + size_t(m_leafSkips[index]) < count)
        return m_items[index + size_t(m_leafSkips[index])];
    return m_items[index];
}

void CInstGuiDropList::L2R_TriggerId(int, int in) {
    switch (in) {
    case kInList:
        BuildItems(true);
        break;
    case kInOpen:
        // The menu lives on the GUI thread: a wave from another thread, or from inside the audio
        // lock, hands Open there rather than running the menu's loop itself with a lock held.
        // One taken out of the schematic meanwhile opens nothing.
        RunModalOnGuiThread(m_alive, [this] {
            if (StandsInSchematic(this))
                OpenMenu();
        });
        break;
    case kInCheck: {
        CInstInput* check = GetInput(kInCheck);
        if (check->GetLinkCount() == 0)
            break;
        const int index = check->R2L_GetInt(NextTriggerId());
        // A value out of range keeps the present selection here, whereas BuildItems resets it to
        // 0.
        if (index >= 0 && size_t(index) < m_items.size())
            m_selIndex = index;
        break;
    }
    default:
        break;
    }
}

CString CInstGuiDropList::R2L_GetString(int, int out, int) {
    if (out != 0)
        return CString();
    if (m_items.empty())
        BuildItems(false);
    return GetSelectedText();
}

int CInstGuiDropList::R2L_GetInt(int, int out) {
    if (m_items.empty())
        BuildItems(false);
    if (out == 1)
        return m_selIndex;
    // This count includes the submenu headers, so it can exceed the number of leaves.
    if (out == 2)
        return int(m_items.size());
    return 0;
}

// Returns 0 for no column breaks. With 60 entries of 20 pixels on a screen 1080 high, 61 * 20 =
// 1220 does not fit, so a column takes 1080 / 20 - 1 = 53. A positive number as style wins even if
// everything fits; text without one keeps the automatic value.
int CInstGuiDropList::EntriesPerColumn(const CString& style, int entries, int itemHeight, int screenHeight) {
    int perColumn = 0;
    if (itemHeight > 0 && unsigned(screenHeight) < unsigned(entries + 1) * unsigned(itemHeight))
        perColumn = std::max(screenHeight / itemHeight - 1, 1); // a tiny screen still gets one per column
    if (style == "Scroll")
        perColumn = 0;
    else if (!style.IsEmpty() && style != "AutoCol") {
        const int n = std::atoi(style);
        if (n > 0)
            perColumn = n;
    }
    return perColumn;
}

void CInstGuiDropList::OpenMenu() {
    CSynth* synth = GetSynth();
    if (!synth || m_menuUp)
        return;
    float x = GetInput(kInX)->R2L_GetFloat(NextTriggerId());
    float y = GetInput(kInY)->R2L_GetFloat(NextTriggerId());
    IRuntimeView* view = synth->m_pView;
    CWnd* window = view ? view->GetWnd() : nullptr;
    if (!window)
        return;
    float w = 1.0f, h = 1.0f;
    // Converts x and y in place to window coordinates; if the view gives no area, no menu opens.
    if (!GetInput(kInView)->R2L_GetWndArea(NextTriggerId(), &x, &y, &w, &h))
        return;
    bool wantCheck = false;
    int check = 0;
    if (GetInput(kInCheck)->GetLinkCount() > 0) {
        check = GetInput(kInCheck)->R2L_GetInt(NextTriggerId());
        // A separate flag is needed because 0 is a valid entry to check.
        wantCheck = true;
    }
    // Rebuilt right before use, so that entries, levels and leaf numbers match the menu shown.
    BuildItems(true);

    const CString style = GetInput(kInStyle)->R2L_GetString(NextTriggerId());
    const int count = int(m_items.size());
    const int perColumn = EntriesPerColumn(style, count, ui::GetMenuItemHeight(), int(ui::GetPrimaryScreenSize().cy));

    auto entries = std::make_unique<CPopupMenu>();
    // A stack of open menus with the one being filled at the back. The pointers do not own: the
    // root belongs to entries, and each submenu is handed to its parent.
    std::vector<CPopupMenu*> menus{entries.get()};
    std::vector<int> counters{0};
    UINT nextId = kFirstCommand;
    for (int i = 0; i < count; ++i) {
        UINT flags = MF_STRING;
        // In a flat list with perColumn 10, the entries at positions 10 and 20 start new columns.
        if (perColumn > 0 && counters.back() > 0 && counters.back() % perColumn == 0)
            flags |= MF_MENUBARBREAK;
        // A drop of several levels closes as many submenus, but the root stays on the stack.
        if (i > 0 && m_levels[size_t(i)] < m_levels[size_t(i - 1)])
            for (int k = m_levels[size_t(i - 1)] - m_levels[size_t(i)]; k > 0 && menus.size() > 1; --k) {
                menus.pop_back();
                counters.pop_back();
            }
        CPopupMenu* target = menus.back();
        if (i + 1 < count && m_levels[size_t(i + 1)] > m_levels[size_t(i)]) {
            flags = MF_POPUP;
            menus.push_back(target->AppendPopup(flags, std::make_unique<CPopupMenu>(), m_items[size_t(i)]));
            counters.push_back(0);
        } else {
            target->AppendItem(flags, nextId, m_items[size_t(i)]);
        }
        ++counters.back();
        // Headers use up no command id, so id minus kFirstCommand is the leaf number that
        // m_selIndex holds.
        if (flags != MF_POPUP)
            ++nextId;
    }
    if (wantCheck && unsigned(check) < unsigned(count))
        entries->CheckMenuItem(kFirstCommand + UINT(check), true);

    view->SetMenuCallback(&CInstGuiDropList::MenuCallback, this);
    // Adding 0.5 before the cast rounds positive coordinates to the nearest pixel: 12.6 becomes
    // 13.
    const POINT screen = view->ClientPointToScreen(POINT{LONG(x + 0.5f), LONG(y + 0.5f)});
    // Other waves go on while the menu is up: an Open among them would stack a second menu.
    const std::weak_ptr<bool> alive = m_alive;
    m_menuUp = true;
    entries->TrackPopupMenu(TPM_RIGHTBUTTON, screen, window);
    // The component may have been deleted while the menu was up, so the member is touched only if
    // the flag still exists.
    if (!alive.expired())
        m_menuUp = false;
}

void CInstGuiDropList::MenuCallback(CInst* inst, int index) {
    if (auto* list = dynamic_cast<CInstGuiDropList*>(inst))
        list->OnMenuChoice(index);
}

// The index is a leaf number. It is stored before the outputs fire, so a pull made in answer
// already gets the new choice.
void CInstGuiDropList::OnMenuChoice(int index) {
    if (unsigned(index) >= unsigned(m_items.size()))
        return;
    m_selIndex = index;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
    if (GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (IsPluginMode())
        synth->RequestRedraw(RedrawRequest{});
    else if (synth->m_pView)
        synth->m_pView->RedrawInvalidAreas();
}
