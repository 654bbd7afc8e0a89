/*
 * Holds a code object's stage buffers, variables and lists of wave-table references, and moves
 * them to and from an archive. Save and Load walk the same record in the same order, so a change
 * to one needs the matching change in the other. Machine code carries absolute 4-byte addresses,
 * and both SetVarAddress and RelocateTables write them through Patch, which checks against the
 * stage's length. A stage therefore has to have its bytes and length before anything is bound into
 * it. AllocStage is the one place that creates a stage buffer, and it discards the previous one
 * first.
 */
#include "asm/code.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/arena/arena.h"
#include "platform/base/hex_text.h"

// The engine defines these when it is linked in; until then the tables do not exist.
__attribute__((weak)) float* g_sineTable = nullptr;
__attribute__((weak)) float* g_sawTables = nullptr;
__attribute__((weak)) float* g_triangleTables = nullptr;

namespace {

// Stage of a per-sample table reference kept in the high nibble of the stored kind byte, so
// that a reference in stage 2 or 3 is not relocated into stage-1 code. Stage 1 is stored as
// the plain kind, as older files have it.
constexpr int kStoredStageShift = 4;


[[noreturn]] void ThrowDamaged(const char* what) {
    throw CArchiveException(CArchiveException::badSchema, what);
}

} // namespace

CCode::CCode() = default;

// An allocation that fails here is not reported: that stage just has a null buffer and capacity 0,
// which GetStage and GetStageCapacity show.
CCode::CCode(CInst* owner, int cap0, int cap1, int cap2, int cap3) {
    const int caps[kStageCount] = {cap0, cap1, cap2, cap3};
    for (int i = 0; i < kStageCount; i++)
        AllocStage(i, caps[i]);
    m_nStage1Capacity = cap1;
    m_pOwner = owner;
}

CCode::~CCode() {
    // Must come first: a handler still running on the event thread may use the handlers and
    // variables deleted below.
    CloseEvents();
    for (int i = 0; i < kStageCount; i++)
        FreeStage(i);
    DeleteVars();
    for (CObject* h : m_handlers)
        delete h;
    m_handlers.RemoveAll();
    for (CObject* v : m_eventVars)
        delete v;
    m_eventVars.RemoveAll();
}

void CCode::FreeStage(int stage) {
    ArenaFree(m_pStage[stage]);
    m_pStage[stage] = nullptr;
    m_nStageLength[stage] = 0;
    m_nStageCapacity[stage] = 0;
}

bool CCode::AllocStage(int stage, int capacity) {
    if (!IsStage(stage))
        return false;
    // The old buffer goes before the new one is requested, so a failure leaves the stage with a
    // null buffer, length 0 and capacity 0, not with its former code.
    FreeStage(stage);
    if (capacity < 0)
        capacity = 0;
    // The extra byte means that even capacity 0 asks for one byte, so an empty stage still has a
    // buffer and null is left to mean a missing one.
    m_pStage[stage] = static_cast<BYTE*>(ArenaAlloc(size_t(capacity) + 1));
    if (!m_pStage[stage])
        return false;
    m_nStageCapacity[stage] = capacity;
    return true;
}

// The bytes must not point into this same stage, because AllocStage frees its buffer before the
// copy is made. With length 0 the pointer is not read and may be null.
bool CCode::SetStageCode(int stage, const BYTE* bytes, int length) {
    if (length < 0 || !AllocStage(stage, length))
        return false;
    if (length > 0)
        std::memcpy(m_pStage[stage], bytes, size_t(length));
    m_nStageLength[stage] = length;
    return true;
}

void CCode::DeleteVars() {
    for (CObject* v : m_vars)
        delete v;
    m_vars.RemoveAll();
}

// The variable stays owned by m_vars; the pointer is valid until DeleteVars, which Load also
// calls.
CVar* CCode::FindVar(const char* name) {
    for (CObject* o : m_vars) {
        auto* v = static_cast<CVar*>(o);
        if (v->m_name == name)
            return v;
    }
    return nullptr;
}

