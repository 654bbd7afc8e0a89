// Type-generic routers: Template connectors that take the first linked type, a growing routed
// side that keeps one free spare backed by a pool, and messages passed along a selected path.
#pragma once
#include <vector>

#include "model/inst.h"
#include "model/inst_input.h"
#include "model/inst_output.h"

// Routed connectors are numbered by a BYTE; a damaged index never grows the list past this.
inline constexpr int kMaxRoutedConnectors = 255;
// The largest connector index a connector or a stored link record can hold (one byte).
inline constexpr int kMaxConnectorIndex = 255;

// True for the seven stream codes a router handles stream messages for.
bool IsRouterStreamType(int type);
// Both codes in the float stream family {5, 6, 28, 39} or both in the boolean one {25, 31, 44}.
bool SameStreamFamily(int a, int b);
// movaps xmm0, [ebp + from]; movaps [ebp + to], xmm0: 14 bytes at *pos, bounded by the code size.
void EmitVectorCopy(BYTE* code, int* pos, int from, int to);
// movaps xmm0, [ebp + 4096] (16 zero bytes), then one store per target.
void EmitVectorZero(BYTE* code, int* pos, const std::vector<int>& targets);

// The growing list of one side of a router: connectors from `first` on in `list`, the last one
// the spare. The pool owns connectors taken off the end; they keep identity and index.
template <class TConn>
class CRoutedSide {
public:
    using Maker = TConn* (*)(CInst* owner, int index);

    CRoutedSide(CObArray& list, int first, CInst* owner, Maker make)
        : m_list(list), m_first(first), m_owner(owner), m_make(make) {}
    ~CRoutedSide() {
        for (TConn* c : m_pool)
            delete c;
    }
    CRoutedSide(const CRoutedSide&) = delete;
    CRoutedSide& operator=(const CRoutedSide&) = delete;

    int Count() const { return m_list.GetSize() - m_first; }
    TConn* At(int i) const { return static_cast<TConn*>(m_list.GetAt(i)); }
    TConn* Last() const { return At(m_list.GetSize() - 1); }
    const std::vector<TConn*>& Pool() const { return m_pool; }

    void EnsureSpare(bool force, int type) {
        if (m_pool.empty()) {
            if (!force && Last()->GetLinkCount() == 0)
                return;
            // The records hold at most this many: a router linked to the last one has no spare.
            if (m_list.GetSize() >= kMaxRoutedConnectors)
                return;
            Last()->SetType(type);
            Append(m_make(m_owner, m_list.GetSize()), ctTemplateCode);
            return;
        }
        int found = -1;
        for (int i = int(m_pool.size()) - 1; i >= 0; --i) {
            if ((force && i == int(m_pool.size()) - 1) || m_pool[size_t(i)]->GetLinkCount() > 0) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            std::vector<TConn*> back(m_pool.begin(), m_pool.begin() + found + 1);
            m_pool.erase(m_pool.begin(), m_pool.begin() + found + 1);
            for (TConn* c : back)
                Append(c, type);
        }
        if (!force && Last()->GetLinkCount() == 0)
            return;
        if (m_pool.empty())
            return;
        TConn* spare = m_pool.front();
        m_pool.erase(m_pool.begin());
        Append(spare, ctTemplateCode);
    }

    void TrimSpares() {
        while (Count() > 1) {
            const int n = m_list.GetSize();
            if (At(n - 1)->GetLinkCount() > 0 || At(n - 2)->GetLinkCount() > 0)
                break;
            m_pool.insert(m_pool.begin(), At(n - 1));
            m_list.RemoveAt(n - 1);
        }
        Last()->SetType(ctTemplateCode);
    }

    // Grows until the index exists (the editor re-creating a link); null past the maximum.
    TConn* GrowTo(int index, int type) {
        if (index < 0 || index >= kMaxRoutedConnectors)
            return index >= 0 && index < m_list.GetSize() ? At(index) : nullptr;
        while (index >= m_list.GetSize() - 1) {
            const int before = m_list.GetSize();
            EnsureSpare(true, type);
            if (m_list.GetSize() == before)
                break;
        }
        return index < m_list.GetSize() ? At(index) : nullptr;
    }

