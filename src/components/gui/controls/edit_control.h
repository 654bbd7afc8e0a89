// The Edit Control: a text in an area of the front panel that opens an edit window over that
// area when clicked or triggered, and reports its text and whether it is editing.
#pragma once
#include <memory>

#include "components/gui/gui_object.h"
#include "platform/ui/in_place_edit.h"

class CInstGuiEdit : public CInstDrawBase, public CKvGuiEditOwner {
public:
    static constexpr UINT kEditWindowId = 4;

    CInstGuiEdit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstGuiEdit() override;
    using CInstDrawBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstGuiEdit"; }
    CString GetTypeName() override { return "Edit Control"; }
    CString GetHelpText() override { return "Allows you to put an edit box on the front panel of a module"; }

    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    int L2R_GetMouseCursor(int id, int in, float x, float y) override;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    bool R2L_GetBoolean(int id, int out) override;
    void Disconnect() override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;

    void CopyEditValue(CInstGuiEdit* other);
    void BeginEdit();
    // Unless suppressed: output 1 with a fresh trigger id.
    virtual void SendText();
    bool IsEditing() const { return m_edit.IsEditing(); }

    // Called back by the edit window.
    void OnEditChange() override;
    void OnEditEnd(const CString& oldText, const CString& newText, bool tab, bool click) override;

    CKvGuiEdit m_edit;
    CString m_text;
    BYTE m_suppressSend = 0;
    BYTE m_sendOnFinish = 0;
    int m_lastSetId = -1;

private:
    // The Area on input 1, null without one.
    Area* PullArea(int id);
    // Closes the window without calling back.
    void CloseSilently();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // expires with the component
};
