// The audio output and input components without a driver: their compiled sections, blocks,
// conversions, channel rebuilds and stored records.
#include <cmath>
#include <cstring>
#include <limits>

#include "audio_component_fixture.h"
#include "common/code_buffer.h"
#include "engine/sound_process.h"
#include "io/audio_midi/asio_in.h"
#include "io/audio_midi/asio_out.h"
#include "io/audio_midi/channel_rebuild.h"
#include "io/audio_midi/direct_sound_in.h"
#include "io/audio_midi/direct_sound_out.h"
#include "platform/base/archive.h"

namespace {

using audiotest::AudioComponentTest;

// Calls the audio components' block entry points directly and compares the samples. A test adds
// components, links constants or an input component to an output, compiles the output's section
// and then renders. The order matters: a section that is not compiled plays zeros, and an input
// component has to take its block before the output runs, because the output's program steps
// through the input's buffers with the input's own read index. Stored channel counts go through an
// in-memory archive built by the two byte helpers.
template <class T> void Put(std::vector<BYTE>& b, T v) {
    BYTE raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
}

// The selector record (no selection) followed by a channel count.
std::vector<BYTE> ChannelRecord(int channels) {
    std::vector<BYTE> b;
    Put(b, 12.0f);
    Put(b, 8.0f);
    Put(b, -1);
    Put(b, channels);
    return b;
}

void Load(CInst* c, const std::vector<BYTE>& bytes) {
    // The archive is declared after the file it reads, so it is destroyed first, also when
    // LoadData throws.
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, 20);
}

class AudioOutTest : public AudioComponentTest {};

