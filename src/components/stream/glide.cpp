/*
 * Smooths stream values by moving them towards their target in straight lines, and wraps that
 * glide in two components that take a duration in milliseconds. Each wrapper runs a module holding
 * a Glide and an integer holder. When the duration or the sample rate changes, the wrapper
 * converts milliseconds to samples and sends the count through the holder to the Glide's second
 * input. The signal itself runs through the Glide's generated code, not through these methods. The
 * module is built in code at registration and served as a resource.
 */
#include "components/stream/glide.h"

#include <algorithm>
#include <memory>

#include "catalogue/component_factory.h"
#include "components/gui/controls/value_holders.h"
#include "components/stream/shared_code.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/module_io.h"
#include "model/pseudo_connector.h"
#include "model/symbol_table.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/resources.h"

namespace {

constexpr int kGlideType = 533;
constexpr int kIntHolderType = 29;
constexpr WORD kModuleSymbolId = 1;
constexpr WORD kModuleInputType = 138;
constexpr WORD kModuleOutputType = 139;
constexpr int kStreamConnector = 39;
constexpr int kIntConnector = 3;
constexpr int kDurationInput = 1;
constexpr float kDefaultMs = 40.0f;

// One code block for all Glides, as their text is the same; the constructor has it built only when
// there is an engine.
CCode* g_glideCode = nullptr;

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

} // namespace

// ---- Glide -------------------------------------------------------------------------------------

CString CInstGlide::Text() {
    // A changed input sets cnt to in1 if cnt is above 0; otherwise cnt drops by 128, but not below
    // 1. While cnt is above 1, step is (in - out) / cnt; at 1 the step is 0 and the output takes
    // the input at once. So the first plan, with cnt 0, jumps to the input. A length of 256 takes
    // two blocks: the difference / 256, then the rest / 128, which lands on the input.
    static const char* const statements[] = {
        "float retri=0;", "float cnt=0;", "float prevIn=0;", "float step=0;", "float F0=0;", "float F1=1;",
        "float F128=128;",
        // Plan on every 128th sample: a new input restarts the full length.
        "movaps xmm7,out0;", "mov eax,ecx;", "and eax,127;", "cmp eax,0;", "jnz endCalcStep;",
        "movaps xmm0,cnt;", "movaps xmm2,xmm0;", "movaps xmm3,xmm0;", "subps xmm0,F128;", "movaps xmm6,in0;",
        "movaps xmm1,prevIn;", "cmpps xmm1,xmm6,4;", "movaps xmm4,in1;", "addps xmm4,F128;",
        "cmpps xmm2,F0,6;", "subps xmm4,xmm3;", "andps xmm1,xmm2;", "andps xmm1,xmm4;", "addps xmm0,xmm1;",
        "maxps xmm0,F1;", "movaps cnt,xmm0;", "movaps xmm3,xmm0;", "cmpps xmm0,F1,6;", "movaps xmm4,xmm6;",
        "subps xmm6,xmm7; //in-out", "movaps xmm2,xmm6;", "divps xmm2,xmm3;", "andps xmm0,xmm2;",
        "movaps step,xmm0;", "movaps xmm2,xmm0;", "cmpps xmm0,F0,4;", "andps xmm7,xmm0;", "cmpps xmm2,F0,0;",
        "andps xmm2,xmm4;", "addps xmm7,xmm2;", "movaps out0,xmm7;", "movaps prevIn,xmm4;",
        "endCalcStep:", "addps xmm7,step;", "movaps out0,xmm7;"};
    CString t;
    for (const char* s : statements) {
        t += s;
        t += "\r\n";
    }
    return t;
}

CInstGlide::CInstGlide(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    m_codeText = Text();
    if (GetSynth())
        BuildSharedCode(&g_glideCode);
}

CString CInstGlide::GetHelpText() {
    return "Smoothes transitions between values.\nYou can set the transition time in samples";
}

void CInstGlide::ResetState() {
    ReleaseSharedCode(g_glideCode);
}

// ---- Glide length ------------------------------------------------------------------------------

