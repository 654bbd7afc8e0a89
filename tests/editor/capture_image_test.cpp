// The capture command: the saved picture is the window's picture with its overlays, the file
// name's extension picks the encoder, and every offered format reads back.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/window/capture_image.h"
#include "model/inst_ref.h"
#include "platform/base/message_sink.h"
#include "platform/ui/cmd_ui.h"
#include "support/scratch_mount.h"

namespace {

using namespace editortest;

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool StartsWith(const std::vector<unsigned char>& bytes, const std::string& magic) {
    if (bytes.size() < magic.size())
        return false;
    for (size_t i = 0; i < magic.size(); ++i)
        if (bytes[i] != static_cast<unsigned char>(magic[i]))
            return false;
    return true;
}

// Empty when the two pictures have the same size and pixels (colourOnly: alpha not compared); else
// the first difference.
std::string FirstDifference(const gfx::Bitmap& a, const gfx::Bitmap& b, bool colourOnly) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return "sizes differ";
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const gfx::Color p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            const std::uint32_t mask = colourOnly ? 0x00FFFFFFu : 0xFFFFFFFFu;
            if ((p.GetValue() & mask) != (q.GetValue() & mask))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(p.GetValue()) + " against " + std::to_string(q.GetValue());
        }
    return {};
}

// The signature of each encoder's files.
std::string MagicOf(const char* mime) {
    const std::string m = mime;
    if (m == "image/png")
        return "\x89PNG";
    if (m == "image/jpeg")
        return "\xFF\xD8\xFF";
    if (m == "image/gif")
        return "GIF8";
    if (m == "image/bmp")
        return "BM";
    if (m == "image/tiff")
        return std::string("II*\0", 4);
    return "?";
}

class CaptureImageTest : public SchematicWndTest {
protected:
    void SetUp() override {
        SchematicWndTest::SetUp();
        m_dir = testenv::MakeTempSubdir("capture");
        m_previous =
            capture::SetSaveDialog([this](const FileChooserRequest& request) -> std::optional<CString> {
                m_request = request;
                ++m_asked;
                if (m_answer.empty())
                    return std::nullopt;
                return CString(m_answer.c_str());
            });
        m_a = AddSwatch(4, 4, "a");
        m_b = AddSwatch(14, 12, "b");
        m_b->m_colour = gfx::Color(255, 30, 160, 40);
        m_wnd->RedrawNow();
    }
    void TearDown() override {
        capture::SetSaveDialog(m_previous);
        SchematicWndTest::TearDown();
    }
    // Runs the command with the dialog answering dir/name; the path.
    std::string Capture(const std::string& name) {
        m_answer = m_dir + "/" + name;
        m_wnd->CaptureImage();
        return m_answer;
    }
    static bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

    std::string m_dir;
    std::string m_answer;
    FileChooserRequest m_request;
    int m_asked = 0;
    capture::SaveDialog m_previous;
    CSwatch* m_a = nullptr;
    CSwatch* m_b = nullptr;
};

TEST_F(CaptureImageTest, SavedPictureIsTheBackBufferWithItsOverlays) {
    // Plain, then with a selection mark and a hover frame drawn into the buffer.
    const std::string plain = Capture("plain.png");
    auto plainImage = gfx::Bitmap::DecodeFile(plain);
    ASSERT_TRUE(plainImage);
    EXPECT_TRUE(gfx::BitmapsEqualOver(*plainImage, *m_wnd->GetBackBuffer().GetBitmap(),
                                      gfx::Color(255, 255, 255, 255)));

    m_wnd->m_modifier.Select(CInstRef(m_a), true);
    m_wnd->m_highlight[0].m_bShown = 1;
    m_wnd->m_highlight[0].m_rect = gfx::RectF(150, 100, 40, 30);
    m_wnd->RedrawNow();
    const std::string marked = Capture("marked.png");
    auto markedImage = gfx::Bitmap::DecodeFile(marked);
    ASSERT_TRUE(markedImage);
    const gfx::Bitmap& buffer = *m_wnd->GetBackBuffer().GetBitmap();
    ASSERT_EQ(markedImage->GetWidth(), 320);
    ASSERT_EQ(markedImage->GetHeight(), 240);
    for (gfx::Color background : {gfx::Color(255, 255, 255, 255), gfx::Color(255, 0, 0, 0)})
        EXPECT_TRUE(gfx::BitmapsEqualOver(*markedImage, buffer, background));
    // The overlays changed the picture, and the capture has them.
    EXPECT_FALSE(gfx::BitmapsEqualOver(*markedImage, *plainImage, gfx::Color(255, 255, 255, 255)));
    EXPECT_FALSE(Same(markedImage->GetPixel(148, 115), plainImage->GetPixel(148, 115))) << "hover frame";
}

