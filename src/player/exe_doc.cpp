/*
 * Loads the player's schematic from the payload in memory, connects its top module to audio and
 * MIDI device components, and maps menu command ids to the options of those components.
 * LoadFromPayload opens the payload, packed or plain, and gives the archive to the engine, which
 * calls back a loader object; through it the document reads its header, wires the top module,
 * collects preset parameters and finally places the view and picks a device. Wiring leaves the
 * device components in members that the menu building and device selection read later, so it has
 * to come before them.
 */
#include "player/exe_doc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/packed_archive.h"
#include "common/app_options.h"
#include "common/build_mode.h"
#include "common/code_buffer.h"
#include "common/program_folders.h"
#include "components/gui/option_selector.h"
#include "components/routing/preset_manager.h"
#include "engine/load_protocol.h"
#include "engine/wave_tables.h"
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/direct_sound.h"
#include "io/audio_midi/midi_in_out.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/inst_ref.h"
#include "model/model_services.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "player/exe_app.h"
#include "player/main_frame.h"
#include "player/splash.h"

namespace {

constexpr int kMidiType = 4;
constexpr int kMonoType = 6;
constexpr int kStreamType = 39;

constexpr WORD kTypeMidiIn = 144;
constexpr WORD kTypeAsioIn = 158;
constexpr WORD kTypeAsioOut = 160;
constexpr WORD kTypeDirectSoundOut = 169;
constexpr WORD kTypePresetManager = 190;
constexpr WORD kTypeMidiOut = 330;

// Each kind of device has a block of 100 command ids, and the id less the start of its block is
// the option index: 33205 is MIDI In option 5. The scheme holds for indexes 0 to 99.
constexpr UINT kAudioFirst = 33000;
constexpr UINT kAsioFirst = 33100;
constexpr UINT kMidiInFirst = 33200;
constexpr UINT kMidiOutFirst = 33300;
constexpr UINT kDeviceLast = 33399;

// The engine's port table: MIDI In registrations for input ports first, then MIDI Out ones.
constexpr int kMidiOutSlots = 100;

// Beyond this the code buffers would not fit the arena anyway.
constexpr int kMaxCodeSizeLimit = 1 << 26;
// The editor's view zoom range, from which the exporters take the zoom fields.
constexpr float kMinHeaderZoom = 1.0f;
constexpr float kMaxHeaderZoom = 200.0f;
constexpr float kFallbackZoom = 8.0f;

// A zoom no editor wrote (not a number, not positive) takes the default; others stay in range.
float BoundHeaderZoom(float zoom) {
    // Not-a-number fails every comparison, so without isfinite it would slip past the sign test
    // and the clamp. As examples, -3 gives 8, 0.25 gives 1 and 500 gives 200.
    if (!std::isfinite(zoom) || zoom <= 0.0f)
        return kFallbackZoom;
    return std::clamp(zoom, kMinHeaderZoom, kMaxHeaderZoom);
}

// The cast gives null both for a null component and for one that is no selector, so callers need
// to test only the result.
CInstOptionSelector* Selector(CInst* c) {
    return dynamic_cast<CInstOptionSelector*>(c);
}

void ToggleFirstOption(CInst* c) {
    if (CInstOptionSelector* s = Selector(c))
        s->ToggleOption(0);
}

} // namespace

// ==== Menu model ==============================================================================

CPlayerMenu CPlayerMenu::MakeDefault() {
    // The "Dummy" items hold the place of the device lists until the Build functions swap them for
    // real options or drop the popup. Those functions find their popup by title, so a title
    // changed here must change there too.
    CPlayerMenu m;
    m.popups.push_back({"MIDI &In", {{32777, "Dummy"}}});
    m.popups.push_back({"MIDI &Out", {{32779, "Dummy"}}});
    m.popups.push_back({"&Audio", {{32778, "Dummy"}}});
    m.popups.push_back({"Zoom",
                        {{32793, "200%"},
                         {32792, "150%"},
                         {32791, "125%"},
                         {32780, "100%"},
                         {32781, "75%"},
                         {32782, "50%"},
                         {32783, "25%"},
                         {0, ""},
                         {32784, "Full Screen\tF11"}}});
    m.popups.push_back({"&Help", {{57664, "&About..."}}});
    return m;
}

