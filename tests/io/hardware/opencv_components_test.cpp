// The OpenCV image components on synthetic images: the blur against OpenCV's own steps, the
// images it refuses, capture through a stand-in frame source and the real (absent) camera, and
// Image Show's window offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "components/system/thread_components.h"
#include "components/value/value_test_kit.h"
#include "io/hardware/image_components.h"
#include "io/hardware/opencv_components.h"
#include "platform/base/message_sink.h"
#include "platform/ui/application.h"
#include "platform/ui/image_window.h"
#include "support/test_env.h"
#include "support/worker_waves.h"

namespace {

// Type ids passed to Add and CreateInstance; they have to match the ids under which
// RegisterImageComponents registers the three components.
constexpr int kCapture = 648, kWindow = 649, kBlur = 650;

// Answers its image (null while empty) on output 0 and a text on output 1.
class CImageSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CImageSource"; }
    // The pointer leads straight to the member, so a receiver that keeps it sees whatever a test
    // assigns to m_image next.
    cv::Mat* R2L_GetImage(int, int) override { return m_image.empty() ? nullptr : &m_image; }
    CString R2L_GetString(int, int, int) override { return m_text; }
    // Only the id travels with the push. The receiver pulls the image or text back through this
    // object, so m_image and m_text must be set before the call.
    void Send(int id, int out = 0) { GetOutput(out)->L2R_TriggerId(id); }
    cv::Mat m_image;
    CString m_text;
};

// Frames from a list, written down: how often the camera was opened and read.
struct FakeCamera {
    bool opens = true;
    int openCalls = 0;
    // Starts at -1 so that an open of device 0 can be told from no open at all.
    int lastDevice = -1;
    // Counts failed reads too, since Read increments it before it looks at the frame.
    int reads = 0;
    // While this is empty, Read fails, which plays a camera that has stopped giving frames.
    cv::Mat frame;
};

// Keeps its counters in a FakeCamera it does not own. The factory gives each source away as a
// unique_ptr, so a test could not inspect state held in here; the FakeCamera has to outlive the
// source.
class FakeFrameSource : public IFrameSource {
public:
    explicit FakeFrameSource(FakeCamera* camera) : m_camera(camera) {}
    bool Open(int device) override {
        ++m_camera->openCalls;
        m_camera->lastDevice = device;
        // Assigns and returns in one step, so a refused open also leaves IsOpened false.
        return m_open = m_camera->opens;
    }
    bool IsOpened() override { return m_open; }
    bool Read(cv::Mat& frame) override {
        ++m_camera->reads;
        // Cloned so the reader gets pixels of its own and cannot alter the frame the test later
        // compares with. Cloning an empty frame gives an empty one, and the return value is then
        // false.
        frame = m_camera->frame.clone();
        return !frame.empty();
    }

private:
    FakeCamera* m_camera;
    bool m_open = false;
};

// A colour scene with edges: a gradient, a filled rectangle and a circle.
cv::Mat Scene(int type) {
    // Mat takes rows before columns, so the scene is 64 wide and 48 high; the window tests rely on
    // that size.
    cv::Mat bgr(48, 64, CV_8UC3);
    // The factors keep each channel within a byte: x * 4 reaches 252, y * 5 reaches 235 and 200 -
    // x * 2 falls no lower than 74, so no gradient wraps and adds a false edge.
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 4), uchar(y * 5), uchar(200 - x * 2));
    cv::rectangle(bgr, cv::Rect(10, 8, 20, 14), cv::Scalar(20, 240, 30), cv::FILLED);
    cv::circle(bgr, cv::Point(45, 30), 9, cv::Scalar(250, 250, 250), cv::FILLED);
    // The last branch below changes only the depth: convertTo keeps the three channels and the
    // values, so it suits types such as CV_16UC3 but cannot change the channel count.
    cv::Mat out;
    if (type == CV_8UC3)
        out = bgr;
    else if (type == CV_8UC4)
        cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    else if (type == CV_8UC1)
        cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
    else
        bgr.convertTo(out, type);
    return out;
}

