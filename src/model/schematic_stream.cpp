/*
 * Reads and writes a module tree as one binary record, with modules nested inside modules.
 * CInstCustom::SaveRecord writes a module's own fields around its contents block;
 * CInstCustomContents::Save writes the components, going back into SaveRecord for inner modules,
 * and then the links. The two Load methods take the same path back, with version tests for fields
 * that older streams lack or hold differently. Records carry no length, so reading must consume
 * exactly what was written, in the same order. The synth's progress object can cancel the walk at
 * a module, and ReadModuleRecord turns exceptions into an error text.
 */
#include "model/schematic_stream.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/app_options.h"
#include "common/build_mode.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/module_wiring.h"
#include "platform/base/message_sink.h"

namespace {

// Host plug-in components and the stand-alone components that replace them on load.
constexpr WORD kHostAudioOutId = 487;
constexpr WORD kHostVoicesId = 486;
constexpr WORD kHostAudioInId = 500;
constexpr WORD kDirectSoundOutId = 169;
constexpr WORD kMidiToVoicesId = 365;
constexpr WORD kAsioInId = 158;
constexpr WORD kMidiInId = 144;
constexpr BYTE kMidiInX = 2;
constexpr BYTE kMidiInY = 6;

// Host callback event of a module record starting to load.
constexpr int kLoadProgressEvent = 10;

// Largest box size taken from a stream.
constexpr int kMaxBoxSize = 0xFFFF;

// Smallest records, to bound stored counts by the bytes left.
constexpr int kMinComponentRecord = 2;
constexpr int kMinLinkRecord = 7;

// Panel modes of the module record.
constexpr BYTE kNoPanel = 0;
constexpr BYTE kPropertiesOnly = 1;
constexpr BYTE kFrontPanel = 2;
constexpr BYTE kPropertiesOverFront = 3;

// Module records being read on this thread, outermost first.
thread_local int g_readDepth = 0;

// Counts one level of module nesting for as long as it lives, so that damaged data cannot drive
// the recursion of Load deeper than kMaxModuleDepth.
class CReadDepth {
public:
    CReadDepth() {
        if (++g_readDepth > kMaxModuleDepth) {
            // A constructor that throws gets no destructor call, so the count is taken back here;
            // otherwise later loads on this thread would start too deep.
            --g_readDepth;
            CString text;
            text.Format("Schematic Load: modules are nested deeper than %d levels", kMaxModuleDepth);
            throw CSchematicStreamError(text);
        }
    }
    ~CReadDepth() { --g_readDepth; }
    CReadDepth(const CReadDepth&) = delete;
    CReadDepth& operator=(const CReadDepth&) = delete;
};

CLoadProgress* ProgressOf(CSynth* synth) {
    return synth ? synth->m_pLoadProgress : nullptr;
}

bool Cancelled(CSynth* synth) {
    CLoadProgress* progress = ProgressOf(synth);
    return progress && progress->m_cancelled;
}

// True when a cancel stops the record; else the progress moves one module step.
bool StopsOnModuleProgress(CSynth* synth) {
    CLoadProgress* progress = ProgressOf(synth);
    if (!progress)
        return false;
    if (progress->m_cancelled)
        return true;
    progress->Step(true);
    return false;
}

CInstModStart* FrontGuiOf(CInstCustom& module) {
    return module.GetFrontGui();
}

CInstModStart* PropertiesGuiOf(CInstCustom& module) {
    return module.GetPropertiesGui();
}

// Derives the stored mode from two pointers: m_pGuiStart is the panel shown, and m_pFrontGuiStart,
// when set beside a shown properties panel, tells mode 3 from mode 1. ApplyPanelMode is the way
// back.
BYTE PanelModeOf(CInstCustom& module) {
    if (!module.m_pGuiStart)
        return kNoPanel;
    if (module.ShowsPropertiesPanel())
        return module.m_pFrontGuiStart ? kPropertiesOverFront : kPropertiesOnly;
    return kFrontPanel;
}

// Sets both pointers by looking the GUIs up in the module, so contents and automatic parts must
// have been read before. A byte other than 0, 1 or 3 counts as a front panel.
void ApplyPanelMode(CInstCustom& module, BYTE mode) {
    module.m_pFrontGuiStart = nullptr;
    switch (mode) {
    case kNoPanel:
        module.m_pGuiStart = nullptr;
        break;
    case kPropertiesOnly:
        module.m_pGuiStart = PropertiesGuiOf(module);
        module.PropertyLoadAll();
        break;
    case kPropertiesOverFront:
        module.m_pGuiStart = PropertiesGuiOf(module);
        module.m_pFrontGuiStart = FrontGuiOf(module);
        module.PropertyLoadAll();
        break;
    default:
        module.m_pGuiStart = module.m_pFrontGuiStart = FrontGuiOf(module);
        break;
    }
}

// The answer is stored as the last byte of the record and makes Load register the module with the
// synth. A shown properties panel is enough by itself; the inputs are looked at only when there is
// a synth.
bool NeedsAfterLoad(CInstCustom& module) {
    if (module.ShowsPropertiesPanel())
        return true;
    if (!module.GetSynth())
        return false;
    for (int i = 0; i < module.m_moduleInputs.GetSize(); ++i) {
        CInstAllIn* in = module.GetModuleInput(i);
        if (in && (in->HasFixedStreamType() || in->HasFixedBoolStreamType()))
            return true;
    }
    return false;
}

// The parts' record is their hidden components' own data: without those classes it cannot be read.
void RequireParts(bool built, const char* which) {
    if (built)
        return;
    CString text;
    text.Format("Schematic Load: this module has automatic %s parts, which cannot be built here", which);
    AfxMessageBox(text.GetString(), MB_OK);
    throw CSchematicStreamError(text);
}

// Parts announced for a module whose own Module GUI of that kind blocks them: built and left
// suspended, so that their record is read and the module keeps the panel it shows.
template <class Parts> Parts* BuildSuspended(CInstCustom& module) {
    // Both pointers are read before the parts are built and put back after Suspend, so whatever
    // those two steps do to them is undone.
    CInstModStart* shown = module.m_pGuiStart;
    CInstModStart* front = module.m_pFrontGuiStart;
    auto* parts = new Parts(&module, true);
    parts->Suspend();
    module.m_pGuiStart = shown;
    module.m_pFrontGuiStart = front;
    return parts;
}

void ReadPanelParts(CArchive& ar, CInstCustom& module, WORD version) {
    if (!module.m_pPanelWiring && module.HasFrontGui())
        module.m_pPanelWiring = BuildSuspended<CModulePanelWiring>(module);
    else
        module.SwitchAutoGuiOn();
    RequireParts(module.GetPanelWiringGui() && module.GetPanelWiringReceiver() &&
                     module.GetPanelWiringTransmitter(),
                 "front panel");
    module.m_pPanelWiring->Load(ar, version);
}

void ReadPropsParts(CArchive& ar, CInstCustom& module, WORD version) {
    if (!module.m_pPropsWiring && module.HasPropertiesGui())
        module.m_pPropsWiring = BuildSuspended<CModulePropsWiring>(module);
    else
        module.SwitchAutoPGuiOn();
    RequireParts(module.GetPropsWiringGui() && module.GetPropsWiringTransmitter(), "properties panel");
    module.m_pPropsWiring->Load(ar, version);
}

bool IsLeftOut(CInst* c, bool exporting) {
    return exporting && c->IsModule() && static_cast<CInstCustom*>(c)->HasLeftOutFlag();
}

int SavedPointCount(const CLink* link) {
    return link->GetPoints() ? link->GetPoints()->GetCount() : 0;
}

// Why one module's contents cannot be written, or empty.
CString CheckContentsWritable(const CInstCustomContents& contents) {
    const char* caption = contents.m_pOwner ? contents.m_pOwner->m_caption.GetString() : "";
    CString text;
    if (contents.GetInstCount() > kMaxSavedComponents) {
        text.Format("Schematic Save: module \"%s\" holds %d components; at most %d can be saved", caption,
                    contents.GetInstCount(), kMaxSavedComponents);
        return text;
    }
    // The link count is written as a WORD, which keeps only the low 16 bits: 65536 links would be
    // stored as 0, and the reader would take the link records for the fields that follow.
    if (contents.GetLinkCount() > kMaxSavedLinks) {
        text.Format("Schematic Save: module \"%s\" holds %d links; at most %d can be saved", caption,
                    contents.GetLinkCount(), kMaxSavedLinks);
        return text;
    }
    for (int i = 0; i < contents.GetLinkCount(); ++i) {
        const int points = SavedPointCount(contents.GetLink(i));
        if (points > kMaxSavedBendPoints) {
            text.Format("Schematic Save: a link in module \"%s\" has %d bend points; at most %d can be saved",
                        caption, points, kMaxSavedBendPoints);
            return text;
        }
    }
    return text;
}

// Closes the gaps and renumbers, since components behind a gap change place: in A, empty, B the
// last one moves from 2 to 1. During a complete load this waits until the links are read, so that
// places match the stream until then.
void RemoveEmptyPlaces(CInstCustomContents& contents) {
    auto& v = contents.m_insts.vec();
    v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
    contents.Renumber();
}

void ToggleFirstOption(CInst* selector) {
    const auto& calls = CInstCustomContents::GetMidiInSelectorCalls();
    if (selector && calls.toggleOption)
        calls.toggleOption(selector, 0);
}

// A host audio or voice component becomes the stand-alone one at the same place; the loaded one
// and its own data go. Kept when the replacement cannot be made.
CInst* ReplaceHostComponent(CInstCustom* owner, CSynth* synth, CInst* loaded, WORD typeId) {
    // The returned pointer must replace the loaded one in the caller's array, because after a
    // successful exchange the loaded component is deleted. Other types come back unchanged.
    WORD replacementId = 0;
    switch (typeId) {
    case kHostAudioOutId:
        replacementId = kDirectSoundOutId;
        break;
    case kHostVoicesId:
        replacementId = kMidiToVoicesId;
        break;
    case kHostAudioInId:
        replacementId = kAsioInId;
        break;
    default:
        return loaded;
    }
    CInst* replacement = owner->CreateInstance(synth, owner, replacementId, loaded->m_x, loaded->m_y);
    if (!replacement)
        return loaded;
    replacement->m_index = loaded->m_index;
    // The synth and the module have to let go of the component before it is deleted, or they could
    // keep a pointer to freed memory.
    synth->ForgetComponent(loaded);
    loaded->UnregisterFromModule();
    delete loaded;
    if (replacementId == kDirectSoundOutId)
        ToggleFirstOption(replacement);
    return replacement;
}

// A MIDI In feeding the component that replaced a host Voices component.
void AddMidiInFor(CInstCustomContents& contents, CSynth* synth, CInst* midiToVoices) {
    CInstCustom* owner = contents.m_pOwner;
    CInst* midiIn = owner->CreateInstance(synth, owner, kMidiInId, kMidiInX, kMidiInY);
    if (!midiIn)
        return;
    // Runs after the stored links are read and appends at the end, so no component from the stream
    // changes its place. The link is left out when either side has no connector 0, but the MIDI In
    // stays.
    contents.AddInst(midiIn);
    if (midiIn->GetOutputCount() > 0 && midiToVoices->GetInputCount() > 0) {
        auto* link = new CLink(owner);
        link->SetOutput(midiIn->GetOutput(0));
        link->SetInput(midiToVoices->GetInput(0));
        contents.AddLink(link);
    }
    ToggleFirstOption(midiIn);
}

// Goes down into inner modules before forgetting them, while their contents can still be reached.
// The module passed in is not forgotten itself; ReadModuleRecord does that separately.
void ForgetTree(CSynth* synth, CInstCustom* module) {
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (!c)
            continue;
        if (c->IsModule())
            ForgetTree(synth, static_cast<CInstCustom*>(c));
        synth->ForgetComponent(c);
    }
}

