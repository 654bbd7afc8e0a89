// The socket result codes and event masks the network components log and test, kept as the
// numbers they print; POSIX errno values are mapped onto them.
#pragma once
#include <cstdint>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

namespace wsa {

// Results that are not socket errors.
inline constexpr DWORD kInvalidParameter = 87; // a socket that is not in the table
inline constexpr DWORD kIoPending = 997;       // an earlier send still waits
inline constexpr DWORD kTimeout = 1460;        // the wait for an event timed out

inline constexpr DWORD kInterrupted = 10004;
inline constexpr DWORD kWouldBlock = 10035;
inline constexpr DWORD kNetDown = 10050;
inline constexpr DWORD kConnAborted = 10053;
inline constexpr DWORD kConnReset = 10054;
inline constexpr DWORD kIsConn = 10056;
inline constexpr DWORD kNotConn = 10057;
inline constexpr DWORD kShutdown = 10058;
inline constexpr DWORD kConnRefused = 10061;
inline constexpr DWORD kSysCallFailure = 10107;
inline constexpr DWORD kHostNotFound = 11001;
inline constexpr DWORD kTryAgain = 11002;
inline constexpr DWORD kNoRecovery = 11003;
inline constexpr DWORD kNoData = 11004;

} // namespace wsa

// Network event bits; FD_TIMEOUT marks the close of a connection cut for idleness.
inline constexpr DWORD FD_READ = 0x01;
inline constexpr DWORD FD_WRITE = 0x02;
inline constexpr DWORD FD_OOB = 0x04;
inline constexpr DWORD FD_ACCEPT = 0x08;
inline constexpr DWORD FD_CONNECT = 0x10;
inline constexpr DWORD FD_CLOSE = 0x20;
inline constexpr DWORD FD_QOS = 0x40;
inline constexpr DWORD FD_GROUP_QOS = 0x80;
inline constexpr DWORD FD_ROUTING_INTERFACE_CHANGE = 0x100;
inline constexpr DWORD FD_ADDRESS_LIST_CHANGE = 0x200;
inline constexpr DWORD FD_ALL_EVENTS = 0x3FF;
inline constexpr DWORD FD_TIMEOUT = 0x100000;

// The socket code of an errno value (EAGAIN is 10035, ECONNREFUSED 10061, ...); values without
// a socket meaning give WSASYSCALLFAILURE.
DWORD WsaFromErrno(int error);
// The errno value whose text explains a socket code, 0 when none does.
int ErrnoFromWsa(DWORD code);
// "NAME: system text" for a log line, e.g. "WSAECONNREFUSED: Connection refused"; codes
// without a name are "Code %u".
CString GetWsaErrorName(DWORD code);