// Compares the whole title, "&" included, and gives -1 when no popup has it.
int CPlayerMenu::FindPopup(const char* title) const {
    for (size_t i = 0; i < popups.size(); ++i)
        if (popups[i].title == title)
            return int(i);
    return -1;
}

// ==== The loader's side of the engine's load protocol ============================================

class CEXEDoc::CPayloadLoader : public ISchematicLoader {
public:
    // The error is held by reference because the engine fills it in during the load, after the
    // loader is made. The string must therefore outlive the loader.
    CPayloadLoader(CEXEDoc& doc, const CString& error) : m_doc(doc), m_error(error) {}

    void ReadHeader(CArchive& ar, CSynth& /*synth*/) override {
        m_doc.ReadHeader(ar);
        m_doc.OnLoadStep(LoadStep::Header);
    }
    void WireTopModule(CArchive& ar, CSynth& /*synth*/, CInstCustom* top) override {
        // Set before the next steps, since both the wiring and the preset manager path start from
        // the top module.
        m_doc.m_pTopModule = top;
        m_doc.OnLoadStep(LoadStep::TopModuleRead);
        m_doc.AutoWireRootModule();
        m_doc.ReadPresetManagerPath(ar);
        m_doc.OnLoadStep(LoadStep::Wired);
    }
    void BeforeBuild(CSynth& /*synth*/, CInstCustom* top) override {
        // Depends on the preset manager that WireTopModule has resolved from its path; without one
        // nothing is collected.
        m_doc.CollectPresetParameters(top);
        m_doc.OnLoadStep(LoadStep::PresetsCollected);
    }
    void AfterBuild(CSynth& /*synth*/, CInstCustom* /*top*/) override {
        m_doc.OnLoadStep(LoadStep::Built);
        // A damaged stream is reported while the audio is still silent; the load then ends
        // normally and the player runs with what was read.
        if (!m_error.IsEmpty())
            ReportFailure();
        m_doc.PlaceAndSelectDevices();
        m_doc.OnLoadStep(LoadStep::Placed);
    }
    void ReportFailure() {
        // A damaged stream can lead here twice, from AfterBuild and again from LoadSchematic once
        // the engine returns; the flag keeps it to one message and one Failed step.
        if (m_reported)
            return;
        m_reported = true;
        AfxMessageBox(CString::Formatted("The schematic cannot be read.\n%s", m_error.GetString()), MB_OK);
        m_doc.OnLoadStep(LoadStep::Failed);
    }

private:
    CEXEDoc& m_doc;
    const CString& m_error;
    bool m_reported = false;
};

// ==== Document ==================================================================================

CEXEDoc::CEXEDoc() = default;

// This body runs before the members are destroyed, so the audio drivers are stopped while m_synth
// still exists.
CEXEDoc::~CEXEDoc() {
    CDXLMain::StopDirectSound();
    AsioStopAll();
    // The MIDI port layer closes its ports when it lets go of the engine (engine destructor).
}

void CEXEDoc::LoadFromPayload() {
    if (m_pFrame)
        m_pFrame->m_pDoc = this;
    if (!g_pPayloadFile)
        return;
    // Start-up has already read the window fields from this same file, so its position is no
    // longer at the beginning.
    g_pPayloadFile->SeekToBegin();
    if (CPackedArchive::IsZip(g_pPayloadFile, false)) {
        CPackedArchive packed(g_pPayloadFile, true, false);
        if (packed.LoadFailed())
            ReportUnreadable(packed.LoadProblem());
        else
            LoadSchematic(packed.GetArchive());
    } else {
        CArchive ar(g_pPayloadFile, CArchive::load);
        LoadSchematic(ar);
        ar.Close();
    }
    // Freed only here, after the archives reading from it have gone out of scope. It also clears
    // the pointer, so a second call returns at the null test above.
    ReleasePayloadFile();
}

