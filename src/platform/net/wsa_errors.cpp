/*
 * Translates between errno values and Windows-style socket codes, and turns a code into text for a
 * log line. One constant table serves both directions: a code is looked up by its number, an errno
 * by scanning for the first fitting row. The functions share no changing state and need no order
 * of calls.
 */
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/net/wsa_codes.h"

namespace {

// One errno may stand in several rows: EINVAL belongs to 87 and 10022, ECANCELED to 995 and 10103.
// Going from code to errno is therefore plain, while the way back has to choose a row.
struct WsaCode {
    DWORD code;
    const char* name;
    int error; // errno with the same meaning, 0 for none
};

// Ordered by code. EWOULDBLOCK is EAGAIN here.
const WsaCode kCodes[] = {
    {6, "WSA_INVALID_HANDLE", EBADF},
    {8, "WSA_NOT_ENOUGH_MEMORY", ENOMEM},
    {87, "WSA_INVALID_PARAMETER", EINVAL},
    {995, "WSA_OPERATION_ABORTED", ECANCELED},
    {996, "WSA_IO_INCOMPLETE", 0},
    {997, "WSA_IO_PENDING", 0},
    {10004, "WSAEINTR", EINTR},
    {10009, "WSAEBADF", EBADF},
    {10013, "WSAEACCES", EACCES},
    {10014, "WSAEFAULT", EFAULT},
    {10022, "WSAEINVAL", EINVAL},
    {10024, "WSAEMFILE", EMFILE},
    {10035, "WSAEWOULDBLOCK", EAGAIN},
    {10036, "WSAEINPROGRESS", EINPROGRESS},
    {10037, "WSAEALREADY", EALREADY},
    {10038, "WSAENOTSOCK", ENOTSOCK},
    {10039, "WSAEDESTADDRREQ", EDESTADDRREQ},
    {10040, "WSAEMSGSIZE", EMSGSIZE},
    {10041, "WSAEPROTOTYPE", EPROTOTYPE},
    {10042, "WSAENOPROTOOPT", ENOPROTOOPT},
    {10043, "WSAEPROTONOSUPPORT", EPROTONOSUPPORT},
    {10044, "WSAESOCKTNOSUPPORT", ESOCKTNOSUPPORT},
    {10045, "WSAEOPNOTSUPP", EOPNOTSUPP},
    {10046, "WSAEPFNOSUPPORT", EPFNOSUPPORT},
    {10047, "WSAEAFNOSUPPORT", EAFNOSUPPORT},
    {10048, "WSAEADDRINUSE", EADDRINUSE},
    {10049, "WSAEADDRNOTAVAIL", EADDRNOTAVAIL},
    {10050, "WSAENETDOWN", ENETDOWN},
    {10051, "WSAENETUNREACH", ENETUNREACH},
    {10052, "WSAENETRESET", ENETRESET},
    {10053, "WSAECONNABORTED", ECONNABORTED},
    {10054, "WSAECONNRESET", ECONNRESET},
    {10055, "WSAENOBUFS", ENOBUFS},
    {10056, "WSAEISCONN", EISCONN},
    {10057, "WSAENOTCONN", ENOTCONN},
    {10058, "WSAESHUTDOWN", ESHUTDOWN},
    {10059, "WSAETOOMANYREFS", ETOOMANYREFS},
    {10060, "WSAETIMEDOUT", ETIMEDOUT},
    {10061, "WSAECONNREFUSED", ECONNREFUSED},
    {10062, "WSAELOOP", ELOOP},
    {10063, "WSAENAMETOOLONG", ENAMETOOLONG},
    {10064, "WSAEHOSTDOWN", EHOSTDOWN},
    {10065, "WSAEHOSTUNREACH", EHOSTUNREACH},
    {10066, "WSAENOTEMPTY", ENOTEMPTY},
    {10067, "WSAEPROCLIM", 0},
    {10068, "WSAEUSERS", EUSERS},
    {10069, "WSAEDQUOT", EDQUOT},
    {10070, "WSAESTALE", ESTALE},
    {10071, "WSAEREMOTE", EREMOTE},
    {10091, "WSASYSNOTREADY", 0},
    {10092, "WSAVERNOTSUPPORTED", 0},
    {10093, "WSANOTINITIALISED", 0},
    {10101, "WSAEDISCON", 0},
    {10102, "WSAENOMORE", 0},
    {10103, "WSAECANCELLED", ECANCELED},
    {10104, "WSAEINVALIDPROCTABLE", 0},
    {10105, "WSAEINVALIDPROVIDER", 0},
    {10106, "WSAEPROVIDERFAILEDINIT", 0},
    {10107, "WSASYSCALLFAILURE", 0},
    {10108, "WSASERVICE_NOT_FOUND", 0},
    {10109, "WSATYPE_NOT_FOUND", 0},
    {10110, "WSA_E_NO_MORE", 0},
    {10111, "WSA_E_CANCELLED", 0},
    {10112, "WSAEREFUSED", 0},
    {11001, "WSAHOST_NOT_FOUND", 0},
    {11002, "WSATRY_AGAIN", 0},
    {11003, "WSANO_RECOVERY", 0},
    {11004, "WSANO_DATA", 0},
};

// Gives a pointer into the constant table, so it stays valid; null for a number that has no row.
const WsaCode* FindCode(DWORD code) {
    for (const WsaCode& c : kCodes)
        if (c.code == code)
            return &c;
    return nullptr;
}

} // namespace

// EPIPE and ENOMEM are settled ahead of the scan because it would miss them: no row holds EPIPE,
// and the ENOMEM row has code 8, below the scan's limit of 10000. An error of 0 must match
// nothing, since 0 in a row means "no errno"; without that test it would come out as 10067.
DWORD WsaFromErrno(int error) {
    switch (error) {
    case EPIPE:
        // Writing to a connection the peer has reset.
        return wsa::kConnReset;
    case ENOMEM:
        return 8;
    default:
        break;
    }
    // The socket errors proper (10004 and up) first: EBADF is WSAEBADF, EINVAL WSAEINVAL.
    for (const WsaCode& c : kCodes)
        if (c.code >= 10000 && c.error == error && error != 0)
            return c.code;
    return wsa::kSysCallFailure;
}

// Not a full inverse of WsaFromErrno: EPIPE becomes 10054, which comes back as ECONNRESET. The
// result 0 covers both an unknown code and a row without an errno.
int ErrnoFromWsa(DWORD code) {
    const WsaCode* c = FindCode(code);
    return c ? c->error : 0;
}

// An unknown code still gets a full line: 5 gives "Code 5: Windows has no explanation for this
// error". A known code without an errno, such as 10093, keeps its name in front of the same words.
CString GetWsaErrorName(DWORD code) {
    const WsaCode* c = FindCode(code);
    CString name = c ? CString(c->name) : CString::Formatted("Code %u", unsigned(code));
    CString text;
    if (c && c->error != 0) {
        char buffer[1000];
        // The GNU strerror_r hands back its own text or one in the buffer.
        const char* s = strerror_r(c->error, buffer, sizeof buffer);
        // Formatted inside this block because s may point into buffer, which ends with it.
        text.Format("%s: %s", name.GetString(), s);
    } else {
        text.Format("%s: Windows has no explanation for this error", name.GetString());
    }
    text.TrimRight();
    return text;
}
