// The ODBC C calls the database classes need, behind plain types: the ODBC headers declare
// Windows type names of their own that clash with ours, so they stay in odbc_api.cpp.
#pragma once
#include <string>
#include <vector>

namespace odbc {

using Handle = void*;

// Each gives false and the driver's text in *error when it fails.
bool NewEnvironment(Handle* environment, std::string* error);
void FreeEnvironment(Handle environment);
bool Connect(Handle environment, const std::string& connect, bool readOnly, Handle* connection,
             std::string* error);
void Disconnect(Handle connection);
// A forward-only, read-only statement run as it stands; the result's column names.
bool Execute(Handle connection, const std::string& sql, Handle* statement, std::vector<std::string>* columns,
             std::string* error);
enum class Fetched { row, end, error };
// The next row, every column as text (NULL as empty).
Fetched Fetch(Handle statement, size_t columns, std::vector<std::string>* values, std::string* error);
void FreeStatement(Handle statement);

} // namespace odbc
