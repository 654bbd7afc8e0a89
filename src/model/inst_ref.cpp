#include "model/inst_ref.h"

#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/module_io.h"
#include "model/property_binding.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/base/byte_hold.h"

namespace {

constexpr int kModuleInputPropId = 138;
constexpr int kModuleOutputPropId = 139;
constexpr int kWirelessOutId = 401;
constexpr int kWirelessInId = 402;
constexpr int kModuleWirelessOutId = 419;
// Hidden panel parts follow the n contents positions of a module.
constexpr int kHiddenParts = 5;
// A damaged tree (a binding whose owner sits below its own module) must not walk for ever.
constexpr int kMaxWalk = 1 << 16;

// The binding of the first property module input or output among the module's components.
CPropertyBinding* FindBoundPropertyConnector(CInstCustom* module) {
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; contents && i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        if (!c || !c->m_pSymbol)
            continue;
        int type = c->m_pSymbol->m_typeId;
        if (type == kModuleInputPropId) {
            auto* in = dynamic_cast<CInstAllIn*>(c);
            if (in && in->IsPropertyConnector())
                return static_cast<CInstAllInProp*>(in)->m_pBinding;
        } else if (type == kModuleOutputPropId) {
            auto* out = dynamic_cast<CInstAllOut*>(c);
            if (out && out->IsPropertyConnector())
                return static_cast<CInstAllOutProp*>(out)->m_pBinding;
        }
    }
    return nullptr;
}

bool IsSkipped(CInst* c, bool skipLeftOut) {
    return skipLeftOut && c->IsModule() && static_cast<CInstCustom*>(c)->HasLeftOutFlag();
}

// The bottom-up path from r to a; left-out modules are skipped (and not passed) when asked.
bool BuildPath(CInst* r, CInst* a, bool skipLeftOut, std::vector<int>& path) {
    path.clear();
    CInst* c = r;
    if (!c)
        return false;
    if (c == a)
        return true;
    for (int guard = 0; c != a && c->GetParent() && guard < kMaxWalk; ++guard) {
        CInstCustom* m = c->GetParent();
        CInstCustomContents* k = m->GetContents();
        const int count = k ? k->GetInstCount() : 0;
        int skipped = 0;
        bool found = false;
        for (int i = 0; i < count; ++i) {
            CInst* child = k->GetInst(i);
            if (child == c) {
                if (IsSkipped(c, skipLeftOut))
                    return false;
                path.push_back(i - skipped);
                found = true;
                break;
            }
            if (child && IsSkipped(child, skipLeftOut))
                ++skipped;
        }
        if (!found) {
            const int n = count - skipped;
            if (c == m->GetPanelWiringGui())
                path.push_back(n);
            else if (c == m->GetPropsWiringGui())
                path.push_back(n + 1);
            else if (c == m->GetPanelWiringReceiver())
                path.push_back(n + 2);
            else if (c == m->GetPanelWiringTransmitter())
                path.push_back(n + 3);
            else if (c == m->GetPropsWiringTransmitter())
                path.push_back(n + 4);
        }
        if (m == a)
            return true;
        c = m;
        if (!c->GetParent()) {
            // The root of a bound property module: go on from the component that owns it.
            CPropertyBinding* binding = FindBoundPropertyConnector(m);
            if (!binding || !binding->m_pOwner)
                break;
            binding->m_bKeepModule = 1;
            c = binding->m_pOwner;
            if (c == a)
                return true;
        }
    }
    return false;
}

// The module a step down from c walks in: c itself, or the bound module of a property owner
// (bound first when it is not yet); null when there is none.
CInstCustom* ModuleToEnter(CInst* c) {
    if (!c->IsModule() && c->IsPropertyVisible()) {
        if (CPropertyBinding* binding = c->GetPropertyTarget()) {
            if (!binding->m_pModule) {
                c->PropertyLoad();
                binding->m_bKeepModule = 1;
            }
            c = binding->m_pModule;
            if (!c)
                return nullptr;
        }
    }
    return c->IsModule() ? static_cast<CInstCustom*>(c) : nullptr;
}

