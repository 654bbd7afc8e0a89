/*
 * Implements the receiving end of links between instances. Pull calls (R2L) go from an input up
 * its links to the sources and come back merged or taken from the first link, while push calls
 * (L2R) go to the owner with this input's index added. With two or more links, stream inputs get a
 * data slot of their own, and the generated code sums the sources into it. That work has an order:
 * offsets are allocated first, then data is set up and code compiled, since compiling reads the
 * stored offsets. Records created on demand hold the slots and the last pass ids, so repeated
 * calls in one pass do not repeat the work.
 */
#include "model/inst_input.h"

#include <algorithm>

#include "common/code_buffer.h"
#include "model/collect_direction.h"
#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/glyphs.h"
#include "model/inst.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/link_order.h"
#include "model/symbol.h"

// Appends one input per definition, in definition order, to an array the caller supplies. The
// inputs are allocated here, but each definition stays the symbol's and is only pointed to.
void CSymbol::CreateInputs(CInst* owner, CObArray* inputs) {
    if (!inputs)
        return;
    for (CObject* o : m_inputs) {
        auto* def = static_cast<CSymbInput*>(o);
        auto* in = new CInstInput(owner, def->GetGridX(), def->GetGridY(), def->m_type);
        // The type comes from this pointer, as the constructor ignores its type argument. Until it
        // is set, GetType returns 0.
        in->m_pDef = def;
        inputs->Add(in);
    }
}

// Coordinates are relative to the owner and are narrowed to short, so they must fit in 16 bits.
CInstInput::CInstInput(CInst* owner, int x, int y, int type) : m_pOwner(owner), m_x(short(x)), m_y(short(y)) {
    (void)type;
}

CInstInput::~CInstInput() {
    // Every link that ends here goes with the input.
    while (m_links.GetSize() > 0) {
        // The link leaves the list before it is told to remove itself. The list therefore shrinks
        // on each pass and the loop ends whatever the link does. Taking from the end also avoids
        // shifting the others.
        CLink* link = GetLink(m_links.GetSize() - 1);
        m_links.RemoveAt(m_links.GetSize() - 1);
        link->RemoveEverywhere(this);
    }
    // Both records are created on demand and may still be null, which delete accepts.
    delete m_pMultiLink;
    delete m_pBusMerge;
}

// Adds the owner's position to the relative one: an owner at 100 with an input at 12 gives 112.
// Without an owner the relative value is returned alone.
int CInstInput::GetX() {
    return m_pOwner ? m_pOwner->m_x + m_x : m_x;
}
int CInstInput::GetY() {
    return m_pOwner ? m_pOwner->m_y + m_y : m_y;
}
int CInstInput::GetOwnerX() {
    return m_pOwner ? m_pOwner->m_x : 0;
}
int CInstInput::GetOwnerY() {
    return m_pOwner ? m_pOwner->m_y : 0;
}
// The unchecked pair needs a non-null owner. Use GetX and GetY where an input may stand alone.
int CInstInput::GetXUnchecked() {
    return m_pOwner->m_x + m_x;
}
int CInstInput::GetYUnchecked() {
    return m_pOwner->m_y + m_y;
}
// -1 means no owner, so it cannot be mistaken for index 0.
int CInstInput::GetOwnerIndex() {
    return m_pOwner ? m_pOwner->m_index : -1;
}

// The type is read from the definition each time and not stored in the input. 0 stands for an
// input without a definition.
int CInstInput::GetType() const {
    return m_pDef ? m_pDef->m_type : 0;
}

void CInstInput::SetType(int type) {
    // The old type must be saved before the definition is replaced, because GetType reads it
    // through m_pDef.
    m_prevType = short(GetType());
    // Swapping the definition also changes what the glyph, link colour and drawing methods use.
    // GetLabel looks the definition up through the owner's symbol instead, so the label is not
    // affected.
    m_pDef = GetInputPrototype(type);
}

// A label set on the input wins, then the one its symbol defines at the same index, then an empty
// string.
CString CInstInput::GetLabel() const {
    if (!m_label.IsEmpty())
        return m_label;
    const CSymbol* symbol = m_pOwner ? m_pOwner->m_pSymbol : nullptr;
    // The index is checked against the symbol's count because an input may have no counterpart
    // there.
    if (symbol && m_index < symbol->GetInputCount())
        return symbol->GetInput(m_index)->m_label;
    return CString();
}

int CInstInput::GetGlyphKind() const {
    return m_pDef && m_pDef->m_pGlyph ? m_pDef->m_pGlyph->m_glyphIndex : 0;
}

// Without a definition or glyph this returns false and leaves the four colour values as the caller
// set them, so they can hold defaults.
bool CInstInput::GetLinkColour(int& a, int& r, int& g, int& b) const {
    return m_pDef && m_pDef->m_pGlyph && m_pDef->m_pGlyph->GetLinkColour(a, r, g, b);
}

CLink* CInstInput::GetLink(int i) const { return linkorder::At(m_links, i); }

// ---- Link list -------------------------------------------------------------------------------

void CInstInput::RenumberLinks() { linkorder::Renumber(m_links, &CLink::m_inOrder); }

// Link list edits go through the shared linkorder helpers. The member pointer tells them which of
// the link's order fields belongs to the input end, so a new edit method must pass the same one.
int CInstInput::AddLink(CLink* link, bool renumber, bool sort) {
    return linkorder::Add(m_links, link, renumber, sort, &CLink::m_inOrder);
}

