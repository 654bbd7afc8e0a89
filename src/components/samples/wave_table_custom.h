// Wave Table (527) and Wave Table 256 (621): band-limited copies of one cycle given as points,
// table t holding only the harmonics 1 to t (and the DC on request), published as a Mem.
#pragma once
#include <vector>

#include "components/samples/mem.h"
#include "engine/wave_tables.h"
#include "model/inst.h"

// The point count is cut to this many.
inline constexpr int kMaxTablePoints = 16384;

// Samples per table for p points: the largest power of two not above p (p cut to
// kMaxTablePoints); 0 when p is below 2. The points beyond it are left out, although the help
// text of Wave Table speaks of padding with zeros up to the next power of two.
int WaveTableLength(int points);

// Fills set (count tables of n floats, n a power of two) from n points: table t keeps the bins
// firstBin..t and n-t..n-1 of the points' transform (scaled by 1/n), the Nyquist bin once, and is
// its inverse transform without scaling. firstBin is 0 to keep the DC, 1 to drop it. Points that
// are not finite count as zeros. False, set untouched, for a bad size or no memory.
bool ComputeWaveTableSet(const float* points, int n, int count, bool keepDc, float* set);

// The points at input 0 with the trigger id: a float array, else a float list; empty without.
std::vector<float> PullTablePoints(CInst* c, int id);

class CInstTableCustomUser : public CInst {
public:
    CInstTableCustomUser(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTableCustomUser() override;
    const char* GetRuntimeClassName() const override { return "CInstTableCustomUser"; }
    CString GetTypeName() override { return "Wave Table"; }
    CString GetHelpText() override {
        return "Creates a bandlimited wavetable from an array of points defining the shape of the wave.\n"
               "The array of points must be a power of 2 in size, if not the table is padded with zeros to "
               "the next acceptable level";
    }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    Mem* R2L_GetMem(int, int) override { return m_pMem; }

    // Pulls the points, computes the set and sends the outputs.
    void BuildTables(int id);

    Mem* m_pMem = nullptr;
    float* m_pTableData = nullptr;

private:
    // Stores the new pair, sends output 0, then deletes the old Mem and frees its buffer.
    void Publish(Mem* mem, float* data, int id);
};

class CInstTableCustom256 : public CInst {
public:
    static constexpr int kLength = 256;
    static constexpr int kCount = 256;

    CInstTableCustom256(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstTableCustom256() override;
    const char* GetRuntimeClassName() const override { return "CInstTableCustom256"; }
    CString GetTypeName() override { return "Wave Table"; }
    CString GetHelpText() override {
        return "Creates a 256x256 bandlimited wavetable from an array of points defininig the shape of the "
               "wave";
    }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    Mem* R2L_GetMem(int, int) override { return m_pMem; }

    void BuildTables(int id);

    Mem* m_pMem = nullptr;
    alignas(16) float m_table[kLength * kCount];
};

void RegisterWaveTableComponents();
