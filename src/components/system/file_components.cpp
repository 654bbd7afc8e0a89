/*
 * Runs file-system work when a trigger reaches a component's trigger input, taking paths, text and
 * options by pulling strings, integers and booleans from the other inputs. Results are stored in a
 * member first and the outputs fired afterwards, so a component downstream that pulls back during
 * the trigger reads the new value. Text and find operations finish inside the trigger. Foreground
 * programs go through a mutex-guarded queue to a detached thread, whose answer returns as a sync
 * event. The file dialog moves to the GUI thread when needed, then passes its choice through the
 * view's undo record or straight to SetEditItems.
 */
#include "components/system/file_components.h"

#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "catalogue/component_factory.h"
#include "common/parse_path.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/schematic_standing.h"
#include "platform/base/file_replace.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/propagation.h"
#include "platform/ui/application.h"
#include "platform/ui/modal_loop.h"

namespace {

// Instantiated once per class, which gives the registry a plain function pointer for each
// constructor.
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Draws a new trigger id per call, so two outputs fired in a row carry separate ids. An output
// that does not exist is skipped and uses up no id.
void Fire(CInst* c, int out) {
    if (CInstOutput* output = c->GetOutput(out))
        output->L2R_TriggerId(c->NextTriggerId());
}

// The caller chooses the id: BuildRequest reads all its inputs under one, while the other callers
// draw a new one for each pull. A missing input reads as an empty string.
CString PullString(CInst* c, int in, int id) {
    CInstInput* input = c->GetInput(in);
    return input ? input->R2L_GetString(id) : CString();
}

// Tells an unconnected input from a connected one that delivers an empty string; BuildRequest
// keeps its defaults only for the former.
bool IsLinked(CInst* c, int in) {
    CInstInput* input = c->GetInput(in);
    return input && input->GetLinkCount() > 0;
}

CString Resolve(CInst* c, const CString& path) {
    CSynth* synth = c->GetSynth();
    return synth ? ResolveDataPath(path, synth->GetDataFolder()) : path;
}

// Returned by reference so that SetChooser can assign through it. The function-local static is
// built on first use, and while it is empty the trigger falls back to ShowFileDialog.
FileChooser& Chooser() {
    static FileChooser chooser;
    return chooser;
}

CInstFileDialog::ActionRecorder& Recorder() {
    static CInstFileDialog::ActionRecorder recorder;
    return recorder;
}

// A Windows wildcard as an fnmatch pattern: '[' is an ordinary character there.
std::string WildcardPattern(const std::string& wildcard) {
    // "a[1].txt" becomes "a[[]1].txt", where the bracket expression "[[]" matches one literal '['.
    // A ']' needs no such treatment, since it is ordinary outside a bracket expression.
    std::string pattern;
    for (char ch : wildcard) {
        if (ch == '[')
            pattern += "[[]";
        else
            pattern += ch;
    }
    return pattern;
}

bool MatchesWildcard(const std::string& pattern, const char* name) {
    // FNM_NOESCAPE keeps a backslash literal and FNM_CASEFOLD ignores case. FNM_PERIOD is not
    // given, so a leading '*' also matches names that start with a dot.
    if (fnmatch(pattern.c_str(), name, FNM_NOESCAPE | FNM_CASEFOLD) == 0)
        return true;
    // As on Windows, a final ".*" also matches a name without any extension.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
        return fnmatch(pattern.substr(0, pattern.size() - 2).c_str(), name, FNM_NOESCAPE | FNM_CASEFOLD) == 0;
    return false;
}

} // namespace

// The strings must equal what the classes return from GetRuntimeClassName.
void RegisterFileComponents() {
    RegisterComponentClass("CInstTextLoad", &Create<CInstTextLoad>);
    RegisterComponentClass("CInstTextSave", &Create<CInstTextSave>);
    RegisterComponentClass("CInstShellExecute", &Create<CInstShellExecute>);
    RegisterComponentClass("CInstFindFiles", &Create<CInstFindFiles>);
    RegisterComponentClass("CInstFileDialog", &Create<CInstFileDialog>);
}


// ---- Text Load and Save -------------------------------------------------------------------

CString CInstTextLoad::JoinLines(const std::string& bytes) {
    // For "a\r\nb\n" the first pass finds LF at 2, drops the CR before it and appends "a"; the
    // second appends CR LF and "b". Start is then 5, the size, so the final line end adds nothing
    // and the result is "a\r\nb".
    std::string text;
    size_t start = 0;
    // A flag rather than a test for empty text, because the first line may itself be empty: "\nb"
    // must give "\r\nb".
    bool first = true;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine)
            end = bytes.size();
        // A CR is dropped only when an LF follows it; one at the very end of the data belongs to
        // the last line and stays.
        size_t lineEnd = end;
        if (!lastLine && lineEnd > start && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        if (!first)
            text += "\r\n";
        text.append(bytes, start, lineEnd - start);
        first = false;
        start = end + 1;
    }
    return CString(text);
}

