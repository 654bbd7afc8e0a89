#include "components/gui/bitmap_store.h"

#include <algorithm>

#include "engine/component_calls.h"
#include "engine/synth.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

CBitmapStore g_bitmapFileStore;

CKvBitmap::~CKvBitmap() {
    delete m_pImage;
    delete m_pSource;
}

CKvBitmap* CKvBitmap::FromBytes(const BYTE* data, size_t size) {
    auto* b = new CKvBitmap;
    std::unique_ptr<gfx::Bitmap> source = gfx::Bitmap::FromMemory(data, size);
    if (source) {
        b->m_nWidth = source->GetWidth();
        b->m_nHeight = source->GetHeight();
        // The drawable copy is a second decode of the same bytes.
        b->m_pImage = gfx::Bitmap::FromMemory(data, size).release();
        b->m_pSource = source.release();
    }
    return b;
}

void CBitmapStore::Load(CArchive& ar, WORD /*version*/) {
    int count = 0;
    ar >> count;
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
        if (length == 0)
            continue; // a picture that failed to encode: later entries move up one place
        ar.CheckAvailable(ULONGLONG(length));
        bytes.resize(size_t(length));
        ar.ReadExact(bytes.data(), bytes.size());
        m_bitmaps.push_back(CKvBitmap::FromBytes(bytes.data(), bytes.size()));
    }
}

CKvBitmap* CBitmapStore::GetAt(int index) {
    if (index < 0 || index >= int(m_bitmaps.size()))
        return nullptr;
    CKvBitmap* b = m_bitmaps[size_t(index)];
    ++b->m_nUseCount;
    return b;
}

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
        if (b->m_pImage && b->m_pSource && b->m_nUseCount > 0)
            png = b->m_pSource->SavePng();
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
        if (synth && synth->m_pBitmaps)
            synth->m_pBitmaps->Purge(deleteUnused);
    };
    calls.bitmapStoreDestroy = [](CSynth* synth) {
        delete synth->m_pBitmaps;
        synth->m_pBitmaps = nullptr;
    };
    SetEngineComponentCalls(calls);
}
