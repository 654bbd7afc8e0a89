// Bitmap values shared between components and the store that keeps them: one store per engine
// (the pictures saved with the schematic) and one for the process. GUI thread only.
#pragma once
#include <memory>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CArchive;
class CSynth;
namespace gfx {
class Bitmap;
}

class CKvBitmap {
public:
    CKvBitmap() = default;
    ~CKvBitmap();
    CKvBitmap(const CKvBitmap&) = delete;
    CKvBitmap& operator=(const CKvBitmap&) = delete;

    // Decodes PNG (or any format the decoder takes); a picture that does not decode stays empty.
    static CKvBitmap* FromBytes(const BYTE* data, size_t size);

    int m_nWidth = 0;
    int m_nHeight = 0;
    CString m_strPath;
    gfx::Bitmap* m_pImage = nullptr;  // the drawable copy
    gfx::Bitmap* m_pSource = nullptr; // the decoded source
    int m_nUseCount = 0;
};

class CBitmapStore {
public:
    CBitmapStore() = default;
    ~CBitmapStore() { DeleteAll(); }
    CBitmapStore(const CBitmapStore&) = delete;
    CBitmapStore& operator=(const CBitmapStore&) = delete;

    // Reads the store block (int32 count, then per entry an int32 length and that many bytes) and
    // appends one bitmap per non-empty entry with use count 0. Damaged blocks throw an archive
    // exception before anything past the data is read.
    void Load(CArchive& ar, WORD version);
    // Takes the bitmap at index (use count + 1); null past the end.
    CKvBitmap* GetAt(int index);
    // Drops every bitmap nobody uses; deletes them when asked.
    void Purge(bool deleteUnused);
    void DeleteAll();
    // Around a schematic save: keep the list, purge it without deleting; EndSave puts it back.
    void BeginSave();
    void EndSave();
    // The store block: int32 count, then per bitmap its PNG bytes (length 0 without picture).
    void Save(CArchive& ar);
    // Position of the bitmap in the list; 0 when absent.
    int IndexOf(const CKvBitmap* bitmap) const;

    int GetCount() const { return int(m_bitmaps.size()); }

    std::vector<CKvBitmap*> m_bitmaps; // owned; position = store index
    std::vector<CKvBitmap*> m_saved;   // the list as it was before BeginSave
};

// The store of the components that have no engine; emptied when the application exits.
extern CBitmapStore g_bitmapFileStore;

// The engine's own store, made on first use; deleted with the engine.
CBitmapStore* GetSynthBitmapStore(CSynth* synth);
// Plugs Load, Purge and the store's deletion into the engine's calls; once at start-up.
void InstallBitmapStoreCalls();
