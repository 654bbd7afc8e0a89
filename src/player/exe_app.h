// The player's application object and the process-wide values its start-up reads from the
// payload: the program file, the packed schematic, the window size and flags, the About texts.
#pragma once
#include <memory>

#include "platform/base/cstring.h"

class CMemFile;
class CEXEDoc;
class CMainFrame;
class CQtApplication;

extern char g_programFilePath[260];
extern CMemFile* g_pPayloadFile;
extern int g_windowWidth;
extern int g_windowHeight;
extern bool g_startFullScreen;
extern int g_windowFlags;
extern CString g_aboutText;
extern CString g_aboutCaption;

// Header sizes beyond this many pixels are taken as this many.
inline constexpr int kMaxWindowSize = 16384;

// Window flags (g_windowFlags).
inline constexpr int kWindowNoMenuBar = 1;
inline constexpr int kWindowNoContextMenu = 2;

// Reads the payload of the program file at path: keeps its first ".kve" entry in g_pPayloadFile
// and takes the first four header fields from it. An entry too short for them counts as absent.
// Width and height end in 1 to kMaxWindowSize (0 and negative give 200 and 100).
void ReadPayloadHeaderFrom(const CString& path);
void GetPayloadWindowSize(int* width, int* height);
void ReleasePayloadFile();

class CEXEApp {
public:
    CEXEApp();
    ~CEXEApp();
    CEXEApp(const CEXEApp&) = delete;
    CEXEApp& operator=(const CEXEApp&) = delete;

    static CEXEApp* Instance();

    // Start-up: catalogue and symbol tables, the Qt application, build-mode flags, the engine's
    // hooks and component classes, the payload header, then document, frame and view.
    bool InitInstance(int& argc, char** argv);
    int Run();
    // Shut-down in order; the document is gone before this.
    int ExitInstance();
    void ReadPayloadHeader();
    void OnAppAbout();
    // Closes the frame and destroys the document (and with it the engine).
    void CloseMainFrame();

    CEXEDoc* GetDocument() const { return m_pDoc.get(); }
    CMainFrame* GetMainFrame() const { return m_pFrame.get(); }
    int GetArgc() const { return m_argc; }
    // The command line the splash reads (InitInstance sets it).
    void SetCommandLine(int argc, char** argv) { m_argc = argc; m_argv = argv; }
    char** GetArgv() const { return m_argv; }

private:
    std::unique_ptr<CQtApplication> m_qt;
    std::unique_ptr<CEXEDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
    int m_argc = 0;
    char** m_argv = nullptr;
};

// The process-wide services the engine, model and components wait for, in their order
// (catalogue before symbol tables, the engine's application hooks, the component classes and
// the driver layers). The player and tests that build a whole player call it once.
void InitPlayerServices();
