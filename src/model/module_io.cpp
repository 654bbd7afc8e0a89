/*
 * Carries connections across a module's boundary, with a component inside the module standing for
 * one connector on its box. Pulls (R2L) reaching an input component are handed to the module's
 * outer input at the same index, and pushes (L2R) reaching an output component go to the outer
 * output. The index ties the module's connector array to its list of these components, so
 * Disconnect and Reconnect change both together. The generic kinds can also take their type from
 * links, with m_adaptFlags recording how the type came about. The property variants answer from a
 * binding instead of an outer connector.
 */
#include "model/module_io.h"

#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/property_binding.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"

namespace {

// SaveData writes these numbers into saved modules, so changing one would change what existing
// data means.
constexpr int kPoly = 5;
constexpr int kMono = 6;
constexpr int kGraph = 10;
constexpr int kTemplate = 20;
constexpr int kFloatArray = 23;
constexpr int kPolyBoolean = 25;
constexpr int kMono4 = 28;
constexpr int kMonoBoolean = 31;
constexpr int kStream = 39;
constexpr int kStreamBoolean = 44;

// Only components with these two type ids save type data and adapt when their links change; the
// methods below test for them and leave the others alone.
constexpr int kModuleInputId = 138;
constexpr int kModuleOutputId = 139;

// Bits of m_adaptFlags, which are saved too. Setting a plain type gives 1, a stream 3 and a
// boolean stream 5, while a template gives 0. A type learnt from a link adds only its adaptation
// bit, without kTyped.
constexpr BYTE kTyped = 1;
constexpr BYTE kStreamAdapted = 2;
constexpr BYTE kBoolStreamAdapted = 4;

// Guards answers from links: neither 0 nor the template type tells a connector anything it could
// adopt.
bool IsConcrete(int type) {
    return type != 0 && type != kTemplate;
}

// The adaptation bit a type learnt from a link brings.
BYTE AdaptBitsOf(int type) {
    // A learnt Poly, Mono or Mono4 counts as a stream type and its boolean counterpart as a
    // boolean stream. Other types, such as a float array, add no bit.
    if (type == kStream || type == kPoly || type == kMono || type == kMono4)
        return kStreamAdapted;
    if (type == kStreamBoolean || type == kPolyBoolean || type == kMonoBoolean)
        return kBoolStreamAdapted;
    return 0;
}

// A component without a symbol gives 0, which matches neither the generic ids nor an entry in the
// name table.
int TypeIdOf(const CInst* inst) {
    return inst->m_pSymbol ? inst->m_pSymbol->m_typeId : 0;
}

// Type names of the module input and output components by their connector type.
struct IoName {
    // Pairs the input and output component of one kind, so that both GetTypeName methods can
    // search the same table, each by its own id.
    int inputId, outputId;
    const char* inputName;
    const char* outputName;
};
constexpr IoName kIoNames[] = {
    {2, 4, "String In", "String Out"},
    {3, 5, "Float In", "Float Out"},
    {23, 24, "Poly In", "Poly Out"},
    {60, 61, "View In", "View Out"},
    {73, 74, "MIDI In", "MIDI Out"},
    {75, 76, "Mono In", "Mono Out"},
    {80, 81, "Colour In", "Colour Out"},
    {82, 83, "Area In", "Area Out"},
    {91, 92, "Int In", "Int Out"},
    {112, 113, "Trigger In", "Trigger Out"},
    {114, 115, "Bitmap In", "Bitmap Out"},
    {122, 123, "Pointer In", "Pointer Out"},
    {135, 136, "", ""},
    {138, 139, "Module Input", "Module Output"},
};

// Removes the first occurrence of an object from an array; its position or -1.
int RemoveFrom(CObArray& array, CObject* o, int hint) {
    // The hint is where the object is expected. It is checked against the actual entry first, so a
    // stale index falls through to the search and never removes a neighbour.
    if (hint >= 0 && hint < array.GetSize() && array.GetAt(hint) == o) {
        array.RemoveAt(hint);
        return hint;
    }
    for (int i = 0; i < array.GetSize(); ++i)
        if (array.GetAt(i) == o) {
            array.RemoveAt(i);
            return i;
        }
    return -1;
}

// An index outside the array, negative ones included, appends: with 2 entries left, index 5 puts
// the object at position 2. Reconnect thus works even if the array has shrunk meanwhile.
void InsertOrAppend(CObArray& array, int index, CObject* o) {
    if (index >= 0 && index < array.GetSize())
        array.InsertAt(index, o);
    else
        array.Add(o);
}

// Clears a dying component's entry in its module's list so that nothing points at it.
void ClearEntry(CObArray& array, CObject* o) {
    // Entries are set to null instead of being removed because the other components find their
    // connectors by index, and a removal would shift them. Readers of the list must expect null
    // entries.
    for (int i = 0; i < array.GetSize(); ++i)
        if (array.GetAt(i) == o)
            array.SetAt(i, nullptr);
}

// Builds a text such as "CInstAllIn::R2L_GetOffset> m_inIndex==-1" to report a call on a component
// that has no place on its module.
void ShowUnattached(const char* cls, const char* message, const char* field) {
    CString text;
    text.Format("%s::%s> %s==-1", cls, message, field);
    AfxMessageBox(text, MB_OK);
}

} // namespace

// ==== CInstCustomIn ===========================================================================

CInstCustomIn::CInstCustomIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

// Copes with both states: a disconnected component deletes the connector it holds, and one still
// in the module's list has its entry cleared.
CInstCustomIn::~CInstCustomIn() {
    // Held only between Disconnect and Reconnect; nothing else owns it then.
    delete m_pOuterConnector;
    m_pOuterConnector = nullptr;
    if (m_pParentInstCustom)
        ClearEntry(m_pParentInstCustom->m_moduleInputs, this);
}

// Gives null for a missing module, for the unattached index -1 and for an index past the end, so
// callers have to test the result.
CInstInput* CInstCustomIn::GetOuterInput() {
    CInstCustom* module = m_pParentInstCustom;
    if (!module || m_inIndex < 0 || m_inIndex >= module->GetInputCount())
        return nullptr;
    return module->GetInput(m_inIndex);
}

