/*
 * Sends a trigger from output 0, either with a fresh id when the button is pressed or with the id
 * that arrives from its property module. That module is built here in memory from ordinary
 * components, serialized to bytes and registered as a resource, and PropertyLoad registers it
 * before loading it. The registered entry points into a buffer at namespace scope, so the buffer
 * has to stay unchanged once registration is done.
 */
#include "components/gui/controls/trigger_button.h"

#include <memory>

#include "components/gui/gui_object.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_resource.h"
#include "model/mouse_event.h"
#include "model/symbol_table.h"
#include "model/wireless_link.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/resources.h"

bool CInstButtonTrigger::MouseClick(float x, float y) {
    return x >= 1.0f && x <= 3.0f && y >= 2.0f && y <= 4.0f;
}

void CInstButtonTrigger::MouseEvent(MouseEventRecord* record) {
    if (record && record->kind == kMouseLeftDown && GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
}

// The id of the arriving wave is passed on unchanged, so receivers see the same wave and not a
// second one.
void CInstButtonTrigger::PropertyTrigger(int id, BYTE /*kind*/) {
    if (m_pBinding && GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

void CInstButtonTrigger::PropertyLoad() {
    RegisterPushButtonModuleResource();
    LoadPropertyModule(kPushButtonResource);
}

// Data of version 58 or lower holds nothing to read for this component, so the archive position
// must not move.
void CInstButtonTrigger::LoadData(CArchive& ar, WORD version) {
    if (version > 58)
        CInstProperty::LoadData(ar, version);
}

// ==== The "PushButton" property module ============================================================

namespace {

constexpr WORD kModuleSymbolId = 1;
constexpr WORD kMouseAreaId = 65;
constexpr WORD kLeftDownId = 89;
constexpr WORD kGuiObjectId = 146;
constexpr WORD kTriggerModuleOutputId = 113;
constexpr WORD kViewAreaId = 420;

CInst* AddTo(CInstCustom* module, WORD typeId, BYTE x, BYTE y) {
    // The null first argument means no engine: the component exists just to be serialized.
    CInst* c = module->CreateInstance(nullptr, module, typeId, x, y);
    if (!c)
        throw CArchiveException(CArchiveException::badClass, "PushButton: a component type is missing");
    module->GetContents()->AddInst(c);
    return c;
}

void LinkIn(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
    auto* link = new CLink(module);
    link->SetOutput(from->GetOutput(out));
    link->SetInput(to->GetInput(in));
    module->GetContents()->AddLink(link);
    // Both ends are told after the link is complete and in the contents, so each finds its final
    // set of links.
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
}

std::vector<BYTE> g_pushButtonResource;
ResourceEntry g_pushButtonEntry;

} // namespace

std::vector<BYTE> MakePushButtonModuleResource() {
    auto module = std::make_unique<CInstCustom>(nullptr, nullptr, GetSymbolById(kModuleSymbolId), 0, 0);
    module->m_caption = "PushButton";
    CInstCustom* m = module.get();
    CInst* receiver = AddTo(m, kWirelessInTypeId, 2, 2);
    receiver->m_caption = "Properties";
    // The output type is set before LinkIn connects this output to the GUI object.
    receiver->SetOutputType(0, ctView);
    auto* gui = static_cast<CInstGuiObject*>(AddTo(m, kGuiObjectId, 10, 2));
    gui->SetArea(0.0f, 0.0f, 6.0f, 2.0f, false);
    CInst* viewArea = AddTo(m, kViewAreaId, 18, 8);
    CInst* mouseArea = AddTo(m, kMouseAreaId, 26, 2);
    CInst* leftDown = AddTo(m, kLeftDownId, 34, 2);
    CInst* output = AddTo(m, kTriggerModuleOutputId, 42, 6);
    LinkIn(m, receiver, 0, gui, 0);
    LinkIn(m, gui, 0, viewArea, 0);
    LinkIn(m, gui, 0, mouseArea, 0);
    LinkIn(m, viewArea, 0, mouseArea, 1);
    LinkIn(m, mouseArea, 0, leftDown, 0);
    LinkIn(m, leftDown, 2, output, 0);
    m->ArrangeConnectors();
    return MakeModuleResource(m);
}

void RegisterPushButtonModuleResource() {
    // A failed build registers nothing, so the next call gets past this test and tries again.
    if (!FindResourceData(CInstButtonTrigger::kPushButtonResource, kModuleResourceType).empty())
        return;
    try {
        g_pushButtonResource = MakePushButtonModuleResource();
    } catch (const std::exception& e) {
        // Without the resource the button's property module stays empty.
        AfxMessageBox(e.what(), MB_OK);
        return;
    }
    // Taken after the vector has its final bytes, since assigning to it can move its storage and
    // leave data() stale.
    g_pushButtonEntry = {CInstButtonTrigger::kPushButtonResource, kModuleResourceType,
                         g_pushButtonResource.data(), g_pushButtonResource.size()};
    RegisterResources(std::span<const ResourceEntry>(&g_pushButtonEntry, 1));
}