TEST_F(AudioOutTest, DirectSoundOutClipsAndLeavesUnlinkedInputsSilent) {
    struct Case {
        float value;
        short left;
    };
    // 1.5 would wrap to -16386 in 16 bits: it is limited instead.
    const Case cases[] = {{1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-1.5f, -32767},
                          {0.5f, 16383}, {-0.25f, -8191}, {0.0f, 0}};
    // The scale is 32767 and the fraction is dropped toward zero: 0.5 gives 16383.5 and so 16383,
    // -0.25 gives -8191.75 and so -8191. Negative full scale therefore ends at -32767, one short
    // of the 16-bit minimum.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->GetInputCount(), 2);
        Link(Constant(c.value), 0, out, 0);
        short samples[512];
        // Filled with a value no case produces, so that zeros prove the call wrote the buffer and
        // did not just return.
        std::fill(std::begin(samples), std::end(samples), short(77));
        out->FillOutput(512, samples); // before the first compile: silence
        for (short s : samples)
            ASSERT_EQ(s, 0);
        out->CompileSection();
        ASSERT_TRUE(out->m_compiled);
        // What an unlinked input's upstream offset (0) would point at is never played.
        const float header = 0.9f;
        // Puts 0.9 in the first four bytes of the section's data, where offset 0 leads. If the
        // unlinked right input were read through its offset, the right channel would show 29490
        // where the loop below expects 0.
        std::memcpy(out->m_section->GetData(), &header, 4);
        // The count is in samples of both channels together: 512 are 256 frames, left at even and
        // right at odd positions.
        out->FillOutput(512, samples);
        for (int f = 0; f < 256; ++f) {
            ASSERT_EQ(samples[2 * f], c.left) << f;
            ASSERT_EQ(samples[2 * f + 1], 0) << f; // unlinked right input
        }
        Root()->GetContents()->DeleteInst(out);
    }
    // NaN compares false with both limits, and converting it to an integer is undefined in C++, so
    // it needs a result of its own. Infinity is limited like other values out of range.
    EXPECT_EQ(CInstDirectSoundOut::ToSample(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(CInstDirectSoundOut::ToSample(-std::numeric_limits<float>::infinity()), -32767);
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(AudioOutTest, DirectSoundOutCodeReportAndCounterWrap) {
    auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->R2L_GetString(0, 0, 0), "No audio code compiled");
    Link(Constant(0.5f), 0, out, 1);
    out->CompileSection();
    out->m_options.Add("Device");
    out->SetRunningOption(0);
    const std::string report = out->R2L_GetString(0, 0, 0).GetString();
    EXPECT_EQ(report.find("Data Size="), 0u) << report;
    // Both programs are listed as instructions, not bytes.
    EXPECT_NE(report.find("***** Init ***** \r\npush ebp;\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("***** Sample Rate ***** \r\npush ebp;\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("in1="), std::string::npos);

    // The counter advances by frames, not by samples: 512 samples add 256, giving 1000000156.
    // Wrapping subtracts 1000000000 and keeps the remaining 156, so no frames are lost from the
    // count as they would be with a reset to 0.
    out->m_sampleCounter = 1000000000 - 100;
    short samples[512];
    out->FillOutput(512, samples);
    EXPECT_EQ(out->m_sampleCounter, 1000000000 + 156 - 1000000000);
    // The constant is linked to input 1, so it is heard at odd positions. The block that wraps the
    // counter still plays.
    EXPECT_EQ(samples[1], 16383);
}

TEST_F(AudioOutTest, AProgramOverTheLimitNeverRuns) {
    auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
    ASSERT_NE(out, nullptr);
    Link(Constant(0.5f), 0, out, 0);
    const int limit = GetMaxCodeSize();
    SetMaxCodeSize(4);
    out->CompileSection();
    // The limit is shared by later compiles, so it is put back before the first assertion that
    // could leave the test early.
    SetMaxCodeSize(limit);
    EXPECT_FALSE(out->m_compiled);
    ASSERT_NE(out->m_code, nullptr);
    // 0xC3 is the x86 near return. Both programs begin with it, so a call into either one comes
    // straight back without running a partly built program.
    EXPECT_EQ(out->m_code[0], 0xC3);
    EXPECT_EQ(out->m_initCode[0], 0xC3);
    EXPECT_GE(m_messages.Count(), 1);
    EXPECT_EQ(m_messages.Texts()[0],
              "The audio code in a mono section has exceeded the limit. Please report to the support team");
    short samples[64];
    std::fill(std::begin(samples), std::end(samples), short(5));
    out->FillOutput(64, samples);
    for (short s : samples)
        EXPECT_EQ(s, 0);
    // The next compile within the limit runs again.
    m_messages.Clear();
    out->CompileSection();
    EXPECT_TRUE(out->m_compiled);
    out->FillOutput(64, samples);
    EXPECT_EQ(samples[0], 16383);
}

TEST_F(AudioOutTest, AsioOutBlocksMuteRecordingAndLongBlocks) {
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetInputCount(), 0); // no driver open
    Load(out, ChannelRecord(2));
    ASSERT_EQ(out->GetInputCount(), 2);
    // Connectors are spaced two apart from 3, so the second lies at 2 * 1 + 3 = 5, by the same
    // formula as the factory in the stash test.
    EXPECT_EQ(out->GetInput(1)->m_y, 5);
    Link(Constant(0.25f), 0, out, 0);
    out->CompileSection();
    ASSERT_TRUE(out->m_compiled);
    EXPECT_EQ(out->R2L_GetFloatArray(0, 0), nullptr); // nothing heard yet

    // 40 channels and a block longer than the buffers: rendered in chunks, extra channels silent.
    const int frames = 40000;
    std::vector<std::vector<float>> buffers(40, std::vector<float>(frames, 9.0f));
    std::vector<float*> outs;
    for (auto& b : buffers)
        outs.push_back(b.data());
    out->ProcessBlock(nullptr, outs.data(), 0, 40, frames, 0);
    // Checks the first frame, the last, and the two on either side of 32768, where a signed 16-bit
    // index would overflow. The buffers held 9, so the zeros were written too.
    for (int f : {0, 32767, 32768, frames - 1}) {
        EXPECT_EQ(buffers[0][size_t(f)], 0.25f) << f;
        EXPECT_EQ(buffers[1][size_t(f)], 0.0f) << f; // unlinked
        EXPECT_EQ(buffers[39][size_t(f)], 0.0f) << f;
    }
    // The caller's whole block length is stored, not the length of the last chunk.
    EXPECT_EQ(out->m_blockFrames, frames);

    // Muted: zeros, the section keeps its state.
    m_synth->m_mute = 1;
    out->ProcessBlock(nullptr, outs.data(), 0, 2, 512, 0);
    // This sample was 0.25 after the block before, so muting overwrites the caller's buffer
    // instead of leaving old sound in it.
    EXPECT_EQ(buffers[0][0], 0.0f);
    m_synth->m_mute = 0;

    // Recording: a block is kept only while the total stays below 95000.
    out->CompileSection();
    for (int i = 0; i < 200; ++i)
        out->ProcessBlock(nullptr, outs.data(), 0, 2, 512, 0);
    // 185 blocks of 512 make 94720. One more would make 95232, so it and the 14 after it are
    // dropped whole, not cut to fit. The 40000 frames rendered before the second compile are not
    // in the total.
    EXPECT_EQ(out->m_recordCount, 94720); // 185 blocks
    std::vector<float>* recorded = out->R2L_GetFloatArray(0, 0);
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->size(), 94720u);
    EXPECT_EQ(recorded->back(), 0.25f);
    EXPECT_EQ(out->R2L_GetString(0, 0, 0), "No audio code compiled");
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(AudioOutTest, AsioOutChannelCountsFromTheStreamAreBounded) {
    for (int n : {-1, 33, 1000000}) {
        auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
        ASSERT_NE(out, nullptr);
        EXPECT_THROW(Load(out, ChannelRecord(n)), CArchiveException) << n;
        // The loading mark has to be cleared on the way out through the exception too, not just at
        // the normal end of a load.
        EXPECT_EQ(out->m_loading, 0);
        EXPECT_EQ(out->GetInputCount(), 0);
    }
    auto* in = Add<CInstAsioIn>(audiotest::kAsioInId);
    ASSERT_NE(in, nullptr);
    EXPECT_THROW(Load(in, ChannelRecord(-3)), CArchiveException);
    std::vector<BYTE> truncated = ChannelRecord(2);
    // The record is four 4-byte values, 16 bytes. With 14 left, the channel count has just two of
    // its bytes and the read fails inside the value.
    truncated.resize(truncated.size() - 2);
    EXPECT_THROW(Load(in, truncated), CArchiveException);
}

TEST_F(AudioOutTest, StashKeepsUnlinkedChannelsForLater) {
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(out, nullptr);
    // Makes the connector for channel n. It is needed where the stash has nothing to give back, as
    // in the first rebuild from 0 to 8.
    auto make = [out](int n) { return new CInstInput(out, 0, 2 * n + 3, 6); };
    RebuildChannels<CInstInput>(out->m_inputs, out->m_inputStash, 8, make);
    ASSERT_EQ(out->GetInputCount(), 8);
    std::vector<CInstInput*> original;
    for (int i = 0; i < 8; ++i)
        original.push_back(out->GetInput(i));
    Link(Constant(0.5f), 0, out, 4);

    // Down to 2: 5 to 7 are stashed, 4 has a link and stays (and so do 2 and 3 before it).
    RebuildChannels<CInstInput>(out->m_inputs, out->m_inputStash, 2, make);
    ASSERT_EQ(out->GetInputCount(), 5);
    EXPECT_EQ(out->m_inputStash.GetSize(), 3);
    // The stash holds the channels lowest first, so 5, 6 and 7 can return to their old places.
    // Pointers are compared because a new connector in the same position would not be the one that
    // was set aside.
    EXPECT_EQ(out->m_inputStash.GetAt(0), original[5]);

    // Back to 8: the same connectors in their old order.
    RebuildChannels<CInstInput>(out->m_inputs, out->m_inputStash, 8, make);
    ASSERT_EQ(out->GetInputCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out->GetInput(i), original[size_t(i)]) << i;
        EXPECT_EQ(out->GetInput(i)->m_index, i);
    }
    // A connector is in the list or in the stash, not in both, so the refill must leave the stash
    // empty.
    EXPECT_EQ(out->m_inputStash.GetSize(), 0);
}

