// Random structure and property actions for the undo round-trip test: drops, pastes (plain and
// keeping sync), deletion, grouping, renames, texts and code, connector types, dialog paths and
// colours, property and panel toggles, sync changes.
#pragma once
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "components/gui/controls/dialog_components.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/model/toolbox_item.h"
#include "editor/undo/property_actions.h"
#include "editor/undo/structure_actions.h"
#include "editor/window/schematic_wnd.h"
#include "model/inst_custom.h"
#include "model/symbol_table.h"
#include "platform/base/message_sink.h"

namespace structuregen {

// Produces random editor actions for undo testing and hands them back unperformed, together with a
// short description in what. Prepare has to fill the clipboard first, because the paste cases only
// read it, and ClipboardScope empties it at the end. Make then sorts the given components by type,
// rolls a case and returns a newly allocated action, or null when nothing fits. RunWindowCommand
// instead calls the window's own entry points, which perform their action themselves. The Make of
// panelgen follows the same pattern for front panels. The random choices all come from the rng
// passed in, so the caller's seed steers the run.
inline constexpr int kKinds = 13;

// The clipboard is dropped at the end of the test, before the symbols its copies use; the
// paste warnings are recorded, not shown.
struct ClipboardScope {
    // The destructor body runs before the member messages is destroyed, so the recorder is still
    // in place while the clipboard goes.
    ~ClipboardScope() { CEditorClipboard::DestroyClipboard(); }
    CScopedMessageRecorder messages;
};

// In the schematic: each module on the way up holds the one below (a component taken out keeps
// its parent).
inline bool InTree(CInstRef c, CInstRef root) {
    // Climbs from c to root and asks each parent whether it really contains the module below. For
    // c in a in root it checks that a holds c, then that root holds a, then meets root and returns
    // true. The parent link alone would not do, since a component that was taken out still has
    // one. An invalid c gives false, and root counts as being in itself.
    for (CInstRef m = c; m.IsValid(); m = m.GetParent()) {
        if (m == root)
            return true;
        CInstCustom* parent = m.GetParent().GetModule();
        if (!parent || !parent->GetContents()->Contains(m.GetInst()))
            return false;
    }
    return false;
}

// Modules of the list that are in the schematic now.
inline std::vector<CInstRef> LiveModules(const std::vector<CInstRef>& modules, CInstRef root) {
    // The order of the list is kept. The objects must still exist, in or out of the schematic,
    // because InTree reads their parent.
    std::vector<CInstRef> live;
    for (const CInstRef& m : modules)
        if (InTree(m, root))
            live.push_back(m);
    return live;
}

// Fills the clipboard before the first state is recorded: copying numbers the copied modules.
inline void Prepare(CSchematicWnd& wnd, const std::vector<CInstRef>& modules) {
    CSchematicModifier& M = wnd.m_modifier;
    std::vector<CInstRef> pick;
    CInstCustom* root = M.GetRootModuleRef().GetModule();
    // Takes the first components of the root, three at most; a smaller root simply gives fewer.
    for (int i = 0; i < root->GetInstCount() && pick.size() < 3; ++i)
        pick.emplace_back(root->GetContents()->GetInst(i));
    // Adds the second module of the list when there is one, so that a paste keeping sync has a
    // module to work on even if the first three components are plain ones.
    if (modules.size() > 1)
        pick.push_back(modules[1]);
    M.m_selection = pick;
    // With true, Copy would also write a single selected module to a file, as
    // structure_edit_test.cpp checks; false only fills the clipboard.
    M.Copy(false);
    // The selection served the copy alone and should not be carried into the first step of the
    // test.
    M.m_selection.clear();
}

// A random action of this family in the shown module; null when it offers none. Components of
// type editTypeId take texts, those of colourTypeId are Colour Dialogs.
inline ModifierAction* Make(std::mt19937& rng, CSchematicWnd& wnd, const std::vector<CInstRef>& comps,
                            int editTypeId, int colourTypeId, std::string& what) {
    CSchematicModifier* M = &wnd.m_modifier;
    // Both ends are included, and lo must not exceed hi. A call such as rand(0, size - 1) on an
    // empty list breaks that, which is why the cases below check their list before picking.
    auto rand = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pick = [&](const std::vector<CInstRef>& v) { return v[size_t(rand(0, int(v.size()) - 1))]; };
    // Takes each component with a chance of one in three, in the order of comps. If none was taken
    // it falls back to a single random one, so the result is empty only when comps is.
    auto subset = [&]() {
        std::vector<CInstRef> s;
        for (const CInstRef& c : comps)
            if (rand(0, 2) == 0)
                s.push_back(c);
        if (s.empty() && !comps.empty())
            s.push_back(pick(comps));
        return s;
    };
    std::vector<CInstRef> modules, edits, colours;
    for (const CInstRef& c : comps) {
        if (c.IsModule())
            modules.push_back(c);
        if (c.GetTypeId() == editTypeId)
            edits.push_back(c);
        if (c.GetTypeId() == colourTypeId)
            colours.push_back(c);
    }
    const float z = M->GetZoom();
    std::ostringstream text;
    ModifierAction* action = nullptr;
    // The doubled labels 1 and 2, and 10 and 11, give paste and sync changes a weight of 2 in 13
    // against 1 in 13 for the others. A case whose list is empty leaves action null and text
    // empty; the caller has to accept that and may roll again.
    switch (rand(0, kKinds - 1)) {
    case 0: {
        const short types[] = {301, short(editTypeId), 1, short(colourTypeId)};
        const short t = types[rand(0, 3)];
        // The component enters the schematic here already, before the action is performed; the
        // action only receives it with an offset. Make therefore changes the schematic in this
        // case, and the caller should go on to perform the action. Positions are grid units times
        // zoom: unit 5 at zoom 8 is pixel 40.
        const CInstRef made = M->CreateInstanceOfType(M->GetShownModuleRef(), int(float(rand(1, 60)) * z),
                                                      int(float(rand(1, 60)) * z), t);
        if (made.IsValid()) {
            text << "drop type " << t;
            action = new ActDropItems(M, rand(-3, 3) * int(z), rand(-3, 3) * int(z), {made});
        }
        break;
    }
    case 1:
    case 2: {
        const bool keep = rand(0, 1) == 1;
        text << "paste" << (keep ? " keeping sync" : "");
        auto* paste = new ActPaste(M, M->GetShownModuleRef(), rand(0, 2), keep, 0, 0);
        action = paste;
        break;
    }
    case 3:
        if (!comps.empty()) {
            // The action is given no list of components, only the modifier, so the selection must
            // be set before the action is made and left alone until it is performed. The same
            // holds for grouping below.
            M->m_selection = subset();
            text << "delete " << M->m_selection.size();
            action = new ActDeleteSelected(M);
        }
        break;
    case 4:
        if (!comps.empty()) {
            M->m_selection = subset();
            text << "make module of " << M->m_selection.size();
            action = new ActmakeModule(M);
        }
        break;
    case 5:
        if (!comps.empty()) {
            // The doubled backslash puts a backslash and the letter n into the name, not a line
            // break. The list covers a name with text after that mark, one with nothing after it,
            // and an empty name.
            const char* names[] = {"w", "v", "gain\\nhelp", "x\\n", ""};
            const char* n = names[rand(0, 4)];
            text << "rename to '" << n << "'";
            action = new ActRenameComponent(M, pick(comps), n);
        }
        break;
    case 6:
        if (!edits.empty()) {
            const CInstRef e = pick(edits);
            // GetData returns an array that the caller deletes. The text is copied out first, and
            // a null or empty array counts as an empty text. The old text has to be what the
            // component holds now, because the action is given both the old and the new one.
            CPtrArray* data = e.GetInst()->GetData();
            const CString old =
                data && data->GetSize() > 0 ? *static_cast<CString*>(data->GetAt(0)) : CString();
            delete data;
            const CString next = CString::Formatted("t%d", rand(0, 99));
            const int k = rand(0, 2);
            text << (k == 0 ? "edit text" : k == 1 ? "code text" : "file path");
            // Pointers to two different action classes have no common type for the conditional
            // operator, so the cast to the base class is what lets the branches be combined.
            action = k == 0   ? static_cast<ModifierAction*>(new ActChangeEdit(M, e, old, next))
                     : k == 1 ? static_cast<ModifierAction*>(new ActChangeCode(M, e, old, next))
                              : new ActFileDialog(M, e, old, next, false);
        }
        break;
    case 7:
        if (!comps.empty()) {
            const CInstRef c = pick(comps);
            // Without pins the range for pin below would be 0 to -1, which the distribution does
            // not allow. Leaving here, before any text is written, counts as no action.
            if (c.IsModule() || c.GetPinCount() == 0)
                break;
            const int types[] = {1, 2, 3, 4, 20};
            const int pin = rand(0, c.GetPinCount() - 1);
            text << "connector type of pin " << pin;
            action = new ActChangeConnectorType(M, c, pin, types[rand(0, 4)]);
        }
        break;
    case 8:
        if (!comps.empty()) {
            text << "make property";
            action = new ActMakeProperty(M, pick(comps));
        }
        break;
    case 9:
        if (!modules.empty()) {
            const CInstRef m = pick(modules);
            const int k = rand(0, 2);
            text << (k == 0 ? "purgeable" : k == 1 ? "front panel" : "properties panel");
            M->m_selection = {m};
            action = k == 0   ? static_cast<ModifierAction*>(new ActTogglePurgeable(M, m))
                     : k == 1 ? static_cast<ModifierAction*>(new ActToggleAutoGUI(M, m))
                              : new ActToggleAutoPGUI(M, m);
        }
        break;
    case 10:
    case 11:
        if (!modules.empty()) {
            // The commands synchronise modules of the same structure only.
            const CInstRef first = pick(modules);
            // The set starts with first, and the test m != first keeps it from being listed twice.
            // Each other module of the same structure joins with a chance of one half, so a set of
            // one is possible.
            std::vector<CInstRef> set{first};
            for (const CInstRef& m : modules)
                if (m != first && rand(0, 1) == 0 && m.HasSameStructure(first))
                    set.push_back(m);
            // One time in three the number is 0, which means not synchronised. Otherwise it comes
            // from the eleven values 100 to 110, few enough that later actions often meet a number
            // already in use.
            const WORD n = WORD(rand(0, 2) == 0 ? 0 : rand(100, 110));
            text << "sync " << set.size() << " to " << n;
            action = new ActChangeSync(M, set, n, false);
        }
        break;
    case 12:
        if (!colours.empty()) {
            const CInstRef c = pick(colours);
            const auto* dialog = dynamic_cast<const CInstColourDialog*>(c.GetInst());
            // A component that is not a CInstColourDialog has no colour to read, so 0 is passed as
            // its old one.
            const int old = dialog ? int(dialog->m_colour) : 0;
            const int next = rand(0, 0xFFFFFF);
            text << "colour " << next;
            action = new ActColourDialog(M, c, old, next, false);
        }
        break;
    }
    // In this function what is empty exactly when the returned action is null.
    what = text.str();
    return action;
}

// ---- The window's entry points that perform their own action -------------------------------
// Synchronised paste at the pointer (Alt or not), a component by key, a connector-type change,
// a File Dialog path and a Colour Dialog colour reported by the component. Each runs through
// the window and makes at most one undo step; what says which ran.
inline bool s_windowAlt = false;

// Nothing is returned: when the list for the rolled case is empty, no command runs and what is
// empty. The caller must not count on an undo step having been made.
inline void RunWindowCommand(std::mt19937& rng, CSchematicWnd& wnd, const std::vector<CInstRef>& comps,
                             int editTypeId, int colourTypeId, std::string& what) {
    CSchematicModifier* M = &wnd.m_modifier;
    auto rand = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pick = [&](const std::vector<CInstRef>& v) { return v[size_t(rand(0, int(v.size()) - 1))]; };
    std::vector<CInstRef> edits, colours, typed;
    for (const CInstRef& c : comps) {
        if (c.GetTypeId() == editTypeId)
            edits.push_back(c);
        if (c.GetTypeId() == colourTypeId)
            colours.push_back(c);
        if (!c.IsModule() && c.GetPinCount() > 0)
            typed.push_back(c);
    }
    std::ostringstream text;
    // Pointers inside the window and beyond its edges.
    wnd.m_ptMouse = POINT{rand(-50, 400), rand(-50, 300)};
    switch (rand(0, 4)) {
    case 0: {
        // The hook is a plain function pointer, so the lambda that replaces it cannot capture
        // anything; the rolled state reaches it through s_windowAlt. The old pointer is put back
        // right after the paste, so that later commands see the hook as it was.
        bool (*alt)() = CSchematicWnd::s_isAltDown;
        s_windowAlt = rand(0, 2) == 0;
        CSchematicWnd::s_isAltDown = [] { return s_windowAlt; };
        text << "sync paste at the pointer" << (s_windowAlt ? " in place" : "");
        wnd.PasteSyncAtPointer();
        CSchematicWnd::s_isAltDown = alt;
        break;
    }
    case 1: {
        const short types[] = {1, short(editTypeId), 301};
        const short t = types[rand(0, 2)];
        // The entry point receives only the type, so the selection has to be settled beforehand:
        // empty, or one component half of the time. The description is composed before the call,
        // while the selection is still the one chosen here.
        M->m_selection.clear();
        if (!comps.empty() && rand(0, 1) == 1)
            M->m_selection = {pick(comps)};
        text << "component by key " << t << (M->m_selection.empty() ? " at the pointer" : " below");
        wnd.CreateComponentByKey(WORD(t));
        break;
    }
    case 2:
        if (!typed.empty()) {
            const CInstRef c = pick(typed);
            const int types[] = {1, 2, 3, 4, 20};
            const int pin = rand(0, c.GetPinCount() - 1);
            text << "chooser: connector type of pin " << pin;
            wnd.ChangeConnectorType(c, pin, types[rand(0, 4)]);
        }
        break;
    case 3:
        if (!edits.empty()) {
            const CInstRef e = pick(edits);
            CPtrArray* data = e.GetInst()->GetData();
            const CString old =
                data && data->GetSize() > 0 ? *static_cast<CString*>(data->GetAt(0)) : CString();
            delete data;
            text << "file dialog choice";
            wnd.RecordFileDialogChange(e.GetInst(), old, CString::Formatted("/p%d", rand(0, 99)), true);
        }
        break;
    case 4:
        if (!colours.empty()) {
            const CInstRef c = pick(colours);
            const auto* dialog = dynamic_cast<const CInstColourDialog*>(c.GetInst());
            text << "colour dialog choice";
            wnd.RecordColourDialogChange(c.GetInst(), dialog ? DWORD(dialog->m_colour) : 0,
                                         DWORD(rand(0, 0xFFFFFF)), true);
        }
        break;
    }
    what = text.str();
}

} // namespace structuregen

