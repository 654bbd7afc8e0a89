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

// Decodes a picture file. Null when no file is there; a file that is there but does not decode
// (damaged, truncated, too large, not a picture) gives null and one message naming the file.
std::unique_ptr<gfx::Bitmap> DecodePictureFile(const CString& path);
// True when a file matches the path.
bool PictureFileExists(const CString& path);

class CKvBitmap {
public:
    CKvBitmap() = default;
    // Loads the file (see LoadFromFile); use count 0.
    explicit CKvBitmap(const CString& path);
    // Adopts the image as the drawable copy; no source, empty path.
    explicit CKvBitmap(gfx::Bitmap* image);
    ~CKvBitmap();
    CKvBitmap(const CKvBitmap&) = delete;
    CKvBitmap& operator=(const CKvBitmap&) = delete;

    // Decodes PNG (or any format the decoder takes) into the source and its premultiplied
    // drawable copy; a picture that does not decode stays empty.
    static CKvBitmap* FromBytes(const BYTE* data, size_t size);

    // Does nothing when no file matches m_strPath; else the file's picture, re-encoded as PNG,
    // becomes the source and its premultiplied copy the drawable image.
    void LoadFromFile();
    // Both have a drawable image and the two, composited over opaque white, have equal pixels.
    bool IsEqual(const CKvBitmap* other) const;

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

    // Null when no file matches the path or the file does not decode; else Add of its picture.
    CKvBitmap* AddFromFile(const CString& path);
    // Keeps a stored equal bitmap instead of the given one (which is deleted), else appends it;
    // the result's use count goes up. Null in, null out.
    CKvBitmap* Add(CKvBitmap* bitmap);
    // One user less. True when the count reached 0; the bitmap is then deleted when asked and the
    // program runs as an exported or stand-alone player. False when it is not stored.
    bool Release(CKvBitmap* bitmap, bool deleteUnused);
    // The first stored bitmap equal to the given one.
    CKvBitmap* FindEqual(const CKvBitmap* bitmap) const;

    // Reads the store block (int32 count, then per entry an int32 length and that many bytes)
    // and appends one bitmap per entry with use count 0; an entry without picture keeps its
    // place as an empty bitmap, so later indices hold. Versions up to 78 have no block: nothing
    // is read. Damaged blocks throw an archive exception before anything past the data is read.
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

// The engine's own store, made on first use; deleted with the engine. The process-wide store
// without an engine.
CBitmapStore* GetSynthBitmapStore(CSynth* synth);
// Plugs Load, Purge and the store's deletion into the engine's calls; once at start-up.
void InstallBitmapStoreCalls();
