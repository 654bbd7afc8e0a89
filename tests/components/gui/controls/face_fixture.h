// The face controls in an offscreen schematic window, and helpers shared by their tests: the
// saved record, and a compile of the sections feeding a Poly sink into a voice group.
#pragma once
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "asm/code.h"
#include "asm/code_var.h"
#include "common/code_buffer.h"
#include "components/gui/controls/drag_shape.h"
#include "components/gui/controls/slider.h"
#include "editor/editor_fixture.h"
#include "engine/comp.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "model/connector_types.h"
#include "model/inst_input.h"
#include "platform/arena/trampoline.h"
#include "platform/base/archive.h"

namespace facetest {

using moduletest::CProbe;
using moduletest::Symbols;

inline std::vector<BYTE> SaveRecord(CInst* c) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveData(ar);
    ar.Flush();
    return file.Data();
}

inline void LoadRecord(CInst* c, const std::vector<BYTE>& bytes) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, 108);
}

template <class... F> std::vector<BYTE> Floats(F... values) {
    std::vector<BYTE> bytes;
    for (float f : {float(values)...}) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&f);
        bytes.insert(bytes.end(), p, p + 4);
    }
    return bytes;
}

inline void SaveImage(gfx::Bitmap& b, const char* name) {
    const std::filesystem::path dir = std::filesystem::path(testenv::ArtefactDir()) / "face_controls";
    std::filesystem::create_directories(dir);
    b.Save((dir / (std::string(name) + ".png")).string());
}

// A program pair in arena code buffers, compiled from the sections feeding one Poly sink.
class CVoiceRun {
public:
    CVoiceRun(CSynth* synth, CInst* sink) : m_synth(synth) {
        m_inputs.Add(sink->GetInput(0));
        GrowCodeBuffer(&m_init, &m_initCapacity, 64000);
        GrowCodeBuffer(&m_main, &m_mainCapacity, 64000);
        Compile();
    }
    ~CVoiceRun() {
        delete m_process;
        FreeCodeBuffer(&m_init, &m_initCapacity);
        FreeCodeBuffer(&m_main, &m_mainCapacity);
    }
    // Offsets, a new group of the right size, every lane's data, both programs.
    void Compile() {
        const int pass = m_synth->NextTriggerId();
        const int end = CComp::AllocateOffsets(pass, &m_inputs, nullptr, nullptr);
        delete m_process;
        m_process = new CSoundProcess(m_synth, end);
        CComp::InitData(pass, &m_inputs, nullptr, m_process);
        m_synth->Lock();
        CComp::CompileAll(pass, &m_inputs, m_init, m_initCapacity, m_main, m_mainCapacity, m_process);
        m_synth->Unlock();
        RunCodeOnce(m_synth, m_init, m_process);
        m_sample = 0;
    }
    // Lane data of one lane again, as a new initialisation pass gives it.
    void InitLane(int lane) {
        auto* input = static_cast<CInstInput*>(m_inputs.GetAt(0));
        input->R2L_InitData(m_synth->NextTriggerId(), m_process, lane);
    }
    // One sample with the running counter in ecx.
    void Step() {
        CallRegs regs;
        regs.edi = Addr32(m_process->GetData());
        regs.ecx = std::uint32_t(m_sample++);
        CallCompiled(m_main, regs);
    }
    float* At(int offset, int lane) {
        return reinterpret_cast<float*>(m_process->GetData() + offset + 4 * lane);
    }
    float* Var(CInstDynBase2* c, const char* name, int lane) {
        CVar* v = c->GetCode() ? c->GetCode()->FindVar(name) : nullptr;
        return v ? At(v->m_nAddress, lane) : nullptr;
    }

    CSynth* m_synth;
    CPtrArray m_inputs;
    BYTE* m_init = nullptr;
    BYTE* m_main = nullptr;
    int m_initCapacity = 0;
    int m_mainCapacity = 0;
    CSoundProcess* m_process = nullptr;
    int m_sample = 0;
};

class FaceControlTest : public editortest::SchematicWndTest {
protected:
    static constexpr int kSlider = 71;
    static constexpr int kAdsr = 50;
    static constexpr int kSink = 320;

    void SetUp() override {
        SchematicWndTest::SetUp();
        MakeSymbol(kSlider, -1, ctPoly);
        MakeSymbol(kAdsr, ctView, ctPoly);
        MakeSymbol(kSink, ctPoly, -1);
    }
    template <class T> T* Make(int type, int x, int y, CInstCustom* module = nullptr) {
        module = module ? module : Root();
        auto* c = new T(m_synth.get(), module, Symbols()[type], BYTE(x), BYTE(y));
        module->GetContents()->AddInst(c);
        return c;
    }
    CInst* Sink(CInst* from) {
        auto* sink = new CInst(m_synth.get(), Root(), Symbols()[kSink], 0, 30);
        Root()->GetContents()->AddInst(sink);
        Link(Root(), from, 0, sink, 0);
        return sink;
    }
    // Grid point of the view (content) in client pixels at zoom 8.
    POINT At(float gx, float gy) {
        float ox = 0, oy = 0;
        Root()->GetViewOrigin(ox, oy);
        return POINT{LONG(gx * 8 - ox), LONG(gy * 8 - oy)};
    }
    // Drags the control's handle of that kind to a grid point of its picture, as the window's
    // captured moves do (window pixels, no graphics).
    void DragHandle(CInstGuiFaceControl* c, int kind, float gx, float gy) {
        for (CDragShape* s : c->m_shapes)
            if (s->m_kind == kind)
                c->m_pActiveShape = s;
        const float z = Root()->GetZoom();
        c->GuiMouseDrag((float(c->m_x) + 1 + gx) * z, (float(c->m_y) + 1 + gy) * z, nullptr, z);
        c->m_pActiveShape = nullptr;
    }
};

} // namespace facetest
