#include "components/system/database_components.h"

#include "catalogue/component_factory.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/message_sink.h"
#include "platform/odbc/database.h"

namespace {

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

void Fire(CInst* c, int out) {
    if (CInstOutput* output = c->GetOutput(out))
        output->L2R_TriggerId(c->NextTriggerId());
}

void ShowDatabaseError(const CDBException& e) {
    AfxMessageBox(CString("Database error: " + e.m_strError).GetString(), MB_OK);
}

} // namespace

void RegisterDatabaseComponents() {
    RegisterComponentClass("CInstDBDataBase", &Create<CInstDBDataBase>);
    RegisterComponentClass("CInstDBQuery", &Create<CInstDBQuery>);
    RegisterComponentClass("CInstDBLoop", &Create<CInstDBLoop>);
    RegisterComponentClass("CInstDBGetFields", &Create<CInstDBGetFields>);
}

// ---- DataBase -----------------------------------------------------------------------------

CInstDBDataBase::CInstDBDataBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y), m_database(std::make_unique<CDatabase>()) {
    RegisterWithSynth();
}

CInstDBDataBase::~CInstDBDataBase() = default;

void CInstDBDataBase::L2R_TriggerId(int, int in) {
    if (in != 1)
        return;
    CInstInput* input = GetInput(0);
    const CString connect = input ? input->R2L_GetString(NextTriggerId()) : CString();
    try {
        m_database->Open(nullptr, false, false, connect.GetString(), true);
        m_open = m_database->IsOpen() ? 1 : 0;
    } catch (const CDBException& e) {
        m_open = m_database->IsOpen() ? 1 : 0;
        ShowDatabaseError(e);
        return;
    }
    // Sent also when the text was refused: receivers learn the real state.
    Fire(this, 1);
}

void CInstDBDataBase::AfterLoad() {
    Fire(this, 1);
}

// ---- Query --------------------------------------------------------------------------------

void CInstDBQuery::L2R_TriggerId(int, int in) {
    if (in != 2)
        return;
    CInstInput* dbInput = GetInput(0);
    CDatabase* database = dbInput ? dbInput->R2L_GetDataBase(NextTriggerId()) : nullptr;
    CInstInput* sqlInput = GetInput(1);
    const CString sql = sqlInput ? sqlInput->R2L_GetString(NextTriggerId()) : CString();
    if (!database)
        return;
    CRecordset records(database);
    try {
        records.Open(CRecordset::forwardOnly, sql.GetString(), CRecordset::readOnly);
    } catch (const CDBException& e) {
        ShowDatabaseError(e);
        return;
    }
    try {
        if (CInstOutput* out = GetOutput(0))
            out->L2R_DataBaseLoop(NextTriggerId(), &records);
    } catch (const CDBException&) {
        // A failure further down ends this wave; the record set is closed below.
    }
    records.Close();
}

// ---- Loop ---------------------------------------------------------------------------------

void CInstDBLoop::L2R_DataBaseLoop(int id, CRecordset* records, int in) {
    if (in != 0 || !records || id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    try {
        while (!records->IsEOF()) {
            if (CInstOutput* out = GetOutput(0))
                out->L2R_DataBaseLoop(NextTriggerId(), records);
            records->MoveNext();
        }
    } catch (const CDBException&) {
        // The driver failed to read on: the walk ends here.
    }
}

// ---- Get Fields ---------------------------------------------------------------------------

void CInstDBGetFields::L2R_DataBaseLoop(int id, CRecordset* records, int in) {
    if (in != 0 || !records || id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    CInstInput* nameInput = GetInput(1);
    const CString name = nameInput ? nameInput->R2L_GetString(NextTriggerId()) : CString();
    try {
        records->GetFieldValue(name.GetString(), m_value);
    } catch (const CDBException&) {
        return; // an unknown field or no current record: this record's wave ends unsent
    }
    Fire(this, 1);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_DataBaseLoop(id, records);
}
