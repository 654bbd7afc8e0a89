// libFuzzer target: arbitrary texts through the argument splitter of Shell Execute, the file
// dialog's filter conversion and the data-folder path rules. Arguments quoted back the Windows
// way must split into the same vector; a converted filter holds no '|'.
#include <cstdint>
#include <string>
#include <vector>

#include "components/system/file_components.h"
#include "platform/base/process.h"

namespace {

// The quoting the splitter undoes: quotes escaped, backslashes before a quote doubled.
std::string Quote(const std::string& arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::vector<std::string> Parts(const std::string& text, size_t count) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < count) {
        const size_t nul = text.find('\0', start);
        if (nul == std::string::npos)
            break;
        parts.push_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(text.substr(start));
    parts.resize(count);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = Parts(std::string(reinterpret_cast<const char*>(data), size), 4);

    const std::vector<std::string> args = process::SplitWindowsArguments(parts[0]);
    std::string joined;
    for (const std::string& a : args)
        joined += (joined.empty() ? "" : " ") + Quote(a);
    if (process::SplitWindowsArguments(joined) != args)
        __builtin_trap();

    if (CInstFileDialog::ToQtFilter(CString(parts[1])).Find('|') >= 0)
        __builtin_trap();

    const CString resolved = ResolveDataPath(CString(parts[2]), CString(parts[3]));
    if (parts[3].empty() && !resolved.IsEmpty() && resolved != CString(parts[2]))
        __builtin_trap(); // without a data folder a path is kept or dropped, never invented
    return 0;
}
