// The bitmap sources: the stored picture file, Create, Load, Resize, Save, Size, Sample & Hold,
// the two arrays and Get At; the embedded picture record.
#include <cmath>

#include "common/app_options.h"
#include "components/gui/bitmap_store.h"
#include "components/gui/bitmaps/bitmap_components.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"
#include "platform/base/paths.h"

namespace {

CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

CString PullString(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetString(id) : CString();
}

int PullInt(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetInt(id) : 0;
}

float PullFloat(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetFloat(id) : 0.0f;
}

gfx::Bitmap* PullBitmap(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetBitmap(id) : nullptr;
}

// Each send takes a trigger id of its own unless one is given.
void Send(CInst* c, int out, int id = -1) {
    if (out < c->GetOutputCount())
        c->GetOutput(out)->L2R_TriggerId(id < 0 ? c->NextTriggerId() : id);
}

// Opens a graphics on the bitmap and sends the draw call out of `out`, so that the View chain
// linked there draws into it.
void DrawInto(CInst* c, gfx::Bitmap* bitmap, int out, float scale) {
    if (!bitmap || out >= c->GetOutputCount())
        return;
    // The graphics lives on the stack and ends with this function, so whatever is linked to the
    // output must draw during the call and not keep the pointer.
    gfx::Graphics g(bitmap);
    const gfx::PaintScope paint(g);
    g.SetSmoothingMode(gfx::SmoothingMode::HighQuality);
    g.SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    c->GetOutput(out)->L2R_TriggerId(c->NextTriggerId(), &g, 0.0f, 0.0f, scale, nullptr, nullptr);
}

// Bytes of a picture re-encoded through a MIME type and decoded again.
std::unique_ptr<gfx::Bitmap> ThroughEncoder(const gfx::Bitmap& picture, const char* mime,
                                            std::vector<BYTE>* bytes) {
    *bytes = picture.Encode(mime);
    // The result is decoded from the new bytes, not copied from the input, so it shows what the
    // encoding did to the picture. The caller receives those bytes as well.
    return gfx::Bitmap::Decode(bytes->data(), bytes->size());
}

} // namespace

float DefaultZoom() {
    CAppOptions* options = GetAppOptions();
    // Missing options, or a stored zoom of 0 or less, fall back to 8.
    return options && options->m_defaultZoom > 0 ? options->m_defaultZoom : 8.0f;
}

// ==== Embedded picture record ===================================================================

CString EncoderMimeType(const CString& encoder) {
    // Only these five names are matched. Anything else becomes PNG, so "jpeg" gives image/jpeg but
    // "jpg" gives image/png.
    for (const char* name : {"bmp", "jpeg", "gif", "tiff", "png"})
        if (encoder == name)
            return CString("image/") + name;
    return "image/png";
}

// Layout: a flag byte, then for flag 1 an int length and that many encoded bytes. A null bitmap or
// the encoder name "none" writes a single 0 byte. An encoding that yields no bytes is written as
// flag 1 with length 0, which ReadPictureRecord also turns into null.
void WritePictureRecord(CArchive& ar, const gfx::Bitmap* bitmap, const CString& encoder) {
    if (!bitmap || encoder == "none") {
        ar << BYTE(0);
        return;
    }
    const std::vector<BYTE> bytes = bitmap->Encode(EncoderMimeType(encoder).GetString());
    ar << BYTE(1);
    ar << int(bytes.size());
    if (!bytes.empty())
        ar.Write(bytes.data(), UINT(bytes.size()));
}

std::unique_ptr<gfx::Bitmap> ReadPictureRecord(CArchive& ar) {
    BYTE present = 0;
    ar >> present;
    // No length follows any flag other than 1, so nothing more is consumed and the archive stands
    // at the next record.
    if (present != 1)
        return nullptr;
    int length = 0;
    ar >> length;
    // Tested before the casts below, where a negative length would turn into a huge unsigned one.
    if (length < 0)
        throw CArchiveException(CArchiveException::generic, "a picture record is damaged");
    if (length == 0)
        return nullptr;
    // Comes before the vector is sized, so the stated length is checked against the archive before
    // that much memory is requested.
    ar.CheckAvailable(ULONGLONG(length));
    std::vector<BYTE> bytes(static_cast<size_t>(length));
    ar.ReadExact(bytes.data(), bytes.size());
    return gfx::Bitmap::Decode(bytes.data(), bytes.size());
}

