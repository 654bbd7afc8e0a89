// The DLL plug-in component (type 150): a native library from "KvPlugins" beside the program
// declares the connectors and computes frames of 256 samples per lane, called every 256 samples
// from the compiled section through the frame base's call-out stub.
#pragma once
#include "components/stream/frame_base.h"
#include "platform/plugin/kv_plugin.h"

class CInstKvPlugin : public CInstFrameBase {
public:
    CInstKvPlugin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstKvPlugin() override;
    const char* GetRuntimeClassName() const override { return "CInstKvPlugin"; }
    CString GetTypeName() override { return "plugin"; }

    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    bool MouseClick(float x, float y) override;
    void MouseEvent(MouseEventRecord* record) override;
    using CInstFrameBase::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;

    // Frame operations, each nothing while m_loaded is 0. An operation of the library that throws
    // is said with the library's name, and the library gets no further call.
    void ProcessFrame() override;
    void AllocateFrameState(int* offset) override;
    void InitFrameState(BYTE* data, int lane) override;

    // Loads the library of that name (relative to "KvPlugins"); false when nothing was loaded.
    bool LoadLibraryNamed(const CString& name);
    // The folder the libraries come from: "KvPlugins" in the program's folder.
    static CString PluginFolder();
    // The choice of a face click: the selection dialog over the folder; tests put their own.
    using ChooserFn = CString (*)(const CString& folder);
    static ChooserFn s_choosePlugin;

    // Host functions of the context record.
    static int HostGetOutputOffset(void* owner, int index);
    static int HostGetInputOffset(void* owner, int index);

    void* m_hLibrary = nullptr;
    float m_width = 6.0f;
    float m_height = 6.0f;
    CKvPluginObject* m_pPlugin = nullptr;
    CKvPluginContext* m_pContext = nullptr;
    BYTE m_loaded = 0;

private:
    // Runs an operation of the library; false when it threw (then it is not called again).
    template <class F> bool Guarded(const char* what, F&& call);

    CString m_name; // the library's, for messages
};