// Passes ownership to the caller. The destructor then has nothing to delete, and Reconnect no
// longer puts an outer connector back.
CInstInput* CInstCustomIn::ReleaseOuterConnector() {
    CInstInput* held = m_pOuterConnector;
    m_pOuterConnector = nullptr;
    return held;
}

// Takes this component and its outer connector off the module but leaves m_inIndex as it is, since
// Reconnect uses it to find the old place.
void CInstCustomIn::Disconnect() {
    CInst::Disconnect();
    CInstCustom* module = m_pParentInstCustom;
    // A held connector means that the component is already disconnected; a second pass would take
    // away whichever input had moved into its index.
    if (m_inIndex == -1 || !module || m_pOuterConnector)
        return;
    CInstInput* outer = GetOuterInput();
    if (!outer)
        return;
    // Ownership is taken before the connector leaves m_inputs, because after that the module no
    // longer holds it.
    m_pOuterConnector = outer;
    outer->DetachLinks();
    // Both lists lose their entry together; if only one did, later components would be matched
    // with the wrong connectors.
    RemoveFrom(module->m_moduleInputs, this, m_inIndex);
    RemoveFrom(module->m_inputs, outer, m_inIndex);
    module->ArrangeConnectors();
}

// Reverses Disconnect. The outer connector and this component go back at the same index, the
// module arranges its connectors, and only then are the outer links attached again.
void CInstCustomIn::Reconnect() {
    CInstCustom* module = m_pParentInstCustom;
    if (m_inIndex != -1 && m_pOuterConnector && module) {
        CInstInput* outer = m_pOuterConnector;
        InsertOrAppend(module->m_inputs, m_inIndex, outer);
        InsertOrAppend(module->m_moduleInputs, m_inIndex, this);
        // The module owns it again.
        m_pOuterConnector = nullptr;
        module->ArrangeConnectors();
        outer->ReattachLinks();
    }
    // The inner links come back even when no outer connector was held, for instance on an
    // unattached component.
    for (int i = 0; i < GetOutputCount(); ++i)
        GetOutput(i)->ReattachLinks();
}

// ==== CInstAllIn ==============================================================================

CInstAllIn::CInstAllIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCustomIn(synth, parent, symbol, x, y) {}

// Used by the pulls below. Index -1 is reported to the user, whereas a missing module or an index
// past the end quietly gives null.
CInstInput* CInstAllIn::Outer(const char* message) {
    if (m_inIndex == -1) {
        ShowUnattached("CInstAllIn", message, "m_inIndex");
        return nullptr;
    }
    return GetOuterInput();
}

// Sets the requested type and returns the one really used, which can differ: a request for the
// template type becomes whatever concrete type the links answer. If they answer Poly (5), the
// output becomes 5 and 5 is returned, while the flags stay 0.
int CInstAllIn::SetOutputType(int out, int type) {
    // The flags follow the request, not the answer of the links looked up below, so a template
    // that adopts a type still counts as untyped.
    m_adaptFlags = type != kTemplate ? kTyped : 0;
    if (type == kStream)
        m_adaptFlags = kTyped | kStreamAdapted;
    else if (type == kStreamBoolean)
        m_adaptFlags = kTyped | kBoolStreamAdapted;

    CInstOutput* output = out >= 0 && out < GetOutputCount() ? GetOutput(out) : nullptr;
    if (type == kTemplate && out == 0 && output) {
        // The links have to be asked before the base class sets the type, because the answer
        // replaces the type that it will be given.
        const int asked = output->L2R_QueryResult(NextTriggerId());
        if (IsConcrete(asked))
            type = asked;
    }
    CInst::SetOutputType(out, type);
    if ((type == kStream || type == kStreamBoolean) && out == 0 && output) {
        // Relinking lets the components to the right settle on a narrower type. The plain stream
        // type is passed to the outer side only if the output still has it afterwards, so a type
        // settled during the relink is not overwritten.
        output->L2R_ReLink(NextTriggerId());
        if (output->GetType() == type)
            if (CInstInput* outer = GetOuterInput())
                outer->R2L_SetInOutType(NextTriggerId(), type);
    }
    // The module's own input types matter only when it sits inside another module; one without a
    // parent has nothing above it to update.
    if (m_inIndex != -1 && m_pParentInstCustom && m_pParentInstCustom->GetParent())
        m_pParentInstCustom->UpdateInputTypes();
    return type;
}

// An output that has learnt a type still accepts any other as long as it is untyped: type 5 with
// flags 0 gives true. An index out of range leaves only the flag test.
bool CInstAllIn::IsOutputAnyType(short out) {
    CInstOutput* output = out >= 0 && out < GetOutputCount() ? GetOutput(out) : nullptr;
    return (output && output->GetType() == kTemplate) || !IsTyped();
}

// Stays true after a stream has been narrowed by its links: an output of type Poly with flags 3 is
// still a stream.
bool CInstAllIn::IsOutputStream(short out) {
    CInstOutput* output = out >= 0 && out < GetOutputCount() ? GetOutput(out) : nullptr;
    return (output && output->GetType() == kStream) || IsStreamAdapted();
}

bool CInstAllIn::IsOutputBoolStream(short out) {
    CInstOutput* output = out >= 0 && out < GetOutputCount() ? GetOutput(out) : nullptr;
    return (output && output->GetType() == kStreamBoolean) || IsBoolStreamAdapted();
}

// Fixed means chosen outright, not adapted from a stream. Poly with flags 1 is fixed and Poly with
// flags 3 is not; kStream itself never counts.
bool CInstAllIn::HasFixedStreamType() {
    if (!IsTyped() || IsStreamAdapted() || GetOutputCount() < 1)
        return false;
    const int t = GetOutput(0)->GetType();
    return t == kPoly || t == kMono || t == kMono4;
}

// The boolean counterpart, with only two types to match because the constants have no boolean form
// of Mono4.
bool CInstAllIn::HasFixedBoolStreamType() {
    if (!IsTyped() || IsBoolStreamAdapted() || GetOutputCount() < 1)
        return false;
    const int t = GetOutput(0)->GetType();
    return t == kPolyBoolean || t == kMonoBoolean;
}

