/*
 * Links transmitters to receivers that share connector type and caption, with both sides holding
 * plain, non-owning pointers to each other. Relink rebuilds a transmitter's links from scratch,
 * and each edit of the receiver list ends in Publish, which replaces the shared snapshot. For one
 * connector type the receivers also have a lasting order, kept in their m_order.
 */
#include "model/wireless_link.h"

#include <algorithm>

#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"

namespace {

// The connector type whose receivers are sorted and numbered by m_order.
constexpr int kViewType = 7;

} // namespace

// ==== Transmitter =============================================================================

bool CWirelessOutBase::IsModuleWirelessOut() {
    return m_pSymbol && m_pSymbol->m_typeId == kModuleWirelessOutTypeId;
}

// The first input decides the type; without inputs it is 0.
int CWirelessOutBase::GetWirelessType() {
    return GetInputCount() > 0 ? GetInput(0)->GetType() : 0;
}

bool CWirelessOutBase::MatchesWirelessIn(CWirelessInBase* in) {
    return in && in->GetWirelessType() == GetWirelessType() && in->m_caption == m_caption;
}

bool CWirelessOutBase::MatchesWirelessOut(CWirelessOutBase* other) {
    return other && other->GetWirelessType() == GetWirelessType() && other->m_caption == m_caption;
}

bool CWirelessOutBase::MatchesTypeAndName(short type, const CString& name) {
    return GetWirelessType() == type && m_caption == name;
}

// A module wireless out starts its search one level higher, in the module around its holder. At
// the top that is null, and Relink then leaves it without receivers.
CInstCustom* CWirelessOutBase::GetStartModule() {
    CInstCustom* holder = m_pParentInstCustom;
    if (holder && IsModuleWirelessOut())
        return holder->m_pParentInstCustom;
    return holder;
}

// Stores a fresh immutable copy, so a reader still holding the previous snapshot keeps an
// unchanged list. Call it after any change to m_receivers, or readers go on seeing the old links.
void CWirelessOutBase::Publish() {
    m_snapshot.store(std::make_shared<const Receivers>(m_receivers));
}

// Takes the receiver without comparing type or caption, unlike the two methods below.
void CWirelessOutBase::AppendReceiver(CWirelessInBase* in) {
    if (!in)
        return;
    m_receivers.push_back(in);
    Publish();
}

bool CWirelessOutBase::AddReceiverIfMatching(CWirelessInBase* in) {
    if (!MatchesWirelessIn(in))
        return false;
    m_receivers.push_back(in);
    Publish();
    return true;
}

bool CWirelessOutBase::InsertReceiverAt(CWirelessInBase* in, short pos) {
    if (!MatchesWirelessIn(in))
        return false;
    // Out-of-range positions are clamped: with three receivers, -2 inserts at the front and 9 at
    // the end.
    const size_t at = pos < 0 ? 0 : std::min(size_t(pos), m_receivers.size());
    m_receivers.insert(m_receivers.begin() + long(at), in);
    Publish();
    return true;
}

// Edits this side alone; the receiver still lists this transmitter as a source.
void CWirelessOutBase::RemoveReceiver(CWirelessInBase* in) {
    auto it = std::find(m_receivers.begin(), m_receivers.end(), in);
    if (it == m_receivers.end())
        return;
    m_receivers.erase(it);
    Publish();
}

void CWirelessOutBase::DetachReceivers() {
    Receivers old;
    // Empties the member list first and walks the local copy, telling each receiver to forget this
    // transmitter.
    old.swap(m_receivers);
    for (CWirelessInBase* in : old)
        if (in)
            in->RemoveSource(this);
    Publish();
}