// Position x of m: its components, then the hidden panel parts; null when there is no such child.
CInst* ChildOf(CInstCustom* m, int x) {
    const int n = m->GetInstCount();
    if (x >= 0 && x < n)
        return m->GetContents()->GetInst(x);
    if (x < n || x >= n + kHiddenParts)
        return nullptr;
    switch (x - n) {
    case 0:
        return m->HasPanelWiring() ? m->GetPanelWiringGui() : nullptr;
    case 1:
        return m->HasPropsWiring() ? m->GetPropsWiringGui() : nullptr;
    case 2:
        return m->HasPanelWiring() ? m->GetPanelWiringReceiver() : nullptr;
    case 3:
        return m->HasPanelWiring() ? m->GetPanelWiringTransmitter() : nullptr;
    default:
        return m->HasPropsWiring() ? m->GetPropsWiringTransmitter() : nullptr;
    }
}

// One step down from c by position x; null when there is no such child.
CInst* ChildAt(CInst* c, int x) {
    CInstCustom* m = ModuleToEnter(c);
    return m ? ChildOf(m, x) : nullptr;
}

// Resolves count positions (bottom-up) from a; null when the walk ends on nothing.
CInst* Resolve(CInst* a, const int* positions, int count) {
    CInst* c = a;
    for (int k = count; k > 0 && c; --k)
        c = ChildAt(c, positions[k - 1]);
    return c;
}

} // namespace

// ==== Identity and tree =========================================================================

bool CInstRef::IsModule() const {
    return m_pInst && m_pInst->IsModule();
}

bool CInstRef::IsReference() const {
    return m_pInst && m_pInst->IsReference();
}

CInstCustom* CInstRef::GetModule() const {
    return IsModule() ? static_cast<CInstCustom*>(m_pInst) : nullptr;
}

CInstRef CInstRef::GetParent() const {
    return m_pInst ? CInstRef(m_pInst->GetParent()) : CInstRef();
}

CString CInstRef::GetName() const {
    return m_pInst ? m_pInst->m_caption : CString();
}

CSynth* CInstRef::GetSynth() const {
    return m_pInst ? m_pInst->GetSynth() : nullptr;
}

short CInstRef::GetTypeId() const {
    if (!m_pInst)
        return -1;
    if (m_pInst->IsModule())
        return 1;
    return m_pInst->m_pSymbol ? m_pInst->m_pSymbol->m_typeId : short(-1);
}

bool CInstRef::IsWireless() const {
    const short type = GetTypeId();
    return type == kWirelessOutId || type == kWirelessInId || type == kModuleWirelessOutId;
}

bool CInstRef::IsWirelessOutput() const {
    const short type = GetTypeId();
    return type == kWirelessOutId || type == kModuleWirelessOutId;
}

// ==== Index paths ===============================================================================

bool CInstRef::GetIndexPath(CInstRef ancestor, std::vector<int>& path) const {
    CSynth* synth = ancestor.GetSynth();
    const bool skipLeftOut = synth && synth->m_exporting;
    return BuildPath(m_pInst, ancestor.m_pInst, skipLeftOut, path);
}

bool CInstRef::FromIndexPath(CInstRef ancestor, const int* counted) {
    if (!counted)
        return false;
    CInst* found = Resolve(ancestor.m_pInst, counted + 1, counted[0]);
    if (!found)
        return false;
    m_pInst = found;
    return true;
}

bool CInstRef::FromIndexPath(CInstRef ancestor, const std::vector<int>& path) {
    CInst* found = Resolve(ancestor.m_pInst, path.data(), int(path.size()));
    if (!found)
        return false;
    m_pInst = found;
    return true;
}

