// A database connection and a forward-only, read-only record set over the ODBC C API, with the
// MFC behaviour the components rely on: a connect string must begin with "ODBC;", errors are
// thrown as CDBException carrying the driver's text. Every ODBC call runs on the connection's
// own thread (odbc::Worker): the Request forms answer through a reply and never wait; the MFC
// forms wait for the answer, at most the answer time-out.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/odbc/database_worker.h"

class CDBException {
public:
    explicit CDBException(const CString& error) : m_strError(error) {}
    CString m_strError;
};

class CRecordset;

class CDatabase {
public:
    CDatabase();
    // Waits for a call in progress at most odbc::Worker::kCloseWait.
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
    bool IsOpen() const { return m_worker.IsOpen(); }

    // As Open, answered through reply (text without the prefix: done, nothing changed).
    void RequestOpen(const char* connect, bool readOnly, odbc::Reply reply);
    // Runs the SQL as it stands; the answer carries every row.
    void RequestQuery(const char* sql, odbc::Reply reply);
    void SetAnswerTimeout(std::chrono::milliseconds timeout) { m_worker.SetAnswerTimeout(timeout); }
    // The last connect string asked for, as it may be shown: passwords left out.
    const CString& GetShownName() const { return m_shownName; }

private:
    friend class CRecordset;
    // Waits for the answer at most the time-out; throws when it is not done.
    odbc::Answer Await(const std::function<void(odbc::Reply)>& ask);

    odbc::Worker m_worker;
    CString m_shownName;
    std::set<CRecordset*> m_recordsets;
};

class CRecordset {
public:
    enum OpenType : unsigned { dynaset = 0, snapshot = 1, dynamic = 2, forwardOnly = 3 };
    enum Options : unsigned { none = 0, readOnly = 4 };

    explicit CRecordset(CDatabase* database);
    // Open at once on the rows a query gave, on no database.
    explicit CRecordset(std::shared_ptr<const odbc::QueryRows> rows);
    ~CRecordset();
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    // Runs the statement as it stands, reads its rows and moves to the first record; throws on
    // any error. Every open type is served forward-only and read-only.
    bool Open(unsigned openType, const char* sql, unsigned options = none);
    void Close();
    bool IsOpen() const { return m_rows != nullptr; }
    // True past the last record (at once for an empty result).
    bool IsEOF() const { return !m_rows || m_row >= m_rows->rows.size(); }
    // The next record. Does nothing at the end.
    void MoveNext();
    // The current record's field as text (empty for NULL); throws for an unknown name or at
    // the end.
    void GetFieldValue(const char* name, CString& value) const;
    const std::vector<CString>& GetFieldNames() const;

private:
    friend class CDatabase;

    CDatabase* m_database = nullptr;
    std::shared_ptr<const odbc::QueryRows> m_rows;
    size_t m_row = 0;
};

// The connect string without the values of its password keys (PWD, PASSWORD).
CString ShownConnectString(const CString& connect);
