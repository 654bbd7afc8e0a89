// A database connection and a forward-only, read-only record set over the ODBC C API, with the
// MFC behaviour the components rely on: a connect string must begin with "ODBC;", errors are
// thrown as CDBException carrying the driver's text.
#pragma once
#include <set>
#include <vector>

#include "platform/base/cstring.h"

class CDBException {
public:
    explicit CDBException(const CString& error) : m_strError(error) {}
    CString m_strError;
};

class CRecordset;

class CDatabase {
public:
    CDatabase() = default;
    ~CDatabase();
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // Connects with the text after "ODBC;" (no data source name is used). False without that
    // prefix (nothing thrown); a connection the driver refuses throws. An open connection is
    // closed first. The cursor library flag is accepted; record sets are forward-only anyway.
    bool Open(const char* dataSourceName, bool exclusive = false, bool readOnly = false,
              const char* connect = "ODBC;", bool useCursorLib = true);
    // Closes every record set still open on it, then the connection.
    void Close();
    bool IsOpen() const { return m_connection != nullptr; }

private:
    friend class CRecordset;
    void* m_environment = nullptr; // SQLHENV
    void* m_connection = nullptr;  // SQLHDBC while connected
    std::set<CRecordset*> m_recordsets;
};

class CRecordset {
public:
    enum OpenType : unsigned { dynaset = 0, snapshot = 1, dynamic = 2, forwardOnly = 3 };
    enum Options : unsigned { none = 0, readOnly = 4 };

    explicit CRecordset(CDatabase* database);
    ~CRecordset();
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    // Runs the statement as it stands and moves to the first record; throws on any error.
    // Every open type is served forward-only and read-only.
    bool Open(unsigned openType, const char* sql, unsigned options = none);
    void Close();
    bool IsOpen() const { return m_statement != nullptr; }
    // True past the last record (at once for an empty result).
    bool IsEOF() const { return m_eof; }
    // The next record; throws when the driver fails. Does nothing at the end.
    void MoveNext();
    // The current record's field as text (empty for NULL); throws for an unknown name or at
    // the end.
    void GetFieldValue(const char* name, CString& value) const;
    const std::vector<CString>& GetFieldNames() const { return m_names; }

private:
    friend class CDatabase;
    void Fetch();

    CDatabase* m_database;
    void* m_statement = nullptr; // SQLHSTMT
    bool m_eof = true;
    std::vector<CString> m_names;
    std::vector<CString> m_values;
};
