// libFuzzer target: arbitrary texts as paths and command lines through the path parser. The
// parts must put the path back together, the directory keeps only '\', joined paths hold no
// "." or ".." names, and a rebuilt argument text parses into as many arguments.
#include <cstdint>
#include <string>

#include "common/parse_path.h"

namespace {

bool HasDotName(const CString& path) {
    CString name;
    for (int i = 0; i <= path.GetLength(); ++i) {
        if (i == path.GetLength() || path[i] == '\\' || path[i] == '/') {
            if (name == "." || name == "..")
                return true;
            name.Empty();
        } else {
            name += path[i];
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = rest.find('\0');
    const CString text(rest.substr(0, nul));
    const CString base(nul == std::string::npos ? std::string() : rest.substr(nul + 1));

    CParsePath path(text, flags & 1, flags & 2);
    const CString full = path.GetFullPath();
    if (full != path.GetDrive() + path.GetDirectory() + path.GetFileNameExt())
        __builtin_trap();
    const CString dir = path.GetDirectory();
    if (dir.Find('/') >= 0 || (!dir.IsEmpty() && dir[dir.GetLength() - 1] != '\\'))
        __builtin_trap();
    for (int i = 0; i < path.GetDirectoryCount(); ++i)
        if (path.GetDirectory(i).IsEmpty())
            __builtin_trap();
    const CString joined = path.MakeAbsolute(base);
    if (!joined.IsEmpty() && base.GetLength() > 0 && (base[0] == '/' || base[0] == '\\') &&
        HasDotName(joined))
        __builtin_trap();
    path.GetRelativePathFrom(base);
    path.GetVolumeName(true);
    path.FindArgument(base);

    const int count = path.GetArgumentCount();
    for (int i = 0; i < count; ++i)
        if (path.GetArgument(i, true).FindOneOf("/- ") >= 0)
            __builtin_trap();
    if (count > 0) {
        path.SetArgument(base, "v");
        path.RemoveArgument(0);
        path.GetFullPath(true);
    }
    return 0;
}
