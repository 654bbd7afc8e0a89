// Holds a database locked, as another program would, for the tests of a database that does not
// answer: connects with the ODBC connect string it is given (argv[1], "ODBC;" included), begins an
// exclusive transaction, prints "locked" and keeps the lock until its standard input ends.
#include <cstdio>
#include <unistd.h>

#include "platform/odbc/database.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    try {
        CDatabase db;
        db.Open(nullptr, false, false, argv[1]);
        CRecordset lock(&db);
        lock.Open(CRecordset::forwardOnly, "BEGIN EXCLUSIVE", CRecordset::readOnly);
        std::printf("locked\n");
        std::fflush(stdout);
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    } catch (const CDBException& e) {
        std::fprintf(stderr, "%s\n", e.m_strError.GetString());
        return 1;
    }
    return 0;
}
