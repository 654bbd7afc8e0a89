// The load progress on a real schematic of 1,000 components: a Qt progress bar follows the writer
// and the reader, and a Cancel click queued as a Qt event stops the save at the next component.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "components/value/value_test_kit.h"
#include "engine/load_progress.h"
#include "model/schematic_stream.h"
#include "platform/base/archive.h"
#include "platform/ui/progress_adapters.h"

namespace {

constexpr int kIntAdd = 292;

class SaveProgressTest : public valuetest::ValueTest {
protected:
    CInst* AddTo(CInstCustom* module, int typeId, int x) {
        CInst* c = module->CreateInstance(module->GetSynth(), module, WORD(typeId), BYTE(x), 2);
        EXPECT_NE(c, nullptr) << typeId;
        if (c)
            module->GetContents()->AddInst(c);
        return c;
    }
    void LinkIn(CInstCustom* module, CInst* from, CInst* to, int in) {
        auto* link = new CLink(module);
        link->SetOutput(from->GetOutput(0));
        link->SetInput(to->GetInput(in));
        module->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
    }
    // One module of 999 inside: 9 Int Adds, then 99 modules of 8 chained Int Adds and an empty
    // module each. Written in that order, every inner module is the tenth item of its stretch.
    CInstCustom* MakeSong() {
        auto* song = static_cast<CInstCustom*>(AddTo(Root(), kModuleTypeId, 4));
        for (int i = 0; i < 9; ++i)
            AddTo(song, kIntAdd, 2 * i);
        for (int m = 0; m < 99; ++m) {
            auto* outer = static_cast<CInstCustom*>(AddTo(song, kModuleTypeId, m % 50));
            CInst* previous = nullptr;
            for (int i = 0; i < 8; ++i) {
                CInst* add = AddTo(outer, kIntAdd, 3 * i);
                if (previous)
                    LinkIn(outer, previous, add, 0);
                previous = add;
            }
            AddTo(outer, kModuleTypeId, 40);
        }
        return song;
    }
    static int TreeSize(CSynth& synth) {
        const SchematicStats stats = synth.CollectStatistics(1, 1, 0, 0, 0);
        return stats.modules + stats.components;
    }
    // The positions a Qt bar takes while it is attached to progress.
    struct Bar {
        QProgressBar bar;
        CQtProgressBar control{&bar};
        std::vector<int> values;
        Bar() {
            QObject::connect(&bar, &QProgressBar::valueChanged, [this](int v) { values.push_back(v); });
        }
    };
};

// Module steps move the bar at multiples of 10 and at every step in the last ten; the reader
// steps as the writer did.
TEST_F(SaveProgressTest, QtBarFollowsTheSaveAndTheLoadOfAThousandComponents) {
    CInstCustom* song = MakeSong();
    ASSERT_EQ(TreeSize(*m_synth), 1000);
    std::vector<int> expected = {0};
    for (int pos = 20; pos <= 990; pos += 10)
        expected.push_back(pos);
    expected.push_back(991);
    expected.push_back(1000);

    CMemFile file;
    {
        CLoadProgress progress(m_synth.get(), 0);
        EXPECT_EQ(progress.m_total, 1000);
        Bar bar;
        QLabel label;
        CQtStatusText status(&label);
        progress.AttachControl(&bar.control);
        progress.SetStatusWindow(&status);
        progress.SetStatusText("Saving");
        EXPECT_EQ(label.text(), QString("Saving"));
        EXPECT_EQ(bar.bar.maximum(), 1000);
        CArchive ar(&file, CArchive::store);
        song->Save(ar);
        EXPECT_FALSE(progress.IsCancelled());
        EXPECT_EQ(progress.m_pos, 1000);
        EXPECT_EQ(bar.values, expected);
        progress.Complete();
        EXPECT_EQ(bar.bar.value(), 1000);
    }
    EXPECT_EQ(m_synth->m_pLoadProgress, nullptr);

    CSynth other;
    file.SeekToBegin();
    CLoadProgress progress(&other, 1000);
    Bar bar;
    progress.AttachControl(&bar.control);
    CArchive ar(&file, CArchive::load);
    CString error;
    CInstCustom* loaded = ReadModuleRecord(ar, GetSchematicVersion(), &other, other.m_pRootModule, error);
    ASSERT_NE(loaded, nullptr) << error.GetString();
    other.m_pRootModule->GetContents()->AddInst(loaded);
    EXPECT_EQ(TreeSize(other), 1000);
    EXPECT_EQ(progress.m_pos, 1000);
    EXPECT_EQ(bar.values, expected);
}

// The Cancel button's click, queued before the save, is handled by the first module's pump; the
// writer stops at the next component and the bar stays where it was.
TEST_F(SaveProgressTest, QueuedCancelClickStopsTheSaveAtTheNextComponent) {
    CInstCustom* song = MakeSong();
    CLoadProgress progress(m_synth.get(), 0);
    Bar bar;
    progress.AttachControl(&bar.control);
    QPushButton cancel("Cancel");
    QObject::connect(&cancel, &QPushButton::clicked, [&progress] { progress.m_cancelled = 1; });
    QMetaObject::invokeMethod(&cancel, "click", Qt::QueuedConnection);
    EXPECT_FALSE(progress.IsCancelled());

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        song->Save(ar);
    }
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_EQ(progress.m_pos, 1); // the song module only
    EXPECT_EQ(bar.values, std::vector<int>{0});

    // No component record was written: a small fraction of the whole save.
    CMemFile whole;
    m_synth->m_pLoadProgress = nullptr;
    {
        CArchive ar(&whole, CArchive::store);
        song->Save(ar);
    }
    EXPECT_LT(file.GetLength(), whole.GetLength() / 20);
}

} // namespace
