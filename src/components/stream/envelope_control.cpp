/*
 * Keeps a stage number per lane in stream code and gives the voice group its address, leaving the
 * envelope's shape to the schematic. The constructor builds one constant text through a code cell
 * common to the whole file. At lane setup InitLaneData goes straight to PolyRegisterRelease, which
 * looks up the lane's variables and lets Hold choose the release list. From then on the code and
 * the group work on the same float.
 */
#include "components/stream/envelope_control.h"

#include "catalogue/component_factory.h"
#include "engine/sound_process.h"
#include "model/inst_input.h"

namespace {

CCode* g_stageCode = nullptr;
constexpr int kInHold = 1;

CInst* Create(const ComponentCreateArgs& a) {
    return new CInstPolyADSRsrStage(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

// Both outputs take their values before the update, so the starting stage 1 is visible for one
// pass. A stage from 0.5 to 2.5 then gains 2 (1 becomes 3), and in0 adds 5 minus the stage, which
// lands on 5 from any earlier stage. in0 is ANDed bitwise, so it has to be an all-ones mask rather
// than the number 1.0.
CString CInstPolyADSRsrStage::Text() {
    return "float stage=1.0;float stageOn=0.5;float stageExecute=2.5;float stageRelease=3.5;float "
           "stageFree=4.5;"
           "float one=1.0;float two=2.0;float five=5.0;float fastRelease=0.0;"
           "movaps xmm1,fastRelease;movaps out1,xmm1;movaps xmm1,stage;movaps out0,xmm1;movaps xmm2,xmm1;"
           "movaps xmm3,xmm1;cmpps xmm2,stageOn,5;cmpps xmm3,stageExecute,2;andps xmm3,xmm2;andps xmm3,two;"
           "addps xmm1,xmm3;movaps xmm2,five;movaps xmm3,xmm1;subps xmm2,xmm3;movaps xmm4,in0;andps "
           "xmm4,xmm2;"
           "addps xmm1,xmm4;movaps stage,xmm1;";
}

CInstPolyADSRsrStage::CInstPolyADSRsrStage(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CInstPolyADSRBase(synth, parent, symbol, x, y) {
    m_codeText = Text();
    if (GetSynth())
        BuildSharedCode(&g_stageCode);
}

CString CInstPolyADSRsrStage::GetHelpText() {
    return "An envelope triggered automatically by the software when new notes play\nUse this component to "
           "create your own custom envelopes";
}

void CInstPolyADSRsrStage::InitLaneData(int id, CSoundProcess* process, int lane, WORD) {
    PolyRegisterRelease(id, process, lane);
}

// Counted as finished at stage 5 even while the note is held: End with Hold ends the voice.
void CInstPolyADSRsrStage::PolyRegisterRelease(int id, CSoundProcess* group, int lane) {
    if (!m_pCode || !group || GetInputCount() <= kInHold)
        return;
    const bool hold = GetInput(kInHold)->R2L_GetBoolean(id);
    float* stage = LaneVar(group, "stage", lane);
    if (!stage)
        return;
    int* fast = reinterpret_cast<int*>(LaneVar(group, "fastRelease", lane));
    if (hold)
        group->AddReleaseAddress(stage, lane, false, fast);
    else
        group->AddReleaseAddress2(stage, lane, false, fast);
}

void RegisterEnvelopeControlComponent() {
    RegisterComponentClass("CInstPolyADSRsrStage", &Create);
}
