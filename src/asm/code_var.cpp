/*
 * Keeps the named data items of a compiled section, each with a value, an address and a list of
 * the places in the code that use it, and writes them to archives, text and storage. Derived
 * classes handle their own value and leave the shared part to SaveUses, LoadUses, UsesString and
 * CopyBaseTo. Save puts a type byte first that Load does not read, so a reader must take that
 * byte, build the object with CreateVarOfType and then call Load. Event variables and colour spans
 * are separate from this.
 */
#include "asm/code_var.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/base/crt.h"

// ---- CVar ----

CString CVar::GetString() {
    return "CVar::GetString\r\n";
}

void CVar::InitStorage(float*) {}

// One use is spread over three parallel arrays, so index i means the same use in each. Add or
// remove entries in all three together, or an offset gets paired with the wrong lane or stage.
void CVar::AddUse(int offset, WORD lane, WORD stage) {
    m_useOffsets.Add(offset);
    m_useLanes.Add(lane);
    m_useStages.Add(stage);
}

int CVar::GetUseCount() {
    return m_useOffsets.GetSize();
}
int CVar::GetUseOffset(int i) {
    return m_useOffsets.GetAt(i);
}
WORD CVar::GetUseLane(int i) {
    return m_useLanes.GetAt(i);
}
WORD CVar::GetUseStage(int i) {
    return m_useStages.GetAt(i);
}

void CVar::Save(CArchive&) {}
void CVar::Load(CArchive&, short) {}
int CVar::GetStorageSize() {
    return 16;
}

CVar* CVar::Clone() const {
    auto* v = new CVar;
    CopyBaseTo(v);
    return v;
}

// Missing parts stay 0: "3" gives stage 3 with offset 0 and lane 0, and "3:120" gives stage 3,
// offset 120, lane 0. Text that is not a number also counts as 0, since atoi returns 0 for it.
void CVar::ParseUse(const char* text) {
    CString s(text);
    int c1 = s.Find(':');
    int stage = 0, offset = 0, lane = 0;
    if (c1 < 0) {
        stage = std::atoi(s);
    } else {
        stage = std::atoi(s.Left(c1));
        int c2 = s.Find(':', c1 + 1);
        if (c2 < 0) {
            offset = std::atoi(s.Mid(c1 + 1));
        } else {
            offset = std::atoi(s.Mid(c1 + 1, c2 - c1 - 1));
            lane = std::atoi(s.Mid(c2 + 1));
        }
    }
    AddUse(offset, WORD(lane), WORD(stage));
}

void CVar::RemoveAllUses() {
    m_useOffsets.RemoveAll();
    m_useLanes.RemoveAll();
    m_useStages.RemoveAll();
}

// Stage is written before lane, the reverse of AddUse's parameters, and LoadUses must read in the
// same order.
void CVar::SaveUses(CArchive& ar) {
    ar << m_nAddress;
    int n = GetUseCount();
    ar << WORD(n);
    for (int i = 0; i < n; i++) {
        ar << m_useOffsets.GetAt(i);
        ar << BYTE(m_useStages.GetAt(i));
        ar << BYTE(m_useLanes.GetAt(i));
    }
}

void CVar::LoadUses(CArchive& ar, short version) {
    RemoveAllUses();
    ar >> m_nAddress;
    std::int16_t n = 0;
    ar >> n;
    // Records before version 39 hold 16-bit offsets, so a use takes 2 + 1 + 1 = 4 bytes; later
    // ones take 4 + 1 + 1 = 6. The size check below relies on these sums and must change with the
    // layout.
    const bool shortOffsets = version < 39;
    if (n > 0)
        ar.CheckAvailable(ULONGLONG(n) * (shortOffsets ? 4 : 6));
    for (int i = 0; i < n; i++) {
        int offset = 0;
        if (shortOffsets) {
            std::int16_t o = 0;
            ar >> o;
            offset = o;
        } else {
            ar >> offset;
        }
        BYTE stage = 0, lane = 0;
        ar >> stage >> lane;
        AddUse(offset, lane, stage);
    }
}

// Lists uses as stage.offset and leaves out the lane: stage 3, offset 120 and stage 4, offset 8
// give "  3.120,4.8," and a line end. Without uses the result is empty.
CString CVar::UsesString() {
    CString s;
    int n = GetUseCount();
    if (n <= 0)
        return s;
    s = "  ";
    for (int i = 0; i < n; i++)
        s.AppendFormat("%d.%d,", int(GetUseStage(i)), GetUseOffset(i));
    s += "\r\n";
    return s;
}

