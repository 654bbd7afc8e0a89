// The dialog window into which a VST 2 plug-in opens its editor (an X11 window, so only on the
// xcb platform), and the snapshot of it that the VST Plugin component draws on its face. A
// GUI-thread timer gives the editor its idle calls.
#pragma once
#include <memory>

#include "platform/base/win_types.h"

class CVSTPlugin;
namespace gfx {
class Bitmap;
}

class CDlgVstGui {
public:
    static constexpr int kTemplateId = 130;
    static constexpr int kIdleMs = 50;

    CDlgVstGui();
    ~CDlgVstGui();
    CDlgVstGui(const CDlgVstGui&) = delete;
    CDlgVstGui& operator=(const CDlgVstGui&) = delete;

    // Creates the window and opens the editor in it (OnInitDialog); false where no window can
    // take an editor (no application, or a platform without X11 windows).
    bool Create();
    bool IsCreated() const;
    void Show();
    void Hide();
    // Lets pending events be handled, then takes a new picture of the window.
    void CaptureEditor();
    // Closes the editor and the window.
    void Destroy();
    // The window's client size; 0 x 0 without window.
    int ClientWidth() const;
    int ClientHeight() const;
    // True when the platform gives native X11 windows.
    static bool CanHostEditors();

    BYTE m_bEditorOpen = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::unique_ptr<gfx::Bitmap> m_pSnapshot;
    CVSTPlugin* m_pOwner = nullptr; // the plug-in shown; set before Create

private:
    void OnInitDialog();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
