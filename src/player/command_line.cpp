/*
 * Sorts program arguments into flags and plain ones and passes each to a virtual ParseParam, so a
 * derived parser can pair a flag with its value and still hand the argument on to the base.
 */
#include "player/command_line.h"

#include <filesystem>

void CCommandLineInfo::ParseParam(const char* param, bool isFlag, bool /*isLast*/) {
    if (!isFlag) {
        if (m_strFileName.IsEmpty())
            m_strFileName = param;
        return;
    }
    const CString flag(param);
    // Embedding and automation starts show no splash.
    if (flag.CompareNoCase("Embedding") == 0 || flag.CompareNoCase("Automation") == 0)
        m_bShowSplash = false;
}

void ParseCommandLine(int argc, char** argv, CCommandLineInfo& info) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::error_code ec;
        // With an error_code a failed lookup gives false instead of throwing, and the argument is
        // then judged by its prefix.
        const bool isPath = std::filesystem::exists(arg, ec);
        const bool isFlag = !isPath && (arg[0] == '/' || arg[0] == '-') && arg[1] != '\0';
        info.ParseParam(isFlag ? arg + 1 : arg, isFlag, i == argc - 1);
    }
}

void CCommandLineInfoEx::ParseParam(const char* param, bool isFlag, bool isLast) {
    if (isFlag) {
        m_options[CString(param)] = "TRUE";
        m_lastFlag = param;
    } else if (!m_lastFlag.IsEmpty()) {
        // For "/port 5" the option "port" holds "TRUE" first and "5" after this.
        m_options[m_lastFlag] = param;
        m_lastFlag.Empty();
    }
    CCommandLineInfo::ParseParam(param, isFlag, isLast);
}

bool CCommandLineInfoEx::GetOption(const char* name, CString& value) const {
    auto it = m_options.find(CString(name));
    if (it == m_options.end())
        return false;
    value = it->second;
    return true;
}
