// Components that compute a float array, or a number, from float arrays: element-wise
// arithmetic, absolute value, decibels, min, max, sum, sort, norm, shift, section, resample and
// the pairing of two arrays into a point array.
#pragma once
#include <vector>

#include "model/inst.h"
#include "model/point_array.h"

// A named component: fixed display name and help text.
class CInstNamedArrayOp : public CInst {
public:
    // The constructor body is empty and sends nothing; both texts are stored as passed in, for
    // GetTypeName and GetHelpText to turn into a CString on each call.
    CInstNamedArrayOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                      const char* help)
        : CInst(synth, parent, symbol, x, y), m_name(name), m_help(help) {}
    CString GetTypeName() override { return m_name; }
    CString GetHelpText() override { return m_help; }

protected:
    // The array comes back const, so an operator can't change its input in place and has to write
    // into a vector of its own, such as m_result.
    const std::vector<float>* InArray(int in, int id);
    float InFloat(int in, int id);
    int InInt(int in, int id);
    bool InBoolean(int in, int id);

private:
    // Both are plain pointers and the characters are not copied, so they must outlive the
    // component. String literals meet this; a pointer into a temporary string would not.
    const char* m_name;
    const char* m_help;
};

// Computes on a new trigger id and sends it on; a pull recomputes only during a nested send,
// once per id.
class CInstCachedArrayOp : public CInstNamedArrayOp {
public:
    using CInst::L2R_TriggerId;
    using CInstNamedArrayOp::CInstNamedArrayOp;
    void L2R_TriggerId(int id, int in) override;
    // Outside a nested send, a pull with a new id gets the last result, so a changed input shows
    // only after a trigger arrives.
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;

    int m_lastTriggerId = -2; // -2: never computed
    // Kept apart from m_lastTriggerId so that a pull can be marked as done without also marking
    // the push of the same id as done.
    int m_lastPullId = -1;
    std::vector<float> m_result;

protected:
    // The one step that differs between the derived operators. It returns nothing, so a result has
    // to be left in m_result, where both the push and the pull can find it.
    virtual void Compute(int id) = 0;
};

// Declares one operator class. Its constructor and Compute are only declared here and need
// definitions elsewhere, or linking fails. #Class turns the argument into text, so the runtime
// name matches the C++ name letter for letter: CInstFloatArrayAdd returns "CInstFloatArrayAdd".
#define FG_CACHED_ARRAY_OP(Class)                                                                            \
    class Class : public CInstCachedArrayOp {                                                                \
    public:                                                                                                  \
        Class(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);                          \
        const char* GetRuntimeClassName() const override { return #Class; }                                  \
                                                                                                             \
    protected:                                                                                               \
        void Compute(int id) override;                                                                       \
    };

FG_CACHED_ARRAY_OP(CInstFloatArrayAdd)
FG_CACHED_ARRAY_OP(CInstFloatArraySubtract)
FG_CACHED_ARRAY_OP(CInstFloatArrayMult)
FG_CACHED_ARRAY_OP(CInstFloatArrayAddArray)
FG_CACHED_ARRAY_OP(CInstFloatArraySubArray)
FG_CACHED_ARRAY_OP(CInstFloatArrayMultArray)
#undef FG_CACHED_ARRAY_OP

// Computes on every trigger and sends a new id.
class CInstEagerArrayOp : public CInstNamedArrayOp {
public:
    using CInst::L2R_TriggerId;
    using CInstNamedArrayOp::CInstNamedArrayOp;
    // No id is stored in this class, so repeats are not filtered: two triggers with id 7 compute
    // and send twice.
    void L2R_TriggerId(int id, int in) override;
    // Never computes: the array is empty before the first trigger. The caller gets the member
    // itself, not a copy, so its contents change with the next trigger, and writing through the
    // pointer changes the stored result.
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_result; }

    std::vector<float> m_result;

protected:
    // Gets only the value, without index or trigger id, so it suits functions that work out each
    // entry by itself.
    virtual float Apply(float v) = 0;
};

