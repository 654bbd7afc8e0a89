// Zero-terminated text messages out of the bytes of one read.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

// Every zero-terminated message of the read, in order, then the bytes after the last zero as
// one more text when there are any. A read without a zero byte is one text of all its bytes
// (an empty read one empty text). Messages are not joined across reads.
std::vector<CString> SplitReceivedMessages(const BYTE* data, std::size_t size);
