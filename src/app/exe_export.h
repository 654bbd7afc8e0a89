// Exporting a module as a stand-alone program: a copy of the player with the module appended as
// the payload entry "mod.kve". The dialogs are value records shown through replaceable runners,
// so that tests and tools give their answers without a window.
#pragma once
#include <functional>
#include <memory>

#include <QPointer>

#include "engine/load_progress.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInstCustom;
class CMemFile;
class CSynth;

class CEXEDlg {
public:
    CEXEDlg(); // the values of the options

    // Dialog start: empty name, vendor and version from the options; launch flag from its option.
    void OnInitDialog();
    // Folder check: a trailing separator goes; a folder that does not exist gives back the old one.
    void CheckFolder(const CString& previous);
    // Stores the values into the options and marks the dialog accepted.
    void OnOK();
    // Start, runner, OK: IDOK or IDCANCEL.
    int DoModal();
    // Choose icon: a file that exists becomes the program's icon; false, nothing changed, else.
    bool ChooseIcon(const CString& path);
    // Default icon: the program gets no icon of its own.
    void UseDefaultIcon() { m_iconPath.Empty(); }
    // The icon file the preview shows: the chosen one, else the default icon file.
    CString GetPreviewIconPath() const;

    CString m_exeName;
    CString m_folder;
    CString m_vendor;
    CString m_version;
    CString m_aboutText;
    CString m_iconPath;
    int m_bLaunch = 0;
    int m_bSaveCode = 0;
    int m_bStartFullScreen = 0;
    int m_bLoadingScreen = 0;
    int m_bCreateWaveTables = 0;
    BYTE m_bAccepted = 0;
};

// OK means overwrite; m_dontAsk is the box not to be asked again.
// The default icon file beside the program ("icon.ico").
CString GetDefaultIconPath();

class COverwriteFileDlg {
public:
    explicit COverwriteFileDlg(const CString& path) : m_path(path) {}
    int DoModal();
    CString m_path;
    int m_dontAsk = 0;
};

class CProgressDlg;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

// The progress dialog's window: status text (1006), bar (1048) and Cancel. It is a child of the
// window active when it opened, which may be destroyed while the export runs (with it): the
// pointers then read null.
class CProgressWindow {
public:
    // Null where there is no application object.
    static std::unique_ptr<CProgressWindow> Create(CProgressDlg& owner);
    ~CProgressWindow();
    void SetRange(int low, int high);
    void SetPos(int pos);
    void Hide();

    QPointer<QDialog> m_dialog;
    QPointer<QLabel> m_status;
    QPointer<QProgressBar> m_bar;
    QPointer<QPushButton> m_cancel;
};

// The export's progress: the bar of the engine's progress record and its Cancel. Shown, it is a
// modeless window (where there is an application object) with the status text, the bar and Cancel.
class CProgressDlg : public IProgressControl {
public:
    CProgressDlg(CSynth* synth, const CString& text);
    ~CProgressDlg() override;
    CProgressDlg(const CProgressDlg&) = delete;
    CProgressDlg& operator=(const CProgressDlg&) = delete;
    void SetRange(int low, int high) override;
    void SetPos(int pos) override;
    // Marks the engine's current progress record cancelled and closes the window.
    void OnCancel();
    void Show();
    // The window once shown; null before Show or without an application object.
    CProgressWindow* Window() const { return m_window.get(); }

    CSynth* m_pSynth;
    CString m_status;
    int m_low = 0, m_high = 0, m_pos = 0;

private:
    std::unique_ptr<CProgressWindow> m_window;
};

// The dialog runners: given the record after its start, they return true for OK (having changed the
// values as a user would). Without one the export dialog is a window where there is a screen and
// takes its values as they stand where there is none; the other questions go to the message sink.
using ExportDialogRunner = std::function<bool(CEXEDlg&)>;
using OverwriteDialogRunner = std::function<bool(COverwriteFileDlg&)>;
ExportDialogRunner SetExportDialogRunner(ExportDialogRunner runner);
OverwriteDialogRunner SetOverwriteDialogRunner(OverwriteDialogRunner runner);
// The dialog as a window (the default runner where there is a screen); true for OK.
bool RunExportDialogWindow(CEXEDlg& dlg);
bool HasExportDialogWindow();
// Called after the payload is written and before it is checked for a cancel (tests).
void SetExportProgressHook(std::function<void(CProgressDlg&)> hook);

// The player program copied for an export: the one set here, else "player" beside the running
// program, else the running program itself.
void SetPlayerTemplatePath(const CString& path);
CString GetPlayerTemplatePath();
// Where an export starts the finished program (tests replace it). Returns false when it could not.
using ProgramLauncher = std::function<bool(const CString& path)>;
ProgramLauncher SetProgramLauncher(ProgramLauncher launcher);
// A missing packer is told once in a run of the program; this forgets that it was (tests).
void ForgetPackerNotice();

// The program name without the characters a file name may not hold; empty when nothing usable
// ("", "." or "..") is left.
CString CleanExportName(const CString& name);

// The payload stream of module (packed when the option "File Compression" is on) in payload.
void BuildExportPayload(CInstCustom* module, CMemFile& payload, const CString& name, const CString& aboutText,
                        bool noWaveTableFiles);
// A copy of the template at outputPath with payload (read from its start) as "mod.kve" and the
// execute bit set; a payload result code (PAYLOAD_OK on success).
int WriteProgramWithPayload(CMemFile& payload, const CString& templatePath, const CString& outputPath,
                            CString* why = nullptr);

// The export command of the editor.
void ExportStandaloneExe(CInstCustom* module);
