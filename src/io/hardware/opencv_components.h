// The OpenCV image components: Image Capture, Gaussian Blur and Image Show. Images travel by
// pull as reference-counted matrices owned by the producer.
#pragma once
#include <functional>
#include <memory>

#include "model/inst.h"

namespace cv {
class Mat;
}

// Where Image Capture takes its frames from: the default camera, or what a test puts there.
class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    virtual bool Open(int device) = 0;
    virtual bool IsOpened() = 0;
    // False (and the frame left as it may be) when no frame came.
    virtual bool Read(cv::Mat& frame) = 0;
};
using FrameSourceFactory = std::function<std::unique_ptr<IFrameSource>()>;
// Sources made after the call come from the factory; an empty one restores the camera.
void SetFrameSourceFactory(FrameSourceFactory factory);

// The image buffer and ready flag the three components share.
class CInstImageBase : public CInst {
public:
    CInstImageBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstImageBase() override;
    cv::Mat* R2L_GetImage(int id, int out) override;
    bool IsImageDevice() override { return true; }

protected:
    // Creates the buffer when it does not exist yet, only with an engine and the libraries.
    // The buffer, or null.
    cv::Mat* EnsureBuffer();
    void SendImage(int id);

    std::unique_ptr<cv::Mat> m_pImage;
    BYTE m_ready = 0;
};

class CInstCapture : public CInstImageBase {
public:
    CInstCapture(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCapture() override;
    const char* GetRuntimeClassName() const override { return "CInstCapture"; }
    CString GetTypeName() override { return "Image Capture"; }
    CString GetHelpText() override { return "Captures an image from an IP CCTV camera"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;

private:
    std::unique_ptr<IFrameSource> m_pCapture;
};

class CInstGaussianBlur : public CInstImageBase {
public:
    using CInstImageBase::CInstImageBase;
    const char* GetRuntimeClassName() const override { return "CInstGaussianBlur"; }
    CString GetTypeName() override { return "Gaussian Blur"; }
    CString GetHelpText() override { return "Performs a Gaussian Blur on an image"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};

class CInstImShow : public CInstImageBase {
public:
    using CInstImageBase::CInstImageBase;
    const char* GetRuntimeClassName() const override { return "CInstImShow"; }
    CString GetTypeName() override { return "Image Show"; }
    CString GetHelpText() override { return "Shows an image on a window"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};

// The blur's steps on their own: grey, blurred, edges. False, and the result untouched, for an
// image they do not take (empty, not 8-bit, or neither 1, 3 nor 4 channels).
bool BlurEdges(const cv::Mat& source, cv::Mat& result);
