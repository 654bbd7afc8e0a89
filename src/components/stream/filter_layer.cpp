/*
 * Keeps five integer lists pulled from the inputs and uses them to put a tag on passing voice
 * messages. L2R_TriggerId refreshes one list at a time, and AfterLoad pulls them all once so that
 * the lists are filled before an input changes. The message handlers ignore the tag they receive,
 * ask FindLayer for a new one and forward the rest unchanged to output 0. A voice outside every
 * layer is still forwarded, with tag -1.
 */
#include "components/stream/filter_layer.h"

#include <algorithm>
#include <cstdint>

#include "catalogue/component_factory.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

namespace {

constexpr int kInLoKey = 1, kInHiKey = 2, kInLoVel = 3, kInHiVel = 4, kInTags = 5;

CInst* Create(const ComponentCreateArgs& a) {
    return new CInstVoiceFilterLayer(a.synth, a.parent, a.symbol, a.x, a.y);
}

// The integer travels inside the pointer value itself: nothing is allocated, and the result must
// not be dereferenced. Tag 0 becomes a null pointer, so null here does not mean untagged.
void* AsTag(int tag) {
    return reinterpret_cast<void*>(std::intptr_t(tag));
}

} // namespace

CInstVoiceFilterLayer::CInstVoiceFilterLayer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                             BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

CString CInstVoiceFilterLayer::GetHelpText() {
    return "Filters out voices that match one of the specified key/velocity layers and tags them with a user "
           "defined tag or the layer index. This tag is then available from the Voices To Poly component for "
           "use "
           "in a poly section";
}

void CInstVoiceFilterLayer::L2R_TriggerId(int id, int in) {
    if (in <= 0 || in >= GetInputCount())
        return;
    std::vector<int>* field = &m_tags;
    switch (in) {
    case kInLoKey:
        field = &m_lowKeys;
        break;
    case kInHiKey:
        field = &m_highKeys;
        break;
    case kInLoVel:
        field = &m_lowVelocities;
        break;
    case kInHiVel:
        field = &m_highVelocities;
        break;
    default:
        break;
    }
    // The list is copied, so FindLayer never depends on the input's own array. A null result
    // empties the list, which removes that bound from each layer.
    const std::vector<int>* pulled = GetInput(in)->R2L_GetIntArray(id);
    if (pulled)
        *field = *pulled;
    else
        field->clear();
    // The longest bound list sets the number of layers; shorter ones leave their later layers open
    // on that side. Tags are left out because a tag without bounds would otherwise create a layer
    // that matches everything.
    if (in < kInTags)
        m_layerCount = int(
            std::max({m_lowKeys.size(), m_highKeys.size(), m_lowVelocities.size(), m_highVelocities.size()}));
}

void CInstVoiceFilterLayer::AfterLoad() {
    const int id = NextTriggerId();
    for (int in = kInLoKey; in <= kInTags; ++in)
        L2R_TriggerId(id, in);
}

// Bounds are inclusive and the lowest matching index wins where layers overlap. With low keys {0,
// 60}, high keys {59} and no velocity lists there are two layers: key 64 fails layer 0 (64 > 59)
// and matches layer 1, which has no upper key. The result is m_tags[1], or 1 if the tag list is
// shorter. Key 59.5 falls between the two and gives -1, as does any key when all bound lists are
// empty.
int CInstVoiceFilterLayer::FindLayer(float key, float velocity) const {
    auto below = [](const std::vector<int>& v, int i) { return i < int(v.size()); };
    for (int i = 0; i < m_layerCount; ++i) {
        bool match = true;
        if (below(m_lowKeys, i))
            match = key >= float(m_lowKeys[size_t(i)]);
        if (match && below(m_highKeys, i))
            match = key <= float(m_highKeys[size_t(i)]);
        if (match && below(m_lowVelocities, i))
            match = velocity >= float(m_lowVelocities[size_t(i)]);
        if (match && below(m_highVelocities, i))
            match = velocity <= float(m_highVelocities[size_t(i)]);
        if (match)
            return below(m_tags, i) ? m_tags[size_t(i)] : i;
    }
    return -1;
}

void CInstVoiceFilterLayer::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void*, CInst* owner,
                                         int) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceNew(id, voice, note, velocity, AsTag(FindLayer(note, velocity)), owner);
}

void CInstVoiceFilterLayer::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void*, int) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceAttack(id, voice, note, velocity, AsTag(FindLayer(note, velocity)));
}

void CInstVoiceFilterLayer::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void*, int) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceUpdate(id, voice, note, velocity, AsTag(FindLayer(note, velocity)));
}

void CInstVoiceFilterLayer::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int, int) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceRelease(id, voice, note, velocity, FindLayer(note, velocity));
}

// The pitch stays a float in the lookup, so fractional pitches are compared with the whole-number
// key bounds without rounding.
void CInstVoiceFilterLayer::L2R_VoiceNewLayer(int id, void* layer, float pitch, float pan, int, BYTE velocity,
                                              void* owner, int) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceNewLayer(id, layer, pitch, pan, FindLayer(pitch, velocity), velocity, owner);
}

void CInstVoiceFilterLayer::L2R_VoiceKill(int id, int* voices, int) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_VoiceKill(id, voices);
}

void RegisterFilterLayerComponent() {
    RegisterComponentClass("CInstVoiceFilterLayer", &Create);
}
