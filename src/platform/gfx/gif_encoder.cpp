/*
 * Packs a picture of 32-bit pixels into the bytes of a single-frame GIF. EncodeGif first gathers
 * the distinct opaque colours, falls back to a fixed colour cube when there are too many, and
 * turns each pixel into one palette index. Lzw then compresses the indices, and CodeWriter cuts
 * its variable-width codes into length-prefixed blocks at the end of the same output vector.
 * Header, palette, frame and trailer are appended strictly in file order, since nothing already
 * written is patched later.
 */
#include "platform/gfx/gif_encoder.h"

#include <array>
#include <unordered_map>

namespace gfx {

namespace {

constexpr int kMinCodeSize = 8;
constexpr int kMaxCodes = 4096;

// Codes packed least significant bit first into sub-blocks of up to 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<BYTE>& out) : m_out(out) {}
    // Between calls fewer than 8 bits wait in m_acc, so a code of at most 12 bits makes 19 at most
    // and the accumulator cannot overflow. The 9-bit code 256 written first emits byte 0 and
    // leaves a single 1 bit, above which the next code is placed.
    void Put(int code, int bits) {
        m_acc |= std::uint32_t(code) << m_bits;
        m_bits += bits;
        while (m_bits >= 8) {
            Byte(BYTE(m_acc & 0xFF));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }
    // Bits of m_acc above m_bits are zero, which pads the last byte. The zero length pushed at the
    // end is the empty block that ends the image data.
    void Finish() {
        if (m_bits > 0)
            Byte(BYTE(m_acc & 0xFF));
        Flush();
        m_out.push_back(0);
    }

private:
    void Byte(BYTE b) {
        m_block[m_count++] = b;
        if (m_count == 255)
            Flush();
    }
    void Flush() {
        if (m_count == 0)
            return;
        m_out.push_back(BYTE(m_count));
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + m_count);
        m_count = 0;
    }
    std::vector<BYTE>& m_out;
    std::array<BYTE, 255> m_block{};
    int m_count = 0;
    std::uint32_t m_acc = 0;
    int m_bits = 0;
};

// indices must hold at least one entry, which EncodeGif ensures by refusing empty pictures. A key
// joins the code of the string matched so far with the next index, so a string of any length is
// looked up as one integer.
void Lzw(const std::vector<BYTE>& indices, std::vector<BYTE>& out) {
    out.push_back(kMinCodeSize);
    CodeWriter w(out);
    const int clear = 1 << kMinCodeSize;
    const int end = clear + 1;
    std::unordered_map<std::uint32_t, int> dict;
    int codeSize = kMinCodeSize + 1;
    int next = end + 1;
    w.Put(clear, codeSize);
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const int k = indices[i];
        const std::uint32_t key = (std::uint32_t(prefix) << 8) | std::uint32_t(k);
        const auto it = dict.find(key);
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        w.Put(prefix, codeSize);
        dict.emplace(key, next++);
        // A reader adds each entry one code later than this loop does, so the width grows only
        // once entry 512 exists and next is 513, not when next reaches 512.
        if (next > (1 << codeSize) && codeSize < 12)
            ++codeSize;
        if (next == kMaxCodes) {
            // Table full: start a new one.
            w.Put(clear, codeSize);
            dict.clear();
            codeSize = kMinCodeSize + 1;
            next = end + 1;
        }
        prefix = k;
    }
    w.Put(prefix, codeSize);
    w.Put(end, codeSize);
    w.Finish();
}

void Word(std::vector<BYTE>& out, int v) {
    out.push_back(BYTE(v & 0xFF));
    out.push_back(BYTE((v >> 8) & 0xFF));
}

constexpr int kCubeR = 6, kCubeG = 7, kCubeB = 6;

// Rounds to the nearest of the evenly spaced levels: with 6 levels, 127 gives 762 / 255 = 2 and
// 128 gives 767 / 255 = 3.
int Level(int v, int levels) {
    return (v * (levels - 1) + 127) / 255;
}

} // namespace

std::vector<BYTE> EncodeGif(const std::uint32_t* argb, int width, int height, int stride) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || !argb)
        return {};
    const size_t count = size_t(width) * size_t(height);
    std::vector<BYTE> indices(count);
    std::array<std::uint32_t, 256> palette{};
    int used = 0;
    bool transparent = false;
    bool exact = true;
    std::unordered_map<std::uint32_t, int> exactIndex;
    for (int y = 0; y < height && exact; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = argb[size_t(y) * size_t(stride) + size_t(x)];
            if ((p >> 24) < 128) {
                transparent = true;
                continue;
            }
            const std::uint32_t rgb = p & 0xFFFFFF;
            if (exactIndex.count(rgb))
                continue;
            // A new colour with 255 already stored: index 255 is kept for transparent pixels, so
            // the exact palette is given up.
            if (used == 255) {
                exact = false;
                break;
            }
            exactIndex.emplace(rgb, used);
            palette[size_t(used++)] = rgb;
        }
    }
    if (!exact) {
        // The cube overwrites the colours gathered so far and fills indices 0 to 251, which also
        // stays clear of index 255.
        used = 0;
        for (int r = 0; r < kCubeR; ++r)
            for (int g = 0; g < kCubeG; ++g)
                for (int b = 0; b < kCubeB; ++b)
                    palette[size_t(used++)] =
                        std::uint32_t((r * 255 / (kCubeR - 1)) << 16 | (g * 255 / (kCubeG - 1)) << 8 |
                                      (b * 255 / (kCubeB - 1)));
    }
    const int transparentIndex = 255;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = argb[size_t(y) * size_t(stride) + size_t(x)];
            BYTE index;
            if ((p >> 24) < 128)
                index = BYTE(transparentIndex);
            else if (exact)
                index = BYTE(exactIndex[p & 0xFFFFFF]);
            else
                index = BYTE(
                    (Level(int((p >> 16) & 0xFF), kCubeR) * kCubeG + Level(int((p >> 8) & 0xFF), kCubeG)) *
                        kCubeB +
                    Level(int(p & 0xFF), kCubeB));
            indices[size_t(y) * size_t(width) + size_t(x)] = index;
        }
    }

    std::vector<BYTE> out = {'G', 'I', 'F', '8', '9', 'a'};
    Word(out, width);
    Word(out, height);
    out.push_back(0xF7); // global table of 256 entries, 8 bits per channel
    out.push_back(0);    // background index
    out.push_back(0);    // square pixels
    for (std::uint32_t c : palette) {
        out.push_back(BYTE(c >> 16));
        out.push_back(BYTE(c >> 8));
        out.push_back(BYTE(c));
    }
    if (transparent) {
        const BYTE gce[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, BYTE(transparentIndex), 0x00};
        out.insert(out.end(), std::begin(gce), std::end(gce));
    }
    out.push_back(0x2C);
    Word(out, 0);
    Word(out, 0);
    Word(out, width);
    Word(out, height);
    out.push_back(0); // no local table, not interlaced
    Lzw(indices, out);
    out.push_back(0x3B);
    return out;
}

} // namespace gfx