// Settles the type again after a link on the inner side was made or removed. A template tries to
// learn a type, an adapted stream without inner links goes back to its neutral stream type, and an
// untyped output becomes a template again once both sides are free.
void CInstAllIn::OutputLinksChanged(int out) {
    if (TypeIdOf(this) != kModuleInputId || out != 0 || GetOutputCount() < 1)
        return;
    CInstOutput* output = GetOutput(0);
    CInstCustom* module = m_pParentInstCustom;
    CInstInput* outer = module ? module->GetOuterInputOf(this) : nullptr;
    const bool innerLinked = output->GetLinkCount() > 0;
    if (output->GetType() == kTemplate) {
        const int t = output->L2R_QueryResult(NextTriggerId());
        if (IsConcrete(t)) {
            output->SetType(t);
            // The bit is added without kTyped, so learning Poly turns flags 0 into 2. The type is
            // in use but was not chosen outright.
            m_adaptFlags |= AdaptBitsOf(t);
        }
    } else if (IsStreamAdapted() && !innerLinked) {
        // With the last inner link gone nothing holds the narrowed type any more, so an output
        // that had become Poly (5) returns to kStream (39).
        output->SetType(kStream);
        if (outer) {
            // The outer connector takes the type itself and then passes it on to whatever feeds
            // the module.
            outer->SetType(kStream);
            outer->R2L_SetInOutType(NextTriggerId(), kStream);
        }
    } else if (IsBoolStreamAdapted() && !innerLinked) {
        output->SetType(kStreamBoolean);
        if (outer) {
            outer->SetType(kStreamBoolean);
            outer->R2L_SetInOutType(NextTriggerId(), kStreamBoolean);
        }
    } else if (!IsTyped() && !innerLinked && (!outer || outer->GetLinkCount() == 0)) {
        // Both sides must be free, since a link left on the outer input may still depend on the
        // learnt type.
        output->SetType(kTemplate);
        m_adaptFlags = 0;
    }
    // A non-null outer was found through the module, so module needs no test of its own here.
    if (outer && module->GetParent())
        module->UpdateInputTypes();
}

// Receives the type settled on the right and carries it outward. Only stream and boolean stream
// outputs follow; an output with another type ignores the call.
void CInstAllIn::R2L_SetInOutType(int id, int type, int out) {
    if (out < 0 || out >= GetOutputCount())
        return;
    CInstOutput* output = GetOutput(out);
    // A stream takes the type as given. A boolean stream translates it: Poly (5) becomes 25, Mono
    // (6) becomes 31, the two boolean types stay, and everything else falls back to 44.
    int newType;
    if (output->GetType() == kStream || IsStreamAdapted())
        newType = type;
    else if (output->GetType() == kStreamBoolean || IsBoolStreamAdapted())
        newType = type == kPolyBoolean || type == kMonoBoolean ? type
                  : type == kPoly                              ? kPolyBoolean
                  : type == kMono                              ? kMonoBoolean
                                                               : kStreamBoolean;
    else
        return;
    output->SetType(newType);
    // The id goes on unchanged because CInstAllOut::R2L_SetInOutType uses it to recognise a pass
    // that it has already handled.
    if (CInstInput* outer = GetOuterInput()) {
        outer->SetType(newType);
        outer->R2L_SetInOutType(id, newType);
    }
}

// The copy starts without the links that shaped the original, so an adapted type is set back to
// its neutral form: a stream narrowed to Poly gives a copy of type kStream. Untyped is tested
// first, so a learnt type is dropped in favour of the template.
CInst* CInstAllIn::Duplicate(CInstCustom* target) {
    CInst* copy = CInst::Duplicate(target);
    if (!copy)
        return nullptr;
    if (!IsTyped())
        copy->SetOutputType(0, kTemplate);
    else if (IsStreamAdapted())
        copy->SetOutputType(0, kStream);
    else if (IsBoolStreamAdapted())
        copy->SetOutputType(0, kStreamBoolean);
    return copy;
}

// The type is written as one byte here, whereas CInstAllOut writes a whole int. The order of type,
// flags and label must match LoadData.
void CInstAllIn::SaveData(CArchive& ar) {
    if (TypeIdOf(this) != kModuleInputId)
        return;
    const int type = GetOutputCount() > 0 ? GetOutput(0)->GetType() : 0;
    ar << BYTE(type) << m_adaptFlags << m_label;
}

// Sets the type directly on the connector; going through SetOutputType would overwrite the flags
// and question links while loading.
void CInstAllIn::LoadData(CArchive& ar, WORD version) {
    if (TypeIdOf(this) != kModuleInputId)
        return;
    BYTE type = 0;
    ar >> type;
    // Data before version 88 used number 10 for what is now 23, so it is translated on reading.
    if (version < 88 && type == kGraph)
        type = kFloatArray;
    if (GetOutputCount() > 0)
        GetOutput(0)->SetType(type);
    // Fields exist only from certain versions on: flags from 6, the label from 11. Reading one
    // from older data would consume bytes belonging to what follows.
    if (version >= 6) {
        ar >> m_adaptFlags;
        // Flags from before version 60 are reduced to typed or untyped, so a stored 3 loads as 1
        // and a stored 0 stays 0.
        if (version < 60 && m_adaptFlags != 0)
            m_adaptFlags = kTyped;
    }
    if (version >= 11)
        ar >> m_label;
}

// Looks up the symbol's type id among the input ids; an id outside the table gives an empty name.
CString CInstAllIn::GetTypeName() {
    const int id = TypeIdOf(this);
    for (const IoName& n : kIoNames)
        if (n.inputId == id)
            return n.inputName;
    return CString();
}

bool CInstAllIn::IsModuleInput(int) {
    return TypeIdOf(this) == kModuleInputId;
}

// ---- Pulls handed out ------------------------------------------------------------------------

#define OUTER_OR(name, fallback)                                                                             \
    CInstInput* outer = Outer(name);                                                                         \
    if (!outer)                                                                                              \
    return fallback

