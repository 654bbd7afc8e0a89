// Bitmap components: the sources (file picture kept in the bitmap store, created, loaded,
// resized, saved, measured, held, arrays and look-up), pixel access and channel arrays, colour
// matrices, and the drawing components that put bitmaps on a View. GUI thread only.
#pragma once
#include <memory>
#include <vector>

#include "components/gui/bitmaps/colour_matrix.h"
#include "components/gui/draw/draw_components.h"
#include "model/inst.h"

class CKvBitmap;
class CBitmapStore;

void RegisterBitmapComponents();

// ---- Embedded picture record ---------------------------------------------------------------
// byte present (0: nothing follows), then int32 length and the picture encoded through
// "image/" + the encoder name: one of "bmp", "jpeg", "gif", "tiff", "png" exactly, else "png".
// No picture, or the name "none", writes the byte 0.
void WritePictureRecord(CArchive& ar, const gfx::Bitmap* bitmap, const CString& encoder);
// Null for an absent record, a length of 0 or bytes that do not decode. A length that is
// negative or beyond the bytes left throws an archive exception.
std::unique_ptr<gfx::Bitmap> ReadPictureRecord(CArchive& ar);
// The MIME type for an encoder name as above.
CString EncoderMimeType(const CString& encoder);

// Array indices a component accepts; others are ignored.
inline constexpr int kMaxBitmapArrayIndex = 65535;

// ---- Sources -------------------------------------------------------------------------------
// A picture file kept in the store: the only bitmap saved with the schematic (by store index).
class CInstBitmapFile : public CInst {
public:
    CInstBitmapFile(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstBitmapFile() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapFile"; }
    void L2R_TriggerId(int id, int in) override;
    gfx::Bitmap* R2L_GetBitmap(int id, int out) override;
    CKvBitmap* R2L_GetKvBitmap(int /*id*/, int /*out*/) override { return m_pKvBitmap; }
    int R2L_GetInt(int id, int out) override;
    // Out of the schematic: the store keeps the picture, the component its index.
    void Unregister() override;
    void Register() override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString GetTypeName() override { return "Bitmap"; }
    CString GetHelpText() override;

    CBitmapStore* GetStore();

    CKvBitmap* m_pKvBitmap = nullptr;
    int m_nStoreIndex = -1;
};

// A component that answers output 0 with a bitmap of its own.
class CInstBitmapHolder : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    gfx::Bitmap* R2L_GetBitmap(int /*id*/, int out) override { return out == 0 ? m_pBitmap.get() : nullptr; }
    std::unique_ptr<gfx::Bitmap> m_pBitmap;
};

class CInstBitmapCreate : public CInstBitmapHolder {
public:
    using CInstBitmapHolder::CInstBitmapHolder;
    using CInstBitmapHolder::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapCreate"; }
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Bitmap Create"; }
    CString GetHelpText() override {
        return "Used for creating a custom bitmap with a specifed width and height";
    }
};

class CInstBitmapLoad : public CInstBitmapHolder {
public:
    using CInstBitmapHolder::CInstBitmapHolder;
    using CInstBitmapHolder::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapLoad"; }
    void L2R_TriggerId(int id, int in) override;
    bool TriggerOnNewLink(int /*in*/) override { return false; }
    CString GetTypeName() override { return "Bitmap Load"; }
    CString GetHelpText() override { return "Loads a bitmap specified by an input path"; }
    std::vector<BYTE> m_fileBytes; // the last file, re-encoded as BMP
};

class CInstBitmapResize : public CInstBitmapHolder {
public:
    using CInstBitmapHolder::CInstBitmapHolder;
    using CInstBitmapHolder::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapResize"; }
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Bitmap Resize"; }
    CString GetHelpText() override { return "Resizes a Bitmap according to the specified scale factor"; }
    // A side times the scale in single precision, toward zero; 0 when not a number or too big.
    static int ScaledSide(int side, float scale);
};

class CInstBitmapSave : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapSave"; }
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Bitmap Save"; }
    CString GetHelpText() override;
};

class CInstBitmapSize : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapSize"; }
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    CString GetTypeName() override { return "Bitmap Size"; }
    CString GetHelpText() override { return "Determines the size (width and height) of a bitmap"; }
};

class CInstBitmapSH : public CInstBitmapHolder {
public:
    using CInstBitmapHolder::CInstBitmapHolder;
    using CInstBitmapHolder::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapSH"; }
    void L2R_TriggerId(int id, int in) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    CString GetTypeName() override { return "Bitmap Sample & Hold"; }
    CString GetHelpText() override { return "Holds the state of an input bitmap when it receives a trigger"; }
};

// Both arrays: entries may be empty and keep their positions through saving and loading.
class CInstBitmapArrayBase : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    ~CInstBitmapArrayBase() override { Clear(); }
    std::vector<gfx::Bitmap*>* R2L_GetBitmapArray(int /*id*/, int /*out*/) override { return &m_bitmaps; }
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;
    void Clear();
    // Deletes the entry at index, growing the array with empty entries to reach it; false for
    // an index outside 0..kMaxBitmapArrayIndex.
    bool MakeRoom(int index);

    std::vector<gfx::Bitmap*> m_bitmaps; // owned; entries may be null
};

class CInstBitmapArray : public CInstBitmapArrayBase {
public:
    using CInstBitmapArrayBase::CInstBitmapArrayBase;
    using CInstBitmapArrayBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapArray"; }
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Bitmap Array from File"; }
    CString GetHelpText() override {
        return "Stores an array of bitmaps. Bitmaps are inserted by loading them from a file";
    }
    std::vector<BYTE> m_fileBytes; // the last file, re-encoded as PNG
};