void CInstInput::InsertLink(CLink* link) { linkorder::Insert(m_links, link, &CLink::m_inOrder); }

void CInstInput::RemoveLink(CLink* link) { linkorder::Remove(m_links, link, &CLink::m_inOrder); }

void CInstInput::MoveLink(int from, int to) { linkorder::Move(m_links, from, to, &CLink::m_inOrder); }

void CInstInput::SortLinks() { linkorder::Sort(m_links, &CLink::m_inOrder); }

void CInstInput::DetachLinks() {
    // Walks a snapshot, so a change to m_links during a disconnect cannot upset the loop.
    for (CLink* link : linkorder::Snapshot(m_links))
        link->DisconnectOutputEnd();
}

void CInstInput::ReattachLinks() {
    // Last detached first: each goes back to the place it had when it left.
    const std::vector<CLink*> links = linkorder::Snapshot(m_links);
    // Links A, B, C were detached in that order and come back as C, B, A. Only links still in
    // m_links are found here, so the list must be kept between the two calls.
    for (auto it = links.rbegin(); it != links.rend(); ++it)
        (*it)->ReconnectOutputEnd();
}

namespace {

// Types whose new links do not make the owner re-read the input: the streams and Template.
bool IsUntriggeredType(int type) { return type == ctTemplate || IsStreamConnectorType(type); }

} // namespace

void CInstInput::LinksChanged() {
    if (!m_pOwner || !m_pOwner->GetSynth())
        return;
    // The owner is triggered only if a link is left, so removing the last one does not cause a
    // trigger. The owner can also decline for this index.
    if (!IsUntriggeredType(GetType()) && m_pOwner->TriggerOnNewLink(m_index) && m_links.GetSize() > 0)
        m_pOwner->L2R_TriggerId(m_pOwner->NextTriggerId(), int(m_index));
    // The owner handles its own change before the relink messages are sent on. Each message asks
    // for an id of its own, so it is not taken for a repeat of the one before.
    m_pOwner->InputLinksChanged(m_index);
    m_pOwner->L2R_ReLink(m_pOwner->NextTriggerId(), int(m_index));
    m_pOwner->L2R_RelinkInLinksChanged(m_pOwner->NextTriggerId(), int(m_index));
}

// ---- Pulls -------------------------------------------------------------------------------------

#define FIRST_LINK(call, fallback) (m_links.GetSize() > 0 ? GetLink(0)->call : (fallback))
// The walk stops at the count it began with and also at the current size. Links added by a call
// are not visited, and links removed by one cannot push the index past the end. The do/while makes
// the macro a single statement, so it can follow an if without braces.
#define EACH_LINK(call)                                                                                      \
    do {                                                                                                     \
        const int count_ = m_links.GetSize();                                                                \
        for (int i_ = 0; i_ < count_ && i_ < m_links.GetSize(); ++i_)                                        \
            GetLink(i_)->call;                                                                               \
    } while (0)

void CInstInput::R2L_SetInOutType(int id, int type) {
    EACH_LINK(R2L_SetInOutType(id, type));
}

// Several links add up: 0.25 and 0.5 give 0.75. An unlinked input reads as 0.
float CInstInput::R2L_GetFloat(int id) {
    float sum = 0.0f;
    for (int i = 0; i < m_links.GetSize(); ++i)
        sum += GetLink(i)->R2L_GetFloat(id);
    return sum;
}

int CInstInput::R2L_GetInt(int id) {
    unsigned sum = 0; // wraps like the 32-bit sum it is
    for (int i = 0; i < m_links.GetSize(); ++i)
        sum += unsigned(GetLink(i)->R2L_GetInt(id));
    // Adding 1 to 2147483647 gives -2147483648 here, where a signed sum would be undefined
    // behaviour.
    return int(sum);
}

// Acts as a logical OR that stops at the first true answer, so links after that one are not asked.
bool CInstInput::R2L_GetBoolean(int id) {
    for (int i = 0; i < m_links.GetSize(); ++i)
        if (GetLink(i)->R2L_GetBoolean(id))
            return true;
    return false;
}

// Texts are joined in link order, so "ab" and "c" give "abc" and reordering the links changes the
// result.
CString CInstInput::R2L_GetString(int id) {
    CString text;
    for (int i = 0; i < m_links.GetSize(); ++i)
        text += GetLink(i)->R2L_GetString(id);
    return text;
}

// Asks only the first link, and for its default string, so the text can differ from what
// R2L_GetString joins.
CString CInstInput::R2L_GetDebugString(int id) {
    return FIRST_LINK(R2L_GetDefaultString(id), CString());
}

float CInstInput::R2L_BusGetFloat(CString bus, int id) {
    float sum = 0.0f;
    for (int i = 0; i < m_links.GetSize(); ++i)
        sum += GetLink(i)->R2L_BusGetFloat(bus, id);
    return sum;
}

int CInstInput::R2L_BusGetInt(CString bus, int id) {
    float sum = 0.0f;
    for (int i = 0; i < m_links.GetSize(); ++i)
        sum += float(GetLink(i)->R2L_BusGetInt(bus, id));
    return int(sum);
}

