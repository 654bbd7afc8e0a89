/*
 * Turns a module into a plug-in file: the module is serialised into memory, and CSelfExtractor
 * then appends that to a copy of the template. ExportVstPlugin drives it all. It puts its
 * proposals into a CVSTDlg, and DoModal fills the gaps from the options, shows the record and,
 * when accepted, stores it back through OnOK. The chosen folder is therefore read from the options
 * afterwards, not from the record. The info reader, dialog runner and template path are file-wide
 * settings that fall back to defaults when unset.
 */
#include "app/vst_export.h"

#include <utility>

#include <fcntl.h>
#include <filesystem>
#include <sys/time.h>
#include <unistd.h>

#include "app/exe_export.h"
#include "app/export_stream.h"
#include "app/optional_lib_notices.h"
#include "app/packed_archive.h"
#include "app/payload_entry.h"
#include "app/self_extractor.h"
#include "common/app_options.h"
#include "common/program_folders.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/base/archive.h"
#include "platform/base/crt.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPluginInfoType = 427;

VstPluginInfoReader g_infoReader = nullptr;
VstDialogRunner g_vstRunner;
CString g_vstTemplatePath;

// RandomPluginId draws from 32 to 125. With the space, the exclamation mark and the double quote
// refused, the lowest character that gets through is '#' (35).
bool IsRefusedIdCharacter(int c) {
    return c == '<' || c == '>' || c == '%' || c == '"' || c == '&' || c == ' ' || c == '!';
}

// The error_code form keeps a path that can't be examined from throwing; it counts as no file. A
// folder of that name answers false too.
bool FileExists(const CString& path) {
    std::error_code ec;
    return fs::is_regular_file(paths::ToNative(path), ec);
}

bool CanRead(const CString& path) {
    const int fd = open(paths::ToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Success is silent. The reason in why is shown only for codes without a fixed text, on its own
// paragraph after the error number.
void ShowVstResult(int result, const CString& output, const CString& why) {
    switch (result) {
    case PAYLOAD_OK:
        break;
    case PAYLOAD_NOTHING_TO_DO:
        AfxMessageBox("NOTHING_TO_DO", MB_OK);
        break;
    case PAYLOAD_BAD_SIGNATURE:
        AfxMessageBox("INVALID_SIG", MB_OK);
        break;
    default:
        // A failed copy is told too: the old file is still there, and the user must know it is old.
        AfxMessageBox(CString::Formatted("The plug-in could not be written to %s (error %d).",
                                         output.GetString(), result) +
                          (why.IsEmpty() ? CString() : "\n\n" + why),
                      MB_OK | MB_ICONEXCLAMATION);
        break;
    }
}

} // namespace

// ==== Dialog record ===============================================================================

CVSTDlg::CVSTDlg() {
    // The text fields other than the folder stay empty here, so that OnInitDialog can tell what a
    // caller has set from what it still has to fill in.
    const CAppOptions* o = GetAppOptions();
    m_folder = o->m_pluginsFolder;
    m_bSaveCode = o->m_saveSseWithPlugin;
    m_bCreateWaveTables = o->m_createWavetableDatFiles;
}

// One seed gives one id, because the generator is restarted first. Refused draws use up generator
// values as well, so a change to the refused set would give existing seeds other ids.
CString CVSTDlg::RandomPluginId(unsigned seed) {
    MsvcSrand(seed);
    CString id("1234");
    for (int i = 0; i < 4; ++i) {
        int c = 0;
        do {
            const float r = float(MsvcRand());
            // The largest draw, 32767, gives 93 + 32 = 125, a closing brace; 16384 gives about
            // 46.5 + 32, cut to 78, an N. A draw of 0 gives 32, the space, and is repeated.
            const float scaled = (r / 32767.0f) * 93.0f;
            c = int(scaled + 32.0f);
        } while (IsRefusedIdCharacter(c));
        id.SetAt(i, char(c));
    }
    return id;
}

void CVSTDlg::MakeRandomPluginId() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm utc{};
    gmtime_r(&tv.tv_sec, &utc);
    // At 12 minutes, 34 seconds and 567 ms the seed is 567 + 34000 + 1200000 = 1234567. Hour and
    // date don't enter, so the seeds repeat every hour.
    const unsigned seed =
        unsigned(tv.tv_usec / 1000) + 1000u * unsigned(utc.tm_sec) + 100000u * unsigned(utc.tm_min);
    m_pluginId = RandomPluginId(seed);
}

