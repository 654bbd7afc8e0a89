// The component factory: a new component from its stored type id. Each subsystem registers the
// creation function of its own classes by class name; ids whose class has none answer null.
#pragma once
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInst;
class CInstCustom;
class CSymbol;
class CSynth;

struct ComponentCreateArgs {
    const char* className; // the class of the type table being made
    CInstCustom* target;   // the module the factory was called on
    CSynth* synth;
    CInstCustom* parent;
    CSymbol* symbol;
    short typeId; // after the rewrites of 444 and 621
    BYTE x, y;
    int connectorType;   // module inputs and outputs: the connector the target module grows
    bool attachToModule; // the Module GUI's sixth constructor argument
};

// Constructs the class (for CInstAllIn / CInstAllOut: asks the target module to add it).
using ComponentCreateFn = CInst* (*)(const ComponentCreateArgs& args);
// Sets a code component's mode after construction.
using ComponentModeFn = void (*)(CInst* component, int mode);

struct ComponentClassFns {
    ComponentCreateFn create = nullptr;
    ComponentModeFn setMode = nullptr;
};

// Registers the creation function of a class of the type table; returns what it replaces.
// Registering null functions removes the class. GUI thread, normally once at start-up.
ComponentClassFns RegisterComponentClass(const char* className, ComponentCreateFn create,
                                         ComponentModeFn setMode = nullptr);
bool IsComponentClassRegistered(const char* className);
// Class names of the type table that have no creation function yet, sorted, each once.
std::vector<CString> ListUnregisteredComponentClasses();

// The factory itself: null for refused ids, ids without a component, ids whose class is not
// registered and a second one-per-engine component in an engine.
CInst* CreateComponent(CInstCustom* target, CSynth* synth, CInstCustom* parent, short typeId, BYTE x, BYTE y);

// Plugs CreateComponent into CInstCustom::CreateInstance.
void InstallComponentFactory();
// The catalogue builder and the factory, once at start-up before InitSymbolTables.
void InitCatalogue();
