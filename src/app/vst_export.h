// Exporting a module as a VST plug-in: a copy of the plug-in runtime template with the module
// appended as the payload entry "mod.vst". The dialog is a value record shown through a
// replaceable runner, as the program export's.
#pragma once
#include <functional>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInst;
class CInstCustom;

class CVSTDlg {
public:
    CVSTDlg(); // the values of the options

    // Dialog start: name, id, vendor and version from the options when still empty.
    void OnInitDialog();
    // A new four-character id from the clock-seeded MSVC generator.
    void MakeRandomPluginId();
    // The id for a seed: four of the codes 33 to 125 but " % & < >.
    static CString RandomPluginId(unsigned seed);
    // Folder check: a trailing separator goes; a folder that does not exist gives back the old one.
    void CheckFolder(const CString& previous);
    // Folder check, then the values into the options; marks the dialog accepted.
    void OnOK();
    // Start, runner, OK: IDOK or IDCANCEL.
    int DoModal();

    CString m_pluginName;
    CString m_folder;
    CString m_pluginId;
    int m_bInstrument = 0;
    CString m_vendor;
    CString m_version;
    int m_bSaveCode = 0;
    int m_bCreateWaveTables = 0;
    BYTE m_bAccepted = 0;
};

// What a VST Plugin Info component carries; empty texts change nothing.
struct VstPluginInfo {
    bool typeLinked = false;
    int type = 0;
    CString name;
    CString vendor;
    CString version;
    CString folder;
    CString id;
    bool sseLinked = false;
    int sse = 0;
};
// Reads a VST Plugin Info component (type 427); installed by that component's subsystem.
using VstPluginInfoReader = bool (*)(CInst* component, VstPluginInfo& info);
// Returns the reader it replaces.
VstPluginInfoReader SetVstPluginInfoReader(VstPluginInfoReader reader);
// Reads the first VST Plugin Info component of the module; false without one or without a reader.
bool ReadModulePluginInfo(CInstCustom* module, VstPluginInfo& info);
// Puts the texts the component gives over the proposals (empty ones leave them) and, when its SSE
// input is linked, its code choice.
void ProposeFromPluginInfo(const VstPluginInfo& info, CString& name, CString& vendor, CString& version,
                           CString& folder, int& saveCode);

// The dialog runner: given the record after its start, true for OK. Without one the dialog is a
// window where there is a screen and takes its values as they stand where there is none.
using VstDialogRunner = std::function<bool(CVSTDlg&)>;
VstDialogRunner SetVstDialogRunner(VstDialogRunner runner);

// The dialog as a window (the default where there is a screen); true for OK.
bool RunVstDialogWindow(CVSTDlg& dlg);

// The plug-in runtime copied for an export: the one set here, else "vst.so" in the install folder.
void SetVstTemplatePath(const CString& path);
CString GetVstTemplatePath();

// The export command of the editor: output folder + "/" + name + ".so".
void ExportVstPlugin(CInstCustom* module);
