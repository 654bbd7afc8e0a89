// The Colour component: one colour shown as a swatch on its face; a click on the swatch opens
// the colour dialog. Publishable as a property of its module (MODULE resource 185).
#pragma once
#include <memory>
#include <vector>

#include "components/gui/controls/property_base.h"

class CColourChooser;

// The record a Colour component sends its schematic window after the dialog changed its colour,
// so that the change can be undone. Colours are red-green-blue values (red in the low byte).
struct NMCOLOURCHANGE {
    NMHDR hdr;
    CInst* component = nullptr;
    DWORD oldColour = 0;
    DWORD newColour = 0;
    BYTE flag = 1;
};
inline constexpr UINT kColourChangeNotifyId = 102;
inline constexpr UINT kColourChangeNotifyCode = 1;

class CInstColour : public CInstProperty {
public:
    static constexpr WORD kColourModuleResource = 185;

    using CInstProperty::CInstProperty;
    ~CInstColour() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstColour"; }
    CString GetTypeName() override { return "Colour"; }
    CString GetHelpText() override { return "Defines a colour. Click on the colour swatch to change it"; }

    gfx::ARGB* R2L_GetColor(int id, int out) override;
    bool MouseClick(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    void SetEditItems(CPtrArray* items) override;
    void UpdatePropertyBinding() override;
    void PropertySend() override;
    void PropertyTrigger(int id, BYTE kind) override;
    void PropertyLoad() override;
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;

    gfx::ARGB m_colour = 0xFF000000u;
    int m_lastTriggerId = 0;
    // Set while the component tells its property module: the module's echo is no change.
    BYTE m_tellingProperty = 0;

private:
    void DrawSwatch(gfx::Graphics* g, float x, float y, float z);
    CColourChooser* m_pChooser = nullptr; // the dialog while it is up
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The "Colour" property module: a Colour module input straight to a Colour module output.
std::vector<BYTE> MakeColourModuleResource();
// Registers MODULE resource 185 where missing.
void RegisterColourModuleResource();
