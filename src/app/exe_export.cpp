/*
 * Turns a module into a stand-alone program file and holds the values and state of the dialogs
 * used on the way. ExportStandaloneExe runs the whole path: the dialog record stores its values
 * into the options, the target folder and file are checked, the module is streamed into memory,
 * and a work copy of the player gets its icon, is packed and is then written out with the payload
 * appended. The order matters, because the later steps read the options that OnOK stored, and the
 * payload must follow the packing. Runners, launcher, template path and progress hook are
 * file-wide and can be replaced through the setters.
 */
#include "app/exe_export.h"
#include "app/vst_export.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/export_stream.h"
#include "app/optional_lib_notices.h"
#include "app/packed_archive.h"
#include "app/payload_entry.h"
#include "app/program_resources.h"
#include "app/self_extractor.h"
#include "common/app_options.h"
#include "common/program_folders.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"

namespace fs = std::filesystem;

namespace {

ExportDialogRunner g_exportRunner;
OverwriteDialogRunner g_overwriteRunner;
std::function<void(CProgressDlg&)> g_progressHook;
// Empty means that GetPlayerTemplatePath looks for the player itself.
CString g_templatePath;
// While this is empty, finished programs are started through LaunchProgram.
ProgramLauncher g_launcher;
bool g_toldNoPacker = false;

bool LaunchProgram(const CString& path) {
    return process::Run({paths::ToNative(path)}, false) == 0;
}

// The error_code form gives false for a path that cannot be examined instead of throwing; a
// directory does not count as a file either.
bool FileExists(const CString& path) {
    std::error_code ec;
    return fs::is_regular_file(paths::ToNative(path), ec);
}

// Creating a file in a folder takes search permission as well as write permission, hence both
// access bits.
bool IsWritableFolder(const CString& path) {
    const std::string native = paths::ToNative(path);
    std::error_code ec;
    return fs::is_directory(native, ec) && access(native.c_str(), W_OK | X_OK) == 0;
}

// A file that cannot be read, or that some process is running as its program: replacing it would
// pull the program from under that process.
bool IsInUse(const CString& path) {
    // The file is identified by device and inode, not by its path, so a process that started it
    // through another link to the same file is found too.
    const std::string native = paths::ToNative(path);
    const int r = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (r < 0)
        return true;
    struct stat file {};
    const bool known = fstat(r, &file) == 0;
    close(r);
    if (!known)
        return true;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Process folders in /proc have purely numeric names: "1234" is looked at, "self" is
        // skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat exe {};
        // stat follows the exe link to the program file itself. A process whose link cannot be
        // followed counts as no match.
        if (stat((it->path() / "exe").c_str(), &exe) == 0 && exe.st_dev == file.st_dev &&
            exe.st_ino == file.st_ino)
            return true;
    }
    return false;
}

// Failure is ignored, so a file that is already gone is no error here.
void Remove(const CString& path) {
    std::error_code ec;
    fs::remove(paths::ToNative(path), ec);
}

// Packs the work copy with upx when it is installed; a packer that fails leaves the file as it was.
void PackProgram(const CString& path) {
    // The packer is looked for under two program names; the second is tried only when the first is
    // not found.
    std::string upx = process::FindProgram("upx");
    if (upx.empty())
        upx = process::FindProgram("upx-ucl");
    if (upx.empty()) {
        if (!g_toldNoPacker)
            AfxMessageBox("The executable packer upx is not installed: the application is written "
                          "without compression.",
                          MB_OK | MB_ICONINFORMATION);
        g_toldNoPacker = true;
        return;
    }
    // The exit code is not looked at: a failed packing does not stop the export, it only leaves a
    // larger program.
    process::Run({upx, "-q", paths::ToNative(path)}, true);
}

