/*
 * Runs the components that open windows: triggers arrive on an input, are moved to the GUI thread
 * if needed, and then show a modeless dialog or run a modal loop inside the trigger. A modal
 * dialog object lives on the trigger's stack, and the component points to it only while it is up.
 * The destructor clears the shared m_alive flag and ends the dialog; the trigger tests its own
 * copy of the flag before touching the component again. The custom dialog passes paint and mouse
 * events up its View output, while the colour dialog sends its result to its outputs.
 */
#include "components/gui/controls/dialog_components.h"

#include "catalogue/component_factory.h"
#include "components/gui/controls/plugin_dialogs.h"
#include "components/gui/gui_object.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "model/schematic_standing.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/application.h"
#include "platform/ui/colour_chooser.h"
#include "platform/ui/html_dialog.h"
#include "platform/ui/modal_loop.h"

namespace {

CInstInput* In(CInst* c, int i) {
    return i < c->GetInputCount() ? c->GetInput(i) : nullptr;
}

CInstOutput* Out(CInst* c, int i) {
    return i < c->GetOutputCount() ? c->GetOutput(i) : nullptr;
}

void Send(CInst* c, int out, int id) {
    if (CInstOutput* o = Out(c, out))
        o->L2R_TriggerId(id);
}

// The lambda captures nothing, so each T gets its own plain factory function; it returns a new
// object that the caller takes over.
template <class T> void Register(const char* name) {
    RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
        return new T(a.synth, a.parent, a.symbol, a.x, a.y);
    });
}

// Windows live on the GUI thread: a trigger from another thread (MIDI dispatch) is handed there
// and dropped when the component is gone by then, or taken out of the schematic (kept for undo).
template <class T> bool PostedToGuiThread(T* c, const std::shared_ptr<bool>& alive, int id, int in) {
    // False lets the caller go on in place; true means the trigger was handed over and the caller
    // must return at once. Being on the GUI thread is not enough, since a modal loop must also be
    // allowed at this point.
    if (IsGuiThread() && ModalLoopAllowed())
        return false;
    // The dialog's loop runs on the GUI thread, outside the audio lock.
    RunModalOnGuiThread(alive, [c, alive, id, in] {
        // The flag is tested first because c may already be deleted, and StandsInSchematic needs a
        // live component.
        if (*alive && StandsInSchematic(c))
            c->L2R_TriggerId(id, in);
    });
    return true;
}

// A plain function, so that it can be set as the dialog's painter; an owner of another class, or
// none, paints nothing.
void PaintCustomDialog(CInst* owner, gfx::Graphics* g, int width, int height) {
    if (auto* dialog = dynamic_cast<CInstCustomDlg*>(owner))
        dialog->Paint(g, width, height);
}

} // namespace

// ==== DHtml Dialog ==============================================================================

CInstDHtmlDialog::CInstDHtmlDialog(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y), m_pDialog(new CKvDHtmlDialog) {
    m_pDialog->Create();
}

CInstDHtmlDialog::~CInstDHtmlDialog() {
    *m_alive = false;
    if (m_pDialog) {
        m_pDialog->CloseWindow();
        delete m_pDialog;
    }
}

void CInstDHtmlDialog::L2R_TriggerId(int id, int in) {
    // The input number is tested first, so triggers on other inputs are never posted. A posted
    // trigger pulls its text later, when it runs on the GUI thread.
    if (in != 1 || PostedToGuiThread(this, m_alive, id, in))
        return;
    CInstInput* textIn = In(this, 0);
    const CString text = textIn ? textIn->R2L_GetString(NextTriggerId()) : CString();
    if (!m_pDialog) {
        m_pDialog = new CKvDHtmlDialog;
        m_pDialog->Create();
    }
    m_pDialog->ShowWindow(true);
    m_pDialog->SetText(text);
}

// ==== Custom Dialog =============================================================================

CInstCustomDlg::~CInstCustomDlg() {
    *m_alive = false;
    if (!m_pDialog)
        return;
    // Deleted while the dialog's loop runs: nothing reaches this component any more.
    if (m_pDialogSynth && m_pDialogSynth->m_pModalDialog == m_pDialog)
        m_pDialogSynth->m_pModalDialog = nullptr;
    // The dialog object belongs to the trigger's stack, so it is cut off from its owner and told
    // to end, not deleted.
    m_pDialog->m_pOwner = nullptr;
    m_pDialog->EndDialog(IDCANCEL);
}