// Fills only empty fields, so whatever the caller proposed before DoModal wins over the remembered
// values. A random id is made only when neither the caller nor the options have one.
void CVSTDlg::OnInitDialog() {
    const CAppOptions* o = GetAppOptions();
    if (m_pluginName.IsEmpty())
        m_pluginName = o->m_lastPluginName.IsEmpty() ? CString("VST") : o->m_lastPluginName;
    if (m_pluginId.IsEmpty()) {
        m_pluginId = o->m_lastPluginsId;
        if (m_pluginId.IsEmpty())
            MakeRandomPluginId();
    }
    if (m_vendor.IsEmpty())
        m_vendor = o->m_lastVendorName;
    if (m_version.IsEmpty())
        m_version = CString::Formatted("%d", o->m_lastPluginVersion);
}

void CVSTDlg::CheckFolder(const CString& previous) {
    // The length test keeps the root folder "/" from becoming empty. Just one separator is taken
    // off.
    if (m_folder.GetLength() > 1 && paths::IsSeparator(m_folder[m_folder.GetLength() - 1]))
        m_folder = m_folder.Left(m_folder.GetLength() - 1);
    std::error_code ec;
    if (!fs::is_directory(paths::ToNative(m_folder), ec))
        m_folder = previous;
}

void CVSTDlg::OnOK() {
    CAppOptions* o = GetAppOptions();
    // Must run before the options' folder is overwritten below, since that folder is the one to
    // fall back to.
    CheckFolder(o->m_pluginsFolder);
    o->m_lastPluginName = m_pluginName;
    o->m_pluginsFolder = m_folder;
    o->m_lastPluginsId = m_pluginId;
    o->m_lastVendorName = m_vendor;
    // The options keep the version as a number, while the record keeps the typed text, which is
    // what goes into the export.
    o->m_lastPluginVersion = SaturatingAtoi(m_version.GetString());
    // A component can hand in any integer as its code choice; only exactly 1 is stored as on.
    o->m_saveSseWithPlugin = m_bSaveCode == 1;
    o->m_createWavetableDatFiles = m_bCreateWaveTables != 0;
    m_bAccepted = 1;
}

// An installed runner takes precedence over the window; with neither runner nor screen the record
// is accepted as it stands. A cancel returns before OnOK, so the options keep their values.
int CVSTDlg::DoModal() {
    OnInitDialog();
    if (g_vstRunner) {
        if (!g_vstRunner(*this))
            return IDCANCEL;
    } else if (HasExportDialogWindow() && !RunVstDialogWindow(*this)) {
        return IDCANCEL;
    }
    OnOK();
    return IDOK;
}

VstPluginInfoReader SetVstPluginInfoReader(VstPluginInfoReader reader) {
    const VstPluginInfoReader previous = g_infoReader;
    g_infoReader = reader;
    return previous;
}

// A null module, a missing component or a missing reader each give false before info is touched.
bool ReadModulePluginInfo(CInstCustom* module, VstPluginInfo& info) {
    CInst* component = module ? module->FindInstByType(kPluginInfoType) : nullptr;
    return component && g_infoReader && g_infoReader(component, info);
}

void ProposeFromPluginInfo(const VstPluginInfo& info, CString& name, CString& vendor, CString& version,
                           CString& folder, int& saveCode) {
    // The pairs hold pointers, so writing through them reaches the caller's strings although the
    // list itself is a temporary. The id is not among them; ExportVstPlugin applies it.
    for (auto [from, to] : {std::pair{&info.name, &name}, std::pair{&info.vendor, &vendor},
                            std::pair{&info.version, &version}, std::pair{&info.folder, &folder}}) {
        if (!from->IsEmpty())
            *to = *from;
    }
    // The linked flag decides, not the value, so a linked 0 turns the choice off.
    if (info.sseLinked)
        saveCode = info.sse;
}

VstDialogRunner SetVstDialogRunner(VstDialogRunner runner) {
    VstDialogRunner previous = std::move(g_vstRunner);
    g_vstRunner = std::move(runner);
    return previous;
}

void SetVstTemplatePath(const CString& path) {
    g_vstTemplatePath = path;
}

CString GetVstTemplatePath() {
    return g_vstTemplatePath.IsEmpty() ? paths::Join(GetInstallFolder(), "vst.so") : g_vstTemplatePath;
}

// ==== The command =================================================================================

