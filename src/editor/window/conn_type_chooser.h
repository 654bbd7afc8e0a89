// The connector-type chooser: a popup of connector-type cells that hands the clicked type to
// the schematic window and then deletes itself.
#pragma once
#include <memory>
#include <vector>

#include "model/inst_ref.h"
#include "platform/base/cstring.h"
#include "platform/ui/wnd.h"

namespace gfx {
class Bitmap;
}
class CSchematicWnd;

class CConnTypeChooser : public CWnd {
public:
    struct ChooserItem {
        CString name;
        BYTE selected = 0;
        int x = 0; // layout origin, client pixels
        int y = 0;
    };

    // Opens at a screen point for a connector (inputs first, then outputs); null when no window
    // could be made. The popup owns itself: a cell click, a click outside, Tab, Enter and Escape
    // close it and delete it.
    static CConnTypeChooser* Show(CSchematicWnd* owner, int screenX, int screenY, CInstRef ref,
                                  int connector);

    // The cells in display order, as the constructor lays them out.
    CConnTypeChooser();
    ~CConnTypeChooser() override;

    void AddItem(const CString& name, bool selected, int& x, int& y);
    void NewGroup(int& x, int& y);
    static RECT GetItemRect(const ChooserItem& item);
    SIZE GetTotalSize() const;
    // Marks the cell of that exact name (none when no cell has it) and keeps the name.
    void Select(const CString& name);
    // The name a connector opens with: "Template" for any-type connectors, "Stream" for
    // stream connectors, else its type's name.
    static CString InitialName(CInstRef ref, int connector);
    // The client area as painted (double buffer), for the paint handler and for review.
    std::unique_ptr<gfx::Bitmap> Render() const;

    void OnPaint(gfx::Graphics& g, const RECT& paint) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    bool OnEraseBkgnd() override { return false; }
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void OnMouseMove(UINT flags, POINT point) override;

    // Live choosers (for the tests: each close deletes its object).
    static int GetLiveCount();

    CInstRef m_ref;
    int m_nConnector = 0;
    std::vector<ChooserItem> m_items;
    CSchematicWnd* m_pOwner = nullptr;
    CString m_strCurrent;
    RECT m_rcHover{};
    std::unique_ptr<gfx::Bitmap> m_pImgNormal;
    std::unique_ptr<gfx::Bitmap> m_pImgSelected;

    static constexpr int kCellWidth = 21;
    static constexpr int kCellHeight = 20;

private:
    // Destroys the window and deletes the object; nothing may touch it afterwards.
    void Close();
    void DrawCell(gfx::Graphics& g, const ChooserItem& item) const;
    // -1 when the point is on no cell.
    int ItemAt(POINT p) const;

    struct Guard;
    std::unique_ptr<Guard> m_guard;
    bool m_closing = false;
};