// Copies only the members of CVar. A derived class must carry over its further fields in its own
// Clone, as CVarFloatArray does with its fill settings.
void CVar::CopyBaseTo(CVar* dst) const {
    dst->m_useOffsets = m_useOffsets;
    dst->m_useLanes = m_useLanes;
    dst->m_useStages = m_useStages;
    dst->m_name = m_name;
    dst->m_nAddress = m_nAddress;
    dst->m_nType = m_nType;
}

// ---- CVarFloat ----

CVarFloat::CVarFloat(const char* name, float value) : m_fValue(value) {
    m_name = name;
    m_nType = kVarFloat;
}

CString CVarFloat::GetString() {
    CString s;
    s.Format("%s=%f\r\n", m_name.GetString(), double(m_fValue));
    return s + UsesString();
}

void CVarFloat::InitStorage(float* p) {
    std::memcpy(p, &m_fValue, sizeof m_fValue);
}

void CVarFloat::Save(CArchive& ar) {
    ar << BYTE(m_nType) << m_name << m_fValue;
    SaveUses(ar);
}

void CVarFloat::Load(CArchive& ar, short version) {
    ar >> m_name >> m_fValue;
    LoadUses(ar, version);
}

CVarFloat* CVarFloat::Clone() const {
    auto* v = new CVarFloat(m_name, m_fValue);
    CopyBaseTo(v);
    return v;
}

// ---- CVarFloatArray ----

CVarFloatArray::CVarFloatArray(const char* name, int count) : m_nCount(count) {
    m_name = name;
    m_nType = kVarFloatArray;
}

CString CVarFloatArray::GetString() {
    CString s;
    s.Format("%s[%d]", m_name.GetString(), m_nCount);
    switch (m_nInitKind) {
    case kFillZero:
        s += "=Zero\r\n";
        break;
    case kFillConstant:
        s.AppendFormat("=%f\r\n", double(m_fInitValue));
        break;
    case kFillRandom:
        s.AppendFormat("=rand(%f,%f)\r\n", double(m_fRandMin), double(m_fRandMax));
        break;
    default:
        break;
    }
    return s + UsesString();
}

// Elements are 16 bytes apart and one call fills a single four-byte lane of each: with p at lane
// 1, element 2 goes to p + 32 bytes. Filling all four lanes takes four calls.
void CVarFloatArray::InitStorage(float* p) {
    if (m_nInitKind == kFillRandom) {
        // Seeded from the wall clock (UTC) so that arrays filled within one millisecond agree.
        auto now = std::chrono::system_clock::now();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm utc{};
        gmtime_r(&t, &utc);
        // At 34 minutes, 56 seconds and 789 ms the seed is 789 + 56000 + 3400000 = 3456789. The
        // hour is not part of it.
        MsvcSrand(unsigned(int(ms % 1000) + utc.tm_sec * 1000 + utc.tm_min * 100000));
    }
    for (int i = 0; i < m_nCount; i++) {
        float v;
        switch (m_nInitKind) {
        case kFillZero:
            v = 0.0f;
            break;
        case kFillConstant:
            v = m_fInitValue;
            break;
        case kFillRandom:
            v = float(double(MsvcRand()) / 32767.0 * (double(m_fRandMax) - double(m_fRandMin)) +
                      double(m_fRandMin));
            break;
        default:
            // An unknown kind, which Load can take from the archive's byte, leaves the storage
            // untouched.
            return;
        }
        std::memcpy(reinterpret_cast<BYTE*>(p) + 16 * size_t(i), &v, sizeof v);
    }
}

void CVarFloatArray::Save(CArchive& ar) {
    ar << BYTE(m_nType) << m_name << m_nCount;
    SaveUses(ar);
    ar << BYTE(m_nInitKind);
    if (m_nInitKind == kFillConstant)
        ar << m_fInitValue;
    else if (m_nInitKind == kFillRandom)
        ar << m_fRandMin << m_fRandMax;
}

void CVarFloatArray::Load(CArchive& ar, short version) {
    int count = 0;
    ar >> m_name >> count;
    // The data area is laid out from this count: a negative or absurd one is damage.
    if (count < 0 || count > INT_MAX / 16)
        throw CArchiveException(CArchiveException::badSchema, "float array size out of range");
    m_nCount = count;
    LoadUses(ar, version);
    // Older records end after the uses; the object then keeps the fill settings it had, which for
    // a new one is a zero fill.
    if (version >= 38) {
        BYTE kind = 0;
        ar >> kind;
        m_nInitKind = kind;
        if (kind == kFillConstant)
            ar >> m_fInitValue;
        else if (kind == kFillRandom)
            ar >> m_fRandMin >> m_fRandMax;
    }
}

