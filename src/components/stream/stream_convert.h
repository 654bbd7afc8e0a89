// Stream conversions: an int value into a poly int stream, poly int to poly and back, a float
// array read at a poly int index, and four mono streams packed into one Mono4 and back.
#pragma once
#include "components/stream/shared_code.h"
#include "engine/inst_dyn_base2.h"

// Int to PolyInt: the int of input 0 in all four lanes of a block the code loads every sample.
class CInstIntToPolyInt : public CInstDynBase2 {
public:
    CInstIntToPolyInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstIntToPolyInt() override;
    const char* GetRuntimeClassName() const override { return "CInstIntToPolyInt"; }
    CString GetTypeName() override { return "Int to PolyInt"; }
    CString GetHelpText() override { return "Converts an integer to a poly int signal"; }

    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    void L2R_ReLink(int id, int in) override;

    // Four ints, 16-byte aligned, in the low arena; written lane by lane as atomic stores.
    int* m_block = nullptr;
    int m_lastQueryId = -1;

private:
    void Store(int value);
};

class CInstPolyIntToPoly : public CInstDynBase2 {
public:
    CInstPolyIntToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyIntToPoly"; }
    CString GetTypeName() override { return "PolyInt to Poly"; }
    CString GetHelpText() override {
        return "Converts a poly int signal to a poly signal by changing each sample from an int to a float";
    }
    void ResetState() override;

    static CSharedCodeSlots s_sharedCode;
};

class CInstPolyToPolyInt : public CInstDynBase2 {
public:
    CInstPolyToPolyInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyToPolyInt"; }
    CString GetTypeName() override { return "Poly to PolyInt"; }
    CString GetHelpText() override {
        return "Converts a poly signal to a poly int signal by rounding each sample from a float to an int";
    }
    void ResetState() override;
    void AfterLoad() override;
    void R2L_SetInOutType(int id, int type, int out) override;
    void L2R_ReLink(int id, int in) override;

    static CSharedCodeSlots s_sharedCode;
    int m_lastQueryId = -1;
};

// Float Array to Poly: entry (index and 2047) of a 2048-float table, lane by lane.
class CInstGraphToPoly : public CInstDynBase2 {
public:
    static constexpr int kTableSize = 2048;
    // Assembled in place of the table-address cell, then patched in each instance's copy.
    static constexpr int kPlaceholder = 286331153;
    static constexpr int kPatchOffsets[4] = {18, 51, 84, 117};

    CInstGraphToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstGraphToPoly() override;
    const char* GetRuntimeClassName() const override { return "CInstGraphToPoly"; }
    CString GetTypeName() override { return "Float Array to Poly"; }
    CString GetHelpText() override {
        return "Creates a poly signal which consists of values extracted from a float array. The values are "
               "extracted using a poly int signal as an index";
    }
    void ResetState() override;
    void AfterLoad() override;
    void L2R_TriggerId(int id, int in) override;
    void R2L_SetInOutType(int id, int type, int out) override;

    static CCode* s_pSharedCode;
    float* m_table = nullptr; // 2048 floats in the low arena
    DWORD m_tableAddress = 0; // the cell the code reads the table's address from
    int m_lastQueryId = -1;

private:
    void Refresh();
};

class CInstPack : public CInstDynBase2 {
public:
    CInstPack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPack"; }
    CString GetTypeName() override { return "Pack"; }
    CString GetHelpText() override;
    void ResetState() override;
    void AfterLoad() override;
    void L2R_ReLink(int id, int in) override;

    static CCode* s_pSharedCode;
    int m_lastQueryId = -1;
};

class CInstUnpack : public CInstDynBase2 {
public:
    CInstUnpack(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstUnpack"; }
    CString GetTypeName() override { return "Unpack"; }
    CString GetHelpText() override {
        return "Unpacks 4 mono channels that were previously packed into a Mono4 using the Pack component";
    }
    void ResetState() override;
    void AfterLoad() override;
    void L2R_ReLink(int id, int in) override;

    static CCode* s_pSharedCode;
    int m_lastQueryId = -1;
};

void RegisterStreamConvertComponents();