bool CEXEDoc::LoadSchematic(CArchive& ar) {
    g_isExported = true;
    g_isStandaloneExe = true;
    CString error;
    CPayloadLoader loader(*this, error);
    // Load writes its problem into the same string the loader refers to, which is how AfterBuild
    // can already see it.
    m_synth.Load(ar, loader, error);
    // A header that could not be read ends the load before the loader's last step.
    if (!error.IsEmpty())
        loader.ReportFailure();
    return error.IsEmpty();
}

void CEXEDoc::ReportUnreadable(const CString& why) {
    g_isExported = true;
    g_isStandaloneExe = true;
    // Nothing is loaded on this path. The temporary loader serves only for its message and the
    // Failed step.
    CPayloadLoader(*this, why).ReportFailure();
}

void CEXEDoc::ReadHeader(CArchive& ar) {
    int width = 0, height = 0, flags = 0, number = 0, moduleCount = 0, debugExport = 0, maxCodeSize = 0;
    BYTE fullScreen = 0, showSplash = 0, noWaveTableFiles = 0, reserved = 0;
    float defaultZoom = 0.0f;
    CString secondTitle, about;
    WORD day = 0, month = 0, year = 0, streamVersion = 0;

    // The fields carry no tags, so the order and types of these reads are the format itself.
    // Values with no further use, such as secondTitle, must still be read to keep the later fields
    // in place.
    ar >> width >> height >> fullScreen;
    g_startFullScreen = fullScreen == 1;
    ar >> flags >> m_fZoom >> defaultZoom >> m_title >> secondTitle >> number >> about >> moduleCount;
    // A negative count from the stream is taken as 0.
    m_moduleCount = std::max(0, moduleCount);
    m_fZoom = BoundHeaderZoom(m_fZoom);
    defaultZoom = BoundHeaderZoom(defaultZoom);
    ar >> debugExport;
    if (debugExport)
        AfxMessageBox(
            "Debug mode. If this is a mistake then you must have held SHIFT + CTRL while exporting. "
            "Try re-exporting",
            MB_OK);
    ar >> showSplash;
    if (showSplash)
        StartSplash();
    ar >> noWaveTableFiles;
    g_noWaveTableFiles = noWaveTableFiles == 1;
    ar >> maxCodeSize;
    // Zero or a negative size leaves the current setting alone; anything above 67108864 is cut to
    // that.
    if (maxCodeSize > 0)
        SetMaxCodeSize(std::min(maxCodeSize, kMaxCodeSizeLimit));

    // An empty field keeps the text already in place. A title of "Synth" gives the caption "About
    // Synth", while an untitled schematic keeps the general caption, because the fallback title is
    // filled in only later by SetTitleFromSchematic.
    if (!about.IsEmpty())
        g_aboutText = about;
    if (!m_title.IsEmpty())
        g_aboutCaption = "About " + m_title;

    ar >> reserved >> day >> month >> year >> reserved >> streamVersion;

    if (CAppOptions* options = GetAppOptions())
        options->m_defaultZoom = defaultZoom;
    SetProgramPath(g_programFilePath);
    // Stored as it is: the root's own zoom setter would raise it to 1.0.
    m_synth.m_pRootModule->m_fZoom = m_fZoom;
}