void CWirelessOutBase::Relink() {
    DetachReceivers();
    CInstCustom* start = GetStartModule();
    if (!start)
        return;
    start->FindWirelessInputs(this);
    // The list was emptied above, so these receivers arrived during the search; now each one gets
    // the link back.
    for (CWirelessInBase* in : m_receivers)
        in->AddSource(this);
    if (GetWirelessType() == kViewType) {
        // A stable sort keeps receivers with equal numbers in the order found. Renumbering then
        // closes ties and gaps: 0, 0, 5 becomes 0, 1, 2.
        std::stable_sort(m_receivers.begin(), m_receivers.end(),
                         [](CWirelessInBase* a, CWirelessInBase* b) { return a->m_order < b->m_order; });
        RenumberReceivers();
    }
    Publish();
}

// Appends to the given array without clearing it; null just asks for the count.
int CWirelessOutBase::GetReceivers(CPtrArray* out) const {
    if (out)
        for (CWirelessInBase* in : m_receivers)
            out->Add(in);
    return int(m_receivers.size());
}

CWirelessInBase* CWirelessOutBase::GetReceiver(int i) const {
    return i >= 0 && i < int(m_receivers.size()) ? m_receivers[size_t(i)] : nullptr;
}

// Judges by m_order and not by the list, so the answer holds only while the numbers match the
// positions.
bool CWirelessOutBase::IsFirstReceiver(CWirelessInBase* in) {
    return in && in->m_order == 0;
}

bool CWirelessOutBase::IsLastReceiver(CWirelessInBase* in) {
    return in && in->m_order + 1 == int(m_receivers.size());
}

void CWirelessOutBase::MoveReceiver(CWirelessInBase* in, short pos) {
    const int count = int(m_receivers.size());
    if (!in || count < 2 || pos == in->m_order)
        return;
    const int from = in->m_order;
    if (pos < 0 || pos >= count || from < 0 || from >= count)
        return;
    // Removes by m_order without a search, so that number must be the receiver's index. pos is the
    // final index: moving A to 2 in A B C D gives B C A D.
    m_receivers.erase(m_receivers.begin() + from);
    m_receivers.insert(m_receivers.begin() + pos, in);
    RenumberReceivers();
    Publish();
}

// Applies numbers that were set elsewhere and leaves them as they are, gaps included.
void CWirelessOutBase::SortReceiversByOrder() {
    if (GetWirelessType() != kViewType)
        return;
    std::stable_sort(m_receivers.begin(), m_receivers.end(),
                     [](CWirelessInBase* a, CWirelessInBase* b) { return a->m_order < b->m_order; });
    Publish();
}

void CWirelessOutBase::RenumberReceivers() {
    for (size_t i = 0; i < m_receivers.size(); ++i)
        m_receivers[i]->m_order = short(i);
}

// ==== Receiver ================================================================================

int CWirelessInBase::GetWirelessType() {
    return GetOutputCount() > 0 ? GetOutput(0)->GetType() : 0;
}

bool CWirelessInBase::MatchesWirelessOut(CWirelessOutBase* out) {
    return out && out->GetWirelessType() == GetWirelessType() && out->m_caption == m_caption;
}

bool CWirelessInBase::MatchesTypeAndName(short type, const CString& name) {
    return GetWirelessType() == type && m_caption == name;
}

bool CWirelessInBase::AddSource(CWirelessOutBase* out) {
    if (!out)
        return false;
    CSynth* synth = GetSynth();
    // While m_collectAfterLoad is set, a source is accepted without comparing type and caption.
    // Without a synth the comparison applies.
    const bool loading = synth && synth->m_collectAfterLoad;
    if (!loading && !MatchesWirelessOut(out))
        return false;
    m_sources.push_back(out);
    return true;
}

// Drops one entry and ignores an unknown transmitter. It does not call back, so DetachReceivers
// can use it in its loop.
void CWirelessInBase::RemoveSource(CWirelessOutBase* out) {
    auto it = std::find(m_sources.begin(), m_sources.end(), out);
    if (it != m_sources.end())
        m_sources.erase(it);
}

void CWirelessInBase::ClearSources() {
    m_sources.clear();
}

CWirelessOutBase* CWirelessInBase::GetSource(int i) const {
    return i >= 0 && i < int(m_sources.size()) ? m_sources[size_t(i)] : nullptr;
}
