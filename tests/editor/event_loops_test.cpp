// Event loops the editor's link rules accept, over every catalogue type that has an output and an
// input it may be linked into: a component's outputs into its own inputs, and loops through a
// second component of the same type and of another. Each loop is made as the editor makes links
// (each link tells its ends, which may send at once), every linked input is triggered, the
// schematic is saved and loaded into a fresh engine (whose after-load sends go round the loops),
// triggered again there, and the components are deleted, the delete undone and done again.
//
// Types run in worker processes (this program started again), a batch each, under a bound per
// type: a crash or a hang fails that type, and the batch goes on after it. FG_LOOP_TYPES ("A-B")
// chooses other type ids and FG_LOOP_JOBS the workers side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/component_factory.h"
#include "catalogue/component_types.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/undo/link_actions.h"
#include "editor/window/schematic_wnd.h"
#include "engine/load_protocol.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/options_store.h"
#include "platform/base/propagation.h"
#include "platform/serial/serial_port.h"
#include "platform/ui/application.h"
#include "registry/component_registry.h"
#include "support/worker_batches.h"

namespace eventloops {
namespace {

constexpr WORD kModuleId = 1;
// A saved schematic that outgrows this grew a list or a text without a bound.
constexpr size_t kMostSavedBytes = 4u << 20;

// Types left out, each with its reason.
struct Skip {
    short id;
    const char* why;
};
// The machine's audio and MIDI servers (JACK, ALSA, PortAudio) belong to the tests that hold the
// "jack" lock; these open them, list their ports or talk to their devices.
constexpr const char* kAudioMidiDevice = "opens the machine's audio or MIDI servers";
const Skip kSkipped[] = {
    {103, "File Dialog: its trigger opens a box that waits for a person"},
    {171, "Colour Dialog: its trigger opens a box that waits for a person"},
    {285, "Dialog: its trigger opens a box that waits for a person"},
    {648, "Capture: opens a camera"},
    {144, kAudioMidiDevice}, // MIDI In
    {158, kAudioMidiDevice}, // ASIO In
    {160, kAudioMidiDevice}, // ASIO Out
    {169, kAudioMidiDevice}, // DS Out
    {330, kAudioMidiDevice}, // MIDI Out
    {501, kAudioMidiDevice}, // Clear Audio
    {512, kAudioMidiDevice}, // MIDI In Select
    {513, kAudioMidiDevice}, // MIDI Out Select
    {514, kAudioMidiDevice}, // MIDI In Devices
    {515, kAudioMidiDevice}, // MIDI Out Devices
    {545, kAudioMidiDevice}, // Audio Devices
    {546, kAudioMidiDevice}, // Audio Select
    {552, kAudioMidiDevice}, // DS In
    {556, kAudioMidiDevice}, // Set Sample Rate
};
// The serial components open the COM port their inputs name: every one a loop may name is this
// machine's null device, which refuses to be a line, so no real port is ever written.
constexpr int kMappedComPorts = 64;

bool Skipped(int id) {
    for (const Skip& s : kSkipped)
        if (s.id == id)
            return true;
    return false;
}

// The catalogue types of the table: plain ones the factory makes, less the skipped.
bool InTable(int id) {
    const ComponentTypeInfo* t = FindComponentType(id);
    return t && t->note == TypeNote::kPlain && t->className && !Skipped(id);
}

class CPlainLoader : public ISchematicLoader {
public:
    void ReadHeader(CArchive&, CSynth&) override {}
    void WireTopModule(CArchive&, CSynth&, CInstCustom*) override {}
    void AfterBuild(CSynth&, CInstCustom*) override {}
};

void MapComPortsToNull() {
    ModifyOptionsStore(
        OptionsRoot::CurrentUser,
        [](COptionsStore& store) {
            store.CreateKey(serial::kSerialPortsKey);
            const std::string null = "/dev/null";
            for (int n = 1; n <= kMappedComPorts; ++n) {
                std::vector<BYTE> path(null.begin(), null.end());
                path.push_back(0);
                store.SetValue(serial::kSerialPortsKey, CString::Formatted("COM%d", n), REG_SZ, std::move(path));
            }
            return true;
        },
        false);
}

void InitWorker() {
    MapComPortsToNull();
    FreeSymbolTables();
    CInstCustom::SetInstanceFactory(nullptr);
    InitCatalogue();
    InitSymbolTables();
    RegisterAllComponentClasses();
    static int argc = 1;
    static char name[] = "event_loops";
    static char* argv[] = {name, nullptr};
    if (!CQtApplication::Instance())
        new CQtApplication(argc, argv);
}

// An engine whose top module is shown in a schematic window, edited as the editor edits.
class CLoopEngine {
public:
    CLoopEngine() : m_synth(std::make_unique<CSynth>()) {
        m_wnd = std::make_unique<CSchematicWnd>();
        m_wnd->Create(nullptr, RECT{0, 0, 320, 240});
        m_wnd->SetSynth(m_synth.get());
    }
    ~CLoopEngine() {
        m_wnd.reset();
        CEditorClipboard::DestroyClipboard();
        m_synth.reset();
        ProcessGuiEvents(0);
    }
    CLoopEngine(const CLoopEngine&) = delete;
    CLoopEngine& operator=(const CLoopEngine&) = delete;

