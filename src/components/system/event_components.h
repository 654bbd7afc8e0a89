// Event sources: Key Down and Key Up pass on the engine's key messages while enabled, After
// Load triggers once a schematic has loaded, Crash names a fault kind (and causes none).
#pragma once
#include "model/inst.h"

// Registers the classes and installs the engine's calls into them.
void RegisterEventComponents();

class CInstKeyDown : public CInst {
public:
    CInstKeyDown(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstKeyDown() override;
    const char* GetRuntimeClassName() const override { return "CInstKeyDown"; }
    CString GetTypeName() override { return "Key Down"; }
    CString GetHelpText() override { return "Handles key down events"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override { UpdateListening(); }
    void Register() override { UpdateListening(); }
    void Unregister() override { Listen(false); }
    int R2L_GetInt(int id, int out) override;
    void OnKeyDown(int code, int repeat, int flags) { OnKey(code, repeat, flags); }

    BYTE m_enabled = 0;
    int m_code = 0;
    int m_repeat = 0;
    int m_flags = 0;

protected:
    // Joins or leaves the engine's list of this kind.
    virtual void Listen(bool on);
    void UpdateListening();
    void OnKey(int code, int repeat, int flags);
};

class CInstKeyUp : public CInstKeyDown {
public:
    using CInstKeyDown::CInstKeyDown;
    ~CInstKeyUp() override;
    const char* GetRuntimeClassName() const override { return "CInstKeyUp"; }
    CString GetTypeName() override { return "Key Up"; }
    CString GetHelpText() override { return "Handles key up events"; }
    void OnKeyUp(int code, int repeat, int flags) { OnKey(code, repeat, flags); }

protected:
    void Listen(bool on) override;
};

class CInstAfterLoad : public CInst {
public:
    CInstAfterLoad(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAfterLoad() override;
    const char* GetRuntimeClassName() const override { return "CInstAfterLoad"; }
    CString GetTypeName() override { return "After Load"; }
    CString GetHelpText() override {
        return "Sends one trigger through the output after schematic is loaded";
    }
    // Leaves the list before its links are detached and joins again after they are back.
    void Register() override;
    void Unregister() override;
    void Fire();
};

class CInstCrash : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstCrash"; }
    CString GetTypeName() override { return "Crash"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int out, int) override { return out == 0 ? m_description : CString(); }

    int m_kind = 0;
    CString m_description;
};
