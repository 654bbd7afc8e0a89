/*
 * Runs popup menus and reports the choice as a command id, with 0 for no choice. TrackPopupMenu
 * hands the item tree to the current backend, looks the returned id up in the tree, and sends it
 * to the owner unless it is grayed. The Qt backend goes through Run, which picks a QMenu or a
 * column popup for each menu it shows. Items point into submenus that their parent menu owns, so
 * the tree must stay unchanged while a menu is up.
 */
#include "platform/ui/popup_menu.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "platform/base/propagation.h"

namespace {

// Not owned; null means that Backend() answers with the Qt one.
ui::PopupMenuBackend* g_backend = nullptr;

// Text for a column popup's button, which has no check mark or submenu arrow of its own: the mark
// goes in front, the arrow behind.
QString Label(const CPopupMenu::Item& item) {
    QString text = QString::fromLocal8Bit(item.text.GetString());
    if (item.flags & MF_CHECKED)
        text = QString::fromUtf8("\u2713 ") + text;
    if (item.submenu)
        text += QString::fromUtf8("  \u25B8");
    return text;
}

// Declared early because the two call each other: Run builds a CColumnPopup, whose submenu buttons
// call Run.
UINT Run(const CPopupMenu& menu, QPoint at);

// Each command id travels in its action's data, from which Run reads it back. Run comes here only
// when the whole tree has no column break, so nested QMenus lose no columns.
void FillMenu(QMenu* target, const CPopupMenu& menu) {
    for (const CPopupMenu::Item& item : menu.GetItems()) {
        const QString text = QString::fromLocal8Bit(item.text.GetString());
        if (item.submenu) {
            FillMenu(target->addMenu(text), *item.submenu);
            continue;
        }
        QAction* action = target->addAction(text);
        action->setData(QVariant(uint(item.id)));
        action->setEnabled(!(item.flags & MF_GRAYED));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

// A menu laid out in columns: a new column starts at every item with a column break.
class CColumnPopup : public QFrame {
public:
    explicit CColumnPopup(const CPopupMenu& menu) : QFrame(nullptr, Qt::Popup) {
        setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
        auto* grid = new QGridLayout(this);
        grid->setSpacing(0);
        grid->setContentsMargins(2, 2, 2, 2);
        int column = 0, row = 0;
        for (const CPopupMenu::Item& item : menu.GetItems()) {
            // A break on the first item is ignored, or column 0 would stay empty. Items A, B with
            // a break, and C land at row 0 column 0, row 0 column 1 and row 1 column 1.
            if ((item.flags & MF_MENUBARBREAK) && row > 0) {
                ++column;
                row = 0;
            }
            auto* button = new QToolButton(this);
            button->setAutoRaise(true);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setText(Label(item));
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setEnabled(!(item.flags & MF_GRAYED));
            // Points into the menu's own item vector, so an append while the popup is open could
            // leave it dangling.
            const CPopupMenu::Item* chosen = &item;
            QObject::connect(button, &QToolButton::clicked, this, [this, chosen, button] {
                if (!chosen->submenu) {
                    Finish(chosen->id);
                    return;
                }
                // Opens the submenu at the button's top right corner and waits for it. A dismissed
                // submenu gives 0, which does not finish this popup; a choice closes this level
                // too and so passes up to the outermost one.
                const UINT id = Run(*chosen->submenu, button->mapToGlobal(QPoint(button->width(), 0)));
                if (id)
                    Finish(id);
            });
            grid->addWidget(button, row++, column);
        }
    }
    UINT Exec(QPoint at) {
        move(at);
        show();
        QEventLoop loop;
        m_loop = &loop;
        // If the popup is already hidden here, its hideEvent came before m_loop was set or before
        // the loop ran, and nothing would end the loop.
        if (isVisible())
            loop.exec();
        m_loop = nullptr;
        return m_result;
    }

protected:
    // The one way out of Exec: a choice and a dismissal both hide the popup. After a dismissal
    // m_result is still 0.
    void hideEvent(QHideEvent* e) override {
        QFrame::hideEvent(e);
        if (m_loop)
            m_loop->quit();
    }

private:
    void Finish(UINT id) {
        // Stored before close(), since closing hides the popup and lets Exec return.
        m_result = id;
        close();
    }

    QEventLoop* m_loop = nullptr;
    UINT m_result = 0;
};

UINT Run(const CPopupMenu& menu, QPoint at) {
    if (menu.HasColumnBreaks()) {
        CColumnPopup popup(menu);
        return popup.Exec(at);
    }
    QMenu qmenu;
    FillMenu(&qmenu, menu);
    // A dismissed menu gives null. The action belongs to qmenu, so its id is read before qmenu
    // goes out of scope.
    const QAction* chosen = qmenu.exec(at);
    return chosen ? chosen->data().toUInt() : 0;
}

class CQtPopupMenuBackend : public ui::PopupMenuBackend {
public:
    UINT Track(const CPopupMenu& menu, POINT screen, UINT) override {
        if (!qApp)
            return 0;
        return Run(menu, QPoint(screen.x, screen.y));
    }
    int GetMenuItemHeight() override {
        if (!qApp)
            return 19;
        // Measures one sample item in a menu that is never shown; 19 serves when there is no
        // application or no positive height.
        QMenu menu;
        const QAction* action = menu.addAction(QStringLiteral("Xg"));
        const int height = menu.actionGeometry(const_cast<QAction*>(action)).height();
        return height > 0 ? height : 19;
    }
};

ui::PopupMenuBackend& Backend() {
    static CQtPopupMenuBackend qt;
    // Chosen anew on each call, so a newly set backend takes effect with the next one.
    return g_backend ? *g_backend : qt;
}

} // namespace

void CPopupMenu::AppendItem(UINT flags, UINT id, const CString& text) {
    // MF_POPUP is stripped so that the flag appears only on items that have a submenu.
    m_items.push_back(Item{text, flags & ~MF_POPUP, id, nullptr});
}

CPopupMenu* CPopupMenu::AppendPopup(UINT flags, std::unique_ptr<CPopupMenu> submenu, const CString& text) {
    CPopupMenu* sub = submenu.get();
    if (!sub)
        return nullptr;
    // The vector owns the submenu on the heap. Growing it moves the owning pointers, not the
    // menus, so sub stays valid.
    m_submenus.push_back(std::move(submenu));
    m_items.push_back(Item{text, flags | MF_POPUP, 0, sub});
    return sub;
}

bool CPopupMenu::CheckMenuItem(UINT id, bool check) {
    // Searches depth first and stops at the first match, so of two equal ids only the earlier
    // changes. A submenu entry is never matched itself, even for id 0.
    for (Item& item : m_items) {
        if (item.submenu) {
            if (item.submenu->CheckMenuItem(id, check))
                return true;
        } else if (item.id == id) {
            item.flags = check ? item.flags | MF_CHECKED : item.flags & ~MF_CHECKED;
            return true;
        }
    }
    return false;
}

CPopupMenu::Item* CPopupMenu::FindItem(UINT id) {
    return const_cast<Item*>(FindMenuItem(id));
}

const CPopupMenu::Item* CPopupMenu::FindMenuItem(UINT id) const {
    for (const Item& item : m_items) {
        if (item.submenu) {
            if (const Item* found = item.submenu->FindMenuItem(id))
                return found;
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

bool CPopupMenu::EnableMenuItem(UINT id, bool enable) {
    Item* item = FindItem(id);
    if (!item)
        return false;
    item->flags = enable ? item->flags & ~MF_GRAYED : item->flags | MF_GRAYED;
    return true;
}

bool CPopupMenu::SetMenuItemText(UINT id, const CString& text) {
    Item* item = FindItem(id);
    if (!item)
        return false;
    item->text = text;
    return true;
}

bool CPopupMenu::HasColumnBreaks() const {
    for (const Item& item : m_items)
        if ((item.flags & MF_MENUBARBREAK) || (item.submenu && item.submenu->HasColumnBreaks()))
            return true;
    return false;
}

UINT CPopupMenu::TrackPopupMenu(UINT flags, POINT screen, CWnd* owner) const {
    // Inside a lock a loop must not keep: no menu, as if dismissed.
    if (!ModalLoopAllowed())
        return 0;
    UINT id = 0;
    {
        // Waves of other threads go on while the menu is up; the choice is sent under the lock.
        CPropagationRelease waves;
        id = Backend().Track(*this, screen, flags);
    }
    const Item* item = id ? FindMenuItem(id) : nullptr;
    // Checked again here because a backend other than Qt's may answer with a grayed item.
    if (item && (item->flags & MF_GRAYED))
        id = 0;
    if (id && owner)
        owner->SendCommand(WPARAM(id));
    return id;
}

namespace ui {

void SetPopupMenuBackend(PopupMenuBackend* backend) {
    g_backend = backend;
}

int GetMenuItemHeight() {
    return Backend().GetMenuItemHeight();
}

void SetPopupWindowStyle(CWnd* window) {
    auto* widget = window ? static_cast<QWidget*>(window->GetWidget()) : nullptr;
    if (!widget || widget->parentWidget())
        return;
    // Done for top-level widgets only, as these flags would turn a child into a window. Qt hides a
    // widget when its flags change, so a visible one must be shown again.
    widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

} // namespace ui
