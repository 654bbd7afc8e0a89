// Wave Table Read (528, 608): a band-limited oscillator over a set made by Wave Table. Per lane it
// picks the table from the frequency, advances a phase accumulator and reads the table by linear
// interpolation. The compiled text holds the table geometry and reads the data pointer through the
// address of m_pData, so a new set of the same geometry needs no compile.
#pragma once
#include "components/samples/mem.h"
#include "engine/inst_dyn_base2.h"

class CInstTableReadUser : public CInstDynBase2, public CMemReader {
public:
    // The table layout the text reads: count tables of length (a power of two) floats.
    struct Geometry {
        int length = 1;
        int count = 0;
        bool operator==(const Geometry&) const = default;
    };

    CInstTableReadUser(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTableReadUser() override;
    const char* GetRuntimeClassName() const override { return "CInstTableReadUser"; }
    CString GetTypeName() override { return "Wave Table Read"; }
    CString GetHelpText() override {
        return "Generates a bandlimited Custom wave using a wave table and linear interpolation";
    }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    void AfterLoad() override;
    void Disconnect() override;
    void Reconnect() override;
    void ResetState() override {}
    void MemDeleted(Mem* mem) override;

    // Takes the Mem at input 2; a new geometry rebuilds the text and the engine's program.
    void UpdateTable(int id);
    // N for a Mem of that many bytes: 2 x the whole part of sqrt(bytes / 8).
    static int TableSizeFor(int bytes);
    // The layout read from a set: N/2 tables of 2^b floats (b the halvings of N to 1); type 608
    // reads a 262144-byte set as 256 tables of 256 floats.
    Geometry GeometryFor(int bytes) const;
    // The code text for a geometry (count 0: no table) in the SSE2 or the x87 form.
    CString MakeText(const Geometry& g, bool sse2) const;

    // Read by the compiled code at every sample: null means no table and no work.
    BYTE* m_pData = nullptr;
    Mem* m_pMem = nullptr;
    bool m_bSync = true;
    int m_nTableSize = 0;
    int m_nTableBits = 0;
    Geometry m_geometry;

protected:
    void BuildText();
};

void RegisterWaveTableReadComponents();