TEST_F(CaptureImageTest, PictureIsDrawnWhenTheBufferHasNone) {
    m_wnd->m_modifier.Select(CInstRef(m_b), true);
    m_wnd->RedrawNow();
    auto shown = m_wnd->GetBackBuffer().GetBitmap()->Clone(gfx::PixelFormat::Format32bppARGB);
    m_wnd->m_backBuffer.Release();
    const int builds = m_wnd->GetBufferBuildCount();
    const std::string path = Capture("fresh.png");
    EXPECT_EQ(m_wnd->GetBufferBuildCount(), builds + 1);
    auto saved = gfx::Bitmap::DecodeFile(path);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(gfx::BitmapsEqualOver(*saved, *shown, gfx::Color(255, 255, 255, 255)));
}

TEST_F(CaptureImageTest, DialogRequestAndCancel) {
    m_answer.clear();
    m_wnd->CaptureImage();
    EXPECT_EQ(m_asked, 1);
    EXPECT_FALSE(m_request.open);
    EXPECT_EQ(m_request.title, "Save captured image");
    EXPECT_EQ(m_request.fileName, "capture");
    EXPECT_EQ(m_request.defaultExtension, "png");
    EXPECT_EQ(m_request.filter, "Image Files (*.png *.jpg *.gif *.tiff *.bmp)");
    // Cancel writes nothing: the capture folder stays empty.
    EXPECT_FALSE(FileExists(m_dir + "/capture.png"));

    CCmdUI ui;
    m_wnd->OnUpdateCaptureImage(&ui);
    EXPECT_TRUE(ui.m_enableSet);
    EXPECT_TRUE(ui.m_enabled);
}