void CInstTextLoad::L2R_TriggerId(int, int in) {
    if (in != 1)
        return;
    const CString path = Resolve(this, PullString(this, 0, NextTriggerId()));
    if (path.IsEmpty())
        return;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(paths::ToNative(path).c_str(), "rb"), &std::fclose);
    if (!file)
        return;
    std::string bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.append(chunk, n);
    if (std::ferror(file.get()))
        return; // a folder or an unreadable file: nothing loaded
    file.reset();
    // Replaced only after a complete read, so a missing path or a failed read keeps the earlier
    // text and fires nothing.
    m_text = JoinLines(bytes);
    Fire(this, 0);
    Fire(this, 1);
}

void CInstTextSave::L2R_TriggerId(int, int in) {
    if (in != 2)
        return;
    const CString text = PullString(this, 0, NextTriggerId());
    const CString path = Resolve(this, PullString(this, 1, NextTriggerId()));
    if (path.IsEmpty())
        return;
    // Written beside the file and renamed over it: a failed save leaves the old file whole, sends
    // nothing and says why.
    std::string why;
    if (!ReplaceFileContents(paths::ToNative(path), text.GetString(), size_t(text.GetLength()), &why)) {
        m_failure.Say(CString::Formatted("Text Save could not save the text to %s.\n\n", path.GetString()) +
                      CString::FromUtf8(why));
        return;
    }
    m_failure.Clear();
    Fire(this, 0);
}

// ---- Shell Execute ------------------------------------------------------------------------

struct CInstShellExecute::ForegroundRuns {
    // The program and its arguments, program first, with the folder it is started for.
    struct Run {
        std::vector<std::string> argv;
        std::string folder;
    };
    // Guards the three members below, which the triggering thread, the running thread and the
    // destructor all touch.
    std::mutex mutex;
    std::deque<Run> waiting;
    bool running = false;  // a thread takes them in turn
    bool dropSaid = false; // since that thread started
};

std::shared_ptr<CInstShellExecute::ForegroundRuns> CInstShellExecute::NewForegroundRuns() {
    return std::make_shared<ForegroundRuns>();
}

void CInstShellExecute::L2R_TriggerId(int, int in) {
    if (in != 2)
        return;
    const CString program = PullString(this, 0, NextTriggerId());
    const CString arguments = PullString(this, 1, NextTriggerId());
    CInstInput* back = GetInput(3);
    const bool background = back && back->R2L_GetBoolean(NextTriggerId());

    // The program path goes in as one element, so spaces in it do not split it; only the argument
    // string is split. Resolve is not applied here, so the data folder plays no part.
    std::vector<std::string> argv{paths::ToNative(program)};
    for (const std::string& a : process::SplitWindowsArguments(arguments.GetString()))
        argv.push_back(a);
    // "/usr/bin/env" has its last separator at 8 and gives the folder "/usr/bin"; "/env" has it at
    // 0 and gives "/"; a bare "env" gives an empty folder.
    const int sep = paths::LastSeparator(program);
    const std::string folder =
        sep > 0 ? paths::ToNative(program.Left(sep)) : std::string(sep == 0 ? "/" : "");
    // A program that cannot start sends all the same.
    if (background) {
        process::Launch(argv, folder, false, nullptr);
        Fire(this, 0);
        return;
    }
    std::lock_guard lock(m_runs->mutex);
    // The program now running has already left the queue, so 64 can wait besides it. A dropped run
    // never fires the output, and the message appears once until the thread has emptied the queue.
    if (m_runs->waiting.size() >= kMaxWaitingRuns) {
        if (!m_runs->dropSaid)
            std::fprintf(stderr, "Shell Execute: %zu programs wait their turn; %s is not run\n",
                         kMaxWaitingRuns, argv[0].c_str());
        m_runs->dropSaid = true;
        return;
    }
    m_runs->waiting.push_back({std::move(argv), folder});
    if (m_runs->running)
        return;
    // Each one's output is read to its end and dropped; a program that never closes it holds only
    // that thread, which the end of the component or of the player leaves to it.
    std::thread([runs = m_runs, to = AnswerTo()] {
        std::unique_lock lock(runs->mutex);
        while (!runs->waiting.empty()) {
            // Taken out under the lock, which is then released for the launch, so that triggers
            // can queue more runs and the destructor can clear the queue without waiting for the
            // program.
            const ForegroundRuns::Run run = std::move(runs->waiting.front());
            runs->waiting.pop_front();
            lock.unlock();
            process::Launch(run.argv, run.folder, true, nullptr);
            to.Post(new SyncEventBool(true, 0));
            lock.lock();
        }
        // Still under the lock that saw the queue empty. Were it released in between, a trigger
        // could queue a run, see running as true and start no thread for it.
        runs->running = false;
        runs->dropSaid = false;
    }).detach();
    // The new thread cannot get past its first lock until this function returns, so this cannot
    // overwrite the false it sets when it ends.
    m_runs->running = true;
}

