#include "model/module_resource.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/schematic_stream.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/file_replace.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"
#include "platform/base/resources.h"

namespace {

constexpr short kModuleSymbolId = 1;

// Holds the engine's schematic-loading flag clear, so the module's components finish at once.
class CLoadingFlagClear {
public:
    explicit CLoadingFlagClear(CSynth* synth) : m_pSynth(synth) {
        if (m_pSynth) {
            m_saved = m_pSynth->m_collectAfterLoad;
            m_pSynth->m_collectAfterLoad = 0;
        }
    }
    ~CLoadingFlagClear() {
        if (m_pSynth)
            m_pSynth->m_collectAfterLoad = m_saved;
    }
    CLoadingFlagClear(const CLoadingFlagClear&) = delete;
    CLoadingFlagClear& operator=(const CLoadingFlagClear&) = delete;

private:
    CSynth* m_pSynth;
    BYTE m_saved = 0;
};

// What a failed load left in the module goes; the module is empty again.
void ClearModule(CInstCustom& module) {
    ForgetModuleContents(module.GetSynth(), &module);
    CInstCustomContents* contents = module.GetContents();
    for (int i = contents->GetInstCount() - 1; i >= 0; --i)
        contents->DeleteInst(contents->GetInst(i));
    for (int i = contents->GetLinkCount() - 1; i >= 0; --i) {
        CLink* link = contents->GetLink(i);
        contents->RemoveLink(link);
        delete link;
    }
    module.ArrangeConnectors();
}

// Reads the resource's record into the module with the module reader. False when there is no
// resource; a damaged one is reported and leaves the module empty.
bool LoadResourceInto(CInstCustom& module, WORD name) {
    const std::span<const BYTE> data = FindResourceData(name, kModuleResourceType);
    if (data.empty())
        return false;
    CString error;
    int length = -1;
    WORD version = 0;
    if (data.size() >= size_t(kModuleResourceHeaderSize)) {
        std::memcpy(&length, data.data(), sizeof length);
        std::memcpy(&version, data.data() + sizeof length, sizeof version);
    }
    if (length < 0 ||
        size_t(length) > data.size() - std::min(data.size(), size_t(kModuleResourceHeaderSize))) {
        error.Format("MODULE resource %d: its stored length %d does not fit its %d bytes", int(name), length,
                     int(data.size()));
    } else {
        CMemFile file(data.data() + kModuleResourceHeaderSize, size_t(length));
        CArchive ar(&file, CArchive::load);
        try {
            WORD typeId = 0;
            ar >> typeId;
            module.CInstCustom::Load(ar, version);
            return true;
        } catch (const CNoRoomError&) {
            ClearModule(module); // said already
            return true;
        } catch (const std::exception& e) {
            error.Format("MODULE resource %d could not be read: %s", int(name), e.what());
        }
    }
    AfxMessageBox(error.GetString(), MB_OK);
    ClearModule(module);
    return true;
}

// The connectors of a component's catalogue entry, taken out of it.
struct EntryConnectors {
    std::vector<CInstInput*> inputs;
    std::vector<CInstOutput*> outputs;
};

EntryConnectors TakeEntryConnectors(CInstCustom& module) {
    EntryConnectors taken;
    for (int i = 0; i < module.GetInputCount(); ++i)
        taken.inputs.push_back(module.GetInput(i));
    for (int i = 0; i < module.GetOutputCount(); ++i)
        taken.outputs.push_back(module.GetOutput(i));
    module.m_inputs.RemoveAll();
    module.m_outputs.RemoveAll();
    return taken;
}

// Each entry connector takes the place of the outer connector the record made at its index, and
// the module input or output behind it takes the entry's type, so that the module's type upkeep
// keeps it. Without a record the entry connectors are all there is.
void PutEntryConnectors(CInstCustom& module, const EntryConnectors& entry) {
    for (size_t i = 0; i < entry.inputs.size(); ++i) {
        CInstInput* in = entry.inputs[i];
        const int at = int(i);
        if (at >= module.GetInputCount()) {
            module.m_inputs.Add(in);
            continue;
        }
        delete module.GetInput(at); // made by the record: nothing is linked to it yet
        module.m_inputs.SetAt(at, in);
        CInstAllIn* inner = module.GetModuleInput(at);
        if (inner && inner->GetOutputCount() > 0 && inner->GetOutput(0)->GetType() != in->GetType())
            inner->SetOutputType(0, in->GetType());
    }
    for (size_t i = 0; i < entry.outputs.size(); ++i) {
        CInstOutput* out = entry.outputs[i];
        const int at = int(i);
        if (at >= module.GetOutputCount()) {
            module.m_outputs.Add(out);
            continue;
        }
        delete module.GetOutput(at);
        module.m_outputs.SetAt(at, out);
        CInstAllOut* inner = module.GetModuleOutput(at);
        if (inner && inner->GetInputCount() > 0 && inner->GetInput(0)->GetType() != out->GetType())
            inner->SetInputType(0, out->GetType());
    }
    module.ArrangeConnectors();
}

} // namespace

CInstCustom* LoadModuleFromResource(WORD name, CSynth* synth) {
    CLoadingFlagClear flag(synth);
    auto* module = new CInstCustom(synth, nullptr, GetSymbolById(kModuleSymbolId), 0, 0);
    LoadResourceInto(*module, name);
    module->m_nSyncId = 0;
    module->AfterLoad();
    return module;
}

std::vector<BYTE> MakeModuleResource(CInstCustom* module) {
    CMemFile record;
    {
        CArchive ar(&record, CArchive::store);
        module->CInstCustom::Save(ar);
        ar.Close();
    }
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        ar << int(record.GetLength()) << GetSchematicVersion();
        ar.Write(record.Data().data(), UINT(record.Data().size()));
        ar.Close();
    }
    return out.Detach();
}

void CInstCustom::SaveAsResourceFile(const CString& path) {
    std::vector<BYTE> bytes;
    try {
        bytes = MakeModuleResource(this);
    } catch (const CArchiveException& e) {
        AfxMessageBox(e.what(), MB_OK);
        return;
    }
    // Written beside the file and renamed over it, so a failed write keeps the last copy whole.
    CFileReplacement file;
    if (!file.Begin(paths::ToNative(path))) {
        AfxMessageBox("Unable to create or open resource file for writing", MB_OK);
        return;
    }
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit())
        AfxMessageBox(file.Error().c_str(), MB_OK);
}

// ==== Primitive module ========================================================================

CInstCustomPrimitive::CInstCustomPrimitive(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                           BYTE y, WORD name)
    : CInstCustom(synth, parent, symbol, x, y) {
    CLoadingFlagClear flag(synth);
    // The catalogue entry's connectors stand for the module's own: set aside while the record
    // adds those, then put in their places.
    const EntryConnectors entry = TakeEntryConnectors(*this);
    LoadResourceInto(*this, name);
    PutEntryConnectors(*this, entry);
    m_x = x;
    m_y = y;
    m_nSyncId = 0;
    AfterLoad();
}

void CInstCustomPrimitive::ArrangeConnectors() {
    CInstCustom::ArrangeConnectors();
    for (int i = 0; i < GetInputCount(); ++i) {
        CInstInput* in = GetInput(i);
        in->m_x = short(m_nBodyOffsetX + 1);
        in->m_y = short(2 * i + 3);
    }
    for (int i = 0; i < GetOutputCount(); ++i) {
        CInstOutput* out = GetOutput(i);
        out->m_x = BYTE(m_nBodyOffsetX + GetBoxWidth() + 1);
        out->m_y = BYTE(2 * i + 3);
    }
}
