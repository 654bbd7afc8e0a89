// The base of envelope stream components in a poly section. Besides its per-sample code an
// envelope loads a lane's rates when a voice starts (PolyVoiceStart), hands the lane's element
// of its stage variable to the voice group (PolyRegisterRelease) so that a key release and the
// end test reach it, and hears when a lane is released (PolyLaneRelease).
#pragma once
#include "engine/inst_dyn_base2.h"

class CPolySection;
class CSoundProcess;

class CInstPolyADSRBase : public CInstDynBase2 {
public:
    using CInstDynBase2::CInstDynBase2;
    const char* GetRuntimeClassName() const override { return "CInstPolyADSRBase"; }

    using CInstDynBase2::R2L_InitData;
    // Registers with the section (AddEnvelope); the first time in a pass also its variables.
    // The record goes on upstream only through the inputs PassesSection names.
    void R2L_InitData(int id, CPolySection* section, int out) override;

    // One call doing the work of PolyVoiceStart and PolyRegisterRelease for a lane.
    virtual void PolyLaneSetup(int /*id*/, CSoundProcess* /*group*/, short /*lane*/, int /*value*/) {}
    virtual void PolyLaneRelease(CSoundProcess* group, int lane) = 0;
    // Hands the lane's element of the stage variable to the group as a release address.
    virtual void PolyRegisterRelease(int id, CSoundProcess* group, int lane) = 0;
    // Whether the section record goes upstream through input in (none by default).
    virtual bool PassesSection(int /*in*/) { return false; }
    // PolyVoiceStart (CInst's form) arrives as (group, lane, id).

    // ---- Other names of the calls above ----
    // The slope of the lane's next release is computed afresh (PolyLaneRelease).
    void ResetReleaseSlope(CSoundProcess* group, int lane) { PolyLaneRelease(group, lane); }
    // Sent after PolyVoiceStart as (group, lane, id): registers the lane's stage.
    void PolyVoiceEnd(CSoundProcess* group, int lane, int id) override {
        PolyRegisterRelease(id, group, lane);
    }

protected:
    // The lane's element of a variable of the code in the group's data area (null outside it).
    float* LaneVar(CSoundProcess* group, const char* name, int lane) const;
};

// The envelope behind a component, null for any other component.
CInstPolyADSRBase* AsPolyEnvelope(CInst* c);
