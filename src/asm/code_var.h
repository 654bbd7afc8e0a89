// Code variables: named data of a compiled section that record every place in the stage code
// where their data offset is embedded. Also the small records of the assembler passes: event
// variables, colour spans and the snippet float declaration.
#pragma once
#include "platform/base/archive.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

// Variable types, as stored in the record's type byte.
enum : int {
    kVarFloat = 1,
    kVarFloatArray = 2,
    kVarInt = 3,
    kVarDouble = 4,
};

// Fill kinds of a float array.
enum : int {
    kFillZero = 0,
    kFillConstant = 1,
    kFillRandom = 2,
};

class CVar : public CObject {
public:
    CVar() = default;
    ~CVar() override = default;
    const char* GetRuntimeClassName() const override { return "CVar"; }

    virtual void Serialize(CArchive&) {}
    // Text form used in code dumps.
    virtual CString GetString();
    // Writes the initial value into one lane; p is data base + m_nAddress + 4 x lane.
    virtual void InitStorage(float* p);
    virtual void AddUse(int offset, WORD lane, WORD stage);
    virtual int GetUseCount();
    virtual int GetUseOffset(int i);
    virtual WORD GetUseLane(int i);
    virtual WORD GetUseStage(int i);
    // Writes the record, type byte first (the base writes nothing).
    virtual void Save(CArchive& ar);
    // Reads the record after the type byte (the base reads nothing).
    virtual void Load(CArchive& ar, short version);
    // Bytes of data area the variable needs (four lanes); negative for a size no layout holds.
    virtual int GetStorageSize();
    // A copy of the same class: name, value or array settings, bound offset and uses.
    virtual CVar* Clone() const;

    // Other name for InitStorage.
    void WriteInitialValue(float* p) { InitStorage(p); }
    // Appends one use written "stage:offset:lane".
    void ParseUse(const char* text);
    void RemoveAllUses();

    CArray<int> m_useOffsets;
    CWordArray m_useLanes;
    CWordArray m_useStages;
    CString m_name;
    int m_nAddress = 0;
    int m_nType = 0;

protected:
    // Record pieces shared by the derived classes.
    void SaveUses(CArchive& ar);
    void LoadUses(CArchive& ar, short version);
    CString UsesString();
    void CopyBaseTo(CVar* dst) const;
};

class CVarFloat : public CVar {
public:
    CVarFloat(const char* name, float value);
    const char* GetRuntimeClassName() const override { return "CVarFloat"; }
    CString GetString() override;
    void InitStorage(float* p) override;
    void Save(CArchive& ar) override;
    void Load(CArchive& ar, short version) override;
    int GetStorageSize() override { return 16; }
    CVarFloat* Clone() const override;

    float m_fValue;
};

class CVarFloatArray : public CVar {
public:
    CVarFloatArray(const char* name, int count);
    const char* GetRuntimeClassName() const override { return "CVarFloatArray"; }
    CString GetString() override;
    void InitStorage(float* p) override;
    void Save(CArchive& ar) override;
    void Load(CArchive& ar, short version) override;
    int GetStorageSize() override;
    CVarFloatArray* Clone() const override;

    int m_nInitKind = kFillZero;
    float m_fInitValue = 0.0f;
    float m_fRandMin = 1.0f;
    float m_fRandMax = 1.0f;
    int m_nCount;
};

class CVarInt : public CVar {
public:
    CVarInt(const char* name, int value);
    const char* GetRuntimeClassName() const override { return "CVarInt"; }
    CString GetString() override;
    void InitStorage(float* p) override;
    void Save(CArchive& ar) override;
    void Load(CArchive& ar, short version) override;
    int GetStorageSize() override { return 16; }
    CVarInt* Clone() const override;

    int m_nValue;
};

class CVarDouble : public CVar {
public:
    CVarDouble(const char* name, double value);
    const char* GetRuntimeClassName() const override { return "CVarDouble"; }
    CString GetString() override;
    void InitStorage(float* p) override;
    void Save(CArchive& ar) override;
    void Load(CArchive& ar, short version) override;
    int GetStorageSize() override { return 32; }
    CVarDouble* Clone() const override;

    double m_dValue;
};

// A new variable of the given record type named "load" with value 0, or null for an unknown type.
CVar* CreateVarOfType(int type);

// Event variables read and written by event code.
class CEventVarBase : public CObject {
public:
    ~CEventVarBase() override = default;
    const char* GetRuntimeClassName() const override { return "CEventVarBase"; }
    void SetValue(float v);
    float GetValue() const;

    int m_nFlags = 0;
    CString m_name;
    float* m_pValue = nullptr;
};

class CEventVarFloat : public CEventVarBase {
public:
    CEventVarFloat(const char* name, float value);
    ~CEventVarFloat() override;
    CEventVarFloat(const CEventVarFloat&) = delete;
    CEventVarFloat& operator=(const CEventVarFloat&) = delete;
    const char* GetRuntimeClassName() const override { return "CEventVarFloat"; }
};

// The rich-edit character format record a colour span carries (ANSI layout, 60 bytes).
constexpr DWORD CFM_COLOR = 0x40000000;
struct CHARFORMAT {
    UINT cbSize = 0;
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0;
    LONG yOffset = 0;
    DWORD crTextColor = 0;
    BYTE bCharSet = 0;
    BYTE bPitchAndFamily = 0;
    char szFaceName[32] = {};
};
static_assert(sizeof(CHARFORMAT) == 60);

// One coloured span [m_nStart, m_nEnd) of a parsed text.
class CFormat : public CObject {
public:
    CFormat(int start, int end, int red, int green, int blue);
    const char* GetRuntimeClassName() const override { return "CFormat"; }

    CHARFORMAT m_cf;
    int m_nStart;
    int m_nEnd;
};

// Deletes every span of a span list and empties it.
void FreeFormatList(CPtrArray& list);

// A float declaration read by the snippet assembler.
class CALDecFloat : public CObject {
public:
    CALDecFloat(const char* name, float value) : m_name(name), m_fValue(value) {}
    const char* GetRuntimeClassName() const override { return "CALDecFloat"; }

    CString m_name;
    float m_fValue;
};