// ==== Bitmap ====================================================================================

CInstBitmapFile::CInstBitmapFile(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithModule();
}

CInstBitmapFile::~CInstBitmapFile() {
    if (m_pKvBitmap)
        GetStore()->Release(m_pKvBitmap, false);
    UnregisterFromModule();
}

CString CInstBitmapFile::GetHelpText() {
    return "Stores a bitmap. Bitmaps can be loaded by supplying a path to the bitmap file on your hard "
           "disk.\nOnce the bitmap has been loaded it is stored in the component and the reference to the "
           "original path is no longer needed";
}

CBitmapStore* CInstBitmapFile::GetStore() {
    return GetSynthBitmapStore(GetSynth());
}

void CInstBitmapFile::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    const CString path = PullString(this, 0, id);
    CBitmapStore* store = GetStore();
    // The old picture is given up before the new one is loaded. If AddFromFile returns null, the
    // component is left empty and no output is triggered, unlike CInstBitmapLoad, which keeps its
    // old bitmap and triggers anyway.
    if (m_pKvBitmap) {
        store->Release(m_pKvBitmap, GetSynth() != nullptr);
        m_pKvBitmap = nullptr;
    }
    m_pKvBitmap = store->AddFromFile(path);
    if (!m_pKvBitmap)
        return;
    // Output 0 carries the bitmap, 1 its width and 2 its height; all three may have changed with
    // the new picture.
    for (int out = 0; out < 3; ++out)
        Send(this, out);
}

gfx::Bitmap* CInstBitmapFile::R2L_GetBitmap(int, int) {
    return m_pKvBitmap ? m_pKvBitmap->m_pImage : nullptr;
}

int CInstBitmapFile::R2L_GetInt(int, int out) {
    if (!m_pKvBitmap)
        return 0;
    return out == 1 ? m_pKvBitmap->m_nWidth : out == 2 ? m_pKvBitmap->m_nHeight : 0;
}

// Works as a pair with Register: the picture's store index is remembered here and turned back into
// a pointer there. Clearing the pointer keeps the destructor from releasing the same picture a
// second time.
void CInstBitmapFile::Unregister() {
    if (!GetSynth() || !m_pKvBitmap)
        return;
    CBitmapStore* store = GetStore();
    // The index is looked up while this component still holds the picture, since after the release
    // the entry need not be there.
    m_nStoreIndex = store->IndexOf(m_pKvBitmap);
    store->Release(m_pKvBitmap, false);
    m_pKvBitmap = nullptr;
}

void CInstBitmapFile::Register() {
    if (!GetSynth() || m_nStoreIndex < 0)
        return;
    m_pKvBitmap = GetStore()->GetAt(m_nStoreIndex);
    // Resetting the index makes a second Register without an Unregister in between do nothing, so
    // it cannot replace a picture set since then.
    m_nStoreIndex = -1;
}

// Writes a flag byte and then one of two forms. Flag 1 is followed by the store index, with -1 for
// no picture; flag 0 is followed by a PNG length and its bytes, with length 0 for no picture.
// LoadData must read the same order.
void CInstBitmapFile::SaveData(CArchive& ar) {
    CSynth* synth = GetSynth();
    const bool byReference = synth && synth->m_useBitmapStore;
    ar << BYTE(byReference ? 1 : 0);
    if (byReference) {
        ar << (m_pKvBitmap ? GetStore()->IndexOf(m_pKvBitmap) : -1);
        return;
    }
    std::vector<BYTE> png;
    if (m_pKvBitmap && m_pKvBitmap->m_pImage)
        png = m_pKvBitmap->m_pImage->Encode("image/png");
    ar << int(png.size());
    if (!png.empty())
        ar.Write(png.data(), UINT(png.size()));
}

