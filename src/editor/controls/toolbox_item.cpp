// The toolbox item's names, texts, connector filters and icon.
#include "editor/model/toolbox_item.h"

#include "app/module_library.h"
#include "model/connector_types.h"
#include "model/draw_helpers.h"
#include "model/inst.h"
#include "model/symbol.h"
#include "platform/gfx/graphics.h"

namespace {

// A null symbol gives an empty name, so callers can pass m_pSymbol without testing it first.
CString SymbolName(const CSymbol* s) {
    return s ? s->m_name : CString();
}

// An id outside the table gives an empty string, which DrawItem takes as "draw no letter badge".
CString LetterOf(short typeId) {
    switch (typeId) {
    case 1: return "M";
    case 11: return "F";
    case 16: return "G";
    case 29: return "D";
    case 88: return "S";
    case 138: return "I";
    case 139: return "O";
    case 154: return "C";
    case 236: return "A";
    case 400: return "P";
    case 401: return "T";
    case 402: return "R";
    case 406: return "B";
    default: return CString();
    }
}

} // namespace

// A symbol wins over a module and a module over a component. The other lookups here test in the
// same order, so an item holding more than one answers consistently.
CString CToolboxItem::GetName() const {
    if (m_pSymbol)
        return m_pSymbol->m_name;
    if (m_pModule)
        return m_pModule->m_name;
    if (m_component.IsValid())
        return m_component.GetInst()->GetTypeName();
    return CString();
}

// A component answers with the name of its symbol here, while GetName gives the type name of its
// instance. Items without a valid component fall back to GetName.
CString CToolboxItem::GetTypeName() const {
    if (m_component.IsValid()) {
        CInst* c = m_component.GetInst();
        return c->m_pSymbol ? SymbolName(c->m_pSymbol) : c->GetTypeName();
    }
    return GetName();
}

// For a symbol named "Resistor\nR" the last line break is at 8, so Mid(9) gives "R". A name on a
// single line is returned whole.
CString CToolboxItem::GetShortName() const {
    if (m_pSymbol) {
        // The names are kept one per line; the last one is the short form.
        const CString& names = m_pSymbol->m_name;
        const int cut = names.ReverseFind('\n');
        return cut < 0 ? names : names.Mid(cut + 1);
    }
    if (m_pModule)
        return m_pModule->m_category;
    if (m_component.IsValid())
        return SymbolName(m_component.GetInst()->m_pSymbol);
    return CString();
}

CString CToolboxItem::GetHelpText() const {
    return m_component.IsValid() ? m_component.GetInst()->GetHelpText() : CString();
}

CString CToolboxItem::GetInfoText() const {
    return m_pModule ? m_pModule->GetHelpText() : CString();
}

CString CToolboxItem::GetLetter() const {
    if (m_pModule)
        return CString();
    return LetterOf(GetTypeId());
}

// A module's help text replaces the whole tip. Otherwise the tip is the name, with the help text
// on a line of its own when there is any.
CString CToolboxItem::GetTipText() const {
    const CString info = GetInfoText();
    if (!info.IsEmpty())
        return info;
    CString text = GetName();
    const CString help = GetHelpText();
    if (!help.IsEmpty())
        text += "\n" + help;
    return text;
}

// False also covers items that hold no module, so it does not by itself mean that loading failed.
bool CToolboxItem::EnsureLoaded() const {
    return m_pModule && m_pModule->EnsureLoaded();
}

// Modules and components lose 14 pixels of height to leave room for the name: at size 60 the
// preview is 46 high, and DrawItem starts the label at y + 46. Symbols use the full square.
void CToolboxItem::Draw(gfx::Graphics* g, int x, int y, int size) const {
    editor::CSmoothScope smooth(g);
    if (m_pSymbol)
        m_pSymbol->DrawFitted(g, x, y, size, size);
    else if (m_pModule)
        m_pModule->DrawPreview(g, x, y, size, size - 14, true);
    else if (m_component.IsValid())
        m_component.GetInst()->DrawPreview(g, x, y, size, size - 14);
}

namespace {

// A negative code matches nothing. For modules only, code 5 is also satisfied by a connector of
// code 6.
bool HasType(const CToolboxItem& item, int code) {
    if (code < 0)
        return false;
    if (item.m_pSymbol)
        return item.m_pSymbol->HasConnectorOfType(code);
    if (item.m_pModule)
        return item.m_pModule->HasConnectorType(code) || (code == 5 && item.m_pModule->HasConnectorType(6));
    if (item.m_component.IsValid())
        return item.m_component.GetInst()->HasConnectorOfType(code);
    return false;
}

} // namespace

// Stops at the first name that settles the answer. An empty list returns the value of all: true
// when every name is required, false when one is enough.
bool CToolboxItem::HasConnectorTypes(const CStringArray& names, bool all) const {
    for (int i = 0; i < names.GetSize(); ++i) {
        const bool has = HasType(*this, FindConnectorTypeName(names[i]));
        if (all && !has)
            return false;
        if (!all && has)
            return true;
    }
    return all;
}

// Only the connector type name is lowered, so text has to arrive in lower case or its capitals
// will not match.
bool CToolboxItem::MatchesConnectorText(const CString& text) const {
    for (int code = 0; code < ConnectorTypeNamesCount; ++code) {
        if (!HasType(*this, code))
            continue;
        CString name = GetConnectorTypeName(code);
        if (name.MakeLower().Find(text) >= 0)
            return true;
    }
    return false;
}
