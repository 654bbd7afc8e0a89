// The Drop List Control: on a trigger, a popup menu of the options of a comma-separated text at
// a panel position, with submenus ("<<" opens one, ">>" closes it), columns and a check mark;
// the chosen option's text and index go out on its outputs.
#pragma once
#include <memory>
#include <vector>

#include "model/inst.h"

class CInstGuiDropList : public CInst {
public:
    static constexpr UINT kFirstCommand = 64000;

    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstGuiDropList"; }
    CString GetTypeName() override { return "Drop List Control"; }
    CString GetHelpText() override { return "Allows you to put a drop list control on the front panel of a module"; }

    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    int R2L_GetInt(int id, int out) override;

    void BuildItems(bool readCheck);
    void OpenMenu();
    void OnMenuChoice(int index);
    // The window's menu callback: the component and the command id less 64000.
    static void MenuCallback(CInst* inst, int index);
    // The text of the selected leaf; empty when the index is out of range.
    CString GetSelectedText() const;
    // Entries per column for a style, entry count and the two metrics; 0 = one column.
    static int EntriesPerColumn(const CString& style, int entries, int itemHeight, int screenHeight);

    int m_selIndex = 0;
    std::vector<CString> m_items;
    std::vector<int> m_levels;
    std::vector<int> m_leafSkips;

private:
    bool m_menuUp = false; // while the menu's loop runs
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // expires with the component
};
