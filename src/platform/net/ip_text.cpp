/*
 * Formats an IPv4 address; copying its bytes avoids any byte-order conversion.
 */
#include "platform/net/ip_text.h"

#include <cstring>

CString GetLocalIpText(std::uint32_t address) {
    unsigned char b[4];
    std::memcpy(b, &address, 4);
    return CString::Formatted("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}