class CInstFloatArrayAbs : public CInstEagerArrayOp {
public:
    CInstFloatArrayAbs(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayAbs"; }

protected:
    float Apply(float v) override;
};

class CInstGraphLog : public CInstEagerArrayOp {
public:
    CInstGraphLog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGraphLog"; }

protected:
    float Apply(float v) override;
};

// Index and value of the first smallest (largest) entry, sent on with the arriving id.
class CInstExtremeArrayOp : public CInstNamedArrayOp {
public:
    CInstExtremeArrayOp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, const char* name,
                        const char* help, bool largest)
        : CInstNamedArrayOp(synth, parent, symbol, x, y, name, help), m_largest(largest) {}
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;

    // For the entries 3, 1, 1 the minimum is index 1 with value 1, since the first of equal
    // entries counts. Before anything is computed the pair reads 0 and 0, which looks the same as
    // a real 0 at index 0.
    int m_index = 0;
    float m_value = 0.0f;

private:
    // Set once by the constructor and private, so a derived class chooses the direction when it is
    // built and can't switch it later.
    bool m_largest;
};

class CInstFloatArrayMin : public CInstExtremeArrayOp {
public:
    CInstFloatArrayMin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayMin"; }
};

class CInstGraphMax : public CInstExtremeArrayOp {
public:
    CInstGraphMax(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGraphMax"; }
};

class CInstGraphSum : public CInstNamedArrayOp {
public:
    CInstGraphSum(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGraphSum"; }
    // Returns the stored sum whatever the id, and 0 before the first trigger; a pull never adds up
    // the array.
    float R2L_GetFloat(int, int) override { return m_sum; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;

    float m_sum = 0.0f;
};

class CInstGraphSort : public CInstNamedArrayOp {
public:
    CInstGraphSort(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGraphSort"; }
    // Pulls only hand out m_result, so they can't refresh it after a link changes. That leaves
    // this hook and the trigger as the places to do so.
    void InputLinksChanged(int in) override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_result; }

    std::vector<float> m_result;
};

// Scales into -1..1 once per id; the result is saved.
class CInstGraphNorm : public CInstNamedArrayOp {
public:
    CInstGraphNorm(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGraphNorm"; }
    // Must read the fields in the order SaveData writes them, so change the two together. The
    // version argument lets it tell older layouts apart.
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void AfterLoad() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_result; }

    // Because it is saved, a pull right after loading can return the scaled array before any
    // trigger has arrived.
    std::vector<float> m_result;
    bool m_computeAfterLoad = false;

private:
    void Compute(int id);
};

// Rotates on DoIt.
class CInstFloatArrayShift : public CInstNamedArrayOp {
public:
    CInstFloatArrayShift(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayShift"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;

    // Starts at -2 like the id in CInstCachedArrayOp, but this class keeps no separate id for
    // pulls.
    int m_lastTriggerId = -2;
    std::vector<float> m_result;

private:
    void Compute(int id);
};

class CInstFloatArraySection : public CInstNamedArrayOp {
public:
    CInstFloatArraySection(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArraySection"; }
    // Unlike CInstGraphNorm, this class does not override SaveData to store m_result, and a pull
    // never computes. After a load the array therefore has to be built before someone pulls it.
    void AfterLoad() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_result; }

    int m_n = 1;
    int m_first = 0;
    std::vector<float> m_result;

private:
    void Compute(int id);
};

class CInstFloatArrayResample : public CInstNamedArrayOp {
public:
    CInstFloatArrayResample(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFloatArrayResample"; }
    // The same need as in CInstFloatArraySection: the pull returns m_result as it is, so a loaded
    // component needs it rebuilt first.
    void AfterLoad() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    std::vector<float>* R2L_GetFloatArray(int, int) override { return &m_result; }

    int m_n = 1;
    int m_interp = 0;
    bool m_smooth = false;
    std::vector<float> m_result;

private:
    void Compute(int id);
};

// Pairs x and y into points on pull; triggers are ignored.
class CInstGraphToPA : public CInstNamedArrayOp {
public:
    CInstGraphToPA(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstGraphToPA"; }
    using CInst::L2R_TriggerId;
    // The wave ends here and nothing is sent on, so components linked to the output get new points
    // only when they pull.
    void L2R_TriggerId(int, int) override {}
    // A trigger on a new link would have no effect, since L2R_TriggerId drops it.
    bool TriggerOnNewLink(int) override { return false; }
    CPointArray* R2L_GetPointArray(int id, int out) override;

    std::vector<float> m_x, m_y;
    // As a member it outlives the call, so a pointer to it can be handed to the caller, which a
    // local array would not allow.
    CPointArray m_points;
};
