// The ODBC C calls the database classes need, behind plain types: the ODBC headers declare
// Windows type names of their own that clash with ours, so they stay in odbc_api.cpp.
#pragma once
#include <string>
#include <vector>

namespace odbc {

using Handle = void*;

// Each gives false and the driver's text in *error when it fails. timeoutSeconds (0: none) is
// passed on to drivers that honour a time-out of their own.
bool NewEnvironment(Handle* environment, std::string* error);
void FreeEnvironment(Handle environment);
bool Connect(Handle environment, const std::string& connect, bool readOnly, unsigned timeoutSeconds,
             Handle* connection, std::string* error);
void Disconnect(Handle connection);
// A forward-only, read-only statement, made apart from running it so that another thread may
// cancel it while it runs.
bool NewStatement(Handle connection, unsigned timeoutSeconds, Handle* statement, std::string* error);
// Runs the SQL as it stands; the result's column names.
bool Execute(Handle statement, const std::string& sql, std::vector<std::string>* columns, std::string* error);
// Any thread: asks the driver to end the statement's call in progress (drivers may ignore it).
void Cancel(Handle statement);
enum class Fetched { row, end, error };
// The next row, every column as text (NULL as empty); a long field is read in pieces that grow
// with what is left. scratch is reused from row to row.
Fetched Fetch(Handle statement, size_t columns, std::vector<std::string>* values, std::vector<char>* scratch,
              std::string* error);
void FreeStatement(Handle statement);

} // namespace odbc