void CInstBitmapFile::LoadData(CArchive& ar, WORD version) {
    CBitmapStore* store = GetStore();
    if (m_pKvBitmap) {
        store->Release(m_pKvBitmap, false);
        m_pKvBitmap = nullptr;
    }
    // Records up to version 78 have no flag byte and begin directly with the length, so reading
    // one there would shift everything after it.
    if (version > 78) {
        BYTE byReference = 0;
        ar >> byReference;
        if (byReference) {
            int index = -1;
            ar >> index;
            // A negative index is how SaveData marks an empty component, so the pointer stays
            // null.
            if (index >= 0)
                m_pKvBitmap = store->GetAt(index);
            return;
        }
    }
    int length = 0;
    ar >> length;
    if (length < 0)
        throw CArchiveException(CArchiveException::generic, "a Bitmap record is damaged");
    if (length == 0)
        return;
    ar.CheckAvailable(ULONGLONG(length));
    std::vector<BYTE> bytes(static_cast<size_t>(length));
    ar.ReadExact(bytes.data(), bytes.size());
    CKvBitmap* picture = CKvBitmap::FromBytes(bytes.data(), bytes.size());
    if (!picture->m_pImage) { // bytes that do not decode: no picture, as for a missing file
        delete picture;
        return;
    }
    // Keep the pointer that Add returns rather than `picture`, because later IndexOf and Release
    // calls go by what the store holds.
    m_pKvBitmap = store->Add(picture);
}

// ==== Create, Load, Resize, Save, Size ==========================================================

void CInstBitmapCreate::L2R_TriggerId(int id, int in) {
    if (in != 3)
        return;
    const int w = PullInt(this, 0, id);
    const int h = PullInt(this, 1, id);
    const float step = PullFloat(this, 2, id);
    // A size of 0 or less, or one past the allocation limit, makes no bitmap.
    m_pBitmap = gfx::Bitmap::Create(w, h, gfx::PixelFormat::Format32bppARGB);
    // Linked views draw before the triggers below go out, so a listener that pulls the bitmap on
    // output 0 or 2 finds it already drawn. If no bitmap was made, the drawing is skipped but both
    // triggers are still sent.
    DrawInto(this, m_pBitmap.get(), 1, step);
    Send(this, 0);
    Send(this, 2);
}

void CInstBitmapLoad::L2R_TriggerId(int id, int in) {
    // Input 2 drops the bitmap silently: no output is triggered, so listeners notice only at their
    // next pull.
    if (in == 2) {
        m_pBitmap.reset();
        return;
    }
    if (in != 1)
        return;
    const CString path = PullString(this, 0, id);
    // A file that does not decode keeps the old bitmap, as a missing one does.
    if (const std::unique_ptr<gfx::Bitmap> picture = DecodePictureFile(path)) {
        std::vector<BYTE> bytes;
        // The new picture and its bytes are built in locals first, and both members are then
        // replaced together.
        std::unique_ptr<gfx::Bitmap> held = ThroughEncoder(*picture, "image/bmp", &bytes);
        m_fileBytes = std::move(bytes);
        m_pBitmap = std::move(held);
    }
    // Sent whether or not the file decoded, so a trigger here does not mean that the bitmap
    // changed.
    Send(this, 0);
    Send(this, 1);
}

int CInstBitmapResize::ScaledSide(int side, float scale) {
    const float v = float(side) * scale;
    // Written as a negated comparison so that NaN is caught too. The upper limit is 2^31, the
    // first value that no longer fits an int, for which the conversion below would be undefined.
    if (!(v > 0.0f) || v >= 2147483648.0f)
        return 0;
    return int(v);
}

