// The texts of the socket layer: error names, event names, dotted addresses, and the errno
// values behind the codes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

#include "platform/net/event_socket.h"
#include "platform/net/ip_text.h"
#include "platform/net/wsa_codes.h"

namespace {

// Checks the conversions the socket layer uses for messages, with no socket opened: error code to
// text, errno to error code, event mask to names, and IPv4 address to dotted form. The tests feed
// tables or single values to one free or static function and stream the failing input into the
// message, so a broken row can be found from the output. Text turns each CString result into a
// std::string, which compares by content and prints readably. No state is shared between the
// tests, so they can run in any order.
std::string Text(const CString& s) {
    return s.GetString();
}

// The expected text is the name, a colon, a space and strerror of the row's errno, so the wording
// follows the C library rather than a copy kept here.
TEST(WsaErrorName, NamedCodesCarryTheSystemTextOfTheirErrno) {
    const struct {
        DWORD code;
        int error;
        const char* name;
    } cases[] = {
        {6, EBADF, "WSA_INVALID_HANDLE"},     {87, EINVAL, "WSA_INVALID_PARAMETER"},
        {10004, EINTR, "WSAEINTR"},           {10035, EAGAIN, "WSAEWOULDBLOCK"},
        {10048, EADDRINUSE, "WSAEADDRINUSE"}, {10053, ECONNABORTED, "WSAECONNABORTED"},
        {10054, ECONNRESET, "WSAECONNRESET"}, {10057, ENOTCONN, "WSAENOTCONN"},
        {10058, ESHUTDOWN, "WSAESHUTDOWN"},   {10061, ECONNREFUSED, "WSAECONNREFUSED"},
        {10071, EREMOTE, "WSAEREMOTE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(GetWsaErrorName(c.code)), std::string(c.name) + ": " + std::strerror(c.error))
            << c.code;
    // The loop above builds its expectation at run time; this literal also pins the finished
    // format and the library's English wording for one code.
    EXPECT_EQ(Text(GetWsaErrorName(10061)), "WSAECONNREFUSED: Connection refused");
}

// A named code without an errno keeps its name before the fixed sentence, and an unnamed one
// becomes "Code N". The numbers 10034 and 10072 lie one step outside the named range 10035 to
// 10071, and 11005 is one past 11004. The last row is the largest DWORD, which has to print
// unsigned and not as -1.
TEST(WsaErrorName, CodesWithoutAnErrnoOrANameHaveTheirFixedTexts) {
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {996, "WSA_IO_INCOMPLETE: Windows has no explanation for this error"},
        {997, "WSA_IO_PENDING: Windows has no explanation for this error"},
        {10067, "WSAEPROCLIM: Windows has no explanation for this error"},
        {10091, "WSASYSNOTREADY: Windows has no explanation for this error"},
        {10107, "WSASYSCALLFAILURE: Windows has no explanation for this error"},
        {10112, "WSAEREFUSED: Windows has no explanation for this error"},
        {11001, "WSAHOST_NOT_FOUND: Windows has no explanation for this error"},
        {11004, "WSANO_DATA: Windows has no explanation for this error"},
        // Outside the named ranges.
        {0, "Code 0: Windows has no explanation for this error"},
        {1460, "Code 1460: Windows has no explanation for this error"},
        {10034, "Code 10034: Windows has no explanation for this error"},
        {10072, "Code 10072: Windows has no explanation for this error"},
        {10100, "Code 10100: Windows has no explanation for this error"},
        {10113, "Code 10113: Windows has no explanation for this error"},
        {11005, "Code 11005: Windows has no explanation for this error"},
        {4294967295u, "Code 4294967295: Windows has no explanation for this error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(GetWsaErrorName(c.code)), c.text) << c.code;
}

TEST(WsaErrorName, EveryNamedRangeIsNamedAndNothingEndsInWhiteSpace) {
    // Both ends are inclusive, and a lone code is a range with equal ends. The pair 10035 to 10071
    // alone stands for 37 codes.
    const std::pair<DWORD, DWORD> ranges[] = {{6, 6},         {8, 8},         {87, 87},       {995, 997},
                                              {10004, 10004}, {10009, 10009}, {10013, 10014}, {10022, 10022},
                                              {10024, 10024}, {10035, 10071}, {10091, 10093}, {10101, 10112},
                                              {11001, 11004}};
    for (const auto& r : ranges)
        for (DWORD code = r.first; code <= r.second; ++code) {
            const std::string text = Text(GetWsaErrorName(code));
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the text begins with "WSA". An unnamed code would begin with "Code" and fail
            // here.
            EXPECT_EQ(text.rfind("WSA", 0), 0u) << code << ": " << text;
            // The cast is needed because isspace is defined only for unsigned char values and EOF,
            // while a plain char can be negative.
            EXPECT_FALSE(isspace(static_cast<unsigned char>(text.back()))) << code;
        }
}

// This mapping is not the reverse of the name table: EBADF gives 10009 here, although code 6 also
// carries its text. Two errnos may share a code, as EPIPE and ECONNRESET do with 10054, and
// ENOENT, which is no socket error, comes out as 10107.
TEST(WsaFromErrno, SocketErrnosMapToTheirCodes) {
    const struct {
        int error;
        DWORD code;
    } cases[] = {
        {EAGAIN, 10035},       {EINPROGRESS, 10036}, {EBADF, 10009},        {EINVAL, 10022},
        {EADDRINUSE, 10048},   {ENETUNREACH, 10051}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},
        {EPIPE, 10054},        {ENOTCONN, 10057},    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
        {EHOSTUNREACH, 10065}, {ENOMEM, 8},          {ENOENT, 10107},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WsaFromErrno(c.error), c.code) << c.error;
}

// The order belongs to the text and not to the mask: FD_WRITE | FD_CONNECT names the connect
// first. The space after the last name stays. Only a mask of 0 gives the dashes; 0x400 is not zero
// but has no name, so its text is empty.
TEST(EventNames, BitsInTheirFixedOrderEachWithASpace) {
    const struct {
        DWORD mask;
        const char* text;
    } cases[] = {
        {0, "----"},
        {FD_READ, "FD_READ "},
        {FD_CLOSE | FD_TIMEOUT, "FD_CLOSE FD_TIMEOUT "},
        {FD_WRITE | FD_CONNECT, "FD_CONNECT FD_WRITE "},
        {FD_READ | FD_WRITE | FD_ACCEPT, "FD_ACCEPT FD_READ FD_WRITE "},
        {0x3FF | FD_TIMEOUT,
         "FD_ACCEPT FD_CONNECT FD_CLOSE FD_TIMEOUT FD_READ FD_WRITE FD_OOB FD_QOS FD_GROUP_QOS "
         "FD_ROUTING_INTERFACE_CHANGE FD_ADDRESS_LIST_CHANGE "},
        // Bits without a name add nothing.
        {0x400, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(CEventSocket::GetEventNames(c.mask)), c.text) << c.mask;
}

TEST(LocalIpText, BytesInNetworkOrder) {
    EXPECT_EQ(Text(GetLocalIpText(htonl(INADDR_LOOPBACK))), "127.0.0.1");
    EXPECT_EQ(Text(GetLocalIpText(0)), "0.0.0.0");
    // INADDR_NONE has all bits set. It is printed like any other address and not taken as an error
    // mark.
    EXPECT_EQ(Text(GetLocalIpText(INADDR_NONE)), "255.255.255.255");
    EXPECT_EQ(Text(GetLocalIpText(inet_addr("192.168.10.254"))), "192.168.10.254");
}

} // namespace
