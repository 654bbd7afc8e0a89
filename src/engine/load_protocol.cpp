// The engine's part of a schematic load (silence, suspended rebuilds, after-load calls, one
// build at the end), forgetting a component the reader deletes, and the document services:
// synchronisation ids, statistics and the data folder.
#include "engine/load_protocol.h"

#include <algorithm>
#include <vector>

#include "engine/audio_lock.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/engine_mutex.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/schematic_stream.h"

namespace {

template <class T> void Erase(std::list<T*>& l, T* c) {
    l.remove(c);
}

template <class T> void Erase(std::vector<T*>& v, T* c) {
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

template <class T> void Erase(CArray<T*>& a, T* c) {
    auto& v = a.vec();
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

template <class T> void Clear(T*& field, const CInst* c) {
    if (field == c)
        field = nullptr;
}

} // namespace

void CSynth::ForgetComponent(CInst* c) {
    if (!c)
        return;
    // A component deleted while a load runs may already wait for its after-load call.
    Erase(m_afterLoadList, c);
    Erase(m_registeredComponents, c);
    Erase(m_deviceComponents, c);
    Erase(m_vstEditorComponents, c);
    Erase(m_mouseDragComponents, c);
    Erase(m_midiVoiceComponents, c);
    Erase(m_samplePosListeners, c);
    Erase(m_sampleRateListeners, c);
    Erase(m_debugComponents, c);
    Erase(m_afterLoadComponents, c);
    Erase(m_monoToFloats, c);
    Erase(m_monoToGraphs, c);
    Erase(m_keyUpListeners, c);
    Erase(m_keyDownListeners, c);
    Erase(m_polyDisplays, c);
    m_blockHooks.Forget(c);
    Erase(m_voiceSources, c);
    Erase(m_polyToMonos, c);
    Erase(m_ownPrograms, c);
    Erase(m_panelRebuildQueue, c);
    for (CInst*& port : m_midiPorts)
        Clear(port, c);
    Clear(m_pAsioIn, c);
    Clear(m_pAsioOut, c);
    Clear(m_pDirectSoundOut, c);
    Clear(m_pDirectSoundIn, c);
    Clear(m_pLeftOut, c);
    Clear(m_pRightOut, c);
    Clear(m_pEntryComponent, c);
    Clear(m_pMouseCapture, c);
    Clear(m_pHostVoices, c);
    Clear(m_pHostOut, c);
    Clear(m_pHostIn, c);
    // The host buffers are read by the audio side.
    CAudioLock lock(this);
    Erase(m_hostInputs, c);
    Erase(m_hostOutputs, c);
}

// ==== Load protocol ===========================================================================

namespace {

// The driver layers write silence from the first step of a load to its last.
class CLoadSilence {
public:
    explicit CLoadSilence(CSynth& synth) : m_synth(synth) {
        CSingleLock block(m_synth.m_blockMutex);
        CSynth::SetDriversSilent(true);
    }
    ~CLoadSilence() {
        CSingleLock block(m_synth.m_blockMutex);
        CSynth::SetDriversSilent(false);
    }
    CLoadSilence(const CLoadSilence&) = delete;
    CLoadSilence& operator=(const CLoadSilence&) = delete;

private:
    CSynth& m_synth;
};

// Rebuilds suspended, redraws held back, GUI pushes off. The load ends this state itself; when an
// exception leaves the load first, the destructor ends it.
class CLoadingState {
public:
    explicit CLoadingState(CSynth& synth) : m_synth(synth) {
        m_synth.m_suspendRecompile = 1;
        ++m_synth.m_changeDepth;
        m_synth.m_guiUpdatesEnabled = 0;
        m_synth.m_loadComplete = false;
    }
    ~CLoadingState() {
        m_synth.m_loadComplete = true;
        if (!m_open)
            return;
        m_synth.m_omitCodeText = 0;
        m_synth.m_afterLoadList.clear();
        m_synth.m_collectAfterLoad = 0;
        m_synth.m_guiUpdatesEnabled = 1;
        m_synth.m_suspendRecompile = 0;
        --m_synth.m_changeDepth;
    }
    void Ended() { m_open = false; }
    CLoadingState(const CLoadingState&) = delete;
    CLoadingState& operator=(const CLoadingState&) = delete;

private:
    CSynth& m_synth;
    bool m_open = true;
};

CString LoadErrorText(const std::exception& e) {
    if (dynamic_cast<const CSchematicStreamError*>(&e))
        return e.what();
    CString text;
    text.Format("Schematic Load: the data is damaged or incomplete (%s)", e.what());
    return text;
}

// Runs one step of the load; the first failure is kept.
template <class F> void RunStep(CString& error, F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        if (error.IsEmpty())
            error = LoadErrorText(e);
    }
}

// Without a bitmap store the record is passed over: a count, then a length and PNG bytes each.
void SkipBitmapStore(CArchive& ar) {
    int count = 0;
    ar >> count;
    if (count < 0)
        throw CSchematicStreamError("Schematic Load: the bitmap store is damaged");
    ar.CheckAvailable(ULONGLONG(count) * sizeof(int));
    BYTE buffer[4096];
    for (int i = 0; i < count; ++i) {
        int length = 0;
        ar >> length;
        if (length < 0)
            throw CSchematicStreamError("Schematic Load: the bitmap store is damaged");
        ar.CheckAvailable(ULONGLONG(length));
        for (int left = length; left > 0;) {
            const int n = std::min(left, int(sizeof buffer));
            ar.ReadExact(buffer, size_t(n));
            left -= n;
        }
    }
}

} // namespace

CInstCustom* CSynth::Load(CArchive& ar, ISchematicLoader& loader, CString& error) {
    error.Empty();
    const CLoadSilence silence(*this);
    RunStep(error, [&] { loader.ReadHeader(ar, *this); });
    if (!error.IsEmpty())
        return nullptr;

    const CEngineComponentCalls& calls = EngineComponentCalls();
    const WORD version = GetSchematicVersion();
    CInstCustom* top = nullptr;
    {
        CLoadingState loading(*this);
        RunStep(error, [&] {
            if (calls.bitmapStoreLoad)
                calls.bitmapStoreLoad(this, ar, version);
            else
                SkipBitmapStore(ar);
        });
        if (error.IsEmpty()) {
            m_collectAfterLoad = 1;
            m_omitCodeText = 1;
            RunStep(error, [&] {
                CString why;
                top = ReadModuleRecord(ar, version, this, m_pRootModule, why);
                if (top)
                    m_pRootModule->GetContents()->AddInst(top);
                else
                    error = why.IsEmpty() ? CString("Schematic Load: the module could not be read") : why;
            });
        }
        m_omitCodeText = 0;
        if (top)
            RunStep(error, [&] { loader.WireTopModule(ar, *this, top); });

        // From here on every step runs, also after a failure: the load always ends.
        CString closing;
        RunStep(closing, [&] { RelinkWirelessOutputs(); });
        RunStep(closing, [&] { CallAfterLoad(); });
        m_afterLoadList.clear();
        m_collectAfterLoad = 0;
        m_guiUpdatesEnabled = 1;
        RunStep(closing, [&] {
            if (calls.bitmapStorePurge)
                calls.bitmapStorePurge(this, true);
        });
        if (top)
            RunStep(closing, [&] { loader.BeforeBuild(*this, top); });
        m_suspendRecompile = 0;
        RunStep(closing, [&] { Recompile(true); });
        RunStep(closing, [&] { FireAfterLoadComponents(); });
        --m_changeDepth;
        loading.Ended();
        if (error.IsEmpty())
            error = closing;
    }
    CString last;
    RunStep(last, [&] { loader.AfterBuild(*this, top); });
    if (error.IsEmpty())
        error = last;
    return top;
}

// ==== Synchronisation ids =====================================================================

namespace {

// The ids carried by the root and every module below it, read as unsigned 16-bit.
std::vector<bool> UsedSyncIds(CInstCustom* root) {
    std::vector<bool> used(0x10000, false);
    std::vector<CInstCustom*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        CInstCustom* m = pending.back();
        pending.pop_back();
        used[WORD(m->m_nSyncId)] = true;
        CInstCustomContents* contents = m->GetContents();
        for (int i = 0; i < contents->GetInstCount(); ++i) {
            CInst* c = contents->GetInst(i);
            if (c && c->IsModule())
                pending.push_back(static_cast<CInstCustom*>(c));
        }
    }
    return used;
}

} // namespace

