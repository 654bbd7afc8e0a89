// The editor clipboard on the system clipboard: our own MIME types carrying the module resource
// layout, and the owner mark that tells our bytes from another program's.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <unistd.h>

#include "editor/clipboard/editor_clipboard.h"
#include "model/inst_custom.h"
#include "model/module_resource.h"
#include "platform/base/archive.h"

const char* const CEditorClipboard::kModuleMime = "application/x-flowgrid-module";
const char* const CEditorClipboard::kComponentsMime = "application/x-flowgrid-components";
const char* const CEditorClipboard::kOwnerMime = "application/x-flowgrid-clipboard-owner";

namespace {

QClipboard* SystemClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

QByteArray OwnerMark(const void* clipboard, int serial) {
    return QByteArray::number(qlonglong(getpid())) + ":" +
           QByteArray::number(qulonglong(reinterpret_cast<uintptr_t>(clipboard))) + ":" +
           QByteArray::number(serial);
}

QByteArray ToQt(const std::vector<BYTE>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

void CEditorClipboard::Publish() {
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard || m_items.empty())
        return;
    std::vector<BYTE> bytes;
    const bool single = m_items.size() == 1 && m_items[0].IsModule();
    const BYTE savedStore = m_useBitmapStore;
    m_useBitmapStore = 0;
    try {
        bytes = MakeModuleResource(single ? m_items[0].GetModule() : m_pRootModule);
    } catch (const std::exception&) {
        bytes.clear();
    }
    m_useBitmapStore = savedStore;
    if (bytes.empty())
        return;
    auto* data = new QMimeData;
    data->setData(single ? kModuleMime : kComponentsMime, ToQt(bytes));
    data->setData(kOwnerMime, OwnerMark(this, m_serial));
    clipboard->setMimeData(data);
}

void CEditorClipboard::SyncFromSystem() {
    QClipboard* clipboard = SystemClipboard();
    if (!clipboard || m_inSync)
        return;
    const QMimeData* data = clipboard->mimeData();
    if (!data)
        return;
    if (data->data(kOwnerMime) == OwnerMark(this, m_serial))
        return;
    // Our last copy has left the clipboard and the items follow what is there now: offered back
    // later (by a clipboard history), its bytes are read as another program's would be.
    ++m_serial;
    const bool single = data->hasFormat(kModuleMime);
    if (!single && !data->hasFormat(kComponentsMime)) {
        Clear();
        return;
    }
    const QByteArray raw = data->data(single ? kModuleMime : kComponentsMime);
    std::vector<BYTE> bytes(raw.begin(), raw.end());
    // Decoded once: until they change, the copies stand for these bytes.
    if (m_foreignSingle != 2 && bytes == m_foreignBytes && BYTE(single ? 1 : 0) == m_foreignSingle)
        return;
    m_inSync = 1;
    Decode(bytes, single);
    m_inSync = 0;
    m_foreignBytes = std::move(bytes);
    m_foreignSingle = single ? 1 : 0;
}
