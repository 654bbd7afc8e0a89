// Edits sent while a module is exported: the export's save lets events run at each module record
// (its progress window is modeless), so a key, a command or a click on a component reaches the
// schematic window in the middle of the save. Edits and a second export are refused and said, a
// change a component already made is recorded once the save ends, and the export writes the
// schematic as it stood.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/vst_export.h"
#include "components/gui/controls/value_holders.h"
#include "components/gui/option_selector.h"
#include "common/app_options.h"
#include "editor/editor_fixture.h"
#include "editor/window/schematic_menu.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/mouse_event.h"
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
    // Exports the module and runs what inside the save, once, at its second step (the record of
    // the exported module's first inner module); true when it ran.
    bool ExportRunning(const std::function<void()>& what) {
        bool ran = false;
        QTimer during;
        during.setInterval(0);
        during.callOnTimeout([&] {
            CLoadProgress* progress = m_synth->m_pLoadProgress;
            if (ran || !progress || progress->m_pos < 2)
                return;
            ran = true;
            what();
        });
        during.start();
        CInstRef(m_module).ExportAsPlugin();
        during.stop();
        return ran;
    }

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
        EXPECT_TRUE(ExportRunning([&] { make(c.edit); })) << "the export let no event run inside its save";
        EXPECT_EQ(ContentsCount(), before) << "an edit ran inside the save";
        EXPECT_EQ(m_dialogs, 1) << "a second export ran inside the first";
        EXPECT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(m_messages.Texts(), std::vector<CString>{kSchematicBeingSavedMessage});
        m_messages.Clear();
    }
    // Once the export has ended the same edit is made.
    m_wnd->m_modifier.SetSelection(m_doomed);
    Stroke(Qt::Key_Delete);
    EXPECT_EQ(ContentsCount(), 1);
}

// Changes of saved data a component makes on the user's input, arriving inside the save: a
// click asks the window first and is refused and said; an edit that began before the save and
// ends inside it is recorded once the save has ended. Either way the undo history and the
// modified mark follow the schematic.
TEST_F(ExportEditTest, ComponentChangesDuringAnExportAreRefusedOrRecordedAfterIt) {
    auto* boolean = new CInstEditBool(m_synth.get(), m_module, MakeSymbol(406, ctBoolean, ctBoolean), 2, 30);
    m_module->GetContents()->AddInst(boolean);
    auto* text = new CInstEditString(m_synth.get(), m_module, MakeSymbol(88, ctString, ctString), 20, 30);
    m_module->GetContents()->AddInst(text);
    text->m_text = "before";
    enum class Change { BooleanClick, EditEnds };
    const struct {
        const char* name;
        Change change;
        bool recorded; // else refused
    } cases[] = {
        {"a click on a Boolean", Change::BooleanClick, false},
        {"an edit box's edit ends", Change::EditEnds, true},
    };
    const std::string out = m_dir + "/plugins/Edited.so";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        m_wnd->ResetState();
        m_wnd->MarkSaved();
        const CString boolBefore = boolean->m_text;
        const bool sent = ExportRunning([&] {
            if (c.change == Change::BooleanClick) {
                MouseEventRecord r;
                r.kind = kMouseLeftDown;
                boolean->MouseEvent(&r);
            } else {
                // Typed before the save began; the edit ends inside it.
                text->m_text = "after";
                text->OnEditEnd("before", "after", false, false);
                EXPECT_FALSE(m_wnd->m_undoStack.CanUndo()) << "recorded inside the save";
            }
        });
        ASSERT_TRUE(sent) << "the export let no event run inside its save";
        EXPECT_TRUE(std::filesystem::exists(out));
        if (c.recorded) {
            EXPECT_TRUE(m_messages.Texts().empty());
            ASSERT_TRUE(m_wnd->m_undoStack.CanUndo()) << "the change was not recorded";
            EXPECT_TRUE(m_wnd->m_undoStack.IsModified());
            m_wnd->Undo();
            EXPECT_EQ(text->m_text, "before");
        } else {
            EXPECT_EQ(m_messages.Texts(), std::vector<CString>{kSchematicBeingSavedMessage});
            EXPECT_EQ(boolean->m_text, boolBefore) << "the click changed the value";
            EXPECT_FALSE(m_wnd->m_undoStack.CanUndo());
            EXPECT_FALSE(m_wnd->m_undoStack.IsModified());
        }
        m_messages.Clear();
    }
    // After the export a click is an undo step.
    MouseEventRecord r;
    r.kind = kMouseLeftDown;
    boolean->MouseEvent(&r);
    EXPECT_NE(boolean->m_text, "False");
    ASSERT_TRUE(m_wnd->m_undoStack.CanUndo());
    m_wnd->Undo();
    EXPECT_EQ(boolean->m_text, "False");
}

// A click on a row of an option list (device, MIDI port, index selectors) inside the save is
// refused and said: the stored selection stays as the export wrote it.
TEST_F(ExportEditTest, AClickOnAnOptionRowDuringAnExportIsRefused) {
    class Rows : public CInstOptionSelector {
    public:
        Rows(CSynth* synth, CInstCustom* parent) : CInstOptionSelector(synth, parent, nullptr, 2, 40) {
            m_singleSelect = 1;
            m_options.Add("A");
            m_options.Add("B");
        }
    } rows(m_synth.get(), m_module);
    MouseEventRecord r;
    r.kind = kMouseLeftDown;
    r.x = 2 + 3.0f;
    r.y = 40 + 5.0f; // the second row
    m_wnd->MarkSaved();
    ASSERT_TRUE(ExportRunning([&] { rows.MouseEvent(&r); })) << "the export let no event run inside its save";
    EXPECT_EQ(rows.GetSelectedIndex(), -1) << "the click changed the selection inside the save";
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{kSchematicBeingSavedMessage});
    EXPECT_FALSE(m_wnd->m_undoStack.IsModified());
    m_messages.Clear();
    rows.MouseEvent(&r);
    EXPECT_EQ(rows.GetSelectedIndex(), 1) << "after the export a click selects";
}

// A module deleted through the model (no user path does so; the window refuses deletions) while
// the save is at the start of that module's own record: the save ends with its error, said, and
// writes no plug-in, instead of writing a freed module.
TEST_F(ExportEditTest, AModuleDeletedAtTheStartOfItsOwnRecordEndsTheSave) {
    const std::string out = m_dir + "/plugins/Edited.so";
    std::filesystem::remove(out);
    CInst* inner = m_module->GetContents()->GetInst(0);
    ASSERT_TRUE(inner->IsModule());
    ASSERT_TRUE(ExportRunning([&] { CInstRef(inner).DeleteFromParent(); }));
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_EQ(m_messages.Count(), 1);
    EXPECT_NE(m_messages.Texts()[0].Find("the schematic changed while it was being written"), -1)
        << m_messages.Texts()[0].GetString();
}

} // namespace