TEST(CaptureExtensionTest, ExtensionChoosesTheEncoder) {
    struct Case {
        const char* path;
        const char* mime;
    };
    const Case cases[] = {
        {"shot.png", "image/png"},
        {"shot.jpg", "image/jpeg"},
        {"shot.jpeg", "image/jpeg"},
        {"shot.gif", "image/gif"},
        {"shot.tiff", "image/tiff"},
        {"shot.bmp", "image/bmp"},
        // Case-sensitive: upper-case extensions fall back to PNG.
        {"shot.JPG", "image/png"},
        {"shot.Bmp", "image/png"},
        {"shot.PNG", "image/png"},
        // Only the long TIFF name is known.
        {"shot.tif", "image/png"},
        {"shot.webp", "image/png"},
        {"shot", "image/png"},
        {"shot.", "image/png"},
        {"archive.tar.gif", "image/gif"},
        // A dot in a folder name is no extension.
        {"/tmp/pics.jpg/shot", "image/png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capture::MimeTypeForPath(c.path), c.mime) << c.path;
    EXPECT_EQ(CSchematicWnd::GetEncoderClsid("image/x-unknown"), -1);
    EXPECT_EQ(CSchematicWnd::GetEncoderClsid("image/PNG"), -1);
}

TEST_F(CaptureImageTest, EveryOfferedFormatIsWrittenAndReadBack) {
    // How the read-back picture must match the screen's: every pixel exactly, every pixel's
    // colour (the format keeps no alpha), or the opaque pixels within a tolerance (lossy).
    enum Match { kExact, kColour, kNear };
    struct Case {
        const char* name;
        const char* mime; // the encoder the file must have been written by
        Match match;
        int tolerance;
    };
    const Case cases[] = {
        {"shot.png", "image/png", kExact, 0},
        {"shot.tiff", "image/tiff", kExact, 0},
        {"shot.bmp", "image/bmp", kColour, 0},
        {"shot.gif", "image/gif", kNear, 24},
        {"shot.jpg", "image/jpeg", kNear, 48},
        {"shot.jpeg", "image/jpeg", kNear, 48},
        // Names that fall back to PNG keep the name as given.
        {"upper.JPG", "image/png", kExact, 0},
        {"short.tif", "image/png", kExact, 0},
    };
    m_wnd->m_modifier.Select(CInstRef(m_a), true);
    m_wnd->RedrawNow();
    const gfx::Bitmap& screen = *m_wnd->GetBackBuffer().GetBitmap();
    // Opaque probes: the two swatches' centres, and a point of the selected one under its mark.
    int ax, ay, aw, ah, bx, by, bw, bh;
    m_a->GetRect(ax, ay, aw, ah, 8);
    m_b->GetRect(bx, by, bw, bh, 8);
    const POINT probes[] = {
        {ax + aw / 2, ay + ah / 2}, {bx + bw / 2, by + bh / 2}, {ax + aw / 4, ay + ah / 4}};
    for (const Case& c : cases) {
        const std::string path = Capture(c.name);
        const std::vector<unsigned char> bytes = ReadBytes(path);
        ASSERT_FALSE(bytes.empty()) << c.name;
        EXPECT_TRUE(StartsWith(bytes, MagicOf(c.mime))) << c.name;
        auto back = gfx::Bitmap::DecodeFile(path);
        ASSERT_TRUE(back) << c.name;
        ASSERT_EQ(back->GetWidth(), 320) << c.name;
        ASSERT_EQ(back->GetHeight(), 240) << c.name;
        if (c.match == kExact) {
            EXPECT_EQ(FirstDifference(*back, screen, false), "") << c.name;
            continue;
        }
        if (c.match == kColour) {
            EXPECT_EQ(FirstDifference(*back, screen, true), "") << c.name;
            continue;
        }
        for (POINT p : probes) {
            const gfx::Color want = screen.GetPixel(p.x, p.y), got = back->GetPixel(p.x, p.y);
            ASSERT_EQ(want.GetA(), 255) << "probe " << p.x << "," << p.y;
            EXPECT_NEAR(got.GetR(), want.GetR(), c.tolerance) << c.name << " at " << p.x << "," << p.y;
            EXPECT_NEAR(got.GetG(), want.GetG(), c.tolerance) << c.name << " at " << p.x << "," << p.y;
            EXPECT_NEAR(got.GetB(), want.GetB(), c.tolerance) << c.name << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(CaptureImageTest, FailedSaveLeavesNoFileAndNoMessage) {
    CScopedMessageRecorder messages;
    const std::string path = Capture("missing-folder/shot.png");
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(messages.Count(), 0);
}

// A save that fails over a file already there (the dialog asked before overwriting it) keeps
// that file whole: it would pass for the capture, so the failure is said, with the reason.
TEST_F(CaptureImageTest, FailedSaveOverAnOldFileKeepsItAndSaysSo) {
    testenv::ScratchMount disk(testenv::kPage);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const std::string path = disk / "shot.png";
    const std::vector<unsigned char> old(testenv::kPage, 0x42);
    ASSERT_TRUE(testenv::WriteBytes(path, old));
    CScopedMessageRecorder messages;
    m_answer = path;
    m_wnd->CaptureImage();
    EXPECT_EQ(ReadBytes(path), old);
    ASSERT_EQ(messages.Count(), 1);
    const std::string text = messages.Texts()[0].GetString();
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_EQ(testenv::OtherEntries(disk.Path(), {"shot.png"}), std::vector<std::string>{});
}

} // namespace