WORD CSynth::NextSyncId() {
    constexpr WORD kExhausted = 0xFFFF;
    if (m_nextSyncId != kExhausted && !m_syncIdsWrapped)
        return m_nextSyncId++;
    if (m_nextSyncId == kExhausted || m_nextSyncId == 0)
        m_nextSyncId = 1;
    m_syncIdsWrapped = 1;
    // One walk for the whole search instead of one per id tried.
    const std::vector<bool> used = UsedSyncIds(m_pRootModule);
    WORD found = 0;
    for (unsigned id = m_nextSyncId; id < kExhausted && !found; ++id)
        if (!used[id])
            found = WORD(id);
    for (unsigned id = 1; id < m_nextSyncId && !found; ++id)
        if (!used[id])
            found = WORD(id);
    // 0 when every id is taken: the module is not synchronised.
    m_nextSyncId = found;
    return m_nextSyncId++;
}

void CSynth::ClearSyncIds() {
    if (m_pRootModule)
        m_pRootModule->ClearSyncIds();
}

// ==== Statistics and folders ==================================================================

SchematicStats CSynth::CollectStatistics(BYTE countModules, BYTE countComponents, BYTE countLinks,
                                         BYTE countWireless, BYTE countSynced, int /*unused*/) {
    SchematicStats stats;
    if ((countModules || countComponents || countLinks || countSynced) && m_pRootModule)
        m_pRootModule->GetContents()->GatherStats(stats, countModules, countComponents, countLinks,
                                                  countSynced);
    if (countWireless) {
        if (auto receivers = EngineComponentCalls().wirelessReceiverCount)
            for (CInstWirelessOut* out : m_wirelessOutputs)
                stats.wirelessReceivers += receivers(out);
    }
    return stats;
}

CString CSynth::GetDataFolder() const {
    return GetModeDataFolder();
}