void CEXEDoc::ReadPresetManagerPath(CArchive& ar) {
    int n = 0;
    // The stream holds a count and then that many child indexes leading from the top module to the
    // preset manager. A count of 0 means there is none, and nothing follows it here.
    ar >> n;
    if (n <= 0)
        return;
    if (n > kMaxPresetPathLength)
        throw CArchiveException(CArchiveException::badIndex, "the preset manager path is damaged");
    // The count is checked before the vector is sized from it, so a damaged value cannot ask for a
    // huge block of memory. For 3 indexes of 4 bytes this asks for 12 bytes.
    ar.CheckAvailable(ULONGLONG(n) * sizeof(int));
    std::vector<int> path(static_cast<size_t>(n));
    for (int& index : path)
        ar >> index;
    CInstRef ref;
    // Tested only after the whole path has been read, so the archive stands behind the path even
    // when there is no top module to search.
    if (!m_pTopModule || !ref.FromIndexPath(CInstRef(m_pTopModule), path))
        return;
    // The type id has to be compared first, as reinterpret_cast checks nothing by itself.
    if (ref.GetTypeId() == kTypePresetManager)
        m_pTopModule->m_pPresetManager = reinterpret_cast<CInstPresetManager*>(ref.GetInst());
    else
        AfxMessageBox("Could not find preset manager", MB_OK);
}

void CEXEDoc::StartSplash() {
    CSplash::Start(IDB_SPLASH, 100, 0, CString(), nullptr);
}

void CEXEDoc::CollectPresetParameters(CInstCustom* top) {
    if (top && top->m_pPresetManager)
        top->m_pPresetManager->CollectParameters();
}

void CEXEDoc::PlaceAndSelectDevices() {
    CInstCustom* root = m_synth.m_pRootModule;
    if (CInstCustom* top = m_pTopModule) {
        // Puts the panel's top left corner at the view's origin. With the module at x 10, a panel
        // offset of 2 and a zoom of 8, the origin's x is 96.
        root->SetViewOrigin((float(top->m_x) + top->GetPanelAreaLeft()) * m_fZoom,
                            (float(top->m_y) + top->GetPanelAreaTop()) * m_fZoom);
    }
    // The lists are refreshed before an option is picked from them. The first DirectSound option
    // is then the fallback when the engine has neither kind of device.
    m_synth.RefreshAudioDeviceLists();
    if (!m_synth.HasDirectSoundDevice() && !m_synth.HasAsioDevice())
        SelectAudioDevice(false, 0);
}

// ==== Auto-wiring ===============================================================================