// ---- Front-panel actions ----------------------------------------------------------------------
// Moves, resizes, panel-area drags and restacking on the panel of a module inside the shown one.
#include <cstdint>

#include "editor/model/gui_selection.h"
#include "editor/undo/panel_actions.h"

namespace panelgen {

// Must match the case labels in Make below. A larger number would add rolls that give no action, a
// smaller one would never reach the last case.
inline constexpr int kKinds = 4;

// A random front-panel action on a module of comps that shows panel items; null when none does.
inline ModifierAction* Make(std::mt19937& rng, CSchematicWnd& wnd, const std::vector<CInstRef>& comps,
                            std::string& what) {
    CSchematicModifier* M = &wnd.m_modifier;
    auto rand = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<CInstRef> panels;
    for (const CInstRef& c : comps)
        if (c.IsModule() && !CGuiSelection(c).GetItems().empty())
            panels.push_back(c);
    // This exit leaves what untouched, so a text from an earlier call stays in it; only the
    // returned null says that nothing was made.
    if (panels.empty())
        return nullptr;
    const CInstRef module = panels[size_t(rand(0, int(panels.size()) - 1))];
    // Must stay alive as long as items is used, since items refers to the list inside it.
    const CGuiSelection sel(module);
    const std::vector<GuiItem>& items = sel.GetItems();
    const float z = M->GetZoom();
    std::ostringstream text;
    ModifierAction* action = nullptr;
    switch (rand(0, kKinds - 1)) {
    case 0: {
        std::vector<GuiItem> moved;
        for (const GuiItem& item : items)
            if (rand(0, 1) == 0)
                moved.push_back(item);
        if (moved.empty())
            moved.push_back(items.front());
        // Quarter units: exact in floats, so that undo lands where the move started.
        const float dx = float(rand(-40, 40)) * z / 4, dy = float(rand(-40, 40)) * z / 4;
        text << "panel move " << moved.size() << " by " << dx << "," << dy;
        action = new ActOffsetGuiSelection(M, moved, dx, dy);
        break;
    }
    case 1: {
        const GuiItem item = items[size_t(rand(0, int(items.size()) - 1))];
        // One time in six the width is half a unit, to try a size below one whole unit; otherwise
        // both sizes are whole units from 1 to 8.
        const float w = rand(0, 5) == 0 ? 0.5f : float(rand(1, 8)), h = float(rand(1, 8));
        text << "panel item size " << w << "x" << h;
        action = new ActResizeGuiObject(M, item, w, h);
        break;
    }
    case 2: {
        // Read at the same zoom that scales the new rectangle below, so both arrays use the same
        // units. Both hold left, top, width and height in that order.
        const gfx::RectF r = module.GetPanelRect(z);
        const std::int32_t before[4] = {std::int32_t(r.X), std::int32_t(r.Y), std::int32_t(r.Width),
                                        std::int32_t(r.Height)};
        // Whole units, at times past the opposite edge.
        const std::int32_t after[4] = {std::int32_t(float(rand(0, 4)) * z), std::int32_t(float(rand(0, 4)) * z),
                                       std::int32_t(float(rand(-3, 30)) * z), std::int32_t(float(rand(-3, 20)) * z)};
        text << "panel area " << after[2] << "x" << after[3];
        action = new ActResizeGuiClientArea(M, module, before, after);
        break;
    }
    case 3:
        // A panel can have items and yet no groups, in which case no action is made.
        if (!sel.GetGroups().empty()) {
            const GuiGroup g = sel.GetGroups()[size_t(rand(0, int(sel.GetGroups().size()) - 1))];
            const int to = rand(0, g.GetLastPosition());
            text << "restack to " << to;
            action = new ActReorderGuiItem(M, g, std::int16_t(to));
        }
        break;
    }
    what = text.str();
    return action;
}

} // namespace panelgen
