/*
 * Reads SFZ text into regions and then turns those into parallel lists, one entry per region, that
 * a bus asks for by name. ParseFile loads the text and ParseText drives it line by line through
 * ParseLine, ParseBody, ParseOpcode and SetOpcode, with m_text and m_pos as the shared read
 * position. FlattenRegions fills the lists once the whole text has parsed. CInstSFZ runs this on a
 * trigger and has to set the path and folder first, since sample paths are resolved during the
 * parse.
 */
#include "components/samples/sfz_parser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "common/parse_path.h"
#include "components/routing/split_string.h"
#include "components/samples/wave_support.h"
#include "platform/base/paths.h"
#include "platform/wave/wave_reader.h"

using namespace samples;

namespace {

// Opcode and channel differ in some rows: loop_start in a file is asked for as loopstart on the
// bus, and count as loopcount.
struct IntOpcode {
    const char* opcode;  // the opcode that sets it
    const char* channel; // the bus channel
    int def;
};
// In field order.
constexpr IntOpcode kInts[SfzRegion::kIntFields] = {
    {"lochan", "lochan", 1},
    {"hichan", "hichan", 16},
    {"lokey", "lokey", 0},
    {"hikey", "hikey", 127},
    {"lovel", "lovel", 0},
    {"hivel", "hivel", 127},
    {"loop_start", "loopstart", 0},
    {"loop_end", "loopend", 0},
    {"loop_mode", "loopmode", 0},
    {"count", "loopcount", 0},
    {"transpose", "transpose", 0},
    {"tune", "tune", 0},
    {"pitch_keycenter", "pitch_keycenter", 60},
    {"pitch_keytrack", "pitch_keytrack", 100},
};

struct FloatOpcode {
    const char* opcode;
    bool channel; // offered on the bus under the same name
    float def;
};
// The row number is also the index into m_floats and m_floatLists, so a row and its FloatField
// enumerator must move together. effect2 is parsed and stored, but FloatList does not offer it.
constexpr FloatOpcode kFloats[SfzRegion::kFloatFields] = {
    {"volume", true, 0},          {"pan", true, 0},           {"ampeg_delay", true, 0},
    {"ampeg_attack", true, 0},    {"ampeg_hold", true, 0},    {"ampeg_decay", true, 0},
    {"ampeg_sustain", true, 100}, {"ampeg_release", true, 0}, {"amplfo_delay", true, 0},
    {"amplfo_freq", true, 0},     {"amplfo_depth", true, 0},  {"cutoff", true, 0},
    {"resonance", true, 0},       {"fileg_delay", true, 0},   {"fileg_attack", true, 0},
    {"fileg_hold", true, 0},      {"fileg_decay", true, 0},   {"fileg_sustain", true, 100},
    {"fileg_release", true, 0},   {"fileg_depth", true, 0},   {"fillfo_delay", true, 0},
    {"fillfo_freq", true, 0},     {"fillfo_depth", true, 0},  {"effect1", true, 0},
    {"effect2", false, 0},
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int32_t Le32(const BYTE* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

} // namespace

SfzRegion::SfzRegion() {
    for (int i = 0; i < kIntFields; ++i)
        m_ints[i] = kInts[i].def;
    for (int i = 0; i < kFloatFields; ++i)
        m_floats[i] = kFloats[i].def;
}

// ---- Numbers ---------------------------------------------------------------------------------

int CSfzData::TextToInt(const CString& text) {
    const char* p = text.GetString();
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    // Capping at 2^32 keeps v * 10 from overflowing however many digits follow, yet stays outside
    // int, so the clamp below still sees the overflow: 99999999999 gives INT_MAX.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min<long long>(v * 10 + (*p - '0'), 1LL << 32);
    v = negative ? -v : v;
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

float CSfzData::TextToFloat(const CString& text) {
    const char* p = text.GetString();
    const char* end = p + text.GetLength();
    while (p < end && IsSpace(*p))
        ++p;
    // from_chars takes no leading plus, so one is skipped here. With a second sign after it the
    // plus stays and the conversion fails, so +-3 gives 0.
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-' && p[1] != '+')
        ++p;
    float v = 0.0f;
    const auto result = std::from_chars(p, end, v, std::chars_format::general);
    return result.ec == std::errc() ? v : 0.0f;
}

int CSfzData::ParseNote(const CString& text) {
    // A number other than 0 ends here. The text 0 falls through and comes back as 0 from the
    // length test.
    if (const int n = TextToInt(text))
        return n;
    CString t = text;
    t.Trim();
    if (t.GetLength() < 2)
        return 0;
    t = t.Left(3);
    int note = 0;
    switch (t[0]) {
    case 'D':
    case 'd':
        note = 2;
        break;
    case 'E':
    case 'e':
        note = 4;
        break;
    case 'F':
    case 'f':
        note = 5;
        break;
    case 'G':
    case 'g':
        note = 7;
        break;
    case 'A':
    case 'a':
        note = 9;
        break;
    case 'B':
    case 'b':
        note = 11;
        break;
    default:
        break;
    }
    if (t[1] == '#')
        ++note;
    else if (t[1] == 'b')
        --note;
    // The octave digit adds 12 per step, counted from one below 0: C4 is 0 + 12 * 5 = 60, and Bb3
    // is 11 - 1 + 12 * 4 = 58.
    for (int i = 1; i < t.GetLength(); ++i)
        if (t[i] >= '0' && t[i] <= '8')
            note += 12 * (t[i] - '0' + 1);
    return note;
}

// ---- Parsing ---------------------------------------------------------------------------------

void CSfzData::Reset() {
    m_status = statusOk;
    m_samples.clear();
    for (auto& list : m_intLists)
        list.clear();
    for (auto& list : m_floatLists)
        list.clear();
    m_regions.clear();
    m_groupDefaults = SfzRegion();
}

void CSfzData::ParseFile() {
    Reset();
    std::FILE* file = std::fopen(paths::ToNative(m_sfzPath).c_str(), "rb");
    struct stat st;
    // fopen can succeed on a directory, so anything but a regular file is refused too.
    if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file)
            std::fclose(file);
        m_status = statusBadFile;
        return;
    }
    std::string text;
    char piece[65536];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;)
        text.append(piece, n);
    std::fclose(file);
    ParseText(text);
}