CInstRef CInstRef::Translate(CInstRef source, CInstRef target) const {
    std::vector<int> path;
    if (!m_pInst || !target.m_pInst || !BuildPath(m_pInst, source.m_pInst, false, path))
        return CInstRef();
    // Both trees are walked side by side, so that each step stays of its kind in a copy whose
    // component count differs: a component never becomes a hidden panel part there (whose links
    // the module's wiring owns), nor a hidden part a component; a component the copy lacks is null.
    CInst* s = source.m_pInst;
    CInst* t = target.m_pInst;
    for (size_t k = path.size(); k > 0; --k) {
        CInstCustom* sm = s ? ModuleToEnter(s) : nullptr;
        CInstCustom* tm = ModuleToEnter(t);
        if (!sm || !tm)
            return CInstRef();
        const int x = path[k - 1];
        const int ns = sm->GetInstCount();
        const int nt = tm->GetInstCount();
        if (x < ns && x >= nt)
            return CInstRef();
        s = ChildOf(sm, x);
        t = ChildOf(tm, x < ns ? x : nt + (x - ns));
        if (!t)
            return CInstRef();
    }
    return CInstRef(t);
}

bool CInstRef::IsInBoundTree() const {
    CInst* c = m_pInst;
    if (!c)
        return false;
    while (c->GetParent())
        c = c->GetParent();
    if (!c->IsModule())
        return false;
    CPropertyBinding* binding = FindBoundPropertyConnector(static_cast<CInstCustom*>(c));
    if (!binding)
        return false;
    binding->m_bKeepModule = 1;
    return true;
}

bool CInstRef::GetPathFromRoot(std::vector<int>& path) const {
    CSynth* synth = GetSynth();
    return GetIndexPath(CInstRef(synth ? synth->m_pRootModule : nullptr), path);
}

// ==== Records ===================================================================================

void CInstRef::SaveRef(CArchive& ar) const {
    if (!m_pInst)
        return;
    std::vector<int> path;
    GetPathFromRoot(path); // also a partial path is written
    ar << int(path.size());
    for (int position : path)
        ar << position;
}

void CInstRef::LoadRef(CArchive& ar, CInstRef root) {
    int count = 0;
    ar >> count;
    if (count <= 0) {
        *this = root;
        return;
    }
    if (ULONGLONG(count) > ar.Remaining() / sizeof(std::int32_t))
        throw CArchiveException(CArchiveException::endOfFile,
                                "reference record: more positions than bytes left");
    std::vector<int> counted(size_t(count) + 1);
    counted[0] = count;
    for (int i = 1; i <= count; ++i)
        ar >> counted[size_t(i)];
    FromIndexPath(root, counted.data());
}

void CInstRef::SaveComponent(CArchive& ar) const {
    if (!m_pInst)
        return;
    CSynth* synth = GetSynth();
    const CByteHold inlineBitmaps(synth ? &synth->m_useBitmapStore : nullptr, 0);
    m_pInst->Save(ar);
    ar << WORD(m_pInst->m_index);
}

bool CInstRef::LoadComponent(CArchive& ar, CInstRef& module) {
    CInstCustom* m = module.GetModule();
    if (!m)
        return false;
    WORD typeId = 0;
    ar >> typeId;
    CInst* c = m->CreateInstance(m->GetSynth(), m, typeId, 0, 0);
    if (!c)
        return false;
    try {
        c->Load(ar, GetSchematicVersion());
        WORD index = 0;
        ar >> index;
        c->m_index = short(index);
    } catch (...) {
        delete c;
        throw;
    }
    m_pInst = c;
    SendInitialValuesQuietly();
    return true;
}

void CInstRef::SendInitialValuesQuietly() const {
    if (!m_pInst)
        return;
    CSynth* synth = GetSynth();
    const CByteHold quiet(synth ? &synth->m_suspendRecompile : nullptr, 1);
    m_pInst->SendInitialValues();
}
