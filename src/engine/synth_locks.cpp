// Redraw requests to the run-time view, the module path redraw and the mouse capture.
#include <QWidget>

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

// Whether c is one of module's components, or with deep of the modules below it too. Found by its
// address alone: a component freed meanwhile is never read.
bool HoldsComponent(CInstCustom* module, const CInst* c, bool deep) {
    CInstCustomContents* contents = module ? module->GetContents() : nullptr;
    if (!contents)
        return false;
    for (int i = 0; i < contents->GetInstCount(); ++i)
        if (contents->GetInst(i) == c)
            return true;
    if (deep) {
        for (int i = 0; i < contents->GetInstCount(); ++i) {
            CInst* inst = contents->GetInst(i);
            if (inst->IsModule() && HoldsComponent(static_cast<CInstCustom*>(inst), c, true))
                return true;
        }
    }
    return false;
}

} // namespace

void CSynth::RequestRedraw(RedrawRequest request) {
    if (m_bIgnoreEditorInput)
        return;
    if (IsGuiThread()) {
        RunRedrawRequest(request);
        return;
    }
    std::shared_ptr<bool> alive = m_alive;
    PostToGuiThread([this, alive, request] {
        if (!*alive)
            return;
        // The component may have been taken out of the schematic (kept for undo) or freed since
        // the request was made: then it is not drawn. The shown module is looked at first, where
        // the components that ask mostly are.
        if (request.component && !HoldsComponent(m_pCurrentModule, request.component, false) &&
            !HoldsComponent(m_pRootModule, request.component, true))
            return;
        RunRedrawRequest(request);
    });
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
