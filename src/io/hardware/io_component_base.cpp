/*
 * Keeps module membership in step with the component's life, including being taken out and put
 * back.
 */
#include "io/hardware/io_component_base.h"

CInstIOComponentBase::CInstIOComponentBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y)
    : CSyncInst(synth, parent, symbol, x, y) {
    RegisterWithModule();
}

CInstIOComponentBase::~CInstIOComponentBase() {
    // Also runs after Disconnect has left the module, so leaving twice must be harmless.
    UnregisterFromModule();
}

void CInstIOComponentBase::Disconnect() {
    CInst::Disconnect();
    UnregisterFromModule();
}

void CInstIOComponentBase::Reconnect() {
    CInst::Reconnect();
    UnregisterFromModule(); // listed once
    RegisterWithModule();
}