void CSfzData::ParseText(const std::string& text) {
    Reset();
    m_text = &text;
    m_pos = 0;
    bool ok = true;
    Tokens tokens;
    while (ok && NextLine(tokens))
        ok = ParseLine(tokens);
    m_text = nullptr;
    if (ok) {
        m_status = statusOk;
        FlattenRegions();
    } else {
        // The lists are still empty from Reset, so a failed parse offers no regions at all, not
        // the ones read before the failure.
        m_regions.clear();
        m_status = statusParseFail;
    }
}

// False means the end of the text. A blank line still returns true, so callers must not take an
// empty token list for the end.
bool CSfzData::NextLine(Tokens& tokens) {
    tokens.clear();
    if (!m_text || m_pos >= m_text->size())
        return false;
    size_t end = m_text->find('\n', m_pos);
    if (end == std::string::npos)
        end = m_text->size();
    size_t stop = end;
    if (stop > m_pos && (*m_text)[stop - 1] == '\r')
        --stop;
    CString line(std::string_view(m_text->data() + m_pos, stop - m_pos));
    m_pos = end + 1;
    CStringArray pieces;
    SplitString(line, &pieces, " ", false);
    for (int i = 0; i < pieces.GetSize(); ++i)
        tokens.push_back(pieces[i]);
    return true;
}

bool CSfzData::ParseLine(Tokens& tokens) {
    while (!tokens.empty()) {
        const CString token = tokens.front();
        tokens.pop_front();
        if (token == "<region>") {
            // A copy, so opcodes of this region do not leak into the group. It also copies
            // m_untouched: a region header without opcodes is kept after a group that had a
            // recognised one, and dropped otherwise.
            SfzRegion region = m_groupDefaults;
            if (!ParseBody(tokens, region))
                return false;
            if (!region.m_untouched)
                m_regions.push_back(region);
        } else if (token == "<group>") {
            if (!ParseBody(tokens, m_groupDefaults))
                return false;
        } else if (token.Left(2) == "//") {
            return true;
        }
    }
    return true;
}

