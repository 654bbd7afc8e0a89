// Recorded edits of a module's front panel in the schematic window: moving panel items, resizing
// one, dragging an edge of the panel area, restacking sub-panels. Targets are kept as component
// references (components taken out by other actions stay the same objects), never as the
// window's borrowed panel items; pixel amounts keep the zoom they were made at.
#pragma once
#include <cstdint>
#include <vector>

#include "editor/model/gui_selection.h"
#include "editor/undo/layout_actions.h"
#include "editor/undo/modifier_action.h"

class ActOffsetGuiSelection : public ModifierAction {
public:
    // dx, dy: content pixels at the model's zoom now.
    ActOffsetGuiSelection(CSchematicModifier* modifier, const std::vector<GuiItem>& items, float dx, float dy);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool UsesPanelModule() const override { return true; }
    std::vector<GuiItem> GetItems() const;

    float m_dx, m_dy;
    std::vector<CInstRef> m_items;
    float m_zoom;
};

class ActResizeGuiObject : public ModifierAction {
public:
    // Grid units; the old size is read from the item's component.
    ActResizeGuiObject(CSchematicModifier* modifier, const GuiItem& item, float newWidth, float newHeight);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool UsesPanelModule() const override { return true; }
    GuiItem GetItem() const;

    float m_newWidth, m_newHeight;
    float m_oldWidth = 0.0f, m_oldHeight = 0.0f;
    CInstRef m_item;
    // The item's whole area and box before: the resize clamps and moves them, undo gives them back.
    PanelAreaState m_old;
};

class ActResizeGuiClientArea : public ModifierAction {
public:
    // Areas: x, y, width, height in content pixels at the model's zoom now. The panel's area and
    // edge flags before are taken from the module now; a gesture that changed them already on the
    // way passes those it had at its start.
    ActResizeGuiClientArea(CSchematicModifier* modifier, CInstRef module, const std::int32_t oldArea[4],
                           const std::int32_t newArea[4]);
    ActResizeGuiClientArea(CSchematicModifier* modifier, CInstRef module, const std::int32_t oldArea[4],
                           const std::int32_t newArea[4], const PanelAreaState& before, BYTE beforeEdgeFlags);
    // The panel root's edge flags (0 without a panel).
    static BYTE EdgeFlagsOf(const CInstRef& module);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;

    CInstRef m_panelModule;
    std::int32_t m_oldArea[4];
    std::int32_t m_newArea[4];
    float m_zoom;
    // The panel root's edge flags before: a new area sets them from where its edges lie, and
    // undo gives back those the panel had.
    BYTE m_oldEdgeFlags = 0;
    bool m_hasEdgeFlags = false;
    // The panel's whole area before, exactly: the pixel area is rounded to the zoom and to whole
    // units when it is set.
    PanelAreaState m_old;
};

class ActReorderGuiItem : public ModifierAction {
public:
    ActReorderGuiItem(CSchematicModifier* modifier, const GuiGroup& group, std::int16_t newPos);
    void Do() override;
    void Undo() override;
    ModifierAction* CloneForCopy(CInstRef source, CInstRef copy) override;
    bool UsesPanelModule() const override { return true; }
    GuiGroup GetGroup() const;

    std::int16_t m_newPos;
    std::int16_t m_oldPos;
    CInstRef m_receiver;
    CInstRef m_transmitter;
};
