// Stream readers of a Mem: per lane, an index clamped into the Mem picks the element written to
// the outputs. The compiled code reads the data pointer through the address of m_pData and the
// highest index through m_pMaxIndex, so a new Mem of the same channel count needs no compile.
#pragma once
#include <vector>

#include "components/samples/mem.h"
#include "components/stream/shared_code.h"
#include "engine/inst_dyn_base2.h"

// The 4-byte immediates of "mov eax,imm32" (B8) or "and eax,imm32" (25) that hold placeholder
// in a stage of code, in order.
std::vector<int> FindPlaceholders(const CCode* code, int stage, BYTE opcode, DWORD placeholder);
// Writes values over the placeholders found; false (nothing written) when their count differs.
bool PatchPlaceholders(CCode* code, BYTE opcode, DWORD placeholder, const std::vector<DWORD>& values,
                       std::vector<int>* offsets = nullptr);

// The members' common state and Mem handling.
class CInstWaveReadBase : public CInstDynBase2, public CMemReader {
public:
    static constexpr DWORD kPlaceholder = 286331153; // 0x11111111

    // Element format, which sets the highest index and the type of its lanes.
    enum Element { kFrames, kStereoPairs, kMonoFloats, kBytes, kInts };

    CInstWaveReadBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, Element element,
                      bool intIndex);
    ~CInstWaveReadBase() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    void AfterLoad() override;
    // The engine's re-initialisation after edits: take the inputs again as after loading.
    void StopPlayback() override { AfterLoad(); }
    void Disconnect() override;
    void Reconnect() override;
    float R2L_GetFloat(int id, int out) override;
    void MemDeleted(Mem* mem) override;

    // Takes the Mem at input 0 (a Mem already held is not read again).
    void UpdateMem();
    // The highest index the Mem gives this member; below 0 when it has no whole element.
    int HighestIndex(const Mem* mem) const;
    int MaxIndexInt() const { return *static_cast<const int*>(m_pMaxIndex); }

    // Read by the compiled code: the data pointer (null: no work) and the four-lane vector.
    BYTE* m_pData = nullptr;
    int m_nBytes = 0;
    void* m_pVectorBlock = nullptr;
    void* m_pMaxIndex = nullptr;
    Mem* m_pMem = nullptr;
    int m_nChannels = 1;
    // Stage-1 offsets of the immediates written by the last build (shared-code members).
    std::vector<int> m_patchOffsets;

protected:
    // The text and code for the current channel count; members whose text never changes
    // leave it alone.
    virtual void BuildText() {}
    // A new channel count came with a new Mem (under the lock).
    virtual void ChannelsChanged() {}
    void SetVector(int highest);
    // Recompiles the engine's program and relinks the streams through the outputs.
    void RecompileAndRelink(int outputs);
    // Address of the field m_pData and the value of m_pMaxIndex, as 32-bit immediates.
    DWORD DataCell() const;
    DWORD VectorAddress() const;

    Element m_element;
    bool m_intIndex;
};

// Wave Read (451): stereo frames or mono samples to Left and Right; one shared object per form.
class CInstPolyWaveRead2 : public CInstWaveReadBase {
public:
    CInstPolyWaveRead2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyWaveRead2"; }
    CString GetTypeName() override { return "Wave Read"; }
    CString GetHelpText() override {
        return "Reads samples from a wave and sends them to the left and right channels. If the supplied "
               "wave "
               "is mono the same sample is sent to each channel.";
    }
    void ResetState() override;
    static CString MakeText(bool stereo);
    static CCode* s_pStereoCode;
    static CCode* s_pMonoCode;

protected:
    void BuildText() override;
    void ChannelsChanged() override;
};

// Wave Read on Poly streams (342 stereo, 349 mono): one text, built by the constructor.
class CInstPolyWaveRead : public CInstWaveReadBase {
public:
    CInstPolyWaveRead(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyWaveRead"; }
    CString GetTypeName() override { return "Wave Read"; }
    CString GetHelpText() override {
        return "Reads two samples for left and right channels from a stereo wave file";
    }
    void AfterLoad() override;
    using CInstDynBase2::L2R_ReLink;
    void L2R_ReLink(int id, int in) override;

protected:
    CInstPolyWaveRead(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool stereo);
};

class CInstPolyWaveReadMono : public CInstPolyWaveRead {
public:
    CInstPolyWaveReadMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyWaveReadMono"; }
    CString GetHelpText() override { return "Reads one sample from a mono wave file"; }
};

// Wave Read Byte (379), Nibbles (482) and Int (491): text built per instance with the
// addresses written in.
class CInstPolyWaveReadByte : public CInstWaveReadBase {
public:
    CInstPolyWaveReadByte(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyWaveReadByte"; }
    CString GetTypeName() override { return "Wave Read Byte"; }
    CString GetHelpText() override { return "Reads data from a mem in byte (8 bit) size chunks"; }
    CString MakeText() const;

protected:
    void BuildText() override;
    void ChannelsChanged() override;
};

class CInstPolyWaveReadNibbles : public CInstWaveReadBase {
public:
    CInstPolyWaveReadNibbles(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyWaveReadNibbles"; }
    CString GetTypeName() override { return "Wave Read Nibbles"; }
    CString GetHelpText() override {
        return "Reads data from a mem in byte (8 bit) size chunks and outpust this byte as two 4bit nibbles";
    }
    int R2L_GetInt(int id, int out) override;
    CString MakeText() const;

protected:
    void BuildText() override;
    void ChannelsChanged() override;
};

class CInstPolyWaveReadInt : public CInstWaveReadBase {
public:
    CInstPolyWaveReadInt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyWaveReadInt"; }
    CString GetTypeName() override { return "Wave Read Int"; }
    CString GetHelpText() override { return "Reads data from a mem in int size chunks (32 bit)"; }
    int R2L_GetInt(int id, int out) override;
    CString MakeText() const;

protected:
    void BuildText() override;
    void ChannelsChanged() override;
};

// Wave Read Hop (532): looks up only on the samples whose running counter is a multiple of
// 2^hop and holds the outputs in between.
class CInstPolyWaveReadHop : public CInstWaveReadBase {
public:
    static constexpr DWORD kMaskPlaceholder = 572662306; // 0x22222222

    CInstPolyWaveReadHop(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstPolyWaveReadHop"; }
    CString GetTypeName() override { return "Wave Read Hop"; }
    CString GetHelpText() override {
        return "Similar to the Wave Read in that this reads samples from a wave and sends them to the left "
               "and "
               "right channels. However, for efficiency you may apply a hop to the lookup.\nThe hop is "
               "specified as a power of 2. 0=no hop, 1=lookup every 2 samples, 2=lookup every 4 and so "
               "on.\nAs with the Wave Read, if the supplied wave is mono the same sample is sent to each "
               "channel.";
    }
    void ResetState() override;
    using CInstWaveReadBase::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;

    // Reads input 2 (a fresh id when id is negative); true when the value changed.
    bool ReadHop(int id);
    // 2^e - 1 for the hop limited to 0..12.
    DWORD HopMask() const;
    static CString MakeText(bool stereo, bool sse2);

    int m_nHop = 0;
    static CSharedCodeSlots s_stereoCode;
    static CSharedCodeSlots s_monoCode;

protected:
    void BuildText() override;
    void ChannelsChanged() override;
};

void RegisterWaveReadComponents();