// PostedToGuiThread stands before the m_pDialog test, so that pointer is read only once the
// trigger is on the GUI thread.
void CInstCustomDlg::L2R_TriggerId(int id, int in) {
    // A second Show while the dialog is up would stack a dialog this component cannot close.
    if (in != 3 || PostedToGuiThread(this, m_alive, id, in) || m_pDialog)
        return;
    CKvCustomDlg::SetOwnerPainter(&PaintCustomDialog);
    CKvCustomDlg dialog;
    dialog.m_pOwner = this;
    m_pDialog = &dialog;
    // The engine is remembered so that the destructor clears the entry in the same engine that was
    // given the dialog.
    m_pDialogSynth = GetSynth();
    if (m_pDialogSynth)
        m_pDialogSynth->m_pModalDialog = &dialog;
    // DoModal may return after the component is gone; this copy of the flag outlives it.
    const std::shared_ptr<bool> alive = m_alive;
    dialog.DoModal();
    if (!*alive)
        return;
    // Cleared only if the engine still lists this dialog, so an entry set by another one is left
    // alone.
    if (m_pDialogSynth && m_pDialogSynth->m_pModalDialog == &dialog)
        m_pDialogSynth->m_pModalDialog = nullptr;
    m_pDialogSynth = nullptr;
    m_pDialog = nullptr;
}

void CInstCustomDlg::Paint(gfx::Graphics* g, int, int) {
    CInstOutput* view = Out(this, 0);
    if (!g || !view)
        return;
    g->SetSmoothingMode(gfx::SmoothingMode::HighQuality);
    g->SetTextRenderingHint(gfx::TextRenderingHint::AntiAlias);
    // Grid units are multiplied by kScale from the corner: a panel item at (3, 2) lands at pixel
    // (24, 16).
    view->L2R_TriggerId(NextTriggerId(), g, 0.0f, 0.0f, kScale, nullptr, nullptr);
}

void CInstCustomDlg::MouseEvent(MouseEventRecord* record) {
    CInstOutput* view = Out(this, 0);
    if (!record || !view)
        return;
    record->moduleGui = this;
    view->L2R_TriggerId(NextTriggerId(), record);
}

bool CInstCustomDlg::MouseClick(float x, float y) {
    CInstOutput* view = Out(this, 0);
    CHitWave wave(NextTriggerId());
    // True when something on the panel takes the hit; an unconnected or missing view gives no hit
    // of its own.
    return view && view->L2R_TriggerId(BYTE(0), &wave, x, y);
}

// Converts an area from grid units to dialog pixels in place, so a width of 2.5 becomes 20. No
// offset is added because Paint draws from the origin. If a pointer is null, nothing is changed.
bool CInstCustomDlg::R2L_GetWndArea(int, float* x, float* y, float* w, float* h, int) {
    if (!x || !y || !w || !h)
        return false;
    *x *= kScale;
    *y *= kScale;
    *w *= kScale;
    *h *= kScale;
    return true;
}

void CInstCustomDlg::R2L_Redraw(int, int) {
    // A wave from another thread (a Redraw of the panel) repaints the dialog on the GUI thread.
    RunOnGuiThread(m_alive, [this] {
        // Tested when the call runs, not when it is queued, since the dialog may have closed in
        // between.
        if (m_pDialog)
            m_pDialog->InvalidateAll();
    });
}

// The region is ignored and the whole dialog is repainted.
void CInstCustomDlg::R2L_RedrawRegion(int id, const gfx::GraphicsPath*, int out) {
    R2L_Redraw(id, out);
}

// ==== Colour Dialog =============================================================================

CInstColourDialog::~CInstColourDialog() {
    *m_alive = false;
    if (m_pChooser)
        m_pChooser->Close();
}

