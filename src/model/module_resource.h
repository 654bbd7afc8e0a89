// Modules carried as "MODULE" resources: the loader of free-standing modules, the primitive module
// (a module shown and stored as one plain component) and the resource layout the writer makes.
#pragma once
#include <vector>

#include "model/inst_custom.h"

inline constexpr char kModuleResourceType[] = "MODULE";
// int32 record length, then the WORD version the record was written at.
inline constexpr int kModuleResourceHeaderSize = 6;

// A new module (the caller's) from the MODULE resource of that name; an empty module when the
// resource is missing or cannot be read. Its components do their post-load work at once.
CInstCustom* LoadModuleFromResource(WORD name, CSynth* synth);

// The module in the resource layout: record length, version 108, the module record.
// Throws CSchematicStreamError when the module cannot be written.
std::vector<BYTE> MakeModuleResource(CInstCustom* module);

class CInstCustomPrimitive : public CInstCustom {
public:
    // Loads the named resource into itself and stays at (x, y); empty without the resource. The
    // connectors of its catalogue entry stand for the module's inputs and outputs, by index.
    CInstCustomPrimitive(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, WORD name);
    ~CInstCustomPrimitive() override = default;
    const char* GetRuntimeClassName() const override { return "CInstCustomPrimitive"; }

    // Drawn, stored and copied as a plain component; the contents come from the resource.
    void Draw(gfx::Graphics* g, float zoom, int a, int b) override { CInst::Draw(g, zoom, a, b); }
    void Save(CArchive& ar) override { CInst::Save(ar); }
    void Load(CArchive& ar, WORD version) override { CInst::Load(ar, version); }
    bool IsModule() override { return false; }
    CInst* Duplicate(CInstCustom* target) override { return CInst::Duplicate(target); }
    // The connectors sit on the box edges, one grid square lower than a module's.
    void ArrangeConnectors() override;
};
