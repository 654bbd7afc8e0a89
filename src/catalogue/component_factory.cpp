/*
 * Turns a stored type id into a new component. CreateComponent maps the id through the type table
 * to a class name, finds that name in the map behind Registry and calls the creation function held
 * there with one filled ComponentCreateArgs. RegisterComponentClass changes the same map, so a
 * class has to be registered before an id that needs it is created. InitCatalogue hands
 * FactoryHook to CInstCustom, which leads its creation by id to CreateComponent.
 */
#include "catalogue/component_factory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "catalogue/catalogue_data.h"
#include "catalogue/component_types.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/module_io.h"
#include "model/symbol_table.h"

namespace {

constexpr short kOldSelectorId = 444; // rewritten before anything else
constexpr short kOldTableId = 621;    // rewritten after the refusal test

CInst* CreateModule(const ComponentCreateArgs& a) {
    return new CInstCustom(a.synth, a.parent, a.symbol, a.x, a.y);
}

// The module makes its module inputs and outputs, growing its outer connector with each.
CInst* CreateModuleInput(const ComponentCreateArgs& a) {
    return a.target->AddModuleInput(a.connectorType, a.symbol, a.x, a.y);
}

CInst* CreateModuleOutput(const ComponentCreateArgs& a) {
    return a.target->AddModuleOutput(a.connectorType, a.symbol, a.x, a.y);
}

// A function-local static is built on the first call, so a registration made during static
// initialization elsewhere still finds the map ready.
std::map<std::string, ComponentClassFns>& Registry() {
    // The classes of the component model live below the catalogue; they are known from the start.
    static std::map<std::string, ComponentClassFns> classes = {
        {"CInstCustom", {&CreateModule, nullptr}},
        {"CInstAllIn", {&CreateModuleInput, nullptr}},
        {"CInstAllOut", {&CreateModuleOutput, nullptr}},
    };
    return classes;
}

const ComponentClassFns* FindClass(const char* className) {
    if (!className)
        return nullptr;
    auto& classes = Registry();
    auto it = classes.find(className);
    // An entry with a null create counts as unregistered, even if it has a setMode. The pointer
    // leads into the map: a later registration changes what it shows and a removal ends its life.
    return it == classes.end() || !it->second.create ? nullptr : &it->second;
}

// The engine's single component of a one-per-engine type, or null.
bool EngineHoldsOne(CSynth* synth, short typeId) {
    switch (typeId) {
    case 6:
        return synth->m_pMidiExtIn != nullptr;
    case 9:
        return synth->m_pLeftOut != nullptr;
    case 10:
        return synth->m_pRightOut != nullptr;
    default:
        return false;
    }
}

CInst* FactoryHook(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y) {
    // Ids above 32767 turn negative in the cast, for example 65535 becomes -1, and the range test
    // in CreateComponent refuses them.
    return CreateComponent(target, synth, parent, static_cast<short>(typeId), x, y);
}

} // namespace

ComponentClassFns RegisterComponentClass(const char* className, ComponentCreateFn create,
                                         ComponentModeFn setMode) {
    if (!className)
        return {};
    auto& classes = Registry();
    auto it = classes.find(className);
    // Copied before the map changes, so a caller can pass the two functions back later to restore
    // the old state. Without an earlier entry both are null, and passing them removes the class
    // again.
    ComponentClassFns previous = it == classes.end() ? ComponentClassFns{} : it->second;
    if (!create && !setMode) {
        if (it != classes.end())
            classes.erase(it);
    } else {
        classes[className] = {create, setMode};
    }
    return previous;
}

bool IsComponentClassRegistered(const char* className) {
    return FindClass(className) != nullptr;
}

std::vector<CString> ListUnregisteredComponentClasses() {
    std::vector<std::string> names;
    for (const ComponentTypeInfo& t : GetComponentTypeTable())
        if (t.className && !FindClass(t.className))
            names.push_back(t.className);
    // std::unique drops just neighbouring duplicates, so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<CString> out;
    out.reserve(names.size());
    for (const std::string& n : names)
        out.emplace_back(n.c_str());
    return out;
}

CInst* CreateComponent(CInstCustom* target, CSynth* synth, CInstCustom* parent, short typeId, BYTE x,
                       BYTE y) {
    // 444 is replaced before the tests, so range and symbol are judged on the new id, whereas 621
    // further down is judged as 621 and then takes the symbol of its replacement. The type table
    // must hold a row for both.
    if (typeId == kOldSelectorId)
        typeId = FindComponentType(kOldSelectorId)->arg;
    if (typeId < 1 || typeId >= SymbolTableSize || typeId >= kSymbolTableCapacity)
        return nullptr;
    const ComponentTypeInfo* info = FindComponentType(typeId);
    const bool plainModule = info && info->note == TypeNote::kPlainModule;
    if (!SymbolTable[typeId] && !plainModule)
        return nullptr;
    if (typeId == kOldTableId) {
        typeId = FindComponentType(kOldTableId)->arg;
        info = FindComponentType(typeId);
    }
    if (!info || !info->className)
        return nullptr;
    const ComponentClassFns* fns = FindClass(info->className);
    if (!fns)
        return nullptr;

    ComponentCreateArgs args{info->className, target, synth, parent, SymbolTable[typeId],
                             typeId,          x,      y,     0,      false};
    switch (info->note) {
    case TypeNote::kModuleInput:
    case TypeNote::kModuleOutput:
        if (!target)
            return nullptr;
        args.connectorType = info->arg;
        break;
    case TypeNote::kPlainModule:
        // The id has no symbol of its own, which the earlier test let through, so the borrowed one
        // is tested here.
        args.symbol = SymbolTable[info->arg];
        if (!args.symbol)
            return nullptr;
        break;
    case TypeNote::kOnePerEngine:
        // Without an engine there is nothing to ask, so a null synth skips the refusal.
        if (synth && EngineHoldsOne(synth, typeId))
            return nullptr;
        break;
    case TypeNote::kFrontPanel:
        args.attachToModule = true;
        break;
    default:
        break;
    }
    CInst* inst = fns->create(args);
    if (inst && info->note == TypeNote::kCodeMode && info->arg != 0 && fns->setMode)
        fns->setMode(inst, info->arg);
    return inst;
}

void InstallComponentFactory() {
    CInstCustom::SetInstanceFactory(&FactoryHook);
}

void InitCatalogue() {
    InstallComponentCatalogue();
    InstallComponentFactory();
}
