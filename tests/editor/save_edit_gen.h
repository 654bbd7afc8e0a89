// Random edits and component changes sent while a save of the schematic runs, as an export's save
// lets events in at each module record, for the undo round-trip drivers: commands, keys, undo,
// redo and presses on components are refused; a component's change that asks first is refused; an
// edit a component made before the save and that ends inside it is recorded once the save ends.
#pragma once
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/gui/controls/dialog_components.h"
#include "editor/window/schematic_wnd.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "platform/ui/in_place_edit.h"
#include "platform/ui/keyboard.h"

namespace savegen {

// The save runs for the duration of the scope, as the export's does.
inline std::string DuringSave(std::mt19937& rng, CSchematicWnd& wnd, const std::vector<CInstRef>& comps,
                              int editTypeId, int colourTypeId) {
    CSchematicModifier& M = wnd.m_modifier;
    CSynth* synth = M.GetSynth();
    auto rand = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pick = [&](const std::vector<CInstRef>& v) { return v[size_t(rand(0, int(v.size()) - 1))]; };
    std::vector<CInstRef> edits, colours;
    for (const CInstRef& c : comps) {
        if (c.GetTypeId() == editTypeId)
            edits.push_back(c);
        if (c.GetTypeId() == colourTypeId)
            colours.push_back(c);
    }
    std::ostringstream what;
    what << "during a save: ";
    const CLoadProgress save(synth, 1000);
    switch (rand(0, 7)) {
    case 0:
        if (!comps.empty()) {
            M.m_selection = {pick(comps)};
            what << "delete";
            wnd.DeleteSelection();
        }
        break;
    case 1:
        what << "undo";
        wnd.Undo();
        break;
    case 2:
        what << "redo";
        wnd.Redo();
        break;
    case 3:
        if (!comps.empty()) {
            M.m_selection = {pick(comps)};
            what << "cut";
            wnd.Cut();
        }
        break;
    case 4:
        what << "delete key";
        wnd.OnKeyDown(VK_DELETE, 1, 0);
        wnd.OnKeyUp(VK_DELETE, 1, 0);
        break;
    case 5:
        if (!comps.empty()) {
            // A press on a component, and a click whose component asks before it changes.
            const CInstRef c = pick(comps);
            const gfx::RectF r = c.GetRect(M.GetZoom());
            const gfx::PointF p = M.ContentToClient(gfx::PointF(r.X + r.Width / 2, r.Y + r.Height / 2));
            const POINT at{LONG(p.X), LONG(p.Y)};
            what << "press on a component";
            wnd.OnLButtonDown(0, at);
            wnd.OnMouseMove(MK_LBUTTON, POINT{at.x + 30, at.y + 20});
            wnd.OnLButtonUp(0, POINT{at.x + 30, at.y + 20});
            EXPECT_FALSE(synth->AllowsUserChange(c.GetInst())) << "a component may change during a save";
        }
        break;
    case 6:
        if (!edits.empty()) {
            // Typed before the save began (the text changed as it was typed); the edit ends inside.
            const CInstRef e = pick(edits);
            CPtrArray* data = e.GetInst()->GetData();
            CString old = data && data->GetSize() > 0 ? *static_cast<CString*>(data->GetAt(0)) : CString();
            delete data;
            CString typed = CString::Formatted("t%d", rand(0, 99));
            CPtrArray items;
            items.Add(&typed);
            e.GetInst()->SetEditItems(&items);
            NMEDITEND record;
            record.hdr.idFrom = kEditEndNotifyId;
            record.hdr.code = kEditEndNotifyCode;
            record.oldText = old;
            record.newText = typed;
            record.box = e.GetInst();
            what << "edit ends";
            wnd.SendNotify(kEditEndNotifyId, &record.hdr);
        }
        break;
    default:
        if (!colours.empty()) {
            // The Colour Dialog's choice: made by the component, reported to the window.
            auto* dialog = dynamic_cast<CInstColourDialog*>(pick(colours).GetInst());
            if (!dialog)
                break;
            const DWORD old = dialog->m_colour;
            dialog->m_colour = DWORD(rand(0, 0xFFFFFF));
            what << "colour dialog choice";
            wnd.RecordColourDialogChange(dialog, old, dialog->m_colour, true);
        }
        break;
    }
    M.m_selection.clear();
    return what.str();
}

} // namespace savegen
