#include "platform/net/activity_log.h"

void ActivityLog::Append(const CString& entry) {
    std::string& text = m_text.str();
    text += entry.str();
    if (text.size() <= m_limit)
        return;
    const std::size_t keep = m_limit - m_limit / 8;
    // The first line that starts at or after the cut keeps whole lines only.
    const std::size_t cut = text.size() - keep;
    const std::size_t end = text.find('\n', cut - 1);
    if (end != std::string::npos && end + 1 < text.size()) {
        text.erase(0, end + 1);
        return;
    }
    // The newest line alone is longer than the rest may be: keep it, or its end.
    std::size_t start = 0;
    const std::size_t before = end == std::string::npos ? text.size() : end;
    if (before > 0) {
        const std::size_t previous = text.rfind('\n', before - 1);
        if (previous != std::string::npos)
            start = previous + 1;
    }
    if (text.size() - start > m_limit)
        start = text.size() - m_limit;
    text.erase(0, start);
}
