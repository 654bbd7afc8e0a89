// SFZ Parser: the regions of an SFZ instrument as parallel lists offered on a Bus output, with
// each sample's loop read from its "smpl" chunk.
#pragma once
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "model/inst.h"

// One region's settings; a fresh one holds the defaults.
struct SfzRegion {
    enum IntField {
        lochan,
        hichan,
        lokey,
        hikey,
        lovel,
        hivel,
        loopStart,
        loopEnd,
        loopMode,
        count,
        transpose,
        tune,
        pitchKeycenter,
        pitchKeytrack,
        kIntFields
    };
    enum FloatField {
        volume,
        pan,
        ampegDelay,
        ampegAttack,
        ampegHold,
        ampegDecay,
        ampegSustain,
        ampegRelease,
        amplfoDelay,
        amplfoFreq,
        amplfoDepth,
        cutoff,
        resonance,
        filegDelay,
        filegAttack,
        filegHold,
        filegDecay,
        filegSustain,
        filegRelease,
        filegDepth,
        fillfoDelay,
        fillfoFreq,
        fillfoDepth,
        effect1,
        effect2,
        kFloatFields
    };
    SfzRegion();

    BYTE m_untouched = 1; // cleared by every recognised opcode
    CString m_sample;
    int m_ints[kIntFields];
    float m_floats[kFloatFields];
};

// The parser without its component: the text, the regions and the lists.
class CSfzData {
public:
    enum Status { statusOk = 0, statusBadFile = 1, statusParseFail = 2 };
    using Tokens = std::deque<CString>;

    // Status 0, lists and regions emptied, fresh group defaults.
    void Reset();
    // Reset, then the file at m_sfzPath (status 1 when it cannot be read).
    void ParseFile();
    // Reset, then the text of an SFZ file, lines ending in "\n" or "\r\n".
    void ParseText(const std::string& text);
    bool ParseLine(Tokens& tokens);
    // Opcodes into region until the next header, reading further lines as needed.
    bool ParseBody(Tokens& tokens, SfzRegion& region);
    bool ParseOpcode(const CString& token, Tokens& tokens, SfzRegion& region);
    // False for nothing; an unknown name is ignored.
    void SetOpcode(const CString& name, const CString& value, SfzRegion& region);
    // A number, or a note name such as C4 (60), C#4 (61) or Bb3 (58).
    static int ParseNote(const CString& text);
    // Relative paths joined to the folder, bare names put after it; absolute ones kept.
    CString ResolveSamplePath(const CString& value) const;
    // The path, or the file of that name in another letter case in its folder.
    static CString FindSampleFile(const CString& path);
    // The first loop of the file's "smpl" chunk: start and end + 1. False without one.
    static bool ReadWavLoop(const CString& path, int* start, int* end);
    static bool ReadWavLoop(std::FILE* file, int* start, int* end);
    void FlattenRegions();

    // Locale-independent conversions: leading white space and sign, then what reads as a number.
    static int TextToInt(const CString& text);
    static float TextToFloat(const CString& text);

    // The lists a bus asks for by name; null for a name without one.
    std::vector<CString>* StringList(const CString& name);
    std::vector<int>* IntList(const CString& name);
    std::vector<float>* FloatList(const CString& name);

    CString m_sfzPath;
    CString m_sfzFolder;
    int m_status = statusOk;
    SfzRegion m_groupDefaults;
    std::vector<SfzRegion> m_regions;
    std::vector<CString> m_samples;
    std::vector<int> m_intLists[SfzRegion::kIntFields];
    std::vector<float> m_floatLists[SfzRegion::kFloatFields];

private:
    bool NextLine(Tokens& tokens);

    const std::string* m_text = nullptr;
    size_t m_pos = 0;
};

class CInstSFZ : public CInst, public CSfzData {
public:
    CInstSFZ(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    const char* GetRuntimeClassName() const override { return "CInstSFZ"; }
    CString GetTypeName() override { return "SFZ Parser"; }
    CString GetHelpText() override;

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int, int) override { return m_status; }
    std::vector<CString>* R2L_BusGetStringArray(CString bus, int, int) override { return StringList(bus); }
    std::vector<int>* R2L_BusGetIntArray(CString bus, int, int) override { return IntList(bus); }
    std::vector<float>* R2L_BusGetFloatArray(CString bus, int, int) override { return FloatList(bus); }

    void Parse();
    void SendAllOutputs();
};
