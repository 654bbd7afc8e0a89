// The editor clipboard through the system clipboard: copies read back as another program's bytes
// paste the same components, links, bend points and sync grouping into a second engine; one
// module travels as "module.txt" does; damaged or foreign bytes paste nothing.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "editor/clipboard/editor_clipboard.h"
#include "editor/editor_fixture.h"
#include "editor/refs/link_ref.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "platform/base/archive.h"
#include "platform/ui/cmd_ui.h"

namespace {

using namespace editortest;

std::vector<BYTE> SavedBytes(CInstCustom* module) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    module->Save(ar);
    ar.Close();
    return file.Data();
}

class SystemClipboardTest : public SchematicWndTest {
protected:
    void TearDown() override {
        CEditorClipboard::DestroyClipboard();
        m_wnd->ResetState();
        SchematicWndTest::TearDown();
    }
    // Hands the bytes over as another program would: our format, no owner mark.
    static void AsAnotherProgram(const char* mime, const QByteArray& bytes) {
        auto* data = new QMimeData;
        data->setData(mime, bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    static QByteArray Published(const char* mime) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? data->data(mime) : QByteArray();
    }
    CSchematicModifier* M() { return &m_wnd->m_modifier; }
};

TEST_F(SystemClipboardTest, AnotherProgramsBytesPasteTheSameSchematicPart) {
    CProbe* p = AddProbe(Root(), kFloatPair, 2, 2);
    CProbe* q = AddProbe(Root(), kFloatPair, 20, 6);
    p->m_caption = "source";
    CLinkRef(CInstRef(p).MakeLink(1, q, 0, true)).SetBendPoints({gfx::PointF(12, 9), gfx::PointF(15, 3)}, 1);
    CInstCustom* m1 = AddModule(Root(), 2, 20);
    AddProbe(m1, kFloatPair, 2, 2);
    const CInstRef m2 = CInstRef(m1).Duplicate();
    CInstRef(m1).SetSyncId(40000);
    m2.SetSyncId(40000);
    CInstCustom* m3 = AddModule(Root(), 40, 20);
    M()->m_selection = {p, q, m1, m2, m3};
    M()->Copy(false);
    const QByteArray bytes = Published(CEditorClipboard::kComponentsMime);
    ASSERT_FALSE(bytes.isEmpty());
    AsAnotherProgram(CEditorClipboard::kComponentsMime, bytes);

    CSynth second;
    second.m_nextSyncId = 300;
    std::vector<CInstRef> out;
    CEditorClipboard::GetClipboard()->Paste(out, CInstRef(second.m_pRootModule), true);
    ASSERT_EQ(out.size(), 5u);
    const std::vector<CInstRef> originals = {p, q, m1, m2, m3};
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].GetTypeId(), originals[i].GetTypeId());
        EXPECT_EQ(out[i].GetInst()->m_x, originals[i].GetInst()->m_x);
        EXPECT_EQ(out[i].GetInst()->m_y, originals[i].GetInst()->m_y);
        EXPECT_EQ(out[i].GetInst()->m_caption, originals[i].GetInst()->m_caption);
    }
    CLink* link = out[1].FindInputLinkFrom(0, out[0], 1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(CLinkRef(link).GetBendPoints(1),
              (std::vector<gfx::PointF>{gfx::PointF(12, 9), gfx::PointF(15, 3)}));
    EXPECT_EQ(second.m_pRootModule->GetContents()->GetLinkCount(), 1);
    EXPECT_EQ(out[2].GetModule()->GetInstCount(), 1);
    // The pair stays one set, under a number of the new engine; the lone module has no partner.
    EXPECT_NE(out[2].GetSyncId(), 0);
    EXPECT_NE(out[2].GetSyncId(), 40000);
    EXPECT_EQ(out[2].GetSyncId(), out[3].GetSyncId());
    EXPECT_EQ(out[4].GetSyncId(), 0);
    EXPECT_EQ(CEditorClipboard::GetClipboard()->m_pSourceSynth, nullptr);
    for (const CInstRef& c : out)
        c.DeleteFromParent();
}

