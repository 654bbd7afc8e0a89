/*
 * Shows a frameless popup of connector-type cells and passes the clicked type to the schematic
 * window. The constructor lays out the cells from a fixed table and loads two generated
 * backgrounds; Show then marks the connector's present type, places the window on the screen and
 * takes the mouse capture. Painting composes the whole client area in one bitmap, while mouse
 * moves only change the hover frame. Every way of closing goes through Close, which hides the
 * popup at once and normally leaves the deletion to the event loop, so handlers must expect calls
 * on a popup that is already closing.
 */
#include "editor/window/conn_type_chooser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <span>

#include "editor/window/schematic_wnd.h"
#include "model/connector_types.h"
#include "model/draw_helpers.h"
#include "model/glyphs.h"
#include "platform/base/resources.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/screens.h"

namespace {

constexpr int kNormalBitmap = 140;
constexpr int kSelectedBitmap = 141;
constexpr const char* kBitmapType = "BITMAP";

int g_liveChoosers = 0;

// ---- The two cell backgrounds, drawn here and kept as bitmap resources ------------------------

std::vector<BYTE> DrawCellBackground(bool selected) {
    const int w = CConnTypeChooser::kCellWidth, h = CConnTypeChooser::kCellHeight;
    gfx::Bitmap bmp(w, h);
    gfx::Graphics g(&bmp);
    // A raised button face: light above, darker below, a frame and a highlight edge.
    const gfx::Color top = selected ? gfx::Color(214, 230, 252) : gfx::Color(246, 246, 246);
    const gfx::Color bottom = selected ? gfx::Color(150, 186, 240) : gfx::Color(206, 206, 206);
    for (int y = 0; y < h; ++y) {
        // Runs from 0 on the first row to 1 on the last, so both end colours appear exactly.
        const float t = float(y) / float(h - 1);
        // Adding 0.5 rounds to the nearest value. Red of the selected cell on row 10 of 20: t is
        // 10/19, 214 - 64 * t is 180.3, stored as 180.
        auto mix = [t](BYTE a, BYTE b) { return BYTE(float(a) + (float(b) - float(a)) * t + 0.5f); };
        g.FillRectangle(
            gfx::SolidBrush(gfx::Color(mix(top.GetR(), bottom.GetR()), mix(top.GetG(), bottom.GetG()),
                                       mix(top.GetB(), bottom.GetB()))),
            0.0f, float(y), float(w), 1.0f);
    }
    const gfx::Color frame = selected ? gfx::Color(52, 102, 196) : gfx::Color(150, 150, 150);
    g.DrawRectangle(gfx::Pen(frame, 1.0f), 0.5f, 0.5f, float(w) - 1.0f, float(h) - 1.0f);
    g.DrawLine(gfx::Pen(gfx::Color(255, 255, 255), 1.0f), 1.5f, 1.5f, float(w) - 2.0f, 1.5f);
    return bmp.SavePng();
}

void RegisterCellBackgrounds() {
    // The resource entries hold raw pointers into these vectors, so they are static and are not
    // changed again once registered; later choosers reuse them.
    static std::vector<BYTE> normal, selected;
    static ResourceEntry entries[2];
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    normal = DrawCellBackground(false);
    selected = DrawCellBackground(true);
    entries[0] = {kNormalBitmap, kBitmapType, normal.data(), normal.size()};
    entries[1] = {kSelectedBitmap, kBitmapType, selected.data(), selected.size()};
    RegisterResources(std::span<const ResourceEntry>(entries, 2));
}

// Null when the resource is missing or does not decode: the cells then have no background.
std::unique_ptr<gfx::Bitmap> LoadBitmapResource(int id) {
    const std::span<const BYTE> data = FindResourceData(id, kBitmapType);
    return data.empty() ? nullptr : gfx::Bitmap::Decode(data.data(), data.size());
}

// The cells, group by group.
const char* const kGroups[][9] = {
    {"Template", "Trigger", "Boolean", "Float", "Int", "String", "FloatArray", "IntArray", "StringArray"},
    {"Stream", "Poly", "Mono", "StreamBoolean", "PolyBoolean", "MonoBoolean", "Mem", "MemArray", "Mono4"},
    {"Midi", "Preset", "Bus"},
    {"View", "Area", "Mouse", "Colour", "Pen", "Font", "StringFormat", "Bitmap", "PointArray"},
};

bool Contains(const RECT& r, POINT p) {
    // Right and bottom edges are excluded, so a point on the border of two adjoining cells belongs
    // to one of them only: x 22 is in the second column, not the first.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

// The owner's widget: a popup that outlives its window hands its choice to nobody.
struct CConnTypeChooser::Guard {
    QPointer<QWidget> owner;
};

CConnTypeChooser::CConnTypeChooser() : m_guard(std::make_unique<Guard>()) {
    ++g_liveChoosers;
    int x = 0, y = 0;
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        // Each row of the table has nine slots; a shorter group such as Midi, Preset, Bus leaves
        // null pointers in the rest, which are skipped.
        for (const char* name : kGroups[g])
            if (name)
                AddItem(name, false, x, y);
        if (g + 1 < std::size(kGroups))
            NewGroup(x, y);
    }
    RegisterCellBackgrounds();
    m_pImgNormal = LoadBitmapResource(kNormalBitmap);
    m_pImgSelected = LoadBitmapResource(kSelectedBitmap);
}

CConnTypeChooser::~CConnTypeChooser() {
    --g_liveChoosers;
}

int CConnTypeChooser::GetLiveCount() {
    return g_liveChoosers;
}

CConnTypeChooser* CConnTypeChooser::Show(CSchematicWnd* owner, int screenX, int screenY, CInstRef ref,
                                         int connector) {
    auto* chooser = new CConnTypeChooser;
    chooser->m_ref = ref;
    chooser->m_nConnector = connector;
    chooser->m_pOwner = owner;
    chooser->Select(InitialName(ref, connector));

    const SIZE size = chooser->GetTotalSize();
    const SIZE screen = ui::GetPrimaryScreenSize();
    // Pulls the popup back from the right and bottom edges. The layout is 66 wide, so on a screen
    // 1920 wide a request for x 1900 opens at 1854.
    const int x = std::min(screenX, int(screen.cx) - int(size.cx));
    const int y = std::min(screenY, int(screen.cy) - int(size.cy));
    if (!chooser->Create(nullptr, RECT{x, y, x + int(size.cx), y + int(size.cy)})) {
        delete chooser;
        return nullptr;
    }
    if (auto* w = static_cast<QWidget*>(chooser->GetWidget())) {
        // Qt hides a widget when its window flags change, so this has to come before ShowWindow.
        w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        w->setGeometry(x, y, int(size.cx), int(size.cy));
    }
    chooser->ShowWindow(true);
    chooser->SetFocus();
    // The QPointer turns null by itself when the owner's widget is destroyed, whereas m_pOwner
    // would keep the old address. Without an owner it is null from the start, and a click then
    // changes nothing.
    chooser->m_guard->owner = owner ? static_cast<QWidget*>(owner->GetWidget()) : nullptr;
    // With the mouse captured, a click outside the popup still arrives in OnLButtonDown, which
    // closes it.
    chooser->SetCapture();
    return chooser;
}

CString CConnTypeChooser::InitialName(CInstRef ref, int connector) {
    // The any-type and stream tests come before the lookup by type, so such connectors open on
    // their general cell whatever GetPinType returns.
    if (ref.IsPinAnyType(connector))
        return "Template";
    if (ref.IsPinStream(connector))
        return "Stream";
    return GetConnectorTypeName(ConnectorTypeToListPos(ref.GetPinType(connector)));
}

// ==== Layout ====================================================================================

void CConnTypeChooser::AddItem(const CString& name, bool selected, int& x, int& y) {
    m_items.push_back(ChooserItem{name, BYTE(selected ? 1 : 0), x, y});
    // Gives three columns, at x 0, 21 and 42; after the third the position wraps to the start of
    // the next row.
    if (x < 42) {
        x += kCellWidth;
    } else {
        x = 0;
        y += kCellHeight;
    }
}

void CConnTypeChooser::NewGroup(int& x, int& y) {
    // A started row still has to be passed, so 25 is one cell height plus the gap of 5. When the
    // last row was full, AddItem has already moved down and only the gap is added.
    if (x != 0) {
        x = 0;
        y += 25;
    } else {
        y += 5;
    }
}

RECT CConnTypeChooser::GetItemRect(const ChooserItem& item) {
    return RECT{item.x + 1, item.y + 1, item.x + 1 + kCellWidth, item.y + 1 + kCellHeight};
}

SIZE CConnTypeChooser::GetTotalSize() const {
    SIZE size{0, 0};
    for (const ChooserItem& item : m_items) {
        const RECT r = GetItemRect(item);
        // The 2 extra pixels leave room for the outer frame. The last column ends at 42 + 1 + 21 =
        // 64, which makes the popup 66 wide.
        size.cx = std::max<LONG>(size.cx, r.right + 2);
        size.cy = std::max<LONG>(size.cy, r.bottom + 2);
    }
    return size;
}

void CConnTypeChooser::Select(const CString& name) {
    for (ChooserItem& item : m_items)
        item.selected = item.name == name ? 1 : 0;
    m_strCurrent = name;
}

int CConnTypeChooser::ItemAt(POINT p) const {
    // The outer margin and the gaps between groups lie in no cell and give -1.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (Contains(GetItemRect(m_items[i]), p))
            return int(i);
    return -1;
}

// ==== Painting ==================================================================================

std::unique_ptr<gfx::Bitmap> CConnTypeChooser::Render() const {
    const SIZE size = GetTotalSize();
    auto image = std::make_unique<gfx::Bitmap>(int(size.cx), int(size.cy));
    gfx::Graphics g(image.get());
    g.FillRectangle(gfx::SolidBrush(gfx::Color(207, 207, 207)), 0.0f, 0.0f, float(size.cx), float(size.cy));
    // The selected cell lies above its right-hand neighbour.
    for (size_t i = 0; i < m_items.size(); ++i) {
        DrawCell(g, m_items[i]);
        // Drawn a second time, after the neighbour, so that the neighbour cannot cover its edge.
        if (i > 0 && m_items[i - 1].selected)
            DrawCell(g, m_items[i - 1]);
    }
    g.DrawRectangle(gfx::Pen(gfx::Color(87, 87, 87), 1.0f), 0.0f, 0.0f, float(size.cx - 1),
                    float(size.cy - 1));
    // An empty hover rect means that the pointer is on no cell.
    if (!IsEmpty(m_rcHover))
        g.DrawRectangle(gfx::Pen(gfx::Color(80, 135, 225), 1.0f), float(m_rcHover.left), float(m_rcHover.top),
                        float(m_rcHover.right - m_rcHover.left), float(m_rcHover.bottom - m_rcHover.top));
    return image;
}

// Builds a cell in layers: the background, for unselected cells a grey glyph on white, and finally
// the coloured glyph at low opacity. A selected cell skips the grey layer.
void CConnTypeChooser::DrawCell(gfx::Graphics& g, const ChooserItem& item) const {
    const RECT r = GetItemRect(item);
    const float left = float(r.left), top = float(r.top);
    const gfx::Bitmap* background = item.selected ? m_pImgSelected.get() : m_pImgNormal.get();
    if (background)
        g.DrawImage(*background, left, top);
    // List position 0 gets the background alone, without a glyph.
    const int listPos = FindConnectorTypeName(item.name);
    if (listPos == 0)
        return;
    // Background and glyph are joined in a separate picture first, so that the grey conversion and
    // the fading act on both together and leave the pixels already in g alone.
    auto compose = [&] {
        auto cell = std::make_unique<gfx::Bitmap>(kCellWidth, kCellHeight);
        gfx::Graphics cg(cell.get());
        if (background)
            cg.DrawImage(*background, 0.0f, 0.0f);
        const editor::CSmoothScope smooth(&cg);
        DrawConnectorGlyph(&cg, listPos, 2.0f, 2.0f, 16.0f, 16.0f);
        return cell;
    };
    if (!item.selected) {
        // Unselected: a washed-out grey picture on a white glyph square. Alpha 130 over the
        // opaque background; what the picture leaves transparent stays so.
        auto grey = compose();
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x) {
                const gfx::Color c = grey->GetPixel(x, y);
                // Weighted brightness, cut to a whole number: pure red gives 0.3 * 255 = 76.5,
                // stored as 76.
                const BYTE v = BYTE(int(0.3 * c.GetR() + 0.59 * c.GetG() + 0.11 * c.GetB()));
                grey->SetPixel(x, y, gfx::Color(BYTE(c.GetA() * 130 / 255), v, v, v));
            }
        g.FillRectangle(gfx::SolidBrush(gfx::Color(255, 255, 255)), left + 2, top + 2, 16.0f, 16.0f);
        g.DrawImage(*grey, left, top);
    }
    // A faint colour picture over every cell.
    auto colour = compose();
    gfx::ColorMatrix faint;
    // Scales only the alpha, so an opaque pixel covers what lies below it by 30 percent.
    faint.m[3][3] = 0.3f;
    gfx::ImageAttributes attributes;
    attributes.SetColorMatrix(faint);
    g.DrawImage(*colour, gfx::RectF(left, top, float(kCellWidth), float(kCellHeight)),
                gfx::RectF(0.0f, 0.0f, float(kCellWidth), float(kCellHeight)), &attributes);
}

