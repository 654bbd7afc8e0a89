// Database components: DataBase holds a connection, Query pushes the record set of its SQL text
// (the schematic's own, run as it stands) downstream, Loop walks it record by record and Get
// Fields reads one field of the current record as text. The connection's calls run on its own
// thread: opening and querying answer through the sync-event queue, and the outputs fire then.
#pragma once
#include <memory>

#include "engine/sync_inst.h"
#include "model/inst.h"

void RegisterDatabaseComponents();

class CInstDBDataBase : public CSyncInst {
public:
    CInstDBDataBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDBDataBase() override;
    const char* GetRuntimeClassName() const override { return "CInstDBDataBase"; }
    CString GetTypeName() override { return "DataBase"; }
    CString GetHelpText() override { return "Opens a connection to a database"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    CDatabase* R2L_GetDataBase(int, int) override { return m_database.get(); }
    bool R2L_GetBoolean(int, int out) override { return out == 1 && m_open; }
    void AfterLoad() override;
    void OnSyncEvent(SyncEvent* event) override;

    std::unique_ptr<CDatabase> m_database;
    BYTE m_open = 0; // whether the connection is really open
    int m_asked = 0; // requests not answered yet
};

class CInstDBQuery : public CSyncInst {
public:
    using CSyncInst::CSyncInst;
    const char* GetRuntimeClassName() const override { return "CInstDBQuery"; }
    CString GetTypeName() override { return "Query"; }
    CString GetHelpText() override { return "Performs a query on a database"; }
    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    void OnSyncEvent(SyncEvent* event) override;

    int m_asked = 0; // queries not answered yet
};

class CInstDBLoop : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstDBLoop"; }
    CString GetTypeName() override { return "Loop"; }
    CString GetHelpText() override { return "Loops through all the records in the record set"; }
    void L2R_DataBaseLoop(int id, CRecordset* records, int in) override;

    int m_lastTriggerId = -1;
};

class CInstDBGetFields : public CInst {
public:
    using CInst::CInst;
    const char* GetRuntimeClassName() const override { return "CInstDBGetFields"; }
    CString GetTypeName() override { return "Get Fields"; }
    CString GetHelpText() override {
        return "Creates a comma separated string of all the fields in a recordset with a specified name.";
    }
    void L2R_DataBaseLoop(int id, CRecordset* records, int in) override;
    CString R2L_GetString(int, int, int) override { return m_value; }

    CString m_value;
    int m_lastTriggerId = -1;
};