    // Appends a connector made for a stored count (loading).
    void AppendNew(int type) { Append(m_make(m_owner, m_list.GetSize()), type); }

    // ---- Channel sides (buses): a goal count instead of a spare ---------------------------
    // Back up to `goal` connectors: pooled ones up to the last linked come back typed by
    // linkedType (Template when 0), then unlinked pooled ones, then new ones, all within the
    // largest connector index.
    void Restore(int goal, int (*linkedType)(TConn*)) {
        int found = -1;
        for (int i = int(m_pool.size()) - 1; i >= 0 && found < 0; --i)
            if (m_pool[size_t(i)]->GetLinkCount() > 0)
                found = i;
        if (found >= 0) {
            std::vector<TConn*> back(m_pool.begin(), m_pool.begin() + found + 1);
            m_pool.erase(m_pool.begin(), m_pool.begin() + found + 1);
            for (TConn* c : back) {
                const int t = linkedType(c);
                Append(c, t == 0 ? ctTemplateCode : t);
            }
        }
        while (Count() < goal && !m_pool.empty() && m_list.GetSize() <= kMaxConnectorIndex)
            Append(TakeFront(), ctTemplateCode);
        while (Count() < goal && m_list.GetSize() <= kMaxConnectorIndex)
            AppendNew(ctTemplateCode);
    }

    // Unlinked connectors off the end into the front of the pool while above `goal`.
    void TrimTo(int goal) {
        while (Count() > goal && Last()->GetLinkCount() == 0) {
            m_pool.insert(m_pool.begin(), Last());
            m_list.RemoveAt(m_list.GetSize() - 1);
        }
    }

    // A stored link names `index`: grows with Template connectors (pooled ones first) up to
    // it; null for an index no connector can have.
    TConn* GrowForLink(int index) {
        if (index < 0 || index > kMaxConnectorIndex)
            return nullptr;
        while (index >= m_list.GetSize())
            Append(m_pool.empty() ? m_make(m_owner, m_list.GetSize()) : TakeFront(), ctTemplateCode);
        return At(index);
    }

private:
    static constexpr int ctTemplateCode = 20;
    TConn* TakeFront() {
        TConn* c = m_pool.front();
        m_pool.erase(m_pool.begin());
        return c;
    }
    void Append(TConn* c, int type) {
        c->m_index = BYTE(m_list.GetSize());
        c->SetType(type);
        m_list.Add(c);
    }

    CObArray& m_list;
    int m_first;
    CInst* m_owner;
    Maker m_make;
    std::vector<TConn*> m_pool;
};

// The message rules shared by both routers: pulls on the path output come from the path input,
// pushes on the path input leave by the path output, anything off the path gets the neutral
// answer or is dropped.
class CInstRouter : public CInst {
public:
    CInstRouter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    // The input a pull through output `out` is answered from; null when off the path.
    virtual CInstInput* PullSource(int id, int out) = 0;
    // The output a push arriving on input `in` leaves by; null when dropped.
    virtual CInstOutput* PushTarget(int id, int in) = 0;
    virtual int GetSelection(int id) = 0;
    virtual void ApplyType() = 0;
    virtual void ResetTypeIfIdle() = 0;

    bool IsStreamRouter() const { return IsRouterStreamType(m_type); }
    int GetAdaptedType() const override { return m_type; }
    void SetAdaptedType(int type) override { m_type = type; }
    // The selection changed: remembered, and the component redrawn when its module is shown.
    void NoteSelection(int sel);
    void RedrawIfShown();