TEST_F(SystemClipboardTest, OneModuleTravelsAsTheModuleFileDoes) {
    CInstCustom* m = AddModule(Root(), 2, 2);
    m->m_caption = "voice";
    AddProbe(m, kFloatPair, 2, 2);
    M()->m_selection = {m};
    M()->Copy(true);
    const QByteArray bytes = Published(CEditorClipboard::kModuleMime);
    CFile file;
    ASSERT_TRUE(file.Open(CSchematicModifier::GetModuleFilePath().GetString(), CFile::modeRead));
    std::vector<BYTE> written(size_t(file.GetLength()));
    file.Read(written.data(), UINT(written.size()));
    file.Close();
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.end()), written);

    AsAnotherProgram(CEditorClipboard::kModuleMime, bytes);
    EXPECT_TRUE(CEditorClipboard::GetClipboard()->HasModule());
    std::vector<CInstRef> out;
    CEditorClipboard::GetClipboard()->Paste(out, Root(), false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].GetSyncId(), 0) << "pasted as into another schematic: its set has no other member";
    CInstRef(m).ClearSyncId();
    EXPECT_EQ(SavedBytes(out[0].GetModule()), SavedBytes(m));
}

TEST_F(SystemClipboardTest, DamagedOrForeignBytesPasteNothing) {
    CProbe* p = AddProbe(Root(), kFloatPair, 2, 2);
    AddModule(Root(), 20, 2);
    M()->m_selection = {p, CInstRef(Root()->GetContents()->GetInst(1))};
    M()->Copy(false);
    const QByteArray good = Published(CEditorClipboard::kComponentsMime);
    ASSERT_GT(good.size(), 8);

    CSynth second;
    const std::vector<BYTE> before = SavedBytes(second.m_pRootModule);
    std::vector<QByteArray> damaged;
    for (int cut : {0, 3, 6, 7, 10, int(good.size()) / 2, int(good.size()) - 1})
        damaged.push_back(good.left(cut));
    QByteArray longer = good;
    longer[0] = char(0x7F); // a length beyond the bytes
    damaged.push_back(longer);
    QByteArray version = good;
    version[4] = char(0xFF);
    damaged.push_back(version);
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        AsAnotherProgram(CEditorClipboard::kComponentsMime, bytes);
        std::vector<CInstRef> out;
        CEditorClipboard::GetClipboard()->Paste(out, CInstRef(second.m_pRootModule), false);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(SavedBytes(second.m_pRootModule), before);
    }
    // Text only: the clipboard is empty.
    QGuiApplication::clipboard()->setText("not components");
    EXPECT_FALSE(CEditorClipboard::GetClipboard()->HasModule());
    std::vector<CInstRef> out;
    CEditorClipboard::GetClipboard()->Paste(out, CInstRef(second.m_pRootModule), false);
    EXPECT_TRUE(out.empty());
}

// The menu asks first: what another program put on the system clipboard decides at once whether
// Paste is offered, without an earlier paste or query having looked.
TEST_F(SystemClipboardTest, TheFirstMenuQueryFollowsAnotherProgramsCopy) {
    CProbe* p = AddProbe(Root(), kFloatPair, 2, 2);
    p->m_caption = "theirs";
    M()->m_selection = {p};
    M()->Copy(false);
    const QByteArray bytes = Published(CEditorClipboard::kComponentsMime);
    ASSERT_FALSE(bytes.isEmpty());
    auto pasteEnabled = [this] {
        CCmdUI ui;
        m_wnd->OnUpdatePaste(&ui);
        return ui.m_enabled;
    };

    // Our clipboard empty, theirs holding components: Paste is offered and pastes them.
    CEditorClipboard::GetClipboard()->Clear();
    AsAnotherProgram(CEditorClipboard::kComponentsMime, bytes);
    EXPECT_TRUE(pasteEnabled());
    M()->DeselectAll(false);
    m_wnd->Paste();
    ASSERT_EQ(Root()->GetContents()->GetInstCount(), 2);
    EXPECT_EQ(CInstRef(Root()->GetContents()->GetInst(1)).GetInst()->m_caption, "theirs");

    // Our own copy, then another program copies text over it: Paste is greyed and does nothing.
    M()->m_selection = {p};
    M()->Copy(false);
    EXPECT_TRUE(pasteEnabled());
    QGuiApplication::clipboard()->setText("not components");
    EXPECT_FALSE(pasteEnabled());
    m_wnd->Paste();
    EXPECT_EQ(Root()->GetContents()->GetInstCount(), 2);
}

} // namespace
