// The code and text editor windows over a real offscreen schematic: how an edit ends and is
// reported (once), what the window records, the text and wheel rules of the view, and the
// static picture drawn while no editor is open.
#include <QPointer>
#include <QScrollBar>
#include <thread>

#include "editor/undo/property_actions.h"
#include "engine/synth.h"
#include "text_editor_fixture.h"

namespace editortest {
namespace {

// A text owner that checks the engine lock when the window's action sets its text.
class CTestTextOwner : public CSwatch, public CMultiLineEditOwner {
public:
    using CSwatch::CSwatch;
    void OnTextEdited() override { ++edits; }
    // Sends the window a 101 record naming this owner as the component, which is how the window's
    // action gets back to SetEditItems. The record lives on the stack, so it holds only for the
    // duration of the SendNotify call.
    void NotifyTextChange(const CString& before, const CString& after, bool tab, BYTE flag) override {
        ++reports;
        NMTEXTCHANGE record;
        record.hdr.idFrom = 101;
        record.hdr.code = 1;
        record.component = this;
        record.before = before;
        record.after = after;
        record.tab = tab ? 1 : 0;
        record.flag = flag;
        GetSynth()->m_pView->GetWnd()->SendNotify(101, &record.hdr);
    }
    // Reached through the window's action. The lock is tried from a second thread because a try on
    // the calling thread would prove nothing if the lock lets its holder in again.
    void SetEditItems(CPtrArray* items) override {
        text = *static_cast<CString*>(items->GetAt(0));
        std::thread probe([this] {
            const bool free = GetSynth()->TryLock();
            // A successful try takes the lock, so the same thread has to give it back before it
            // ends.
            if (free)
                GetSynth()->Unlock();
            lockedWhenSet = !free;
        });
        // Waiting here keeps the caller inside the action while the probe looks, and makes
        // lockedWhenSet ready to read afterwards.
        probe.join();
    }
    int edits = 0;
    int reports = 0;
    CString text;
    bool lockedWhenSet = false;
};

enum class End { Tab, Escape, FocusLoss, ClickOutside };

// The last two fields are the values expected in the notification for this way of ending.
struct EndCase {
    const char* name;
    End end;
    int tab, flag;
};

// Tab alone sets the first value and a click outside alone sets the second; Escape and focus loss
// report the same pair. Escape is no cancel: the test expects the typed text to be kept for it
// too.
const EndCase kEnds[] = {
    {"Tab", End::Tab, 1, 0},
    {"Escape", End::Escape, 0, 0},
    {"focus loss", End::FocusLoss, 0, 0},
    {"click outside", End::ClickOutside, 0, 1},
};

class TextEditorsTest : public TextEditorTest {
protected:
    // A click outside does not use the view. Its point, 400,300, lies inside the 480 by 360 window
    // but clear of the small editors opened near the top left corner.
    void EndEdit(QWidget* view, End end) {
        switch (end) {
        case End::Tab:
            Key(view, Qt::Key_Tab);
            break;
        case End::Escape:
            Key(view, Qt::Key_Escape);
            break;
        case End::FocusLoss:
            FocusOut(view);
            break;
        case End::ClickOutside:
            ClickWindow(POINT{400, 300});
            break;
        }
    }
    // Opens the editor, types "x" at the start and ends the edit; a second end event follows.
    void EditAndEnd(CEditHostWnd* host, std::function<void()> open, End end, End second) {
        open();
        ASSERT_TRUE(host->HasWindow());
        // QPointer turns null if ending the edit deletes the view, which a plain pointer could not
        // tell.
        QPointer<QPlainTextEdit> view = host->GetView();
        ASSERT_NE(view, nullptr);
        Type(view, "x");
        EndEdit(view, end);
        EXPECT_FALSE(host->HasWindow());
        // The second end event goes to the view if it outlived the edit, otherwise to the
        // schematic window. Neither may cause another report.
        if (view)
            EndEdit(view, second);
        else
            EndEdit(static_cast<QWidget*>(m_wnd->GetWidget()), second);
        // Lets queued events run before the caller counts, so a late second report would be
        // caught.
        ProcessGuiEvents(0);
    }
};

// Runs eight passes, four ends times two editors. Components of earlier passes stay in the module,
// so each pass clears the log and takes its own count of undo steps as the base.
TEST_F(TextEditorsTest, EachEndReportsOnceWithItsFlagsAndRecordsOneStep) {
    for (const EndCase& c : kEnds) {
        for (bool code : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (code ? " code" : " text"));
            m_log->log.clear();
            const size_t steps = Undoable();
            CInstCodeEdit* codeBox = code ? AddCode(4, 4, 1, "ab\r\ncd") : nullptr;
            CInstMultiLineEdit* textBox = code ? nullptr : AddText(4, 4, "ab\r\ncd");
            CEditHostWnd* host = code ? Host(codeBox->GetEditWnd()) : Host(textBox->GetEditWnd());
            ASSERT_NE(host, nullptr) << "the real window is installed";
            // The second end always differs from the first: Tab is followed by a focus loss, the
            // other three by Tab.
            EditAndEnd(
                host,
                [&] {
                    if (code)
                        codeBox->GetEditWnd()->ShowAt(20, 20, 200, 150);
                    else
                        textBox->OpenEditor();
                },
                c.end, c.end == End::Tab ? End::FocusLoss : End::Tab);
            // Two end events were sent, so a size of 1 shows that the second found nothing left to
            // report.
            ASSERT_EQ(m_log->log.size(), 1u);
            const NotifyEntry& r = m_log->log[0];
            EXPECT_EQ(r.id, 101u);
            EXPECT_EQ(r.before, CString("ab\r\ncd"));
            EXPECT_EQ(r.after, CString("xab\r\ncd"));
            EXPECT_EQ(r.tab, c.tab);
            EXPECT_EQ(r.flag, c.flag);
            ASSERT_EQ(Undoable(), steps + 1);
            // The text editor's change is recorded with the same action type as the code editor's.
            EXPECT_NE(dynamic_cast<ActChangeCode*>(m_wnd->m_undoStack.GetUndoList().back()), nullptr);
            const CString now = code ? codeBox->m_source : textBox->GetText();
            EXPECT_EQ(now, CString("xab\r\ncd"));
            m_wnd->Undo();
            // Undo must restore the component itself, line ends included, and not just shorten the
            // list.
            EXPECT_EQ(code ? codeBox->m_source : textBox->GetText(), CString("ab\r\ncd"));
        }
    }
}

// Connectors the code declares appear in the window at once, through a redraw of the component
// alone; connectors added while the window shows another module are left for its next picture.
TEST_F(TextEditorsTest, DeclaredConnectorsAreDrawnAtOnce) {
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown module" : "another module");
        CInstCodeEdit* code = AddCode(4, 4, 2, "");
        ASSERT_EQ(code->GetInputCount(), 0);
        CInstCustom* elsewhere = AddModule(Root(), 40, 4);
        if (!shown)
            m_synth->m_pCurrentModule = elsewhere;
        m_wnd->RedrawNow();
        m_log->cached.clear();
        int x, y, w, h;
        // Measured while the box has no inputs, and used unchanged for both scans, so that pixels
        // are compared at the same places even if the box grows.
        code->GetRect(x, y, w, h, 8);
        // Room below the box for the inputs to come.
        h += 4 * 8;
        // Filled row by row; the second scan walks in the same order, so a running index finds the
        // matching pixel.
        std::vector<gfx::Color> before;
        for (int py = y; py < y + h; ++py)
            for (int px = x; px < x + w; ++px)
                before.push_back(Pixel(*m_wnd, px, py));

        // No RedrawNow follows before the pixels are read again, so a difference can only come
        // from the redraw that setting the source causes.
        code->SetSource("streamin a;\r\nstreamin b;\r\nstreamout c;");
        ASSERT_EQ(code->GetInputCount(), 2);
        // The component has one output beyond the declared ones, so the single streamout gives 2.
        ASSERT_EQ(code->GetOutputCount(), 2);
        int changed = 0, i = 0;
        for (int py = y; py < y + h; ++py)
            for (int px = x; px < x + w; ++px)
                changed += Pixel(*m_wnd, px, py).GetValue() != before[size_t(i++)].GetValue();
        if (shown)
            EXPECT_GT(changed, 0);
        else
            EXPECT_EQ(changed, 0);
        // The root module is made current again and both components are deleted, so the second
        // pass starts with the same empty place.
        m_synth->m_pCurrentModule = Root();
        Root()->GetContents()->DeleteInst(code);
        Root()->GetContents()->DeleteInst(elsewhere);
    }
}

