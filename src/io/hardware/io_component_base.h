// Base of the device components that follow their module's services: joined to the module at
// construction, so that the module's Register and Unregister (start and stop) reach them.
#pragma once
#include "engine/sync_inst.h"

class CInstIOComponentBase : public CSyncInst {
public:
    CInstIOComponentBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstIOComponentBase() override;
    const char* GetRuntimeClassName() const override { return "CInstIOComponentBase"; }

    // Taken out: links detached and services stopped (Unregister), then the module is left.
    void Disconnect() override;
    // Put back: links back and services started (Register), then the module is joined again.
    void Reconnect() override;
    bool IsIOComponent() override { return true; }
};