CString CInstInput::R2L_BusGetString(CString bus, int id) {
    CString text;
    for (int i = 0; i < m_links.GetSize(); ++i)
        text += GetLink(i)->R2L_BusGetString(bus, id);
    return text;
}

namespace {

// Element i of the result combines element i of every array that has one.
template <class T, class Pull, class Combine>
std::vector<T>* CombineArrays(const CObArray& links, std::vector<T>& result, Pull pull, Combine combine) {
    // Null means no links. With two or more links the answer is a vector, possibly empty, even if
    // no link supplied an array.
    const int n = links.GetSize();
    if (n == 0)
        return nullptr;
    // A single source is handed through without a copy, so the caller then holds the source's own
    // array and not the result buffer.
    if (n == 1)
        return pull(reinterpret_cast<CLink*>(links.GetAt(0)));
    // Sources are all pulled before the result is touched, because the longest size must be known
    // first.
    std::vector<std::vector<T>*> arrays;
    size_t longest = 0;
    for (int i = 0; i < n; ++i) {
        std::vector<T>* a = pull(reinterpret_cast<CLink*>(links.GetAt(i)));
        // A link may have no array to offer; it is left out and the others still combine.
        if (!a)
            continue;
        arrays.push_back(a);
        longest = std::max(longest, a->size());
    }
    // Clearing first makes resize create fresh zero or empty elements. With resize alone, the
    // values of the previous call would stay and be added to again.
    result.clear();
    result.resize(longest);
    // Shorter arrays add only to the elements they have: {1, 2, 3} and {10} give {11, 2, 3}.
    for (std::vector<T>* a : arrays)
        for (size_t e = 0; e < a->size(); ++e)
            combine(result[e], (*a)[e]);
    return &result;
}

} // namespace

// Creates the record on first use and keeps it until the destructor, so its buffers and pass ids
// last from one call to the next.
CInputMultiLink* CInstInput::MultiLink() {
    if (!m_pMultiLink)
        m_pMultiLink = new CInputMultiLink;
    return m_pMultiLink;
}

// The matching record for named buses. It is separate from MultiLink, so bus passes and plain
// passes do not overwrite each other's ids.
CInputBusMerge* CInstInput::BusMerge() {
    if (!m_pBusMerge)
        m_pBusMerge = new CInputBusMerge;
    return m_pBusMerge;
}

std::vector<float>* CInstInput::R2L_GetFloatArray(int id) {
    // With fewer than two links there is nothing to merge, so neither the record nor the lock is
    // needed.
    if (m_links.GetSize() < 2)
        return FIRST_LINK(R2L_GetFloatArray(id), nullptr);
    // The lock spans both the pulls and the rebuild of the shared buffer. The owner test is the
    // same before and after, so each lock is matched by an unlock.
    if (m_pOwner)
        m_pOwner->LockSynth();
    std::vector<float>* result = CombineArrays<float>(
        m_links, MultiLink()->floats, [id](CLink* l) { return l->R2L_GetFloatArray(id); },
        [](float& r, float v) { r += v; });
    if (m_pOwner)
        m_pOwner->UnlockSynth();
    return result;
}

std::vector<int>* CInstInput::R2L_GetIntArray(int id) {
    if (m_links.GetSize() < 2)
        return FIRST_LINK(R2L_GetIntArray(id), nullptr);
    // Elements are added as unsigned for the same wrap-around as in R2L_GetInt.
    return CombineArrays<int>(
        m_links, MultiLink()->ints, [id](CLink* l) { return l->R2L_GetIntArray(id); },
        [](int& r, int v) { r = int(unsigned(r) + unsigned(v)); });
}

std::vector<CString>* CInstInput::R2L_GetStringArray(int id) {
    if (m_links.GetSize() < 2)
        return FIRST_LINK(R2L_GetStringArray(id), nullptr);
    // Elements are joined by position, so {"a", "b"} and {"x"} give {"ax", "b"}.
    return CombineArrays<CString>(
        m_links, MultiLink()->strings, [id](CLink* l) { return l->R2L_GetStringArray(id); },
        [](CString& r, const CString& v) { r += v; });
}

std::vector<float>* CInstInput::R2L_BusGetFloatArray(CString bus, int id) {
    if (m_links.GetSize() < 2)
        return FIRST_LINK(R2L_BusGetFloatArray(bus, id), nullptr);
    // Uses the same buffer as R2L_GetFloatArray. A merged result from either method holds only
    // until the next merged call of either, so callers that need it longer must copy it. The int
    // and string pairs share their buffers in the same way.
    return CombineArrays<float>(
        m_links, MultiLink()->floats, [&bus, id](CLink* l) { return l->R2L_BusGetFloatArray(bus, id); },
        [](float& r, float v) { r += v; });
}

std::vector<int>* CInstInput::R2L_BusGetIntArray(CString bus, int id) {
    if (m_links.GetSize() < 2)
        return FIRST_LINK(R2L_BusGetIntArray(bus, id), nullptr);
    return CombineArrays<int>(
        m_links, MultiLink()->ints, [&bus, id](CLink* l) { return l->R2L_BusGetIntArray(bus, id); },
        [](int& r, int v) { r = int(unsigned(r) + unsigned(v)); });
}