// The limit is the stage's length, not its capacity: with 10 bytes of code, position 6 is the last
// one accepted. The position is a long long so that adding 4 to any int offset cannot overflow.
// The copy goes through memcpy because an address inside machine code need not be aligned.
bool CCode::Patch(int stage, long long position, DWORD value) {
    if (!IsStage(stage) || !m_pStage[stage] || position < 0 || position + 4 > m_nStageLength[stage])
        return false;
    std::memcpy(m_pStage[stage] + position, &value, 4);
    return true;
}

void CCode::SetVarAddress(const char* name, int offset) {
    CVar* v = FindVar(name);
    if (!v)
        return;
    // The address is kept in the variable even when it has no recorded uses. For the uses, offset
    // 256 with lane 2 writes 264, since each lane is a 4-byte float further on.
    v->m_nAddress = offset;
    int n = v->GetUseCount();
    for (int i = 0; i < n; i++) {
        // A use outside its stage's code (a damaged record) is skipped.
        DWORD value = DWORD(offset) + 4u * DWORD(v->GetUseLane(i));
        Patch(v->GetUseStage(i), v->GetUseOffset(i), value);
    }
}

// The comparison is exact, so "Sine" is unknown. AddTableUse records an unknown kind all the same,
// and RelocateTables later passes over it.
int CCode::TableKindOfName(const char* name) {
    if (!name)
        return kTableUnknown;
    if (std::strcmp(name, "sine") == 0)
        return kTableSine;
    if (std::strcmp(name, "sawtooth") == 0)
        return kTableSaw;
    if (std::strcmp(name, "triangle") == 0)
        return kTableTriangle;
    return kTableUnknown;
}

// A result of 0 has two causes: a kind outside the three known ones, or a known table whose
// pointer is still null.
DWORD CCode::TableAddress(int kind) {
    const float* p = nullptr;
    switch (kind) {
    case kTableSine:
        p = g_sineTable;
        break;
    case kTableSaw:
        p = g_sawTables;
        break;
    case kTableTriangle:
        p = g_triangleTables;
        break;
    default:
        return 0;
    }
    return DWORD(reinterpret_cast<std::uintptr_t>(p));
}

void CCode::AddTableUse(const char* table, WORD position, int stage) {
    WORD kind = WORD(TableKindOfName(table));
    if (stage != 0) {
        // Someone may have emptied the kinds without the stages: realign.
        if (m_tableStages.GetSize() != m_tableKinds.GetSize())
            m_tableStages.SetSize(m_tableKinds.GetSize());
        // Kinds, positions and stages are parallel lists and must grow together; TableStageAt
        // stops using the stages once the sizes differ.
        m_tableKinds.Add(kind);
        m_tablePositions.Add(position);
        m_tableStages.Add(WORD(stage));
    } else {
        m_initTableKinds.Add(kind);
        m_initTablePositions.Add(position);
    }
}

void CCode::ClearTableUses() {
    m_tableKinds.RemoveAll();
    m_tablePositions.RemoveAll();
    m_tableStages.RemoveAll();
}

// When the lists differ in size no entry can be paired with its stage, so every reference counts
// as stage 1, the same default Load uses for a plain kind. A stored stage outside 1 to 3 is
// treated likewise.
WORD CCode::TableStageAt(int i) const {
    if (m_tableStages.GetSize() != m_tableKinds.GetSize())
        return 1;
    WORD s = m_tableStages.GetAt(i);
    return (s >= 1 && s <= 3) ? s : 1;
}

void CCode::AddInput(const char* name, WORD type) {
    m_inputNames.Add(name);
    m_inputTypes.Add(type);
}

void CCode::AddOutput(const char* name, WORD type) {
    m_outputNames.Add(name);
    m_outputTypes.Add(type);
}

