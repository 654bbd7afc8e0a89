// Components that open windows of their own or feed the editor's help: DHtml Dialog (a modeless
// HTML dialog), Custom Dialog (a modal dialog whose client area is the panel on its View output),
// Colour Dialog (the standard colour dialog) and Tooltip Help (its module's help text). Their
// windows live on the GUI thread; triggers from other threads are handed there. The two modal
// dialogs run their loops inside a trigger; a component deleted meanwhile closes its dialog, and
// the trigger then returns without touching it.
#pragma once
#include <memory>

#include "model/inst.h"
#include "platform/gfx/dc.h"

class CKvDHtmlDialog;
class CKvCustomDlg;
class CColourChooser;

void RegisterDialogComponents();

class CInstDHtmlDialog : public CInst {
public:
    // The dialog is made with its window, hidden.
    CInstDHtmlDialog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDHtmlDialog() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDHtmlDialog"; }
    CString GetTypeName() override { return "DHtml Dialog"; }
    CString GetHelpText() override { return "Displays a DHtml dialog using specified HTML"; }
    // Input 1 shows the dialog with the text of input 0.
    void L2R_TriggerId(int id, int in) override;

    CKvDHtmlDialog* m_pDialog = nullptr; // owned

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CInstCustomDlg : public CInst {
public:
    static constexpr float kScale = 8.0f; // dialog pixels per grid unit

    using CInst::CInst;
    ~CInstCustomDlg() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstCustomDlg"; }
    CString GetTypeName() override { return "Custom Dialog"; }
    CString GetHelpText() override { return "Used for creating a custom dialog box"; }
    // Input 3 runs the dialog modally and returns when it closes.
    void L2R_TriggerId(int id, int in) override;
    // The dialog's paint: the panel drawn at scale 8 from the top left corner.
    void Paint(gfx::Graphics* g, int width, int height);
    void MouseEvent(MouseEventRecord* record) override;
    bool MouseClick(float x, float y) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;

    CKvCustomDlg* m_pDialog = nullptr; // the dialog shown, on the stack of the trigger

private:
    CSynth* m_pDialogSynth = nullptr; // the engine that lists the dialog while it runs
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CInstColourDialog : public CInst {
public:
    using CInst::CInst;
    ~CInstColourDialog() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstColourDialog"; }
    CString GetTypeName() override { return "Colour Dialog"; }
    CString GetHelpText() override {
        return "Allows you to open the standard Windows colour dialog for selecting a colour";
    }
    // Input 2 takes the colour the dialog opens with; input 0 also opens the dialog.
    void L2R_TriggerId(int id, int in) override;
    // The last chosen colour with the alpha of input 1 (255 unlinked).
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    // The first element points to the colour to take (the editor's undo of a choice).
    void SetEditItems(CPtrArray* items) override;

    COLORREF m_colour = 0;          // the last chosen colour
    gfx::ARGB m_argb = 0xFF000000u; // handed out by the colour pull; the dialog opens with it

private:
    CColourChooser* m_pChooser = nullptr; // while the dialog is up
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CInstMHelp : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstMHelp"; }
    CString GetTypeName() override { return "Tooltip Help"; }
    CString GetHelpText() override;
    // The module reads input 0 itself when it needs its help.
    void L2R_TriggerId(int, int) override {}
};
