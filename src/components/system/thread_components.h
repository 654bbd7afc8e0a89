// Components that change the thread or the time at which a trigger travels on: Trigger Thread
// sends from a worker thread of its own, Sleep holds the delivering thread for a while.
#pragma once
#include <memory>

#include "model/inst.h"

void RegisterThreadComponents();

class CInstTriggerThread : public CInst {
public:
    using CInst::CInst;
    ~CInstTriggerThread() override;
    const char* GetRuntimeClassName() const override { return "CInstTriggerThread"; }
    CString GetTypeName() override { return "Trigger Thread"; }
    CString GetHelpText() override;
    bool TriggerOnNewLink(int) override { return false; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;

    // Blocks until every worker thread started by any Trigger Thread has ended.
    static void WaitForWorkers();

    // What a worker shares with its component: cleared (under the propagation lock) when the
    // component goes, so a waiting worker then sends nothing.
    struct Shared {
        CInstTriggerThread* owner = nullptr;
    };

private:
    static void RunWorker(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>(Shared{this});
};

class CInstSleep : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstSleep"; }
    CString GetTypeName() override { return "Sleep"; }
    CString GetHelpText() override { return "Sleeps for a specified time in ms"; }
    bool TriggerOnNewLink(int) override { return false; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
};
