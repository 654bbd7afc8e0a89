// Every component type id with its catalogue name and the class that the factory creates for it.
#pragma once
#include <span>

// What the factory does beyond constructing the id's class.
enum class TypeNote : unsigned char {
    kPlain,
    kModuleInput,  // the target module makes the component and an input of connector type `arg`
    kModuleOutput, // likewise an output
    kOnePerEngine, // refused while the engine holds one
    kFrontPanel,   // constructed with the attach-to-module argument
    kCodeMode,     // code component set to mode `arg` after construction (0: left alone)
    kRewritten,    // created as id `arg`, with its symbol
    kPlainModule,  // no symbol of its own: a module with the symbol of id `arg`
    kNoComponent,  // a symbol but no class: the factory answers null
};

struct ComponentTypeInfo {
    short id;
    const char* name;      // the catalogue symbol's name; null for the ids without a symbol
    const char* op;        // operator disc text for the unnamed operator symbols, else null
    const char* className; // null for kNoComponent
    unsigned char subsystem;
    TypeNote note;
    short arg;
};

// The rows in ascending id order.
std::span<const ComponentTypeInfo> GetComponentTypeTable();
// Null for ids the table does not hold.
const ComponentTypeInfo* FindComponentType(int typeId);
