// System-information components: the player window's quit, zoom and full-screen commands, a
// trigger after load, the user's folders, the program's folder, the disk serial, the network
// adapters' MAC addresses, the time, the installed fonts and opening a web address.
#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "model/inst.h"

// These and the thread, file, database, message and event components of this folder.
void RegisterSystemComponents();

// Local time in the Win32 layout, each field 16 bits.
struct SystemTimeFields {
    WORD wYear = 0;
    WORD wMonth = 0;     // 1 to 12
    WORD wDayOfWeek = 0; // 0 = Sunday
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

class CInstQuitExe : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstQuitExe"; }
    CString GetTypeName() override { return "Exe Quit"; }
    CString GetHelpText() override { return "Allows you to quit an exported exe"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};

class CInstExeZoom : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstExeZoom"; }
    CString GetTypeName() override { return "Exe Zoom"; }
    CString GetHelpText() override { return "Allows you to set the zoom in an exported exe"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    // The view code of a zoom value: min(v, 8) + 6.
    static int ZoomCode(int value);
};

class CInstFullScreen : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstFullScreen"; }
    CString GetTypeName() override { return "Full Screen"; }
    CString GetHelpText() override {
        return "Allows you to toggle full screen mode on and off in an exported exe";
    }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};

class CInstAfterDuplicate : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstAfterDuplicate"; }
    CString GetTypeName() override { return "After Duplicate"; }
    CString GetHelpText() override {
        return "Sends one trigger through the output after a module containing it is duplicated";
    }
    void AfterLoad() override;
};

class CInstSystemFolders : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSystemFolders"; }
    CString GetTypeName() override { return "System Folders"; }
    CString GetHelpText() override;
    CString R2L_GetString(int id, int out, int flag) override;
};

class CInstHDSerial : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstHDSerial"; }
    CString GetTypeName() override { return "Hard Disk Serial"; }
    CString GetHelpText() override { return "Returns the serial for the first hard disk on the host PC"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int, int) override { return m_text; }
    // The low 32 bits of the root file system's id, "%X"; empty when 0 or unknown.
    static CString ReadSerial();

    CString m_text;
};

class CInstMAC : public CInst {
public:
    // Each adapter's hardware address bytes, in enumeration order; nothing when the source
    // cannot be queried.
    using Source = std::function<std::optional<std::vector<std::vector<BYTE>>>()>;
    // Replaces the adapter source; an empty function restores getifaddrs.
    static void SetSource(Source source);

    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstMAC"; }
    CString GetTypeName() override { return "MAC Address"; }
    CString GetHelpText() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int, int, int) override { return m_text; }

    CString m_text;
};

class CInstSystemTime : public CInst {
public:
    using Clock = SystemTimeFields (*)();
    // Replaces the clock; null restores the local time.
    static void SetClock(Clock clock);

    CInstSystemTime(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstSystemTime"; }
    CString GetTypeName() override { return "Time"; }
    CString GetHelpText() override { return "Gets the current system time"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, WORD version) override;

    SystemTimeFields m_time;
    int m_lastTriggerId = -1;
};

class CInstPluginFolder : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstPluginFolder"; }
    CString GetTypeName() override { return "Plugin Folder"; }
    CString GetHelpText() override;
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
};

class CInstWebURL : public CInst {
public:
    // Opens an address; gives false when it could not be started.
    using Opener = std::function<bool(const CString& url)>;
    // Replaces the opener; an empty function restores xdg-open.
    static void SetOpener(Opener opener);
    // Only http, https and mailto addresses, without spaces or control characters.
    static bool IsAllowedUrl(const CString& text);

    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstWebURL"; }
    CString GetTypeName() override { return "Web URL"; }
    CString GetHelpText() override {
        return "Opens a given URL in the default browser for the local machine";
    }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};

class CInstSystemFonts : public CInst {
public:
    CInstSystemFonts(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstSystemFonts"; }
    CString GetTypeName() override { return "System Fonts"; }
    CString GetHelpText() override { return "Provides information about the fonts installed on the system"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return int(m_fontNames.size()); }
    CString R2L_GetString(int id, int out, int flag) override;
    std::vector<CString>* R2L_GetStringArray(int, int) override { return &m_fontNames; }
    void Refresh();

    std::vector<CString> m_fontNames;
};