TEST_F(AudioOutTest, DirectSoundInConvertsAndItsProgramReadsFrameByFrame) {
    auto* in = Add<CInstDirectSoundIn>(audiotest::kDirectSoundInId);
    auto* out = Add<CInstDirectSoundOut>(audiotest::kDirectSoundOutId);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(in->GetOutputCount(), 2);
    Link(in, 0, out, 0);
    Link(in, 1, out, 1);
    out->CompileSection();
    ASSERT_TRUE(out->m_compiled);

    std::vector<short> captured(512);
    for (int f = 0; f < 256; ++f) {
        // The left channel rises from -32768 to -7268 and the right falls from 0 to -255, so
        // swapped channels or skipped frames would show.
        captured[size_t(2 * f)] = short(f * 100 - 32768);
        captured[size_t(2 * f + 1)] = short(-f);
    }
    in->ReadInput(512, captured.data());
    EXPECT_EQ(in->ChannelBuffer(0)[0], -32768 / 32767.0f); // slightly below -1
    EXPECT_EQ(in->m_readIndex, 0);
    // Runs the program without FillOutput, so the floats can be compared before they are limited
    // and turned into 16-bit samples.
    out->RunSection(256, 2);
    // The index stays at the end of the block until the next ReadInput sets it to 0. The ASIO
    // input differs: its index turns back by itself at the block length.
    EXPECT_EQ(in->m_readIndex, 256);
    for (int f = 0; f < 256; ++f) {
        ASSERT_EQ(out->ChannelBuffer(0)[f], float(f * 100 - 32768) / 32767.0f) << f;
        ASSERT_EQ(out->ChannelBuffer(1)[f], float(-f) / 32767.0f) << f;
    }
    in->ReadInput(512, captured.data());
    EXPECT_EQ(in->m_readIndex, 0);
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(AudioOutTest, AsioInProgramWrapsAtTheBlockLength) {
    auto* in = Add<CInstAsioIn>(audiotest::kAsioInId);
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    Load(in, ChannelRecord(2));
    Load(out, ChannelRecord(2));
    ASSERT_EQ(in->GetOutputCount(), 2);
    // The channels are crossed on purpose, so the right output must equal the first input and the
    // left output the second.
    Link(in, 0, out, 1);
    Link(in, 1, out, 0);
    out->CompileSection();
    ASSERT_TRUE(out->m_compiled);

    std::vector<float> a(256), b(256);
    for (int f = 0; f < 256; ++f) {
        a[size_t(f)] = float(f);
        b[size_t(f)] = -float(f) / 4;
    }
    float* inputs[] = {a.data(), b.data()};
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    in->ReadInputs(inputs, outputs, 2, 2, 256, 0);
    out->ProcessBlock(inputs, outputs, 2, 2, 256, 0);
    EXPECT_EQ(in->m_readIndex, 0); // 256 runs: frames 0 to 255, then back to 0
    EXPECT_EQ(right, a);
    EXPECT_EQ(left, b);
    // Blocks longer than the channel buffers do not read past them.
    std::vector<float> big(5000, 1.0f);
    float* bigInputs[] = {big.data(), big.data()};
    std::vector<float> l2(5000), r2(5000);
    float* bigOutputs[] = {l2.data(), r2.data()};
    in->ReadInputs(bigInputs, bigOutputs, 2, 2, 5000, 0);
    // 5000 frames are more than the buffers hold, so the index turns back at the buffer length and
    // not at the block length. A constant input keeps the last output frame predictable whatever
    // position it is read from.
    EXPECT_EQ(in->m_readWrap, CInstAudioInBase::kBufferFrames);
    out->ProcessBlock(bigInputs, bigOutputs, 2, 2, 5000, 0);
    EXPECT_EQ(r2[4999], 1.0f);
    EXPECT_EQ(m_messages.Count(), 0);
}

TEST_F(AudioOutTest, AsioInOutputsPastItsBuffersStaySilent) {
    auto* in = Add<CInstAsioIn>(audiotest::kAsioInId);
    auto* out = Add<CInstAsioOut>(audiotest::kAsioOutId);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    Load(in, ChannelRecord(20));
    Load(out, ChannelRecord(2));
    ASSERT_EQ(in->GetOutputCount(), 20);
    // Output 15 is the last one with a buffer and 19 has none. Both receive 0.5 from the caller,
    // so the silence on 19 comes from the buffer count and not from missing input.
    Link(in, 15, out, 0);
    Link(in, 19, out, 1);
    out->CompileSection();
    ASSERT_TRUE(out->m_compiled);
    std::vector<std::vector<float>> channels(20, std::vector<float>(64, 0.5f));
    std::vector<float*> inputs;
    for (auto& c : channels)
        inputs.push_back(c.data());
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    in->ReadInputs(inputs.data(), outputs, 20, 2, 64, 0);
    out->ProcessBlock(inputs.data(), outputs, 20, 2, 64, 0);
    EXPECT_EQ(left[63], 0.5f);  // the sixteenth channel
    EXPECT_EQ(right[63], 0.0f); // beyond the buffers

    // Deleted while its code is part of the section: the output runs nothing until it compiles.
    Root()->GetContents()->DeleteInst(in);
    // The old program would go on reading the deleted component's buffers, so deleting the input
    // has to mark the output as not compiled at once.
    EXPECT_FALSE(out->m_compiled);
    out->ProcessBlock(nullptr, outputs, 0, 2, 64, 0);
    EXPECT_EQ(left[63], 0.0f);
    out->CompileSection();
    EXPECT_TRUE(out->m_compiled);
    EXPECT_EQ(m_messages.Count(), 0);
}

} // namespace
