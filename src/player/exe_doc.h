// The player's one document: owns the engine, loads the schematic that the payload carries into
// it, wires the top module to audio and MIDI devices when the schematic brings none, and fills
// and answers the device menus.
#pragma once
#include <vector>

#include "engine/synth.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/ui/cmd_ui.h"

class CArchive;
class CInst;
class CInstCustom;
class CInstOptionSelector;
class CMainFrame;

// The player's menu bar as data; the frame shows it. Item id 0 is a separator.
struct CPlayerMenuItem {
    UINT id = 0;
    CString text;
};
struct CPlayerMenuPopup {
    CString title;
    std::vector<CPlayerMenuItem> items;
};
struct CPlayerMenu {
    std::vector<CPlayerMenuPopup> popups;
    // "MIDI &In", "MIDI &Out", "&Audio" (each with its "Dummy"), "Zoom", "&Help".
    static CPlayerMenu MakeDefault();
    int FindPopup(const char* title) const;
};

// Command-routing codes.
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

class CEXEDoc {
public:
    // The places a load passes, in order (for the splash, the progress and tests).
    enum class LoadStep {
        Header,        // fields 1 to 21 read, about texts and options set, root zoom set
        TopModuleRead, // the top module is in the root's contents
        Wired,         // devices wired, preset-manager path read
        PresetsCollected,
        Built,  // recompiled, After Load components fired
        Placed, // view origin, device lists, default audio device
        Failed, // the stream could not be read completely (after the message)
    };

    CEXEDoc();
    virtual ~CEXEDoc();
    CEXEDoc(const CEXEDoc&) = delete;
    CEXEDoc& operator=(const CEXEDoc&) = delete;

    void SetFrame(CMainFrame* frame) { m_pFrame = frame; }
    // Loads g_pPayloadFile (plain or zip) and releases it.
    void LoadFromPayload();
    // Header and schematic, through the engine's load protocol. True when everything was read.
    bool LoadSchematic(CArchive& ar);
    // Says that the payload cannot be read, and why; nothing is loaded.
    void ReportUnreadable(const CString& why);
    void AutoWireRootModule();

    void SelectAudioDevice(bool asio, int index);
    void SelectMidiIn(int index);
    void SelectMidiOut(int index);
    void BuildAudioMenu(CPlayerMenu& menu);
    void BuildMidiOutMenu(CPlayerMenu& menu);
    void BuildMidiInMenu(CPlayerMenu& menu);
    void UpdateAudioMenuItem(bool asio, int index, CCmdUI* ui);
    void UpdateMidiInMenuItem(int index, CCmdUI* ui);
    void UpdateMidiOutMenuItem(int index, CCmdUI* ui);
    // The device command ranges 33000 to 33399; false for every other id.
    bool OnCmdMsg(UINT id, int code, CCmdUI* ui);

    bool IsFrontPanelEmpty();
    void SetTitleFromSchematic();
    void SetZoom(float zoom);
    CSynth& GetSynth() { return m_synth; }
    const CString& GetTitle() const { return m_title; }

    // Header bounds: a preset-manager path longer than this is refused.
    static constexpr int kMaxPresetPathLength = 4096;

    CSynth m_synth;
    CInstCustom* m_pTopModule = nullptr;
    float m_fZoom = 0.0f;
    CString m_title;
    CInst* m_pDirectSoundOut = nullptr;
    CInst* m_pAsioOut = nullptr;
    CInst* m_pAsioIn = nullptr;
    CInst* m_pMidiOut = nullptr;
    CInst* m_pMidiIn = nullptr;
    int m_moduleCount = 0;

protected:
    // Seams until the splash window and the preset manager exist, and for tests.
    virtual void StartSplash();
    virtual void CollectPresetParameters(CInstCustom* top);
    virtual void OnLoadStep(LoadStep /*step*/) {}

private:
    class CPayloadLoader;
    friend class CPayloadLoader;
    void ReadHeader(CArchive& ar);
    void ReadPresetManagerPath(CArchive& ar);
    void PlaceAndSelectDevices();
    CInstOptionSelector* AsioSelector() const;

    CMainFrame* m_pFrame = nullptr;
};
