#include "player/exe_app.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/packed_archive.h"
#include "app/payload_reader.h"
#include "app/vst_export.h"
#include "catalogue/component_factory.h"
#include "common/app_options.h"
#include "common/build_mode.h"
#include "common/program_folders.h"
#include "components/gui/bitmap_store.h"
#include "editor/code/code_edit_host.h"
#include "editor/window/schematic_wnd.h"
#include "engine/engine_env.h"
#include "engine/sync_event.h"
#include "engine/wave_tables.h"
#include "io/audio_midi/audio_layers.h"
#include "io/audio_midi/host/host_info.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/ui/application.h"
#include "player/about_dlg.h"
#include "player/command_line.h"
#include "player/exe_doc.h"
#include "player/exe_view.h"
#include "player/main_frame.h"
#include "player/program_icon.h"
#include "registry/component_registry.h"

char g_programFilePath[260] = {};
CMemFile* g_pPayloadFile = nullptr;
int g_windowWidth = 0;
int g_windowHeight = 0;
bool g_startFullScreen = false;
int g_windowFlags = 0;
CString g_aboutText;
CString g_aboutCaption = "About This Application";

namespace {

constexpr int kDefaultWidth = 200;
constexpr int kDefaultHeight = 100;

CEXEApp* g_app = nullptr;

struct HeaderStart {
    int width = 0;
    int height = 0;
    BYTE fullScreen = 0;
    int flags = 0;
};

HeaderStart ReadHeaderStart(CArchive& ar) {
    HeaderStart h;
    ar >> h.width >> h.height >> h.fullScreen >> h.flags;
    return h;
}

int ClampWindowSize(int value, int fallback) {
    if (value <= 0)
        return fallback;
    return std::min(value, kMaxWindowSize);
}

} // namespace

void ReadPayloadHeaderFrom(const CString& path) {
    std::strncpy(g_programFilePath, path.GetString(), sizeof g_programFilePath - 1);
    g_programFilePath[sizeof g_programFilePath - 1] = '\0';
    g_windowWidth = g_windowHeight = g_windowFlags = 0;
    g_startFullScreen = false;

    std::vector<CMemFile*> files;
    {
        PayloadReader reader;
        files = reader.GetMemoryEntries(path);
    }
    if (!files.empty()) {
        // Only the first entry is the schematic; the caller owns them all.
        for (size_t i = 1; i < files.size(); ++i)
            delete files[i];
        CMemFile* file = files[0];
        file->SeekToBegin();
        try {
            HeaderStart h;
            bool damaged = false;
            if (CPackedArchive::IsZip(file, false)) {
                CPackedArchive packed(file, true, false);
                damaged = packed.LoadFailed();
                if (!damaged)
                    h = ReadHeaderStart(packed.GetArchive());
            } else {
                CArchive ar(file, CArchive::load);
                h = ReadHeaderStart(ar);
                ar.Close();
            }
            // A packed schematic that cannot be inflated is kept, so that the document's load says
            // why; the window takes the default size.
            g_pPayloadFile = file;
            if (!damaged) {
                g_windowWidth = h.width;
                g_windowHeight = h.height;
                g_startFullScreen = h.fullScreen == 1;
                g_windowFlags = h.flags;
            }
        } catch (const std::exception&) {
            // Too short for the header: a cut payload, which the document's load says it cannot
            // read; the window takes the default size.
            g_pPayloadFile = file;
        }
    }
    g_windowWidth = ClampWindowSize(g_windowWidth, kDefaultWidth);
    g_windowHeight = ClampWindowSize(g_windowHeight, kDefaultHeight);
}

void GetPayloadWindowSize(int* width, int* height) {
    *width = g_windowWidth;
    *height = g_windowHeight;
}

void ReleasePayloadFile() {
    if (!g_pPayloadFile)
        return;
    g_pPayloadFile->Close();
    delete g_pPayloadFile;
    g_pPayloadFile = nullptr;
}