// Writes all four stages and the init table list without a version number. Load reads stage 0 only
// from version 37 and the init list only from version 92, so the caller has to supply a matching
// version.
void CCode::Save(CArchive& ar) {
    // The record's counts are bytes (words for variables): never write more entries than fit.
    int nIn = std::min(m_inputNames.GetSize(), 255);
    ar << BYTE(nIn);
    for (int i = 0; i < nIn; i++)
        ar << BYTE(m_inputTypes.GetAt(i)) << m_inputNames.GetAt(i);
    int nOut = std::min(m_outputNames.GetSize(), 255);
    ar << BYTE(nOut);
    for (int i = 0; i < nOut; i++)
        ar << BYTE(m_outputTypes.GetAt(i)) << m_outputNames.GetAt(i);

    // Load reads this count as a signed 16-bit number; a larger one would come back negative and
    // no variable would be read.
    int nVars = std::min(m_vars.GetSize(), 32767);
    ar << WORD(nVars);
    for (int i = 0; i < nVars; i++)
        GetVar(i)->Save(ar);

    for (int s = 0; s < kStageCount; s++) {
        int len = m_pStage[s] ? m_nStageLength[s] : 0;
        ar << len;
        if (len > 0)
            ar.Write(m_pStage[s], UINT(len));
    }

    int nTab = std::min(m_tableKinds.GetSize(), 255);
    ar << BYTE(nTab);
    for (int i = 0; i < nTab; i++) {
        int kind = m_tableKinds.GetAt(i);
        WORD stage = TableStageAt(i);
        // A sawtooth reference (2) in stage 3 is stored as 2 | 3 << 4 = 0x32, and Load splits it
        // again into stage 3 and kind 2. Only the known kinds get the nibble.
        if (stage != 1 && kind >= kTableSine && kind <= kTableTriangle)
            kind |= stage << kStoredStageShift;
        ar << BYTE(kind) << m_tablePositions.GetAt(i);
    }
    int nInit = std::min(m_initTableKinds.GetSize(), 255);
    ar << BYTE(nInit);
    for (int i = 0; i < nInit; i++)
        ar << BYTE(m_initTableKinds.GetAt(i)) << m_initTablePositions.GetAt(i);
}

// Without a stages list every entry belongs to defaultStage. Positions, and stages when given,
// need at least as many entries as kinds. A table that does not exist yet has address 0 written
// into the code.
void CCode::RelocateTables(const CWordArray& kinds, const CWordArray& positions, const CWordArray* stages,
                           int defaultStage) {
    for (int i = 0; i < kinds.GetSize(); i++) {
        int kind = kinds.GetAt(i);
        if (kind < kTableSine || kind > kTableTriangle)
            continue;
        int stage = stages ? stages->GetAt(i) : defaultStage;
        Patch(stage, positions.GetAt(i), TableAddress(kind));
    }
}