// The macro declares outer and returns early when there is none. Its fallback is left empty in
// void methods, and its last return is finished by the semicolon after the call. The trailing int
// names the component's own output and is dropped, since m_inIndex already selects the connector.
void CInstAllIn::R2L_AllocateOffsets(int id, int* offset, int) {
    OUTER_OR("R2L_AllocateOffsets", );
    outer->R2L_AllocateOffsets(id, offset);
}
// The bus forms differ only in passing the bus name along, so that the outer side can pick the
// member wanted.
void CInstAllIn::R2L_AllocateOffsets(CString bus, int id, int* offset, int) {
    OUTER_OR("R2L_AllocateOffsets", );
    outer->R2L_AllocateOffsets(bus, id, offset);
}
// The text, code and position are pointers to the caller's data, so the outside of the module
// continues writing in the same place as the inside.
void CInstAllIn::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int) {
    OUTER_OR("R2L_Compile", );
    outer->R2L_Compile(id, text, stage, code, pos);
}
void CInstAllIn::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int) {
    OUTER_OR("R2L_Compile", );
    outer->R2L_Compile(bus, id, text, stage, code, pos);
}
void CInstAllIn::R2L_InitData(int id, CPolySection* section, int) {
    OUTER_OR("R2L_InitData", );
    outer->R2L_InitData(id, section);
}
void CInstAllIn::R2L_InitData(int id, CSoundProcess* process, int value, int) {
    OUTER_OR("R2L_InitData", );
    outer->R2L_InitData(id, process, value);
}
void CInstAllIn::R2L_InitData(CString bus, int id, CSoundProcess* process, int value, int) {
    OUTER_OR("R2L_InitData", );
    outer->R2L_InitData(bus, id, process, value);
}
void CInstAllIn::R2L_InitSound(CString bus, int id, CSoundProcess* process, int) {
    OUTER_OR("R2L_InitSound", );
    outer->R2L_InitSound(bus, id, process);
}
int CInstAllIn::R2L_GetOffset(int) {
    OUTER_OR("R2L_GetOffset", 0);
    return outer->R2L_GetOffset();
}
int CInstAllIn::R2L_GetOffset(CString bus, int) {
    OUTER_OR("R2L_GetOffset", 0);
    return outer->R2L_GetOffset(bus);
}
void CInstAllIn::R2L_CaptureMouse(int id, CLink*, int) {
    OUTER_OR("R2L_Compile", );
    outer->R2L_CaptureMouse(id);
}
void CInstAllIn::R2L_ReleaseMouse(int id, int) {
    OUTER_OR("R2L_Compile", );
    outer->R2L_ReleaseMouse(id);
}
// An unattached input reads as zero after its report, so the caller still gets a usable number.
float CInstAllIn::R2L_GetFloat(int id, int) {
    OUTER_OR("R2L_GetFloat", 0.0f);
    return outer->R2L_GetFloat(id);
}
int CInstAllIn::R2L_GetInt(int id, int) {
    OUTER_OR("R2L_GetFloat", 0);
    return outer->R2L_GetInt(id);
}
// Only the id goes outward; both remaining ints are dropped.
CString CInstAllIn::R2L_GetString(int id, int, int) {
    OUTER_OR("R2L_GetString", CString());
    return outer->R2L_GetString(id);
}
// The pointer is passed on as the outer input gave it, with no copy made here. It is null when
// there is no outer connector, as with the other pointer pulls, so callers must test it.
Area* CInstAllIn::R2L_GetArea(int id, int) {
    OUTER_OR("R2L_GetArea", nullptr);
    return outer->R2L_GetArea(id);
}
gfx::ARGB* CInstAllIn::R2L_GetColor(int id, int) {
    OUTER_OR("R2L_GetColor", nullptr);
    return outer->R2L_GetColor(id);
}
// The zoom goes along because the outer side has to answer for the scale at which the component is
// being drawn.
gfx::Pen* CInstAllIn::R2L_GetPen(int id, float zoom, int) {
    OUTER_OR("R2L_GetPen", nullptr);
    return outer->R2L_GetPen(id, zoom);
}
bool CInstAllIn::R2L_GetBoolean(int id, int) {
    OUTER_OR("R2L_GetBoolean", false);
    return outer->R2L_GetBoolean(id);
}
gfx::Font* CInstAllIn::R2L_GetFont(int id, float zoom, int) {
    OUTER_OR("R2L_GetFloat", nullptr);
    return outer->R2L_GetFont(id, zoom);
}
CKvBitmap* CInstAllIn::R2L_GetKvBitmap(int id, int) {
    OUTER_OR("R2L_GetKvBitmap", nullptr);
    return outer->R2L_GetKvBitmap(id);
}
gfx::StringFormat* CInstAllIn::R2L_GetStringFormat(int id, int) {
    OUTER_OR("R2L_BusGetArea", nullptr);
    return outer->R2L_GetStringFormat(id);
}
CFloatBuffer* CInstAllIn::R2L_GetGraph(int id, int) {
    OUTER_OR("R2L_GetKvBitmap", nullptr);
    return outer->R2L_GetGraph(id);
}
float CInstAllIn::R2L_BusGetFloat(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetFloat", 0.0f);
    return outer->R2L_BusGetFloat(bus, id);
}
int CInstAllIn::R2L_BusGetInt(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetInt", 0);
    return outer->R2L_BusGetInt(bus, id);
}
CString CInstAllIn::R2L_BusGetString(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetString", CString());
    return outer->R2L_BusGetString(bus, id);
}
Area* CInstAllIn::R2L_BusGetArea(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetArea", nullptr);
    return outer->R2L_BusGetArea(bus, id);
}
gfx::ARGB* CInstAllIn::R2L_BusGetColor(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetArea", nullptr);
    return outer->R2L_BusGetColor(bus, id);
}
CFloatBuffer* CInstAllIn::R2L_BusGetGraph(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetArea", nullptr);
    return outer->R2L_BusGetGraph(bus, id);
}
gfx::Pen* CInstAllIn::R2L_BusGetPen(CString bus, int id, float zoom, int) {
    OUTER_OR("R2L_BusGetPen", nullptr);
    return outer->R2L_BusGetPen(bus, id, zoom);
}
bool CInstAllIn::R2L_GetVstCanDo(int id, CString text, int) {
    OUTER_OR("R2L_GetVstCanDo", false);
    return outer->R2L_GetVstCanDo(id, text);
}
CInstCustom* CInstAllIn::R2L_GetInstCustom(int id, int) {
    OUTER_OR("R2L_GetInstCustom", nullptr);
    return outer->R2L_GetInstCustom(id);
}
// Redraw requests travel leftwards like pulls: what is drawn inside asks for its repaint through
// the module's input.
void CInstAllIn::R2L_Redraw(int id, int) {
    OUTER_OR("R2L_GetFloat", );
    outer->R2L_Redraw(id);
}
void CInstAllIn::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    OUTER_OR("R2L_GetFloat", );
    outer->R2L_RedrawRegion(id, region);
}
void CInstAllIn::R2L_PresetChange(float value, CInstPresetBase* preset, int) {
    OUTER_OR("R2L_PresetChange", );
    outer->R2L_PresetChange(value, preset);
}
// When there is no outer connector the result is false and the four values are left untouched, so
// they may be read only after true.
bool CInstAllIn::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    OUTER_OR("R2L_GetWndArea", false);
    return outer->R2L_GetWndArea(id, x, y, w, h);
}
std::vector<gfx::Bitmap*>* CInstAllIn::R2L_GetBitmapArray(int id, int) {
    OUTER_OR("R2L_GetBitmapArray", nullptr);
    return outer->R2L_GetBitmapArray(id);
}
gfx::Bitmap* CInstAllIn::R2L_GetBitmap(int id, int) {
    OUTER_OR("R2L_GetBitmap", nullptr);
    return outer->R2L_GetBitmap(id);
}
std::vector<CString>* CInstAllIn::R2L_GetStringArray(int id, int) {
    OUTER_OR("R2L_GetStringArray", nullptr);
    return outer->R2L_GetStringArray(id);
}
std::vector<int>* CInstAllIn::R2L_GetIntArray(int id, int) {
    OUTER_OR("R2L_GetIntArray", nullptr);
    return outer->R2L_GetIntArray(id);
}
Mem* CInstAllIn::R2L_GetMem(int id, int) {
    OUTER_OR("R2L_GetMemArray", nullptr);
    return outer->R2L_GetMem(id);
}
std::vector<Mem*>* CInstAllIn::R2L_GetMemArray(int id, int) {
    OUTER_OR("R2L_GetMemArray", nullptr);
    return outer->R2L_GetMemArray(id);
}
std::vector<float>* CInstAllIn::R2L_GetFloatArray(int id, int) {
    OUTER_OR("R2L_GetFloatArray", nullptr);
    return outer->R2L_GetFloatArray(id);
}
Area* CInstAllIn::R2L_GetViewArea(int id, int) {
    OUTER_OR("R2L_GetViewArea", nullptr);
    return outer->R2L_GetViewArea(id);
}
CDatabase* CInstAllIn::R2L_GetDataBase(int id, int) {
    OUTER_OR("R2L_GetDataBase", nullptr);
    return outer->R2L_GetDataBase(id);
}
std::vector<float>* CInstAllIn::R2L_BusGetFloatArray(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetFloatArray", nullptr);
    return outer->R2L_BusGetFloatArray(bus, id);
}
std::vector<int>* CInstAllIn::R2L_BusGetIntArray(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetIntArray", nullptr);
    return outer->R2L_BusGetIntArray(bus, id);
}
std::vector<CString>* CInstAllIn::R2L_BusGetStringArray(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetStringArray", nullptr);
    return outer->R2L_BusGetStringArray(bus, id);
}
// Unlike R2L_SetInOutType, the bus form changes no type on this component or its outer connector
// itself; it just passes the type on.
void CInstAllIn::R2L_BusSetInOutType(CString bus, int id, int type, int) {
    OUTER_OR("R2L_BusSetInOutType", );
    outer->R2L_BusSetInOutType(bus, id, type);
}
CColourMatrix* CInstAllIn::R2L_GetColourMatrix(int id, int) {
    OUTER_OR("R2L_GetColor", nullptr);
    return outer->R2L_GetColourMatrix(id);
}
CColourMatrix* CInstAllIn::R2L_BusGetColourMatrix(CString bus, int id, int) {
    OUTER_OR("R2L_BusGetArea", nullptr);
    return outer->R2L_BusGetColourMatrix(bus, id);
}
void CInstAllIn::R2L_GetCompileInsts(int id, CPtrArray* list, int) {
    OUTER_OR("R2L_GetCompileInsts", );
    // The stream-section discovery goes on outside the module.
    outer->CollectUpstream(id, list);
}
void CInstAllIn::R2L_BusGetNames(int id, CStringArray* names, int) {
    OUTER_OR("R2L_BusGetNames", );
    outer->R2L_BusGetNames(id, names);
}
// This overload hands on a list where the other bus form hands on a single offset; the type of the
// third argument decides which one is called.
void CInstAllIn::R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int) {
    OUTER_OR("R2L_AllocateOffsets", );
    outer->R2L_AllocateOffsets(bus, id, list);
}