bool CSfzData::ParseBody(Tokens& tokens, SfzRegion& region) {
    for (;;) {
        while (!tokens.empty()) {
            const CString token = tokens.front();
            tokens.pop_front();
            // The header goes back on the queue because ParseLine decides what it starts; it would
            // be lost otherwise.
            if (token == "<region>" || token == "<group>") {
                tokens.push_front(token);
                return true;
            }
            if (token.Left(2) == "//") {
                tokens.clear();
                break;
            }
            if (token.Find('=') >= 0 && !ParseOpcode(token, tokens, region))
                return false;
        }
        // Running out of text is a normal end of a body, not a failure.
        if (!NextLine(tokens))
            return true;
    }
}

bool CSfzData::ParseOpcode(const CString& token, Tokens& tokens, SfzRegion& region) {
    const int eq = token.Find('=');
    const CString name = token.Left(eq);
    CString value = token.Mid(eq + 1);
    if (name == "sample") {
        // File names may hold spaces: take tokens until the name ends in a wave file.
        for (;;) {
            // MakeUpper works on a copy, so value keeps its letter case. For sample=My Kick.wav
            // the tokens are sample=My and Kick.wav; the first pass finds no .WAV and the second
            // sees the two joined. A line that runs out before one is found fails the whole parse.
            CString upper = value;
            if (upper.MakeUpper().Find(".WAV") >= 0)
                break;
            if (tokens.empty())
                return false;
            value += " " + tokens.front();
            tokens.pop_front();
        }
    }
    SetOpcode(name, value, region);
    return true;
}

void CSfzData::SetOpcode(const CString& name, const CString& value, SfzRegion& region) {
    int* ints = region.m_ints;
    if (name == "sample") {
        region.m_sample = FindSampleFile(ResolveSamplePath(value));
        int start = 0, end = 0;
        // The file's loop points only fill fields still at 0, so a loop_start or loop_end given
        // before the sample is kept; one given after it overwrites them through the table below.
        if (ReadWavLoop(region.m_sample, &start, &end)) {
            if (ints[SfzRegion::loopStart] == 0)
                ints[SfzRegion::loopStart] = start;
            if (ints[SfzRegion::loopEnd] == 0)
                ints[SfzRegion::loopEnd] = end;
            ints[SfzRegion::loopMode] = 2;
        }
    } else if (name == "key") {
        // One note for range and root: key=C4 sets all three to 60. A later lokey or hikey can
        // still change its own end.
        ints[SfzRegion::lokey] = ints[SfzRegion::hikey] = ints[SfzRegion::pitchKeycenter] = ParseNote(value);
    } else if (name == "loop_mode") {
        if (value == "one_shot")
            ints[SfzRegion::loopMode] = 1;
        else if (value == "loop_continuous")
            ints[SfzRegion::loopMode] = 2;
        else if (value == "loop_sustain")
            ints[SfzRegion::loopMode] = 3;
    } else if (name == "count") {
        ints[SfzRegion::count] = TextToInt(value);
        ints[SfzRegion::loopMode] = 1;
    } else {
        // loop_mode and count never get this far, so their rows in kInts serve only for the
        // default and the channel name.
        bool known = false;
        for (int i = 0; i < SfzRegion::kIntFields && !known; ++i) {
            if (name != kInts[i].opcode)
                continue;
            const bool note =
                i == SfzRegion::lokey || i == SfzRegion::hikey || i == SfzRegion::pitchKeycenter;
            ints[i] = note ? ParseNote(value) : TextToInt(value);
            known = true;
        }
        for (int i = 0; i < SfzRegion::kFloatFields && !known; ++i) {
            if (name != kFloats[i].opcode)
                continue;
            region.m_floats[i] = TextToFloat(value);
            known = true;
        }
        // Leaves before m_untouched is cleared, so unknown opcodes alone do not make a region
        // count.
        if (!known)
            return;
    }
    region.m_untouched = 0;
}

CString CSfzData::ResolveSamplePath(const CString& value) const {
    CParsePath parsed(value);
    if (parsed.IsRelative())
        return parsed.MakeAbsolute(m_sfzFolder);
    if (!parsed.GetDriveDirectory().IsEmpty()) // absolute: as it stands
        return value;
    // Plain joining, so m_sfzFolder must end in its separator.
    return m_sfzFolder + value;
}