void CCode::Load(CArchive& ar, short version) {
    m_inputNames.RemoveAll();
    m_inputTypes.RemoveAll();
    BYTE n = 0;
    ar >> n;
    for (int i = 0; i < n; i++) {
        BYTE type = 0;
        CString name;
        ar >> type >> name;
        AddInput(name, type);
    }
    m_outputNames.RemoveAll();
    m_outputTypes.RemoveAll();
    ar >> n;
    for (int i = 0; i < n; i++) {
        BYTE type = 0;
        CString name;
        ar >> type >> name;
        AddOutput(name, type);
    }

    DeleteVars();
    // Signed on purpose of the format: a negative count makes the loop read no variables.
    std::int16_t nVars = 0;
    ar >> nVars;
    for (int i = 0; i < nVars; i++) {
        int type = kVarFloat;
        if (version >= 36) {
            BYTE t = 0;
            ar >> t;
            type = t;
        }
        CVar* v = CreateVarOfType(type);
        if (!v)
            ThrowDamaged("unknown code variable type");
        // Added to the list before its own Load, so that a throw there leaves the variable owned
        // and later deleted.
        m_vars.Add(v);
        v->Load(ar, version);
    }

    // Stage code: the same layout in every version; stage 0 only from version 37.
    for (int s = version >= 37 ? 0 : 1; s < kStageCount; s++) {
        int len = 0;
        ar >> len;
        // Checked before AllocStage, so a damaged length neither frees the present buffer nor
        // requests a huge one.
        if (len < 0 || len > kMaxStoredStageLength)
            ThrowDamaged("stage length out of range");
        ar.CheckAvailable(ULONGLONG(len));
        if (!AllocStage(s, len))
            throw CArchiveException(CArchiveException::generic, "out of code memory");
        ar.ReadExact(m_pStage[s], size_t(len));
        // Set only after the read succeeds; if ReadExact throws, the stage has a buffer but counts
        // as empty.
        m_nStageLength[s] = len;
    }

    if (version >= 26) {
        ClearTableUses();
        m_initTableKinds.RemoveAll();
        m_initTablePositions.RemoveAll();
        ar >> n;
        for (int i = 0; i < n; i++) {
            BYTE stored = 0;
            WORD pos = 0;
            ar >> stored >> pos;
            int kind = stored;
            int stage = stored >> kStoredStageShift;
            // Only 2 and 3 are taken as a stage: 0x23 gives stage 2, kind 3. Any other byte is
            // kept whole, so 0x12 stays kind 18, which RelocateTables skips.
            if (stage == 2 || stage == 3) {
                kind = stored & ((1 << kStoredStageShift) - 1);
            } else {
                stage = 1;
            }
            m_tableKinds.Add(WORD(kind));
            m_tablePositions.Add(pos);
            m_tableStages.Add(WORD(stage));
        }
        // Has to follow the stage loop, since Patch refuses positions beyond the loaded length.
        // The addresses in the stored bytes are replaced by those of the tables in this process.
        RelocateTables(m_tableKinds, m_tablePositions, &m_tableStages, 1);
        if (version >= 92) {
            ar >> n;
            for (int i = 0; i < n; i++) {
                BYTE kind = 0;
                WORD pos = 0;
                ar >> kind >> pos;
                m_initTableKinds.Add(kind);
                m_initTablePositions.Add(pos);
            }
            RelocateTables(m_initTableKinds, m_initTablePositions, nullptr, 0);
        }
    }
}

// Addresses already patched into the stages are copied along with the bytes. A stage without a
// buffer stays without one, and m_nStage1Capacity remains 0 in the copy.
CCode* CCode::Clone(CInst* newOwner) {
    auto* c = new CCode;
    c->m_pOwner = newOwner;
    c->m_inputNames = m_inputNames;
    c->m_inputTypes = m_inputTypes;
    c->m_outputNames = m_outputNames;
    c->m_outputTypes = m_outputTypes;
    for (CObject* o : m_vars)
        c->m_vars.Add(static_cast<CVar*>(o)->Clone());
    for (int s = 0; s < kStageCount; s++) {
        if (m_pStage[s])
            c->SetStageCode(s, m_pStage[s], m_nStageLength[s]);
    }
    return c;
}

// For "gain,0.5,1:12:0," the name is gain, the value 0.5, and the loop passes "1:12:0" to
// ParseUse. A use counts only when a comma follows it, and at most 1000 are read. Value text that
// is no number gives 0. An existing variable of the same name is not replaced, and FindVar goes on
// finding the earlier one.
void CCode::AddSVar(const char* line) {
    CString rest(line);
    int comma = rest.Find(',');
    CString name = comma < 0 ? rest : rest.Left(comma);
    rest = comma < 0 ? CString() : rest.Mid(comma + 1);
    comma = rest.Find(',');
    CString valueText = comma < 0 ? rest : rest.Left(comma);
    rest = comma < 0 ? CString() : rest.Mid(comma + 1);
    auto* v = new CVarFloat(name, float(std::atof(valueText)));
    for (int i = 0; i < 1000; i++) {
        comma = rest.Find(',');
        if (comma < 0)
            break;
        v->ParseUse(rest.Left(comma));
        rest = rest.Mid(comma + 1);
    }
    m_vars.Add(v);
}

// Two digits make one byte and an odd last digit is dropped, so "0F2" gives the single byte 0F.
// Null text counts as empty: the stage gets a buffer of length 0.
void CCode::SetStageHex(int stage, const char* hex) {
    size_t textLen = hex ? std::strlen(hex) : 0;
    int len = int(textLen / 2);
    if (!AllocStage(stage, len))
        return;
    for (int i = 0; i < len; i++)
        m_pStage[stage][i] = HexPairValue(hex[2 * i], hex[2 * i + 1]);
    m_nStageLength[stage] = len;
}
