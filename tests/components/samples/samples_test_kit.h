// A kit for the memory buffer tests: the value test engine with the samples classes, a source
// of set Mems and Mem arrays, and a reader that writes down what it is told.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/samples/mem.h"
#include "components/samples/samples_components.h"
#include "components/value/value_test_kit.h"
#include "platform/arena/arena.h"

namespace samplestest {

using valuetest::CPushProbe;
using valuetest::CValueSource;

// A value source whose outputs also answer a set Mem and a set Mem array.
class CMemSource : public CValueSource {
public:
    using CValueSource::CValueSource;
    const char* GetRuntimeClassName() const override { return "CMemSource"; }
    Mem* R2L_GetMem(int, int) override { return m_pMem; }
    MemArray* R2L_GetMemArray(int, int) override { return m_pArray; }

    Mem* m_pMem = nullptr;
    MemArray* m_pArray = nullptr;
};

// One shared record of what happened, in order.
struct EventLog {
    std::vector<std::string> events;
    std::vector<size_t> arenaBytes; // arena bytes in use at each event
    void Add(const std::string& what) {
        events.push_back(what);
        arenaBytes.push_back(ArenaBytesInUse());
    }
};

// A reader of a class no table knows: registers where it is told to and writes down each
// MemDeleted; an action may run while it is told.
class CRecordingReader : public CInst, public CMemReader {
public:
    CRecordingReader(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInst(synth, parent, symbol, x, y) {}
    ~CRecordingReader() override {
        for (Mem* mem : m_held)
            mem->RemoveReader(this);
    }
    const char* GetRuntimeClassName() const override { return "CRecordingReader"; }
    void Hold(Mem* mem) {
        mem->AddReader(this);
        m_held.push_back(mem);
    }
    // Unregisters without being told.
    void Drop(Mem* mem) {
        mem->RemoveReader(this);
        std::erase(m_held, mem);
    }
    void MemDeleted(Mem* mem) override {
        m_told.push_back(mem);
        if (m_log)
            m_log->Add(m_name + " told");
        std::erase(m_held, mem);
        if (m_onTold)
            m_onTold(mem);
    }

    std::vector<Mem*> m_told;
    std::vector<Mem*> m_held;
    EventLog* m_log = nullptr;
    std::string m_name = "reader";
    std::function<void(Mem*)> m_onTold;
};

class SamplesTest : public valuetest::ValueTest {
protected:
    void SetUp() override {
        valuetest::ValueTest::SetUp();
        RegisterSamplesComponents();
    }

    CMemSource* AddMemSource(std::initializer_list<int> outputs) {
        return AddDirect<CMemSource>({}, outputs);
    }
    CRecordingReader* AddReader() { return AddDirect<CRecordingReader>({}, {}); }
    // A probe on the component's outputs, linked one to one; earlier pushes forgotten.
    CPushProbe* Probe(CInst* c, std::initializer_list<int> types) {
        CPushProbe* probe = AddProbe(types);
        for (int i = 0; i < int(types.size()); ++i)
            Link(c, i, probe, i);
        probe->m_pushes.clear();
        return probe;
    }
    // Pulls the Mem of the component's output 0.
    static Mem* MemOf(CInst* c, int out = 0) { return c->R2L_GetMem(0, out); }
};

} // namespace samplestest
