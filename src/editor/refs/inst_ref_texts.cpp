// Tooltips of components in the schematic, and the caption a Module Input shows for renaming.
#include "model/inst_ref.h"

#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/module_io.h"
#include "model/symbol.h"

namespace {

constexpr short kModuleInputTypeId = 138;
// Two characters, a backslash and the letter n, not a line break. SetDisplayCaption skips them
// with at + 2, so a marker of another length needs that offset changed too.
constexpr char kMarker[] = "\\n";
// Stands in m_label for a caption that ends with a bare marker. It keeps that case distinct from
// an empty label, for which no marker is shown.
constexpr char kEmptyHelp[] = "<0>";
constexpr char kModuleHelp[] = "Module component - these are built from low-level primitives and other "
                               "modules. Double-click to go inside";
constexpr char kSupersededHelp[] =
    "SUPERCEDED\nThis component is either no longer supported or has been replaced by an updated version.";
// Shown for modules that cannot be opened (flag bit 4).
constexpr char kClosedModuleHelp[] = "This module cannot be opened";
constexpr char kLockedHelp[] = "\nThe author has locked this module";

CInstAllIn* ModuleInputOf(const CInstRef& c) {
    return c.GetTypeId() == kModuleInputTypeId ? dynamic_cast<CInstAllIn*>(c.GetInst()) : nullptr;
}

} // namespace

CString CInstRef::GetHelpText() const {
    return m_pInst ? m_pInst->GetHelpText() : CString();
}

CString CInstRef::GetTooltipText() const {
    if (!m_pInst)
        return CString();
    CString title = m_pInst->GetTypeName();
    CString help = m_pInst->GetHelpText();
    CInstCustom* module = GetModule();
    if (module) {
        // Such a module supplies its own title and the help chosen so far is dropped, so neither
        // m_caption nor kModuleHelp is used.
        if (module->FindInstOfType170()) {
            title = module->GetTooltipText();
            help = CString();
        } else {
            if (!m_pInst->m_caption.IsEmpty())
                title = m_pInst->m_caption;
            if (module->GetInstCount() > 0)
                help = kModuleHelp;
        }
    } else if (m_pInst->m_pSymbol && m_pInst->m_pSymbol->HasTag("beta")) {
        title += " (R&D)";
    }
    // Replaces the help chosen above, so it has to come before the closed and locked notes, which
    // are appended and would otherwise be lost.
    if (m_pInst->HasTag("sup"))
        help = kSupersededHelp;
    if (module && module->IsFlag4Set()) {
        help += "\n";
        help += kClosedModuleHelp;
    }
    if (module && module->IsType543())
        help += kLockedHelp;
    if (help.IsEmpty())
        return title;
    return title + "\n" + help;
}

CString CInstRef::GetDisplayCaption() const {
    if (!m_pInst)
        return CString();
    const CString& name = m_pInst->m_caption;
    CInstAllIn* in = ModuleInputOf(*this);
    if (!in)
        return name;
    if (in->m_label == kEmptyHelp)
        return name + kMarker;
    if (in->m_label.IsEmpty())
        return name;
    return name + kMarker + in->m_label;
}

void CInstRef::SetDisplayCaption(const CString& text) const {
    if (!m_pInst)
        return;
    CInstAllIn* in = ModuleInputOf(*this);
    if (!in) {
        m_pInst->m_caption = text;
        return;
    }
    // Splits at the first marker: Gain\nVolume gives the caption Gain and the label Volume. Gain\n
    // leaves an empty label, which is stored as kEmptyHelp so that GetDisplayCaption shows Gain\n
    // again.
    const int at = text.Find(kMarker);
    if (at < 0) {
        in->m_caption = text;
        // Text without a marker also removes an earlier label.
        in->m_label = CString();
        return;
    }
    in->m_caption = text.Left(at);
    in->m_label = text.Mid(at + 2);
    if (in->m_label.IsEmpty())
        in->m_label = kEmptyHelp;
}