void ExportVstPlugin(CInstCustom* module) {
    if (!module)
        return;
    CSynth* synth = module->GetSynth();
    // A save or export of this engine is running (it lets events run between its records): a
    // second one would write the same tree inside it.
    if (RefusedWhileSaving(synth))
        return;
    CAppOptions* options = GetAppOptions();
    CMemFile payload;
    CString outputName;
    // Taken before the dialog, because OnOK replaces the option.
    const CString rememberedFolder = options->m_pluginsFolder;

    CVSTDlg dlg;
    dlg.m_pluginName = synth && synth->m_pExportModule == module ? synth->m_exportName : module->m_caption;
    dlg.m_bInstrument = module->IsMidiToStereoShape() ? 1 : 0;
    VstPluginInfo info;
    const bool hasInfo = ReadModulePluginInfo(module, info);
    if (hasInfo) {
        // A linked type overrules the guess from the module's shape: 0 is an effect, any other
        // value an instrument.
        if (info.typeLinked)
            dlg.m_bInstrument = info.type == 0 ? 0 : 1;
        ProposeFromPluginInfo(info, dlg.m_pluginName, dlg.m_vendor, dlg.m_version, dlg.m_folder, dlg.m_bSaveCode);
        if (!info.id.IsEmpty())
            dlg.m_pluginId = info.id;
    }
    // After a cancel outputName stays empty. The return further down then covers both a cancel and
    // an empty name, once the folder option has been put right.
    if (dlg.DoModal() == IDOK) {
        outputName = dlg.m_pluginName;
        ShowOptionalDllNotices(module);
    }
    // A folder given by the component serves this export and is not remembered.
    const CString folder = options->m_pluginsFolder;
    // If the component gave "/x/plug" and the user kept it, the option goes back to the remembered
    // folder while the local copy still says "/x/plug". A different folder chosen in the dialog
    // fails the comparison and stays remembered.
    if (hasInfo && info.folder == options->m_pluginsFolder)
        options->m_pluginsFolder = rememberedFolder;
    if (outputName.IsEmpty())
        return;

    // The cleaned name is for the file only; the export stream gets the name as entered.
    const CString name = CleanExportName(outputName);
    if (name.IsEmpty()) {
        AfxMessageBox(
            CString::Formatted("\"%s\" can't be used as the name of a plug-in.", outputName.GetString()),
            MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CreateFolderPath(folder);
    const CString output = paths::Join(folder, (name + ".so").GetString());
    if (FileExists(output)) {
        if (!CanRead(output)) {
            AfxMessageBox(
                CString::Formatted("The application can't overwrite the %s plug-in file because\nit is "
                                   "being used by another application.\n\n",
                                   name.GetString()) +
                    "If you have the plug-in open in your VST host then\neither close the plug-in or "
                    "exit the host application\nand try again",
                MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (options->m_warnOverwrites) {
            COverwriteFileDlg ask(output);
            const int answer = ask.DoModal();
            // The wish not to be asked again is kept even when this overwrite is declined.
            if (ask.m_dontAsk == 1)
                options->m_warnOverwrites = false;
            if (answer != IDOK)
                return;
        }
    }

    {
        // The block closes the progress window before the template step, whose failures are
        // reported in message boxes.
        CLoadProgress progress(synth, 0);
        CProgressDlg progressDlg(synth, "Creating VST plugin...");
        progressDlg.Show();
        progress.AttachControl(&progressDlg);
        try {
            // Both branches write the same stream and differ only in packing. The last argument is
            // the opposite of the record's wavetable choice.
            if (options->m_fileCompression) {
                CPackedArchive packed(&payload, false, false);
                WriteVstExportStream(module, packed.GetArchive(), dlg.m_pluginName, dlg.m_vendor,
                                     dlg.m_pluginId, dlg.m_bInstrument, dlg.m_version,
                                     !dlg.m_bCreateWaveTables);
            } else {
                CArchive ar(&payload, CArchive::store);
                WriteVstExportStream(module, ar, dlg.m_pluginName, dlg.m_vendor, dlg.m_pluginId,
                                     dlg.m_bInstrument, dlg.m_version, !dlg.m_bCreateWaveTables);
                // Buffered bytes have to reach payload before it is rewound and copied.
                ar.Flush();
                ar.Close();
            }
        } catch (const std::exception& e) {
            // Only memory has been written so far, so an existing plug-in file is still intact.
            AfxMessageBox(CString::Formatted("The module could not be written: %s", e.what()),
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // A cancel is noticed only after the stream function has returned; the payload is then
        // dropped.
        if (progress.m_cancelled)
            return;
        progress.Complete();
    }

    const CString templatePath = GetVstTemplatePath();
    if (!FileExists(templatePath)) {
        AfxMessageBox(CString::Formatted("The plug-in template \"%s\" could not be found, so no plug-in was "
                                         "written.",
                                         templatePath.GetString()),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Writing left the position at the end of the memory file. The writer reads from payload
    // during CreateFromTemplate, so payload has to stay open until that returns.
    payload.SeekToBegin();
    CSelfExtractor writer;
    writer.Reset();
    const int result = writer.AddObjectEntry(&payload, "mod.vst")
                           ? writer.CreateFromTemplate(templatePath, output)
                           : int(PAYLOAD_NOTHING_TO_DO);
    ShowVstResult(result, output, writer.GetError());
}
