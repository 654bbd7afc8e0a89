/*
 * Three image components that pass pictures along by pointer: one reads a camera frame, one turns
 * an image into blurred edges, one shows an image in a window. A trigger on input 0 makes a
 * component pull its source, store the result in its own buffer and trigger output 0, where the
 * next one pulls through R2L_GetImage. The buffer is created on first use, after the OpenCV
 * libraries have been checked. On a failure nothing is sent on and the previous image normally
 * stays available.
 */
#include "io/hardware/opencv_components.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/message_sink.h"
#include "platform/base/optional_libs.h"
#include "platform/ui/image_window.h"

namespace {

class CameraSource : public IFrameSource {
public:
    // Cameras here are V4L2 devices: asking that back-end alone skips probing GStreamer and
    // the USB camera back-ends (which leave allocations behind in libusb).
    bool Open(int device) override { return m_capture.open(device, cv::CAP_V4L2); }
    bool IsOpened() override { return m_capture.isOpened(); }
    bool Read(cv::Mat& frame) override { return m_capture.read(frame); }

private:
    cv::VideoCapture m_capture;
};

FrameSourceFactory& Factory() {
    // A local static is built on first use, so a factory can be set even while other globals are
    // still being initialised.
    static FrameSourceFactory factory;
    return factory;
}

// A factory that has been set takes precedence; without one the real camera is used.
std::unique_ptr<IFrameSource> MakeFrameSource() {
    if (Factory())
        return Factory()();
    return std::make_unique<CameraSource>();
}

// Null stands for a missing input as well as for a source without an image; callers have to check
// it.
cv::Mat* PullImage(CInst* c, int in, int id) {
    return in < c->GetInputCount() ? c->GetInput(in)->R2L_GetImage(id) : nullptr;
}

// An 8-bit copy with channels the window knows; empty when there is none.
cv::Mat ForWindow(const cv::Mat& image) {
    const int channels = image.channels();
    if (image.empty() || image.dims != 2 || (channels != 1 && channels != 3 && channels != 4))
        return cv::Mat();
    // Already 8-bit: the returned Mat shares the pixels with the source, so it must only be read.
    if (image.depth() == CV_8U)
        return image;
    cv::Mat eight;
    switch (image.depth()) {
    case CV_16U:
        // Maps the 16-bit range down: 32768 becomes 128, and 65535 gives 255.996, which saturates
        // to 255.
        image.convertTo(eight, CV_8U, 1.0 / 256.0);
        break;
    case CV_32F:
    case CV_64F:
        // Floating-point images are taken as 0 to 1: 1.0 becomes 255, and larger values saturate
        // there.
        image.convertTo(eight, CV_8U, 255.0);
        break;
    default:
        // Values are kept and clipped: 300 becomes 255 and -5 becomes 0.
        image.convertTo(eight, CV_8U);
        break;
    }
    return eight;
}

} // namespace

void SetFrameSourceFactory(FrameSourceFactory factory) {
    Factory() = std::move(factory);
}

// Gives a single-channel image of 0 and 255. On false the result is left untouched, so the
// caller's last edges survive.
bool BlurEdges(const cv::Mat& source, cv::Mat& result) {
    const int channels = source.channels();
    if (source.empty() || source.dims != 2 || source.depth() != CV_8U ||
        (channels != 1 && channels != 3 && channels != 4))
        return false;
    try {
        cv::Mat grey;
        // The blur below works in place; without the clone it would overwrite the source's own
        // pixels.
        if (channels == 1)
            grey = source.clone(); // already grey, e.g. another blur's edges
        else
            cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
        cv::GaussianBlur(grey, grey, cv::Size(7, 7), 1.5, 1.5, cv::BORDER_DEFAULT);
        cv::Canny(grey, grey, 0, 30, 3, false);
        // Fresh data: a receiver still holding the last result keeps it whole.
        result = grey;
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

// ==== Shared base ===============================================================================

CInstImageBase::CInstImageBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

CInstImageBase::~CInstImageBase() = default;

// The pointer stays the component's property. It is null until a first image has been completed,
// even if the buffer already exists.
cv::Mat* CInstImageBase::R2L_GetImage(int /*id*/, int /*out*/) {
    return m_ready ? m_pImage.get() : nullptr;
}

// Returns null without a synth or when the library check fails; the check is repeated at the next
// call, until a buffer exists.
cv::Mat* CInstImageBase::EnsureBuffer() {
    if (!m_pImage && GetSynth() && CheckOpenCvDlls(true, true))
        m_pImage = std::make_unique<cv::Mat>();
    return m_pImage.get();
}

void CInstImageBase::SendImage(int id) {
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(id);
}

// ==== Image Capture =============================================================================

CInstCapture::CInstCapture(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstImageBase(synth, parent, symbol, x, y) {}

CInstCapture::~CInstCapture() = default;

void CInstCapture::L2R_TriggerId(int /*id*/, int in) {
    if (in != 0 || !EnsureBuffer())
        return;
    try {
        if (!m_pCapture)
            m_pCapture = MakeFrameSource();
        // The source stays open between triggers, and a camera that could not be opened is tried
        // again at the next one.
        if (!m_pCapture->IsOpened())
            m_pCapture->Open(0);
        if (!m_pCapture->IsOpened()) {
            AfxMessageBox("failed to open default camera");
            return;
        }
        // A new Mat for each trigger, because the buffer and any receiver may still share the data
        // of the last frame.
        cv::Mat frame;
        // A camera that gives no frame sends nothing rather than an empty image.
        if (!m_pCapture->Read(frame) || frame.empty())
            return;
        *m_pImage = frame;
    } catch (const cv::Exception&) {
        return;
    }
    m_ready = 1;
    SendImage(NextTriggerId());
}

// ==== Gaussian Blur =============================================================================

void CInstGaussianBlur::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    cv::Mat* source = PullImage(this, 0, id);
    cv::Mat* buffer = EnsureBuffer();
    // A refused image ends the chain here: no trigger goes out and the earlier edges can still be
    // pulled.
    if (!source || !buffer || !BlurEdges(*source, *buffer))
        return;
    m_ready = 1;
    SendImage(id);
}

// ==== Image Show ================================================================================

void CInstImShow::L2R_TriggerId(int id, int in) {
    if (in != 0)
        return;
    cv::Mat* image = PullImage(this, 0, id);
    const CString name = GetInputCount() > 1 ? GetInput(1)->R2L_GetString(id) : CString();
    cv::Mat* buffer = EnsureBuffer();
    if (!image || image->empty() || !buffer)
        return;
    try {
        *buffer = *image; // shares the data
        m_ready = 1;
        // The conversion is for the window alone; the output hands on the image in its original
        // depth.
        const cv::Mat shown = ForWindow(*buffer);
        // An image the window cannot show, such as one with two channels, skips the display but is
        // still sent on.
        if (!shown.empty()) {
            const ui::ImagePixels format = shown.channels() == 1   ? ui::ImagePixels::Grey8
                                           : shown.channels() == 3 ? ui::ImagePixels::Bgr24
                                                                   : ui::ImagePixels::Bgra32;
            // The row step in bytes is passed separately because rows can be padded: a part 100
            // pixels wide of a 640-pixel BGR image still has a step of 1920.
            ui::ShowImageWindow(name, shown.cols, shown.rows, format, shown.data, shown.step[0]);
        }
    } catch (const cv::Exception&) {
        return;
    }
    SendImage(id);
}