CInstShellExecute::~CInstShellExecute() {
    // With the queue emptied, the thread ends after its current program; its own shared pointer
    // keeps the state alive until then.
    std::lock_guard lock(m_runs->mutex);
    m_runs->waiting.clear();
}

void CInstShellExecute::OnSyncEvent(SyncEvent* event) {
    if (event->GetBool())
        Fire(this, 0);
}

// ---- Find Files ---------------------------------------------------------------------------

std::vector<CString> CInstFindFiles::Find(const CString& filter) {
    std::vector<CString> names;
    const int sep = paths::LastSeparator(filter);
    const CString wildcard = filter.Mid(sep + 1);
    if (wildcard.IsEmpty())
        return names;
    const std::string folder = sep < 0    ? std::string(".")
                               : sep == 0 ? std::string("/")
                                          : paths::ToNative(filter.Left(sep));
    const std::string pattern = WildcardPattern(paths::ToNative(wildcard));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
    if (!dir)
        return names;
    // Entries are not told apart by kind, so subfolders are listed too, and "*" also yields "."
    // and "..". Names come without their folder.
    while (const dirent* entry = readdir(dir.get())) {
        if (MatchesWildcard(pattern, entry->d_name))
            names.push_back(paths::FromNative(entry->d_name));
    }
    return names;
}

void CInstFindFiles::L2R_TriggerId(int, int in) {
    if (in != 1)
        return;
    // The previous list is replaced even when nothing matches or the folder cannot be opened, and
    // the outputs fire all the same.
    m_names = Find(PullString(this, 0, NextTriggerId()));
    Fire(this, 0);
    Fire(this, 1);
    Fire(this, 2);
}

CString CInstFindFiles::R2L_GetString(int, int out, int) {
    CString text;
    if (out == 0) {
        // Here the last name is followed by CR LF too, unlike the text from JoinLines.
        for (const CString& name : m_names)
            text += name + "\r\n";
    }
    return text;
}

// ---- File Dialog --------------------------------------------------------------------------

void CInstFileDialog::SetChooser(FileChooser chooser) {
    Chooser() = std::move(chooser);
}

void CInstFileDialog::SetActionRecorder(ActionRecorder recorder) {
    Recorder() = std::move(recorder);
}

CString CInstFileDialog::GetHelpText() {
    return "Shows the standard file dialog. When a trigger is received the dialog is diplayed. File type "
           "filters can be provided but are optional\nThe complete path for the selected file is sent to the "
           "first output. The other two outputs trigger depending on whether the OK or Cancel buttons are "
           "pressed";
}

CString CInstFileDialog::ToQtFilter(const CString& filter) {
    // "Text (*.txt)|*.txt|All|*.*||" splits into six parts, the last two empty. The first pair
    // loses its own parentheses and gets new ones, the second becomes "All (*.*)", and the empty
    // pair stops the loop: "Text (*.txt);;All (*.*)".
    CStringArray parts;
    int start = 0;
    for (;;) {
        const int bar = filter.Find('|', start);
        if (bar < 0) {
            parts.Add(filter.Mid(start));
            break;
        }
        parts.Add(filter.Mid(start, bar - start));
        start = bar + 1;
    }
    CString result;
    // Parts are taken in pairs, so a description left over at the end without a pattern part is
    // ignored.
    for (int i = 0; i + 1 < parts.GetSize(); i += 2) {
        CString description = parts[i];
        CString patterns = parts[i + 1];
        if (description.IsEmpty() && patterns.IsEmpty())
            break; // "||" ends the list
        patterns.Replace(';', ' ');
        patterns.Trim();
        if (patterns.IsEmpty())
            continue;
        // Qt reads the patterns from the last parentheses, so ours replace any the text has.
        description.Trim();
        const int open = description.ReverseFind('(');
        if (open >= 0 && description.Right(1) == ")")
            description = description.Left(open).Trim();
        if (!result.IsEmpty())
            result += ";;";
        // A pair without a description uses its patterns as the label, so "|*.wav" becomes "*.wav
        // (*.wav)".
        result += (description.IsEmpty() ? patterns : description) + " (" + patterns + ")";
    }
    return result;
}