class CInstBitmapArray2 : public CInstBitmapArrayBase {
public:
    using CInstBitmapArrayBase::CInstBitmapArrayBase;
    using CInstBitmapArrayBase::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapArray2"; }
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Bitmap Array from Bitmap"; }
    CString GetHelpText() override { return "Collection of bitmaps that can be set one by one by index"; }
};

class CInstBitmapGetAt : public CInstBitmapHolder {
public:
    CInstBitmapGetAt(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    using CInstBitmapHolder::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapGetAt"; }
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    CString GetTypeName() override { return "Bitmap Get At"; }
    CString GetHelpText() override { return "Extracts a bitmap from an array of bitmaps"; }

private:
    // Takes the entry; false when there is none to take.
    bool Take(int id);
};

// ---- Pixels, channels, colour matrices -----------------------------------------------------
class CInstSetPixel : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstSetPixel"; }
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Set Pixel"; }
    CString GetHelpText() override {
        return "Sets the colour of the pixel at coordinates x,y to the specified colour";
    }
};

class CInstGetPixel : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstGetPixel"; }
    void L2R_TriggerId(int id, int in) override;
    gfx::ARGB* R2L_GetColor(int /*id*/, int /*out*/) override { return &m_colour; }
    CString GetTypeName() override { return "Get Pixel"; }
    CString GetHelpText() override { return "Get colour of pixel at coordinates x,y"; }
    gfx::ARGB m_colour = 0xFF000000u;
};

class CInstBitmapToARGB : public CInst {
public:
    CInstBitmapToARGB(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapToARGB"; }
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    bool TriggerOnNewLink(int /*in*/) override { return false; }
    // Outputs 0 to 3: alpha, red, green, blue of the last conversion.
    std::vector<int>* R2L_GetIntArray(int id, int out) override;
    CString GetTypeName() override { return "BmpToARGB"; }
    void Convert();
    std::vector<int> m_alpha, m_red, m_green, m_blue;
};

// Builds no bitmap: it only follows its inputs.
class CInstARGBtoBitmap : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    ~CInstARGBtoBitmap() override;
    const char* GetRuntimeClassName() const override { return "CInstARGBtoBitmap"; }
    void L2R_TriggerId(int id, int in) override;
    void InputLinksChanged(int in) override;
    bool TriggerOnNewLink(int /*in*/) override { return false; }
    CKvBitmap* R2L_GetKvBitmap(int /*id*/, int /*out*/) override { return m_pKvBitmap; }
    CString GetTypeName() override { return "ARGBtoBmp"; }
    CKvBitmap* m_pKvBitmap = nullptr;
    int m_lastId = -1;
};

class CInstColourMatrix : public CInst {
public:
    CInstColourMatrix(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstColourMatrix"; }
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    CColourMatrix* R2L_GetColourMatrix(int id, int out) override;
    bool R2L_GetBoolean(int /*id*/, int out) override { return out == 1 && m_success; }
    CString GetTypeName() override { return "Colour Matrix"; }
    CString GetHelpText() override {
        return "Creates a Colour Matrix from a string of comma separated matrix entries";
    }
    void Parse();

    float m_values[25] = {}; // this component's value table: the numbers of its parses
    CColourMatrix m_matrix;
    CColourMatrix m_output;
    BYTE m_success = 0;
};

class CInstColourMatrixSet : public CInst {
public:
    using CInst::CInst;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstColourMatrixSet"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    CColourMatrix* R2L_GetColourMatrix(int id, int out) override;
    CString GetTypeName() override { return "Colour Matrix Set"; }
    CString GetHelpText() override {
        return "Sets a single element of a colour matrix to a particular value";
    }
};

// ---- Drawing -------------------------------------------------------------------------------
// Bitmap Draw (alpha) and Bitmap Draw Transform (colour matrix).
class CInstDrawBitmap : public CInstDrawPrimitive {
public:
    CInstDrawBitmap(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool transform)
        : CInstDrawPrimitive(synth, parent, symbol, x, y), m_transform(transform) {}
    using CInstDrawPrimitive::L2R_TriggerId;
    const char* GetRuntimeClassName() const override {
        return m_transform ? "CInstDrawBitmapRC" : "CInstDrawBitmap";
    }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    CString GetTypeName() override { return m_transform ? "Bitmap Draw Transform" : "Bitmap Draw"; }
    CString GetHelpText() override;

protected:
    void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) override;

private:
    bool m_transform;
};

class CInstDrawBitmapArea : public CInstDrawPrimitive {
public:
    using CInstDrawPrimitive::CInstDrawPrimitive;
    using CInstDrawPrimitive::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstDrawBitmapArea"; }
    void L2R_TriggerId(int /*id*/, int /*in*/) override {}
    CString GetTypeName() override { return "Bitmap Area"; }
    CString GetHelpText() override;

protected:
    void Paint(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord) override;
};

class CInstBitmapToView : public CInstBitmapHolder {
public:
    using CInstBitmapHolder::CInstBitmapHolder;
    using CInstBitmapHolder::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstBitmapToView"; }
    void L2R_TriggerId(int id, int in) override;
    CString GetTypeName() override { return "Draw to Bitmap"; }
    CString GetHelpText() override { return "Allows you to draw onto a bitmap."; }
};

// Pixels per grid square at 100 % ("Default Zoom"; 8 when unset).
float DefaultZoom();
