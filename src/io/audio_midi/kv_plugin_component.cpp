/*
 * Loads a native library into a synth component and passes frame processing, state set-up and
 * input changes on to it. A click on the empty face goes through s_choosePlugin to
 * LoadLibraryNamed, which calls the library's main, asks for its connectors and creates them.
 * Later calls go through the ops table of m_pPlugin, wrapped in Guarded. They share the switch
 * m_loaded, set at the end of a successful load and cleared by the first call that throws.
 * m_pPlugin stays set after such a failure, so the component keeps its connectors and does not
 * offer browsing again.
 */
#include "io/audio_midi/kv_plugin_component.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/gui/controls/plugin_dialogs.h"
#include "engine/engine_env.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "io/audio_midi/vst_plugin_component.h"
#include "model/draw_helpers.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/mouse_event.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"
#include "platform/plugin/plugin_call.h"

namespace {

// Gives an empty string when the dialog is closed without OK; MouseEvent takes that as no choice
// and loads nothing.
CString RunSelectDialog(const CString& folder) {
    CDlgVstSelect dialog;
    dialog.m_folder = folder;
    if (dialog.DoModal() != IDOK)
        return CString();
    return dialog.m_selName;
}

} // namespace

CInstKvPlugin::ChooserFn CInstKvPlugin::s_choosePlugin = &RunSelectDialog;

// The failure is reported while the library is in use (m_loaded is 1) or still being loaded
// (m_pPlugin is null). Once m_loaded has been cleared for an existing plug-in, a further failure
// is silent, so a call made for every frame cannot raise a message each time.
template <class F> bool CInstKvPlugin::Guarded(const char* what, F&& call) {
    CString reason;
    if (CallPlugIn(call, reason))
        return true;
    if (m_loaded || !m_pPlugin)
        SayPlugInFailed(m_name, what, reason);
    m_loaded = 0;
    return false;
}

CInstKvPlugin::CInstKvPlugin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstFrameBase(synth, parent, symbol, x, y) {}

CInstKvPlugin::~CInstKvPlugin() {
    // The object is a malloc block of the plug-in; the library stays loaded (its code may
    // still be referred to by other objects of it).
    m_loaded = 0;
    // free(nullptr) does nothing, so a component that never loaded a library needs no test. The
    // context goes after the object because main was given its address.
    std::free(m_pPlugin);
    m_pPlugin = nullptr;
    delete m_pContext;
    m_pContext = nullptr;
}

CString CInstKvPlugin::PluginFolder() {
    const auto& hooks = GetEngineAppHooks();
    const CString program = hooks.programFolder ? hooks.programFolder() : CString();
    return program + "/KvPlugins";
}

// The library calls this with the owner pointer it finds in its context. An output needs both a
// connector and an entry in m_outOffsets; as long as either is absent the answer is 0.
int CInstKvPlugin::HostGetOutputOffset(void* owner, int index) {
    auto* self = static_cast<CInstKvPlugin*>(owner);
    if (!self || index < 0 || index >= self->GetOutputCount() || index >= self->m_outOffsets.GetSize())
        return 0;
    return self->m_outOffsets.GetAt(index);
}

int CInstKvPlugin::HostGetInputOffset(void* owner, int index) {
    auto* self = static_cast<CInstKvPlugin*>(owner);
    if (!self || index < 0 || index >= self->GetInputCount())
        return 0;
    return self->GetInput(index)->R2L_GetOffset();
}

