/*
 * Keeps the pictures that components share, counted by use, and moves them to and from a
 * schematic's archive. A picture enters through AddFromFile or Add, where equal pictures are
 * merged, or through Load, which merges nothing because list positions are the indices that
 * components store. Loaded entries start unused, so the order is Load, then GetAt for each user,
 * then Purge to drop the unclaimed rest. A save runs BeginSave, then IndexOf and Save on the
 * shortened list, then EndSave.
 */
#include "components/gui/bitmap_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/gfx/graphics.h"

CBitmapStore g_bitmapFileStore;

bool PictureFileExists(const CString& path) {
    if (path.IsEmpty())
        return false;
    // With an error code the check gives false on a failure instead of throwing; a folder gives
    // false too.
    std::error_code ec;
    return std::filesystem::is_regular_file(paths::ToNative(path), ec);
}

std::unique_ptr<gfx::Bitmap> DecodePictureFile(const CString& path) {
    if (!PictureFileExists(path))
        return nullptr;
    std::unique_ptr<gfx::Bitmap> b = gfx::Bitmap::DecodeFile(paths::ToNative(path));
    // A missing file has already returned silently, so the message is only for a file that is
    // there but does not decode.
    if (!b) {
        CString text;
        text.Format("The picture file \"%s\" could not be read: it is damaged, cut short, too large or "
                    "not a picture.",
                    path.GetString());
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONWARNING);
    }
    return b;
}

// ==== CKvBitmap ================================================================================

CKvBitmap::CKvBitmap(const CString& path) : m_strPath(path) {
    LoadFromFile();
}

CKvBitmap::CKvBitmap(gfx::Bitmap* image) : m_pImage(image) {
    if (image) {
        m_nWidth = image->GetWidth();
        m_nHeight = image->GetHeight();
    }
}

CKvBitmap::~CKvBitmap() {
    // Both bitmaps are owned; deleting a null pointer does nothing, so an empty bitmap needs no
    // check.
    delete m_pImage;
    delete m_pSource;
}

CKvBitmap* CKvBitmap::FromBytes(const BYTE* data, size_t size) {
    std::unique_ptr<gfx::Bitmap> source = gfx::Bitmap::Decode(data, size);
    if (!source)
        return new CKvBitmap;
    // The drawable copy is adopted by the constructor, while the source is kept beside it for
    // IsEqual's counterpart in saving: Save encodes the source, never the copy.
    auto* b = new CKvBitmap(source->Clone(gfx::PixelFormat::Format32bppPARGB).release());
    b->m_nWidth = source->GetWidth();
    b->m_nHeight = source->GetHeight();
    b->m_pSource = source.release();
    return b;
}

void CKvBitmap::LoadFromFile() {
    // This test comes before the old picture is deleted, so a path whose file has gone keeps what
    // was loaded. A file that is there but does not decode leaves the bitmap empty, with size 0 by
    // 0.
    if (!PictureFileExists(m_strPath))
        return;
    delete m_pImage;
    m_pImage = nullptr;
    delete m_pSource;
    m_pSource = nullptr;
    m_nWidth = m_nHeight = 0;
    const std::unique_ptr<gfx::Bitmap> decoded = DecodePictureFile(m_strPath);
    if (!decoded)
        return;
    // The source is the picture as its PNG reads back, so that a saved store gives the same.
    const std::vector<BYTE> png = decoded->Encode("image/png");
    std::unique_ptr<gfx::Bitmap> source = gfx::Bitmap::Decode(png.data(), png.size());
    if (!source)
        return;
    m_nWidth = source->GetWidth();
    m_nHeight = source->GetHeight();
    // The clone has to come first: the next line releases the source to the raw pointer that the
    // destructor deletes.
    m_pImage = source->Clone(gfx::PixelFormat::Format32bppPARGB).release();
    m_pSource = source.release();
}

bool CKvBitmap::IsEqual(const CKvBitmap* other) const {
    // An empty bitmap equals nothing, not even itself, so the placeholders made by Load never
    // match in FindEqual.
    if (!other || !m_pImage || !other->m_pImage)
        return false;
    // Over white, fully transparent pixels count as equal whatever colour they hide.
    return gfx::BitmapsEqualOver(*m_pImage, *other->m_pImage, gfx::Color(255, 255, 255, 255));
}

// ==== CBitmapStore =============================================================================

CKvBitmap* CBitmapStore::AddFromFile(const CString& path) {
    if (!PictureFileExists(path))
        return nullptr;
    auto* b = new CKvBitmap(path);
    if (!b->m_pImage) { // did not decode: as if there were no file
        delete b;
        return nullptr;
    }
    return Add(b);
}

// Takes ownership, so the caller must go on with the result. If the store holds A with count 1 and
// an equal B is added, B is deleted and A comes back with count 2.
CKvBitmap* CBitmapStore::Add(CKvBitmap* bitmap) {
    if (!bitmap)
        return nullptr;
    CKvBitmap* stored = FindEqual(bitmap);
    // When the match is the given bitmap itself, it is already stored: only its count rises, since
    // deleting it would leave a dead pointer in the list.
    if (stored && stored != bitmap) {
        delete bitmap;
        bitmap = stored;
    } else if (!stored) {
        m_bitmaps.push_back(bitmap);
    }
    ++bitmap->m_nUseCount;
    return bitmap;
}