std::vector<CString>* CInstInput::R2L_BusGetStringArray(CString bus, int id) {
    if (m_links.GetSize() < 2)
        return FIRST_LINK(R2L_BusGetStringArray(bus, id), nullptr);
    return CombineArrays<CString>(
        m_links, MultiLink()->strings, [&bus, id](CLink* l) { return l->R2L_BusGetStringArray(bus, id); },
        [](CString& r, const CString& v) { r += v; });
}

int CInstInput::R2L_GetCodeSize(int id, int stage) {
    int sum = 0;
    for (int i = 0; i < m_links.GetSize(); ++i)
        sum += GetLink(i)->R2L_GetCodeSize(id, stage);
    return sum;
}

bool CInstInput::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h) {
    if (!x || !y || !w || !h)
        return false;
    // The four values are input as well as output. Each link starts from the caller's values, so
    // one that changes them and then returns false does not affect the next link or the caller.
    const float x0 = *x, y0 = *y, w0 = *w, h0 = *h;
    for (int i = 0; i < m_links.GetSize(); ++i) {
        *x = x0, *y = y0, *w = w0, *h = h0;
        if (GetLink(i)->R2L_GetWndArea(id, x, y, w, h))
            return true;
    }
    *x = x0, *y = y0, *w = w0, *h = h0;
    return false;
}

// Objects such as areas, pens and bitmaps cannot be added together, so in this group the first
// link answers and the rest are ignored. An unlinked input gives null, which callers must expect.
Area* CInstInput::R2L_GetViewArea(int id) {
    return FIRST_LINK(R2L_GetViewArea(id), nullptr);
}
Area* CInstInput::R2L_GetArea(int id) {
    return FIRST_LINK(R2L_GetArea(id), nullptr);
}
gfx::ARGB* CInstInput::R2L_GetColor(int id) {
    return FIRST_LINK(R2L_GetColor(id), nullptr);
}
gfx::Pen* CInstInput::R2L_GetPen(int id, float zoom) {
    return FIRST_LINK(R2L_GetPen(id, zoom), nullptr);
}
gfx::Font* CInstInput::R2L_GetFont(int id, float zoom) {
    return FIRST_LINK(R2L_GetFont(id, zoom), nullptr);
}
gfx::StringFormat* CInstInput::R2L_GetStringFormat(int id) {
    return FIRST_LINK(R2L_GetStringFormat(id), nullptr);
}
CPointArray* CInstInput::R2L_GetPointArray(int id) {
    return FIRST_LINK(R2L_GetPointArray(id), nullptr);
}
CKvBitmap* CInstInput::R2L_GetKvBitmap(int id) {
    return FIRST_LINK(R2L_GetKvBitmap(id), nullptr);
}
gfx::Bitmap* CInstInput::R2L_GetBitmap(int id) {
    return FIRST_LINK(R2L_GetBitmap(id), nullptr);
}
std::vector<gfx::Bitmap*>* CInstInput::R2L_GetBitmapArray(int id) {
    return FIRST_LINK(R2L_GetBitmapArray(id), nullptr);
}
cv::Mat* CInstInput::R2L_GetImage(int id) {
    return FIRST_LINK(R2L_GetImage(id), nullptr);
}
CFloatBuffer* CInstInput::R2L_GetGraph(int id) {
    return FIRST_LINK(R2L_GetGraph(id), nullptr);
}
CCode* CInstInput::R2L_GetCode(int id) {
    return FIRST_LINK(R2L_GetCode(id), nullptr);
}
Mem* CInstInput::R2L_GetMem(int id) {
    return FIRST_LINK(R2L_GetMem(id), nullptr);
}
std::vector<Mem*>* CInstInput::R2L_GetMemArray(int id) {
    return FIRST_LINK(R2L_GetMemArray(id), nullptr);
}
CDatabase* CInstInput::R2L_GetDataBase(int id) {
    return FIRST_LINK(R2L_GetDataBase(id), nullptr);
}
CColourMatrix* CInstInput::R2L_GetColourMatrix(int id) {
    return FIRST_LINK(R2L_GetColourMatrix(id), nullptr);
}
CInstCustom* CInstInput::R2L_GetInstCustom(int id) {
    return FIRST_LINK(R2L_GetInstCustom(id), nullptr);
}
// Unlinked means false here, the counterpart of null in the methods above.
bool CInstInput::R2L_GetVstCanDo(int id, CString text) {
    return FIRST_LINK(R2L_GetVstCanDo(id, text), false);
}
char* CInstInput::R2L_GetVstText(int id, char* buffer) {
    return FIRST_LINK(R2L_GetVstText(id, buffer), nullptr);
}
int CInstInput::R2L_GetLinkedType() {
    return FIRST_LINK(R2L_GetLinkedType(), 0);
}
Area* CInstInput::R2L_BusGetArea(CString bus, int id) {
    return FIRST_LINK(R2L_BusGetArea(bus, id), nullptr);
}
gfx::ARGB* CInstInput::R2L_BusGetColor(CString bus, int id) {
    return FIRST_LINK(R2L_BusGetColor(bus, id), nullptr);
}
CFloatBuffer* CInstInput::R2L_BusGetGraph(CString bus, int id) {
    return FIRST_LINK(R2L_BusGetGraph(bus, id), nullptr);
}
gfx::Pen* CInstInput::R2L_BusGetPen(CString bus, int id, float zoom) {
    return FIRST_LINK(R2L_BusGetPen(bus, id, zoom), nullptr);
}
CColourMatrix* CInstInput::R2L_BusGetColourMatrix(CString bus, int id) {
    return FIRST_LINK(R2L_BusGetColourMatrix(bus, id), nullptr);
}
// Notifications and collecting calls go to each link in turn, unlike the object getters above.
void CInstInput::R2L_Redraw(int id) {
    EACH_LINK(R2L_Redraw(id));
}
void CInstInput::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region) {
    EACH_LINK(R2L_RedrawRegion(id, region));
}
void CInstInput::R2L_CaptureMouse(int id) {
    EACH_LINK(R2L_CaptureMouse(id));
}
void CInstInput::R2L_ReleaseMouse(int id) {
    EACH_LINK(R2L_ReleaseMouse(id));
}
void CInstInput::R2L_PresetChange(float value, CInstPresetBase* preset) {
    EACH_LINK(R2L_PresetChange(value, preset));
}
void CInstInput::R2L_CollectStreamInputs(int id, CPtrArray* list) {
    EACH_LINK(R2L_CollectStreamInputs(id, list));
}
void CInstInput::R2L_BusGetNames(int id, CStringArray* names) {
    EACH_LINK(R2L_BusGetNames(id, names));
}
void CInstInput::R2L_BusSetInOutType(CString bus, int id, int type) {
    EACH_LINK(R2L_BusSetInOutType(bus, id, type));
}
void CInstInput::R2L_AllocateOffsets(CString bus, int id, CPtrArray* list) {
    EACH_LINK(R2L_AllocateOffsets(bus, id, list));
}

