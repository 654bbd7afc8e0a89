// Redraw requests to the run-time view, the module path redraw and the mouse capture.
#include <QWidget>
#include <algorithm>
#include <unordered_set>

#include "engine/audio_lock.h"
#include "engine/engine_env.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/base/propagation.h"
#include "platform/gfx/path.h"
#include "platform/ui/application.h"

// Work under the view lock repaints at once, and a paint is dispatched through the
// application, which takes the propagation lock. Taking that lock first keeps one order on every
// path, also on the GUI thread outside the event loop (start-up, teardown) where no dispatch
// holds it yet; inside a dispatch it is held already and the extra hold costs nothing. A modal
// loop started under it (a click that opens a menu) gives up both (CPropagationRelease).
void CSynth::LockView() {
    LockPropagationWith(m_viewInner);
}

void CSynth::UnlockView() {
    UnlockPropagationWith(m_viewInner);
}

namespace {

// The components a redraw may still draw: those of the shown module and every component of the
// tree below the root. Collected by address alone: a component freed meanwhile is never read.
void CollectComponents(CInstCustom* module, bool deep, std::unordered_set<const CInst*>& out) {
    CInstCustomContents* contents = module ? module->GetContents() : nullptr;
    if (!contents)
        return;
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* inst = contents->GetInst(i);
        out.insert(inst);
        if (deep && inst->IsModule())
            CollectComponents(static_cast<CInstCustom*>(inst), true, out);
    }
}

bool SameRequest(const RedrawRequest& a, const RedrawRequest& b) {
    if (a.component != b.component || a.hasRect != b.hasRect)
        return false;
    return !a.hasRect || (a.rect.left == b.rect.left && a.rect.top == b.rect.top &&
                          a.rect.right == b.rect.right && a.rect.bottom == b.rect.bottom);
}

} // namespace

// Drawing at once would repaint inside whatever asked: a face asks while it is painted, and a
// paint inside a paint is refused by Qt and crashes. Requests wait for the event loop instead,
// merged as Qt merges its updates, on every thread alike.
void CSynth::RequestRedraw(RedrawRequest request) {
    if (m_bIgnoreEditorInput)
        return;
    QueuedRedraws& q = m_queuedRedraws;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (request.component == nullptr && !request.hasRect) {
            q.whole = true;
            q.requests.clear();
        }
        if (q.whole) {
            q.wholeNavigator = q.wholeNavigator || request.updateNavigator;
        } else {
            auto same = std::find_if(q.requests.begin(), q.requests.end(),
                                     [&](const RedrawRequest& r) { return SameRequest(r, request); });
            if (same != q.requests.end()) {
                same->updateNavigator = BYTE(same->updateNavigator | request.updateNavigator);
            } else if (q.requests.size() < kMaxQueuedRedraws) {
                q.requests.push_back(request);
            } else {
                q.whole = true;
                q.wholeNavigator = request.updateNavigator;
                for (const RedrawRequest& r : q.requests)
                    q.wholeNavigator = q.wholeNavigator || r.updateNavigator;
                q.requests.clear();
            }
        }
        if (q.posted)
            return;
        q.posted = true;
    }
    std::shared_ptr<bool> alive = m_alive;
    QueueOnGuiThread([this, alive] {
        if (*alive)
            RunQueuedRedraws();
    });
}

bool CSynth::HasQueuedRedraws() {
    std::lock_guard<std::mutex> lock(m_queuedRedraws.mutex);
    return m_queuedRedraws.posted;
}

void CSynth::RunQueuedRedraws() {
    std::vector<RedrawRequest> requests;
    bool whole = false;
    bool navigator = false;
    {
        QueuedRedraws& q = m_queuedRedraws;
        std::lock_guard<std::mutex> lock(q.mutex);
        requests.swap(q.requests);
        whole = q.whole;
        navigator = q.wholeNavigator;
        q.whole = q.wholeNavigator = q.posted = false;
    }
    if (whole) {
        RedrawRequest request;
        request.updateNavigator = navigator ? 1 : 0;
        RunRedrawRequest(request);
        return;
    }
    // A component taken out of the schematic (kept for undo) or freed since it asked is not drawn.
    std::unordered_set<const CInst*> present;
    bool collected = false;
    for (const RedrawRequest& request : requests) {
        if (request.component) {
            if (!collected) {
                present.insert(m_pRootModule);
                present.insert(m_pCurrentModule);
                CollectComponents(m_pCurrentModule, false, present);
                CollectComponents(m_pRootModule, true, present);
                collected = true;
            }
            if (!present.count(request.component))
                continue;
        }
        RunRedrawRequest(request);
    }
}

void CSynth::RunRedrawRequest(const RedrawRequest& request) {
    if (m_pModalDialog)
        m_pModalDialog->InvalidateAll();
    if (m_pEditView)
        m_pEditView->InvalidateAll();
    if (!m_pView || m_changeDepth > 0)
        return;
    CViewLock lock(this);
    if (!m_pView->IsWindowVisible())
        return;
    if (request.hasRect)
        m_pView->RedrawComponentRect(request.component, request.rect);
    else if (request.component)
        m_pView->RedrawComponent(request.component);
    else
        m_pView->RedrawInvalidAreas();
    if (request.updateNavigator) {
        int updates = GetNavigatorUpdates();
        if (updates < 2)
            m_pView->UpdateNavigator(updates == 0);
    }
}

RECT CSynth::ModuleViewRect(float gridX, float gridY, const float bounds[4], float scale, float offsetX,
                            float offsetY) {
    RECT r;
    // Integer parts truncate toward zero.
    r.left = LONG((gridX + bounds[0]) * scale - offsetX);
    r.top = LONG((gridY + bounds[1]) * scale - offsetY);
    r.right = r.left + LONG(scale * bounds[2] + 2);
    r.bottom = r.top + LONG(scale * bounds[3] + 2);
    return r;
}

// The module sits at its grid position in the view of its parent module, at that module's zoom
// and view offset; a module without a parent is taken at zoom 1 without offset.
void CSynth::DrawModuleView(CInstCustom* module, const gfx::GraphicsPath* path) {
    if (!m_pView || !module || !path)
        return;
    float zoom = 1, offsetX = 0, offsetY = 0;
    if (CInstCustom* parent = module->GetParent()) {
        zoom = parent->GetZoom();
        parent->GetViewOrigin(offsetX, offsetY);
    }
    gfx::RectF b = path->GetBounds();
    const float bounds[4] = {b.X, b.Y, b.Width, b.Height};
    RedrawRequest request;
    request.component = module;
    request.hasRect = 1;
    request.rect =
        ModuleViewRect(float(module->GetX()), float(module->GetY()), bounds, zoom, offsetX, offsetY);
    request.updateNavigator = 1;
    RequestRedraw(request);
}

void CSynth::CaptureMouse() {
    if (!m_pView)
        return;
    std::shared_ptr<bool> alive = m_alive;
    PostToGuiThread([this, alive] {
        if (*alive && m_pView)
            m_pView->SetCapture();
    });
}

void CSynth::ReleaseMouseCapture() {
    PostToGuiThread([] {
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
    });
}
