// The host's state blocks of a preset manager: the current program or the whole bank as one run
// of bytes whose layout follows from the collected parameter lists.
#include <algorithm>
#include <cstring>
#include <vector>

#include "components/routing/preset_array.h"
#include "components/routing/preset_manager.h"
#include "components/routing/preset_param.h"
#include "components/routing/preset_string.h"
#include "engine/synth.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "platform/base/message_sink.h"

namespace {
// A program's block is 4 bytes per slot of the preset list, then the name bytes, then the text
// bytes of each string parameter. Ten slots and two strings make 40 + 32 + 512 = 584 bytes.
constexpr size_t kNameBytes = 32;
constexpr size_t kTextBytes = 256;
constexpr int kNamesOut = 3;
constexpr int kArrayKind = 2; // stored values addressed by preset-list position
// The chunk buffer never grows beyond this many floats.
constexpr size_t kMaxChunkFloats = size_t(1) << 26;
constexpr const char* kCountChanged =
    "Schematic Error: number of presets has changed - this must stay constant for an exported plugin";

int TypeOf(CInst* c) {
    return c && c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
}

// The type id decides the cast, so a slot emptied by ForgetParameter and a parameter of another
// kind both give null.
CInstPreset* AsParam(CInstPresetBase* p) {
    return TypeOf(p) == kPresetParamTypeId ? static_cast<CInstPreset*>(p) : nullptr;
}

CInstPresetArray* AsArray(CInstPresetBase* p) {
    return TypeOf(p) == kPresetArrayTypeId ? static_cast<CInstPresetArray*>(p) : nullptr;
}

CInstPresetString* AsString(CInstPresetBase* p) {
    return TypeOf(p) == kPresetStringTypeId ? static_cast<CInstPresetString*>(p) : nullptr;
}

void PutFloat(unsigned char* at, float value) {
    std::memcpy(at, &value, sizeof value); // the platform is little-endian
}

// Copied bytewise, since a row inside the caller's block need not be aligned for a float.
float GetFloat(const unsigned char* at) {
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Zero-padded text of at most slot - 1 characters.
void PutText(unsigned char* at, size_t slot, const CString& text) {
    // Clearing the slot first removes the rest of a longer text from an earlier call. The copy
    // stops one byte short, so a zero always ends the text: a name of 40 characters keeps 31.
    std::memset(at, 0, slot);
    std::memcpy(at, text.GetString(), std::min(size_t(text.GetLength()), slot - 1));
}

// The text up to the first zero byte, at most limit characters.
CString GetText(const unsigned char* at, size_t limit) {
    // The search is bounded by the limit, so a slot without a zero byte is not read past its end.
    const auto* end = static_cast<const unsigned char*>(std::memchr(at, 0, limit));
    const size_t length = end ? size_t(end - at) : limit;
    return CString(reinterpret_cast<const char*>(at), int(length));
}

// The engine's audio lock for a scope; nothing without an engine.
class AudioLock {
public:
    explicit AudioLock(CSynth* synth) : m_synth(synth) {
        if (m_synth)
            m_synth->Lock();
    }
    ~AudioLock() {
        if (m_synth)
            m_synth->Unlock();
    }
    // A copy would release the lock a second time.
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

private:
    CSynth* m_synth;
};

// Messages gathered under the audio lock go to the message sink after it is released.
void ShowAll(const std::vector<CString>& messages) {
    for (const CString& text : messages)
        AfxMessageBox(text.GetString());
}
} // namespace

// Fills the chunk buffer, points *data into it and returns the size in bytes, or 0 when there is
// nothing to give. The manager keeps the buffer, so the pointer holds only until the table is
// resized or collected anew.
int CInstPresetManager::GetChunk(float** data, bool currentProgramOnly) {
    if (data)
        *data = nullptr;
    const int count = UsableCount();
    if (count <= 0 || !data)
        return 0;
    const size_t b = m_presetParams.size(), s = m_stringParams.size();
    const size_t block = 4 * b + kNameBytes + kTextBytes * s;
    // The block size is a multiple of 4, so the division loses nothing: 584 bytes are 146 floats,
    // and 128 programs need 18688.
    const size_t floats = block / 4 * size_t(count);
    if (floats > kMaxChunkFloats)
        return 0;
    if (m_chunkTable.size() < floats)
        m_chunkTable.resize(floats); // the program count changed since the collection
    auto* bytes = reinterpret_cast<unsigned char*>(m_chunkTable.data());
    const int current = m_currentProgram;
    std::vector<CString> messages;

    // The live value of entry i; missing entries of an array are reported in the bank only.
    auto live = [&](size_t i, CInstPresetBase* x, bool report) {
        if (CInstPresetArray* a = AsArray(x)) {
            // An array fills one slot per entry, so slot 7 of an array that begins at slot 5 is
            // entry 2. The entry can be missing when the array shrank after the collection.
            const int entry = int(i) - a->m_presetIndex;
            if (entry >= 0 && entry < int(a->m_current.size()))
                return a->m_current[size_t(entry)];
            if (report)
                messages.emplace_back(kCountChanged);
            return 0.0f;
        }
        CInstPreset* p = AsParam(x);
        return p ? p->m_value : 0.0f;
    };
    auto stored = [&](int program, size_t i, CInstPresetBase* x) {
        if (CInstPresetArray* a = AsArray(x))
            return a->GetStoredValue(program, int(i), kArrayKind);
        CInstPreset* p = AsParam(x);
        // The declared count and the real length of the vector both bound the read, as either may
        // be the smaller one.
        return p && program < p->m_count && program < int(p->m_values.size()) ? p->m_values[size_t(program)]
                                                                               : 0.0f;
    };
    auto name = [&](int program) {
        return program >= 0 && program < int(m_programNames.size()) ? m_programNames[size_t(program)] : CString();
    };

    {
        AudioLock lock(GetSynth());
        if (currentProgramOnly) {
            // The single program is written at its own place in the bank buffer. The clamp keeps
            // that place inside the buffer when the current program is out of range, for example
            // -1.
            unsigned char* at = bytes + size_t(std::clamp(current, 0, count - 1)) * block;
            for (size_t i = 0; i < b; ++i) {
                CInstPresetBase* x = m_presetParams[i];
                // A parameter that is automated but not stored still takes its four bytes, as 0,
                // so the positions follow from the lists alone.
                PutFloat(at + 4 * i, x && x->IsStoredInPresets() ? live(i, x, false) : 0.0f);
            }
            PutText(at + 4 * b, kNameBytes, name(current));
            for (size_t k = 0; k < s; ++k) {
                CInstPresetString* str = AsString(m_stringParams[k]);
                PutText(at + 4 * b + kNameBytes + kTextBytes * k, kTextBytes, str ? str->m_text : CString());
            }
            *data = reinterpret_cast<float*>(at);
        } else {
            for (int p = 0; p < count; ++p) {
                unsigned char* at = bytes + size_t(p) * block;
                for (size_t i = 0; i < b; ++i) {
                    CInstPresetBase* x = m_presetParams[i];
                    float v = 0.0f;
                    // The current program is read from the live values, which may hold changes not
                    // yet saved to its stored row.
                    if (x && x->IsStoredInPresets())
                        v = p == current ? live(i, x, true) : stored(p, i, x);
                    PutFloat(at + 4 * i, v);
                }
                PutText(at + 4 * b, kNameBytes, name(p));
                for (size_t k = 0; k < s; ++k) {
                    CInstPresetString* str = AsString(m_stringParams[k]);
                    const bool holds = str && p < str->m_count && p < int(str->m_strings.size());
                    PutText(at + 4 * b + kNameBytes + kTextBytes * k, kTextBytes,
                            holds ? str->m_strings[size_t(p)] : CString());
                }
            }
            *data = m_chunkTable.data();
        }
    }
    ShowAll(messages);
    return int((currentProgramOnly ? 1 : size_t(count)) * block);
}

// Tells the layout from the size alone: bare values, or values with names and perhaps texts.
// Returns 1 for a size it can use and 0 otherwise, but the current program is applied again in
// either case.
int CInstPresetManager::SetChunk(const void* data, int size, bool currentProgramOnly) {
    CSynth* synth = GetSynth();
    // There is no early return below, so this is matched by the decrement near the end.
    if (synth)
        ++synth->m_changeDepth;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t b = m_presetParams.size(), s = m_stringParams.size();
    const size_t values = 4 * b, head = values + kNameBytes, block = head + kTextBytes * s;
    const size_t n = size_t(UsableCount());
    // A negative size would turn into a huge unsigned one.
    const size_t given = size > 0 ? size_t(size) : 0;
    std::vector<CString> messages;
    int result = 0;

    // Value i of a row goes to program `program` of entry i's parameter.
    auto storeRow = [&](const unsigned char* row, int program, bool reportMissing) {
        for (size_t i = 0; i < b; ++i) {
            CInstPresetBase* x = m_presetParams[i];
            if (!x || !x->IsStoredInPresets())
                continue;
            const float v = GetFloat(row + 4 * i);
            if (CInstPresetArray* a = AsArray(x)) {
                a->SetStoredValue(program, int(i), v, kArrayKind);
            } else if (CInstPreset* p = AsParam(x)) {
                // A value for a program the parameter does not have is dropped. Its name is
                // gathered for a message only if the caller asked for that.
                if (program >= 0 && program < p->m_count && program < int(p->m_values.size()))
                    p->m_values[size_t(program)] = v;
                else if (reportMissing)
                    messages.push_back(p->GetName(-1));
            }
        }
    };
    auto storeText = [&](size_t k, int program, const unsigned char* slot) {
        CInstPresetString* str = AsString(m_stringParams[k]);
        // A zero first byte stores an empty text. Otherwise at most 255 characters are taken.
        if (str && program >= 0 && program < str->m_count && program < int(str->m_strings.size()))
            str->m_strings[size_t(program)] = slot[0] ? GetText(slot, kTextBytes - 1) : CString();
    };

    if (bytes && given > 0) {
        AudioLock lock(synth);
        const int c = m_currentProgram;
        if (currentProgramOnly) {
            // With ten slots, exactly 40 bytes are bare values and 72 or more bring the name as
            // well. Sizes in between are refused.
            if (given == values) {
                storeRow(bytes, c, false);
                result = 1;
            } else if (given >= head) {
                storeRow(bytes, c, true);
                StoreName(c, GetText(bytes + values, kNameBytes));
                // Texts are taken one by one while a whole slot fits. With a head of 72 bytes and
                // 400 given, the first ends at 328 and is read, and the second would end at 584
                // and is not.
                if (s > 0 && given >= head + 4)
                    for (size_t k = 0; k < s && head + kTextBytes * (k + 1) <= given; ++k)
                        storeText(k, c, bytes + head + kTextBytes * k);
                result = 1;
            }
        } else if (n > 0) {
            // The exact size of bare rows is tested first. Here the rows lie 4 bytes per slot
            // apart, with no room for names.
            if (given == values * n) {
                for (size_t p = 0; p < n; ++p)
                    storeRow(bytes + values * p, int(p), false);
                result = 1;
            } else if (given >= head * n) {
                // Blocks lie P bytes apart; a block whose values and name the size does not
                // cover is left alone.
                for (size_t p = 0; p < n && p * block + head <= given; ++p) {
                    storeRow(bytes + p * block, int(p), false);
                    StoreName(int(p), GetText(bytes + p * block + values, kNameBytes));
                }
                // The texts need a pass of their own because their condition is stricter: the
                // whole block must be covered, not just its values and name.
                if (s > 0 && given >= head * n + 4)
                    for (size_t p = 0; p < n && p * block + block <= given; ++p)
                        for (size_t k = 0; k < s; ++k)
                            storeText(k, int(p), bytes + p * block + head + kTextBytes * k);
                result = 1;
            }
        }
    }
    ShowAll(messages);

    if (synth) {
        // The old value is put back afterwards, so the flag is forced only for what runs during
        // this program change.
        const BYTE panel = synth->m_panelOpen;
        synth->m_panelOpen = 1;
        // The rows above went into the stored values, so the current program is sent again to make
        // the parameters take them up.
        SetCurrentProgram(m_currentProgram, true, true);
        synth->m_panelOpen = panel;
    } else {
        SetCurrentProgram(m_currentProgram, true, true);
    }
    SendOut(kNamesOut);
    if (synth) {
        --synth->m_changeDepth;
        synth->RequestRedraw(RedrawRequest{});
    }
    return result;
}