    CInstCustom* Top() {
        if (!m_top) {
            CInstCustom* root = m_synth->m_pRootModule;
            m_top = static_cast<CInstCustom*>(root->CreateInstance(m_synth.get(), root, kModuleId, 10, 10));
            root->GetContents()->AddInst(m_top);
            Show();
        }
        return m_top;
    }
    CInst* Add(int typeId, int x) {
        CInst* c = Top()->CreateInstance(m_synth.get(), Top(), WORD(typeId), BYTE(x), 4);
        if (c)
            Top()->GetContents()->AddInst(c);
        return c;
    }
    bool CanLink(CInst* from, int out, CInst* to, int in) {
        return !IsStreamConnectorType(to->GetInput(in)->GetType()) &&
               M().CanLink(CInstRef(from), from->GetInputCount() + out, CInstRef(to), in);
    }
    // As the editor links with no key held; true when the link was made.
    bool Link(CInst* from, int out, CInst* to, int in) {
        if (!CanLink(from, out, to, in))
            return false;
        const int before = to->GetInput(in)->GetLinkCount();
        m_wnd->PerformAction(new ActCreateNewLink(&M(), CInstRef(from), out, CInstRef(to), in, false, true));
        return to->GetInput(in)->GetLinkCount() > before;
    }
    // Every linked input of the components, once, as a value arriving there.
    void TriggerLinkedInputs(const std::vector<CInst*>& components) {
        for (CInst* c : components) {
            for (int in = 0; in < c->GetInputCount(); ++in) {
                if (c->GetInput(in)->GetLinkCount() == 0)
                    continue;
                const CPropagationLock wave;
                c->L2R_TriggerId(c->NextTriggerId(), in);
            }
        }
        ProcessGuiEvents(0);
    }
    std::vector<BYTE> Save() {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar << 0; // an empty bitmap store
            Top()->Save(ar);
        }
        return file.Data();
    }
    // Into this engine, which holds nothing yet; the loaded top module is shown.
    std::string Load(const std::vector<BYTE>& bytes) {
        CMemFile in(bytes);
        CArchive ar(&in, CArchive::load);
        CPlainLoader loader;
        CString error;
        m_top = m_synth->Load(ar, loader, error);
        if (!m_top)
            return std::string("the saved schematic does not load: ") + error.GetString();
        Show();
        ProcessGuiEvents(0);
        return {};
    }
    std::vector<CInst*> Components() {
        std::vector<CInst*> v;
        for (int i = 0; i < Top()->GetInstCount(); ++i)
            v.push_back(Top()->GetContents()->GetInst(i));
        return v;
    }
    // The editor's delete of the components, its undo and its redo.
    void DeleteUndoRedo(const std::vector<CInst*>& components) {
        std::vector<CInstRef> refs(components.begin(), components.end());
        M().SetSelection(refs);
        m_wnd->DeleteSelection();
        ProcessGuiEvents(0);
        m_wnd->Undo();
        ProcessGuiEvents(0);
        m_wnd->Redo();
        ProcessGuiEvents(0);
    }

private:
    CSchematicModifier& M() { return m_wnd->m_modifier; }
    void Show() { M().ShowModule(CInstRef(m_top)); }

