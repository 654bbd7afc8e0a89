// The Trigger Button: a red button on the component's face that sends a trigger; published as a
// property, the same trigger fires from the module's properties panel through the "PushButton"
// property module (MODULE resource 186).
#pragma once
#include <vector>

#include "components/gui/controls/property_base.h"

class CInstButtonTrigger : public CInstProperty {
public:
    static constexpr WORD kPushButtonResource = 186;

    using CInst::L2R_TriggerId;
    using CInstProperty::CInstProperty;
    const char* GetRuntimeClassName() const override { return "CInstButtonTrigger"; }
    CString GetTypeName() override { return "Trigger Button"; }
    CString GetHelpText() override { return "Sends a trigger when you click the red button"; }

    bool MouseClick(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    void PropertyTrigger(int id, BYTE kind) override;
    void PropertyLoad() override;
    void LoadData(CArchive& ar, WORD version) override;
};

// The "PushButton" property module in the resource layout: a GUI Object below a View Wireless
// Input captioned "Properties" holds a red button whose left click triggers module output 0.
// Built with the component factory, outside any engine, so the catalogue and the component
// classes must be ready.
std::vector<BYTE> MakePushButtonModuleResource();
// Registers MODULE resource 186 once (later calls do nothing).
void RegisterPushButtonModuleResource();
