// The engine's part of a schematic load: forgetting a component the reader deletes.
#include <algorithm>

#include "engine/engine_mutex.h"
#include "engine/synth.h"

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
    Erase(m_blockHooks, c);
    Erase(m_voiceSources, c);
    Erase(m_polyToMonos, c);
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
    CSingleLock lock(m_audioMutex);
    Erase(m_hostInputs, c);
    Erase(m_hostOutputs, c);
}