// OpenCV's own steps with the component's parameters.
cv::Mat ReferenceEdges(const cv::Mat& source) {
    // A single-channel source is cloned because the blur and Canny below work in place; a plain
    // assignment would share the pixels and overwrite the caller's image. The conversion already
    // writes to a new buffer.
    cv::Mat grey;
    if (source.channels() == 1)
        grey = source.clone();
    else
        cv::cvtColor(source, grey, 6);
    cv::GaussianBlur(grey, grey, cv::Size(7, 7), 1.5, 1.5, 4);
    cv::Canny(grey, grey, 0, 30, 3, false);
    return grey;
}

// Size and type are checked first because cv::norm throws on images that differ in them. NORM_INF
// is the largest absolute difference, so 0 means that every element is equal.
bool SameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class ImageComponentsTest : public valuetest::ValueTest {
protected:
    // Runs once before the first test of the suite, since Qt needs its application object before
    // any widget is made. The arguments are static because QApplication keeps referring to them
    // for as long as it lives.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "io_image_tests";
        static char* argv[] = {name, nullptr};
        static CQtApplication* app = new CQtApplication(argc, argv); // kept to the end of the process
        (void)app;
    }
    void SetUp() override {
        ValueTest::SetUp();
        RegisterImageComponents();
        // The factory captures this fixture, so it is valid only during the test and TearDown has
        // to remove it.
        SetFrameSourceFactory([this] { return std::make_unique<FakeFrameSource>(&m_camera); });
    }
    // Drops the factory before the fixture it points into goes away, and closes the windows so
    // that the next test cannot find one left over under the same name.
    void TearDown() override {
        SetFrameSourceFactory(nullptr);
        ui::CloseImageWindows();
        ValueTest::TearDown();
    }

    CImageSource* AddImageSource() { return AddDirect<CImageSource>({}, {ctString, ctString}); }
    // Pulls with a fresh id, as a new request would. The result may be null and still belongs to
    // the component, so tests clone it when they need it unchanged.
    cv::Mat* Output(CInst* c) { return c->R2L_GetImage(NextId(), 0); }

    CScopedMessageRecorder m_messages;
    FakeCamera m_camera;
};