// Inputs 0 and 2 both fetch the starting colour into m_argb; input 2 stops there. The chosen
// colour in m_colour changes only when the dialog is confirmed.
void CInstColourDialog::L2R_TriggerId(int id, int in) {
    if ((in != 0 && in != 2) || PostedToGuiThread(this, m_alive, id, in))
        return;
    if (CInstInput* setIn = In(this, 2))
        if (const gfx::ARGB* colour = setIn->R2L_GetColor(id))
            m_argb = *colour;
    // A second open while the dialog is up would stack a dialog this component cannot close.
    if (in != 0 || m_pChooser)
        return;
    // The window is asked before the value can change: during a save it refuses, and says so.
    if (CSynth* synth = GetSynth(); synth && !synth->AllowsUserChange(this))
        return;
    // Reorders the channels and drops alpha: 0xFF336699 becomes 0x00996633.
    const COLORREF initial = RGB(BYTE(m_argb >> 16), BYTE(m_argb >> 8), BYTE(m_argb));
    CColourChooser chooser;
    m_pChooser = &chooser;
    const std::shared_ptr<bool> alive = m_alive;
    COLORREF chosen = initial;
    const bool ok = chooser.DoModal(initial, &chosen);
    if (!*alive)
        return;
    // Reset before the cancel branch, so that the dialog can be opened again after either result.
    m_pChooser = nullptr;
    if (!ok) {
        // Cancel fires output 2 alone; a choice fires outputs 0 and 1.
        Send(this, 2, id);
        return;
    }
    // The undo record needs the last chosen colour, which can differ from the one the dialog
    // opened with.
    const COLORREF previous = m_colour;
    m_colour = chosen;
    // The editor window records the choice as an undo step.
    if (CSynth* synth = GetSynth(); synth && synth->m_pView)
        synth->m_pView->RecordColourDialogChange(this, previous, chosen, true);
    Send(this, 0, id);
    Send(this, 1, id);
    if (CSynth* synth = GetSynth()) {
        RedrawRequest request;
        request.updateNavigator = 1;
        synth->RequestRedraw(request);
    }
}

gfx::ARGB* CInstColourDialog::R2L_GetColor(int, int) {
    BYTE alpha = 255;
    CInstInput* alphaIn = In(this, 1);
    // Alpha is read only from a linked input and cut to its low byte, so 128 stays 128 and 256
    // becomes 0.
    if (alphaIn && alphaIn->GetLinkCount() > 0)
        alpha = BYTE(alphaIn->R2L_GetInt(NextTriggerId()));
    m_argb = gfx::Color::MakeARGB(alpha, GetRValue(m_colour), GetGValue(m_colour), GetBValue(m_colour));
    // Points to a member that the next pull or trigger overwrites, so the value should be used at
    // once.
    return &m_argb;
}

void CInstColourDialog::SaveData(CArchive& ar) {
    // Red, green and blue only. m_argb is not stored; R2L_GetColor rebuilds it from m_colour.
    ar << GetRValue(m_colour) << GetGValue(m_colour) << GetBValue(m_colour);
}

void CInstColourDialog::LoadData(CArchive& ar, WORD) {
    BYTE r = 0, g = 0, b = 0;
    ar >> r >> g >> b;
    m_colour = RGB(r, g, b);
}

// Sets the colour without firing an output.
void CInstColourDialog::SetEditItems(CPtrArray* items) {
    if (items && items->GetSize() > 0 && items->GetAt(0))
        m_colour = *static_cast<const DWORD*>(items->GetAt(0));
}

// ==== Tooltip Help ==============================================================================

CString CInstMHelp::GetHelpText() {
    // The doubled backslashes show the characters \n to the user, while the single ones break the
    // lines of this text.
    return "Allows you to add help text for your module. This appears as a tooltip when you hover over a "
           "component\n"
           "Start with the title then add \\n before writing the text. Use \\n subsequently to start a new "
           "paragraph";
}

// Each name equals what the class returns from GetRuntimeClassName, so keep the two the same.
void RegisterDialogComponents() {
    Register<CInstDHtmlDialog>("CInstDHtmlDialog");
    Register<CInstCustomDlg>("CInstCustomDlg");
    Register<CInstColourDialog>("CInstColourDialog");
    Register<CInstMHelp>("CInstMHelp");
}
