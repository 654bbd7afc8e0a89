// View links across module levels: To Child MGUIs (187) hands its module's panel messages down to
// the sub-modules' panels; To Parent MGUI (188) feeds a sub-module's Module GUI from the panel above.
// The modules hold them; the routing components implement them (components/routing/view_links.cpp).
#pragma once
#include <vector>

#include "model/inst.h"

class CInstViewInParent;

class CInstViewChildren : public CInst {
public:
    CInstViewChildren(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstViewChildren() override;
    const char* GetRuntimeClassName() const override { return "CInstViewChildren"; }
    CString GetTypeName() override { return "To Child MGUIs"; }
    CString GetHelpText() override;

    // The To Parent MGUIs of the sub-modules, collected anew when empty or when any module's
    // contents changed since the last collection.
    const std::vector<CInst*>& GetChildViews();
    void ClearChildViews() { m_childViews.clear(); }

    void Disconnect() override;
    void Reconnect() override;
    void L2R_TriggerId(int, int) override {}
    // Drawing in order, point queries in order up to the first hit, mouse last first.
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    using CInst::L2R_TriggerId;
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override;

private:
    std::vector<CInst*> m_childViews;
    unsigned m_collectedAt = 0;
};

class CInstViewInParent : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstViewInParent"; }
    CString GetTypeName() override { return "To Parent MGUI"; }
    CString GetHelpText() override;
    bool IsViewInParent() override { return true; }

    // The linked To Child MGUIs above this component's module; null at the top.
    CInst* FindTarget();

    void L2R_TriggerId(int, int) override {}
    using CInst::L2R_TriggerId;
    // View requests from the Module GUI below go up to the panel above.
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    Area* R2L_GetViewArea(int id, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void R2L_CaptureMouse(int id, CLink* link, int out) override;
    void R2L_ReleaseMouse(int id, int out) override;

private:
    CInstInput* TargetInput();
};

// Installs what modules ask of To Child MGUIs.
void InstallViewLinkCalls();
