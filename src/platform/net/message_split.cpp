/*
 * Cuts a received buffer into texts at its zero bytes.
 */
#include "platform/net/message_split.h"

#include <cstring>

std::vector<CString> SplitReceivedMessages(const BYTE* data, std::size_t size) {
    std::vector<CString> texts;
    const char* p = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    while (start < size) {
        const void* zero = size ? std::memchr(p + start, 0, size - start) : nullptr;
        if (!zero)
            break;
        const std::size_t end = std::size_t(static_cast<const char*>(zero) - p);
        texts.emplace_back(std::string(p + start, end - start));
        start = end + 1;
    }
    // "a\0b" leaves start at 2 of 3, so "b" is added; "a\0" leaves 2 of 2 and adds nothing.
    if (start < size || texts.empty())
        texts.emplace_back(std::string(p ? p + start : "", size - start));
    return texts;
}