    // ---- Routed pulls ---------------------------------------------------------------------
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    Area* R2L_GetArea(int id, int out) override;
    Area* R2L_GetViewArea(int id, int out) override;
    gfx::ARGB* R2L_GetColor(int id, int out) override;
    gfx::Pen* R2L_GetPen(int id, float zoom, int out) override;
    gfx::Font* R2L_GetFont(int id, float zoom, int out) override;
    gfx::StringFormat* R2L_GetStringFormat(int id, int out) override;
    CPointArray* R2L_GetPointArray(int id, int out) override;
    CKvBitmap* R2L_GetKvBitmap(int id, int out) override;
    gfx::Bitmap* R2L_GetBitmap(int id, int out) override;
    std::vector<gfx::Bitmap*>* R2L_GetBitmapArray(int id, int out) override;
    CFloatBuffer* R2L_GetGraph(int id, int out) override;
    std::vector<float>* R2L_GetFloatArray(int id, int out) override;
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    std::vector<CString>* R2L_GetStringArray(int id, int out) override;
    Mem* R2L_GetMem(int id, int out) override;
    std::vector<Mem*>* R2L_GetMemArray(int id, int out) override;
    CColourMatrix* R2L_GetColourMatrix(int id, int out) override;
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override;
    void R2L_Redraw(int id, int out) override;
    void R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) override;
    void R2L_PresetChange(float value, CInstPresetBase* preset, int out) override;
    float R2L_BusGetFloat(CString bus, int id, int out) override;
    int R2L_BusGetInt(CString bus, int id, int out) override;
    CString R2L_BusGetString(CString bus, int id, int out) override;
    Area* R2L_BusGetArea(CString bus, int id, int out) override;
    gfx::ARGB* R2L_BusGetColor(CString bus, int id, int out) override;
    gfx::Pen* R2L_BusGetPen(CString bus, int id, float zoom, int out) override;
    std::vector<float>* R2L_BusGetFloatArray(CString bus, int id, int out) override;
    std::vector<int>* R2L_BusGetIntArray(CString bus, int id, int out) override;
    std::vector<CString>* R2L_BusGetStringArray(CString bus, int id, int out) override;
    CColourMatrix* R2L_BusGetColourMatrix(CString bus, int id, int out) override;
    void R2L_BusSetInOutType(CString bus, int id, int type, int out) override;

    // ---- Routed pushes --------------------------------------------------------------------
    void L2R_BusTriggerId(CString bus, int id, int in) override;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_TriggerId(int id, MouseEventRecord* record, int in) override;
    void L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in, CInst* drawRecord,
                       const gfx::RectF* clip) override;
    bool L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) override;
    void L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) override;
    void L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) override;
    void L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) override;
    using CInst::L2R_TriggerId;

    // ---- Stream collection flood and running query ------------------------------------------
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void R2L_GetCompileInsts(int id, CPtrArray* list, int out) override;
    using CInst::L2R_GetCompileInsts;

    int m_type = 20;
    int m_shownIndex = -2;
    BYTE m_streamAllocated = 0;
    int m_lastAllocId = -1;
    int m_programPassId = -1; // the last layout whose program pass went through it
    int m_lastInitId = -1;
    int m_lastInitLane = 0;
    int m_lastCompileIds[4] = {-1, -1, -1, -1};
    int m_lastCollectId = -1;
    int m_lastReLinkId = -1;
    int m_lastRunningId = -1;

    // ---- Drawing ------------------------------------------------------------------------------
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    // The selection shown by the face; computed with a fresh id when none is recorded.
    int ShownSelection();
    // Colour of the first connector in the order given whose glyph has one; dark grey otherwise.
    static gfx::Color TypeColour(const std::vector<CInstInput*>& inputs, const std::vector<CInstOutput*>& outputs);

protected:
    // Shadow, body of 6 x rows grid units, and the selection line in the type colour.
    void DrawBody(gfx::Graphics* g, float x, float y, float z, int rows, float x1, float y1, float x2, float y2,
                  gfx::Color colour);
    // Flood: down every output, up every data input (stream types only), in the given order.
    void Flood(int id, CPtrArray* list, bool upFirst);
    // After a selection change on a compiled stream path: offset change and relink downstream.
    void RelinkOutputs(const std::vector<CInstOutput*>& outputs);
};