bool CInstKvPlugin::LoadLibraryNamed(const CString& name) {
    // The name is checked before a path is built from it, because dlopen already runs the
    // library's initialisers.
    if (!CInstVst2::IsSafePluginName(name)) {
        CString text;
        text.Format("The plugin name \"%s\" is refused: it must name a file inside the KvPlugins folder.",
                    name.GetString());
        AfxMessageBox(text);
        return false;
    }
    const CString path = CInstVst2::PluginPath(PluginFolder(), name);
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load instead
    // of a later frame. RTLD_LOCAL keeps its symbols, main among them, out of the lookup of
    // libraries loaded afterwards.
    void* library = dlopen(path.GetString(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        CString text;
        text.Format("error loading %s", path.GetString());
        AfxMessageBox(text);
        return false;
    }
    auto entry = reinterpret_cast<KvPluginMain>(dlsym(library, "main"));
    if (!entry) {
        // The library can be closed here because its main has not run and no object of it exists.
        dlclose(library);
        AfxMessageBox("error trying to find plugin's main");
        return false;
    }
    // Set before main is called, since Guarded names the library in its message.
    m_name = CVSTPlugin::NameFromPath(name);
    delete m_pContext;
    m_pContext = new CKvPluginContext{&HostGetOutputOffset, &HostGetInputOffset, this};
    // The connectors the library declares, all asked before any is made.
    struct Connector {
        int type;
        CString label;
    };
    std::vector<Connector> inputs, outputs;
    CKvPluginObject* plugin = nullptr;
    // The chain stops at the first failure. A main that throws is reported by Guarded; one that
    // returns null or an object without ops ends the load without a message.
    const bool declared = Guarded("main", [&] { plugin = entry(m_pContext); }) && plugin && plugin->ops &&
                          Guarded("declaring its connectors", [&] {
                              const CKvPluginOps& ops = *plugin->ops;
                              // Connector indexes are stored in a BYTE, hence the limit: a library
                              // that declares 300 inputs gets 255, with indexes 0 to 254. A
                              // negative count simply skips the loop.
                              const int nIn = std::min(ops.GetInputCount(plugin), 255);
                              const int nOut = std::min(ops.GetOutputCount(plugin), 255);
                              for (int i = 0; i < nIn; ++i) {
                                  const char* label = ops.GetInputLabel(plugin, i);
                                  inputs.push_back({ops.GetInputType(plugin, i), label ? label : ""});
                              }
                              for (int i = 0; i < nOut; ++i) {
                                  const char* label = ops.GetOutputLabel(plugin, i);
                                  outputs.push_back({ops.GetOutputType(plugin, i), label ? label : ""});
                              }
                          });
    if (!declared) {
        // Failed as a missing library fails; a library that threw stays loaded, as every one does.
        std::free(plugin);
        return false;
    }
    m_hLibrary = library;
    m_pPlugin = plugin;
    // Rows are two units apart: the first input sits at y = 3, the second at 5, the third at 7.
    // GetRect relies on this spacing for its height, and the outputs repeat it at x = 8.
    for (const Connector& c : inputs) {
        const int k = GetInputCount();
        auto* input = new CInstInput(this, 0, 2 * k + 3, c.type);
        input->SetType(c.type);
        input->m_index = BYTE(k);
        input->m_label = c.label;
        m_inputs.Add(input);
    }
    for (const Connector& c : outputs) {
        const int k = GetOutputCount();
        auto* output = new CInstOutput(this, 8, 2 * k + 3, c.type);
        output->SetType(c.type);
        output->m_index = BYTE(k);
        output->m_label = c.label;
        m_outputs.Add(output);
    }
    if (CSynth* synth = GetSynth()) {
        RedrawRequest request;
        request.component = this;
        request.updateNavigator = 1;
        synth->RequestRedraw(request);
    }
    if (m_pPlugin && m_pPlugin->ops) {
        // Set only after the connectors exist; until then the frame operations and L2R_TriggerId
        // do not reach the library.
        m_loaded = 1;
        return true;
    }
    return false;
}

// ---- Frame operations ---------------------------------------------------------------------------

void CInstKvPlugin::ProcessFrame() {
    if (!m_loaded)
        return;
    BYTE* data = FrameData();
    if (!data)
        return;
    const auto* active = reinterpret_cast<const std::uint32_t*>(data + kActiveOffset);
    // m_loaded is tested again for every lane because Guarded clears it when a call throws: a
    // failure in lane 1 keeps lanes 2 and 3 from being called. Lanes whose active word is 0 are
    // skipped.
    for (int lane = 0; lane < 4 && m_loaded; ++lane) {
        if (active[lane] != 0)
            Guarded("ProcessFrame",
                    [&] { m_pPlugin->ops->ProcessFrame(m_pPlugin, data, kFrameSamples, lane); });
    }
}

void CInstKvPlugin::AllocateFrameState(int* offset) {
    if (m_loaded)
        Guarded("AllocateOffsets", [&] { m_pPlugin->ops->AllocateOffsets(m_pPlugin, offset); });
}

void CInstKvPlugin::InitFrameState(BYTE* data, int lane) {
    if (m_loaded)
        Guarded("InitData", [&] { m_pPlugin->ops->InitData(m_pPlugin, data, lane); });
}

void CInstKvPlugin::L2R_TriggerId(int id, int in) {
    if (m_loaded)
        Guarded("InputChanged", [&] { m_pPlugin->ops->InputChanged(m_pPlugin, id, in); });
}

// ---- Face ---------------------------------------------------------------------------------------

void CInstKvPlugin::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    x = int((float(m_x) - 1) * zoom);
    y = int(float(m_y) * zoom);
    w = int((m_width + 4) * zoom);
    // The tallest of inputs, outputs and face decides. At zoom 1 with m_height 6 the face needs 8;
    // three inputs also need 2 * 3 + 2 = 8, and five raise the height to 12.
    h = std::max({int(float(2 * GetInputCount() + 2) * zoom), int(float(2 * GetOutputCount() + 2) * zoom),
                  int((m_height + 2) * zoom)});
}

bool CInstKvPlugin::MouseClick(float x, float y) {
    // The face takes clicks only until a plug-in is there. The limits match the browse box in
    // Draw, which starts one unit inside the component.
    return !m_pPlugin && x >= 1 && x <= m_width + 1 && y >= 1 && y <= m_height + 1;
}

void CInstKvPlugin::MouseEvent(MouseEventRecord* record) {
    if (!record || record->kind != 0)
        return;
    const CString chosen = s_choosePlugin ? s_choosePlugin(PluginFolder()) : CString();
    if (!chosen.IsEmpty())
        LoadLibraryNamed(chosen);
}

void CInstKvPlugin::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    if (!m_pPlugin) {
        const gfx::ARGB fill = gfx::Color::MakeARGB(128, 255, 255, 255);
        FillRoundRectColor(g, &fill, zoom * (float(m_x) + 1), zoom * (float(m_y) + 1), zoom * m_width,
                           zoom * m_height, zoom);
        gfx::Font font("Arial Black", zoom, gfx::FontStyleRegular, gfx::Unit::Pixel);
        gfx::StringFormat format;
        format.SetAlignment(gfx::StringAlignment::Center);
        format.SetLineAlignment(gfx::StringAlignment::Center);
        gfx::SolidBrush brush(gfx::Color(128, 255, 0, 0));
        g->DrawString("<browse>", font,
                      gfx::RectF(zoom * (float(m_x) + 1), zoom * (float(m_y) + 1), zoom * m_width, zoom * m_height),
                      &format, brush);
    }
    DrawConnectorGlyphs(g, zoom);
}
