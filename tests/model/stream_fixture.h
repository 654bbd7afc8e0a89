// The real catalogue and factory with an engine, a component with own data standing in for the
// classes that later issues build, and a writer of stream bytes for fixtures.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/component_factory.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/schematic_stream.h"
#include "model/symbol.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace streamtest {

// Little-endian stream bytes, written field by field.
class Bytes {
public:
    Bytes& b(int v) {
        m_v.push_back(BYTE(v));
        return *this;
    }
    Bytes& w(int v) { return b(v & 0xFF).b((v >> 8) & 0xFF); }
    Bytes& i(int v) { return w(v & 0xFFFF).w((v >> 16) & 0xFFFF); }
    Bytes& f(float v) {
        int bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return i(bits);
    }
    // Short strings only: one length byte.
    Bytes& s(const char* text) {
        b(int(std::strlen(text)));
        for (const char* p = text; *p; ++p)
            b(*p);
        return *this;
    }
    Bytes& add(const Bytes& other) {
        m_v.insert(m_v.end(), other.m_v.begin(), other.m_v.end());
        return *this;
    }
    const std::vector<BYTE>& v() const { return m_v; }
    size_t size() const { return m_v.size(); }

private:
    std::vector<BYTE> m_v;
};

// A component with one byte of own data; it asks to be told after loading.
class CDataProbe : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CDataProbe"; }
    void SaveData(CArchive& ar) override { ar << m_value; }
    // A probe read with this value cancels the engine's load progress.
    static constexpr BYTE kCancelValue = 0xCC;

    void LoadData(CArchive& ar, WORD /*version*/) override {
        ar >> m_value;
        RegisterWithSynth();
        CSynth* synth = GetSynth();
        if (m_value == kCancelValue && synth && synth->m_pLoadProgress)
            synth->m_pLoadProgress->m_cancelled = 1;
    }
    void AfterLoad() override { ++m_afterLoads; }
    void L2R_TriggerId(int /*id*/, int in) override { m_pushedAt.push_back(in); }

    BYTE m_value = 0;
    int m_afterLoads = 0;
    std::vector<int> m_pushedAt;
};

inline Bytes ProbeRecord(int x, int y, BYTE value) {
    return Bytes().w(533).b(x).b(y).s("").b(value);
}

// Type ids of the catalogue the tests use.
inline constexpr int kModuleInputId = 138; // Template module input
inline constexpr int kModuleOutputId = 139;
inline constexpr int kGlideId = 533; // stands for a component with own data
inline constexpr int kMidiInId = 144;
inline constexpr int kAsioInId = 158;
inline constexpr int kDirectSoundOutId = 169;
inline constexpr int kMidiToVoicesId = 365;
inline constexpr int kHostVoicesId = 486;
inline constexpr int kHostAudioOutId = 487;
inline constexpr int kHostAudioInId = 500;

// Option toggles the stream asked for: (component, option).
inline std::vector<std::pair<CInst*, int>>& Toggles() {
    static std::vector<std::pair<CInst*, int>> toggles;
    return toggles;
}

class StreamTest : public testing::Test {
protected:
    static constexpr const char* kProbeClasses[] = {
        "CInstGlide",        "CInstXMidiIn",  "CInstAsioIn", "CInstDirectSoundOut",
        "CInstMidiToVoices", "CInstTPVoices", "CInstTPOut",  "CInstTPIn"};

    void SetUp() override {
        FreeSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        for (const char* name : kProbeClasses)
            m_previous[name] = RegisterComponentClass(name, [](const ComponentCreateArgs& a) -> CInst* {
                return new CDataProbe(a.synth, a.parent, a.symbol, a.x, a.y);
            });
        CInstCustomContents::MidiInSelectorCalls calls;
        calls.isOptionSelected = [](CInst*, int) { return false; };
        calls.toggleOption = [](CInst* c, int option) { Toggles().emplace_back(c, option); };
        m_previousCalls = CInstCustomContents::SetMidiInSelectorCalls(calls);
        Toggles().clear();
        m_synth = std::make_unique<CSynth>();
    }
    void TearDown() override {
        m_kept.clear();
        m_synth.reset();
        CInstCustomContents::SetMidiInSelectorCalls(m_previousCalls);
        for (auto& [name, fns] : m_previous)
            RegisterComponentClass(name.c_str(), fns.create, fns.setMode);
        CInstCustom::SetInstanceFactory(m_previousFactory);
        FreeSymbolTables();
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }

    template <class T = CInst> T* Add(CInstCustom* module, int typeId, int x = 0, int y = 0) {
        CInst* c = module->CreateInstance(module->GetSynth(), module, WORD(typeId), BYTE(x), BYTE(y));
        EXPECT_NE(c, nullptr) << "type " << typeId;
        module->GetContents()->AddInst(c);
        return static_cast<T*>(c);
    }
    CInstCustom* AddModule(CInstCustom* parent, int x = 20, int y = 20) {
        return Add<CInstCustom>(parent, kModuleTypeId, x, y);
    }
    CDataProbe* AddProbe(CInstCustom* module, int x, int y, BYTE value) {
        auto* p = Add<CDataProbe>(module, kGlideId, x, y);
        p->m_value = value;
        return p;
    }
    // As the editor links: both ends attached, the link listed, both ends told.
    CLink* Link(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(module);
        link->SetOutput(from->GetOutput(out));
        link->SetInput(to->GetInput(in));
        module->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }

    static std::vector<BYTE> Save(CInst* c) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        c->Save(ar);
        return file.Data();
    }
    static std::vector<BYTE> SaveContents(CInstCustom* module) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        module->GetContents()->Save(ar);
        return file.Data();
    }
    // A module record read under the root (with the engine) or free-standing (without); it joins
    // the root's contents or the test's keep.
    CInstCustom* Read(const std::vector<BYTE>& bytes, WORD version, bool withEngine = true,
                      CString* error = nullptr, ULONGLONG* left = nullptr) {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        CString why;
        CInstCustom* m = ReadModuleRecord(ar, version, withEngine ? m_synth.get() : nullptr,
                                          withEngine ? Root() : nullptr, why);
        if (error)
            *error = why;
        else
            EXPECT_TRUE(why.IsEmpty()) << why.GetString();
        if (left)
            *left = ar.Remaining();
        if (m && withEngine)
            Root()->GetContents()->AddInst(m);
        else if (m)
            m_kept.emplace_back(m);
        return m;
    }

    std::unique_ptr<CSynth> m_synth;
    std::vector<std::unique_ptr<CInstCustom>> m_kept;
    std::map<std::string, ComponentClassFns> m_previous;
    CInstCustomContents::MidiInSelectorCalls m_previousCalls;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

} // namespace streamtest