int DezipGlideLength(double sampleRate, float ms) {
    // Zero stands for a duration left blank, so it cannot ask for an immediate jump.
    if (ms == 0.0f)
        ms = kDefaultMs;
    // 128000 is 1000 milliseconds times 128 samples. At 44100 Hz, 40 ms gives 13.78, cut to 13
    // blocks or 1664 samples; 2 ms gives 0.69 and so a length of 0, at which the Glide takes each
    // new input without a slope.
    const float blocks = float(sampleRate * double(ms) / 128000.0);
    // A duration beyond any int (or not a number) is limited instead of overflowing the conversion.
    constexpr int kMaxBlocks = 0x7FFFFFFF / 128;
    if (blocks != blocks)
        return 0;
    // The limit is 16777215 blocks, which a float holds exactly; times 128 it still fits an int.
    // Whole blocks matter because the Glide's last plan then has exactly 128 samples left and ends
    // on the input.
    const float limited = std::clamp(blocks, -float(kMaxBlocks), float(kMaxBlocks));
    return int(limited) * 128;
}

void SetDezipGlideLength(CInst* owner, CInstCustom* module, int durationInput) {
    CSynth* synth = owner ? owner->GetSynth() : nullptr;
    if (!synth || !module)
        return;
    float ms = 0.0f;
    // An owner without a duration connector keeps 0 and so gets the default length.
    if (durationInput < owner->GetInputCount())
        ms = owner->GetInput(durationInput)->R2L_GetFloat(owner->NextTriggerId());
    const int length = DezipGlideLength(synth->GetSampleRate(), ms);
    // The search is by type, so the holder that feeds the Glide must be the first one found in the
    // module.
    auto* holder = dynamic_cast<CInstEditBase*>(module->FindInstByType(kIntHolderType));
    if (!holder)
        return;
    holder->m_text.Format("%d", length);
    holder->SendValue();
}

// ---- Dezipper ----------------------------------------------------------------------------------

CInstDezip::CInstDezip(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    if (!GetSynth())
        return;
    m_pModule = LoadModuleFromResource(kModuleResource, GetSynth());
    m_pGlide = m_pModule ? m_pModule->FindInstByType(kGlideType) : nullptr;
    // Without a Glide (or one without the connectors to share) we keep our own connectors.
    if (m_pGlide)
        m_lent = LendConnectors(this, m_pGlide);
    // Must come after the module is loaded, since Register sends the first glide length into it.
    Register();
    RegisterWithModule();
}

CInstDezip::~CInstDezip() {
    // The shared connectors belong to the Glide, which the module deletes.
    if (m_lent)
        ReclaimConnectors(this);
    delete m_pModule;
    // Cleared so that a later length update finds no module and returns.
    m_pModule = nullptr;
    m_pGlide = nullptr;
    if (!IsEngineClosing()) {
        Unregister();
        UnregisterFromModule();
    }
}

CString CInstDezip::GetHelpText() {
    return "Removes zipper noise by smoothing transitions between float values.\nYou can set the transition "
           "time in millisecs or leave blank for default or 40ms";
}

void CInstDezip::UpdateGlideLength() {
    SetDezipGlideLength(this, m_pModule, kDurationInput);
}

void CInstDezip::L2R_TriggerId(int, int in) {
    if (in == kDurationInput)
        UpdateGlideLength();
}

// The length is counted in samples, so the same duration needs a new one: 40 ms is 1664 samples at
// 44100 Hz and 1920 at 48000 Hz.
void CInstDezip::SampleRateChanged() {
    UpdateGlideLength();
}

void CInstDezip::Register() {
    if (CSynth* synth = GetSynth())
        synth->AddSampleRateListener(this);
    UpdateGlideLength();
}

void CInstDezip::Unregister() {
    if (CSynth* synth = GetSynth())
        synth->RemoveSampleRateListener(this);
}

// ---- De-zipper ---------------------------------------------------------------------------------

CInstDezip2::CInstDezip2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCustomPrimitive(synth, parent, symbol, x, y, kModuleResource) {
    if (CSynth* s = GetSynth()) {
        s->AddSampleRateListener(this);
        UpdateGlideLength();
    }
}

CInstDezip2::~CInstDezip2() {
    if (!IsEngineClosing())
        if (CSynth* synth = GetSynth())
            synth->RemoveSampleRateListener(this);
}

CString CInstDezip2::GetHelpText() {
    return "Removes zipper noise by smoothing transitions between float values.\nYou can set the transition "
           "time in millisecs or leave blank for default or 40ms";
}

// This component is itself the module, so it is both the owner of the duration input and the place
// where the holder is searched.
void CInstDezip2::UpdateGlideLength() {
    SetDezipGlideLength(this, this, kDurationInput);
}

// Values at the duration set the length; nothing goes into the module.
void CInstDezip2::L2R_TriggerId(int, int in) {
    if (in == kDurationInput)
        UpdateGlideLength();
}

