// Arrays of Mems: cutting one buffer into equal blocks, and picking one Mem out of an array.
#pragma once
#include "components/samples/mem.h"
#include "model/inst.h"

// Sub-buffers over the source's data (no copy), registered with the source while it holds it.
class CInstMemToMemArray : public CInst, public CMemReader {
public:
    CInstMemToMemArray(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMemToMemArray() override;
    const char* GetRuntimeClassName() const override { return "CInstMemToMemArray"; }
    CString GetTypeName() override { return "Mem to MemArray"; }
    CString GetHelpText() override {
        return "Splits a Memory buffer into several memory buffers of an equal specified size";
    }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    void Disconnect() override;
    void Reconnect() override;
    MemArray* R2L_GetMemArray(int, int) override { return m_current.empty() ? nullptr : &m_current; }
    // A description of the array.
    CString R2L_GetString(int id, int out, int flag) override;
    // The source goes: its sub-buffers go with it, and nothing is sent.
    void MemDeleted(Mem* mem) override;

    // Builds the current list from the source at input 0 and the block size at input 1; the
    // previous sub-buffers wait in the pending list.
    void Rebuild(int id);
    // Deletes the previous sub-buffers (their readers are told).
    void ReleasePending();

    MemArray m_current;
    MemArray m_pending;
    Mem* m_pSource = nullptr;

private:
    void DropSource();
};

// Answers each pull with the entry at the index, afresh.
class CInstMemArrayGetAt : public CInst {
public:
    CInstMemArrayGetAt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstMemArrayGetAt"; }
    CString GetTypeName() override { return "GetAt"; }
    CString GetHelpText() override { return "Gets a memory buffer from an array of memory buffers"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    Mem* R2L_GetMem(int id, int out) override;
};

// Picks on Get or a new array and holds its choice, registered with it so that a deleted Mem
// is never handed out.
class CInstMemGetAt : public CInst, public CMemReader {
public:
    CInstMemGetAt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    ~CInstMemGetAt() override;
    const char* GetRuntimeClassName() const override { return "CInstMemGetAt"; }
    CString GetTypeName() override { return "Mem Get At"; }
    CString GetHelpText() override { return "Extracts a memory from an array of memories"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    Mem* R2L_GetMem(int, int) override { return m_pMem; }
    void MemDeleted(Mem* mem) override;

    Mem* m_pMem = nullptr;

private:
    void Hold(Mem* mem);
};