void CInstBitmapResize::L2R_TriggerId(int id, int in) {
    if (in != 2)
        return;
    gfx::Bitmap* source = PullBitmap(this, 0, id);
    // No source leaves the earlier result in place and sends nothing. A scale that brings a side
    // to 0 is different: it replaces the result with no bitmap and still triggers both outputs.
    if (!source)
        return;
    const float scale = PullFloat(this, 1, id);
    const int w = ScaledSide(source->GetWidth(), scale);
    const int h = ScaledSide(source->GetHeight(), scale);
    m_pBitmap = gfx::Bitmap::Create(w, h, gfx::PixelFormat::Format32bppARGB);
    if (m_pBitmap) {
        gfx::Graphics g(m_pBitmap.get());
        g.DrawImage(*source, gfx::RectF(0, 0, float(w), float(h)));
    }
    Send(this, 0);
    Send(this, 1);
}

CString CInstBitmapSave::GetHelpText() {
    return "Saves a Bitmap to a file given by a specified full file path. You can choose from 5 different "
           "bitmap encoder types";
}

void CInstBitmapSave::L2R_TriggerId(int id, int in) {
    if (in != 2)
        return;
    gfx::Bitmap* bitmap = PullBitmap(this, 0, id);
    if (!bitmap)
        return;
    const CString path = PullString(this, 1, id);
    const CString mime = EncoderMimeType(PullString(this, 3, id));
    // An empty path skips only the write; output 0 is still triggered. A missing bitmap returns
    // earlier, without a trigger.
    if (!path.IsEmpty())
        bitmap->Save(paths::ToNative(path), mime.GetString());
    Send(this, 0);
}

// Passes the incoming id on and computes nothing. The sizes are read when a listener pulls them
// through R2L_GetInt.
void CInstBitmapSize::L2R_TriggerId(int id, int) {
    Send(this, 0, id);
    Send(this, 1, id);
}

int CInstBitmapSize::R2L_GetInt(int id, int out) {
    if (out != 0 && out != 1)
        return 0;
    // The same input is asked first for a plain bitmap and then for a CKvBitmap, so a link of
    // either kind can supply the size. If neither is there, the result is 0.
    if (gfx::Bitmap* b = PullBitmap(this, 0, id))
        return out == 0 ? b->GetWidth() : b->GetHeight();
    CInstInput* input = In(this, 0);
    if (CKvBitmap* kv = input ? input->R2L_GetKvBitmap(id) : nullptr)
        return out == 0 ? kv->m_nWidth : kv->m_nHeight;
    return 0;
}

// ==== Sample & Hold =============================================================================

void CInstBitmapSH::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    gfx::Bitmap* source = PullBitmap(this, 0, id);
    // The held picture is a clone, so drawing into the source later does not alter it. Triggering
    // with no source clears the held picture.
    m_pBitmap = source ? source->Clone(gfx::PixelFormat::Format32bppPARGB) : nullptr;
    Send(this, 0);
    Send(this, 1);
}

void CInstBitmapSH::SaveData(CArchive& ar) {
    // The encoder name is pulled at the moment of saving. "none" writes an empty record, so the
    // component loads back without a picture.
    WritePictureRecord(ar, m_pBitmap.get(), PullString(this, 2, NextTriggerId()));
}

void CInstBitmapSH::LoadData(CArchive& ar, WORD) {
    m_pBitmap = ReadPictureRecord(ar);
}

// ==== Arrays ====================================================================================

void CInstBitmapArrayBase::Clear() {
    for (gfx::Bitmap* b : m_bitmaps)
        delete b;
    m_bitmaps.clear();
}

// Grows the array if needed and leaves slot `index` empty, deleting the bitmap that was there.
// With 2 entries, index 4 grows the array to 5 and slots 2 and 3 become null. False means the
// index is out of range and nothing was changed.
bool CInstBitmapArrayBase::MakeRoom(int index) {
    if (index < 0 || index > kMaxBitmapArrayIndex)
        return false;
    if (m_bitmaps.size() < size_t(index) + 1)
        m_bitmaps.resize(size_t(index) + 1, nullptr);
    delete m_bitmaps[size_t(index)];
    m_bitmaps[size_t(index)] = nullptr;
    return true;
}

