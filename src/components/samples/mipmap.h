// Mipmap (448): band-limited copies of a buffer of single-cycle waves, several per octave, each
// wave of each level a Mem over one level buffer, in level-major order.
#pragma once
#include "components/samples/mem.h"
#include "model/inst.h"

// The most entries (levels x waves) one array may hold; larger requests give an empty array.
inline constexpr long long kMaxMipmapEntries = 1 << 20;

class CInstMemToMipmap : public CInst, public CMemReader {
public:
    CInstMemToMipmap(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstMemToMipmap() override;
    const char* GetRuntimeClassName() const override { return "CInstMemToMipmap"; }
    CString GetTypeName() override { return "Mipmap"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    void InputLinksChanged(int in) override;
    void Disconnect() override;
    void Reconnect() override;
    MemArray* R2L_GetMemArray(int, int) override { return m_current.empty() ? nullptr : &m_current; }
    CString R2L_GetString(int id, int out, int flag) override;
    // The source goes: the mipmaps go with it, and nothing is sent.
    void MemDeleted(Mem* mem) override;

    // Builds the levels from the source and the settings; the previous set waits as pending.
    void Rebuild(int id);
    // Deletes the previous Mems (their readers are told) and frees the previous level buffer.
    void ReleasePending();

    // The number of levels for a table size and mmpo; 0 when there are none.
    static int LevelCount(int size, float mmpo);

    MemArray m_current;
    float* m_pLevels = nullptr;
    MemArray m_pending;
    float* m_pPendingLevels = nullptr;
    Mem* m_pSource = nullptr;

private:
    void RebuildAndSend(int id);
    void DropSource();
};

void RegisterMipmapComponents();