#undef OUTER_OR

// ==== CInstCustomOut ==========================================================================

CInstCustomOut::CInstCustomOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

// As on the input side, this frees an outer connector still held after Disconnect and clears the
// entry in the module's output list.
CInstCustomOut::~CInstCustomOut() {
    delete m_pOuterConnector;
    m_pOuterConnector = nullptr;
    if (m_pParentInstCustom)
        ClearEntry(m_pParentInstCustom->m_moduleOutputs, this);
}

// Null means no module, the unattached index -1 or an index past the end of the module's outputs.
CInstOutput* CInstCustomOut::GetOuterOutput() {
    CInstCustom* module = m_pParentInstCustom;
    if (!module || m_outIndex < 0 || m_outIndex >= module->GetOutputCount())
        return nullptr;
    return module->GetOutput(m_outIndex);
}

// The caller becomes the owner, and neither the destructor nor Reconnect touches the connector
// afterwards.
CInstOutput* CInstCustomOut::ReleaseOuterConnector() {
    CInstOutput* held = m_pOuterConnector;
    m_pOuterConnector = nullptr;
    return held;
}

// Mirrors the input side: m_outIndex is kept for Reconnect, and a connector already held makes a
// second call harmless to the remaining outputs.
void CInstCustomOut::Disconnect() {
    CInst::Disconnect();
    CInstCustom* module = m_pParentInstCustom;
    if (m_outIndex == -1 || !module || m_pOuterConnector)
        return;
    CInstOutput* outer = GetOuterOutput();
    if (!outer)
        return;
    // Held from here on, because the removal below ends the module's hold on it.
    m_pOuterConnector = outer;
    outer->DetachLinks();
    RemoveFrom(module->m_moduleOutputs, this, m_outIndex);
    RemoveFrom(module->m_outputs, outer, m_outIndex);
    module->ArrangeConnectors();
}

