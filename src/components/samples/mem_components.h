// The byte-level buffer components: Mem Create, Mem to Integer, ReadB and WriteB.
#pragma once
#include "components/samples/mem.h"
#include "model/inst.h"

// Owns one zero-filled buffer of a size given on Create, saved with the schematic.
class CInstMemCreate : public CInst {
public:
    CInstMemCreate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstMemCreate"; }
    CString GetTypeName() override { return "Mem Create"; }
    CString GetHelpText() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    Mem* R2L_GetMem(int, int) override { return m_buffer.GetMem(); }
    void SaveData(CArchive& ar) override;
    // The stored size is checked against the bytes left before anything is made.
    void LoadData(CArchive& ar, WORD version) override;

    CMemHolder m_buffer;
};

// The address (as 32 bits) and size of the last Mem that arrived.
class CInstMemToInt : public CInst {
public:
    CInstMemToInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstMemToInt"; }
    CString GetTypeName() override { return "Mem to Integer"; }
    CString GetHelpText() override { return "Converts a Mem to Address and Size"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;

    int m_address = 0;
    int m_size = 0;
};

// Reads the byte at the index when pulled.
class CInstMemReadByte : public CInst {
public:
    static constexpr int kNoMem = -9999;
    static constexpr int kOutside = 9999;

    CInstMemReadByte(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstMemReadByte"; }
    CString GetTypeName() override { return "ReadB"; }
    CString GetHelpText() override { return "Reads a byte from memory"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    // An index outside the Mem, negative ones included, reads nothing.
    int R2L_GetInt(int id, int out) override;
};

// Writes the low 8 bits of a value into the byte at the index on a trigger.
class CInstMemWriteByte : public CInst {
public:
    CInstMemWriteByte(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstMemWriteByte"; }
    CString GetTypeName() override { return "WriteB"; }
    CString GetHelpText() override { return CString(); }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};