FileChooserRequest CInstFileDialog::BuildRequest(int id) {
    FileChooserRequest request;
    const CString givenFilter = PullString(this, 1, id);
    request.filter = ToQtFilter(givenFilter.IsEmpty() ? CString("All files (*.*)|*.*||") : givenFilter);
    CInstInput* kind = GetInput(2);
    // An open dialog is the default; a save dialog needs a linked input that delivers 0.
    request.open = !(kind && kind->GetLinkCount() > 0 && kind->R2L_GetInt(id) == 0);
    request.title = IsLinked(this, 3) ? PullString(this, 3, id) : CString("Choose File");

    CSynth* synth = GetSynth();
    const CString dataFolder = synth ? synth->GetDataFolder() : CString();
    // A relative folder is taken against the data folder, and one that ends up with no drive or
    // directory is replaced by it. Unlinked, the request's folder is left as constructed.
    if (IsLinked(this, 4)) {
        CParsePath folder(PullString(this, 4, id), true);
        CString text = folder.GetFullPath();
        if (folder.IsRelative())
            text = folder.MakeAbsolute(dataFolder);
        if (CParsePath(text, true).GetDriveDirectory().IsEmpty())
            text = dataFolder;
        request.folder = text;
    }

    request.fileName = "filename";
    // Takes the dot and up to three characters after it from the given filter: "Text|*.txt" yields
    // "filename.txt". An empty filter leaves plain "filename", since the substituted default is
    // not searched.
    const int dot = givenFilter.Find('.');
    if (dot >= 0)
        request.fileName += givenFilter.Mid(dot, 4);
    if (IsLinked(this, 5))
        request.fileName = PullString(this, 5, id);
    if (IsLinked(this, 6))
        request.defaultExtension = PullString(this, 6, id);
    return request;
}

void CInstFileDialog::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    if (!IsGuiThread() || !ModalLoopAllowed()) {
        // The dialog lives on the GUI thread, outside the audio lock: a wave from another thread
        // or from inside the lock hands the trigger there and goes on; the outputs follow when
        // the dialog closes. One taken out of the schematic meanwhile asks nothing.
        RunModalOnGuiThread(m_alive, [this] {
            if (StandsInSchematic(this))
                L2R_TriggerId(NextTriggerId(), 0);
        });
        return;
    }
    // A second trigger while the dialog is up would stack another dialog over it.
    if (m_dialogUp)
        return;
    const FileChooserRequest request = BuildRequest(id);
    // Kept on the stack because the component may be deleted while the dialog runs its loop; this
    // can then be tested without touching a member.
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<CString> chosen;
    m_dialogUp = 1;
    // An engine that is ending closes the dialogs of its waves as cancelled, and opens no more.
    if (!ModalOwnerEnding(GetSynth())) {
        // Waves of other threads go on while the dialog is up.
        CPropagationRelease waves(GetSynth());
        chosen = Chooser() ? Chooser()(request) : ShowFileDialog(request);
    }
    // Must come before any access to a member, including the reset of m_dialogUp.
    if (alive.expired())
        return; // deleted while the dialog was up
    m_dialogUp = 0;
    CSynth* synth = GetSynth();
    if (chosen) {
        if (synth && synth->m_pView) {
            // Copied before the recorder runs, since performing the choice overwrites m_path
            // through SetEditItems.
            const CString previous = m_path;
            // The editor window records the choice as an undo step and performs it.
            const bool recorded = Recorder()
                                      ? Recorder()(synth->m_pView, this, *chosen, previous)
                                      : synth->m_pView->RecordFileDialogChange(this, previous, *chosen, true);
            if (!recorded) {
                // No owner keeps an undo record: the choice is made at once.
                CString path = *chosen;
                // The array carries a pointer to the local string, which SetEditItems copies
                // before returning. That call also fires output 0, so the path goes out ahead of
                // the OK trigger on output 1.
                CPtrArray items;
                items.Add(&path);
                SetEditItems(&items);
            }
        }
        Fire(this, 1);
    } else {
        Fire(this, 2);
    }
    if (synth)
        synth->RequestRedraw(RedrawRequest{});
}

// Expects the first item to point to a CString and copies it, so the caller keeps ownership. A
// null or empty list, or a null first item, changes nothing and fires nothing.
void CInstFileDialog::SetEditItems(CPtrArray* items) {
    if (!items || items->GetSize() == 0 || !items->GetAt(0))
        return;
    m_path = *static_cast<CString*>(items->GetAt(0));
    Fire(this, 0);
}
