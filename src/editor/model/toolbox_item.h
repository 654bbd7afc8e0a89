// What the toolbox offers for creation: a component type, a library module, or an existing
// component whose type is copied.
#pragma once
#include "model/inst_ref.h"

class CSymbol;
class CModule;

class CToolboxItem {
public:
    CToolboxItem() = default;
    explicit CToolboxItem(CSymbol* symbol) : m_pSymbol(symbol) {}
    explicit CToolboxItem(CModule* module) : m_pModule(module) {}
    explicit CToolboxItem(CInstRef component) : m_component(component) {}

    bool operator==(const CToolboxItem& other) const {
        return m_pSymbol == other.m_pSymbol && m_pModule == other.m_pModule &&
               m_component == other.m_component;
    }
    bool operator!=(const CToolboxItem& other) const { return !(*this == other); }

    bool IsLibraryModule() const { return m_pModule != nullptr; }
    bool IsEmpty() const { return !m_pSymbol && !m_pModule && !m_component.IsValid(); }
    // The symbol's type id, or the component's symbol's; -1 otherwise (library modules too).
    short GetTypeId() const;

    CSymbol* m_pSymbol = nullptr;
    CModule* m_pModule = nullptr;
    CInstRef m_component;
};
