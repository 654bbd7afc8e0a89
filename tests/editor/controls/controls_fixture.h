// What the control tests share: an owner window that records the notifications it gets, and a
// place to keep pictures for review.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/gfx/graphics.h"
#include "platform/ui/wnd.h"
#include "support/test_env.h"

namespace controlstest {

// The WM_NOTIFY records a child sends, copied out as the given record type.
template <class Record> class CNotifyRecorder : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY && lParam)
            m_records.push_back(*reinterpret_cast<const Record*>(lParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<Record> m_records;
};

inline void Keep(const gfx::Bitmap& bitmap, const char* name) {
    const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "editor_controls";
    std::filesystem::create_directories(dir);
    bitmap.Save((dir / (std::string(name) + ".png")).string());
}

// The picture of a window's client area as its paint handler draws it.
inline void KeepWindow(CWnd& w, const char* name) {
    RECT r{};
    w.GetClientRect(&r);
    gfx::Bitmap picture(std::max<int>(r.right, 1), std::max<int>(r.bottom, 1));
    {
        gfx::Graphics g(&picture);
        w.OnPaint(g, r);
    }
    Keep(picture, name);
}

} // namespace controlstest