// Depth first, ending at the first reason found: the loop condition stops each level as soon as
// the text is no longer empty.
CString CheckTree(CInstCustom* module) {
    CInstCustomContents* contents = module->GetContents();
    CString why = CheckContentsWritable(*contents);
    for (int i = 0; why.IsEmpty() && i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (c && c->IsModule())
            why = CheckTree(static_cast<CInstCustom*>(c));
    }
    return why;
}

} // namespace

// ==== Module record ===========================================================================

void CInstCustom::Save(CArchive& ar) {
    // A cancelled save writes nothing here. The contents block calls SaveRecord directly, having
    // made the progress step itself, so a module is not counted twice.
    if (!StopsOnModuleProgress(GetSynth()))
        SaveRecord(ar);
}

// The order of these writes is the format, and Load has to follow it. The type id is the
// exception: the caller of Load reads it first, to know what to create, so Load begins with the
// zoom.
void CInstCustom::SaveRecord(CArchive& ar) {
    ar << WORD(IsType543() ? kLockedModuleTypeId : kModuleTypeId);
    ar << m_fZoom << m_ptViewOrigin[0] << m_ptViewOrigin[1];
    ar << m_caption << m_x << m_y;
    m_pContents->Save(ar);
    ar << m_nWidth << m_nHeight;
    ar << BYTE(m_nSyncId != 0 ? 1 : 0);
    if (m_nSyncId != 0)
        ar << m_nSyncId;
    ar << PanelModeOf(*this);
    // Parts are written while on; suspended or switched-off parts are not.
    ar << HasPanelWiring();
    if (HasPanelWiring())
        m_pPanelWiring->Save(ar);
    ar << HasPropsWiring();
    if (HasPropsWiring())
        m_pPropsWiring->Save(ar);
    ar << m_flags;
    // Written only under this condition, which Load repeats after it has restored the panel mode.
    if (ShowsPropertiesPanel())
        ar << m_nPropsShiftX << m_nPropsShiftY;
    ar << BYTE(NeedsAfterLoad(*this) ? 1 : 0);
}