// ---- Stream bookkeeping ------------------------------------------------------------------------

// An untyped input counts as a stream too.
bool CInstInput::IsStreamType() const {
    // This test gates the stream methods that take no bus name. Their bus versions check only
    // whether links exist.
    const int type = GetType();
    // Frames live in the data area too: their links carry the section requests.
    return type == 0 || type == ctFrame || IsUntriggeredType(type);
}

// Gives the input a slot for its sum if it has several links. With one link the source's own slot
// serves, so the call is just passed on.
void CInstInput::R2L_AllocateOffsets(int id, int* offset) {
    const int n = m_links.GetSize();
    if (!IsStreamType() || n == 0)
        return;
    if (n == 1) {
        GetLink(0)->R2L_AllocateOffsets(id, offset);
        return;
    }
    CInputMultiLink* record = MultiLink();
    if (!offset)
        return;
    // Asked before the id check, because the answer decides what a repeated call does. The owner
    // receives the address of the stored pass id.
    const bool programPass = m_pOwner && m_pOwner->FirstProgramPass(id, &record->programPassId);
    // A repeat with the same id must not take a second slot, as that would move the sum. It is
    // passed up the links only when the owner reports a first program pass.
    if (record->lastAllocId == id) {
        if (programPass)
            EACH_LINK(R2L_AllocateOffsets(id, offset));
        return;
    }
    // The id is stored before the links are walked, so if the walk leads back here under the same
    // id, no further slot is taken.
    record->lastAllocId = id;
    // The slot is 16 bytes, one xmm register of four floats, and is taken before the links take
    // theirs. If *offset is 32, the sum goes at 32 and the links start from 48. The aligned moves
    // in EmitStreamSum need these steps of 16.
    record->offset = *offset;
    *offset += 16;
    EACH_LINK(R2L_AllocateOffsets(id, offset));
}

int CInstInput::R2L_GetOffset() {
    const int n = m_links.GetSize();
    if (!IsStreamType() || n == 0)
        return 0;
    // Must follow the same split as R2L_AllocateOffsets: the source's slot for one link, the
    // input's own slot for several.
    if (n == 1)
        return GetLink(0)->R2L_GetOffset();
    return MultiLink()->offset;
}

void CInstInput::R2L_InitData(int id, CPolySection* section) {
    const int n = m_links.GetSize();
    if (!IsStreamType() || n == 0)
        return;
    if (n == 1) {
        GetLink(0)->R2L_InitData(id, section);
        return;
    }
    CInputMultiLink* record = MultiLink();
    // Several paths may reach this input in one pass; the links are called only for the first.
    if (record->lastInitId == id)
        return;
    record->lastInitId = id;
    EACH_LINK(R2L_InitData(id, section));
}

void CInstInput::R2L_InitData(int id, CSoundProcess* process, int value) {
    if (!IsStreamType() || m_links.GetSize() == 0)
        return;
    CInputMultiLink* record = MultiLink();
    // The id and value together form the key, so the same id with a new value still goes through.
    // The ids are kept apart from the section version's, so neither overload blocks the other.
    // This check applies to a single link too.
    if (record->lastProcessInitId == id && record->lastInitValue == value)
        return;
    record->lastProcessInitId = id;
    record->lastInitValue = value;
    EACH_LINK(R2L_InitData(id, process, value));
}

