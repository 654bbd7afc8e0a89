// Text operators: concatenation, length, search, split, overwrite, extraction, character
// codes, the line break and the checked number formatter.
#pragma once
#include "components/value/value_base.h"
#include "engine/engine_mutex.h"

// Keeps nothing between pulls, so the joined text follows both inputs as they are at the time of
// the pull.
class CInstStringAdd : public CInstValueOp {
public:
    CInstStringAdd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringAdd"; }
    CString R2L_GetString(int id, int out, int flag) override;
};

// The count is that of the CString's stored characters, and an empty string gives 0.
class CInstStringLength : public CInstValueOp {
public:
    CInstStringLength(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringLength"; }
    int R2L_GetInt(int id, int out) override;
};

// Reports a position counted from 0, or -1 for no match as well as for an empty search text.
class CInstStringFind : public CInstValueOp {
public:
    CInstStringFind(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringFind"; }
    int R2L_GetInt(int id, int out) override;
};

// Sends on through both outputs.
class CInstStringSplit : public CInstValueOp {
public:
    CInstStringSplit(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringSplit"; }
    using CInst::L2R_TriggerId;
    // Remembers the last wave id, so one wave leaves through the outputs once even if it arrives
    // at several inputs.
    void L2R_TriggerId(int id, int in) override;
    // Chooses the half by out: 0 is the part before the position, any other value the part from it
    // onwards.
    CString R2L_GetString(int id, int out, int flag) override;
};

// The result is as long as the input text: characters are overwritten, never inserted or removed.
class CInstStringReplace : public CInstValueOp {
public:
    CInstStringReplace(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringReplace"; }
    CString R2L_GetString(int id, int out, int flag) override;
};

// Takes a start and a count, and gives an empty string when the start is outside the text or the
// count is negative.
class CInstStringSubStr : public CInstValueOp {
public:
    CInstStringSubStr(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringSubStr"; }
    CString R2L_GetString(int id, int out, int flag) override;
};

// Gives 0 for an empty string, otherwise a code from 1 to 255, or 0 if the first character is
// itself a null.
class CInstStringToAscii : public CInstValueOp {
public:
    CInstStringToAscii(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstStringToAscii"; }
    int R2L_GetInt(int id, int out) override;
};

// The counterpart of CInstStringToAscii: 0 gives the empty string, matching the 0 which that class
// returns for one.
class CInstAsciiToString : public CInstValueOp {
public:
    CInstAsciiToString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstAsciiToString"; }
    CString R2L_GetString(int id, int out, int flag) override;
};

// A constant source: the text never changes, so there is nothing to recompute or to announce.
class CInstNewLine : public CInstValueOp {
public:
    CInstNewLine(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstNewLine"; }
    using CInst::L2R_TriggerId;
    // Swallows triggers, so no wave passes through this component.
    void L2R_TriggerId(int, int) override {}
    // Tells the caller that a newly made link needs no trigger from here.
    bool TriggerOnNewLink(int) override { return false; }
    // Carriage return plus line feed, so a line break adds two characters to a length or a
    // position.
    CString R2L_GetString(int, int, int) override { return "\r\n"; }
};

// Keeps its text until the next trigger; every trigger rebuilds it and is sent on.
class CInstFormatString : public CInstValueOp {
public:
    CInstFormatString(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    const char* GetRuntimeClassName() const override { return "CInstFormatString"; }
    using CInst::L2R_TriggerId;
    // Clears and refills the cache before sending on, so that a component pulling during the wave
    // gets the new text.
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;

    CString m_text; // the cached result

private:
    // Fills m_text when it is empty; m_mutex is held.
    void Compute(int id);
    // Guards m_text, which both pulls and triggers can write.
    CMutex m_mutex;
};
