// What Bus Create and Bus Extract share: the channel names read from input 0, the resizable box,
// the face with one label box per channel connector, the names-change rebuild and the record.
#pragma once
#include <algorithm>
#include <vector>

#include "components/routing/router.h"

// Label of connectors left beyond the names because they are linked.
inline constexpr char kBusNotApplicable[] = "*not applicable";

// True for the four float stream codes a bus retypes back to Stream.
bool IsBusFloatStreamType(int type);

class CInstBusBase : public CInst {
public:
    CInstBusBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    // Reads input 0 into the names; false when there are none.
    virtual bool ReadChannelNames();
    void EnsureChannelNames() {
        if (!m_bNamesRead)
            ReadChannelNames();
    }
    int NameCount() const { return m_channelNames.GetSize(); }
    CString NameAt(int i) const { return m_channelNames.GetAt(i); }

    void SetSize(float width, float height) override;
    bool IsResizable() override { return true; }
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float zoom) override;

    // The text a label box shows: shortened with "..." to fit innerWidth pixels.
    static CString FitLabel(gfx::Graphics* g, const CString& label, float innerWidth, float fontSize);

    CStringArray m_channelNames;
    float m_fWidth = 6.0f;
    BYTE m_bNamesRead = 0;
    // The name count last reported as too many, so a repeat is not told again; 0 when they fit.
    int m_reportedNameCount = 0;

protected:
    // The fewest rows GetRect gives and the face's height in grid units.
    virtual int MinRows() const = 0;
    virtual int FaceRows() = 0;
    // Each label box: its row, text, and left inset and right trim in grid units.
    struct LabelBox {
        int row;
        CString text;
    };
    virtual std::vector<LabelBox> LabelBoxes() = 0;
    virtual float BoxInset() const = 0;
    virtual float BoxTrim() const = 0;
    virtual const char* CatalogueName() const = 0;
    // The most channels that get a connector: a link holds the connector number in one byte.
    virtual int MaxChannels() const = 0;
    // The compiled program rebuilt under the audio lock, outside loading and change brackets.
    void RebuildProgram();
    // A message when there are more names than channel connectors, once per count.
    void ReportTooManyNames();
    // Every output at its index, at the right edge.
    void PlaceOutputs();
    // Record: one byte count (low 8 bits) and the width; the loader makes `count` Template
    // connectors, the width read from version 91 on.
    void SaveCountAndWidth(CArchive& ar, int count);
    int LoadCountAndWidth(CArchive& ar, WORD version);
};
