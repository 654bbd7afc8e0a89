// Dotted text of an IPv4 address held in network byte order.
#pragma once
#include <cstdint>

#include "platform/base/cstring.h"

// The four bytes in memory order: "127.0.0.1" for htonl(INADDR_LOOPBACK).
CString GetLocalIpText(std::uint32_t address);