// Called only for results other than PAYLOAD_OK; every code without a case of its own gets the
// general message with its number.
void ShowResult(int result, const CString& output, const CString& why) {
    switch (result) {
    case PAYLOAD_NOTHING_TO_DO:
        AfxMessageBox("NOTHING_TO_DO", MB_OK);
        break;
    case PAYLOAD_BAD_SIGNATURE:
        AfxMessageBox("INVALID_SIG", MB_OK);
        break;
    default:
        // A failed copy is told too: the old file is still there, and the user must know it is old.
        AfxMessageBox(CString::Formatted("The application could not be written to %s (error %d).",
                                         output.GetString(), result) +
                          (why.IsEmpty() ? CString() : "\n\n" + why),
                      MB_OK | MB_ICONEXCLAMATION);
        break;
    }
}

} // namespace

// ==== Dialog records ==============================================================================

CEXEDlg::CEXEDlg() {
    // Name, vendor and version are left empty here, so that a caller can propose them before
    // OnInitDialog fills whatever is still empty from the last export.
    const CAppOptions* o = GetAppOptions();
    m_folder = o->m_exeFolder;
    m_aboutText = o->m_aboutText;
    m_iconPath = o->m_iconPath;
    m_bLaunch = o->m_launchExeOnCompletion;
    m_bSaveCode = o->m_saveSseWithPlugin;
    m_bStartFullScreen = o->m_startExeFullScreen;
    m_bLoadingScreen = o->m_exeLoadingScreen;
    m_bCreateWaveTables = o->m_createWavetableDatFiles;
}

void CEXEDlg::OnInitDialog() {
    const CAppOptions* o = GetAppOptions();
    // Three sources in turn: the caller's name, the name of the last export, then the application
    // folder's name with " Application" added.
    if (m_exeName.IsEmpty())
        m_exeName = o->m_lastExeName;
    if (m_exeName.IsEmpty())
        m_exeName = g_appFolderName + " Application";
    if (m_vendor.IsEmpty())
        m_vendor = o->m_lastVendorName;
    if (m_version.IsEmpty())
        m_version = CString::Formatted("%d", o->m_lastExeVersion);
    // Read again from the option, so a launch flag set on the record between construction and
    // DoModal does not last.
    m_bLaunch = o->m_launchExeOnCompletion;
}

void CEXEDlg::CheckFolder(const CString& previous) {
    // The empty test comes first because the index of the last character would otherwise be -1.
    // One separator is removed: "/home/me/" becomes "/home/me".
    if (!m_folder.IsEmpty() && paths::IsSeparator(m_folder[m_folder.GetLength() - 1]))
        m_folder = m_folder.Left(m_folder.GetLength() - 1);
    std::error_code ec;
    // The previous folder is put back without being checked itself; ExportStandaloneExe tests the
    // folder it finally uses.
    if (!fs::is_directory(paths::ToNative(m_folder), ec))
        m_folder = previous;
}

void CEXEDlg::OnOK() {
    // Has to run before the options are overwritten, since the option still holds the folder to
    // fall back on.
    CheckFolder(GetAppOptions()->m_exeFolder);
    CAppOptions* o = GetAppOptions();
    o->m_lastExeName = m_exeName;
    o->m_exeFolder = m_folder;
    o->m_lastVendorName = m_vendor;
    // atoi stops at the first character that is no digit: "2.5" is stored as 2, and text without a
    // leading number as 0.
    o->m_lastExeVersion = std::atoi(m_version.GetString());
    o->m_aboutText = m_aboutText;
    o->m_iconPath = m_iconPath;
    // The flags are integers in the record and booleans in the options; a value other than 1
    // counts as off.
    o->m_launchExeOnCompletion = m_bLaunch == 1;
    o->m_saveSseWithPlugin = m_bSaveCode == 1;
    o->m_startExeFullScreen = m_bStartFullScreen == 1;
    o->m_exeLoadingScreen = m_bLoadingScreen == 1;
    o->m_createWavetableDatFiles = m_bCreateWaveTables == 1;
    m_bAccepted = 1;
}