void CEXEDoc::AutoWireRootModule() {
    // Uses the device components the schematic brings along and builds a set of its own only when
    // there are none at all. A single MIDI In of the schematic's own is enough to stop all
    // automatic wiring, audio included.
    CSynth& e = m_synth;
    CInstCustom* r = e.m_pRootModule;
    CInstCustom* t = m_pTopModule;
    if (!t)
        return;
    if (e.m_pDirectSoundOut)
        m_pDirectSoundOut = e.m_pDirectSoundOut;
    if (e.m_pAsioOut)
        m_pAsioOut = e.m_pAsioOut;
    if (e.m_pAsioIn)
        m_pAsioIn = e.m_pAsioIn;
    // Audio components come from the engine's pointers, but the MIDI ones are looked up by type in
    // the top module.
    m_pMidiIn = t->FindInstByType(kTypeMidiIn);
    m_pMidiOut = t->FindInstByType(kTypeMidiOut);

    const bool bringsDevices = m_pDirectSoundOut || m_pAsioOut || m_pAsioIn || m_pMidiIn || m_pMidiOut;
    if (!bringsDevices) {
        auto create = [&](WORD type, BYTE x, BYTE y) { return r->CreateInstance(&e, r, type, x, y); };
        auto append = [&](CInst* c) {
            if (c)
                r->GetContents()->AddInst(c);
        };
        // Ignores a missing end, so a component that could not be created leaves its ports
        // unconnected and the load goes on.
        auto link = [&](CInst* from, CInst* to, int out, int in) {
            if (from && to)
                r->LinkChildOutputToInput(from, to, out, in);
        };

        for (int i = 0; i < t->GetInputCount(); ++i) {
            if (CInstInput* input = t->GetInput(i); input && input->GetType() == kStreamType)
                t->SetInputType(i, kMonoType);
            // Fetched again after the possible type change, so that nothing below relies on the
            // earlier pointer.
            CInstInput* input = t->GetInput(i);
            if (!input)
                continue;
            const int type = input->GetType();
            if (type == kMonoType) {
                if (!m_pAsioIn) {
                    m_pAsioIn = create(kTypeAsioIn, 2, 2);
                    if (m_pAsioIn) {
                        // Tops the component up to two outputs, since nothing here assumes it has
                        // any yet. Starting from none, it adds index 0 at y 3 and index 1 at y 5.
                        for (int k = m_pAsioIn->GetOutputCount(); k < 2; ++k) {
                            auto* out = new CInstOutput(m_pAsioIn, 12, 2 * k + 3, kMonoType);
                            out->m_index = BYTE(k);
                            m_pAsioIn->m_outputs.Add(out);
                        }
                    }
                    append(m_pAsioIn);
                }
                link(m_pAsioIn, t, 0, i);
            } else if (type == kMidiType) {
                // Created at the first MIDI input and shared by the later ones, so its first
                // option is toggled just once; toggling again for each port could undo the choice.
                if (!m_pMidiIn) {
                    m_pMidiIn = create(kTypeMidiIn, 2, 12);
                    ToggleFirstOption(m_pMidiIn);
                    append(m_pMidiIn);
                }
                link(m_pMidiIn, t, 0, i);
            }
        }

        // Counts mono outputs only, so ports of other types leave no gap: mono, MIDI, mono go to
        // device inputs 0 and 1.
        int m = 0;
        for (int k = 0; k < t->GetOutputCount(); ++k) {
            if (CInstOutput* output = t->GetOutput(k); output && output->GetType() == kStreamType)
                t->SetOutputType(k, kMonoType);
            CInstOutput* output = t->GetOutput(k);
            if (!output)
                continue;
            const int type = output->GetType();
            if (type == kMonoType) {
                if (!m_pAsioOut) {
                    m_pAsioOut = create(kTypeAsioOut, 100, 2);
                    if (m_pAsioOut) {
                        for (int n = m_pAsioOut->GetInputCount(); n < 2; ++n) {
                            auto* in = new CInstInput(m_pAsioOut, 0, 2 * n + 3, kMonoType);
                            in->m_index = BYTE(n);
                            m_pAsioOut->m_inputs.Add(in);
                        }
                    }
                    append(m_pAsioOut);
                }
                link(t, m_pAsioOut, k, m);
                // Without audio input DirectSound plays the outputs too.
                if (!m_pAsioIn) {
                    // The input loop is finished by now, so a null m_pAsioIn means that the top
                    // module has no mono input or that the component could not be created.
                    if (!m_pDirectSoundOut) {
                        m_pDirectSoundOut = create(kTypeDirectSoundOut, 100, 12);
                        append(m_pDirectSoundOut);
                    }
                    link(t, m_pDirectSoundOut, k, m);
                }
                ++m;
            } else if (type == kMidiType) {
                if (!m_pMidiOut) {
                    m_pMidiOut = create(kTypeMidiOut, 100, 22);
                    ToggleFirstOption(m_pMidiOut);
                    append(m_pMidiOut);
                }
                // All MIDI outputs of the top module meet at input 0 of the one MIDI Out
                // component, so m is not used here.
                link(t, m_pMidiOut, k, 0);
            }
        }
    }
    // Reached whether the devices were brought along or created here, but not when there is no top
    // module.
    CDXLMain::SetActiveSynth(&e);
}

// ==== Device selection and menus ==================================================================

CInstOptionSelector* CEXEDoc::AsioSelector() const {
    // The input component comes first when both exist, so the menu, its check mark and the
    // selection all work on the same one.
    return Selector(m_pAsioIn ? m_pAsioIn : m_pAsioOut);
}