// Restores both output lists at the old index before the outer links are attached, so that the
// links find the connector in its place on the module.
void CInstCustomOut::Reconnect() {
    CInstCustom* module = m_pParentInstCustom;
    if (m_outIndex != -1 && m_pOuterConnector && module) {
        CInstOutput* outer = m_pOuterConnector;
        InsertOrAppend(module->m_outputs, m_outIndex, outer);
        InsertOrAppend(module->m_moduleOutputs, m_outIndex, this);
        m_pOuterConnector = nullptr;
        module->ArrangeConnectors();
        outer->ReattachLinks();
    }
    for (int i = 0; i < GetInputCount(); ++i)
        GetInput(i)->ReattachLinks();
}

// ==== CInstAllOut =============================================================================

CInstAllOut::CInstAllOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstCustomOut(synth, parent, symbol, x, y) {
    // Runs for the property variant as well, and there before m_pBinding has been set, because
    // base constructors come first.
    RegisterWithSynth();
}

// Every push below goes through this check. Only index -1 is reported; the other failures of
// GetOuterOutput end the push silently.
CInstOutput* CInstAllOut::Outer(const char* message) {
    if (m_outIndex == -1) {
        ShowUnattached("CInstAllOut", message, "m_outIndex");
        return nullptr;
    }
    return GetOuterOutput();
}

void CInstAllOut::SetInputType(int in, int type) {
    SetInputTypeEx(in, type, true);
}

// With setFlags false the type changes but the record of how it was chosen stays. The relink for
// streams and the update of the module's output types happen in both cases.
void CInstAllOut::SetInputTypeEx(int in, int type, bool setFlags) {
    CInst::SetInputType(in, type);
    if (setFlags)
        m_adaptFlags = type != kTemplate ? kTyped : 0;
    if (type == kStream || type == kStreamBoolean) {
        if (setFlags)
            m_adaptFlags = kTyped | (type == kStream ? kStreamAdapted : kBoolStreamAdapted);
        // The components right of the module have to settle on a type again when a stream type is
        // set here.
        if (CInstOutput* outer = GetOuterOutput())
            outer->L2R_ReLink(NextTriggerId());
    }
    // The template is set first and the source asked afterwards, the reverse of the input side. If
    // the link answers Float Array (23), the input takes 23 while its flags say template.
    if (type == kTemplate && in == 0 && GetInputCount() > 0) {
        CInstInput* input = GetInput(0);
        const int linked = input->R2L_GetLinkedType();
        if (IsConcrete(linked))
            input->SetType(linked);
    }
    if (m_outIndex != -1 && m_pParentInstCustom && m_pParentInstCustom->GetParent())
        m_pParentInstCustom->UpdateOutputTypes();
}

// A type learnt from a link does not close the input: while it is untyped, other types are still
// accepted.
bool CInstAllOut::IsInputAnyType(short in) {
    CInstInput* input = in >= 0 && in < GetInputCount() ? GetInput(in) : nullptr;
    return (input && input->GetType() == kTemplate) || !IsTyped();
}

// The flag keeps the answer true when the source has narrowed the input to Poly, Mono or Mono4.
bool CInstAllOut::IsInputStream(short in) {
    CInstInput* input = in >= 0 && in < GetInputCount() ? GetInput(in) : nullptr;
    return (input && input->GetType() == kStream) || IsStreamAdapted();
}

bool CInstAllOut::IsInputBoolStream(short in) {
    CInstInput* input = in >= 0 && in < GetInputCount() ? GetInput(in) : nullptr;
    return (input && input->GetType() == kStreamBoolean) || IsBoolStreamAdapted();
}

// True for one of the three concrete stream types chosen outright. L2R_ReLink and AfterLoad rely
// on it, and a true result also guarantees that input 0 exists.
bool CInstAllOut::HasFixedStreamType() {
    if (!IsTyped() || IsStreamAdapted() || GetInputCount() < 1)
        return false;
    const int t = GetInput(0)->GetType();
    return t == kPoly || t == kMono || t == kMono4;
}

bool CInstAllOut::HasFixedBoolStreamType() {
    if (!IsTyped() || IsBoolStreamAdapted() || GetInputCount() < 1)
        return false;
    const int t = GetInput(0)->GetType();
    return t == kPolyBoolean || t == kMonoBoolean;
}

// Has fewer cases than the input side: a template learns from its new link, and an untyped input
// with both sides free returns to the template. An adapted stream keeps its current type here.
void CInstAllOut::InputLinksChanged(int in) {
    if (TypeIdOf(this) != kModuleOutputId || in != 0 || GetInputCount() < 1)
        return;
    CInstInput* input = GetInput(0);
    CInstCustom* module = m_pParentInstCustom;
    CInstOutput* outer = module ? module->GetOuterOutputOf(this) : nullptr;
    if (input->GetType() == kTemplate) {
        const int t = input->R2L_GetLinkedType();
        if (IsConcrete(t)) {
            input->SetType(t);
            m_adaptFlags |= AdaptBitsOf(t);
        }
    } else if (!IsTyped() && input->GetLinkCount() == 0 && (!outer || outer->GetLinkCount() == 0)) {
        input->SetType(kTemplate);
        m_adaptFlags = 0;
    }
    if (outer && module->GetParent())
        module->UpdateOutputTypes();
}

void CInstAllOut::R2L_SetInOutType(int id, int type, int) {
    // Each pass carries an id, and a repeated one is dropped. In a feedback loop the same pass
    // would otherwise come round without end.
    if (id == m_lastTypeId)
        return;
    m_lastTypeId = id;
    if (GetInputCount() < 1)
        return;
    CInstInput* input = GetInput(0);
    const bool stream = input->GetType() == kStream || IsStreamAdapted();
    const bool boolStream = input->GetType() == kStreamBoolean || IsBoolStreamAdapted();
    if (!stream && !boolStream)
        return;
    // The type is taken as it comes, with no translation to boolean forms such as CInstAllIn
    // makes. Setting the outer output keeps the module's box in line, and the pass then goes on
    // leftwards inside the module.
    input->SetType(type);
    if (CInstOutput* outer = GetOuterOutput())
        outer->SetType(type);
    input->R2L_SetInOutType(id, type);
}

