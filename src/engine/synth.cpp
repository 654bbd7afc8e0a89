#include "engine/synth.h"

#include <cpuid.h>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/host_calls.h"
#include "engine/sound_process.h"
#include "engine/wave_tables.h"
#include "model/inst_custom.h"
#include "platform/arena/arena.h"
#include "platform/base/propagation.h"

namespace {

constexpr int kInitialCodeSize = 16;
constexpr BYTE kRet = 0xC3;

// A code function that returns at once: an executable arena block whose first byte is 'ret'.
BYTE* NewEmptyCodeFunction(int* capacity) {
    auto* code = static_cast<BYTE*>(ArenaAlloc(kInitialCodeSize));
    *capacity = code ? kInitialCodeSize : 0;
    if (code)
        code[0] = kRet;
    return code;
}

// How long the engine's end waits for a host notice in progress, and for the boxes its waves
// have open to close.
constexpr int kNoticeWaitMs = 250;
constexpr int kModalCloseWaitMs = 3000;

// Engines alive in the process; the last one to go sends ResetState through its tree.
int g_liveEngines = 0;

// Frees the engines whose freeing the host's close put off: each once no wave of it can return
// into it (CPropagationLockForEnd taken without running out). Process-wide, never destroyed.
class CEngineEnder {
public:
    static CEngineEnder& Get() {
        static auto* ender = new CEngineEnder;
        return *ender;
    }

    void Add(CSynth* synth) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            m_started = true;
            std::thread([this] { Run(); }).detach();
        }
        m_pending.push_back(synth);
        m_changed.notify_all();
    }

    bool WaitForAll(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_pending.empty(); });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_pending.empty(); });
            CSynth* synth = m_pending.front();
            lock.unlock();
            bool freed = false;
            // The loops are asked to close in the first round only: a loop still open after that is
            // waited for, and the GUI's other boxes are left alone.
            const bool askClose = std::find(m_asked.begin(), m_asked.end(), synth) == m_asked.end();
            if (askClose)
                m_asked.push_back(synth);
            {
                CPropagationLockForEnd wave(synth, std::chrono::milliseconds(kModalCloseWaitMs), askClose);
                if (!wave.TimedOut()) {
                    synth->~CSynth();
                    ::operator delete(synth);
                    freed = true;
                }
            }
            if (!freed && !m_told) {
                m_told = true;
                std::fprintf(stderr, "engine: a box of a closed engine's wave stays open; the engine is "
                                     "freed once it has closed\n");
            }
            lock.lock();
            if (freed)
                std::erase(m_asked, synth);
            m_pending.erase(m_pending.begin());
            if (!freed)
                m_pending.push_back(synth);
            m_changed.notify_all();
            if (!freed)
                m_changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CSynth*> m_pending;
    std::vector<CSynth*> m_asked; // the ender thread's own
    bool m_started = false;
    bool m_told = false;
};

} // namespace

void CSynth::operator delete(CSynth* synth, std::destroying_delete_t) {
    synth->BeginEnd();
    // A loop of this engine below this thread's close returns into the tree, and one of another
    // thread cannot take the lock back from a thread that holds it: the tree stays until they and
    // their waves are over.
    const bool putOff = ModalLoopOpen(synth, true) || (HoldsPropagationLock() && ModalLoopOpen(synth, false));
    if (!putOff) {
        CPropagationLockForEnd wave(synth, std::chrono::milliseconds(kModalCloseWaitMs));
        if (!wave.TimedOut()) {
            synth->~CSynth();
            ::operator delete(synth);
            return;
        }
    }
    CEngineEnder::Get().Add(synth);
}

bool CSynth::WaitForEndedEngines(std::chrono::milliseconds bound) {
    return CEngineEnder::Get().WaitForAll(bound);
}

void CSynth::BeginEnd() {
    if (m_endBegun.exchange(true))
        return;
    // Host calls still queued for the GUI thread would run on the freed tree: their host threads
    // get the neutral answer now, and no notice of this engine reaches the host from here on. One
    // running holds the propagation lock until it ends; the notices it raises for the host wait
    // until it has, so it never waits for the host.
    m_hostCalls->End();
    // A notice in the host's hands gets a little time to return; one that waits for a lock of the
    // host that the closing thread holds is not waited for.
    WaitHostNoticeOf(m_hostCalls.get(), std::chrono::milliseconds(kNoticeWaitMs));
    // Its waves open no new box from here on.
    MarkModalOwnerEnding(this);
}

WORD GetSchematicVersion() { return 108; }

CSynth::CSynth() : m_hostCalls(std::make_shared<CHostCallGate>()) {
    ++g_liveEngines;
    m_pSamplePosition = new CSamplePosition;
    g_hasSse2 = CheckSse2() ? 1 : 0;
    // Every field has its initial value from its declaration.
    InitBasicTables();
    m_pSoundProcess = new CSoundProcess(this);
    m_pCode = NewEmptyCodeFunction(&m_codeCapacity);
    m_pInitCode = NewEmptyCodeFunction(&m_initCodeCapacity);
    CreateRootModule();
}