void CEXEDoc::SelectAudioDevice(bool asio, int index) {
    // Does nothing when the schematic has no component of the chosen kind.
    if (CInstOptionSelector* s = asio ? AsioSelector() : Selector(m_pDirectSoundOut))
        s->ToggleOption(index);
}

void CEXEDoc::SelectMidiIn(int index) {
    if (CInstOptionSelector* s = Selector(m_pMidiIn))
        s->ToggleOption(index);
}

void CEXEDoc::SelectMidiOut(int index) {
    if (CInstOptionSelector* s = Selector(m_pMidiOut))
        s->ToggleOption(index);
}

void CEXEDoc::BuildAudioMenu(CPlayerMenu& menu) {
    const int p = menu.FindPopup("&Audio");
    if (p < 0)
        return;
    std::vector<CPlayerMenuItem>& items = menu.popups[size_t(p)].items;
    bool soundItems = false;
    if (CInstOptionSelector* ds = Selector(m_pDirectSoundOut)) {
        // Removes the placeholder. It takes whatever item is first, so this must run only once on
        // a fresh menu; a second run would drop a real device and append the rest again.
        if (!items.empty())
            items.erase(items.begin());
        for (int i = 0; i < ds->GetOptionCount(); ++i)
            items.push_back({kAudioFirst + UINT(i), ds->GetOptionText(i)});
        soundItems = ds->GetOptionCount() > 0;
    }
    bool asioItems = false;
    if (CInstOptionSelector* asio = AsioSelector()) {
        // Needed only when there is no DirectSound component, because the branch above has
        // otherwise removed the placeholder already.
        if (!m_pDirectSoundOut && !items.empty())
            items.erase(items.begin());
        // A divider goes in only between two lists that both have entries. Two DirectSound options
        // and one ASIO option give 33000, 33001, the divider and 33100.
        if (asio->GetOptionCount() > 0 && soundItems)
            items.push_back({0, ""});
        for (int i = 0; i < asio->GetOptionCount(); ++i)
            items.push_back({kAsioFirst + UINT(i), asio->GetOptionText(i)});
        asioItems = asio->GetOptionCount() > 0;
    }
    // Without any device the popup would be empty or still show its placeholder, so it goes
    // altogether.
    if (!soundItems && !asioItems)
        menu.popups.erase(menu.popups.begin() + p);
}

namespace {

void BuildPortMenu(CPlayerMenu& menu, const char* title, CInst* component, UINT first) {
    const int p = menu.FindPopup(title);
    if (p < 0)
        return;
    std::vector<CPlayerMenuItem>& items = menu.popups[size_t(p)].items;
    if (!items.empty())
        items.erase(items.begin());
    int added = 0;
    if (CInstOptionSelector* s = Selector(component)) {
        for (int i = 0; i < s->GetOptionCount(); ++i, ++added)
            items.push_back({first + UINT(i), s->GetOptionText(i)});
    }
    // Also covers a null component, which adds nothing. Erasing the popup invalidates the items
    // reference, so this has to stay the last step.
    if (added == 0)
        menu.popups.erase(menu.popups.begin() + p);
}

} // namespace

void CEXEDoc::BuildMidiOutMenu(CPlayerMenu& menu) {
    BuildPortMenu(menu, "MIDI &Out", m_pMidiOut, kMidiOutFirst);
}

void CEXEDoc::BuildMidiInMenu(CPlayerMenu& menu) {
    BuildPortMenu(menu, "MIDI &In", m_pMidiIn, kMidiInFirst);
}

void CEXEDoc::UpdateAudioMenuItem(bool asio, int index, CCmdUI* ui) {
    ui->Enable(true);
    CInstOptionSelector* s = asio ? AsioSelector() : Selector(m_pDirectSoundOut);
    if (s)
        ui->SetCheck(index == s->GetSelectedIndex());
}

