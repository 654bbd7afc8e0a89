/*
 * Carries a query through ODBC's chain of handles: an environment, a connection made in it, a
 * statement made on that, then one execution and a fetch per row. No state is kept here, so the
 * handles, the row values and the scratch buffer belong to the caller, who frees the handles in
 * the reverse order. A call that fails writes its text to *error and leaves the handle it was to
 * give unset. The names Execute gives also tell how many columns Fetch must be asked for.
 */
#include "platform/odbc/odbc_api.h"

#include <sql.h>
#include <sqlext.h>

namespace odbc {
namespace {

// The driver's diagnostic texts of a handle, one per line.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
    // Must run before the handle is freed or used for another ODBC call, since either discards its
    // diagnostics. Records count from 1, and the loop ends at the first number the driver has no
    // record for; a null handle gives the fallback at once.
    std::string text;
    for (SQLSMALLINT record = 1; handle; ++record) {
        SQLCHAR state[8] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message,
                                           SQLSMALLINT(sizeof message), &length);
        // A message longer than the buffer comes back as success with info, so it is kept cut
        // short and the records after it are still read.
        if (!SQL_SUCCEEDED(rc))
            break;
        if (!text.empty())
            text += "\n";
        text += reinterpret_cast<const char*>(message);
    }
    return text.empty() ? std::string(fallback) : text;
}

// The room of the first call for a field; most fields fit.
constexpr size_t kFirstPiece = 4096;

// ODBC declares its input text as non-const although it only reads it, hence the cast. The pointer
// is into s, so s must outlive the call, and with SQL_NTS the text ends at its first zero byte.
SQLCHAR* Text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

} // namespace

bool NewEnvironment(Handle* environment, std::string* error) {
    SQLHENV env = SQL_NULL_HENV;
    // With no environment there is no handle to ask for diagnostics, so the text is fixed.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        *error = "The ODBC environment could not be made";
        return false;
    }
    // The version must be declared before a connection is allocated, or the driver manager refuses
    // that allocation. The number itself travels in the pointer argument.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    *environment = env;
    return true;
}

void FreeEnvironment(Handle environment) {
    if (environment)
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

bool Connect(Handle environment, const std::string& connect, bool readOnly, unsigned timeoutSeconds,
             Handle* connection, std::string* error) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    // A failed allocation leaves its diagnostics on the parent handle, here the environment;
    // NewStatement asks the connection for the same reason.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc))) {
        *error = Diagnostics(SQL_HANDLE_ENV, environment, "The ODBC connection could not be made");
        return false;
    }
    // ODBC takes this as a hint: a driver may use it to choose its locking but need not reject
    // statements that write.
    if (readOnly)
        SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    // The login time-out has to be set before connecting to have an effect. The results are not
    // checked, so a driver that lacks these attributes still connects; 0 leaves its defaults.
    if (timeoutSeconds != 0) {
        const auto seconds = reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds));
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
        SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    }
    // Receives the completed connection string, which is not used; if it is cut short the call
    // still counts as a success.
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    // No window and no prompt: the connection string must hold all the driver needs, since it
    // cannot ask the user for the rest.
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, Text(connect), SQL_NTS, out, SQLSMALLINT(sizeof out),
                                          &outLength, SQL_DRIVER_NOPROMPT);
    // The text is read before the handle is freed, as the diagnostics go with it.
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
    // A handle that is still connected cannot be freed, so this comes first. It also drops the
    // statements left on the connection, whose handles must not be used afterwards.
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
}

bool NewStatement(Handle connection, unsigned timeoutSeconds, Handle* statement, std::string* error) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &stmt))) {
        *error = Diagnostics(SQL_HANDLE_DBC, connection, "The statement could not be made");
        return false;
    }
    // Set before the statement runs, because the cursor type and concurrency cannot be changed
    // once a cursor is open.
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    if (timeoutSeconds != 0)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds)),
                       0);
    *statement = stmt;
    return true;
}

