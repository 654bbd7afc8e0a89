// Preset Text File (191): the stored values of the preset parameters on its output 0, written
// to and read from a tab-separated text file; parameters are found by name.
#pragma once
#include <istream>
#include <vector>

#include "model/inst.h"

class CInstPresetBase;

class CInstPresetSave : public CInst {
public:
    CInstPresetSave(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPresetSave"; }
    CString GetTypeName() override { return "Preset Text File"; }
    CString GetHelpText() override { return "Allows you to save preset data to or load data from a text file"; }

    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    CString R2L_GetString(int id, int out, int flag) override;
    bool TriggerOnNewLink(int) override { return false; }

    void Save(int id);
    void Load(int id);
    // The file's text: the table layout, lines ending in "\r\n".
    CString WriteTable(const std::vector<CInstPresetBase*>& parameters);
    // Reads the whole file text into the parameters collected at output 0.
    void ReadFile(std::istream& in, int id);

    std::vector<CString> m_saveNames;
    CString m_loadedNames;
    BYTE m_tableLayout = 1;
    BYTE m_currentOnly = 0;
    BYTE m_withOrder = 1;
    BYTE m_fileHasOrder = 0;

private:
    void ReadTableRows(CInstPresetBase* parameter, const CString& rest, std::istream& in);
    void ReadColumnBlock(CInstPresetBase* parameter, std::istream& in);
    CString SavingName(int program) const;
    void Send(int out, int id);
};

// Locale-independent forms of "%f", atof and atoi (after trimming white space).
CString FormatPresetFloat(float value);
float ParsePresetFloat(const CString& text);
int ParsePresetInt(const CString& text);
