// The infrared board: received codes as hex text, learned codes as one line of text that holds
// the code and its whole description, and such a line transmitted on Send.
#pragma once
#include "io/hardware/phidgets_base.h"

class CInstPhidgetsIR : public CInstPhidgets {
public:
    // Longest code the component carries: received counts are cut to it, and a description
    // whose bit count exceeds it is not transmitted.
    static constexpr int kMaxCodeBytes = 128;

    using CInstPhidgets::CInstPhidgets;
    const char* GetRuntimeClassName() const override { return "CInstPhidgetsIR"; }
    CString GetTypeName() override { return "Ph IR Transmit and Receive"; }
    CString GetHelpText() override { return "Communicates with the Phidgets IR Tx/Rx board"; }
    bool IsSupportedDeviceId(int id) override { return id == 77; }

    void CreateDevice() override;
    void SetHandlers() override;
    // Library thread: a received code (repeat flag, no description) or a learned one.
    void OnDeviceValue(const unsigned char* data, int count, int repeat, const PhidgetIRCodeInfo* info);
    void OnSyncEvent(SyncEvent* event) override;
    void L2R_TriggerId(int id, int in) override;
    using CInst::L2R_TriggerId;
    CString R2L_GetString(int id, int out, int flag) override;
    int R2L_GetInt(int id, int out) override;

    void Transmit();

    // The line format: hex text of the code bytes, a comma, the description text.
    static CString FormatHex(const unsigned char* data, int count);
    static CString FormatCodeInfo(const PhidgetIRCodeInfo& info);
    // Fills info from a description text; false when the text is too short.
    static bool ParseCodeInfo(const CString& text, PhidgetIRCodeInfo* info);
    // The hex part as bytes: two digits each, an odd last digit ignored.
    static std::vector<unsigned char> ParseHex(const CString& hex);

    CString m_hex;
    CString m_line;
    int m_repeatCount = 0;
};
