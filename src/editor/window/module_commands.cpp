// The commands that act on the selected modules (the action bar's module targets and the
// frame's module menu items) and their update handlers.
#include "common/app_options.h"
#include "editor/undo/property_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "platform/ui/cmd_ui.h"

// Carries out the commands on the selected modules and sets the enabled and ticked state of their
// menu items. Commands that need exactly one component get it from SingleSelected, which returns
// an empty reference for no selection or several, and they return early on that. Undoable changes
// go through PerformAction and then RefreshAfterCommand, while the other commands call the
// modifier or the component directly. The update handlers repeat much the same tests, so a change
// to a command's condition usually needs the same change in its handler.
CInstRef CSchematicWnd::SingleSelected() const {
    const std::vector<CInstRef>& s = m_modifier.GetSelection();
    return s.size() == 1 ? s.front() : CInstRef();
}

void CSchematicWnd::RefreshAfterCommand() {
    RedrawNow();
    m_modifier.RefreshNavigator(true);
}

// ==== Commands ==================================================================================

void CSchematicWnd::ToggleEditPanel() {
    m_modifier.ToggleEditPanel();
    RedrawNow();
}

void CSchematicWnd::ToggleShowInParent() {
    m_modifier.ToggleShowInParent();
    RedrawNow();
}

void CSchematicWnd::ToggleAutoPropertiesGui() {
    const CInstRef one = SingleSelected();
    if (!one.IsValid())
        return;
    PerformAction(new ActToggleAutoPGUI(&m_modifier, one));
    RefreshAfterCommand();
}

void CSchematicWnd::CreateVstFromSelection() {
    m_modifier.ExportSelectedAsVst();
}

void CSchematicWnd::ToggleAutoSync() {}

void CSchematicWnd::ToggleAutoGui() {
    const CInstRef one = SingleSelected();
    if (!one.IsValid())
        return;
    PerformAction(new ActToggleAutoGUI(&m_modifier, one));
    RefreshAfterCommand();
}

void CSchematicWnd::ToggleMinimise() {
    const std::vector<CInstRef>& s = m_modifier.GetSelection();
    // The empty test has to come first, because front() on an empty vector is undefined. With
    // several components selected, only the first is toggled.
    if (s.empty() || !s.front().HasFrontPanelGui() || m_modifier.SinglePanelIsFixed())
        return;
    RedrawNow();
    s.front().ToggleMinimised();
}

void CSchematicWnd::CreateStandaloneFromSelection() {
    const CInstRef one = SingleSelected();
    // There is no separate IsValid test here, so this counts on IsModule to turn down the empty
    // reference.
    if (one.IsModule())
        one.ExportAsProgram();
}

void CSchematicWnd::MakeProperty() {
    const CInstRef one = SingleSelected();
    if (!one.IsValid())
        return;
    PerformAction(new ActMakeProperty(&m_modifier, one));
    RefreshAfterCommand();
}

void CSchematicWnd::TogglePurgeable() {
    const CInstRef one = SingleSelected();
    // Stricter than MakeProperty: a valid component that is not a module is turned down too.
    if (!one.IsModule())
        return;
    PerformAction(new ActTogglePurgeable(&m_modifier, one));
    RefreshAfterCommand();
}

void CSchematicWnd::CloseSelectedProperties() {
    m_modifier.CloseSelectedProperties();
}

// ==== Update handlers ===========================================================================

void CSchematicWnd::OnUpdateToggleEditPanel(CCmdUI* ui) {
    const bool on = m_modifier.AnyHasFrontPanel();
    ui->Enable(on);
    // One clear flag in a mixed selection removes the tick. The test on "on" keeps a greyed item
    // from showing one.
    ui->SetCheck(on && !m_modifier.AnyEditPanelFlagClear());
}

void CSchematicWnd::OnUpdateToggleShowInParent(CCmdUI* ui) {
    const bool on = m_modifier.AnyHasVisiblePanel() && !m_modifier.SinglePanelIsFixed();
    ui->Enable(on);
    // Here a single component that shows in its parent is enough for the tick, the reverse of the
    // edit panel item.
    ui->SetCheck(on && m_modifier.AnyShowsInParent());
}

void CSchematicWnd::OnUpdateToggleMinimise(CCmdUI* ui) {
    const bool on = m_modifier.AnyHasVisiblePanel() && !m_modifier.SinglePanelIsFixed();
    ui->Enable(on);
    ui->SetCheck(on && m_modifier.SingleCanMinimise());
}

void CSchematicWnd::OnUpdatePanelFixed(CCmdUI* ui) {
    ui->Enable(m_modifier.SingleHasPropertiesGui());
    // The tick does not depend on the enabled state, so a greyed item can still show that the
    // panel is fixed.
    ui->SetCheck(m_modifier.SinglePanelIsFixed());
}

void CSchematicWnd::OnUpdateCreateVst(CCmdUI* ui) {
    const CInstRef one = SingleSelected();
    ui->Enable(one.IsModule() && one.HasOnlyStreamConnectors());
    ui->SetText("Create VST/VSTi...");
}

void CSchematicWnd::OnUpdateToggleAutoGui(CCmdUI* ui) {
    const CInstRef one = SingleSelected();
    ui->Enable(one.IsValid() && one.CanToggleFrontPanel());
    // Asked even when nothing or several are selected, so the query also runs on an empty
    // reference.
    ui->SetCheck(one.HasFrontPanelGui());
}

void CSchematicWnd::OnUpdateToggleAutoPropertiesGui(CCmdUI* ui) {
    const CInstRef one = SingleSelected();
    ui->Enable(one.IsValid() && one.CanToggleProperties());
    ui->SetCheck(one.HasPropertiesGui());
}

void CSchematicWnd::OnUpdateMakeProperty(CCmdUI* ui) {
    const CInstRef one = SingleSelected();
    ui->Enable(one.HasProperty());
    ui->SetCheck(one.IsPropertyVisible());
}

void CSchematicWnd::OnUpdateTogglePurgeable(CCmdUI* ui) {
    const CInstRef one = SingleSelected();
    ui->Enable(one.IsModule());
    ui->SetCheck(one.IsLeftOutModule());
}

void CSchematicWnd::OnUpdateCreateStandalone(CCmdUI* ui) {
    // The size test matches CreateStandaloneFromSelection, which does nothing unless exactly one
    // component is selected.
    ui->Enable(m_modifier.IsModuleSelected() && m_modifier.GetSelection().size() == 1);
}

// ==== Options and engine forwarders =============================================================

bool CSchematicWnd::IsAutoLinkEnabled() const {
    return GetAppOptions()->m_enableAutoLink;
}

// Changes the option that ProposeLinks reads on its next call. Proposals already on show and a
// running timer are left as they are.
void CSchematicWnd::SetAutoLinkEnabled(bool on) {
    GetAppOptions()->m_enableAutoLink = on;
}

void CSchematicWnd::FlushEngineRedraws() {
    m_modifier.FlushRedraws();
}
