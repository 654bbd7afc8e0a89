// The host's parameter and program calls as a preset manager answers them. A module passes the
// calls it gets from the plug-in host to its registered manager through this interface.
#pragma once
#include "platform/base/cstring.h"

class IPresetHost {
public:
    virtual void CollectParameters() = 0;
    virtual int CountParameters() = 0;
    virtual float GetParameter(int n) = 0;
    virtual void SetParameter(int n, float value) = 0;
    virtual CString GetParameterName(int n) = 0;
    virtual CString GetParameterDisplay(int n) = 0;
    virtual CString GetParameterLabel(int n) = 0;
    virtual bool CanBeAutomated(int n) = 0;
    virtual int GetCurrentProgram() = 0;
    virtual void SetCurrentProgramName(CString name) = 0;
    virtual CString GetCurrentProgramName() = 0;
    // Writes 25 bytes: the first 24 characters of program n's name and a zero.
    virtual bool GetProgramNameIndexed(int category, int n, char* buffer) = 0;
    // The state block of the current program or the bank; *data stays the manager's.
    virtual int GetChunk(float** data, bool currentProgramOnly) = 0;
    virtual int SetChunk(const void* data, int size, bool currentProgramOnly) = 0;
    virtual void QueueProgramChange(int program, int unused) = 0;

protected:
    ~IPresetHost() = default;
};

// How long a module's host call from another thread waits for the GUI thread to take it up
// (1000 ms); a call not taken up by then is dropped, gives the neutral answer and is counted.
void SetPresetHostWaitMilliseconds(int ms);
// How long it then waits for a call the GUI thread has started to end (10000 ms); past that the
// host gets the neutral answer, the call still ends on the GUI thread, and the time-out counts.
void SetPresetHostRunMilliseconds(int ms);
long PresetHostTimeouts();
