/*
 * Receives, learns and transmits infrared codes as text. On the library's thread OnDeviceValue
 * formats a code as hex and posts it as event 1, followed by event 2 with the full line for a
 * learned code or event 3 with the repeat value for a received one. OnSyncEvent stores each and
 * triggers the output of the same number. Transmit reads a line of the form output 2 gives, hex
 * first and the code's description after the first comma, so FormatCodeInfo and ParseCodeInfo must
 * keep the same field order.
 */
#include "io/hardware/phidgets_ir.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "components/routing/split_string.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/hex_text.h"
#include "platform/phidget/phidget21.h"

using namespace phidget;

namespace {

// The null description marks the code as received, not learned.
int CodeHandler(PhidgetHandle, void* user, unsigned char* data, int count, int /*bitCount*/, int repeat) {
    return CInstPhidgets::WithSelf<CInstPhidgetsIR>(
        user, [&](CInstPhidgetsIR* c) { c->OnDeviceValue(data, count, repeat, nullptr); });
}

int LearnHandler(PhidgetHandle, void* user, unsigned char* data, int count, PhidgetIRCodeInfo* info) {
    // A learned code without its description is shown as a received one would not be: dropped.
    if (!info)
        return 0;
    return CInstPhidgets::WithSelf<CInstPhidgetsIR>(
        user, [&](CInstPhidgetsIR* c) { c->OnDeviceValue(data, count, 0, info); });
}

// The eleven leading integers, in record order.
std::vector<int32_t*> LeadingFields(PhidgetIRCodeInfo& i) {
    // The pointers lead into the caller's record and are valid only as long as it lives. Writing
    // and parsing both go through this list, which keeps their order equal.
    return {&i.bitCount,  &i.encoding, &i.length, &i.gap,     &i.trail,  &i.header[0],
            &i.header[1], &i.one[0],   &i.one[1], &i.zero[0], &i.zero[1]};
}

// Leading decimal digits (with a sign); none give 0; held to the int range.
int32_t DecimalValue(const CString& piece) {
    const long long v = strtoll(piece.GetString(), nullptr, 10);
    return int32_t(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

void CInstPhidgetsIR::CreateDevice() {
    CPhidgetIR_create(&m_hPhidget);
}

void CInstPhidgetsIR::SetHandlers() {
    CPhidgetIR_set_OnCode_Handler(m_hPhidget, CodeHandler, m_pSelf);
    CPhidgetIR_set_OnLearn_Handler(m_hPhidget, LearnHandler, m_pSelf);
    CInstPhidgets::SetHandlers();
}

void CInstPhidgetsIR::OnDeviceValue(const unsigned char* data, int count, int repeat,
                                    const PhidgetIRCodeInfo* info) {
    // What the library hands over is bounded before it is read.
    count = data ? std::clamp(count, 0, kMaxCodeBytes) : 0;
    // The bytes become text while the handler still runs, so the events do not depend on the
    // library's buffer.
    const CString hex = FormatHex(data, count);
    PostEvent(new SyncEventString(hex, 1));
    if (info)
        PostEvent(new SyncEventString(hex + "," + FormatCodeInfo(*info), 2));
    else
        PostEvent(new SyncEventInt(repeat, 3));
}

void CInstPhidgetsIR::OnSyncEvent(SyncEvent* event) {
    switch (event->m_index) {
    case 1:
        if (event->GetString()) {
            m_hex = *event->GetString();
            SendOutput(1);
        }
        break;
    case 2:
        if (event->GetString()) {
            m_line = *event->GetString();
            SendOutput(2);
        }
        break;
    case 3:
        if (event->GetInt()) {
            const int v = *event->GetInt();
            // A value of 0 or less starts a new count and a positive one is added: 0, 1, 1 gives
            // 0, 1, 2. The sum is made in long long and stops at INT_MAX.
            m_repeatCount = v <= 0 ? 0 : int(std::min<long long>(1LL * m_repeatCount + v, INT_MAX));
            SendOutput(3);
        }
        break;
    default:
        CInstPhidgets::OnSyncEvent(event);
        break;
    }
}

void CInstPhidgetsIR::L2R_TriggerId(int id, int in) {
    if (!GetSynth())
        return;
    // Input 2 only holds the line to send and is read when input 3 triggers, so its own change
    // does nothing.
    if (in == 3)
        Transmit();
    else if (in != 2)
        CInstPhidgets::L2R_TriggerId(id, in);
}

CString CInstPhidgetsIR::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    if (out == 1)
        return m_hex;
    if (out == 2)
        return m_line;
    return CString();
}

int CInstPhidgetsIR::R2L_GetInt(int /*id*/, int out) {
    return out == 3 ? m_repeatCount : 0;
}

void CInstPhidgetsIR::Transmit() {
    if (!m_bAttached || !CheckPhidgetDll(true, true))
        return;
    CString line = GetInput(2)->R2L_GetString(NextTriggerId());
    // The order matters: a line broken after a comma, "a,\r\nb", becomes "a,b". Replacing the bare
    // breaks first would give "a,,b" and shift every later field.
    line.Replace(",\r\n", ",");
    line.Replace("\r\n", ",");
    line.Trim();
    const int comma = line.Find(',');
    if (comma < 0)
        return;
    // Zeroed because ParseCodeInfo leaves the repeat timings after the "|" unwritten.
    PhidgetIRCodeInfo info{};
    if (!ParseCodeInfo(line.Mid(comma + 1), &info))
        return;
    // The library reads as many bytes as the bit count asks for: the buffer covers them.
    if (info.bitCount > kMaxCodeBytes * 8)
        return;
    std::vector<unsigned char> data = ParseHex(line.Left(comma));
    // Rounded up to whole bytes: 12 bits need (12 + 7) / 8 = 2. Short data is filled with zeros,
    // longer data is kept, and at least one byte gives the library a buffer to point at.
    const size_t needed = info.bitCount > 0 ? size_t(info.bitCount + 7) / 8 : 0;
    data.resize(std::max({data.size(), needed, size_t(1)}), 0);
    CPhidgetIR_Transmit(m_hPhidget, data.data(), &info);
}

CString CInstPhidgetsIR::FormatHex(const unsigned char* data, int count) {
    CString hex;
    for (int i = 0; i < count; ++i)
        hex.AppendFormat("%02x", data[i]);
    return hex;
}

CString CInstPhidgetsIR::FormatCodeInfo(const PhidgetIRCodeInfo& info) {
    // LeadingFields hands out writable pointers, so it gets a copy of the constant record.
    PhidgetIRCodeInfo copy = info;
    const std::vector<int32_t*> lead = LeadingFields(copy);
    CString text;
    text.Format("%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", *lead[0], *lead[1], *lead[2], *lead[3], *lead[4],
                *lead[5], *lead[6], *lead[7], *lead[8], *lead[9], *lead[10]);
    for (int32_t timing : info.repeat) {
        // The timings end at the first zero, written as "|": 9000, 2250, 0 gives ",9000,2250,|". A
        // full list has no mark, and the parser then stops by count.
        if (timing == 0) {
            text += ",|";
            break;
        }
        text.AppendFormat(",%d", timing);
    }
    // The mask as its bytes up to the first zero, never past its 16.
    CString mask;
    for (uint8_t b : info.toggleMask) {
        if (b == 0)
            break;
        mask += char(b);
    }
    text.AppendFormat(",%d,", info.minRepeat);
    text += mask;
    text.AppendFormat(",%d,%d", info.carrierFrequency, info.dutyCycle);
    return text;
}

bool CInstPhidgetsIR::ParseCodeInfo(const CString& text, PhidgetIRCodeInfo* info) {
    CStringArray pieces;
    SplitString(text, &pieces, ",", true);
    const int n = pieces.GetSize();
    // The shortest line has 11 leading fields, the "|" and 4 closing fields, 16 in all. On false
    // the record may be partly filled and must not be used.
    if (n < 16)
        return false;
    const std::vector<int32_t*> lead = LeadingFields(*info);
    for (int i = 0; i < 11; ++i)
        *lead[size_t(i)] = DecimalValue(pieces[i]);
    int p = 11;
    for (int k = 0; k < 26; ++k) {
        if (p >= n)
            return false;
        const CString& piece = pieces[p++];
        if (piece == "|")
            break;
        info->repeat[k] = DecimalValue(piece);
    }
    // Must still hold the minimum repeat, mask, carrier frequency and duty cycle; a long timing
    // list can use up the pieces the first check counted.
    if (n - p < 4)
        return false;
    info->minRepeat = DecimalValue(pieces[p]);
    const CString& mask = pieces[p + 1];
    // A mask shorter than 16 characters is filled up with zeros, and characters past the 16th are
    // ignored.
    for (int i = 0; i < 16; ++i)
        info->toggleMask[i] = i < mask.GetLength() ? uint8_t(mask[i]) : 0;
    info->carrierFrequency = DecimalValue(pieces[p + 2]);
    info->dutyCycle = DecimalValue(pieces[p + 3]);
    return true;
}

std::vector<unsigned char> CInstPhidgetsIR::ParseHex(const CString& hex) {
    // A pair reads as far as its hex digits go: "0g" is 0, "g0" too.
    const std::string bytes = HexTextToBytes(hex.str());
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}