void CConnTypeChooser::OnPaint(gfx::Graphics& g, const RECT& /*paint*/) {
    if (const std::unique_ptr<gfx::Bitmap> image = Render())
        g.DrawImage(*image, 0.0f, 0.0f);
}

// ==== Mouse and keys ============================================================================

void CConnTypeChooser::OnMouseMove(UINT /*flags*/, POINT point) {
    // A closed popup lives on until its queued deletion runs, and events may still reach it until
    // then.
    if (m_closing)
        return;
    RECT client{};
    GetClientRect(&client);
    if (!Contains(client, point))
        return;
    const int hit = ItemAt(point);
    const RECT hover = hit >= 0 ? GetItemRect(m_items[size_t(hit)]) : RECT{};
    // Moves within one cell end here; only a change of hovered cell costs a repaint.
    if (hover.left == m_rcHover.left && hover.top == m_rcHover.top && hover.right == m_rcHover.right &&
        hover.bottom == m_rcHover.bottom)
        return;
    m_rcHover = hover;
    RepaintRect(client);
}

void CConnTypeChooser::OnLButtonDown(UINT /*flags*/, POINT point) {
    if (m_closing)
        return;
    RECT client{};
    GetClientRect(&client);
    if (!Contains(client, point)) {
        Close();
        return;
    }
    const int hit = ItemAt(point);
    if (hit < 0)
        return; // the gaps between groups keep the popup open
    Select(m_items[size_t(hit)].name);
    RepaintRect(client);
    // What the owner needs, taken before the popup goes.
    const int type = ListPosToConnectorType(FindConnectorTypeName(m_strCurrent));
    // m_pOwner is used only while the guard shows that its widget still exists.
    CSchematicWnd* owner = m_guard->owner ? m_pOwner : nullptr;
    const CInstRef ref = m_ref;
    const int connector = m_nConnector;
    // Comes before the owner is called, so the popup is hidden and the capture released when the
    // schematic changes. Without a QCoreApplication the object is already deleted on return, so
    // only the locals may be used below.
    Close();
    if (owner)
        owner->ChangeConnectorType(ref, connector, type);
}

void CConnTypeChooser::OnLButtonUp(UINT /*flags*/, POINT /*point*/) {}

void CConnTypeChooser::OnKeyDown(UINT vk, UINT /*repeat*/, UINT /*flags*/) {
    // Tab, Enter and Escape all close without handing over a type; only a click on a cell chooses
    // one.
    if (vk == 9 || vk == 13 || vk == 27)
        Close();
}

void CConnTypeChooser::Close() {
    if (m_closing)
        return;
    // Set before the capture is released and the window hidden, since either may call back into
    // the handlers; it also ensures that the deletion is requested only once.
    m_closing = true;
    ReleaseCapture();
    ShowWindow(false);
    // The widget may be inside its own event handler now: the window goes, and the object with
    // it, once the event has returned.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [this] { delete this; }, Qt::QueuedConnection);
    else
        delete this;
}
