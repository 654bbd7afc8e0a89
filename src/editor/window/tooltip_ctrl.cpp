/*
 * Shows, places and hides the tip through a small state in m_nShowTimer: 0 idle, 1 waiting to
 * show, 2 shown and waiting to hide. A relayed move inside the tool rectangle starts the show
 * timer, whose expiry measures the text, notifies the owner and shows the popup. Hide ends either
 * state and starts the reset timer, which ends the quick mode. Measuring and painting both read
 * m_lines, so SplitLines must run after the text changes.
 */
#include "editor/window/tooltip_ctrl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "components/gui/monitor_rect.h"
#include "model/draw_helpers.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/cursor.h"

namespace {

constexpr const char* kFace = "Tahoma";
constexpr float kSize = 10.5f;

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

CKvToolTipCtrl::CKvToolTipCtrl() = default;

CKvToolTipCtrl::~CKvToolTipCtrl() {
    DestroyWindow();
}

bool CKvToolTipCtrl::Create(CWnd* owner) {
    if (!owner || !qApp)
        return false;
    m_pOwner = owner;
    if (!CWnd::Create(owner, RECT{0, 0, 0, 0}))
        return false;
    auto* w = static_cast<QWidget*>(GetWidget());
    w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // Showing the popup must not activate it, or the owner would lose the keyboard focus.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setFocusPolicy(Qt::NoFocus);
    w->hide();
    return true;
}

// An empty line in the middle is kept, but a closing newline adds none: "a", newline, newline, "b"
// gives three lines, "a", newline just one.
void CKvToolTipCtrl::SplitLines() {
    m_lines.clear();
    int start = 0;
    const int n = m_strText.GetLength();
    while (start < n) {
        int end = m_strText.Find('\n', start);
        if (end < 0)
            end = n;
        m_lines.push_back(m_strText.Mid(start, end - start));
        start = end + 1;
    }
}

void CKvToolTipCtrl::StartTimer(UINT_PTR id, UINT elapse) {
    if (m_pTimers)
        m_pTimers->Start(id, elapse);
    else
        SetTimer(id, elapse);
}

void CKvToolTipCtrl::StopTimer(UINT_PTR id) {
    if (m_pTimers)
        m_pTimers->Kill(id);
    else
        KillTimer(id);
}

// The field holds the id of the running timer, so this ends the wait to show as well as the wait
// to hide.
void CKvToolTipCtrl::KillShowOrHideTimer() {
    if (m_nShowTimer)
        StopTimer(m_nShowTimer);
    m_nShowTimer = 0;
}

void CKvToolTipCtrl::RelayEvent(UINT message) {
    constexpr UINT kMouseMove = 0x0200, kLDown = 0x0201, kRDown = 0x0204, kMDown = 0x0207;
    if (message == kMouseMove)
        OnRelayedMouseMove();
    else if (message == kLDown || message == kRDown || message == kMDown)
        Hide();
}

void CKvToolTipCtrl::Activate(bool active) {
    if (BYTE(active ? 1 : 0) == m_bActive)
        return;
    if (!active) {
        KillShowOrHideTimer();
        ShowWindow(false);
    }
    m_bActive = active ? 1 : 0;
}

// Also cancels a tip still waiting to show. With the default delay of 1000 the reset timer leaves
// 2000 ms in which the next tip still counts as following this one.
void CKvToolTipCtrl::Hide() {
    KillShowOrHideTimer();
    ShowWindow(false);
    if (m_nResetTimer)
        StopTimer(kResetTimer);
    StartTimer(kResetTimer, UINT(m_nInitialDelay + 1000));
    m_nResetTimer = kResetTimer;
}

void CKvToolTipCtrl::OnRelayedMouseMove() {
    const POINT screen = ui::GetCursorPos();
    POINT origin{0, 0};
    if (m_pOwner)
        m_pOwner->ClientToScreen(&origin);
    const POINT client{screen.x - origin.x, screen.y - origin.y};
    // A move inside the rectangle starts the wait anew, so the tip comes once the pointer rests.
    // The right and bottom edges lie outside, and a shown tip is not armed again.
    if (!IsEmpty(m_rcTool) && m_bActive && m_nShowTimer != 2 && client.x >= m_rcTool.left &&
        client.x < m_rcTool.right && client.y >= m_rcTool.top && client.y < m_rcTool.bottom) {
        m_ptCursor = screen;
        StartTimer(kShowTimer, m_bQuick ? 100u : UINT(m_nInitialDelay));
        m_nShowTimer = 1;
    }
    // A message that repeats the stored position leaves the tip up.
    if ((screen.x != m_ptCursor.x || screen.y != m_ptCursor.y) && m_nShowTimer == 2)
        Hide();
}

bool CKvToolTipCtrl::PointerOverOwner(POINT screen) const {
    if (m_isOverOwner)
        return m_isOverOwner(screen);
    auto* owner = m_pOwner ? static_cast<QWidget*>(m_pOwner->GetWidget()) : nullptr;
    QWidget* under = QApplication::widgetAt(screen.x, screen.y);
    return owner && under && (under == owner || owner->isAncestorOf(under));
}

void CKvToolTipCtrl::OnTimer(UINT_PTR id) {
    if (id == kShowTimer) {
        StopTimer(kShowTimer);
        m_nShowTimer = 0;
        // The tip may have been switched off, or the pointer may have left the owner, during the
        // wait.
        if (!m_bActive || !PointerOverOwner(ui::GetCursorPos()))
            return;
        const RECT size = MeasureText();
        const RECT area = GetMonitorRect(m_pOwner);
        const int width = size.right - size.left, height = size.bottom - size.top;
        // Pulled left to end at the monitor's right edge: right 1920, width 200 and a pointer at
        // 1800 give min(1808, 1720) = 1720.
        const int x = std::min(int(m_ptCursor.x + 8), int(area.right) - width);
        if (m_pOwner) {
            NMHDR header;
            header.hwndFrom = GetWidget();
            header.idFrom = 0;
            header.code = 1;
            m_pOwner->SendNotify(kNotifyId, &header);
        }
        m_rcShown = RECT{x, m_ptCursor.y + 24, x + width, m_ptCursor.y + 24 + height};
        if (auto* w = static_cast<QWidget*>(GetWidget())) {
            w->setGeometry(x, m_ptCursor.y + 24, width, height);
            w->show();
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                w->raise();
        }
        // Only tips shown after the normal delay are counted; the third brings the count to 3 and
        // the next one waits just 100 ms. A quick tip stops the reset timer, so the mode cannot
        // run out while it is shown.
        if (m_bQuick) {
            if (m_nResetTimer)
                StopTimer(kResetTimer);
            m_nResetTimer = 0;
        } else {
            ++m_nShowCount;
        }
        m_bQuick = m_nShowCount > 2 ? 1 : 0;
        StartTimer(kHideTimer, UINT(m_nShowTime));
        m_nShowTimer = 2;
    } else if (id == kHideTimer) {
        Hide();
        // After a tip has run its full time, moves arm nothing until a new rectangle is set.
        m_rcTool = RECT{};
    } else if (id == kResetTimer) {
        m_bQuick = 0;
        m_nShowCount = 0;
    }
}

void CKvToolTipCtrl::OnDestroy() {
    KillShowOrHideTimer();
}

RECT CKvToolTipCtrl::MeasureText() {
    if (!HasWindow())
        return RECT{};
    gfx::Bitmap scratch(1, 1);
    gfx::Graphics g(&scratch);
    float width = 0, height = 0;
    const bool titled = m_lines.size() >= 2;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        gfx::RectF r;
        editor::MeasureTextRect(&r, &g, m_lines[i], kFace, kSize, i == 0 && titled ? 1 : 0,
                                i == 0 ? 600.0f : float(m_nLineWidth));
        width = std::max(width, r.Width);
        height += r.Height + 5;
    }
    return RECT{0, 0, LONG(width) + 12, LONG(height) + 4};
}

void CKvToolTipCtrl::OnPaint(gfx::Graphics& g, const RECT&) {
    if (m_strText.IsEmpty())
        return;
    RECT client;
    GetClientRect(&client);
    const float w = float(client.right), h = float(client.bottom);
    g.FillRectangle(gfx::SolidBrush(gfx::Color(240, 253, 253, 213)), 0, 0, w, h);
    g.DrawRectangle(gfx::Pen(gfx::Color(230, 32, 32, 32), 1.0f), 0, 0, w - 1, h - 1);
    const gfx::RectF area(4, 2, w - 8, h);
    const bool titled = m_lines.size() >= 2;
    float y = area.Y;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const int style = i == 0 && titled ? 1 : 0;
        const gfx::RectF line(area.X + 1, y + 2, area.Width, area.Height - 2);
        editor::DrawTextInRect(&g, m_lines[i], kFace, kSize, gfx::Color(32, 32, 32), gfx::StringAlignment::Near,
                               gfx::StringAlignment::Near, &line, style, true);
        gfx::RectF r;
        editor::MeasureTextRect(&r, &g, m_lines[i], kFace, kSize, style, i == 0 ? 600.0f : float(m_nLineWidth));
        y += r.Height + 5;
    }
}
