// What the toolbox offers for creation: a component type, a library module, or an existing
// component whose type is copied.
#pragma once
#include "model/inst_ref.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"

class CSymbol;
class CModule;
namespace gfx {
class Graphics;
}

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

    // ---- Names, texts, filters and the icon (editor/controls/toolbox_item.cpp) ------------
    CString GetName() const;
    CString GetTypeName() const;
    CString GetShortName() const;
    CString GetHelpText() const;
    CString GetInfoText() const;
    // The badge letter of the type; empty for library modules and unlettered types.
    CString GetLetter() const;
    // The tooltip of its toolbox cell.
    CString GetTipText() const;
    // Library modules: loads the content when needed; false for the other kinds.
    bool EnsureLoaded() const;
    void Draw(gfx::Graphics* g, int x, int y, int size) const;
    // An empty list answers all.
    bool HasConnectorTypes(const CStringArray& names, bool all) const;
    // text is lower case; true when a connector-type name of the item contains it.
    bool MatchesConnectorText(const CString& text) const;

    CSymbol* m_pSymbol = nullptr;
    CModule* m_pModule = nullptr;
    CInstRef m_component;
};