int CVarFloatArray::GetStorageSize() {
    // An array has at least one element: a smaller count has no layout and reports -1, which
    // every layout check refuses. A count whose bytes pass the int range reports the largest
    // size, which no data area holds. Taken in 64 bits, so that no count wraps to a small size.
    if (m_nCount < 1)
        return -1;
    const long long bytes = 16LL * m_nCount;
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

CVarFloatArray* CVarFloatArray::Clone() const {
    auto* v = new CVarFloatArray(m_name, m_nCount);
    CopyBaseTo(v);
    v->m_nInitKind = m_nInitKind;
    v->m_fInitValue = m_fInitValue;
    v->m_fRandMin = m_fRandMin;
    v->m_fRandMax = m_fRandMax;
    return v;
}

// ---- CVarInt ----

CVarInt::CVarInt(const char* name, int value) : m_nValue(value) {
    m_name = name;
    m_nType = kVarInt;
}

CString CVarInt::GetString() {
    CString s;
    s.Format("%s=%d\r\n", m_name.GetString(), m_nValue);
    return s + UsesString();
}

void CVarInt::InitStorage(float* p) {
    std::memcpy(p, &m_nValue, sizeof m_nValue);
}

void CVarInt::Save(CArchive& ar) {
    ar << BYTE(m_nType) << m_name << m_nValue;
    SaveUses(ar);
}

void CVarInt::Load(CArchive& ar, short version) {
    ar >> m_name >> m_nValue;
    LoadUses(ar, version);
}

CVarInt* CVarInt::Clone() const {
    auto* v = new CVarInt(m_name, m_nValue);
    CopyBaseTo(v);
    return v;
}

// ---- CVarDouble ----

CVarDouble::CVarDouble(const char* name, double value) : m_dValue(value) {
    m_name = name;
    m_nType = kVarDouble;
}

CString CVarDouble::GetString() {
    CString s;
    s.Format("%s=%f\r\n", m_name.GetString(), m_dValue);
    return s + UsesString();
}

void CVarDouble::InitStorage(float* p) {
    std::memcpy(p, &m_dValue, sizeof m_dValue);
}

void CVarDouble::Save(CArchive& ar) {
    ar << BYTE(m_nType) << m_name << m_dValue;
    SaveUses(ar);
}

void CVarDouble::Load(CArchive& ar, short version) {
    ar >> m_name >> m_dValue;
    LoadUses(ar, version);
}

CVarDouble* CVarDouble::Clone() const {
    auto* v = new CVarDouble(m_name, m_dValue);
    CopyBaseTo(v);
    return v;
}

// The caller owns the result. Name and value are placeholders until Load overwrites them, and an
// array starts with count 0, for which GetStorageSize returns -1.
CVar* CreateVarOfType(int type) {
    switch (type) {
    case kVarFloat:
        return new CVarFloat("load", 0.0f);
    case kVarFloatArray:
        return new CVarFloatArray("load", 0);
    case kVarInt:
        return new CVarInt("load", 0);
    case kVarDouble:
        return new CVarDouble("load", 0.0);
    default:
        return nullptr;
    }
}

// ---- event variables ----

void CEventVarBase::SetValue(float v) {
    if (m_pValue && m_nFlags == 0)
        *m_pValue = v;
}

// Mirrors the test in SetValue: without storage or with non-zero flags, writes are dropped and
// reads give 0.
float CEventVarBase::GetValue() const {
    if (!m_pValue || m_nFlags != 0)
        return 0.0f;
    return *m_pValue;
}

CEventVarFloat::CEventVarFloat(const char* name, float value) {
    m_name = name;
    m_nFlags = 0;
    m_pValue = new float(value);
}

CEventVarFloat::~CEventVarFloat() {
    // This class allocates the float and the base destructor does not free it, so m_pValue must
    // not be pointed at storage owned elsewhere. Copying is deleted in the class because two
    // copies would delete the same float.
    delete m_pValue;
}

// ---- colour spans ----

CFormat::CFormat(int start, int end, int red, int green, int blue) : m_nStart(start), m_nEnd(end) {
    m_cf.cbSize = sizeof(CHARFORMAT);
    m_cf.dwMask = CFM_COLOR;
    m_cf.dwEffects = 0;
    // Red goes in the low byte: 255, 128, 0 becomes 0x0080FF. Each cast keeps only the low 8 bits,
    // so 256 turns into 0 and cannot spill into the next colour.
    m_cf.crTextColor = DWORD(BYTE(red)) | (DWORD(BYTE(green)) << 8) | (DWORD(BYTE(blue)) << 16);
}

// Entries must be CFormat objects made with new, since the untyped pointers are cast without a
// check. RemoveAll then drops the pointers that the deletes made invalid.
void FreeFormatList(CPtrArray& list) {
    for (void* p : list)
        delete static_cast<CFormat*>(p);
    list.RemoveAll();
}
