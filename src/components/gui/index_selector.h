// Option lists with a meaning of their own: the Index Selector (options from a comma-separated
// text, the selected index and text on its outputs, publishable as a drop list on the module's
// properties panel) and Settings (system values picked by name).
#pragma once
#include <vector>

#include "components/gui/option_selector.h"

class CPropertyBinding;

class CInstIndexSelector : public CInstOptionSelector {
public:
    static constexpr WORD kDropListResource = 188;

    CInstIndexSelector(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstIndexSelector() override;
    const char* GetRuntimeClassName() const override { return "CInstIndexSelector"; }
    CString GetTypeName() override { return "Index Selector"; }
    CString GetHelpText() override;
    using CInstOptionSelector::L2R_TriggerId;

    void RefreshOptions() override;
    void SelectOption(int index, bool send) override;
    void DeselectOption(int) override {}
    int GetRowCount() override;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void AfterLoad() override;
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;

    bool HasProperty() override { return true; }
    bool IsPropertyVisible() override { return m_isProperty != 0; }
    CPropertyBinding* GetPropertyTarget() override { return m_pBinding; }
    void UpdatePropertyBinding() override;
    void PropertyTrigger(int id, BYTE kind) override;
    void PropertyLoad() override;
    void PropertySend() override;
    void PropertyUnbind() override;
    void SetEditItems(CPtrArray* items) override;
    void Register() override;
    void Unregister() override;
    void Disconnect() override;
    void Reconnect() override;
    virtual void CreateBinding();

    int m_lastTriggerId = -1;
    int m_rect[4] = {0, 0, 0, 0};
    BYTE m_isProperty = 0;
    CPropertyBinding* m_pBinding = nullptr; // owned
    CString m_lastListText;

private:
    int m_propertySentId = -1; // the last index id sent to the property module
    void RelinkPropertyWireless();
    void SendToProperty(int listId, int indexId);
};

class CInstXSettings : public CInstOptionSelector {
public:
    CInstXSettings(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstXSettings"; }
    CString GetTypeName() override { return "Settings"; }
    CString GetHelpText() override { return "Gives you access to a range of system parameters and settings"; }

    void RefreshOptions() override;
    void SelectOption(int index, bool fromUser) override;
    int GetRowCount() override;
    CString GetEmptyText() override { return "<no devices>"; }
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
};

// The drop-list property module: module inputs 0 (index, Int) to 3 (list, String); the index
// goes through an integer holder to module output 0.
std::vector<BYTE> MakeDropListModuleResource();
void RegisterDropListModuleResource();
void RegisterSelectorComponents();
