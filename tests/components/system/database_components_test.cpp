// DataBase, Query, Loop and Get Fields on a SQLite database file the test makes, through the
// SQLite3 ODBC driver; and the same database held locked by another process.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "components/system/database_components.h"
#include "components/system/system_components.h"
#include "components/value/value_test_kit.h"
#include "platform/base/message_sink.h"
#include "platform/odbc/database.h"
#include "support/sync_drain.h"

extern char** environ;

namespace valuetest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDataBase = 351, kQuery = 352, kGetFields = 353, kLoop = 354;
// Only a hang is caught with these; the driver's own wait on a lock is 100 s.
constexpr auto kReturnsAtOnce = 5s;
constexpr auto kSettleLimit = 60s;

// Another process that holds the database locked (an exclusive transaction) until Release or
// its end; its lock goes with the test process too, since its input then ends.
class CDatabaseLocker {
public:
    explicit CDatabaseLocker(const CString& connect) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string path = DB_LOCKER, text = connect.GetString();
        char* argv[] = {path.data(), text.data(), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        pollfd p{out[0], POLLIN, 0};
        char line[16] = {};
        if (m_pid > 0 && poll(&p, 1, 20000) == 1 && read(out[0], line, sizeof line - 1) > 0)
            m_locked = std::string(line) == "locked\n";
        close(out[0]);
    }
    ~CDatabaseLocker() { Release(); }
    CDatabaseLocker(const CDatabaseLocker&) = delete;
    CDatabaseLocker& operator=(const CDatabaseLocker&) = delete;

    bool Locked() const { return m_locked; }
    void Release() {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
        if (m_pid > 0) {
            int status = 0;
            const auto end = Clock::now() + 10s;
            while (waitpid(m_pid, &status, WNOHANG) == 0) {
                if (Clock::now() > end) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, &status, 0);
                }
                std::this_thread::sleep_for(1ms);
            }
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    bool m_locked = false;
};

// How long f took.
template <class F> Clock::duration Took(F f) {
    const auto start = Clock::now();
    f();
    return Clock::now() - start;
}

// Records the record-set pushes it receives.
class CRecordProbe : public CInst {
public:
    using CInst::CInst;
    void L2R_DataBaseLoop(int id, CRecordset* records, int) override {
        if (records)
            m_ids.push_back(id);
    }
    std::vector<int> m_ids;
};

class DatabaseTest : public ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp();
        RegisterSystemComponents();
        char pattern[] = "/tmp/fg_db_XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        m_file = pattern;
        m_connect = CString("ODBC;DRIVER=SQLite3;Database=") + CString(m_file);
        CDatabase db;
        ASSERT_TRUE(db.Open(nullptr, false, false, m_connect.GetString()));
        for (const char* sql :
             {"CREATE TABLE people (name TEXT, age INTEGER)", "INSERT INTO people VALUES ('Ann', 30)",
              "INSERT INTO people VALUES ('Bob', 41)", "INSERT INTO people VALUES ('Cy', NULL)"}) {
            CRecordset r(&db);
            r.Open(CRecordset::forwardOnly, sql, CRecordset::readOnly);
        }
    }
    void TearDown() override {
        m_dataBases.clear();
        m_queries.clear();
        ValueTest::TearDown();
        unlink(m_file.c_str());
    }

    // A DataBase on the connect string, not opened yet.
    CInstDBDataBase* AddDataBase(const CString& connect) {
        auto* db = Add<CInstDBDataBase>(kDataBase);
        CValueSource* source = AddSource({ctString});
        source->m_text = connect;
        Link(source, 0, db, 0);
        m_dataBases.push_back(db);
        return db;
    }
    CInstDBQuery* AddQuery() {
        auto* query = Add<CInstDBQuery>(kQuery);
        m_queries.push_back(query);
        return query;
    }
    // As the GUI thread goes on: the sync events drained until every request is answered.
    void Settle() {
        const auto end = Clock::now() + kSettleLimit;
        for (;;) {
            testenv::DrainSyncEvents();
            bool asked = false;
            for (CInstDBDataBase* db : m_dataBases)
                asked = asked || db->m_asked != 0;
            for (CInstDBQuery* query : m_queries)
                asked = asked || query->m_asked != 0;
            if (!asked)
                return;
            ASSERT_LT(Clock::now(), end) << "a request went unanswered";
            std::this_thread::sleep_for(1ms);
        }
    }
    // A trigger at the input and its answers.
    void Trigger(CInst* c, int in) {
        c->L2R_TriggerId(NextId(), in);
        Settle();
    }

    // DataBase (opened) -> Query with the SQL; the Query is returned, its trigger unlinked.
    CInst* OpenQuery(const CString& sql) {
        CInst* db = AddDataBase(m_connect);
        Trigger(db, 1);
        EXPECT_TRUE(db->R2L_GetBoolean(NextId(), 1));
        CInst* query = AddQuery();
        Link(db, 0, query, 0);
        m_sql = AddSource({ctString});
        m_sql->m_text = sql;
        Link(m_sql, 0, query, 1);
        return query;
    }
    CInst* GetFields(const char* name) {
        CInst* get = Add(kGetFields);
        CValueSource* n = AddSource({ctString});
        n->m_text = name;
        Link(n, 0, get, 1);
        return get;
    }
    // A probe on output 1 of Get Fields that collects (value, id).
    CPushProbe* Values(CInst* get) {
        CPushProbe* probe = AddProbe({ctString});
        Link(get, 1, probe, 0);
        probe->m_onPush = [this, probe](int id, int) {
            m_values.emplace_back(probe->String(id).GetString(), id);
        };
        return probe;
    }
    std::vector<std::string> ValueTexts() const {
        std::vector<std::string> texts;
        for (const auto& v : m_values)
            texts.push_back(v.first);
        return texts;
    }

    std::string m_file;
    CString m_connect;
    CValueSource* m_sql = nullptr;
    std::vector<CInstDBDataBase*> m_dataBases;
    std::vector<CInstDBQuery*> m_queries;
    std::vector<std::pair<std::string, int>> m_values;
};

