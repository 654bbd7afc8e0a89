#include "platform/odbc/odbc_api.h"

#include <sql.h>
#include <sqlext.h>

namespace odbc {
namespace {

// The driver's diagnostic texts of a handle, one per line.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
    std::string text;
    for (SQLSMALLINT record = 1; handle; ++record) {
        SQLCHAR state[8] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message,
                                           SQLSMALLINT(sizeof message), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (!text.empty())
            text += "\n";
        text += reinterpret_cast<const char*>(message);
    }
    return text.empty() ? std::string(fallback) : text;
}

SQLCHAR* Text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

} // namespace

bool NewEnvironment(Handle* environment, std::string* error) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        *error = "The ODBC environment could not be made";
        return false;
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    *environment = env;
    return true;
}

void FreeEnvironment(Handle environment) {
    if (environment)
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

bool Connect(Handle environment, const std::string& connect, bool readOnly, Handle* connection,
             std::string* error) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc))) {
        *error = Diagnostics(SQL_HANDLE_ENV, environment, "The ODBC connection could not be made");
        return false;
    }
    if (readOnly)
        SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, Text(connect), SQL_NTS, out, SQLSMALLINT(sizeof out),
                                          &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        *error = Diagnostics(SQL_HANDLE_DBC, dbc, "The connection was refused");
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return false;
    }
    *connection = dbc;
    return true;
}

void Disconnect(Handle connection) {
    if (!connection)
        return;
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
}

bool Execute(Handle connection, const std::string& sql, Handle* statement, std::vector<std::string>* columns,
             std::string* error) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &stmt))) {
        *error = Diagnostics(SQL_HANDLE_DBC, connection, "The statement could not be made");
        return false;
    }
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    const SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        *error = Diagnostics(SQL_HANDLE_STMT, stmt, "The statement failed");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return false;
    }
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    columns->clear();
    for (SQLUSMALLINT c = 1; count > 0 && c <= SQLUSMALLINT(count); ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c, name, SQLSMALLINT(sizeof name), &nameLength, &dataType, &size, &digits,
                       &nullable);
        columns->emplace_back(reinterpret_cast<const char*>(name));
    }
    *statement = stmt;
    return true;
}

Fetched Fetch(Handle statement, size_t columns, std::vector<std::string>* values, std::string* error) {
    values->clear();
    const SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA)
        return Fetched::end;
    if (!SQL_SUCCEEDED(rc)) {
        *error = Diagnostics(SQL_HANDLE_STMT, statement, "The next record could not be read");
        return Fetched::error;
    }
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        std::string value;
        char chunk[1024];
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN r = SQLGetData(statement, c, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
            if (r == SQL_NO_DATA || (SQL_SUCCEEDED(r) && indicator == SQL_NULL_DATA))
                break;
            if (!SQL_SUCCEEDED(r)) {
                *error = Diagnostics(SQL_HANDLE_STMT, statement, "A field could not be read");
                return Fetched::error;
            }
            // A full chunk less its terminating zero means more is to come.
            const bool more = r == SQL_SUCCESS_WITH_INFO &&
                              (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof chunk));
            value.append(chunk, more ? sizeof chunk - 1 : size_t(indicator));
            if (!more)
                break;
        }
        values->push_back(std::move(value));
    }
    return Fetched::row;
}

void FreeStatement(Handle statement) {
    if (statement)
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

} // namespace odbc
