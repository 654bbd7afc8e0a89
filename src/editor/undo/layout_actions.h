// Recorded layout edits: moving the selection, resizing a component, changing a link's bend
// points. None changes what is connected.
#pragma once
#include <vector>

#include "editor/refs/link_ref.h"
#include "editor/undo/modifier_action.h"
#include "platform/base/win_types.h"

class ActOffsetSelected : public ModifierAction {
public:
    // dx, dy: content pixels at the model's zoom of the moment; the selection is copied.
    ActOffsetSelected(CSchematicModifier* modifier, float dx, float dy);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    float m_dx, m_dy;
    std::vector<CInstRef> m_items;
    // The zoom the move was made at, and the whole grid steps Do applied (after clamping), so
    // that undo is exact whatever the zoom is then.
    float m_zoom;
    POINT m_applied{0, 0};
};

class CInstGuiObject;

// The area, anchors and box of a GUI object, a module's shown panel among them: a new size clamps
// the area and moves it, and the size given back alone does not give them back.
struct PanelAreaState {
    static PanelAreaState Of(const CInstRef& module);
    static PanelAreaState OfObject(const CInstGuiObject* object);
    // Nothing when taken from no panel.
    void RestoreTo(const CInstRef& module) const;
    void RestoreToObject(CInstGuiObject* object) const;

    bool m_valid = false;
    float m_area[4] = {};
    BYTE m_anchors = 0;
    int m_boxWidth = 0, m_boxHeight = 0;
};

class ActResizeSelected : public ModifierAction {
public:
    // The panel area before is taken from the first selected component now; a caller that
    // resized it already passes the area it had at the start.
    ActResizeSelected(CSchematicModifier* modifier, int oldWidth, int oldHeight, int newWidth, int newHeight);
    ActResizeSelected(CSchematicModifier* modifier, int oldWidth, int oldHeight, int newWidth, int newHeight,
                      const PanelAreaState& oldPanel);
    void Do() override;
    void Undo() override;
    void Redo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    int m_oldWidth, m_oldHeight, m_newWidth, m_newHeight;
    std::vector<CInstRef> m_items;
    PanelAreaState m_oldPanel;
};

class ActChangeLinkPoints : public ModifierAction {
public:
    // Points in content pixels at the model's zoom now.
    ActChangeLinkPoints(CSchematicModifier* modifier, CLinkRef link, std::vector<gfx::PointF> oldPoints,
                        std::vector<gfx::PointF> newPoints);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    CLinkRef m_link;
    std::vector<gfx::PointF> m_oldPoints;
    std::vector<gfx::PointF> m_newPoints;
    float m_zoom;
};
