// The two ends of a wireless link as the module tree sees them: a transmitter keeps its ordered
// receivers, a receiver the transmitters that reach it. Matching, the receiver lists and the
// relink live here, where the module's search can use them; the Wireless Output and Wireless
// Input components add the values, typing and saving on top.
#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include "model/inst.h"

class CWirelessInBase;

inline constexpr short kWirelessOutTypeId = 401;
inline constexpr short kModuleWirelessOutTypeId = 419;
inline constexpr short kWirelessInTypeId = 402;

// A receiver whose order index was never set sorts after every ordered one.
inline constexpr short kUnsetReceiverOrder = 0x7FFF;

class CWirelessOutBase : public CInst {
public:
    using Receivers = std::vector<CWirelessInBase*>;

    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CWirelessOutBase"; }

    // The Module Wireless Output (419) transmits from the module around its own module.
    virtual bool IsModuleWirelessOut();
    bool IsWirelessOut() override { return true; }

    // Connector type of input 0 (0 without one).
    int GetWirelessType();
    bool MatchesWirelessIn(CWirelessInBase* in);
    bool MatchesWirelessOut(CWirelessOutBase* other);
    bool MatchesTypeAndName(short type, const CString& name);

    // The module whose inside this transmitter reaches (its search starts there), or null.
    CInstCustom* GetStartModule();

    bool AddReceiverIfMatching(CWirelessInBase* in);
    bool InsertReceiverAt(CWirelessInBase* in, short pos);
    void RemoveReceiver(CWirelessInBase* in);
    // Every receiver forgets this transmitter; the list empties.
    void DetachReceivers();
    // Detach, search from the start module, let each receiver add this as a source; View
    // receivers are then sorted by their order index and renumbered.
    void Relink();
    int GetReceivers(CPtrArray* out) const;
    int GetReceiverCount() const { return int(m_receivers.size()); }
    CWirelessInBase* GetReceiver(int i) const;
    bool HasReceivers() const { return !m_receivers.empty(); }
    const Receivers& ReceiverList() const { return m_receivers; }

    // View order editing.
    bool IsFirstReceiver(CWirelessInBase* in);
    bool IsLastReceiver(CWirelessInBase* in);
    void MoveReceiver(CWirelessInBase* in, short pos);
    void RenumberReceivers();
    // View receivers back in the list by their order indexes, after those were given back.
    void SortReceiversByOrder();

    // The receiver list as it stood after the last change. Pushes may cross the link on a MIDI
    // thread while the GUI thread edits the list: they walk this copy.
    std::shared_ptr<const Receivers> Snapshot() const { return m_snapshot.load(); }

protected:
    // Publishes the edited list to Snapshot.
    void Publish();
    // Without the match test and without touching the receiver's sources (saved receivers).
    void AppendReceiver(CWirelessInBase* in);

private:
    Receivers m_receivers;
    std::atomic<std::shared_ptr<const Receivers>> m_snapshot{std::make_shared<const Receivers>()};
};

class CWirelessInBase : public CInst {
public:
    using Sources = std::vector<CWirelessOutBase*>;

    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CWirelessInBase"; }

    bool IsWirelessIn() override { return true; }

    // Connector type of output 0 (0 without one).
    int GetWirelessType();
    bool MatchesWirelessOut(CWirelessOutBase* out);
    bool MatchesTypeAndName(short type, const CString& name);

    // Appends a matching source; while the engine loads, any source.
    bool AddSource(CWirelessOutBase* out);
    void RemoveSource(CWirelessOutBase* out);
    void ClearSources();
    int GetSourceCount() const { return int(m_sources.size()); }
    CWirelessOutBase* GetSource(int i) const;
    bool HasSources() const { return !m_sources.empty(); }
    const Sources& SourceList() const { return m_sources; }

    // Order among the receivers of a View transmitter.
    short m_order = kUnsetReceiverOrder;

protected:
    Sources m_sources;
};