void InitPlayerServices() {
    InitCatalogue();
    InitSymbolTables();
    CEngineAppHooks hooks;
    hooks.isExported = [] { return g_isExported; };
    hooks.isStandaloneExe = [] { return g_isStandaloneExe; };
    hooks.pcKeyboardMidiChannel = [] {
        CAppOptions* o = GetAppOptions();
        return o ? int(o->m_pcKekbdMidiChannel) : 1;
    };
    hooks.navigatorUpdates = [] {
        CAppOptions* o = GetAppOptions();
        return o ? o->m_navigatorUpdates.load() : 2;
    };
    hooks.internalOption = [] {
        CAppOptions* o = GetAppOptions();
        return o ? o->m_internal.load() : 0;
    };
    hooks.programFolder = [] { return GetProgramFolder(); };
    hooks.modulesFolder = [] { return GetModulesFolder(); };
    hooks.pluginsFolder = [] {
        CAppOptions* o = GetAppOptions();
        return o ? o->m_pluginsFolder : CString();
    };
    hooks.documentsFolder = [] { return GetDocumentsFolder(); };
    hooks.userDataFolder = [] { return GetUserDataFolder(); };
    // The owner of the schematic window is the player's view.
    hooks.notifyViewOwner = [](IRuntimeView* view, int code) {
        CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr;
        CEXEView* owner = frame ? frame->GetView() : nullptr;
        if (!owner || view != static_cast<IRuntimeView*>(&owner->m_schematicWnd))
            return false;
        owner->OnNotify(CEXEView::kSchematicId, &code);
        return true;
    };
    SetEngineAppHooks(hooks);
    // The exports read a module's VST Plugin Info component through this.
    SetVstPluginInfoReader([](CInst* component, VstPluginInfo& info) {
        auto* c = dynamic_cast<CInstVSTPluginInfo*>(component);
        if (!c)
            return false;
        info.typeLinked = c->HasType();
        info.type = c->IsTypeZero() ? 0 : 1;
        info.name = c->GetPluginName();
        info.vendor = c->GetVendorName();
        info.version = c->GetVersionText();
        info.folder = c->GetFolder();
        info.id = c->GetPluginId();
        info.sseLinked = c->HasUseSse();
        info.sse = c->GetUseSse() ? 1 : 0;
        return true;
    });
    RegisterAllComponentClasses();
    InstallAudioLayers();
    // The focused schematic window takes the devices for its engine.
    CSchematicWnd::InstallDeviceLayers();
    // The code and text components edit in the editor's own windows.
    InstallEditorTextWindows();
}

// ==== Application ===============================================================================

CEXEApp::CEXEApp() {
    g_app = this;
}

CEXEApp::~CEXEApp() {
    if (g_app == this)
        g_app = nullptr;
}

CEXEApp* CEXEApp::Instance() {
    return g_app;
}

bool CEXEApp::InitInstance(int& argc, char** argv) {
    m_argc = argc;
    m_argv = argv;
    // The Qt application stands where the drawing library starts; the catalogue's glyphs need it.
    m_qt = std::make_unique<CQtApplication>(argc, argv);
    // The icon an export gave the program, for its windows and the desktop.
    ApplyProgramIcon();
    InitPlayerServices();
    g_isExported = true;
    g_isStandaloneExe = true;
    StartSyncEventTimer();

    ReadPayloadHeader();

    // The single-document template (document, frame and view classes, resource 128) comes down
    // to what follows: Qt has no template, so the application makes the three itself, the frame
    // carries the menu and accelerators, and the document's strings give the title
    // "Application". A file named on the command line opens nothing: the player's schematic is
    // its payload.
    CCommandLineInfo commandLine;
    ParseCommandLine(argc, argv, commandLine);
    m_pDoc = std::make_unique<CEXEDoc>();
    m_pFrame = std::make_unique<CMainFrame>();
    if (!m_pFrame->CreateFrame(m_pDoc.get()))
        return false;
    m_pFrame->Show();
    // Asked to end from outside (a logout, a kill): the window closes as its own close does, and
    // the document lets go of its devices.
    CloseOnTerminationSignals([this] {
        if (m_pFrame)
            m_pFrame->RequestClose();
    });
    return true;
}

int CEXEApp::Run() {
    return m_qt ? m_qt->Exec() : 0;
}

void CEXEApp::ReadPayloadHeader() {
    ReadPayloadHeaderFrom(paths::FromNative(paths::ProgramFile()));
}

void CEXEApp::OnAppAbout() {
    CAboutDlg about;
    about.DoModal();
}

void CEXEApp::CloseMainFrame() {
    // The view goes with the frame, then the document with the engine.
    m_pFrame.reset();
    m_pDoc.reset();
}

int CEXEApp::ExitInstance() {
    CloseMainFrame();
    g_bitmapFileStore.DeleteAll();
    FreeWaveTables();
    ReleasePayloadFile();
    StopSyncEventTimer();
    m_qt.reset();
    return 0;
}