void CInstCustom::Load(CArchive& ar, WORD version) {
    const CReadDepth depth;
    CSynth* synth = GetSynth();
    if (StopsOnModuleProgress(synth))
        return;
    if (synth && g_isStandaloneExe && synth->m_hostCallback)
        synth->m_hostCallback(synth->m_hostUserData, kLoadProgressEvent, nullptr);

    // Version 1 has a single stored value in place of the zoom and the view origin, so the zoom
    // checked below is then the one the module already had.
    if (version == 1)
        ar >> m_nStoredVersion;
    else
        ar >> m_fZoom >> m_ptViewOrigin[0] >> m_ptViewOrigin[1];
    // A zoom below the smallest view or at no number comes from damaged data; the editor's grid
    // steps across the window by it.
    SetZoom(std::isfinite(m_fZoom) ? m_fZoom : GetAppOptions()->m_defaultZoom);
    ar >> m_caption >> m_x >> m_y;
    m_pContents->Load(ar, version);
    // Returns with the rest of the record unread. The stream position is then in the middle of a
    // record, so callers up the chain test the cancel as well and read no further.
    if (Cancelled(synth))
        return;

    int width = 0, height = 0;
    ar >> width >> height;
    // Sizes far beyond any grid come from damaged data; kept in range so the resize stays defined.
    width = std::clamp(width, -kMaxBoxSize, kMaxBoxSize);
    height = std::clamp(height, -kMaxBoxSize, kMaxBoxSize);
    m_nWidth = width;
    m_nHeight = height;
    // Before version 53 the size goes through the box setters, and a module with a GUI then gets a
    // size worked out from its connectors. With 5 inputs and 2 outputs the height is 5 * 2 + 2 =
    // 12; with none it is 2, raised to 3.
    if (version < 53) {
        SetBoxWidth(width);
        SetBoxHeight(height);
        if (m_pGuiStart) {
            m_nHeight = std::max(3, std::max(GetInputCount(), GetOutputCount()) * 2 + 2);
            m_nWidth = 6;
        }
    }
    if (version >= 3) {
        BYTE syncFlags = 0;
        ar >> syncFlags;
        // The id is in the stream only when bit 0 is set, as SaveRecord leaves it out when it is
        // 0.
        if (syncFlags & 1)
            ar >> m_nSyncId;
        if (version >= 12 && version <= 54) {
            BYTE panelFlags = 0;
            ar >> panelFlags;
            if (!AllAreaFlagsSet(panelFlags)) {
                float area[4];
                // The four values are read even without a GUI to apply them to, so that the
                // following fields stay aligned.
                ar >> area[0] >> area[1] >> area[2] >> area[3];
                if (m_pGuiStart)
                    SetPanelArea(area[0], area[1], area[2], area[3]);
            } else if ((panelFlags & 16) && m_pGuiStart) {
                SetPanelArea(-1.0f, 0.0f, float(GetBoxWidth()), float(GetBoxHeight()));
            }
        }
    }
    BYTE panelMode = kNoPanel;
    if (version >= 54)
        ar >> panelMode;
    bool automatic = false;
    if (version >= 57) {
        ar >> automatic;
        if (automatic)
            ReadPanelParts(ar, *this, version);
    }
    if (version >= 67) {
        ar >> automatic;
        if (automatic)
            ReadPropsParts(ar, *this, version);
    }
    // Comes after the parts so that the stored mode has the last word over the pointers that
    // building or switching them on may have set. Streams before version 54 hold no mode, and the
    // pointers stay as the loading left them.
    if (version >= 54)
        ApplyPanelMode(*this, panelMode);
    if (version >= 67)
        ar >> m_flags;
    // The panel shown decides whether these two values are in the stream, so the mode must be
    // applied before this test; otherwise reading would lose step with what was written.
    if (version >= 69 && ShowsPropertiesPanel())
        ar >> m_nPropsShiftX >> m_nPropsShiftY;

    ArrangeConnectors();
    UpdateInputTypes();
    UpdateOutputTypes();
    // The box as shown: a front panel keeps the size it was saved with.
    SetSize(float(GetBoxWidth() + 2), float(GetBoxHeight()));

    if (version >= 101) {
        BYTE needsAfterLoad = 0;
        ar >> needsAfterLoad;
        if (needsAfterLoad && synth)
            RegisterWithSynth();
    }
}