// An untyped or adapted copy goes back to its template or stream type, as the links that narrowed
// the original are not taken as a basis for the copy.
CInst* CInstAllOut::Duplicate(CInstCustom* target) {
    CInst* copy = CInst::Duplicate(target);
    if (!copy)
        return nullptr;
    if (!IsTyped())
        copy->SetInputType(0, kTemplate);
    else if (IsStreamAdapted())
        copy->SetInputType(0, kStream);
    else if (IsBoolStreamAdapted())
        copy->SetInputType(0, kStreamBoolean);
    return copy;
}

// LoadData sets the type without telling the neighbours, so a component with a fixed stream type
// starts a relink once loading is over. Without a synth nothing is done.
void CInstAllOut::AfterLoad() {
    if (GetSynth() && HasFixedStreamType())
        L2R_ReLink(NextTriggerId(), 0);
}

void CInstAllOut::SaveData(CArchive& ar) {
    if (TypeIdOf(this) != kModuleOutputId)
        return;
    const int type = GetInputCount() > 0 ? GetInput(0)->GetType() : 0;
    // The type goes out as an int and no label follows, so this record cannot be read by the input
    // side's LoadData.
    ar << type << m_adaptFlags;
}

// The local type must stay an int to match SaveData; reading a byte would put the flags out of
// step.
void CInstAllOut::LoadData(CArchive& ar, WORD version) {
    if (TypeIdOf(this) != kModuleOutputId)
        return;
    int type = 0;
    ar >> type;
    if (version < 88 && type == kGraph)
        type = kFloatArray;
    if (GetInputCount() > 0)
        GetInput(0)->SetType(type);
    // Flags appear from version 6 on, and before version 60 every value other than 0 counts simply
    // as typed.
    if (version >= 6) {
        ar >> m_adaptFlags;
        if (version < 60 && m_adaptFlags != 0)
            m_adaptFlags = kTyped;
    }
}

CString CInstAllOut::GetTypeName() {
    const int id = TypeIdOf(this);
    for (const IoName& n : kIoNames)
        if (n.outputId == id)
            return n.outputName;
    return CString();
}

bool CInstAllOut::IsModuleOutput(int) {
    return TypeIdOf(this) == kModuleOutputId;
}

// ---- Pushes handed out -----------------------------------------------------------------------

#define OUTER_OR(name, fallback)                                                                             \
    CInstOutput* outer = Outer(name);                                                                        \
    if (!outer)                                                                                              \
    return fallback