TEST_F(ImageComponentsTest, BlurGivesOpenCvsEdgesOfTheGreyImage) {
    CInst* blur = Add(kBlur);
    CImageSource* source = AddImageSource();
    Link(source, 0, blur, 0);
    valuetest::CPushProbe* probe = AddProbe({ctString});
    Link(blur, 0, probe, 0);
    probe->m_pushes.clear(); // linking told it once
    for (int type : {CV_8UC3, CV_8UC4, CV_8UC1}) {
        SCOPED_TRACE(type);
        source->m_image = Scene(type);
        // Cleared on each round so the count below covers this image type alone.
        probe->m_pushes.clear();
        const int id = NextId();
        source->Send(id);
        ASSERT_EQ(probe->m_pushes.size(), 1u);
        EXPECT_EQ(probe->m_pushes[0].first, id) << "sent with the incoming id";
        // Pulls through the probe's own input with the id that was pushed, the way a real receiver
        // would.
        cv::Mat* edges = probe->GetInput(0)->R2L_GetImage(id);
        ASSERT_NE(edges, nullptr);
        EXPECT_EQ(edges->type(), CV_8UC1);
        EXPECT_TRUE(SameImage(*edges, ReferenceEdges(source->m_image)));
        // Two blank images would also compare equal, so this makes sure the scene really produced
        // edges.
        EXPECT_GT(cv::countNonZero(*edges), 0);
    }
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(ImageComponentsTest, BlurOfABlurAndAResultAReceiverStillHolds) {
    CInst* first = Add(kBlur);
    CInst* second = Add(kBlur);
    CImageSource* source = AddImageSource();
    Link(source, 0, first, 0);
    Link(first, 0, second, 0);
    source->m_image = Scene(CV_8UC3);
    source->Send(NextId());
    ASSERT_NE(Output(second), nullptr);
    // A deep copy serves as the baseline; a plain Mat copy would share pixels and change along
    // with them if the buffer were rewritten.
    const cv::Mat firstEdges = Output(first)->clone();
    EXPECT_TRUE(SameImage(*Output(second), ReferenceEdges(firstEdges)));

    // A receiver's shared copy of the last result is not rewritten by the next one.
    const cv::Mat held = *Output(first);
    // Differs from the first image in both size and channel count. The clone turns the 40 by 30
    // crop into an image with its own memory.
    source->m_image = Scene(CV_8UC4)(cv::Rect(0, 0, 40, 30)).clone();
    source->Send(NextId());
    EXPECT_EQ(Output(first)->size(), cv::Size(40, 30));
    EXPECT_TRUE(SameImage(held, firstEdges));
}

TEST_F(ImageComponentsTest, BlurLeavesEverythingAsItWasForImagesItDoesNotTake) {
    CInst* blur = Add(kBlur);
    CImageSource* source = AddImageSource();
    Link(source, 0, blur, 0);
    valuetest::CPushProbe* probe = AddProbe({ctString});
    Link(blur, 0, probe, 0);
    probe->m_pushes.clear(); // linking told it once

    // Each of these breaks the accepted form in channel count or in depth. The two made by Scene
    // have three channels, which is fine, but more than 8 bits each.
    const cv::Mat refused[] = {
        cv::Mat(8, 8, CV_8UC2, cv::Scalar(1, 2)),
        Scene(CV_16UC3),
        Scene(CV_32FC3),
        cv::Mat(8, 8, CV_16UC1, cv::Scalar(300)),
        cv::Mat(8, 8, CV_64FC1, cv::Scalar(0.5)),
    };
    for (const cv::Mat& image : refused) {
        source->m_image = image;
        source->Send(NextId());
    }
    source->m_image = cv::Mat(); // the source answers null
    source->Send(NextId());
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_EQ(Output(blur), nullptr);

    source->m_image = Scene(CV_8UC3);
    source->Send(NextId());
    ASSERT_NE(Output(blur), nullptr);
    // The same images are sent again now that a result exists. The clone is what would reveal a
    // refused image that had partly overwritten it.
    const cv::Mat before = Output(blur)->clone();
    probe->m_pushes.clear();
    for (const cv::Mat& image : refused) {
        source->m_image = image;
        source->Send(NextId());
    }
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_TRUE(SameImage(*Output(blur), before));
}

TEST_F(ImageComponentsTest, CaptureSendsTheCamerasFrameAndKeepsTheCameraOpen) {
    m_camera.frame = Scene(CV_8UC3);
    CInst* capture = Add(kCapture);
    valuetest::CPushProbe* probe = AddProbe({ctString});
    Link(capture, 0, probe, 0);
    probe->m_pushes.clear(); // linking told it once
    EXPECT_EQ(Output(capture), nullptr);
    capture->L2R_TriggerId(NextId(), 0);
    capture->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(m_camera.openCalls, 1);
    EXPECT_EQ(m_camera.lastDevice, 0);
    // Two reads for two triggers also shows that linking the output did not capture a frame.
    EXPECT_EQ(m_camera.reads, 2);
    ASSERT_EQ(probe->m_pushes.size(), 2u);
    EXPECT_NE(probe->m_pushes[0].first, probe->m_pushes[1].first) << "a fresh id each";
    ASSERT_NE(Output(capture), nullptr);
    EXPECT_TRUE(SameImage(*Output(capture), m_camera.frame));

    // A camera that stops giving frames sends nothing and keeps the last frame.
    m_camera.frame = cv::Mat();
    // Read now returns false, so the push count stays at 2 and the earlier frame is still there to
    // pull.
    capture->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(probe->m_pushes.size(), 2u);
    EXPECT_NE(Output(capture), nullptr);
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(ImageComponentsTest, NoCameraTellsEachTriggerAndTriesAgain) {
    m_camera.opens = false;
    CInst* capture = Add(kCapture);
    valuetest::CPushProbe* probe = AddProbe({ctString});
    Link(capture, 0, probe, 0);
    probe->m_pushes.clear(); // linking told it once
    capture->L2R_TriggerId(NextId(), 0);
    capture->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(m_messages.Texts(),
              (std::vector<CString>{"failed to open default camera", "failed to open default camera"}));
    // A failed open is not remembered: the second trigger opens again, whereas a camera that did
    // open is opened once for both triggers in the test above.
    EXPECT_EQ(m_camera.openCalls, 2);
    EXPECT_EQ(m_camera.reads, 0);
    EXPECT_TRUE(probe->m_pushes.empty());
    EXPECT_EQ(Output(capture), nullptr);
}

TEST_F(ImageComponentsTest, TheRealCameraIsAbsentHere) {
    // F_OK asks only whether the device node exists. With a camera present the outcome would
    // depend on the hardware, so the test is skipped.
    if (access("/dev/video0", F_OK) == 0)
        GTEST_SKIP() << "this machine has a camera";
    // Takes out the fake that SetUp installed, so the capture below goes to the real source.
    SetFrameSourceFactory(nullptr);
    CInst* capture = Add(kCapture);
    capture->L2R_TriggerId(NextId(), 0);
    EXPECT_EQ(m_messages.Texts(), std::vector<CString>{"failed to open default camera"});
    EXPECT_EQ(Output(capture), nullptr);
}

TEST_F(ImageComponentsTest, CaptureBlurShowOpensAWindowNamedByInput1) {
    m_camera.frame = Scene(CV_8UC3);
    CInst* capture = Add(kCapture);
    CInst* blur = Add(kBlur);
    CInst* show = Add(kWindow);
    valuetest::CValueSource* name = AddSource({ctString});
    name->m_text = "edges of camera 0";
    Link(capture, 0, blur, 0);
    Link(blur, 0, show, 0);
    Link(name, 0, show, 1);
    valuetest::CPushProbe* probe = AddProbe({ctString});
    Link(show, 0, probe, 0);
    probe->m_pushes.clear(); // linking told it once

    name->Send(NextId()); // the name alone shows nothing
    EXPECT_FALSE(ui::FindImageWindow("edges of camera 0"));
    EXPECT_TRUE(probe->m_pushes.empty());

    // One trigger runs the whole chain from capture through blur and show to the probe before it
    // returns, so the push can be checked at once.
    capture->L2R_TriggerId(NextId(), 0);
    ASSERT_EQ(probe->m_pushes.size(), 1u);
    int width = 0, height = 0;
    ASSERT_TRUE(ui::FindImageWindow("edges of camera 0", &width, &height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    int titled = 0;
    // Counts visible windows through Qt itself, each match adding 1, so a second window with the
    // same title would show up as 2.
    for (QWidget* w : QApplication::topLevelWidgets())
        titled += w->isVisible() && w->windowTitle() == "edges of camera 0";
    EXPECT_EQ(titled, 1);
    // Show's image shares the blur's data.
    ASSERT_NE(Output(show), nullptr);
    // Equal data pointers mean that the Mat header was copied and the pixels were not.
    EXPECT_EQ(Output(show)->data, Output(blur)->data);
    EXPECT_TRUE(ui::SaveImageWindow("edges of camera 0", testenv::ArtefactDir() + "/image_show_edges.png"));

    // The next frame reuses the window; a colour image at another size resizes it.
    CImageSource* colour = AddImageSource();
    // A second component fed by the same name source: the window is found by its name, not by the
    // component that first opened it.
    CInst* show2 = Add(kWindow);
    Link(colour, 0, show2, 0);
    Link(name, 0, show2, 1);
    colour->m_image = Scene(CV_8UC4)(cv::Rect(0, 0, 30, 20)).clone();
    colour->Send(NextId());
    ASSERT_TRUE(ui::FindImageWindow("edges of camera 0", &width, &height));
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(m_messages.Count(), 0);
}

// A frame captured on a Trigger Thread's worker: the window is made and shown on the GUI thread.
TEST_F(ImageComponentsTest, AFrameFromAWorkerThreadIsShownOnTheGuiThread) {
    RegisterThreadComponents();
    m_camera.frame = Scene(CV_8UC3);
    CInst* capture = Add(kCapture);
    CInst* show = Add(kWindow);
    valuetest::CValueSource* name = AddSource({ctString});
    name->m_text = "from a worker";
    Link(capture, 0, show, 0);
    Link(name, 0, show, 1);
    CInst* worker = Add(testenv::kTriggerThreadType);
    Link(worker, 0, capture, 0);
    // Closing that window means the one found below can only come from the worker's frame.
    ui::CloseImageWindows(); // linking fired the capture on this thread
    worker->L2R_TriggerId(NextId(), 0);
    // The cast gives both returns the type QWidget*, which the lambda needs to deduce a single
    // return type.
    const auto shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == "from a worker")
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    // This is the GUI thread, so it has to keep handling events while it waits; blocking here
    // would hold up the work the worker hands over to it.
    EXPECT_TRUE(testenv::PumpGuiUntil([&] { return shown() && shown()->isVisible(); }));
    // The worker must be done before the test ends, because its capture uses the factory and the
    // camera held in this fixture.
    CInstTriggerThread::WaitForWorkers();
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->thread(), QCoreApplication::instance()->thread());
    int width = 0, height = 0;
    ASSERT_TRUE(ui::FindImageWindow("from a worker", &width, &height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

TEST_F(ImageComponentsTest, WithoutAnEngineNothingIsMade) {
    CImageSource* source = AddImageSource();
    source->m_image = Scene(CV_8UC3);
    source->m_text = "lonely";
    struct Case {
        int typeId;
        const char* className;
    };
    for (const Case& c : {Case{kCapture, "capture"}, Case{kBlur, "blur"}, Case{kWindow, "show"}}) {
        SCOPED_TRACE(c.className);
        // The null second argument leaves the component without an engine, which the GetSynth
        // check confirms. Made this way rather than through Add, it is deleted by the test itself.
        CInst* made = Root()->CreateInstance(m_synth.get(), nullptr, WORD(c.typeId), 0, 0);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->GetSynth(), nullptr);
        // The links are kept so they can be removed before the delete below; otherwise the source
        // would stay linked to a destroyed component.
        std::vector<CLink*> links;
        if (c.typeId != kCapture)
            links.push_back(Link(source, 0, made, 0));
        if (c.typeId == kWindow)
            links.push_back(Link(source, 1, made, 1));
        // Both ways in are tried, a trigger on the component itself and a push from the source,
        // though the capture has no link and gets only the first.
        made->L2R_TriggerId(NextId(), 0);
        source->Send(NextId());
        EXPECT_EQ(made->R2L_GetImage(NextId(), 0), nullptr);
        EXPECT_TRUE(made->IsImageDevice());
        for (CLink* link : links)
            Unlink(link);
        delete made;
    }
    EXPECT_FALSE(ui::FindImageWindow("lonely"));
    EXPECT_EQ(m_camera.openCalls, 0);
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(ImageComponentsTest, TitlesAndHelpTexts) {
    // The texts are compared in full, so a change of wording in a component has to be repeated
    // here.
    const struct {
        int typeId;
        const char* title;
        const char* help;
    } cases[] = {
        {kCapture, "Image Capture", "Captures an image from an IP CCTV camera"},
        {kWindow, "Image Show", "Shows an image on a window"},
        {kBlur, "Gaussian Blur", "Performs a Gaussian Blur on an image"},
    };
    for (const auto& c : cases) {
        CInst* made = Add(c.typeId);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeName(), c.title);
        EXPECT_EQ(made->GetHelpText(), c.help);
    }
}

} // namespace
