// The tie between a property-enabled component (the owner) and the property module that edits
// its value on a properties panel: the module's inputs read the owner, its outputs trigger it.
// The model reads the binding; the routing components make it and do its work
// (components/routing/property_binding.cpp).
#pragma once
#include <vector>

#include "model/inst.h"
#include "model/inst_output.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInstCustom;
class CArchive;

// The place one GUI of the property module has on the properties panel.
struct CPropertyLayoutItem {
    float originX = 0.0f;
    float originY = 0.0f;
    int panelWidth = 0; // pixels
    int panelHeight = 0;
    // Negative: no size stored (records of version 54); applying keeps the GUI's own area.
    float areaWidth = 0.0f;
    float areaHeight = 0.0f;
};

class CPropertyBinding {
public:
    // Binds the module when one is given.
    CPropertyBinding(CInst* owner, CInstCustom* module, BYTE triggerIndex);
    // Deletes a bound module.
    ~CPropertyBinding();
    CPropertyBinding(const CPropertyBinding&) = delete;
    CPropertyBinding& operator=(const CPropertyBinding&) = delete;

    // With a module: stores it, turns its module inputs and outputs into property ones, then
    // applies a loaded layout or, with none loaded, captures the module's own. With null: captures
    // the layout and forgets the module (the caller deletes it).
    void BindModule(CInstCustom* module);
    // Deletes the bound module.
    void Clear();

    // ---- What the property module's connectors read from the owner ---------------------------
    // The owner's output at the output index answers, as a link would ask it.
    float GetOwnerFloat(int id) {
        CInstOutput* o = OwnerOutput();
        return o ? o->R2L_GetFloat(id) : 0.0f;
    }
    int GetOwnerInt(int id) {
        CInstOutput* o = OwnerOutput();
        return o ? o->R2L_GetInt(id) : 0;
    }
    bool GetOwnerBoolean(int id) {
        CInstOutput* o = OwnerOutput();
        return o && o->R2L_GetBoolean(id);
    }
    gfx::ARGB* GetOwnerColour(int id) {
        CInstOutput* o = OwnerOutput();
        return o ? o->R2L_GetColor(id) : nullptr;
    }
    // Index 0: the text of the owner's output at the output index; else the owner's own answer
    // for its output of that number.
    CString GetOwnerString(int id, int index) {
        if (index != 0)
            return m_pOwner ? m_pOwner->R2L_GetString(id, index, 0) : CString();
        CInstOutput* o = OwnerOutput();
        return o ? o->R2L_GetString(id) : CString();
    }
    CString GetOwnerCaption() const { return m_pOwner ? m_pOwner->m_caption : CString(); }
    CString GetEmptyText() const { return CString(); }
    void OwnerPropertyTrigger(int id) {
        if (m_pOwner)
            m_pOwner->PropertyTrigger(id, m_triggerIndex);
    }
    // Pushes a change of the owner into the bound module at that input.
    void SendTrigger(int id, int in);
    // The edited value, pulled from output 0 of the bound module.
    float GetModuleFloat(int id);
    int GetModuleOutputValue(int id);
    CString GetModuleString(int id);
    bool GetModuleBoolean(int id);
    gfx::ARGB* GetModuleColour(int id);

    // The layout record inside the owner's data: counts and entries as the version carries
    // them. Save captures a bound module's layout first; Load drops what the binding had and
    // applies what it read to a bound module. A damaged record throws CArchiveException.
    void Save(CArchive& ar);
    void Load(CArchive& ar, WORD version);

    // ---- The layout of the property module's panel parts --------------------------------------
    // The Module GUIs reached from the module's "Properties" View inputs, in receiver order.
    void CollectPanelGuis(std::vector<CInst*>& guis);
    // The module's "Properties" View inputs, in receiver order.
    void CollectPanelInputs(std::vector<CInst*>& inputs);
    void CaptureLayout();
    // Only while bound; missing GUIs or inputs are skipped.
    void ApplyLayout();

    CInstCustom* m_pModule = nullptr;
    CInst* m_pOwner;
    BYTE m_triggerIndex;
    WORD m_outputIndex = 0;
    // While set, unbinding the property keeps the bound module (references walk into it).
    BYTE m_bKeepModule = 0;
    std::vector<CPropertyLayoutItem> m_layout; // one per GUI of the property module
    std::vector<WORD> m_order;                 // one order index per "Properties" input

private:
    CInstOutput* OwnerOutput() const {
        return m_pOwner && m_outputIndex < m_pOwner->GetOutputCount() ? m_pOwner->GetOutput(m_outputIndex)
                                                                      : nullptr;
    }
    void ConvertModuleConnectors();
    void LoadOrder(CArchive& ar, WORD version);
};