// ==== Contents block ==========================================================================

void CInstCustomContents::Save(CArchive& ar) {
    // Tested before the first byte of the block goes out, so a module over a limit does not leave
    // a half-written contents block.
    const CString why = CheckContentsWritable(*this);
    if (!why.IsEmpty())
        throw CSchematicStreamError(why);
    CSynth* synth = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    const bool exporting = synth && synth->m_exporting;

    const int count = GetInstCount();
    // A count of 254 takes one byte. From 255 on, the byte 255 is a mark and the count follows as
    // a WORD: 300 is written as 255, then 300, and 255 itself as 255, then 255.
    if (count < 255) {
        ar << BYTE(count);
    } else {
        ar << BYTE(255) << WORD(count);
    }
    // A module record lets events run (the progress step) before it is begun; the editor makes no
    // edit meanwhile, and a list that changed all the same (the module itself deleted through the
    // model among them) ends the save with an error before the record is begun, rather than a
    // record that no longer matches, or one of a freed component.
    const int linkCount = GetLinkCount();
    auto checkUnchanged = [&](int i, CInst* c) {
        // The pointer is only compared, not followed, so the test is valid even when c has been
        // deleted.
        if (GetInstCount() != count || GetLinkCount() != linkCount || GetInst(i) != c)
            throw CSchematicStreamError("Schematic Save: the schematic changed while it was being written");
    };
    bool leftOut = false;
    for (int i = 0; i < count; ++i) {
        CInst* c = GetInst(i);
        if (IsLeftOut(c, exporting)) {
            // Only the id is written, but the place is still part of the count, so later
            // components keep their numbers in the stream.
            ar << kLeftOutTypeId;
            leftOut = true;
        } else if (c->IsModule()) {
            // The step is made here, apart from SaveRecord, so that the list can be checked
            // between the two, before c is used again.
            if (StopsOnModuleProgress(synth))
                continue;
            checkUnchanged(i, c);
            static_cast<CInstCustom*>(c)->SaveRecord(ar);
            checkUnchanged(i, c);
        } else {
            c->Save(ar);
            checkUnchanged(i, c);
        }
    }
    // Counted first because the number precedes the records; both loops must use the same
    // condition. With 10 links, 3 of them touching a purgeable module, a save that left a module
    // out writes 7 and then 7 records; one that left none out writes all 10.
    int links = 0;
    for (int i = 0; i < linkCount; ++i)
        if (!leftOut || !GetLink(i)->TouchesPurgeableModule())
            ++links;
    ar << WORD(links);
    for (int i = 0; i < linkCount; ++i)
        if (!leftOut || !GetLink(i)->TouchesPurgeableModule())
            GetLink(i)->SaveBin(ar);
}