void CInstDezip2::SampleRateChanged() {
    UpdateGlideLength();
}

void CInstDezip2::AfterLoad() {
    CInstCustomPrimitive::AfterLoad();
    // The built-in module's holder starts at 1000 samples; this puts in the length for the actual
    // duration and rate.
    UpdateGlideLength();
}

void CInstDezip2::Register() {
    CInstCustomPrimitive::Register();
    if (CSynth* synth = GetSynth())
        synth->AddSampleRateListener(this);
    UpdateGlideLength();
}

void CInstDezip2::Unregister() {
    if (CSynth* synth = GetSynth())
        synth->RemoveSampleRateListener(this);
    CInstCustomPrimitive::Unregister();
}

// ---- The built-in module -----------------------------------------------------------------------

namespace {

CInst* AddTo(CInstCustom* module, WORD typeId, BYTE x, BYTE y) {
    CInst* c = module->CreateInstance(nullptr, module, typeId, x, y);
    if (!c)
        throw CArchiveException(CArchiveException::badClass, "De-zipper module: a component type is missing");
    module->GetContents()->AddInst(c);
    return c;
}

void LinkIn(CInstCustom* module, CInst* from, int out, CInst* to, int in) {
    auto* link = new CLink(module);
    link->SetOutput(from->GetOutput(out));
    link->SetInput(to->GetInput(in));
    module->GetContents()->AddLink(link);
    // Both ends are told last, when the link is complete and in the module, so that their
    // reactions see it whole.
    link->GetOutput()->LinksChanged();
    link->GetInput()->LinksChanged();
}

// The entries hold bare pointers into these vectors, so a vector must not change once its entry is
// made.
std::vector<BYTE> g_dezipResource[2];
ResourceEntry g_dezipEntries[2];

} // namespace

std::vector<BYTE> MakeDezipModuleResource() {
    auto module = std::make_unique<CInstCustom>(nullptr, nullptr, GetSymbolById(kModuleSymbolId), 0, 0);
    CInstCustom* m = module.get();
    m->m_caption.Empty();
    m->m_fZoom = 8.0f;
    CInst* glide = AddTo(m, kGlideType, 43, 13);
    auto* holder = dynamic_cast<CInstEditInt*>(AddTo(m, kIntHolderType, 31, 28));
    if (!holder)
        throw CArchiveException(CArchiveException::badClass, "De-zipper module: the Int holder is missing");
    holder->m_width = 10.0f;
    holder->m_value = 1000;
    holder->m_text = "1000";
    CInst* in = AddTo(m, kModuleInputType, 12, 15);
    in->SetOutputType(0, kStreamConnector);
    CInst* out = AddTo(m, kModuleOutputType, 63, 15);
    out->SetInputType(0, kStreamConnector);
    // Left unlinked inside the module: SetDezipGlideLength reads its value from outside and passes
    // the length in through the holder. kDurationInput counts on this being the second input.
    CInst* duration = AddTo(m, kModuleInputType, 12, 21);
    duration->SetOutputType(0, kIntConnector);
    LinkIn(m, holder, 0, glide, 1);
    LinkIn(m, in, 0, glide, 0);
    LinkIn(m, glide, 0, out, 0);
    m->ArrangeConnectors();
    return MakeModuleResource(m);
}

void RegisterDezipModuleResources() {
    const WORD names[2] = {CInstDezip::kModuleResource, CInstDezip2::kModuleResource};
    for (int i = 0; i < 2; ++i) {
        // A resource already present is kept, so a second call adds nothing.
        if (!FindResourceData(names[i], kModuleResourceType).empty())
            continue;
        try {
            g_dezipResource[i] = MakeDezipModuleResource();
        } catch (const std::exception& e) {
            // Without the resource the dezippers' modules stay empty and they pass nothing.
            AfxMessageBox(e.what(), MB_OK);
            continue;
        }
        g_dezipEntries[i] = {names[i], kModuleResourceType, g_dezipResource[i].data(),
                             g_dezipResource[i].size()};
        RegisterResources(std::span<const ResourceEntry>(&g_dezipEntries[i], 1));
    }
}

void RegisterGlideComponents() {
    RegisterComponentClass("CInstGlide", &Create<CInstGlide>);
    RegisterComponentClass("CInstDezip", &Create<CInstDezip>);
    RegisterComponentClass("CInstDezip2", &Create<CInstDezip2>);
    // Comes last because building the module creates a Glide by its type, which needs the class
    // registered.
    RegisterDezipModuleResources();
}
