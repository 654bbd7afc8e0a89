// Edits sent while a module is exported: the export's save lets events run at each module record
// (its progress window is modeless), so a key or command reaches the schematic window in the
// middle of the save. Edits wait for the save's end, a second export is refused, and the export
// writes the schematic as it stood.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/vst_export.h"
#include "common/app_options.h"
#include "editor/editor_fixture.h"
#include "editor/window/schematic_menu.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "platform/base/message_sink.h"
#include "support/test_env.h"

namespace {

using namespace editortest;

class ExportEditTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        CAppOptions* o = GetAppOptions();
        m_saved = {o->m_pluginsFolder, o->m_fileCompression, o->m_warnOverwrites};
        m_dir = testenv::MakeTempSubdir("export-edit");
        o->m_pluginsFolder = (m_dir + "/plugins").c_str();
        o->m_fileCompression = false;
        o->m_warnOverwrites = false;
        const std::string templ = m_dir + "/vst.so";
        std::ofstream(templ, std::ios::binary) << "plug-in runtime";
        SetVstTemplatePath(templ.c_str());
        SetVstDialogRunner([this](CVSTDlg& dlg) {
            ++m_dialogs;
            dlg.m_pluginName = "Edited";
            return true;
        });
        // The exported module: two inner modules around three plain components, shown in the
        // window with the plain components and the second inner module selected.
        m_module = AddModule(Root(), 10, 10);
        m_module->m_caption = "Exported";
        AddProbe(AddModule(m_module, 2, 2), kFloatPair, 2, 2);
        m_doomed = {CInstRef(AddProbe(m_module, kFloatPair, 10, 2)),
                    CInstRef(AddProbe(m_module, kFloatPair, 20, 2)),
                    CInstRef(AddProbe(m_module, kFloatPair, 30, 2)), CInstRef(AddModule(m_module, 40, 2))};
        ASSERT_TRUE(m_wnd->m_modifier.EnterModule(CInstRef(m_module)));
        m_wnd->m_modifier.SetSelection(m_doomed);
    }
    void TearDown() override {
        CAppOptions* o = GetAppOptions();
        o->m_pluginsFolder = m_saved.folder;
        o->m_fileCompression = m_saved.compression;
        o->m_warnOverwrites = m_saved.warn;
        SetVstTemplatePath("");
        SetVstDialogRunner(nullptr);
        SchematicWndTest::TearDown();
    }

    QWidget* Widget() { return static_cast<QWidget*>(m_wnd->GetWidget()); }
    void Stroke(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(Widget(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(Widget(), &release);
    }
    int ContentsCount() { return m_module->GetContents()->GetInstCount(); }

    struct Saved {
        CString folder;
        bool compression, warn;
    } m_saved;
    std::string m_dir;
    int m_dialogs = 0;
    CInstCustom* m_module = nullptr;
    std::vector<CInstRef> m_doomed;
    CScopedMessageRecorder m_messages;
};

// Each edit arrives as an event inside the save of the first inner module, while the exported
// module's list is being walked.
TEST_F(ExportEditTest, EditsSentDuringAnExportWaitAndASecondExportIsRefused) {
    enum class Edit { DeleteKey, CutCommand, DeleteCommand, SecondExport };
    const struct Case {
        const char* name;
        Edit edit;
    } cases[] = {
        {"Delete key", Edit::DeleteKey},
        {"Cut command", Edit::CutCommand},
        {"Delete command", Edit::DeleteCommand},
        {"a second export", Edit::SecondExport},
    };
    auto make = [this](Edit edit) {
        switch (edit) {
        case Edit::DeleteKey:
            Stroke(Qt::Key_Delete);
            break;
        case Edit::CutCommand:
            m_wnd->SendCommand(WPARAM(kCutCmd));
            break;
        case Edit::DeleteCommand:
            m_wnd->SendCommand(WPARAM(kDeleteCmd));
            break;
        case Edit::SecondExport:
            CInstRef(m_module).ExportAsPlugin();
            break;
        }
    };
    const std::string out = m_dir + "/plugins/Edited.so";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        m_dialogs = 0;
        const int before = ContentsCount();
        bool sent = false;
        QTimer during;
        during.setInterval(0);
        during.callOnTimeout([&] {
            CLoadProgress* progress = m_synth->m_pLoadProgress;
            if (sent || !progress || progress->m_pos < 2)
                return;
            sent = true;
            make(c.edit);
        });
        during.start();
        CInstRef(m_module).ExportAsPlugin();
        during.stop();
        EXPECT_TRUE(sent) << "the export let no event run inside its save";
        EXPECT_EQ(ContentsCount(), before) << "an edit ran inside the save";
        EXPECT_EQ(m_dialogs, 1) << "a second export ran inside the first";
        EXPECT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(m_messages.Count(), 0);
        m_messages.Clear();
    }
    // Once the export has ended the same edit is made.
    m_wnd->m_modifier.SetSelection(m_doomed);
    Stroke(Qt::Key_Delete);
    EXPECT_EQ(ContentsCount(), 1);
}

} // namespace