void CInstCustomContents::Load(CArchive& ar, WORD version) {
    CInstCustom* owner = m_pOwner;
    CSynth* synth = owner->GetSynth();

    BYTE shortCount = 0;
    ar >> shortCount;
    int count = shortCount;
    // Before version 107 a byte of 255 is simply a count of 255, with no WORD after it.
    if (shortCount == 255 && version >= 107) {
        WORD longCount = 0;
        ar >> longCount;
        count = longCount;
    }
    // Stops a damaged count before the array is sized by it: 65535 components need at least 131070
    // more bytes.
    ar.CheckAvailable(ULONGLONG(count) * kMinComponentRecord);

    // Whatever happens, no empty place stays in the array: walks expect components only.
    bool emptyPlaces = false;
    try {
        // All places exist from the start, so each component goes to its number in the stream even
        // when places before it are left out.
        m_insts.SetSize(count);
        CInst* midiToVoices = nullptr;
        for (int i = 0; i < count; ++i) {
            WORD typeId = 0;
            ar >> typeId;
            if (typeId == kLeftOutTypeId) {
                emptyPlaces = true;
                continue;
            }
            bool noRoom = false;
            CInst* c = owner->CreateInstance(synth, owner, typeId, 0, 0, &noRoom);
            if (!c && noRoom)
                throw CNoRoomError(kNoRoomForComponentMessage);
            if (!c) {
                // The record carries no length: the bytes after it cannot be placed.
                AfxMessageBox(kTypeNotFoundMessage, MB_OK);
                throw CSchematicStreamError(kTypeNotFoundMessage);
            }
            c->m_index = short(i);
            // The component is in the array before its own record is read, so if that throws, the
            // clean-up in ReadModuleRecord still finds it through the contents.
            m_insts.SetAt(i, c);
            c->Load(ar, version);
            if (synth) {
                // Exchanged only after its Load, because the record's bytes have to be consumed
                // even when the component is then dropped.
                CInst* replacement = ReplaceHostComponent(owner, synth, c, typeId);
                m_insts.SetAt(i, replacement);
                if (typeId == kHostVoicesId && replacement != c)
                    midiToVoices = replacement;
            }
            if (Cancelled(synth)) {
                // Cuts off the places not reached: a cancel at i = 3 of 10 keeps 4, less any left
                // out. No links are read in that case.
                m_insts.SetSize(i + 1);
                RemoveEmptyPlaces(*this);
                return;
            }
        }

        int linkCount = 0;
        if (version < 78) {
            BYTE n = 0;
            ar >> n;
            linkCount = n;
        } else {
            WORD n = 0;
            ar >> n;
            linkCount = n;
        }
        ar.CheckAvailable(ULONGLONG(linkCount) * kMinLinkRecord);
        for (int i = 0; i < linkCount; ++i) {
            // A link that lacks an end after reading is deleted at the end of the turn, as is one
            // whose LoadBin throws; its bytes have been consumed, so the next record is still
            // found. AddLink takes over the complete ones.
            auto link = std::make_unique<CLink>(owner);
            link->LoadBin(ar, version);
            if (link->GetInput() && link->GetOutput())
                AddLink(link.release());
        }

        if (emptyPlaces)
            RemoveEmptyPlaces(*this);
        if (midiToVoices)
            AddMidiInFor(*this, synth, midiToVoices);
    } catch (...) {
        RemoveEmptyPlaces(*this);
        throw;
    }
}

