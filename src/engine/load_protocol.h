// The loader's side of loading a schematic into an engine (CSynth::Load). The engine runs its own
// steps around these: silence, suspended rebuilds, the bitmap store, the top module, after-load
// calls, one build at the end.
#pragma once

class CArchive;
class CInstCustom;
class CSynth;

class ISchematicLoader {
public:
    virtual ~ISchematicLoader() = default;
    // Reads the header in front of the bitmap store and sets the root module's zoom from it.
    virtual void ReadHeader(CArchive& ar, CSynth& synth) = 0;
    // The top module is in the root's contents: wire its connectors to device components and
    // find its preset manager (the stream may carry the path after the module record).
    virtual void WireTopModule(CArchive& ar, CSynth& synth, CInstCustom* top) = 0;
    // After-load calls are done and unused bitmaps purged; the program is not built yet.
    virtual void BeforeBuild(CSynth& /*synth*/, CInstCustom* /*top*/) {}
    // The program is built; the drivers are still silent. Runs after a failed load too (with
    // top null when no module was read), unless the header itself could not be read.
    virtual void AfterBuild(CSynth& synth, CInstCustom* top) = 0;
};
