// Command-line parsing: flags start with "/" or "-" (an argument naming an existing path is
// never a flag); a flag takes the plain argument right after it as its value.
#pragma once
#include <map>

#include "platform/base/cstring.h"

class CCommandLineInfo {
public:
    virtual ~CCommandLineInfo() = default;
    // Called once per argument; a flag arrives without its "/" or "-".
    virtual void ParseParam(const char* param, bool isFlag, bool isLast);

    bool m_bShowSplash = true;
    CString m_strFileName;
};

// Feeds argv[1..argc) to info.ParseParam.
void ParseCommandLine(int argc, char** argv, CCommandLineInfo& info);

class CCommandLineInfoEx : public CCommandLineInfo {
public:
    void ParseParam(const char* param, bool isFlag, bool isLast) override;
    // Exact, case-sensitive lookup.
    bool GetOption(const char* name, CString& value) const;

    std::map<CString, CString> m_options;
    CString m_lastFlag;
};
