/*
 * Holds one ARGB colour that is drawn as a swatch, pulled by links and changed by a modal chooser,
 * by the editor's items, by the bound property module or by loading. A dialog choice is stored
 * first, then triggered downstream, then reported to the schematic window as an undo record. Calls
 * that tell the property module raise m_tellingProperty, which makes PropertyTrigger ignore the
 * echo. The second half builds and registers the small module that stands for the property.
 */
#include "components/gui/controls/colour_component.h"

#include "engine/runtime_view.h"
#include "engine/synth.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/resources.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/colour_chooser.h"

namespace {

// ARGB keeps red in bits 16 to 23 and a COLORREF keeps it in the low byte, so 0xFF102030 becomes
// 0x00302010. Alpha is dropped.
DWORD ToRgb(gfx::ARGB c) {
    return RGB(BYTE(c >> 16), BYTE(c >> 8), BYTE(c));
}

// The result is opaque, so a colour that comes back from the dialog or an undo has alpha 255
// whatever it had before.
gfx::ARGB FromRgb(DWORD rgb) {
    return gfx::Color::MakeARGB(255, GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

} // namespace

CInstColour::~CInstColour() {
    *m_alive = false;
    // The chooser lives on the stack of MouseEvent, so it is closed here and not deleted.
    if (m_pChooser)
        m_pChooser->Close();
}

// The pointer leads to the live member: it shows later changes and is valid only as long as the
// component.
gfx::ARGB* CInstColour::R2L_GetColor(int, int) {
    return &m_colour;
}

// The same rectangle as in DrawSwatch, in grid units from the component's corner: 1.25 + 2.5 =
// 3.75 and 2 + 2 = 4. Change both together.
bool CInstColour::MouseClick(float x, float y) {
    return x >= 1.25f && x <= 3.75f && y >= 2.0f && y <= 4.0f;
}

void CInstColour::MouseEvent(MouseEventRecord* record) {
    // One dialog at a time: a press while it is up would stack a second one.
    if (!record || record->kind != kMouseLeftDown || m_pChooser)
        return;
    // The window is asked before the value can change: during a save it refuses, and says so.
    if (CSynth* synth = GetSynth(); synth && !synth->AllowsUserChange(this))
        return;
    const DWORD old = ToRgb(m_colour);
    CColourChooser chooser;
    m_pChooser = &chooser;
    // The local copy keeps the flag readable if the component is deleted during DoModal. It has to
    // be tested before any member is touched.
    const std::shared_ptr<bool> alive = m_alive;
    COLORREF chosen = old;
    const bool ok = chooser.DoModal(old, &chosen);
    if (!*alive)
        return;
    // Cleared before the cancel test, or a cancelled dialog would block every later click.
    m_pChooser = nullptr;
    if (!ok)
        return;
    m_colour = FromRgb(chosen);
    // The new colour is already stored, so whoever pulls it in answer to this trigger gets the new
    // value.
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    if (CWnd* window = synth->m_pView ? synth->m_pView->GetWnd() : nullptr) {
        NMCOLOURCHANGE notice;
        notice.hdr.hwndFrom = nullptr;
        notice.hdr.idFrom = kColourChangeNotifyId;
        notice.hdr.code = kColourChangeNotifyCode;
        notice.component = this;
        notice.oldColour = old;
        notice.newColour = ToRgb(m_colour);
        notice.flag = 1;
        window->SendNotify(kColourChangeNotifyId, &notice.hdr);
    }
    if (GetParent() && GetParent() == synth->m_pCurrentModule)
        synth->RequestRedraw(RedrawRequest{});
}

void CInstColour::SetEditItems(CPtrArray* items) {
    if (!items || items->GetSize() == 0 || !items->GetAt(0))
        return;
    // The first item points to a red-green-blue DWORD, not to an ARGB value.
    m_colour = FromRgb(*static_cast<const DWORD*>(items->GetAt(0)));
    m_tellingProperty = 1;
    CInstProperty::SetEditItems(items);
    m_tellingProperty = 0;
}

void CInstColour::UpdatePropertyBinding() {
    m_tellingProperty = 1;
    CInstProperty::UpdatePropertyBinding();
    m_tellingProperty = 0;
}

void CInstColour::PropertySend() {
    m_tellingProperty = 1;
    CInstProperty::PropertySend();
    m_tellingProperty = 0;
}

// A wave is handled once per id. The id is stored before the output fires, so a wave that loops
// back with the same id stops here.
void CInstColour::PropertyTrigger(int id, BYTE) {
    if (!m_pBinding || id == m_lastTriggerId || m_tellingProperty)
        return;
    m_lastTriggerId = id;
    // With no colour from the binding the present one stays, but the trigger still goes on.
    if (const gfx::ARGB* c = m_pBinding->GetModuleColour(id))
        m_colour = *c;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
    CSynth* synth = GetSynth();
    if (synth && GetParent() && GetParent() == synth->m_pCurrentModule) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

void CInstColour::PropertyLoad() {
    // The resource has to be registered before the module is loaded from it.
    RegisterColourModuleResource();
    LoadPropertyModule(kColourModuleResource);
}

void CInstColour::DrawSwatch(gfx::Graphics* g, float x, float y, float z) {
    if (!g)
        return;
    const float left = x + 1.25f * z, top = y + 2.0f * z, w = 2.5f * z, h = 2.0f * z, c = 0.5f * z;
    const gfx::ARGB shadow = 0x80808080u;
    // The half-transparent shadow goes first so that the swatch covers it. At z = 10 the swatch is
    // 25 by 20 pixels and the shadow lies 3 pixels right and down.
    FillRoundRectColor(g, &shadow, left + 0.3f * z, top + 0.3f * z, w, h, c);
    FillRoundRectColor(g, &m_colour, left, top, w, h, c);
}

void CInstColour::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    CInstProperty::Draw(g, zoom, a, b);
    DrawSwatch(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
}

void CInstColour::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    CInstProperty::DrawFace(g, x, y, scale);
    DrawSwatch(g, x, y, scale);
}

void CInstColour::SaveData(CArchive& ar) {
    CInstProperty::SaveData(ar);
    const gfx::Color c(m_colour);
    // LoadData reads the four bytes in this same order: alpha, red, green, blue.
    ar << c.GetA() << c.GetR() << c.GetG() << c.GetB();
}

void CInstColour::LoadData(CArchive& ar, WORD version) {
    // Streams below 59 hold just the property flag here. From 54 to 58 the binding follows the
    // colour bytes, and below 54 there is none, so a property gets a new one. Version 56 thus
    // reads flag, four bytes, binding.
    if (version < 59)
        ar >> m_isProperty;
    else
        CInstProperty::LoadData(ar, version);
    BYTE a = 0, r = 0, g = 0, b = 0;
    ar >> a >> r >> g >> b;
    m_colour = gfx::Color::MakeARGB(a, r, g, b);
    if (version >= 54 && version < 59)
        LoadBinding(ar, version);
    else if (version < 54 && m_isProperty)
        CreateBinding();
}

// ==== The "Colour" property module ================================================================

namespace {

constexpr WORD kModuleSymbolId = 1;
constexpr WORD kModuleInputColour = 80;
constexpr WORD kModuleOutputColour = 81;

std::vector<BYTE> g_colourResource;
ResourceEntry g_colourEntry;

} // namespace

std::vector<BYTE> MakeColourModuleResource() {
    auto module = std::make_unique<CInstCustom>(nullptr, nullptr, GetSymbolById(kModuleSymbolId), 0, 0);
    module->m_caption = "Colour";
    CInstCustom* m = module.get();
    CInst* input = m->CreateInstance(nullptr, m, kModuleInputColour, 2, 2);
    CInst* output = m->CreateInstance(nullptr, m, kModuleOutputColour, 12, 2);
    if (!input || !output) {
        // Neither instance has been added to the module's contents yet, so both are deleted by
        // hand; deleting a null pointer does nothing.
        delete input;
        delete output;
        throw CArchiveException(CArchiveException::badClass, "Colour: a component type is missing");
    }
    m->GetContents()->AddInst(input);
    m->GetContents()->AddInst(output);
    auto* link = new CLink(m);
    link->SetOutput(input->GetOutput(0));
    link->SetInput(output->GetInput(0));
    m->GetContents()->AddLink(link);
    // Both ends are told only after the link is complete and part of the contents.
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
    m->ArrangeConnectors();
    return MakeModuleResource(m);
}

void RegisterColourModuleResource() {
    // Repeated calls end here, so each property load may call this.
    if (!FindResourceData(CInstColour::kColourModuleResource, kModuleResourceType).empty())
        return;
    try {
        g_colourResource = MakeColourModuleResource();
    } catch (const std::exception& e) {
        // Without the resource the property module stays empty.
        AfxMessageBox(e.what(), MB_OK);
        return;
    }
    // The entry points into g_colourResource, so the vector must not be resized or freed after
    // this; that is why both have static lifetime.
    g_colourEntry = {CInstColour::kColourModuleResource, kModuleResourceType, g_colourResource.data(),
                     g_colourResource.size()};
    RegisterResources(std::span<const ResourceEntry>(&g_colourEntry, 1));
}