    std::unique_ptr<CSynth> m_synth;
    std::unique_ptr<CSchematicWnd> m_wnd;
    CInstCustom* m_top = nullptr;
};

// Links every output of `from` into every input of `to` the rules allow (those they had before:
// a linked spare input of a router makes another); how many were made.
int LinkAll(CLoopEngine& e, CInst* from, CInst* to) {
    const int outs = from->GetOutputCount(), ins = to->GetInputCount();
    int made = 0;
    for (int out = 0; out < outs; ++out)
        for (int in = 0; in < ins; ++in)
            made += e.Link(from, out, to, in) ? 1 : 0;
    return made;
}

// Links each output of `from` into the first input of `to` the rules let it feed; how many were
// made. Every output takes part in the loop, and each input is triggered a few times only: a
// loop whose texts hold each other's (two arrays of texts) doubles them at every trigger.
int LinkEachOutput(CLoopEngine& e, CInst* from, CInst* to) {
    const int outs = from->GetOutputCount(), ins = to->GetInputCount();
    int made = 0;
    for (int out = 0; out < outs; ++out)
        for (int in = 0; in < ins; ++in)
            if (e.Link(from, out, to, in)) {
                ++made;
                break;
            }
    return made;
}

bool AnyLink(CLoopEngine& e, CInst* from, CInst* to) {
    for (int out = 0; out < from->GetOutputCount(); ++out)
        for (int in = 0; in < to->GetInputCount(); ++in)
            if (e.CanLink(from, out, to, in))
                return true;
    return false;
}

enum class Loop { kSelf, kSameType, kOtherType };

// Whether the type's symbol has an output and an input a loop may end in (not a stream one).
bool CanCloseALoop(int id) {
    const CSymbol* s = id >= 0 && id < kSymbolTableCapacity ? SymbolTable[id] : nullptr;
    if (!s || s->GetOutputCount() == 0)
        return false;
    for (int i = 0; i < s->GetInputCount(); ++i)
        if (!IsStreamConnectorType(s->GetInput(i)->m_type))
            return true;
    return false;
}

// The partner of the other-type loop: the next type of the table after typeId that the rules let
// close a loop with it; 0 when none does.
int PartnerOf(CLoopEngine& e, CInst* c, int typeId) {
    if (!CanCloseALoop(typeId))
        return 0;
    const std::span<const ComponentTypeInfo> table = GetComponentTypeTable();
    const auto at =
        std::find_if(table.begin(), table.end(), [&](const ComponentTypeInfo& t) { return t.id == typeId; });
    const size_t start = size_t(at - table.begin());
    for (size_t k = 1; k < table.size(); ++k) {
        const ComponentTypeInfo& t = table[(start + k) % table.size()];
        if (!InTable(t.id) || !CanCloseALoop(t.id))
            continue;
        CInst* p = e.Add(t.id, 30);
        if (!p)
            continue;
        const bool closes = AnyLink(e, c, p) && AnyLink(e, p, c);
        e.Top()->GetContents()->DeleteInst(p);
        if (closes)
            return t.id;
    }
    return 0;
}

// The sanitizer's build runs the two-component loops over every third type (each type's own
// loops over all); a range asked for by FG_LOOP_TYPES runs whole.
bool Takes(int typeId, Loop loop) {
    if (!InTable(typeId))
        return false;
    const char* asked = std::getenv("FG_LOOP_TYPES");
    return !testenv::kSanitizedBuild || loop == Loop::kSelf || (asked && *asked) || typeId % 3 == 0;
}

// One type through one loop; the first fault, or empty.
std::string RunType(int typeId, Loop loop) {
    if (!Takes(typeId, loop))
        return {};
    CScopedMessageRecorder messages;
    std::vector<BYTE> saved;
    {
        CLoopEngine e;
        CInst* c = e.Add(typeId, 4);
        if (!c)
            return "the factory makes no component";
        std::vector<CInst*> parts = {c};
        if (loop == Loop::kSelf) {
            LinkAll(e, c, c);
        } else {
            const int partner = loop == Loop::kSameType ? typeId : PartnerOf(e, c, typeId);
            if (partner == 0)
                return {};
            CInst* p = e.Add(partner, 30);
            if (!p)
                return "the factory makes no partner " + std::to_string(partner);
            parts.push_back(p);
            LinkEachOutput(e, c, p);
            LinkEachOutput(e, p, c);
        }
        e.TriggerLinkedInputs(parts);
        saved = e.Save();
    }
    if (saved.size() > kMostSavedBytes)
        return "the saved schematic holds " + std::to_string(saved.size()) + " bytes";
    CLoopEngine loaded;
    if (std::string why = loaded.Load(saved); !why.empty())
        return why;
    const std::vector<CInst*> parts = loaded.Components();
    loaded.TriggerLinkedInputs(parts);
    loaded.DeleteUndoRedo(parts);
    return {};
}

const char* LoopName(Loop loop) {
    switch (loop) {
    case Loop::kSelf:
        return "self";
    case Loop::kSameType:
        return "same";
    default:
        return "other";
    }
}

TEST(EventLoopsWorker, DISABLED_Run) {
    testenv::CWorkerBatch batch;
    ASSERT_TRUE(batch.Read("FG_LOOP"));
    InitWorker();
    Loop loop = Loop::kSelf;
    for (Loop l : {Loop::kSelf, Loop::kSameType, Loop::kOtherType})
        if (batch.Mode() == LoopName(l))
            loop = l;
    batch.RunEach([loop](unsigned typeId) { return RunType(int(typeId), loop); });
}

void RunTable(Loop loop) {
    const testenv::ItemRange range = testenv::ParseItemRange(std::getenv("FG_LOOP_TYPES"), {1, 656});
    testenv::WorkerBatches spec;
    spec.envPrefix = "FG_LOOP";
    spec.workerTest = "EventLoopsWorker.DISABLED_Run";
    spec.mode = LoopName(loop);
    spec.label = "event loop";
    spec.itemName = "type";
    spec.logStem = "event_loops";
    spec.jobs = testenv::EnvInt("FG_LOOP_JOBS", 2);
    // An Analyser fed its own outputs runs long analyses: about 35 s in the sanitizer's build.
    spec.itemSeconds = testenv::EnvInt("FG_LOOP_TYPE_SECONDS", testenv::kSanitizedBuild ? 180 : 60);
    const std::vector<std::string> failures = testenv::RunInWorkers(spec, range);
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_TRUE(failures.empty()) << all;
}

TEST(EventLoops, OutputsIntoTheirOwnInputs) {
    RunTable(Loop::kSelf);
}

TEST(EventLoops, LoopsThroughASecondComponentOfTheSameType) {
    RunTable(Loop::kSameType);
}

TEST(EventLoops, LoopsThroughAComponentOfAnotherType) {
    RunTable(Loop::kOtherType);
}

} // namespace
} // namespace eventloops