CSynth::~CSynth() {
    BeginEnd();
    // No wave of another thread (the rest of an event handler, a plug-in's MIDI, a Trigger
    // Thread, MIDI input) runs beside the teardown: each waits for this lock, and the threads the
    // components join on their way out give up that wait when told to stop. A box or menu that a
    // wave of this engine has open lets that wave's lock go: it is closed first (answering as
    // cancelled) and the rest of its wave runs to its end before the tree goes.
    // (A close by delete has waited for them already, or put the end off until they were over.)
    CPropagationLockForEnd wave(this, std::chrono::milliseconds(kModalCloseWaitMs));
    if (wave.TimedOut())
        std::fprintf(stderr, "propagation: a modal loop inside an ending engine's wave did not close in "
                             "time; the engine ends all the same\n");
    m_closing = 1;
    *m_alive = false;
    const CEngineComponentCalls& calls = EngineComponentCalls();
    if (calls.wirelessDetachReceivers) {
        for (CInstWirelessOut* out : std::list<CInstWirelessOut*>(m_wirelessOutputs))
            calls.wirelessDetachReceivers(out);
    }
    if (calls.midiDetachSynth)
        calls.midiDetachSynth(this);

    Lock();
    m_mute = 1;
    ReleaseAllVoices();
    Unlock();

    if (calls.asioReleaseSynth)
        calls.asioReleaseSynth(this);
    if (calls.directSoundReleaseSynth)
        calls.directSoundReleaseSynth(this);
    // A plug-in a stopped driver's thread did not come back from is given up before the tree goes.
    m_blockHooks.GiveUpHung();

    // The group is kept aside until the tree is gone: its components still point at it.
    Lock();
    CSoundProcess* ownProcess = m_pSoundProcess;
    m_pSoundProcess = nullptr;
    ArenaFree(m_pCode);
    ArenaFree(m_pInitCode);
    m_pCode = m_pInitCode = nullptr;
    m_codeCapacity = m_initCodeCapacity = 0;
    CInstCustom* root = m_pRootModule;
    // The last engine lets classes release what they keep for all engines (shared code).
    if (--g_liveEngines == 0 && root)
        root->ResetState();
    m_pRootModule = m_pCurrentModule = nullptr;
    DeleteRootModule(root);
    m_soundProcesses.RemoveAll();
    delete ownProcess;
    Unlock();

    delete m_pSamplePosition;
    m_pSamplePosition = nullptr;
    if (m_pBitmaps && calls.bitmapStoreDestroy)
        calls.bitmapStoreDestroy(this);
    UnmarkModalOwnerEnding(this);
}

// The top-level module component: type id 1, no parent, no symbol, at (10, 10).
CInstCustom* CSynth::NewRootModule() { return new CInstCustom(this, nullptr, nullptr, 10, 10); }

void CSynth::DeleteRootModule(CInstCustom* root) { delete root; }

void CSynth::CreateRootModule() {
    m_pRootModule = NewRootModule();
    m_pCurrentModule = m_pRootModule;
    Recompile(true);
}

bool CSynth::CheckSse2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & (1u << 26)) != 0;
}

// The schematic window attaches to every component of the module's contents.
void CSynth::DrawCurrentModule(IRuntimeView* window, float scale, int originX, int originY) {
    if (m_pCurrentModule)
        m_pCurrentModule->GetContents()->RelayAttachView(window, scale, originX, originY);
}

// The module leaves the window: its connectors are sorted, every component hears that the
// mouse left, and its contents let go of the window.
void CSynth::LeaveCurrentModule() {
    if (!m_pCurrentModule)
        return;
    m_pCurrentModule->ArrangeConnectors();
    CInstCustomContents* contents = m_pCurrentModule->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i)
        if (CInst* c = contents->GetInst(i))
            c->GuiMouseLeave();
    contents->RelayDetachView();
}

void CSynth::ShowModule(CInstCustom* module, IRuntimeView* window, float scale, int originX, int originY) {
    LeaveCurrentModule();
    // One level down: the child's variables follow its parent's.
    if (module && module->GetParent() && module->GetParent() == m_pCurrentModule)
        m_entryVarBase += module->m_nRefVarBase;
    if (module == m_pRootModule) {
        m_pEntryComponent = nullptr;
        m_entryVarBase = -1;
    }
    if (m_pEntryComponent && module && m_pEntryComponent->GetParent() == module)
        m_entryVarBase = 0;
    m_pCurrentModule = module;
    DrawCurrentModule(window, scale, originX, originY);
}

void CSynth::EnterModule(CInst* component, IRuntimeView* window, float scale, int originX, int originY) {
    auto held = EngineComponentCalls().heldModule;
    CInstCustom* module = component && held ? held(component) : nullptr;
    if (!module)
        return;
    LeaveCurrentModule();
    m_pCurrentModule = module;
    m_pEntryComponent = component;
    m_entryVarBase = 0;
    DrawCurrentModule(window, scale, originX, originY);
}

// Recompile and the program builds: synth_program.cpp.
