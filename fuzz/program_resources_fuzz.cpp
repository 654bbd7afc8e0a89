// libFuzzer target: arbitrary bytes as an icon file and as a resource area. An icon that is
// taken makes a group whose rebuilt .ico gives the same group and images again; an area that
// parses is written into an area of its size and reads back as the same records.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "app/program_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const BYTE> bytes(data, size);

    std::vector<BYTE> group;
    std::vector<std::span<const BYTE>> images;
    CString why;
    if (MakeIconGroup(bytes, group, images, why)) {
        std::vector<ProgramResource> records;
        for (size_t i = 0; i < images.size(); ++i)
            records.push_back({kResourceIcon, kLanguageNeutral, CString::Formatted("%zu", i),
                               std::vector<BYTE>(images[i].begin(), images[i].end())});
        std::vector<BYTE> ico;
        CString error;
        if (!BuildIconFile(group, records, ico, error))
            __builtin_trap();
        std::vector<BYTE> again;
        std::vector<std::span<const BYTE>> imagesAgain;
        if (!MakeIconGroup(ico, again, imagesAgain, why) || again != group || imagesAgain.size() != images.size())
            __builtin_trap();
        for (size_t i = 0; i < images.size(); ++i)
            if (!std::equal(images[i].begin(), images[i].end(), imagesAgain[i].begin(), imagesAgain[i].end()))
                __builtin_trap();
    } else if (why.IsEmpty()) {
        __builtin_trap();
    }

    // The bytes after a valid header, as an area of their own size.
    std::vector<BYTE> area(kResourceHeaderSize + size);
    InitResourceArea(area);
    if (size >= 4)
        std::copy(data, data + 4, area.begin() + 24); // the record count
    std::copy(data + (size >= 4 ? 4 : 0), data + size, area.begin() + kResourceHeaderSize);
    std::vector<ProgramResource> records;
    CString error;
    if (ParseResourceArea(area, records, error)) {
        std::vector<BYTE> written(area.size());
        bool named = true;
        for (const ProgramResource& r : records)
            named = named && !r.name.IsEmpty();
        if (FormatResourceArea(written, records, error)) {
            std::vector<ProgramResource> back;
            if (!ParseResourceArea(written, back, error) || back.size() != records.size())
                __builtin_trap();
            for (size_t i = 0; i < back.size(); ++i)
                if (back[i].type != records[i].type || back[i].language != records[i].language ||
                    back[i].name != records[i].name || back[i].data != records[i].data)
                    __builtin_trap();
        } else if (named) {
            __builtin_trap(); // what was read from an area fits into an area of that size
        }
    }
    return 0;
}