// Empty slots are written too, as one 0 byte each, so the count always equals the number of
// records that follow.
void CInstBitmapArrayBase::SaveData(CArchive& ar) {
    const CString encoder = PullString(this, 3, NextTriggerId());
    ar << int(m_bitmaps.size());
    for (const gfx::Bitmap* b : m_bitmaps)
        WritePictureRecord(ar, b, encoder);
}

void CInstBitmapArrayBase::LoadData(CArchive& ar, WORD) {
    Clear();
    int count = 0;
    ar >> count;
    // The highest index allowed is kMaxBitmapArrayIndex, so a full array has one entry more than
    // that number.
    if (count < 0 || count > kMaxBitmapArrayIndex + 1)
        throw CArchiveException(CArchiveException::generic, "a bitmap array record is damaged");
    ar.CheckAvailable(ULONGLONG(count)); // one byte per record at least
    // Empty records keep their places, so later pictures keep their indices.
    for (int i = 0; i < count; ++i)
        m_bitmaps.push_back(ReadPictureRecord(ar).release());
}

void CInstBitmapArray::L2R_TriggerId(int id, int in) {
    if (in == 4) {
        Clear();
        return;
    }
    if (in != 2)
        return;
    const CString path = PullString(this, 0, id);
    const int index = PullInt(this, 1, id);
    // The range is tested before the file is decoded, so MakeRoom cannot fail below and its result
    // is not needed. It runs only once a picture exists, because it deletes the slot's old bitmap;
    // a file that does not decode therefore leaves the slot alone.
    if (index >= 0 && index <= kMaxBitmapArrayIndex) {
        if (const std::unique_ptr<gfx::Bitmap> picture = DecodePictureFile(path)) {
            MakeRoom(index);
            m_bitmaps[size_t(index)] = ThroughEncoder(*picture, "image/png", &m_fileBytes).release();
        }
    }
    Send(this, 0);
    Send(this, 1);
}

void CInstBitmapArray2::L2R_TriggerId(int id, int in) {
    if (in == 4) {
        Clear();
        return;
    }
    if (in != 2)
        return;
    const int index = PullInt(this, 1, id);
    gfx::Bitmap* source = PullBitmap(this, 0, id);
    // MakeRoom runs whether or not there is a source, so a valid index with no source empties its
    // slot. An index out of range changes nothing, though the outputs are still triggered.
    if (MakeRoom(index) && source)
        m_bitmaps[size_t(index)] = source->Clone(gfx::PixelFormat::Format32bppPARGB).release();
    Send(this, 0);
    Send(this, 1);
}

// ==== Get At ====================================================================================

CInstBitmapGetAt::CInstBitmapGetAt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBitmapHolder(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

// Pulls the array and index and stores a copy of the chosen entry, which therefore survives a
// later Clear of the array. A missing array, an index out of range or an empty slot returns false
// and keeps the previous bitmap.
bool CInstBitmapGetAt::Take(int id) {
    CInstInput* input = In(this, 0);
    std::vector<gfx::Bitmap*>* array = input ? input->R2L_GetBitmapArray(id) : nullptr;
    const int index = PullInt(this, 1, id);
    // The negative test must come before the cast to size_t. The null test comes last because it
    // reads the element.
    if (!array || index < 0 || size_t(index) >= array->size() || !(*array)[size_t(index)])
        return false;
    m_pBitmap = (*array)[size_t(index)]->Clone(gfx::PixelFormat::Decoded);
    return true;
}

void CInstBitmapGetAt::L2R_TriggerId(int id, int in) {
    // The input number is tested first, so triggers on other inputs never reach Take and pull
    // nothing.
    if (in != 2 || !Take(id))
        return;
    Send(this, 0, id);
    Send(this, 1, id);
}

// Fetches the entry once after loading, so the component has its bitmap without waiting for a
// trigger on input 2.
void CInstBitmapGetAt::AfterLoad() {
    if (!Take(NextTriggerId()))
        return;
    Send(this, 0);
    Send(this, 1);
}
