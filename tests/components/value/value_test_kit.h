// A kit for value component tests: a real engine and factory with the value classes, a source
// whose outputs answer set values of every kind and count the pulls per id, and a probe that
// records every push it receives and pulls through its inputs.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "catalogue/component_factory.h"
#include "components/value/value_components.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/float_buffer.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace valuetest {

// Outputs of chosen types; every output answers every kind of pull with the values set here.
class CValueSource : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CValueSource"; }

    float R2L_GetFloat(int id, int) override { return Count(id), m_float; }
    int R2L_GetInt(int id, int) override { return Count(id), m_int; }
    bool R2L_GetBoolean(int id, int) override { return Count(id), m_bool; }
    CString R2L_GetString(int id, int, int) override { return Count(id), m_text; }
    std::vector<float>* R2L_GetFloatArray(int id, int) override { return Count(id), &m_floats; }
    std::vector<int>* R2L_GetIntArray(int id, int) override { return Count(id), &m_ints; }
    std::vector<CString>* R2L_GetStringArray(int id, int) override { return Count(id), &m_strings; }
    CFloatBuffer* R2L_GetGraph(int id, int) override { return Count(id), m_graph.get(); }

    // Sends output out with the id, as a component whose value changed.
    void Send(int id, int out = 0) { GetOutput(out)->L2R_TriggerId(id); }
    void SetGraph(std::initializer_list<float> values) {
        m_graph = std::make_unique<CFloatBuffer>(int(values.size()));
        int i = 0;
        for (float v : values)
            m_graph->m_data[i++] = v;
    }
    int PullsWith(int id) const {
        auto it = m_pulls.find(id);
        return it == m_pulls.end() ? 0 : it->second;
    }
    int TotalPulls() const {
        int n = 0;
        for (const auto& p : m_pulls)
            n += p.second;
        return n;
    }

    float m_float = 0.0f;
    int m_int = 0;
    bool m_bool = false;
    CString m_text;
    std::vector<float> m_floats;
    std::vector<int> m_ints;
    std::vector<CString> m_strings;
    std::unique_ptr<CFloatBuffer> m_graph;
    std::map<int, int> m_pulls; // pulls per trigger id

private:
    void Count(int id) { ++m_pulls[id]; }
};

// Inputs of chosen types; writes down every push and pulls through its inputs on request.
class CPushProbe : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CPushProbe"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override {
        m_pushes.emplace_back(id, in);
        if (m_onPush)
            m_onPush(id, in);
        if (m_pullFloatOnPush)
            m_pulledFloats.push_back(GetInput(in)->R2L_GetFloat(id));
    }

    float Float(int id, int in = 0) { return GetInput(in)->R2L_GetFloat(id); }
    int Int(int id, int in = 0) { return GetInput(in)->R2L_GetInt(id); }
    bool Boolean(int id, int in = 0) { return GetInput(in)->R2L_GetBoolean(id); }
    CString String(int id, int in = 0) { return GetInput(in)->R2L_GetString(id); }
    CFloatBuffer* Graph(int id, int in = 0) { return GetInput(in)->R2L_GetGraph(id); }
    std::vector<int> PushIds() const {
        std::vector<int> ids;
        for (const auto& p : m_pushes)
            ids.push_back(p.first);
        return ids;
    }

    std::vector<std::pair<int, int>> m_pushes;    // (trigger id, input)
    std::function<void(int id, int in)> m_onPush; // called on each push
    bool m_pullFloatOnPush = false;               // pull the pushed input as a float on each push
    std::vector<float> m_pulledFloats;
};

class ValueTest : public testing::Test {
protected:
    void SetUp() override {
        FreeSymbolTables();
        m_previousFactory = CInstCustom::SetInstanceFactory(nullptr);
        InitCatalogue();
        InitSymbolTables();
        RegisterValueComponents();
        m_synth = std::make_unique<CSynth>();
    }
    void TearDown() override {
        m_synth.reset();
        m_symbols.clear();
        CInstCustom::SetInstanceFactory(m_previousFactory);
        FreeSymbolTables();
    }

    CInstCustom* Root() { return m_synth->m_pRootModule; }

    // A component of the type id made by the factory, in the root module.
    template <class T = CInst> T* Add(int typeId) {
        CInst* c = Root()->CreateInstance(m_synth.get(), Root(), WORD(typeId), 0, 0);
        EXPECT_NE(c, nullptr) << "type " << typeId;
        if (c)
            Root()->GetContents()->AddInst(c);
        return static_cast<T*>(c);
    }
    // A component made directly on a symbol of the given connectors (no factory entry).
    template <class T> T* AddDirect(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
        CSymbol* symbol = MakeSymbol(inputs, outputs);
        auto* c = new T(m_synth.get(), Root(), symbol, 0, 0);
        Root()->GetContents()->AddInst(c);
        return c;
    }
    CValueSource* AddSource(std::initializer_list<int> outputs = {ctFloat}) {
        return AddDirect<CValueSource>({}, outputs);
    }
    CPushProbe* AddProbe(std::initializer_list<int> inputs = {ctFloat}) {
        return AddDirect<CPushProbe>(inputs, {});
    }

    // As the editor links: both ends attached, the link listed, both ends told.
    CLink* Link(CInst* from, int out, CInst* to, int in) {
        auto* link = new CLink(Root());
        link->SetOutput(from->GetOutput(out));
        link->SetInput(to->GetInput(in));
        Root()->GetContents()->AddLink(link);
        link->GetOutput()->LinksChanged();
        link->GetInput()->LinksChanged();
        return link;
    }
    // As the editor deletes a link: both ends cut, both told.
    void Unlink(CLink* link) {
        CInstOutput* out = link->GetOutput();
        CInstInput* in = link->GetInput();
        link->SetOutput(nullptr);
        link->SetInput(nullptr);
        Root()->GetContents()->RemoveLink(link);
        delete link;
        out->LinksChanged();
        in->LinksChanged();
    }
    int NextId() { return m_synth->NextTriggerId(); }

    // A component with one source linked to each input and a probe on output 0.
    struct Rig {
        CInst* c = nullptr;
        std::vector<CValueSource*> in;
        CPushProbe* out = nullptr;
    };
    // sourceTypes: the output type of the source of each input; probeType: the probe's input.
    Rig Wire(CInst* c, std::initializer_list<int> sourceTypes, int probeType) {
        Rig rig;
        rig.c = c;
        int i = 0;
        for (int type : sourceTypes) {
            CValueSource* s = AddSource({type});
            Link(s, 0, c, i++);
            rig.in.push_back(s);
        }
        rig.out = AddProbe({probeType});
        Link(c, 0, rig.out, 0);
        rig.out->m_pushes.clear();
        return rig;
    }
    Rig Wire(int typeId, std::initializer_list<int> sourceTypes, int probeType) {
        return Wire(Add(typeId), sourceTypes, probeType);
    }

    CSymbol* MakeSymbol(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
        auto symbol = std::make_unique<CSymbol>();
        float y = 1.0f;
        for (int type : inputs)
            symbol->AddInput(type, 0.0f, y++, "");
        y = 1.0f;
        for (int type : outputs)
            symbol->AddOutput(type, 4.0f, y++, "");
        m_symbols.push_back(std::move(symbol));
        return m_symbols.back().get();
    }

    std::unique_ptr<CSynth> m_synth;
    std::vector<std::unique_ptr<CSymbol>> m_symbols;
    CInstCustom::InstanceFactory m_previousFactory = nullptr;
};

} // namespace valuetest
