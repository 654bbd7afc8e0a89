// The compiled form of one stream section: declared inputs and outputs, variables, four stage
// buffers of machine code (stage 0 runs once at start, 1 to 3 per sample) and the places where
// the code embeds wave-table addresses. Stage buffers live in the low-memory arena.
#pragma once
#include <memory>
#include <mutex>

#include "asm/code_var.h"
#include "platform/base/archive.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CInst;

// Wave-table pointers owned by the engine; null until the engine builds the tables.
extern float* g_sineTable;
extern float* g_sawTables;
extern float* g_triangleTables;

// Table kinds of a table reference.
enum : int {
    kTableUnknown = 0,
    kTableSine = 1,
    kTableSaw = 2,
    kTableTriangle = 3,
};

constexpr int kStageCount = 4;

// One handler of event code: the input label it answers, its kind ("trigger" or "midievent")
// and the statement text the interpreter runs.
class CCodeEventHandler : public CObject {
public:
    CCodeEventHandler(const CString& name, const CString& kind, const CString& code)
        : m_sName(name), m_sKind(kind), m_sCode(code) {}
    const char* GetRuntimeClassName() const override { return "CCodeEventHandler"; }
    CString GetDebugString() const;

    CString m_sName;
    CString m_sKind;
    CString m_sCode;
};

class CCode;
struct CCodeEventState;

// What event code needs beyond the assembler, installed by the code languages: the interpreter
// and the sends through the owner's outputs. run executes statements until their end or the
// first pause; it returns the statements after the pause and sets *pauseMs (0 at the end).
struct CCodeEventHooks {
    CString (*run)(const CString& code, CCode* object, int* pauseMs) = nullptr;
    void (*sendTrigger)(CInst* owner, const CString& label) = nullptr;
    void (*sendMidi)(CInst* owner, const CString& label, BYTE status) = nullptr;
};
void SetCodeEventHooks(const CCodeEventHooks& hooks);

class CCode : public CObject {
public:
    // No buffers, all lengths 0, no owner.
    CCode();
    // Stage buffers of capacity + 1 bytes each, lengths 0.
    CCode(CInst* owner, int cap0, int cap1, int cap2, int cap3);
    ~CCode() override;
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;
    const char* GetRuntimeClassName() const override { return "CCode"; }

    // First variable of that name (case-sensitive), or null.
    CVar* FindVar(const char* name);
    // Binds the named variable: writes offset + 4 x lane into each recorded use.
    void SetVarAddress(const char* name, int offset);
    // Records a wave-table reference ("sine", "sawtooth", "triangle") at a position of a stage.
    void AddTableUse(const char* table, WORD position, int stage);
    // Empties the per-sample table list (kinds, positions and their stages).
    void ClearTableUses();

    void Save(CArchive& ar);
    // Reads a record written with the given schematic version; throws CArchiveException on a
    // damaged record (the object may then be partly loaded but stays consistent).
    void Load(CArchive& ar, short version);
    // An independent copy owned by the caller (no table lists, no event state).
    CCode* Clone(CInst* newOwner);

    // Adds a float variable from a line "name,value,stage:offset:lane,...".
    void AddSVar(const char* line);
    // Replace a stage's code by the bytes of a hexadecimal text.
    void AddSCode1(const char* hex) { SetStageHex(1, hex); }
    void AddSCode2(const char* hex) { SetStageHex(2, hex); }
    void AddSCode3(const char* hex) { SetStageHex(3, hex); }

    // ---- Event code. The handler list and the event variables have a lock of their own, held
    // only for a moment: never while a handler sends or pauses. A handler that pauses hands the
    // rest of its statements to the object's event thread, which runs it (under the propagation
    // lock, like any other wave) once the pause is over; events that arrive while runs wait there
    // queue behind them, so one object's handlers keep their order and never block the thread
    // that delivered the event. Deleting the object drops what waits. At most kMaxWaitingEvents
    // events wait behind the run in its pause: one that arrives when that many wait is dropped
    // (those waiting keep their places and their order), counted, and the count said on stderr
    // at most once a second while drops go on.
    static constexpr int kMaxWaitingEvents = 256;
    std::recursive_mutex& GetEventMutex() const { return m_eventMutex; }
    void AddHandler(const CString& name, const CString& kind, const CString& code);
    void RemoveAllHandlers();
    int GetHandlerCount() const { return m_handlers.GetSize(); }
    CCodeEventHandler* GetHandler(int i) const { return static_cast<CCodeEventHandler*>(m_handlers.GetAt(i)); }
    CString FindHandler(const CString& name, const CString& kind);
    void OnTrigger(const CString& input);
    void OnMidiEvent(const CString& input, BYTE status, BYTE channel, BYTE data1, BYTE data2);
    // Runs statements as a handler of this object would run.
    void RunEventText(const CString& code);
    // False when the object was deleted by the wave the send started.
    bool SendTrigger(const CString& output);
    bool SendMidi(const CString& output, BYTE status);
    void SetEventVar(const CString& name, float value);
    float GetEventVar(const CString& name);
    CEventVarFloat* FindEventVar(const CString& name);
    CString GetHandlersDebugString();
    // Runs waiting on the event thread, the one in a pause included.
    int GetWaitingEventRuns() const;
    // Events dropped for want of room behind a pause, since the object was made.
    unsigned long long GetDroppedEvents() const;
    // True while the event thread waits out a pause of this object.
    bool IsEventPausing() const;