TEST_F(DatabaseTest, QueryLoopGetFieldsGivesEachRecordWithItsOwnId) {
    CInst* query = OpenQuery("SELECT name, age FROM people ORDER BY name");
    CInst* loop = Add(kLoop);
    CInst* get = GetFields("name");
    Link(query, 0, loop, 0);
    Link(loop, 0, get, 0);
    Values(get);
    auto* after = AddDirect<CRecordProbe>({ctRecordSet}, {});
    Link(get, 0, after, 0);
    Trigger(query, 2);
    EXPECT_EQ(ValueTexts(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    std::set<int> ids;
    for (const auto& v : m_values)
        ids.insert(v.second);
    EXPECT_EQ(ids.size(), 3u);
    // Get Fields passes the record set on with the id it came with, once per record.
    ASSERT_EQ(after->m_ids.size(), 3u);
    EXPECT_EQ(std::set<int>(after->m_ids.begin(), after->m_ids.end()).size(), 3u);

    // A second trigger makes a new record set that Loop walks as well.
    Trigger(query, 2);
    EXPECT_EQ(m_values.size(), 6u);
    // The NULL age reads as an empty text.
    m_values.clear();
    auto* age = static_cast<CInstDBGetFields*>(GetFields("AGE"));
    Link(loop, 0, age, 0);
    Values(age);
    Trigger(query, 2);
    EXPECT_EQ(age->m_value, CString());
}

TEST_F(DatabaseTest, RecordSetEdgeCases) {
    struct Case {
        const char* name;
        const char* sql;
        int loops;   // Loop components on the Query's output, each followed by Get Fields
        bool direct; // a Get Fields on the Query's output itself
        std::vector<std::string> values;
    };
    for (const Case& k : {
             Case{"no rows", "SELECT name FROM people WHERE age > 99", 1, false, {}},
             Case{"straight to Query", "SELECT name FROM people ORDER BY name", 0, true, {"Ann"}},
             Case{"two loops", "SELECT name FROM people ORDER BY name", 2, false, {"Ann", "Bob", "Cy"}},
             Case{"not a select", "UPDATE people SET age = 1 WHERE name = 'Nobody'", 1, true, {}},
         }) {
        m_values.clear();
        CInst* query = OpenQuery(k.sql);
        for (int i = 0; i < k.loops; ++i) {
            CInst* loop = Add(kLoop);
            CInst* get = GetFields("name");
            Link(query, 0, loop, 0);
            Link(loop, 0, get, 0);
            Values(get);
        }
        if (k.direct) {
            CInst* get = GetFields("name");
            Link(query, 0, get, 0);
            Values(get);
        }
        Trigger(query, 2);
        EXPECT_EQ(ValueTexts(), k.values) << k.name;
    }
}

TEST_F(DatabaseTest, ErrorsStayInsideTheComponents) {
    CScopedMessageRecorder boxes;
    CInst* query = OpenQuery("SELEKT nonsense");
    CInst* loop = Add(kLoop);
    Link(query, 0, loop, 0);
    auto* pushed = AddDirect<CRecordProbe>({ctRecordSet}, {});
    Link(loop, 0, pushed, 0);
    EXPECT_NO_THROW(Trigger(query, 2));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts()[0].Left(16), CString("Database error: "));
    EXPECT_GT(boxes.Texts()[0].GetLength(), 16) << "the driver's text follows";
    EXPECT_TRUE(pushed->m_ids.empty());

    // An unknown field ends each record's wave unsent, silently.
    m_sql->m_text = "SELECT name FROM people";
    CInst* get = GetFields("nosuchfield");
    Link(loop, 0, get, 0);
    Values(get);
    auto* passed = AddDirect<CRecordProbe>({ctRecordSet}, {});
    Link(get, 0, passed, 0);
    EXPECT_NO_THROW(Trigger(query, 2));
    EXPECT_TRUE(m_values.empty());
    EXPECT_TRUE(passed->m_ids.empty());
    EXPECT_EQ(pushed->m_ids.size(), 3u) << "the loop itself goes on";
    EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(DatabaseTest, DataBaseFlagIsTheRealState) {
    CScopedMessageRecorder boxes;
    struct Case {
        CString connect;
        bool open;
        bool sent;
        int boxes;
    };
    for (const Case& k : {Case{CString("DRIVER=SQLite3;Database=") + CString(m_file), false, true, 0},
                          Case{m_connect, true, true, 0},
                          Case{CString("odbc;DRIVER=SQLite3;Database=") + CString(m_file), true, true, 0},
                          Case{"ODBC;DRIVER=NoSuchDriver", false, false, 1}}) {
        boxes.Clear();
        CInst* db = AddDataBase(k.connect);
        CPushProbe* flag = AddProbe({ctBoolean});
        Link(db, 1, flag, 0);
        flag->m_pushes.clear();
        Trigger(db, 0); // the connect string input does not open
        EXPECT_TRUE(flag->m_pushes.empty());
        Trigger(db, 1);
        EXPECT_EQ(db->R2L_GetBoolean(NextId(), 1), k.open) << k.connect.GetString();
        EXPECT_FALSE(db->R2L_GetBoolean(NextId(), 0));
        EXPECT_EQ(flag->m_pushes.size(), k.sent ? 1u : 0u) << k.connect.GetString();
        EXPECT_EQ(boxes.Count(), k.boxes) << k.connect.GetString();
        EXPECT_NE(db->R2L_GetDataBase(NextId(), 0), nullptr);
        flag->m_pushes.clear();
        db->AfterLoad();
        EXPECT_EQ(flag->m_pushes.size(), 1u);
    }
}

TEST_F(DatabaseTest, QueryWithoutADatabaseDoesNothing) {
    CInst* query = AddQuery();
    CInst* loop = Add(kLoop);
    Link(query, 0, loop, 0);
    auto* pushed = AddDirect<CRecordProbe>({ctRecordSet}, {});
    Link(loop, 0, pushed, 0);
    Trigger(query, 2);
    loop->L2R_DataBaseLoop(NextId(), nullptr, 0);
    EXPECT_TRUE(pushed->m_ids.empty());
}

TEST_F(DatabaseTest, LongFieldsReadWhole) {
    CDatabase db;
    ASSERT_TRUE(db.Open(nullptr, false, false, m_connect.GetString()));
    {
        CRecordset r(&db);
        r.Open(CRecordset::forwardOnly, "CREATE TABLE texts (t TEXT, n TEXT)", CRecordset::readOnly);
    }
    // Lengths about the pieces a field is read in, and a long one; each text tells its
    // positions apart, so a piece out of place or a terminating zero left inside shows.
    for (const size_t length : {size_t(0), size_t(1), size_t(4094), size_t(4095), size_t(4096), size_t(8190),
                                size_t(8191), size_t(12286), size_t(100000), size_t(20) << 20}) {
        std::string text;
        text.reserve(length);
        for (size_t i = 0; text.size() < length; ++i)
            text += std::to_string(i) + ",";
        text.resize(length);
        {
            CRecordset r(&db);
            r.Open(CRecordset::forwardOnly, "DELETE FROM texts", CRecordset::readOnly);
            r.Open(CRecordset::forwardOnly, ("INSERT INTO texts VALUES ('" + text + "', NULL)").c_str(),
                   CRecordset::readOnly);
        }
        CRecordset r(&db);
        r.Open(CRecordset::forwardOnly, "SELECT t, n, t AS again FROM texts", CRecordset::readOnly);
        CString value, null = "x", again;
        r.GetFieldValue("t", value);
        r.GetFieldValue("n", null);
        r.GetFieldValue("again", again);
        EXPECT_EQ(value.str().size(), length);
        EXPECT_TRUE(value.str() == text) << length;
        EXPECT_TRUE(again.str() == text) << length << ": the field after a NULL";
        EXPECT_EQ(null, CString());
        r.MoveNext();
        EXPECT_TRUE(r.IsEOF());
        EXPECT_THROW(r.GetFieldValue("t", value), CDBException);
    }
    CRecordset r(&db);
    r.Open(CRecordset::forwardOnly, "SELECT 1 AS one", CRecordset::readOnly);
    db.Close(); // closes the record set with it
    EXPECT_FALSE(r.IsOpen());
}

TEST_F(DatabaseTest, ALockedDatabaseNeitherHoldsTheWindowNorGoesUnsaid) {
    // The driver's own connect string, with no time-out of its own: it would wait 100 s.
    const CString connect =
        CString("ODBC;Driver={SQLite3};Database=") + CString(m_file) + ";UID=ann;PWD=secret";
    struct Case {
        const char* name;
        bool lockFirst; // locked before the open, else between the open and the query
        const char* said;
    };
    for (const Case& k :
         {Case{"open", true, "\" does not answer."},
          Case{"query", false, "\" does not answer the query \"SELECT name FROM people\"."}}) {
        SCOPED_TRACE(k.name);
        CScopedMessageRecorder boxes;
        auto locker = std::make_unique<CDatabaseLocker>(m_connect);
        if (!k.lockFirst)
            locker.reset();
        CInstDBDataBase* db = AddDataBase(connect);
        db->m_database->SetAnswerTimeout(300ms);
        CInstDBQuery* query = AddQuery();
        Link(db, 0, query, 0);
        CValueSource* sql = AddSource({ctString});
        sql->m_text = "SELECT name FROM people";
        Link(sql, 0, query, 1);
        CInst* loop = Add(kLoop);
        Link(query, 0, loop, 0);
        auto* pushed = AddDirect<CRecordProbe>({ctRecordSet}, {});
        Link(loop, 0, pushed, 0);
        if (!k.lockFirst) {
            Trigger(db, 1);
            ASSERT_TRUE(db->R2L_GetBoolean(NextId(), 1));
            locker = std::make_unique<CDatabaseLocker>(m_connect);
        }
        ASSERT_TRUE(locker->Locked());

        // The triggers return at once, twice over: the second waits behind the first.
        for (int i = 0; i < 2; ++i)
            EXPECT_LT(Took([&] {
                          if (k.lockFirst)
                              db->L2R_TriggerId(NextId(), 1);
                          query->L2R_TriggerId(NextId(), 2);
                      }),
                      kReturnsAtOnce);
        Settle();
        // Said once, with the database (its password left out) and what it was asked.
        ASSERT_EQ(boxes.Count(), 1);
        const CString text = boxes.Texts()[0];
        EXPECT_EQ(text.Find("The database \"Driver={SQLite3};Database="), 0) << text.GetString();
        EXPECT_GE(text.Find(CString(m_file)), 0) << text.GetString();
        EXPECT_LT(text.Find("secret"), 0) << text.GetString();
        EXPECT_EQ(text.Right(CString(k.said).GetLength()), CString(k.said)) << text.GetString();
        EXPECT_EQ(db->R2L_GetBoolean(NextId(), 1), !k.lockFirst) << "an open given up leaves it closed";
        EXPECT_TRUE(pushed->m_ids.empty());

        // Asked again while the call still hangs: refused at once, not said again.
        EXPECT_LT(Took([&] { Trigger(query, 2); }), kReturnsAtOnce);
        EXPECT_EQ(boxes.Count(), 1);

        // Once the other program lets go, the database answers again.
        locker->Release();
        const auto end = Clock::now() + kSettleLimit;
        while (pushed->m_ids.size() < 3 && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            if (k.lockFirst)
                Trigger(db, 1);
            Trigger(query, 2);
        }
        EXPECT_EQ(pushed->m_ids.size(), 3u) << "each record of the first answer";
        EXPECT_EQ(boxes.Count(), 1);
    }
}

TEST_F(DatabaseTest, ClosingDoesNotWaitForAHungQuery) {
    CInstDBDataBase* db = AddDataBase(m_connect);
    Trigger(db, 1);
    ASSERT_TRUE(db->R2L_GetBoolean(NextId(), 1));
    CDatabaseLocker locker(m_connect);
    ASSERT_TRUE(locker.Locked());
    CInstDBQuery* query = AddQuery();
    Link(db, 0, query, 0);
    CValueSource* sql = AddSource({ctString});
    sql->m_text = "SELECT name FROM people";
    Link(sql, 0, query, 1);
    m_dataBases.clear();
    m_queries.clear();
    // The schematic goes, as the player's does at its close, while the query waits on the lock.
    EXPECT_LT(Took([&] {
                  query->L2R_TriggerId(NextId(), 2);
                  std::this_thread::sleep_for(300ms); // the query is in the driver's wait
                  m_synth.reset();
              }),
              kReturnsAtOnce);
    testenv::DrainSyncEvents();
}

// Triggers far faster than a locked database answers (a timer, a loop over many records) wait
// for it up to a bound; those past it are not run, and that is said once for the whole run. A
// database that answers again runs every request that waited.
TEST_F(DatabaseTest, RequestsPastTheBoundOfWaitingOnesAreSaidOnceAndNotRun) {
    CScopedMessageRecorder boxes;
    CInstDBDataBase* db = AddDataBase(m_connect);
    Trigger(db, 1);
    ASSERT_TRUE(db->R2L_GetBoolean(NextId(), 1));
    db->m_database->SetAnswerTimeout(kSettleLimit);
    auto locker = std::make_unique<CDatabaseLocker>(m_connect);
    ASSERT_TRUE(locker->Locked());
    CInstDBQuery* query = AddQuery();
    Link(db, 0, query, 0);
    CValueSource* sql = AddSource({ctString});
    sql->m_text = "SELECT name FROM people";
    Link(sql, 0, query, 1);
    constexpr int kBound = int(odbc::Worker::kMaxWaiting);
    for (int i = 0; i < kBound + 100; ++i)
        query->L2R_TriggerId(NextId(), 2);
    testenv::DrainSyncEvents();
    // The one in the driver and those that wait; every other one is answered already.
    EXPECT_GE(query->m_asked, kBound);
    EXPECT_LE(query->m_asked, kBound + 1);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts()[0], "The database \"" + db->m_database->GetShownName() +
                                    "\" does not keep up: " + CString(std::to_string(kBound).c_str()) +
                                    " requests wait for it, and those asked meanwhile are not run.");
    locker.reset();
    Settle();
    EXPECT_EQ(boxes.Count(), 1);
}

TEST(ShownConnectStringTest, PasswordsAreLeftOut) {
    struct Case {
        const char* connect;
        const char* shown;
    };
    for (const Case& k : {
             Case{"Driver={SQLite3};Database=/tmp/a.db", "Driver={SQLite3};Database=/tmp/a.db"},
             Case{"DSN=sales;UID=ann;PWD=secret", "DSN=sales;UID=ann;PWD=..."},
             Case{"DSN=sales;password=secret;UID=ann", "DSN=sales;password=...;UID=ann"},
             Case{"DSN=sales; Pwd ={se;cret};UID=ann;", "DSN=sales; Pwd =...;UID=ann;"},
             Case{"PWD=", "PWD=..."},
             Case{"", ""},
         })
        EXPECT_EQ(ShownConnectString(k.connect), CString(k.shown)) << k.connect;
}

} // namespace
} // namespace valuetest