bool Execute(Handle statement, const std::string& sql, std::vector<std::string>* columns,
             std::string* error) {
    const SQLRETURN rc = SQLExecDirect(statement, Text(sql), SQL_NTS);
    // SQL_NO_DATA is what an UPDATE or DELETE that matched no row answers, so it counts as done.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        *error = Diagnostics(SQL_HANDLE_STMT, statement, "The statement failed");
        return false;
    }
    // Stays 0 for a statement without a result set, which leaves the column list empty.
    SQLSMALLINT count = 0;
    SQLNumResultCols(statement, &count);
    columns->clear();
    // ODBC numbers columns from 1. The test of count comes before the cast, which would turn a
    // negative count into a large unsigned one.
    for (SQLUSMALLINT c = 1; count > 0 && c <= SQLUSMALLINT(count); ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(statement, c, name, SQLSMALLINT(sizeof name), &nameLength, &dataType, &size, &digits,
                       &nullable);
        // Added whatever SQLDescribeCol answered, so the list keeps one entry per column; a name
        // over 255 bytes is cut.
        columns->emplace_back(reinterpret_cast<const char*>(name));
    }
    return true;
}

// May be called while another thread is inside Execute or Fetch on this statement, so the caller
// must keep the handle from being freed meanwhile.
void Cancel(Handle statement) {
    if (statement)
        SQLCancel(statement);
}

Fetched Fetch(Handle statement, size_t columns, std::vector<std::string>* values, std::vector<char>* scratch,
              std::string* error) {
    // At the end of the rows the list is therefore empty; after a field error it holds the fields
    // read before the failing one.
    values->clear();
    const SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA)
        return Fetched::end;
    if (!SQL_SUCCEEDED(rc)) {
        *error = Diagnostics(SQL_HANDLE_STMT, statement, "The next record could not be read");
        return Fetched::error;
    }
    std::vector<char>& buffer = *scratch;
    // The buffer only grows, so the room a long field needed is there for later rows.
    if (buffer.size() < kFirstPiece)
        buffer.resize(kFirstPiece);
    // Fields are read from left to right, the order that every driver supports for SQLGetData.
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        // Each call writes a piece and its terminating zero at `length`; a piece that fills the
        // room given means more is to come.
        size_t length = 0;
        // Starts over for each column, however large the pieces of the previous one became.
        size_t room = kFirstPiece;
        for (;;) {
            // Growing keeps the pieces already read but may move them, so the write address is
            // taken from the buffer afresh at each call.
            if (buffer.size() < length + room)
                buffer.resize(length + room);
            SQLLEN indicator = 0;
            const SQLRETURN r =
                SQLGetData(statement, c, SQL_C_CHAR, buffer.data() + length, SQLLEN(room), &indicator);
            // A NULL leaves length at 0 and so gives an empty text. SQL_NO_DATA after earlier
            // pieces means the field is complete, and their length stands.
            if (r == SQL_NO_DATA || (SQL_SUCCEEDED(r) && indicator == SQL_NULL_DATA))
                break;
            if (!SQL_SUCCEEDED(r)) {
                *error = Diagnostics(SQL_HANDLE_STMT, statement, "A field could not be read");
                return Fetched::error;
            }
            // Success with info may also be a mere warning, so the size decides too. The indicator
            // leaves out the terminating zero, hence >=: a field of 4096 bytes in a room of 4096
            // has only 4095 written.
            const bool more =
                r == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(room));
            if (!more) {
                // On the last piece the indicator is the number of bytes this call wrote, without
                // the zero.
                length += size_t(indicator);
                break;
            }
            // The next piece overwrites this one's terminating zero. For a field of 10000 bytes
            // the first call writes 4095 and tells 10000; the room becomes 10000 - 4095 + 1 =
            // 5906, and the second call tells 5905, which brings length to 10000.
            length += room - 1;
            // The indicator told what was left before this call: the rest fits the next piece.
            // Without it the pieces double, so that a long field takes few calls.
            room = indicator == SQL_NO_TOTAL ? room * 2 : size_t(indicator) - (room - 1) + 1;
        }
        // The explicit length keeps zero bytes within a field and leaves out what earlier fields
        // left further on in the buffer.
        values->emplace_back(buffer.data(), length);
    }
    return Fetched::row;
}

void FreeStatement(Handle statement) {
    // Freeing the handle also closes its cursor and discards rows not yet fetched.
    if (statement)
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

} // namespace odbc
