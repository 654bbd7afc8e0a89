// The text of a component's activity log: entries are appended, and once the text passes its
// limit the oldest whole lines are dropped, so a long-running connection cannot grow it without
// end.
#pragma once
#include <cstddef>

#include "platform/base/cstring.h"

class ActivityLog {
public:
    static constexpr std::size_t kDefaultLimit = std::size_t(1) << 20; // 1 MiB

    explicit ActivityLog(std::size_t limit = kDefaultLimit) : m_limit(limit) {}

    // Appends the entry; past the limit, drops the oldest lines until at most 7/8 of the limit
    // is left (so trimming is not paid on every append). A single newest line longer than the
    // limit keeps only its last bytes.
    void Append(const CString& entry);
    void Clear() { m_text.Empty(); }
    const CString& GetText() const { return m_text; }
    std::size_t GetLimit() const { return m_limit; }

private:
    CString m_text;
    std::size_t m_limit;
};