    // Declarations, variables and stage bytes as text.
    CString Dump();
    // Source lines that rebuild this code through AddSVar and AddSCode1 to AddSCode3; also
    // placed on the clipboard.
    CString GetCppString(const char* title);
    static void CopyCppToClipboard(const CString& text);

    // Declarations made by the code pass.
    void AddVar(CVar* var) { m_vars.Add(var); }
    void AddInput(const char* name, WORD type);
    void AddOutput(const char* name, WORD type);
    int GetVarCount() const { return m_vars.GetSize(); }
    CVar* GetVar(int i) const { return static_cast<CVar*>(m_vars.GetAt(i)); }

    // Stage buffers.
    BYTE* GetStage(int stage) const { return IsStage(stage) ? m_pStage[stage] : nullptr; }
    int GetStageLength(int stage) const { return IsStage(stage) ? m_nStageLength[stage] : 0; }
    // Bytes a stage buffer can hold (its allocation is one byte more).
    int GetStageCapacity(int stage) const { return IsStage(stage) ? m_nStageCapacity[stage] : 0; }
    // Frees the stage buffer and allocates one of capacity + 1 zero bytes; length becomes 0.
    // False when the arena is full (the stage is then left without a buffer).
    bool AllocStage(int stage, int capacity);
    // Replaces a stage's code by a copy of the bytes.
    bool SetStageCode(int stage, const BYTE* bytes, int length);
    static bool IsStage(int stage) { return stage >= 0 && stage < kStageCount; }

    // Current address of a table kind (0 when that table does not exist yet).
    static DWORD TableAddress(int kind);
    static int TableKindOfName(const char* name);

    // Largest stage length accepted from a stored record.
    static constexpr int kMaxStoredStageLength = 64 * 1024 * 1024;

    CWordArray m_tableKinds;
    CWordArray m_tablePositions;
    CWordArray m_initTableKinds;
    CWordArray m_initTablePositions;
    int m_nStage1Capacity = 0;
    CObArray m_vars; // CVar*, owned
    CStringArray m_inputNames;
    CWordArray m_inputTypes;
    CStringArray m_outputNames;
    CWordArray m_outputTypes;
    BYTE* m_pStage[kStageCount] = {};
    int m_nStageLength[kStageCount] = {};
    CObArray m_handlers; // event handlers, owned
    CString m_sEventGlobals;
    CString m_sEventSource;
    CInst* m_pOwner = nullptr;
    CObArray m_eventVars; // CEventVarFloat*, owned
    BYTE m_lastStatus = 0;
    BYTE m_lastChannel = 0;
    BYTE m_lastData1 = 0;
    BYTE m_lastData2 = 0;

    // Stage buffer (1, 2 or 3) of each per-sample table reference, parallel to m_tableKinds.
    CWordArray m_tableStages;
    int m_nStageCapacity[kStageCount] = {};

private:
    void SetStageHex(int stage, const char* hex);
    void FreeStage(int stage);
    void DeleteVars();
    // Writes a 4-byte value at a position of a stage when it lies inside the stage's code.
    bool Patch(int stage, long long position, DWORD value);
    void RelocateTables(const CWordArray& kinds, const CWordArray& positions, const CWordArray* stages,
                        int defaultStage);
    WORD TableStageAt(int i) const;

    friend struct CCodeEventState;
    struct EventRun;
    void DeliverEvent(const EventRun& run);
    // Runs one handler run; false when the object went away meanwhile (then it is not touched).
    bool ExecuteEvent(const EventRun& run, bool onEventThread);
    static void EventThreadLoop(std::shared_ptr<CCodeEventState> state);

    static std::shared_ptr<CCodeEventState> NewEventState();
    // Ends the event thread and drops the waiting runs; first thing the destructor does.
    void CloseEvents();

    mutable std::recursive_mutex m_eventMutex;
    std::shared_ptr<CCodeEventState> m_eventState = NewEventState();
};
