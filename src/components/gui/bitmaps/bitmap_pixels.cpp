// Set Pixel, Get Pixel, BmpToARGB, ARGBtoBmp, Colour Matrix and Colour Matrix Set.
#include "components/gui/bitmap_store.h"
#include "components/gui/bitmaps/bitmap_components.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/gfx/graphics.h"

namespace {

// Returns null for an index past the component's last input, so the pull helpers below fall back
// to a default instead of indexing out of range.
CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

int PullInt(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetInt(id) : 0;
}

gfx::Bitmap* PullBitmap(CInst* c, int in, int id) {
    CInstInput* input = In(c, in);
    return input ? input->R2L_GetBitmap(id) : nullptr;
}

void Send(CInst* c, int out, int id) {
    if (out < c->GetOutputCount())
        c->GetOutput(out)->L2R_TriggerId(id);
}

// The upper bounds are exclusive: in a bitmap 4 wide, x may be 0 to 3.
bool Inside(const gfx::Bitmap& b, int x, int y) {
    return x >= 0 && x < b.GetWidth() && y >= 0 && y < b.GetHeight();
}

} // namespace

// ==== Pixels ====================================================================================

void CInstSetPixel::L2R_TriggerId(int id, int in) {
    // Input 4 is the one that acts. The bitmap, position and colour are pulled at that moment,
    // under the same trigger id.
    if (in != 4)
        return;
    gfx::Bitmap* bitmap = PullBitmap(this, 0, id);
    if (!bitmap)
        return;
    const int x = PullInt(this, 1, id);
    const int y = PullInt(this, 2, id);
    if (!Inside(*bitmap, x, y))
        return;
    CInstInput* input = In(this, 3);
    // Without a colour, whether the input is missing or returns null, the pixel stays as it was.
    if (const gfx::ARGB* colour = input ? input->R2L_GetColor(id) : nullptr)
        bitmap->SetPixel(x, y, gfx::Color(*colour));
}

void CInstGetPixel::L2R_TriggerId(int id, int in) {
    if (in != 3)
        return;
    gfx::Bitmap* bitmap = PullBitmap(this, 0, id);
    if (!bitmap)
        return;
    const int x = PullInt(this, 1, id);
    const int y = PullInt(this, 2, id);
    // A position outside the bitmap gives opaque black, and the trigger still goes out, so
    // listeners do not keep the colour of an earlier read.
    m_colour = Inside(*bitmap, x, y) ? bitmap->GetPixel(x, y).GetValue() : 0xFF000000u;
    Send(this, 0, id);
}

// ==== Channel arrays ============================================================================

CInstBitmapToARGB::CInstBitmapToARGB(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

void CInstBitmapToARGB::L2R_TriggerId(int, int) {
    Convert();
}

void CInstBitmapToARGB::AfterLoad() {
    Convert();
}

// Pulls the picture and splits it into four arrays of w * h ints, row by row: in an image 4 wide,
// pixel (1, 2) lands at 2 * 4 + 1 = 9. Without a value the previous arrays survive; a value that
// has no image empties them. Neither case triggers the outputs.
void CInstBitmapToARGB::Convert() {
    CInstInput* input = In(this, 0);
    CKvBitmap* value = input ? input->R2L_GetKvBitmap(NextTriggerId()) : nullptr;
    if (!value)
        return;
    m_alpha.clear();
    m_red.clear();
    m_green.clear();
    m_blue.clear();
    const gfx::Bitmap* image = value->m_pImage;
    if (!image)
        return;
    const int w = image->GetWidth(), h = image->GetHeight();
    const size_t n = size_t(w) * size_t(h);
    m_alpha.resize(n);
    m_red.resize(n);
    m_green.resize(n);
    m_blue.resize(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const gfx::Color c = image->GetPixel(x, y);
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            m_alpha[i] = c.GetA();
            m_red[i] = c.GetR();
            m_green[i] = c.GetG();
            m_blue[i] = c.GetB();
        }
    // The four outputs share one id, so a receiver that skips a repeated id, as CInstARGBtoBitmap
    // does, handles the burst once.
    const int id = NextTriggerId();
    for (int out = 0; out < 4; ++out)
        Send(this, out, id);
}

// Hands out the member arrays themselves. The next Convert clears and refills them, so a caller
// that needs the old contents must copy them.
std::vector<int>* CInstBitmapToARGB::R2L_GetIntArray(int, int out) {
    switch (out) {
    case 0:
        return &m_alpha;
    case 1:
        return &m_red;
    case 2:
        return &m_green;
    case 3:
        return &m_blue;
    default:
        return nullptr;
    }
}

CInstARGBtoBitmap::~CInstARGBtoBitmap() {
    delete m_pKvBitmap;
}

void CInstARGBtoBitmap::L2R_TriggerId(int id, int) {
    if (id == m_lastId)
        return;
    m_lastId = id;
    PullInt(this, 0, id);
    PullInt(this, 1, id);
}

void CInstARGBtoBitmap::InputLinksChanged(int) {
    const int id = NextTriggerId();
    PullInt(this, 0, id);
    PullInt(this, 1, id);
}

// ==== Colour matrices ===========================================================================

CInstColourMatrix::CInstColourMatrix(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    RegisterWithSynth();
}

void CInstColourMatrix::L2R_TriggerId(int, int in) {
    if (in == 1)
        Parse();
}

void CInstColourMatrix::AfterLoad() {
    Parse();
}

// All 25 values are copied into the matrix whether or not the text matched. After a failed parse
// the entries not reached still hold numbers from earlier, while m_success is 0. Position k maps
// to row k / 5 and column k % 5, so k = 13 is row 2, column 3.
void CInstColourMatrix::Parse() {
    CInstInput* input = In(this, 0);
    const CString text = input ? input->R2L_GetString(NextTriggerId()) : CString();
    m_success = ParseColourMatrixText(text, m_values) ? 1 : 0;
    Send(this, 1, NextTriggerId());
    for (int k = 0; k < 25; ++k)
        m_matrix.m[k / 5][k % 5] = m_values[k];
    m_output = m_matrix;
}

CColourMatrix* CInstColourMatrix::R2L_GetColourMatrix(int, int out) {
    if (out != 0)
        return nullptr;
    // Copied afresh on each pull because the receiver may write through the pointer, as
    // CInstColourMatrixSet does. The parsed m_matrix stays intact, so such edits do not pile up.
    m_output = m_matrix;
    return &m_output;
}

// Changes one cell directly in the matrix that the input returned and passes the same pointer on,
// so no storage is owned here. A row or column outside 0 to 4 lets the matrix through unchanged.
CColourMatrix* CInstColourMatrixSet::R2L_GetColourMatrix(int id, int) {
    CInstInput* input = In(this, 0);
    CColourMatrix* matrix = input ? input->R2L_GetColourMatrix(id) : nullptr;
    if (!matrix)
        return nullptr;
    const int row = PullInt(this, 1, id);
    const int col = PullInt(this, 2, id);
    CInstInput* value = In(this, 3);
    const float v = value ? value->R2L_GetFloat(id) : 0.0f;
    if (row >= 0 && row < 5 && col >= 0 && col < 5)
        matrix->m[row][col] = v;
    return matrix;
}