bool CEXEDlg::ChooseIcon(const CString& path) {
    if (path.IsEmpty() || !FileExists(path))
        return false;
    m_iconPath = path;
    return true;
}

CString CEXEDlg::GetPreviewIconPath() const {
    return m_iconPath.IsEmpty() ? GetDefaultIconPath() : m_iconPath;
}

CString GetDefaultIconPath() {
    return paths::Join(GetProgramFolder(), "icon.ico");
}

// OnOK runs only after acceptance, so a cancelled dialog leaves the options as they were. A runner
// that is set takes precedence over the window.
int CEXEDlg::DoModal() {
    OnInitDialog();
    // Without a runner and without a screen the values are taken as they stand.
    if (g_exportRunner) {
        if (!g_exportRunner(*this))
            return IDCANCEL;
    } else if (HasExportDialogWindow() && !RunExportDialogWindow(*this)) {
        return IDCANCEL;
    }
    OnOK();
    return IDOK;
}

// Only a runner can set m_dontAsk; the plain message box has no such choice and leaves it at 0.
int COverwriteFileDlg::DoModal() {
    if (g_overwriteRunner)
        return g_overwriteRunner(*this) ? IDOK : IDCANCEL;
    const CString text =
        CString::Formatted("%s already exists.\nDo you want to replace it?", m_path.GetString());
    return AfxMessageBox(text.GetString(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK ? IDOK : IDCANCEL;
}

CProgressDlg::CProgressDlg(CSynth* synth, const CString& text) : m_pSynth(synth), m_status(text) {}

CProgressDlg::~CProgressDlg() = default;

// The values are kept even without a window, because a window created later by Show takes its
// range and position from them.
void CProgressDlg::SetRange(int low, int high) {
    m_low = low;
    m_high = high;
    if (m_window)
        m_window->SetRange(low, high);
}

void CProgressDlg::SetPos(int pos) {
    m_pos = pos;
    if (m_window)
        m_window->SetPos(pos);
}

// This only raises a flag and hides the window. ExportStandaloneExe reads the flag once the
// payload has been built and gives up there.
void CProgressDlg::OnCancel() {
    if (m_pSynth && m_pSynth->m_pLoadProgress)
        m_pSynth->m_pLoadProgress->m_cancelled = 1;
    if (m_window)
        m_window->Hide();
}

// A second call keeps the existing window. Where none could be created the pointer stays null and
// the other methods work without it.
void CProgressDlg::Show() {
    if (!m_window)
        m_window = CProgressWindow::Create(*this);
}

ExportDialogRunner SetExportDialogRunner(ExportDialogRunner runner) {
    // The swap leaves the earlier runner in the parameter, so the caller gets it back and can
    // restore it later.
    std::swap(runner, g_exportRunner);
    return runner;
}

OverwriteDialogRunner SetOverwriteDialogRunner(OverwriteDialogRunner runner) {
    std::swap(runner, g_overwriteRunner);
    return runner;
}

void SetExportProgressHook(std::function<void(CProgressDlg&)> hook) {
    g_progressHook = std::move(hook);
}

void SetPlayerTemplatePath(const CString& path) {
    g_templatePath = path;
}

CString GetPlayerTemplatePath() {
    if (!g_templatePath.IsEmpty())
        return g_templatePath;
    const CString beside = paths::Join(GetProgramFolder(), "player");
    if (FileExists(beside))
        return beside;
    // The running program may itself be an export with a payload; ExportStandaloneExe cuts that
    // from its work copy.
    return paths::FromNative(paths::ProgramFile());
}

ProgramLauncher SetProgramLauncher(ProgramLauncher launcher) {
    std::swap(launcher, g_launcher);
    return launcher;
}

void ForgetPackerNotice() {
    g_toldNoPacker = false;
}

// ==== Names and payload ===========================================================================

CString CleanExportName(const CString& name) {
    // Characters are dropped, not replaced: "My: Synth?" becomes "My Synth". Without separators
    // the name cannot point into another folder.
    CString clean;
    for (int i = 0; i < name.GetLength(); ++i) {
        const char c = name[i];
        if (c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
            c == '\\')
            continue;
        clean += c;
    }
    // A name that is no file of the folder would leave it.
    if (clean == "." || clean == "..")
        clean.Empty();
    return clean;
}

void BuildExportPayload(CInstCustom* module, CMemFile& payload, const CString& name, const CString& aboutText,
                        bool noWaveTableFiles) {
    // Both branches write the same stream and differ only in the archive around it. The archives
    // write into payload by address, so it must outlive them.
    if (GetAppOptions()->m_fileCompression) {
        CPackedArchive packed(&payload, false, false);
        WriteExportStream(module, packed.GetArchive(), name, name, aboutText, noWaveTableFiles);
    } else {
        CArchive ar(&payload, CArchive::store);
        WriteExportStream(module, ar, name, name, aboutText, noWaveTableFiles);
        ar.Flush();
        ar.Close();
    }
}

int WriteProgramWithPayload(CMemFile& payload, const CString& templatePath, const CString& outputPath,
                            CString* why) {
    // Building the payload leaves the position at its end, so it is rewound before the writer
    // takes it.
    payload.SeekToBegin();
    CSelfExtractor writer;
    writer.Reset();
    if (!writer.AddObjectEntry(&payload, "mod.kve"))
        return PAYLOAD_NOTHING_TO_DO;
    const int result = writer.CreateFromTemplate(templatePath, outputPath);
    // The error text is fetched on success as well, replacing whatever the caller's string held.
    if (why)
        *why = writer.GetError();
    return result;
}

// ==== The command =================================================================================

void ExportStandaloneExe(CInstCustom* module) {
    if (!module)
        return;
    CSynth* synth = module->GetSynth();
    // A save or export of this engine is running (it lets events run between its records): a
    // second one would write the same tree inside it.
    if (RefusedWhileSaving(synth))
        return;
    // Declared outside the progress block below because it is filled there and written to disk
    // after that block has ended.
    CMemFile payload;
    CString outputName;

    CEXEDlg dlg;
    // A module that the engine marks as its export module uses the engine's export name; others
    // start from their caption. The engine may be null here.
    dlg.m_exeName = synth && synth->m_pExportModule == module ? synth->m_exportName : module->m_caption;
    // A VST Plugin Info component in the module proposes its texts and its code choice.
    VstPluginInfo info;
    if (ReadModulePluginInfo(module, info))
        ProposeFromPluginInfo(info, dlg.m_exeName, dlg.m_vendor, dlg.m_version, dlg.m_folder, dlg.m_bSaveCode);
    // From here on the options hold the accepted values, and they stay stored even if a later
    // check ends the export.
    if (dlg.DoModal() != IDOK)
        return;
    outputName = dlg.m_exeName;
    ShowOptionalDllNotices(module);
    if (outputName.IsEmpty())
        return;

    CAppOptions* options = GetAppOptions();
    // The cleaned name is used for the file only; the payload gets the name as the user typed it.
    const CString name = CleanExportName(outputName);
    if (name.IsEmpty()) {
        AfxMessageBox(
            CString::Formatted("\"%s\" can't be used as the name of an application.", outputName.GetString()),
            MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Taken from the options and not from the record, as OnOK has put the checked folder there.
    const CString folder = options->m_exeFolder;
    CreateFolderPath(folder);
    // The result of creating the folder is not used; this test decides, and so it also covers a
    // folder that exists but cannot be written to.
    if (folder.IsEmpty() || !IsWritableFolder(folder)) {
        AfxMessageBox(CString::Formatted("The application can't be written because the folder \"%s\" "
                                         "can't be created or written to.",
                                         folder.GetString()),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const CString output = paths::Join(folder, name.GetString());
    if (FileExists(output)) {
        // Tested before the overwrite question, so the user is not asked about a file that could
        // not be replaced anyway.
        if (IsInUse(output)) {
            AfxMessageBox(CString::Formatted("The application can't overwrite the %s exe file because\nit is "
                                             "currently running.\n\n",
                                             name.GetString()) +
                              "Please close it and try exporting again",
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (options->m_warnOverwrites) {
            COverwriteFileDlg ask(output);
            const int answer = ask.DoModal();
            // Noted before the answer is examined, so the choice not to be asked again holds even
            // when this export is cancelled.
            if (ask.m_dontAsk == 1)
                options->m_warnOverwrites = false;
            if (answer != IDOK)
                return;
        }
    }
    const CString templatePath = GetPlayerTemplatePath();
    // Checked before the module is streamed, which spares the user that work when there is no
    // player to copy.
    if (!FileExists(templatePath)) {
        AfxMessageBox(CString::Formatted("The player program \"%s\" could not be found, so no application "
                                         "was written.",
                                         templatePath.GetString()),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }

    {
        // The block limits the life of the progress record and its window: both are gone before
        // the copying, packing and writing start.
        CLoadProgress progress(synth, 0);
        CProgressDlg progressDlg(synth, "Creating standalone application...");
        progressDlg.Show();
        progress.AttachControl(&progressDlg);
        try {
            BuildExportPayload(module, payload, dlg.m_exeName, dlg.m_aboutText, !dlg.m_bCreateWaveTables);
        } catch (const std::exception& e) {
            AfxMessageBox(CString::Formatted("The module could not be written: %s", e.what()),
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // The hook comes before the cancel test, so a hook that calls OnCancel stops the export
        // just as the button does.
        if (g_progressHook)
            g_progressHook(progressDlg);
        // The old output file has not been touched yet, so a cancel leaves it as it was.
        if (progress.m_cancelled)
            return;
        progress.Complete();
    }

    // This fills the option itself, so later exports start with the default icon's path instead of
    // an empty one.
    if (options->m_iconPath.IsEmpty())
        options->m_iconPath = GetDefaultIconPath();

    // Cutting, icon change and packing all alter the file, so they work on a copy in the user's
    // data folder and leave the template alone.
    const CString workCopy = paths::Join(GetUserDataFolder(), "exesrc.dll");
    CString why;
    if (!CopyFileReplacing(templatePath, workCopy, &why)) {
        AfxMessageBox(CString::Formatted("The player program could not be copied to \"%s\", so no "
                                         "application was written.\n\n%s",
                                         workCopy.GetString(), why.GetString()),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // A template that carries a payload (an exported program) loses it before it is packed.
    CutExistingPayload(workCopy);
    // The icon goes into the copy's resource area before it is packed (the packer keeps the area's
    // bytes). One that cannot be put in is told; the program keeps the player's icon.
    if (FileExists(options->m_iconPath)) {
        CString why;
        if (!ReplaceIconGroup(workCopy, options->m_iconPath, &why))
            AfxMessageBox(CString::Formatted("The icon could not be given to the application, which keeps "
                                             "the default icon.\n\n%s",
                                             why.GetString()),
                          MB_OK | MB_ICONEXCLAMATION);
    }
    // Holding Shift or Control skips the packing. It has to come before the payload is appended,
    // since the packer rewrites the program file.
    if (!IsShiftOrControlDown())
        PackProgram(workCopy);

    const int result = WriteProgramWithPayload(payload, workCopy, output, &why);
    // Removed before the result is examined, so the work copy goes on failure too.
    Remove(workCopy);

    if (result != PAYLOAD_OK) {
        ShowResult(result, output, why);
        return;
    }
    if (options->m_launchExeOnCompletion) {
        const bool started = g_launcher ? g_launcher(output) : LaunchProgram(output);
        if (!started)
            AfxMessageBox(CString::Formatted("The application %s could not be started.", output.GetString()),
                          MB_OK | MB_ICONEXCLAMATION);
    }
}