// The macro now fetches an outer output. A push on an unattached component is reported and then
// goes no further.
void CInstAllOut::L2R_TriggerId(int id, int) {
    OUTER_OR("L2R_TriggerId", );
    outer->L2R_TriggerId(id);
}
void CInstAllOut::L2R_BusTriggerId(CString bus, int id, int) {
    OUTER_OR("L2R_BusTriggerId", );
    outer->L2R_BusTriggerId(bus, id);
}
void CInstAllOut::L2R_TriggerId(int id, CMidiMessage* message, int) {
    OUTER_OR("L2R_TriggerId", );
    outer->L2R_TriggerId(id, message);
}
void CInstAllOut::L2R_MidiAllNotesOff(int id, int) {
    OUTER_OR("L2R_MidiAllNotesOff", );
    outer->L2R_MidiAllNotesOff(id);
}
void CInstAllOut::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    OUTER_OR("L2R_GetCompileInsts", );
    outer->L2R_GetCompileInsts(id, list);
}
void CInstAllOut::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int) {
    OUTER_OR("L2R_GetCompileInsts", );
    outer->L2R_GetCompileInsts(bus, id, list);
}
void CInstAllOut::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    OUTER_OR("L2R_GetGuiInsts", );
    outer->L2R_GetGuiInsts(id, list);
}
void CInstAllOut::L2R_GetPresetInsts(CPtrArray* list, int) {
    OUTER_OR("L2R_GetPresetInsts", );
    outer->L2R_GetPresetInsts(list);
}
void CInstAllOut::L2R_TriggerId(int id, MouseEventRecord* record, int) {
    OUTER_OR("L2R_TriggerId", );
    outer->L2R_TriggerId(id, record);
}
// Position, scale and clip pass through unchanged, so drawing beyond the module continues in the
// same coordinates.
void CInstAllOut::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int,
                                CInst* drawRecord, const gfx::RectF* clip) {
    OUTER_OR("L2R_TriggerId", );
    outer->L2R_TriggerId(id, g, x, y, scale, drawRecord, clip);
}
bool CInstAllOut::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int) {
    OUTER_OR("L2R_TriggerId", false);
    return outer->L2R_TriggerId(kind, object, x, y);
}
// Outer is called just for its report on an unattached component, and its result is dropped.
void CInstAllOut::L2R_TriggerId(int, int, int, int) {
    // The typed form stops here: the outer output's typed form does nothing.
    Outer("L2R_TriggerId");
}
void CInstAllOut::L2R_SetVstParameter(int index, int value, float fvalue, int) {
    OUTER_OR("L2R_SetVstParameter", );
    outer->L2R_SetVstParameter(index, value, fvalue);
}
void CInstAllOut::L2R_SetNProgs(int count, int) {
    OUTER_OR("L2R_SetNProgs", );
    outer->L2R_SetNProgs(count);
}
// The second int is this component's own input number and is left out, which is why the flag moves
// up to second place in the outer call.
void CInstAllOut::L2R_SetCurrentProg(int program, int, BYTE flag) {
    OUTER_OR("L2R_SetCurrentProg", );
    outer->L2R_SetCurrentProg(program, flag);
}
void CInstAllOut::L2R_SetNProgs(CPresetRecord* record, int) {
    OUTER_OR("L2R_SetNProgs", );
    outer->L2R_SetNProgs(record);
}
void CInstAllOut::L2R_SaveCurrentProg(int) {
    OUTER_OR("L2R_SaveCurrentProg", );
    outer->L2R_SaveCurrentProg();
}
void CInstAllOut::L2R_SetLock(BYTE lock, int) {
    OUTER_OR("L2R_SetLock", );
    outer->L2R_SetLock(lock);
}
CRule* CInstAllOut::L2R_GetRule(int id, int) {
    OUTER_OR("L2R_GetRule", nullptr);
    return outer->L2R_GetRule(id);
}
// The unsigned form passes straight on, without the repeat check or the fixed type case of the int
// form below. The signedness of the caller's id therefore decides which behaviour it gets.
void CInstAllOut::L2R_ReLink(unsigned id, int) {
    OUTER_OR("L2R_ReLink", );
    outer->L2R_ReLink(id);
}
void CInstAllOut::L2R_RebindStreamInput(CInst* upstream, int) {
    OUTER_OR("L2R_SetNProgs", );
    outer->L2R_RebindStreamInput(upstream);
}
// Tests for a fixed stream type before asking for the outer output, so that case works on an
// unattached component without a report.
void CInstAllOut::L2R_ReLink(int id, int) {
    if (HasFixedStreamType()) {
        // A fixed stream type pushes itself back to its sources instead of relinking outward.
        if (id == m_lastId)
            return;
        // Stored before the push, so that if the same id comes back during it, the call above
        // returns at once.
        m_lastId = id;
        CInstInput* input = GetInput(0);
        // The type travels left under a fresh id, because it is a new pass in the other direction.
        input->R2L_SetInOutType(NextTriggerId(), input->GetType());
        return;
    }
    OUTER_OR("L2R_ReLink", );
    if (id == m_lastId)
        return;
    m_lastId = id;
    outer->L2R_ReLink(id);
}
void CInstAllOut::L2R_BusReLink(CString bus, int id, int) {
    OUTER_OR("L2R_BusReLink", );
    outer->L2R_BusReLink(bus, id);
}
void CInstAllOut::L2R_BusOffsetChange(int id, CString bus, int) {
    OUTER_OR("L2R_BusOffsetChange", );
    outer->L2R_BusOffsetChange(id, bus);
}
void CInstAllOut::L2R_GetWirelessOuts(int id, CPtrArray* list, int) {
    OUTER_OR("L2R_GetWirelessOuts", );
    outer->L2R_GetWirelessOuts(id, list);
}
// The fallback is -1 instead of 0, which keeps "no answer" apart from cursor number 0.
int CInstAllOut::L2R_GetMouseCursor(int id, int, float x, float y) {
    OUTER_OR("L2R_GetMouseCursor", -1);
    return outer->L2R_GetMouseCursor(id, x, y);
}
void CInstAllOut::L2R_ViewAreaChanged(int id, int) {
    OUTER_OR("L2R_ViewAreaChanged", );
    outer->L2R_ViewAreaChanged(id);
}
// Shares m_lastId with L2R_ReLink and L2R_AmIRunning, so an id handled by one of them is ignored
// by the others. Each new pass needs its own id.
void CInstAllOut::L2R_RelinkInLinksChanged(int id, int) {
    OUTER_OR("L2R_RelinkInLinksChanged", );
    if (id == m_lastId)
        return;
    m_lastId = id;
    outer->L2R_RelinkInLinksChanged(id);
}
// A repeated id answers false, which ends the question in a feedback loop; an unattached output
// also answers false.
bool CInstAllOut::L2R_AmIRunning(int id, int) {
    OUTER_OR("L2R_AmIRunning", false);
    if (id == m_lastId)
        return false;
    m_lastId = id;
    return outer->L2R_AmIRunning(id);
}
// The tag and owner are passed on as plain pointers, untouched here, so the outer side sees the
// same values as the inside.
void CInstAllOut::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int) {
    OUTER_OR("L2R_VoiceNew", );
    outer->L2R_VoiceNew(id, voice, note, velocity, tag, owner);
}
void CInstAllOut::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int) {
    OUTER_OR("L2R_VoiceAttack", );
    outer->L2R_VoiceAttack(id, voice, note, velocity, tag);
}
void CInstAllOut::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int) {
    OUTER_OR("L2R_VoiceUpdate", );
    outer->L2R_VoiceUpdate(id, voice, note, velocity, tag);
}
// The tag is an int here, while the other voice calls carry a pointer.
void CInstAllOut::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int) {
    OUTER_OR("L2R_VoiceRelease", );
    outer->L2R_VoiceRelease(id, voice, note, velocity, tag);
}

#undef OUTER_OR

// ==== Property variants =======================================================================

CInstAllInProp::CInstAllInProp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                               CPropertyBinding* binding)
    : CInstAllIn(synth, parent, symbol, x, y), m_pBinding(binding) {}

// The value comes from the binding's owner, so no outer connector is needed and an unattached
// index is not reported. Without a binding the answer is 0, like the fallback of the base class.
float CInstAllInProp::R2L_GetFloat(int id, int) {
    return m_pBinding ? m_pBinding->GetOwnerFloat(id) : 0.0f;
}
int CInstAllInProp::R2L_GetInt(int id, int) {
    return m_pBinding ? m_pBinding->GetOwnerInt(id) : 0;
}
bool CInstAllInProp::R2L_GetBoolean(int id, int) {
    // The null test comes first, so a missing binding reads as false without being called.
    return m_pBinding && m_pBinding->GetOwnerBoolean(id);
}
gfx::ARGB* CInstAllInProp::R2L_GetColor(int id, int) {
    return m_pBinding ? m_pBinding->GetOwnerColour(id) : nullptr;
}
// m_inIndex selects the text instead of a connector: 1 gives the owner's caption and 2 the empty
// text. Every other index is handed to GetOwnerString, so index 3 asks for owner string 3.
CString CInstAllInProp::R2L_GetString(int id, int, int) {
    if (!m_pBinding)
        return CString();
    if (m_inIndex == 1)
        return m_pBinding->GetOwnerCaption();
    if (m_inIndex == 2)
        return m_pBinding->GetEmptyText();
    return m_pBinding->GetOwnerString(id, m_inIndex);
}

CInstAllOutProp::CInstAllOutProp(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                 CPropertyBinding* binding)
    : CInstAllOut(synth, parent, symbol, x, y), m_pBinding(binding) {}

// The trigger ends at the binding, which tells the owner, and is not sent to an outer output.
// Without a binding it is dropped.
void CInstAllOutProp::L2R_TriggerId(int id, int) {
    if (m_pBinding)
        m_pBinding->OwnerPropertyTrigger(id);
}
