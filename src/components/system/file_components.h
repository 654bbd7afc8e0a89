// Trigger-driven file-system components: Text Load and Save (paths against the data folder),
// Shell Execute (an argument vector, never a shell), Find Files (wildcards as on Windows) and
// File Dialog (through a chooser that tests answer).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/parse_path.h"
#include "engine/sync_inst.h"
#include "model/inst.h"
#include "platform/base/message_sink.h"
#include "platform/ui/file_chooser.h"

void RegisterFileComponents();


class CInstTextLoad : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstTextLoad"; }
    CString GetTypeName() override { return "Text Load"; }
    CString GetHelpText() override { return "Loads a text file from the specified path"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int, int) override { return m_text; }

    // Lines end at LF or CR LF; they are joined with CR LF, without one after the last line.
    static CString JoinLines(const std::string& bytes);

    CString m_text;
};

class CInstTextSave : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstTextSave"; }
    CString GetTypeName() override { return "Text Save"; }
    CString GetHelpText() override { return "Saves a text file with specified path and content"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;

private:
    CRepeatedFailure m_failure;
};

// A program run in the foreground is waited for on a thread of its own: Done is sent once it
// closed its output, and the window goes on meanwhile. The component's foreground programs run
// one after another, as they did behind a waiting window; at most kMaxWaitingRuns wait their turn.
class CInstShellExecute : public CSyncInst {
public:
    using CSyncInst::CSyncInst;
    // Programs still waiting their turn are not started.
    ~CInstShellExecute() override;
    const char* GetRuntimeClassName() const override { return "CInstShellExecute"; }
    CString GetTypeName() override { return "Shell Execute"; }
    CString GetHelpText() override { return "Executes a program given a path and optional parameters"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void OnSyncEvent(SyncEvent* event) override;

    static constexpr size_t kMaxWaitingRuns = 64;

private:
    struct ForegroundRuns;
    static std::shared_ptr<ForegroundRuns> NewForegroundRuns();
    // Shared with the thread that runs them, which outlives the component while a program runs.
    std::shared_ptr<ForegroundRuns> m_runs = NewForegroundRuns();
};

class CInstFindFiles : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFindFiles"; }
    CString GetTypeName() override { return "Find Files"; }
    CString GetHelpText() override { return "Find all files in the specified folder."; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return int(m_names.size()); }
    CString R2L_GetString(int id, int out, int flag) override;
    std::vector<CString>* R2L_GetStringArray(int, int) override { return &m_names; }

    // The names in the filter's folder that match its last part, in directory order.
    static std::vector<CString> Find(const CString& filter);

    std::vector<CString> m_names;
};

// The full path chosen, nothing on Cancel.
using FileChooser = std::function<std::optional<CString>(const FileChooserRequest&)>;

class CInstFileDialog : public CInst {
public:
    // Replaces the dialog; an empty function restores the Qt file dialog.
    static void SetChooser(FileChooser chooser);
    // The view records an OK as an undo action and performs it (the component's SetEditItems
    // with the new path); false when nothing did. Replaces the view's own
    // RecordFileDialogChange; an empty function restores it.
    using ActionRecorder = std::function<bool(IRuntimeView* view, CInstFileDialog* c, const CString& newPath,
                                              const CString& oldPath)>;
    static void SetActionRecorder(ActionRecorder recorder);
    // "Desc|*.a;*.b|Other|*.*||" to Qt's form; a description without a pattern is dropped.
    static CString ToQtFilter(const CString& filter);

    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFileDialog"; }
    CString GetTypeName() override { return "File Dialog"; }
    CString GetHelpText() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int, int) override { return m_path; }
    void SetEditItems(CPtrArray* items) override;

    // The request a trigger with id makes from the inputs.
    FileChooserRequest BuildRequest(int id);

    CString m_path;

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // expires with the component
    BYTE m_dialogUp = 0;
};