// Writes code that loads the first source, adds the others and stores the sum, overwriting xmm0.
// Sources 32 and 48 with target 16 become a load from 32, an add from 48 and a store to 16: three
// instructions of 7 bytes, 21 in all. The addresses must be 16-byte aligned, or these instructions
// fault at run time.
void CInstInput::EmitStreamSum(CCodeWriter& w, const int* offsets, int count, int target) {
    static const BYTE kLoad[3] = {0x0F, 0x28, 0x85};  // movaps xmm0,[ebp+disp32]
    static const BYTE kAdd[3] = {0x0F, 0x58, 0x85};   // addps xmm0,[ebp+disp32]
    static const BYTE kStore[3] = {0x0F, 0x29, 0x85}; // movaps [ebp+disp32],xmm0
    // One whole instruction per write: a limit never leaves half an instruction behind.
    auto put = [&w](const BYTE* op, int disp) {
        // The displacement is stored low byte first, as x86 expects: 0x120 becomes 20 01 00 00.
        const BYTE insn[7] = {op[0],           op[1], op[2], BYTE(disp), BYTE(disp >> 8), BYTE(disp >> 16),
                              BYTE(disp >> 24)};
        w.Put(insn, 7);
    };
    // Without sources nothing is written, not even the store, so the target keeps its content.
    if (count <= 0)
        return;
    put(kLoad, offsets[0]);
    for (int i = 1; i < count; ++i)
        put(kAdd, offsets[i]);
    put(kStore, target);
}

namespace {

// Appends at *pos without ever writing past the code buffer's maximum size.
void EmitSum(BYTE* code, int* pos, const std::vector<int>& offsets, int target) {
    if (!pos)
        return;
    // Writing starts at *pos. A null code buffer gets a limit of 0, so the writer has no room to
    // store bytes.
    CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
    CInstInput::EmitStreamSum(w, offsets.data(), int(offsets.size()), target);
    *pos = w.Length();
}

} // namespace

void CInstInput::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos) {
    const int n = m_links.GetSize();
    if (!IsStreamType() || n == 0)
        return;
    // The first link is compiled whatever the stage, and for a single link this is all there is to
    // do.
    GetLink(0)->R2L_Compile(id, text, stage, code, pos);
    // The stage is used as an index into lastCompileId below, so only 0 to 3 may pass.
    if (n < 2 || stage < 0 || stage > 3)
        return;
    CInputMultiLink* record = MultiLink();
    if (record->lastCompileId[stage] == id)
        return;
    // Marked before the walk, so a path that leads back here in the same stage stops at the check
    // above. Each stage has its own id, so finishing one does not block the next.
    record->lastCompileId[stage] = id;
    EACH_LINK(R2L_Compile(id, text, stage, code, pos));
    // Only stage 1 emits the sum; the other stages just pass through the links.
    if (stage != 1)
        return;
    std::vector<int> offsets;
    for (int i = 0; i < n; ++i)
        offsets.push_back(GetLink(i)->R2L_GetOffset());
    // The sum comes after the links' code because it reads the slots which that code fills. Its
    // target is the slot stored by R2L_AllocateOffsets, which must have run before.
    EmitSum(code, pos, offsets, record->offset);
}

// The bus version needs one sum slot per bus name rather than one per input. Here the links
// allocate first and the merged slots follow.
void CInstInput::R2L_AllocateOffsets(CString bus, int id, int* offset) {
    const int n = m_links.GetSize();
    if (n == 0)
        return;
    if (n == 1) {
        GetLink(0)->R2L_AllocateOffsets(bus, id, offset);
        return;
    }
    CInputBusMerge* record = BusMerge();
    if (!offset)
        return;
    const bool programPass = m_pOwner && m_pOwner->FirstProgramPass(id, &record->programPassId);
    // As in the plain version, a repeated id keeps the slots already given out.
    if (record->lastAllocId == id) {
        if (programPass)
            EACH_LINK(R2L_AllocateOffsets(bus, id, offset));
        return;
    }
    record->lastAllocId = id;
    EACH_LINK(R2L_AllocateOffsets(bus, id, offset));
    CStringArray names;
    EACH_LINK(R2L_BusGetNames(id, &names));
    // Names and offsets are parallel lists, so they are cleared together and filled together.
    record->names.RemoveAll();
    record->offsets.clear();
    for (int i = 0; i < names.GetSize(); ++i) {
        record->names.Add(names.GetAt(i));
        // If *offset is 64 after the links and the names are "a" and "b", they get 64 and 80 and
        // *offset ends at 96.
        record->offsets.push_back(*offset);
        *offset += 16;
    }
}

int CInstInput::R2L_GetOffset(CString bus) {
    const int n = m_links.GetSize();
    if (n == 0)
        return 0;
    if (n == 1)
        return GetLink(0)->R2L_GetOffset(bus);
    // Reads the member directly, so a mere query does not create a record. Before allocation the
    // answer is 0.
    if (!m_pBusMerge)
        return 0;
    // The first match wins if a name is listed twice. An unknown name gives 0, which cannot be
    // told apart from a slot at offset 0.
    for (int i = 0; i < m_pBusMerge->names.GetSize(); ++i)
        if (m_pBusMerge->names.GetAt(i) == bus)
            return m_pBusMerge->offsets[size_t(i)];
    return 0;
}

