#include "engine/synth.h"

#include <cpuid.h>
#include <cstring>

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

} // namespace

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
    // Host calls still queued for the GUI thread would run on the freed tree: their host threads
    // get the neutral answer now. One running holds the propagation lock until it ends; the
    // notices it raises for the host wait until it has, so it never waits for the host.
    m_hostCalls->End();
    // A notice in the host's hands gets a little time to return; one that waits for a lock of the
    // host that the closing thread holds is not waited for.
    WaitHostNoticeOf(m_hostCalls.get(), std::chrono::milliseconds(kNoticeWaitMs));
    // No wave of another thread (the rest of an event handler, a plug-in's MIDI, a Trigger
    // Thread, MIDI input) runs beside the teardown: each waits for this lock, and the threads the
    // components join on their way out give up that wait when told to stop. A box or menu that a
    // wave of this engine has open lets that wave's lock go: it is closed first (answering as
    // cancelled) and the rest of its wave runs to its end before the tree goes.
    CPropagationLockForEnd wave(this, std::chrono::milliseconds(kModalCloseWaitMs));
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
