#include "platform/odbc/database.h"

#include <string>
#include <strings.h>

#include "platform/odbc/odbc_api.h"

// ---- CDatabase ----------------------------------------------------------------------------

CDatabase::~CDatabase() {
    Close();
    odbc::FreeEnvironment(m_environment);
}

bool CDatabase::Open(const char*, bool, bool readOnly, const char* connect, bool) {
    if (!connect || strncasecmp(connect, "ODBC;", 5) != 0)
        return false;
    Close();
    std::string error;
    if (!m_environment && !odbc::NewEnvironment(&m_environment, &error))
        throw CDBException(CString(error));
    if (!odbc::Connect(m_environment, connect + 5, readOnly, &m_connection, &error)) {
        m_connection = nullptr;
        throw CDBException(CString(error));
    }
    return true;
}

void CDatabase::Close() {
    for (CRecordset* r : std::set<CRecordset*>(m_recordsets)) {
        r->Close();
        r->m_database = nullptr;
    }
    m_recordsets.clear();
    odbc::Disconnect(m_connection);
    m_connection = nullptr;
}

// ---- CRecordset ---------------------------------------------------------------------------

CRecordset::CRecordset(CDatabase* database) : m_database(database) {}

CRecordset::~CRecordset() {
    Close();
}

bool CRecordset::Open(unsigned, const char* sql, unsigned) {
    Close();
    if (!m_database || !m_database->IsOpen())
        throw CDBException("The database is not open");
    std::vector<std::string> columns;
    std::string error;
    if (!odbc::Execute(m_database->m_connection, sql ? sql : "", &m_statement, &columns, &error)) {
        m_statement = nullptr;
        throw CDBException(CString(error));
    }
    m_database->m_recordsets.insert(this);
    for (const std::string& name : columns)
        m_names.emplace_back(name);
    m_eof = m_names.empty();
    if (!m_eof)
        Fetch();
    return true;
}

void CRecordset::Fetch() {
    m_values.clear();
    std::vector<std::string> values;
    std::string error;
    switch (odbc::Fetch(m_statement, m_names.size(), &values, &error)) {
    case odbc::Fetched::row:
        for (const std::string& v : values)
            m_values.emplace_back(v);
        break;
    case odbc::Fetched::end:
        m_eof = true;
        break;
    case odbc::Fetched::error:
        m_eof = true;
        throw CDBException(CString(error));
    }
}

void CRecordset::MoveNext() {
    if (!m_statement || m_eof)
        return;
    Fetch();
}

void CRecordset::GetFieldValue(const char* name, CString& value) const {
    if (!m_statement || m_eof)
        throw CDBException("No current record");
    const CString wanted(name ? name : "");
    // The exact name first, then in any case as SQL names go.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < m_names.size() && i < m_values.size(); ++i) {
            if (pass == 0 ? m_names[i] == wanted : m_names[i].CompareNoCase(wanted) == 0) {
                value = m_values[i];
                return;
            }
        }
    }
    throw CDBException("Field not found: " + wanted);
}

void CRecordset::Close() {
    odbc::FreeStatement(m_statement);
    m_statement = nullptr;
    if (m_database)
        m_database->m_recordsets.erase(this);
    m_eof = true;
    m_names.clear();
    m_values.clear();
}