void CInstInput::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos) {
    const int n = m_links.GetSize();
    if (n == 0)
        return;
    if (n == 1) {
        GetLink(0)->R2L_Compile(bus, id, text, stage, code, pos);
        return;
    }
    // The sources go first so that their code stands before the sum that reads their results.
    EACH_LINK(R2L_Compile(bus, id, text, stage, code, pos));
    if (stage != 1)
        return;
    std::vector<int> offsets;
    for (int i = 0; i < n; ++i)
        offsets.push_back(GetLink(i)->R2L_GetOffset(bus));
    // The target is the merged slot for this name, the same one that readers of this input get
    // from R2L_GetOffset.
    EmitSum(code, pos, offsets, R2L_GetOffset(bus));
}

void CInstInput::R2L_InitData(CString bus, int id, CSoundProcess* process, int value) {
    const int n = m_links.GetSize();
    if (n == 0)
        return;
    if (n == 1) {
        GetLink(0)->R2L_InitData(bus, id, process, value);
        return;
    }
    CInputBusMerge* record = BusMerge();
    // The bus name is part of the key, so a second bus under the same id still reaches the links.
    // The value is not part of it.
    if (record->lastInitId == id && record->lastInitBus == bus)
        return;
    record->lastInitId = id;
    record->lastInitBus = bus;
    EACH_LINK(R2L_InitData(bus, id, process, value));
}

void CInstInput::R2L_InitSound(CString bus, int id, CSoundProcess* process) {
    EACH_LINK(R2L_InitSound(bus, id, process));
}

// ---- Stream-section discovery ------------------------------------------------------------------

void CInstInput::CollectUpstream(int id, CPtrArray* list) {
    // When the collection is limited to downstream, the walk must not turn back up the links.
    if (CollectingDownstreamOnly())
        return;
    EACH_LINK(R2L_GetCompileInsts(id, list));
}

void CInstInput::L2R_GetCompileInsts(int id, CPtrArray* list) {
    // Only these types carry the collection further. An untyped input stops here, although
    // IsStreamType counts it as a stream.
    switch (GetType()) {
    case 5:
    case 6:
    case 25:
    case 26:
    case 28:
    case 31:
    case 39:
    case 44:
        break;
    default:
        return;
    }
    // The owner is collected first, then the other sources that feed this input.
    if (m_pOwner)
        m_pOwner->L2R_GetCompileInsts(id, list, m_index);
    CollectUpstream(id, list);
}

void CInstInput::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list) {
    // The bus version has no type filter and does not walk back up the links.
    if (m_pOwner)
        m_pOwner->L2R_GetCompileInsts(bus, id, list, m_index);
}

#undef FIRST_LINK
#undef EACH_LINK

void CInstInput::DrawGlyph(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    // The caller supplies the owner's position, so the glyph can be drawn somewhere other than
    // where m_pOwner stands.
    if (m_pDef)
        m_pDef->DrawGlyph(g, zoom, ownerX + float(m_x), ownerY + float(m_y));
}

void CInstInput::DrawGlyphShadow(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    // The shadow is placed on whole units: an owner at 10.6 with an input at 4 gives int(11.1) + 4
    // = 15.
    if (m_pDef)
        m_pDef->DrawGlyphShadow(g, zoom, int(ownerX + 0.5f) + m_x, int(ownerY + 0.5f) + m_y);
}

int CInstInput::L2R_QueryResult(int id) {
    const int type = GetType();
    // Types 20 and 0 give no answer of their own, so the owner is asked; other types answer for
    // themselves.
    if (type != 20 && type != 0)
        return type;
    return m_pOwner ? m_pOwner->L2R_QueryResult(id, m_index) : 0;
}

// Pushes: the owner hears them with this input's index.
#define TO_OWNER(call)                                                                                       \
    do {                                                                                                     \
        if (m_pOwner)                                                                                        \
            m_pOwner->call;                                                                                  \
    } while (0)