void CEXEDoc::UpdateMidiInMenuItem(int index, CCmdUI* ui) {
    ui->Enable(true);
    CInst* registered = nullptr;
    // Option 0 is kept apart from the port table in m_pKeyboardMidiIn. Options 1 to 100 map to
    // slots 0 to 99, so option 3 is slot 2.
    if (index == 0)
        registered = m_synth.m_pKeyboardMidiIn;
    else if (index > 0 && index <= kMidiOutSlots)
        registered = m_synth.m_midiPorts[index - 1];
    CInstOptionSelector* s = Selector(registered);
    // The mark needs both a component registered with the engine for this port and that
    // component's own option selected. Several ports can be marked at once, unlike the audio list
    // with its single selected index.
    ui->SetCheck(s && s->IsSelected(index));
}

void CEXEDoc::UpdateMidiOutMenuItem(int index, CCmdUI* ui) {
    ui->Enable(true);
    CInst* registered = nullptr;
    // MIDI Out slots begin after the 100 input slots, so option 3 is slot 103; the test keeps the
    // index inside the table.
    if (index >= 0 && kMidiOutSlots + index < CSynth::kMidiPortSlots)
        registered = m_synth.m_midiPorts[kMidiOutSlots + index];
    CInstOptionSelector* s = Selector(registered);
    ui->SetCheck(s && s->IsSelected(index));
}

bool CEXEDoc::OnCmdMsg(UINT id, int code, CCmdUI* ui) {
    // False leaves the command to other handlers; only ids 33000 to 33399 belong to the document.
    if (id < kAudioFirst || id > kDeviceLast)
        return false;
    if (code == CN_COMMAND && !ui) {
        // Audio and ASIO share this branch as both lie below the MIDI blocks: 33002 is DirectSound
        // option 2 and 33102 is ASIO option 2.
        if (id < kMidiInFirst)
            SelectAudioDevice(id >= kAsioFirst, int(id - (id >= kAsioFirst ? kAsioFirst : kAudioFirst)));
        else if (id < kMidiOutFirst)
            SelectMidiIn(int(id - kMidiInFirst));
        else
            SelectMidiOut(int(id - kMidiOutFirst));
        return true;
    }
    if (code == CN_UPDATE_COMMAND_UI && ui) {
        if (id < kMidiInFirst)
            UpdateAudioMenuItem(id >= kAsioFirst, int(id - (id >= kAsioFirst ? kAsioFirst : kAudioFirst)),
                                ui);
        else if (id < kMidiOutFirst)
            UpdateMidiInMenuItem(int(id - kMidiInFirst), ui);
        else
            UpdateMidiOutMenuItem(int(id - kMidiOutFirst), ui);
        return true;
    }
    return false;
}

// ==== Front panel, title, zoom =====================================================================

bool CEXEDoc::IsFrontPanelEmpty() {
    // Also true before a top module has been loaded, or when the load failed to give one.
    return !m_pTopModule || !m_pTopModule->HasFrontGui();
}

void CEXEDoc::SetTitleFromSchematic() {
    if (m_title.IsEmpty())
        m_title = "Application";
    if (m_pFrame) {
        m_pFrame->SetTitle(m_title);
        m_pFrame->m_pDoc = this;
    }
}

void CEXEDoc::SetZoom(float zoom) {
    CInstCustom* t = m_pTopModule;
    if (!t)
        return;
    CInstCustom* r = m_synth.m_pRootModule;
    // The argument is a factor on the header's zoom, not an absolute value: 1.5 with a header zoom
    // of 8 sets 12.
    r->SetZoom(zoom * m_fZoom);
    // The origin is scaled by the same product, which keeps the panel's corner at the corner of
    // the view. With a factor of 1 it equals the origin set by PlaceAndSelectDevices.
    r->SetViewOrigin(zoom * (float(t->m_x) + t->GetPanelAreaLeft()) * m_fZoom,
                     zoom * (float(t->m_y) + t->GetPanelAreaTop()) * m_fZoom);
}