// A new text taken as the window's code-change step: the connectors it declares are drawn at
// once, by the component's own redraw, as a full redraw of the window shows them (their glyphs,
// their labels and the box grown to hold them), without the redraw the window adds when an
// edit in its editor ends.
TEST_F(TextEditorsTest, NewConnectorsAreDrawnCompleteAtOnce) {
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += "streamin in" + std::to_string(i) + ";\r\n";
    twelve += "streamout sum;";
    // The expected outputs are the declared ones plus one: two streamout lines give 3, one gives
    // 2.
    const struct {
        const char* name;
        std::string text;
        int inputs, outputs;
    } cases[] = {
        {"inputs and an output", "streamin left;\r\nstreamin right;\r\nstreamout mix;", 2, 2},
        {"outputs only", "streamout first;\r\nstreamout second;", 0, 3},
        {"twelve inputs, a taller box", twelve, 12, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInstCodeEdit* code = AddCode(4, 4, 2, "");
        ASSERT_EQ(code->GetInputCount(), 0);
        m_wnd->RedrawNow();
        // The old text passed to the action is empty, matching the source the component was
        // created with. Going through PerformAction avoids opening an editor, whose end would
        // bring a redraw of its own.
        m_wnd->PerformAction(new ActChangeCode(&m_wnd->m_modifier, CInstRef(code), "", c.text.c_str()));
        ASSERT_EQ(code->GetInputCount(), c.inputs);
        ASSERT_EQ(code->GetOutputCount(), c.outputs);

        gfx::Bitmap* shown = m_wnd->GetBackBuffer().GetBitmap();
        // A copy is needed because the full redraw below draws into the back buffer again. The
        // buffer's bitmap is also fetched anew after that redraw instead of reusing the first
        // pointer.
        const std::unique_ptr<gfx::Bitmap> atOnce = shown->Clone(shown->GetPixelFormat());
        m_wnd->RedrawNow();
        gfx::Bitmap* full = m_wnd->GetBackBuffer().GetBitmap();
        // Equal sizes are asserted first, since the loop reads both bitmaps with the coordinates
        // of one.
        ASSERT_EQ(full->GetWidth(), atOnce->GetWidth());
        ASSERT_EQ(full->GetHeight(), atOnce->GetHeight());
        int differ = 0;
        for (int y = 0; y < full->GetHeight(); ++y)
            for (int x = 0; x < full->GetWidth(); ++x)
                differ += full->GetPixel(x, y).GetValue() != atOnce->GetPixel(x, y).GetValue();
        EXPECT_EQ(differ, 0) << "pixels that the full redraw shows otherwise";
        // Both pictures are kept only on failure, under names that tell the cases apart, such as
        // 12_2 for the tall box.
        if (differ) {
            const std::string n = std::to_string(c.inputs) + "_" + std::to_string(c.outputs);
            Keep(*atOnce, ("connectors_at_once_" + n).c_str());
            Keep(*full, ("connectors_redrawn_" + n).c_str());
        }
        Root()->GetContents()->DeleteInst(code);
    }
}

TEST_F(TextEditorsTest, AClickOnTheCodeBoxOpensTheEditorOverIt) {
    CInstCodeEdit* code = AddCode(4, 4, 1, "one");
    m_wnd->RedrawAll();
    const float z = m_wnd->m_modifier.GetZoom();
    // The point is given in module units and scaled by the zoom: 3 to the right of and 4 below the
    // box's corner at 4,4. At zoom 8 that is pixel 56,64.
    ClickWindow(POINT{LONG(7 * z), LONG(8 * z)});
    CEditHostWnd* host = Host(code->GetEditWnd());
    ASSERT_TRUE(host->HasWindow());
    EXPECT_EQ(host->GetFontHeight(), 16);
    Type(host->GetView(), "ab");
    // Checked before the edit ends: the source already has the typed letters, in front because the
    // caret starts there.
    EXPECT_EQ(code->m_source, CString("abone")) << "the component follows every change";
    Key(host->GetView(), Qt::Key_Tab);
    // The two letters sent no notification of their own; the one entry comes from Tab.
    ASSERT_EQ(m_log->log.size(), 1u);
    EXPECT_EQ(m_log->log[0].tab, 1);
    EXPECT_FALSE(host->HasWindow());
    ASSERT_TRUE(m_wnd->CanUndo());
    // One undo takes back both letters, since the whole edit is a single step.
    m_wnd->Undo();
    EXPECT_EQ(code->m_source, CString("one"));
}

// Reporting and recording are separate: the editor reports every end, and it is the window that
// adds no step when both texts are equal.
TEST_F(TextEditorsTest, AnUnchangedTextReportsButRecordsNothing) {
    CInstMultiLineEdit* text = AddText(4, 4, "same");
    text->OpenEditor();
    Key(Host(text->GetEditWnd())->GetView(), Qt::Key_Tab);
    ASSERT_EQ(m_log->log.size(), 1u);
    EXPECT_EQ(m_log->log[0].before, m_log->log[0].after);
    EXPECT_FALSE(m_wnd->CanUndo());
}

TEST_F(TextEditorsTest, TheChangeIsRecordedUnderTheEngineLock) {
    auto* owner = new CTestTextOwner(m_synth.get(), Root(), Symbols()[kEdit], 4, 4);
    Root()->GetContents()->AddInst(owner);
    // The host is built directly on the test's owner, so the calls it makes to its owner can be
    // counted.
    CMultiLineEditHostWnd host(owner);
    host.SetText("one");
    ASSERT_TRUE(host.ShowAt(10, 10, 200, 100));
    Type(host.GetView(), "ab");
    EXPECT_EQ(owner->edits, 2) << "every change tells the owner";
    // Tab starts the whole chain: the host calls NotifyTextChange, the owner sends 101, and the
    // window's action calls SetEditItems before Key returns.
    Key(host.GetView(), Qt::Key_Tab);
    EXPECT_EQ(owner->reports, 1);
    // The owner's text is written only in SetEditItems, so this value proves that the action ran.
    EXPECT_EQ(owner->text, CString("abone"));
    EXPECT_TRUE(owner->lockedWhenSet);
    ASSERT_TRUE(m_wnd->CanUndo());

    // Copy changes nothing but still tells the owner, as every command does.
    ASSERT_TRUE(host.ShowAt(10, 10, 200, 100));
    // Counted after reopening, so that only the effect of the copy command is measured.
    const int edits = owner->edits;
    host.GetView()->selectAll();
    Key(host.GetView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(owner->edits, edits + 1);
    EXPECT_EQ(host.GetText(), CString("abone"));
    Key(host.GetView(), Qt::Key_Escape);
    // The reopened edit changed no text, yet its end is reported as well.
    EXPECT_EQ(owner->reports, 2);
}

TEST_F(TextEditorsTest, TextComesBackWithCrLfLineEnds) {
    CInstMultiLineEdit* text = AddText(4, 4, "");
    CMultiLineEditWnd* w = text->GetEditWnd();
    // A lone line feed and a lone carriage return each count as one line end, and both come back
    // as the pair.
    w->SetText("a\nb\rc");
    EXPECT_EQ(w->GetText(), CString("a\r\nb\r\nc"));
    text->SetText("a\nb");
    text->OpenEditor();
    QPlainTextEdit* view = Host(w)->GetView();
    // The caret starts at the beginning, so without this move the new line and the z would land in
    // front of the a.
    view->moveCursor(QTextCursor::End);
    Key(view, Qt::Key_Return, Qt::NoModifier, "\r");
    Type(view, "z");
    EXPECT_EQ(w->GetText(), CString("a\r\nb\r\nz"));
    EXPECT_EQ(text->GetText(), CString("a\r\nb\r\nz")) << "the component follows every change";
    Key(view, Qt::Key_Escape);
}

TEST_F(TextEditorsTest, TheWheelMovesThreeLines) {
    // Forty lines are far more than the box can show, so the scroll steps below do not run into
    // the end of the text.
    CString lines;
    for (int i = 0; i < 40; ++i)
        lines.AppendFormat("line %d\r\n", i);
    CInstMultiLineEdit* text = AddText(4, 4, lines);
    text->OpenEditor();
    QPlainTextEdit* view = Host(text->GetEditWnd())->GetView();
    // An angle of 120 is one notch of a common wheel, negative towards the user. The pixel delta
    // is left empty, so only the angle counts, and the event goes to the viewport, where a Qt
    // scroll area takes its wheel input.
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
        return text->GetEditWnd()->GetFirstVisibleLine();
    };
    EXPECT_EQ(wheel(120), 0) << "up on the first line stays there";
    EXPECT_EQ(wheel(-120), 3);
    EXPECT_EQ(wheel(-120), 6);
    EXPECT_EQ(wheel(120), 3);
    // The view takes the editor's line when the edit ends.
    Key(view, Qt::Key_Escape);
    // The view window is a different object from the edit window, so the scroll position has to be
    // handed over for the picture to stay where the editor was.
    EXPECT_EQ(text->GetViewWnd()->GetFirstVisibleLine(), 3);
}

TEST_F(TextEditorsTest, ThePictureShowsTheRunsAndNothingWhileTheEditorIsOpen) {
    const char* source = "streamin in;\r\nstreamout out;\r\nfloat f = 0.5;\r\nout = in * f;\r\n"
                         "out = out + 1;\r\nout = out - 1;";
    CInstCodeEdit* code = AddCode(4, 4, 2, source);
    auto* view = dynamic_cast<CCodeEditHostWnd*>(code->GetViewWnd());
    ASSERT_NE(view, nullptr);
    view->SetText(source, true);
    ASSERT_FALSE(view->GetLineRuns().empty()) << "the DSP code pass coloured the text";

    gfx::Bitmap picture(260, 160);
    {
        // The inner block ends the Graphics object before the bitmap is saved and read.
        gfx::Graphics g(&picture);
        g.Clear(gfx::Color(255, 255, 255));
        view->Draw(&g, 0, 0, 260, 160, 8.0f);
    }
    Keep(picture, "code_view_zoom8");
    EXPECT_EQ(view->GetFontHeight(), 16);
    EXPECT_FALSE(view->HasTextBelow());
    // Every colour of a run with something visible shows somewhere in the picture.
    const std::vector<CString> lines = SplitLines(source);
    // Runs are kept per line, so the index l must mean the same line in both lists.
    ASSERT_EQ(view->GetLineRuns().size(), lines.size());
    for (size_t l = 0; l < lines.size(); ++l)
        for (const CColourRun& run : view->GetLineRuns()[l]) {
            // Both ends of a run are inclusive, hence the + 1: a run from 0 to 7 takes eight
            // characters.
            CString part = lines[l].Mid(run.first, run.last - run.first + 1);
            // A run of blanks draws no glyph, so its colour cannot be looked for in the picture.
            part.Trim();
            if (part.IsEmpty())
                continue;
            // Red is in the lowest byte, then green, then blue: 0xFF8000 becomes red 0, green 128,
            // blue 255.
            const gfx::Color want(BYTE(run.colour & 0xFF), BYTE((run.colour >> 8) & 0xFF), BYTE((run.colour >> 16) & 0xFF));
            bool found = false;
            for (int y = 0; y < picture.GetHeight() && !found; ++y)
                for (int x = 0; x < picture.GetWidth() && !found; ++x) {
                    const gfx::Color p = picture.GetPixel(x, y);
                    // Each channel may be off by up to 39, because smoothed glyph edges mix the
                    // text colour with the white ground and an exact match may not occur.
                    found = std::abs(p.GetR() - want.GetR()) < 40 && std::abs(p.GetG() - want.GetG()) < 40 &&
                            std::abs(p.GetB() - want.GetB()) < 40;
                }
            EXPECT_TRUE(found) << std::hex << run.colour;
        }

    // A shorter box at zoom 7.3: the font rounds to 15 pixels and the text goes on below.
    gfx::Bitmap small(200, 40);
    {
        gfx::Graphics g(&small);
        g.Clear(gfx::Color(255, 255, 255));
        view->Draw(&g, 0, 0, 200, 40, 7.3f);
    }
    Keep(small, "code_view_overflow");
    // Both pictures fit a font of twice the zoom, rounded: 2 * 7.3 = 14.6 gives 15, and 2 * 8
    // gives 16.
    EXPECT_EQ(view->GetFontHeight(), 15);
    // Six lines of 15 pixels need about 90, and the box is 40 high.
    EXPECT_TRUE(view->HasTextBelow());

    // The open editor's own picture stays empty.
    CCodeEditWnd* editor = code->GetEditWnd();
    editor->ShowAt(20, 20, 200, 150);
    ASSERT_TRUE(editor->HasWindow());
    gfx::Bitmap blank(100, 60);
    {
        gfx::Graphics g(&blank);
        g.Clear(gfx::Color(255, 255, 255));
        editor->Draw(&g, 0, 0, 100, 60, 8.0f);
    }
    // ASSERT stops at the first pixel that is not white; EXPECT could print up to 6000 failures
    // for one wrong picture.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(blank.GetPixel(x, y).GetValue(), gfx::Color(255, 255, 255).GetValue()) << x << "," << y;
    EXPECT_EQ(Host(editor)->GetFontHeight(), 16) << "the editor's font at the module's zoom";
    // Ends the edit, so that no editor is open when the fixture tears down the window.
    Key(Host(editor)->GetView(), Qt::Key_Escape);
}

} // namespace
} // namespace editortest
