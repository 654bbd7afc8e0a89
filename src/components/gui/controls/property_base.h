// Bases of components operated on their own face in the schematic: a component publishable as a
// property of its module (a binding to a small property module shown on the properties panel,
// a badge while published) and the edit box (a text field edited in place, sent on every change).
#pragma once
#include <memory>

#include "model/inst.h"
#include "model/property_binding.h"
#include "platform/ui/in_place_edit.h"

class CNamedArea;

class CInstProperty : public CInst {
public:
    using CInst::CInst;
    ~CInstProperty() override;
    const char* GetRuntimeClassName() const override { return "CInstProperty"; }

    bool HasProperty() override { return true; }
    bool IsPropertyVisible() override { return m_isProperty != 0; }
    CPropertyBinding* GetPropertyTarget() override { return m_pBinding; }
    // Publishes or withdraws the component; the binding and its module are kept either way.
    void UpdatePropertyBinding() override;
    void PropertySend() override;
    void PropertyUnbind() override;
    // The component leaves (Disconnect) or rejoins (Reconnect) the engine and its module.
    void Register() override;
    void Unregister() override;
    void Disconnect() override;
    void Reconnect() override;
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    void SetEditItems(CPtrArray* items) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;

    // A new unbound binding owned by this component.
    virtual void CreateBinding();
    // Drops and searches again the receivers of the "Properties" transmitters of the module.
    void RelinkPropertyWireless();
    // The badge's P in rectangle b (pixels), pen width from zoom z.
    static void DrawBadgeLetter(gfx::Graphics* g, const gfx::RectF& b, float z);
    // The badge at the face whose top-left pixel is (left, top).
    static void DrawBadge(gfx::Graphics* g, float left, float top, float z);

    BYTE m_isProperty = 0;
    CPropertyBinding* m_pBinding = nullptr; // owned

protected:
    void SaveBinding(CArchive& ar);
    void LoadBinding(CArchive& ar, WORD version);
    // Binds the property module built from that MODULE resource, when bound to none yet.
    void LoadPropertyModule(WORD resource);
};

// The text field of a value component, edited in place. The subclasses parse m_text into their
// value and answer the value pulls.
class CInstEditBase : public CInstProperty, public CKvEditOwner {
public:
    static constexpr short kStringTypeId = 88;
    static constexpr short kFloatTypeId = 11;
    static constexpr WORD kEditModuleResource = 184;
    // Widths beyond any window are damage.
    static constexpr float kMaxWidth = 65535.0f;

    CInstEditBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstEditBase() override;
    const char* GetRuntimeClassName() const override { return "CInstEditBase"; }
    using CInst::L2R_TriggerId;

    bool MouseClick(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    virtual void BeginEdit();
    // Closes an open edit window without calling back (the box is leaving).
    void CloseEditWindow();
    bool WantsKeyboard() override { return true; }
    int GetCursorAt(float /*x*/, float /*y*/) override { return 1; }
    bool IsResizable() override { return true; }
    void SetSize(float width, float height) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void DrawFace(gfx::Graphics* g, float left, float top, float zoom) override;
    CPtrArray* GetData() override;
    void SetEditItems(CPtrArray* items) override;
    virtual void CopyEditValue(CInstEditBase* other);
    void CollectRefVars(CPtrArray* vars) override;
    int CountRefVars() override { return m_usesRefVar ? 1 : 0; }
    void SetRefVarIndex(int index) override { m_refVarIndex = index; }
    void PropertyLoad() override;
    void Disconnect() override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;

    // Unless busy: a fresh trigger id, kept in m_lastSentId, out of output 0.
    virtual void SendValue();
    // Called back by the edit window.
    void OnEditChange() override;
    void OnEditEnd(const CString& oldText, const CString& newText, bool tab, bool click) override;
    void OnEditWindowGone() override { m_pEdit = nullptr; }

    // The "editArea" of the symbol, null without one.
    CNamedArea* GetEditArea() const;
    // The text shown: the reference variable's (or "NULL") inside a reference, else m_text.
    CString GetShownText();
    // The variable text in use while a reference is shown; null when none.
    CString* GetRefVarText();

    CString m_text;
    BYTE m_usesRefVar = 0;
    int m_refVarIndex = 0;
    BYTE m_busy = 0;
    int m_lastSentId = -1;
    CKvEdit* m_pEdit = nullptr; // the open edit window
    // Expires with the component: a window update posted from a worker thread is then skipped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    float m_width = 10.0f;

protected:
    // A Float box rewrites m_text from its value before it is drawn.
    virtual void RefreshText() {}
    void PlaceOutputs();
};

// Where the variable texts of references live: the engine's entered reference answers index i
// of its variables, or null outside them. Set by the routing layer; null answers none.
using RefVarTextFn = CString* (*)(CInst* reference, int index);
void SetRefVarTextFn(RefVarTextFn fn);
// The default: the text of a Reference component's variable at that index.
CString* ReferenceVarText(CInst* reference, int index);
