// Reading one long text field of a SQLite database through the ODBC driver: a record set opened on
// a row whose field holds MB megabytes (the argument), read whole as text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/odbc/database.h"

namespace {

void LongField(benchmark::State& state) {
    const long megabytes = state.range(0);
    char pattern[] = "/tmp/fg_long_field_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) {
        state.SkipWithError("no scratch file");
        return;
    }
    close(fd);
    const std::string connect = std::string("ODBC;Driver={SQLite3};Database=") + pattern + ";";
    {
        CDatabase db;
        db.Open(nullptr, false, false, connect.c_str());
        // Two hex digits a byte.
        for (const std::string& sql :
             {std::string("CREATE TABLE t (v TEXT)"),
              "INSERT INTO t VALUES (hex(zeroblob(" + std::to_string(megabytes * 1024 * 1024 / 2) + ")))"}) {
            CRecordset r(&db);
            r.Open(CRecordset::forwardOnly, sql.c_str(), CRecordset::readOnly);
        }
    }
    CDatabase db;
    db.Open(nullptr, false, false, connect.c_str());
    for (auto _ : state) {
        CRecordset r(&db);
        r.Open(CRecordset::forwardOnly, "SELECT v FROM t", CRecordset::readOnly);
        CString value;
        r.GetFieldValue("v", value);
        if (value.GetLength() != megabytes * 1024 * 1024)
            state.SkipWithError("the field came back short");
        benchmark::DoNotOptimize(value);
    }
    db.Close();
    unlink(pattern);
}
BENCHMARK(LongField)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
