/*
 * Gives callers a blocking, exception-throwing database interface on top of a worker that answers
 * through replies. The blocking calls go through Await, which hands the worker a reply and sleeps
 * until it has run or a time limit passes. A query brings all its rows at once, so a record set
 * afterwards only steps an index through memory. The database and its open record sets point at
 * each other, and closing or destroying either side undoes the link.
 */
#include "platform/odbc/database.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>

namespace {

// Null counts as no prefix and case is ignored, so "odbc;DSN=a" passes. Callers rely on the length
// of five when they skip the prefix with connect + 5.
bool HasPrefix(const char* connect) {
    return connect && strncasecmp(connect, "ODBC;", 5) == 0;
}

} // namespace

// Copies the pairs one by one and swaps the value of a password key for dots:
// "DSN=a;PWD={x;y};UID=b" becomes "DSN=a;PWD=...;UID=b". A piece without '=' is copied as it is.
CString ShownConnectString(const CString& connect) {
    // key=value pairs split at ';'; a value in braces may hold ';'.
    const std::string& text = connect.str();
    std::string shown;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && text[end] != ';' && text[end] != '=')
            ++end;
        std::string key = text.substr(i, end - i);
        if (end < text.size() && text[end] == '=') {
            size_t valueEnd = end + 1;
            if (valueEnd < text.size() && text[valueEnd] == '{') {
                // A brace that is never closed makes the rest of the text the value.
                const size_t close = text.find('}', valueEnd);
                valueEnd = close == std::string::npos ? text.size() : close + 1;
            }
            while (valueEnd < text.size() && text[valueEnd] != ';')
                ++valueEnd;
            // The key is trimmed for the comparison alone; the output keeps its own spacing.
            const CString name = CString(key).Trim();
            if (name.CompareNoCase("PWD") != 0 && name.CompareNoCase("PASSWORD") != 0)
                shown += text.substr(i, valueEnd - i);
            else
                shown += key + "=...";
            end = valueEnd;
        } else {
            shown += key;
        }
        if (end < text.size())
            shown += ';';
        i = end + 1;
    }
    return CString(shown);
}

// ---- CDatabase ----------------------------------------------------------------------------

CDatabase::CDatabase() = default;

// Record sets that are still open keep their rows, which they share, but must lose the pointer:
// their Close would otherwise erase from a set that no longer exists.
CDatabase::~CDatabase() {
    for (CRecordset* r : std::set<CRecordset*>(m_recordsets))
        r->m_database = nullptr;
}

void CDatabase::RequestOpen(const char* connect, bool readOnly, odbc::Reply reply) {
    if (!HasPrefix(connect)) {
        // Even this case is answered through the worker's queue, so the reply comes in turn with
        // those of earlier requests.
        m_worker.Report(std::move(reply));
        return;
    }
    m_shownName = ShownConnectString(connect + 5);
    m_worker.Open(connect + 5, readOnly, std::move(reply));
}

void CDatabase::RequestQuery(const char* sql, odbc::Reply reply) {
    m_worker.Query(sql ? sql : "", std::move(reply));
}

// Must not be called from inside a reply: replies run one at a time under the worker's replyMutex,
// so the awaited answer could not arrive before the bound had passed.
odbc::Answer CDatabase::Await(const std::function<void(odbc::Reply)>& ask) {
    struct Box {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<odbc::Answer> answer;
    };
    // Shared with the reply, which may still run after this function has thrown on the time limit.
    auto box = std::make_shared<Box>();
    ask([box](odbc::Answer answer) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->answer = std::move(answer);
        box->done.notify_all();
    });
    // The watch answers within the time-out; the margin only covers its own turn.
    const auto bound = m_worker.GetAnswerTimeout() + odbc::Worker::kCloseWait;
    // Locked only after ask has returned: a refused request is answered on this very thread, and
    // its reply takes the same mutex.
    std::unique_lock<std::mutex> lock(box->mutex);
    if (!box->done.wait_for(lock, bound, [&box] { return box->answer.has_value(); }))
        throw CDBException("The database does not answer");
    switch (box->answer->kind) {
    case odbc::Answer::Kind::done:
        break;
    case odbc::Answer::Kind::failed:
        throw CDBException(box->answer->error);
    case odbc::Answer::Kind::notAnswering:
    case odbc::Answer::Kind::refused:
    case odbc::Answer::Kind::tooMany:
        throw CDBException("The database does not answer");
    }
    return std::move(*box->answer);
}

// A missing prefix is found before Close, so the present connection survives it. Past that point
// the old connection is gone even if the new one fails, which Await reports by throwing.
bool CDatabase::Open(const char*, bool, bool readOnly, const char* connect, bool) {
    if (!HasPrefix(connect))
        return false;
    Close();
    Await([&](odbc::Reply reply) { RequestOpen(connect, readOnly, std::move(reply)); });
    return true;
}

void CDatabase::Close() {
    // Walks a copy because each record set's Close erases itself from m_recordsets.
    for (CRecordset* r : std::set<CRecordset*>(m_recordsets)) {
        r->Close();
        r->m_database = nullptr;
    }
    m_recordsets.clear();
    if (IsOpen())
        Await([this](odbc::Reply reply) { m_worker.Close(std::move(reply)); });
}

// ---- CRecordset ---------------------------------------------------------------------------

CRecordset::CRecordset(CDatabase* database) : m_database(database) {}

CRecordset::CRecordset(std::shared_ptr<const odbc::QueryRows> rows) : m_rows(std::move(rows)) {}

CRecordset::~CRecordset() {
    Close();
}

// Registers with the database only after the query has succeeded; if Await throws, the record set
// is left closed and unregistered.
bool CRecordset::Open(unsigned, const char* sql, unsigned) {
    Close();
    if (!m_database || !m_database->IsOpen())
        throw CDBException("The database is not open");
    odbc::Answer answer =
        m_database->Await([&](odbc::Reply reply) { m_database->RequestQuery(sql, std::move(reply)); });
    m_rows = std::move(answer.rows);
    m_row = 0;
    m_database->m_recordsets.insert(this);
    return true;
}

void CRecordset::MoveNext() {
    if (!IsEOF())
        ++m_row;
}

const std::vector<CString>& CRecordset::GetFieldNames() const {
    // Static, so that the returned reference stays valid when there are no rows.
    static const std::vector<CString> none;
    return m_rows ? m_rows->names : none;
}

// With columns "id" and "ID", asking for "ID" gives the second and "Id" the first. Among equal
// names the leftmost wins. A record set that is not open counts as being at the end and throws.
void CRecordset::GetFieldValue(const char* name, CString& value) const {
    if (IsEOF())
        throw CDBException("No current record");
    const std::vector<CString>& names = m_rows->names;
    const std::vector<CString>& values = m_rows->rows[m_row];
    const CString wanted(name ? name : "");
    // The exact name first, then in any case as SQL names go.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
            if (pass == 0 ? names[i] == wanted : names[i].CompareNoCase(wanted) == 0) {
                value = values[i];
                return;
            }
        }
    }
    throw CDBException("Field not found: " + wanted);
}

// Can be repeated: erasing an absent entry does nothing. The database pointer stays, so the record
// set can be opened again.
void CRecordset::Close() {
    m_rows.reset();
    m_row = 0;
    if (m_database)
        m_database->m_recordsets.erase(this);
}