// ==== Whole records ===========================================================================

CInstCustom* ReadModuleRecord(CArchive& ar, WORD version, CSynth* synth, CInstCustom* parent,
                              CString& error) {
    // A null result comes with a text in error. A cancelled load is no error: Load returns early,
    // so the caller gets a partly filled module and an empty text, and has to look at the progress
    // object to tell.
    error.Empty();
    auto* module = new CInstCustom(synth, parent, nullptr, 10, 10);
    try {
        WORD typeId = 0;
        // Read only to move past it; the value is not compared with the module type ids.
        ar >> typeId;
        module->Load(ar, version);
        return module;
    } catch (const CSchematicStreamError& e) {
        // This error already carries a full sentence for the user and is passed on as it is, while
        // other exceptions get the general text around theirs.
        error = e.what();
    } catch (const std::exception& e) {
        error.Format("Schematic Load: the data is damaged or incomplete (%s)", e.what());
    }
    if (synth) {
        // Contents first, then the module, and both before the delete, since the walk needs the
        // tree intact and the synth must not keep components that are about to go.
        ForgetModuleContents(synth, module);
        synth->ForgetComponent(module);
    }
    delete module;
    return nullptr;
}

// Walks the whole tree without writing, so a caller can learn the reason for a refusal before it
// opens or overwrites anything. Empty means no limit is exceeded, and null gives empty too.
CString CheckModuleWritable(CInstCustom* module) {
    return module ? CheckTree(module) : CString();
}

void ForgetModuleContents(CSynth* synth, CInstCustom* module) {
    if (synth && module)
        ForgetTree(synth, module);
}