bool CBitmapStore::Release(CKvBitmap* bitmap, bool deleteUnused) {
    // The search compares addresses only, so a pointer that is not in the list is refused without
    // being read.
    if (!bitmap || std::find(m_bitmaps.begin(), m_bitmaps.end(), bitmap) == m_bitmaps.end())
        return false;
    if (--bitmap->m_nUseCount != 0)
        return false;
    // Otherwise the bitmap stays listed with count 0: no position shifts, and a later GetAt with
    // the same index can take it again. Erasing moves every later bitmap down by one.
    if (deleteUnused && (EngineIsExported() || EngineIsStandaloneExe())) {
        std::erase(m_bitmaps, bitmap);
        delete bitmap;
    }
    return true;
}

CKvBitmap* CBitmapStore::FindEqual(const CKvBitmap* bitmap) const {
    for (CKvBitmap* b : m_bitmaps)
        if (b->IsEqual(bitmap))
            return b;
    return nullptr;
}

void CBitmapStore::Load(CArchive& ar, WORD version) {
    if (version <= 78)
        return;
    int count = 0;
    ar >> count;
    // A negative count would become a huge unsigned number in the product below, so it is refused
    // first. A count of 3 then needs at least 12 bytes left.
    if (count < 0)
        throw CArchiveException(CArchiveException::generic, "the bitmap store is damaged");
    // Every entry carries at least its length.
    ar.CheckAvailable(ULONGLONG(count) * sizeof(int));
    std::vector<BYTE> bytes;
    for (int i = 0; i < count; ++i) {
        int length = 0;
        ar >> length;
        if (length < 0)
            throw CArchiveException(CArchiveException::generic, "the bitmap store is damaged");
        if (length == 0) {
            m_bitmaps.push_back(new CKvBitmap); // keeps the place of a picture that was not saved
            continue;
        }
        ar.CheckAvailable(ULONGLONG(length));
        bytes.resize(size_t(length));
        ar.ReadExact(bytes.data(), bytes.size());
        // Bytes that do not decode still give an empty bitmap, so the entries after them keep
        // their indices.
        m_bitmaps.push_back(CKvBitmap::FromBytes(bytes.data(), bytes.size()));
    }
}

CKvBitmap* CBitmapStore::GetAt(int index) {
    if (index < 0 || index >= int(m_bitmaps.size()))
        return nullptr;
    CKvBitmap* b = m_bitmaps[size_t(index)];
    // The caller now holds one use, which it gives back through Release.
    ++b->m_nUseCount;
    return b;
}

// The order of the kept bitmaps stays, but their positions close up: with counts 1, 0, 2 the third
// moves from index 2 to 1. Without deletion the dropped pointers must be held elsewhere, as
// BeginSave does in m_saved.
void CBitmapStore::Purge(bool deleteUnused) {
    std::vector<CKvBitmap*> kept;
    for (CKvBitmap* b : m_bitmaps) {
        if (b->m_nUseCount > 0)
            kept.push_back(b);
        else if (deleteUnused)
            delete b;
    }
    m_bitmaps.swap(kept);
}

void CBitmapStore::DeleteAll() {
    for (CKvBitmap* b : m_bitmaps)
        delete b;
    m_bitmaps.clear();
}

void CBitmapStore::BeginSave() {
    // The full list is copied before the purge, so unused bitmaps survive the save. EndSave
    // replaces the list with this copy, so nothing may be added in between.
    m_saved = m_bitmaps;
    Purge(false);
}

void CBitmapStore::EndSave() {
    m_bitmaps = m_saved;
    m_saved.clear();
}

void CBitmapStore::Save(CArchive& ar) {
    ar << int(m_bitmaps.size());
    for (CKvBitmap* b : m_bitmaps) {
        std::vector<BYTE> png;
        // The source is encoded because premultiplying loses colour precision in translucent
        // pixels. A bitmap without picture or user is written with length 0.
        if (b->m_pImage && b->m_pSource && b->m_nUseCount > 0)
            png = b->m_pSource->Encode("image/png");
        ar << int(png.size());
        if (!png.empty())
            ar.Write(png.data(), UINT(png.size()));
    }
}

int CBitmapStore::IndexOf(const CKvBitmap* bitmap) const {
    const auto it = std::find(m_bitmaps.begin(), m_bitmaps.end(), bitmap);
    return it == m_bitmaps.end() ? 0 : int(it - m_bitmaps.begin());
}

CBitmapStore* GetSynthBitmapStore(CSynth* synth) {
    if (!synth)
        return &g_bitmapFileStore;
    if (!synth->m_pBitmaps)
        synth->m_pBitmaps = new CBitmapStore;
    return synth->m_pBitmaps;
}

void InstallBitmapStoreCalls() {
    CEngineComponentCalls calls;
    calls.bitmapStoreLoad = [](CSynth* synth, CArchive& ar, unsigned short version) {
        GetSynthBitmapStore(synth)->Load(ar, version);
    };
    calls.bitmapStorePurge = [](CSynth* synth, bool deleteUnused) {
        // Reads the member directly, since GetSynthBitmapStore would create a store just to purge
        // it, or return the process-wide one when there is no engine.
        if (synth && synth->m_pBitmaps)
            synth->m_pBitmaps->Purge(deleteUnused);
    };
    calls.bitmapStoreDestroy = [](CSynth* synth) {
        delete synth->m_pBitmaps;
        // Cleared so that a later GetSynthBitmapStore makes a new store instead of returning the
        // deleted one.
        synth->m_pBitmaps = nullptr;
    };
    SetEngineComponentCalls(calls);
}