CString CSfzData::FindSampleFile(const CString& path) {
    const std::string native = paths::ToNative(path);
    struct stat st;
    if (native.empty() || stat(native.c_str(), &st) == 0)
        return path;
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return path;
    // readdir gives names in no set order, and a case-sensitive folder can hold both KICK.WAV and
    // kick.wav; the sort picks KICK.WAV, as capitals come first in byte order.
    std::vector<std::string> matches;
    while (const dirent* entry = readdir(dir))
        if (strcasecmp(entry->d_name, name.c_str()) == 0)
            matches.push_back(entry->d_name);
    closedir(dir);
    if (matches.empty())
        return path;
    std::sort(matches.begin(), matches.end()); // the same choice every time
    return path.Left(paths::LastSeparator(path) + 1) + paths::FromNative(matches.front());
}

bool CSfzData::ReadWavLoop(const CString& path, int* start, int* end) {
    std::FILE* file = std::fopen(paths::ToNative(path).c_str(), "rb");
    if (!file)
        return false;
    const bool found = ReadWavLoop(file, start, end);
    std::fclose(file);
    return found;
}

bool CSfzData::ReadWavLoop(std::FILE* file, int* start, int* end) {
    // In the "smpl" chunk: seven fields, the loop count, the sampler data, then loops of six
    // fields (cue point id, type, start, end, fraction, play count).
    constexpr std::uint32_t kLoopCountAt = 28, kFirstLoopAt = 36, kLoopBytes = 24;
    bool found = false;
    WalkRiffWaveChunks(file, [&](const RiffChunk& chunk) {
        if (std::memcmp(chunk.id, "smpl", 4) != 0)
            return true;
        // Room for the 36 bytes before the first loop plus that loop's 24, 60 in all, so a shorter
        // chunk is taken as having no loop.
        BYTE b[kFirstLoopAt + kLoopBytes];
        // The stored end is the last sample played, so one is added: a loop over 100 to 199 comes
        // back as 100 and 200. Adding it unsigned avoids signed overflow at the largest value.
        if (chunk.present >= sizeof b && ReadRiffBytes(file, chunk.body, b, sizeof b) &&
            Le32(b + kLoopCountAt) > 0) {
            *start = Le32(b + kFirstLoopAt + 8);
            *end = int(std::uint32_t(Le32(b + kFirstLoopAt + 12)) + 1u);
            found = true;
        }
        return false;
    });
    return found;
}

// Each list gets one push per region, so index i means the same region in all of them.
void CSfzData::FlattenRegions() {
    for (const SfzRegion& region : m_regions) {
        m_samples.push_back(region.m_sample);
        for (int i = 0; i < SfzRegion::kIntFields; ++i)
            m_intLists[i].push_back(region.m_ints[i]);
        for (int i = 0; i < SfzRegion::kFloatFields; ++i)
            m_floatLists[i].push_back(region.m_floats[i]);
    }
    m_regions.clear();
}

std::vector<CString>* CSfzData::StringList(const CString& name) {
    return name == "sample" ? &m_samples : nullptr;
}

// The pointer is into this object, so the next parse changes the list behind it.
std::vector<int>* CSfzData::IntList(const CString& name) {
    for (int i = 0; i < SfzRegion::kIntFields; ++i)
        if (name == kInts[i].channel)
            return &m_intLists[i];
    return nullptr;
}

std::vector<float>* CSfzData::FloatList(const CString& name) {
    for (int i = 0; i < SfzRegion::kFloatFields; ++i)
        if (kFloats[i].channel && name == kFloats[i].opcode)
            return &m_floatLists[i];
    return nullptr;
}

// ---- The component ---------------------------------------------------------------------------

CString CInstSFZ::GetHelpText() {
    return "Parses an sfz sample definition file and extracts data for each region. The data is ouput as a "
           "collection of arrays with each index refering to a specific region";
}

void CInstSFZ::L2R_TriggerId(int id, int in) {
    if (in != 1)
        return;
    m_sfzPath = InString(this, 0, id);
    m_sfzFolder = CParsePath(m_sfzPath).GetDriveDirectory();
    Parse();
}

void CInstSFZ::Parse() {
    ParseFile();
    SendAllOutputs();
}

// Runs after failed parses too, so whatever is connected can pick up the status and the emptied
// lists.
void CInstSFZ::SendAllOutputs() {
    SendOut(this, 0, NextTriggerId());
    SendOut(this, 1, NextTriggerId());
}