// The index tells the owner which of its inputs was hit. Without an owner the push is dropped
// silently, as in the other void methods here.
void CInstInput::L2R_TriggerId(int id) {
    TO_OWNER(L2R_TriggerId(id, int(m_index)));
}
// Despite its R2L name this overload goes to the owner and not up the links, unlike the overloads
// that write code.
void CInstInput::R2L_Compile(int id) {
    TO_OWNER(GuiCompile(id, int(m_index)));
}
void CInstInput::L2R_TriggerId(int id, CMidiMessage* message) {
    TO_OWNER(L2R_TriggerId(id, message, int(m_index)));
}
void CInstInput::L2R_TriggerId(int id, MouseEventRecord* record) {
    TO_OWNER(L2R_TriggerId(id, record, int(m_index)));
}
void CInstInput::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord,
                               const gfx::RectF* clip) {
    TO_OWNER(L2R_TriggerId(id, g, x, y, scale, int(m_index), drawRecord, clip));
}
bool CInstInput::L2R_TriggerId(BYTE kind, CObject* object, float x, float y) {
    // A push that returns bool reports false when there is no owner to handle it.
    return m_pOwner && m_pOwner->L2R_TriggerId(kind, object, x, y, int(m_index));
}
void CInstInput::L2R_TriggerId(int id, int value, int type) {
    TO_OWNER(L2R_TriggerId(id, value, type, int(m_index)));
}
void CInstInput::L2R_BusTriggerId(CString bus, int id) {
    TO_OWNER(L2R_BusTriggerId(bus, id, m_index));
}
void CInstInput::L2R_MidiAllNotesOff(int id) {
    TO_OWNER(L2R_MidiAllNotesOff(id, m_index));
}
void CInstInput::L2R_SendData(int id, const CString& data) {
    TO_OWNER(L2R_SendData(id, data, int(m_index)));
}
void CInstInput::L2R_SendData(int id, const CString& data, int value) {
    TO_OWNER(L2R_SendData(id, data, value, int(m_index)));
}
void CInstInput::L2R_GetGuiInsts(int id, CPtrArray* list) {
    TO_OWNER(L2R_GetGuiInsts(id, list, m_index));
}
void CInstInput::L2R_GetPresetInsts(CPtrArray* list) {
    TO_OWNER(L2R_GetPresetInsts(list, m_index));
}
void CInstInput::L2R_SetVstParameter(int index, int value, float fvalue) {
    TO_OWNER(L2R_SetVstParameter(index, value, fvalue, m_index));
}
void CInstInput::L2R_SetNProgs(int count) {
    TO_OWNER(L2R_SetNProgs(count, int(m_index)));
}
void CInstInput::L2R_SetNProgs(CPresetRecord* record) {
    TO_OWNER(L2R_SetNProgs(record, int(m_index)));
}
void CInstInput::L2R_SetCurrentProg(int program, BYTE flag) {
    TO_OWNER(L2R_SetCurrentProg(program, m_index, flag));
}
void CInstInput::L2R_SaveCurrentProg() {
    TO_OWNER(L2R_SaveCurrentProg(m_index));
}
void CInstInput::L2R_SetLock(BYTE lock) {
    TO_OWNER(L2R_SetLock(lock, m_index));
}
CRule* CInstInput::L2R_GetRule(int id) {
    // Null also covers the case without an owner, so callers cannot tell it from an owner that
    // returned null.
    return m_pOwner ? m_pOwner->L2R_GetRule(id, m_index) : nullptr;
}
void CInstInput::L2R_ReLink(int id) {
    TO_OWNER(L2R_ReLink(id, int(m_index)));
}
void CInstInput::L2R_ReLink(unsigned id) {
    TO_OWNER(L2R_ReLink(id, int(m_index)));
}
void CInstInput::L2R_RebindStreamInput(CInst* upstream) {
    TO_OWNER(L2R_RebindStreamInput(upstream, m_index));
}
void CInstInput::L2R_DataChange(int id) {
    TO_OWNER(L2R_DataChange(id, m_index));
}
void CInstInput::L2R_BusReLink(CString bus, int id) {
    TO_OWNER(L2R_BusReLink(bus, id, m_index));
}
void CInstInput::L2R_BusOffsetChange(int id, CString bus) {
    TO_OWNER(L2R_BusOffsetChange(id, bus, m_index));
}
void CInstInput::L2R_GetWirelessOuts(int id, CPtrArray* list) {
    TO_OWNER(L2R_GetWirelessOuts(id, list, m_index));
}
int CInstInput::L2R_GetMouseCursor(int id, float x, float y) {
    // -1 is the answer without an owner.
    return m_pOwner ? m_pOwner->L2R_GetMouseCursor(id, m_index, x, y) : -1;
}
void CInstInput::L2R_ViewAreaChanged(int id) {
    TO_OWNER(L2R_ViewAreaChanged(id, m_index));
}
void CInstInput::L2R_RelinkInLinksChanged(int id) {
    TO_OWNER(L2R_RelinkInLinksChanged(id, m_index));
}
void CInstInput::L2R_DataBaseLoop(int id, CRecordset* records) {
    TO_OWNER(L2R_DataBaseLoop(id, records, m_index));
}
bool CInstInput::L2R_AmIRunning(int id) {
    return m_pOwner && m_pOwner->L2R_AmIRunning(id, m_index);
}
int CInstInput::L2R_BusQueryResult(CString bus, int id) {
    return m_pOwner ? m_pOwner->L2R_BusQueryResult(bus, id, m_index) : 0;
}
void CInstInput::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner) {
    // The owner parameter is an instance supplied by the caller and passed on as it is. It is not
    // m_pOwner, which receives the call.
    TO_OWNER(L2R_VoiceNew(id, voice, note, velocity, tag, owner, m_index));
}
void CInstInput::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    TO_OWNER(L2R_VoiceAttack(id, voice, note, velocity, tag, m_index));
}
void CInstInput::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    TO_OWNER(L2R_VoiceUpdate(id, voice, note, velocity, tag, m_index));
}
void CInstInput::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag) {
    TO_OWNER(L2R_VoiceRelease(id, voice, note, velocity, tag, m_index));
}
void CInstInput::L2R_VoiceNewLayer(int id, void* layer, float pitch, float velocity, int voice, BYTE note,
                                   void* owner) {
    TO_OWNER(L2R_VoiceNewLayer(id, layer, pitch, velocity, voice, note, owner, m_index));
}
void CInstInput::L2R_VoiceKill(int id, int* voice) {
    // The voice is passed on as a pointer, so the owner works on the caller's own variable.
    TO_OWNER(L2R_VoiceKill(id, voice, m_index));
}
void CInstInput::L2R_VoiceNote(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    TO_OWNER(L2R_VoiceNote(id, layer, pitch, velocity, voice, note, m_index));
}
void CInstInput::L2R_VoiceNoteOff(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    TO_OWNER(L2R_VoiceNoteOff(id, layer, pitch, velocity, voice, note, m_index));
}

#undef TO_OWNER
