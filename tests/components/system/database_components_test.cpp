// DataBase, Query, Loop and Get Fields on a SQLite database file the test makes, through the
// SQLite3 ODBC driver.
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

#include "components/system/database_components.h"
#include "components/system/system_components.h"
#include "components/value/value_test_kit.h"
#include "platform/base/message_sink.h"
#include "platform/odbc/database.h"

namespace valuetest {
namespace {

constexpr int kDataBase = 351, kQuery = 352, kGetFields = 353, kLoop = 354;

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
        ValueTest::TearDown();
        unlink(m_file.c_str());
    }

    // DataBase (opened) -> Query with the SQL; the Query is returned, its trigger unlinked.
    CInst* OpenQuery(const CString& sql) {
        CInst* db = Add(kDataBase);
        CValueSource* connect = AddSource({ctString});
        connect->m_text = m_connect;
        Link(connect, 0, db, 0);
        db->L2R_TriggerId(NextId(), 1);
        EXPECT_TRUE(db->R2L_GetBoolean(NextId(), 1));
        CInst* query = Add(kQuery);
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
    query->L2R_TriggerId(NextId(), 2);
    EXPECT_EQ(ValueTexts(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    std::set<int> ids;
    for (const auto& v : m_values)
        ids.insert(v.second);
    EXPECT_EQ(ids.size(), 3u);
    // Get Fields passes the record set on with the id it came with, once per record.
    ASSERT_EQ(after->m_ids.size(), 3u);
    EXPECT_EQ(std::set<int>(after->m_ids.begin(), after->m_ids.end()).size(), 3u);

    // A second trigger makes a new record set that Loop walks as well.
    query->L2R_TriggerId(NextId(), 2);
    EXPECT_EQ(m_values.size(), 6u);
    // The NULL age reads as an empty text.
    m_values.clear();
    auto* age = static_cast<CInstDBGetFields*>(GetFields("AGE"));
    Link(loop, 0, age, 0);
    Values(age);
    query->L2R_TriggerId(NextId(), 2);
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
        query->L2R_TriggerId(NextId(), 2);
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
    EXPECT_NO_THROW(query->L2R_TriggerId(NextId(), 2));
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
    EXPECT_NO_THROW(query->L2R_TriggerId(NextId(), 2));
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
        CInst* db = Add(kDataBase);
        CValueSource* connect = AddSource({ctString});
        connect->m_text = k.connect;
        Link(connect, 0, db, 0);
        CPushProbe* flag = AddProbe({ctBoolean});
        Link(db, 1, flag, 0);
        flag->m_pushes.clear();
        db->L2R_TriggerId(NextId(), 0); // the connect string input does not open
        EXPECT_TRUE(flag->m_pushes.empty());
        db->L2R_TriggerId(NextId(), 1);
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
    CInst* query = Add(kQuery);
    CInst* loop = Add(kLoop);
    Link(query, 0, loop, 0);
    auto* pushed = AddDirect<CRecordProbe>({ctRecordSet}, {});
    Link(loop, 0, pushed, 0);
    query->L2R_TriggerId(NextId(), 2);
    loop->L2R_DataBaseLoop(NextId(), nullptr, 0);
    EXPECT_TRUE(pushed->m_ids.empty());
}

TEST_F(DatabaseTest, LongFieldsReadWhole) {
    CDatabase db;
    ASSERT_TRUE(db.Open(nullptr, false, false, m_connect.GetString()));
    const std::string longText(5000, 'q');
    CRecordset r(&db);
    r.Open(CRecordset::forwardOnly, ("SELECT '" + longText + "' AS t, NULL AS n").c_str(),
           CRecordset::readOnly);
    CString value, null = "x";
    r.GetFieldValue("t", value);
    r.GetFieldValue("n", null);
    EXPECT_EQ(std::string(value.GetString()), longText);
    EXPECT_EQ(null, CString());
    r.MoveNext();
    EXPECT_TRUE(r.IsEOF());
    EXPECT_THROW(r.GetFieldValue("t", value), CDBException);
    db.Close(); // closes the record set with it
    EXPECT_FALSE(r.IsOpen());
}

} // namespace
} // namespace valuetest
