// Glide moves its output towards its input in straight lines planned every 128 samples. The two
// dezippers run a Glide inside a module of their own and set its length from a duration in
// milliseconds and the engine's sample rate.
#pragma once
#include <vector>

#include "engine/inst_dyn_base2.h"
#include "model/module_resource.h"

class CInstGlide : public CInstDynBase2 {
public:
    CInstGlide(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGlide"; }
    CString GetTypeName() override { return "Glide"; }
    CString GetHelpText() override;
    void ResetState() override;
    static CString Text();
};

// The glide length in samples for a duration: whole blocks of 128 samples, 40 ms for 0.
int DezipGlideLength(double sampleRate, float ms);
// Writes the length for the module's engine rate and input's duration into the module's first
// integer holder and sends it; nothing without an engine, a module or a holder.
void SetDezipGlideLength(CInst* owner, CInstCustom* module, int durationInput);

class CInstDezip : public CInstDynBase2 {
public:
    static constexpr WORD kModuleResource = 197;

    CInstDezip(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDezip() override;
    const char* GetRuntimeClassName() const override { return "CInstDezip"; }
    CString GetTypeName() override { return "Dezipper"; }
    CString GetHelpText() override;

    using CInstDynBase2::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void SampleRateChanged() override;
    void Register() override;
    void Unregister() override;
    void UpdateGlideLength();

    CInstCustom* m_pModule = nullptr; // owned; null without an engine
    CInst* m_pGlide = nullptr;        // in m_pModule; null when it has none
    bool m_lent = false;              // the Glide has our input 0 and output 0
};

class CInstDezip2 : public CInstCustomPrimitive {
public:
    static constexpr WORD kModuleResource = 198;

    CInstDezip2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDezip2() override;
    const char* GetRuntimeClassName() const override { return "CInstDezip2"; }
    CString GetTypeName() override { return "De-zipper"; }
    CString GetHelpText() override;

    using CInstCustomPrimitive::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void SampleRateChanged() override;
    void AfterLoad() override;
    void Register() override;
    void Unregister() override;
    void UpdateGlideLength();
};

// The contents of the dezippers' built-in module, in the resource layout.
std::vector<BYTE> MakeDezipModuleResource();
void RegisterDezipModuleResources();
void RegisterGlideComponents();
