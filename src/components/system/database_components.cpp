/*
 * Sends requests to a database and turns the answers, which arrive later as events, into output
 * triggers and record waves. A trigger on DataBase or Query raises m_asked and passes CDatabase a
 * reply callback; the callback posts a SyncEventDatabase, and OnSyncEvent runs it through
 * TakeAnswer, which lowers the count and reports failures. A finished query sends a record set
 * down through L2R_DataBaseLoop, where Loop repeats the call for each record and Get Fields reads
 * one field. The set is passed by pointer, so they share one cursor.
 */
#include "components/system/database_components.h"

#include "catalogue/component_factory.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/message_sink.h"
#include "platform/odbc/database.h"

namespace {

constexpr int kEventAnswer = 0;
constexpr int kShownTextLength = 200;

template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}

// Takes a new trigger id per call; an output that does not exist is skipped.
void Fire(CInst* c, int out) {
    if (CInstOutput* output = c->GetOutput(out))
        output->L2R_TriggerId(c->NextTriggerId());
}

void ShowDatabaseError(const CString& error) {
    AfxMessageBox(CString("Database error: " + error).GetString(), MB_OK);
}

// A database's answer on its way to the component that asked, with what to say should the
// database not answer or not take the request: the database as shown, and what was asked of it
// ("" for an open).
class SyncEventDatabase : public SyncEvent {
public:
    SyncEventDatabase(odbc::Answer answer, const CString& database, const CString& asked)
        : SyncEvent(kEventAnswer), m_answer(std::move(answer)), m_database(database), m_asked(asked) {}
    odbc::Answer m_answer;
    CString m_database, m_asked;
};

// The callback captures copies because it runs after the trigger call that made it may have
// returned. It touches no component itself and only posts the answer.
odbc::Reply ReplyTo(const CSyncAnswerTo& to, const CString& database, const CString& asked) {
    return [to, database, asked](odbc::Answer answer) {
        to.Post(new SyncEventDatabase(std::move(answer), database, asked));
    };
}

// The answer to one of the component's requests, a failure or silence said; null for another
// event.
const odbc::Answer* TakeAnswer(SyncEvent* event, int* asked) {
    // An event of another kind returns null before the count is touched.
    auto* e = event->m_index == kEventAnswer ? dynamic_cast<SyncEventDatabase*>(event) : nullptr;
    if (!e)
        return nullptr;
    // Lowered for every kind of answer, failures included, to match the increment made before the
    // request.
    --*asked;
    switch (e->m_answer.kind) {
    case odbc::Answer::Kind::done:
    case odbc::Answer::Kind::refused: // said when the call it waited behind was given up
        break;
    case odbc::Answer::Kind::failed:
        ShowDatabaseError(e->m_answer.error);
        break;
    case odbc::Answer::Kind::notAnswering:
        // For a query the text reads: The database "X" does not answer the query "Y". For an open
        // m_asked is empty and the sentence ends after "answer".
        AfxMessageBox("The database " + e->m_database + " does not answer" + e->m_asked + ".", MB_OK);
        break;
    case odbc::Answer::Kind::tooMany:
        AfxMessageBox(CString::Formatted("The database %s does not keep up: %zu requests wait for it, and "
                                         "those asked meanwhile are not run.",
                                         e->m_database.GetString(), odbc::Worker::kMaxWaiting),
                      MB_OK);
        break;
    }
    // Points into the event, so it is valid only while the event exists.
    return &e->m_answer;
}

// With a limit of 200, a text of 200 characters is shown whole, and one of 201 as its first 200
// and three dots, inside the quotes.
CString Quoted(const CString& text, int limit) {
    return "\"" + (text.GetLength() > limit ? text.Left(limit) + "..." : text) + "\"";
}

} // namespace

void RegisterDatabaseComponents() {
    RegisterComponentClass("CInstDBDataBase", &Create<CInstDBDataBase>);
    RegisterComponentClass("CInstDBQuery", &Create<CInstDBQuery>);
    RegisterComponentClass("CInstDBLoop", &Create<CInstDBLoop>);
    RegisterComponentClass("CInstDBGetFields", &Create<CInstDBGetFields>);
}

// ---- DataBase -----------------------------------------------------------------------------

CInstDBDataBase::CInstDBDataBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CSyncInst(synth, parent, symbol, x, y), m_database(std::make_unique<CDatabase>()) {
    RegisterWithSynth();
}

// Defined here, where CDatabase is a complete type, which unique_ptr needs to delete it.
CInstDBDataBase::~CInstDBDataBase() = default;

void CInstDBDataBase::L2R_TriggerId(int, int in) {
    if (in != 1)
        return;
    CInstInput* input = GetInput(0);
    const CString connect = input ? input->R2L_GetString(NextTriggerId()) : CString();
    ++m_asked;
    // The first five characters are dropped only from the name shown in messages; RequestOpen gets
    // the full text.
    const CString name = Quoted(ShownConnectString(connect.Mid(5)), kShownTextLength);
    m_database->RequestOpen(connect.GetString(), false, ReplyTo(AnswerTo(), name, CString()));
}

// m_open is set before the output fires because receivers can read it back through R2L_GetBoolean
// while they are being triggered.
void CInstDBDataBase::OnSyncEvent(SyncEvent* event) {
    const odbc::Answer* answer = TakeAnswer(event, &m_asked);
    if (!answer)
        return;
    // An open that failed or was given up leaves the connection closed.
    m_open = answer->open ? 1 : 0;
    // Sent also when the text was refused: receivers learn the real state.
    if (answer->kind == odbc::Answer::Kind::done)
        Fire(this, 1);
}

// Sends the present state without opening anything; m_open is 0 until an open has been answered.
void CInstDBDataBase::AfterLoad() {
    Fire(this, 1);
}

// ---- Query --------------------------------------------------------------------------------

void CInstDBQuery::L2R_TriggerId(int, int in) {
    // Only input 2 runs the query; the database and the SQL text are pulled from inputs 0 and 1 at
    // that moment.
    if (in != 2)
        return;
    CInstInput* dbInput = GetInput(0);
    CDatabase* database = dbInput ? dbInput->R2L_GetDataBase(NextTriggerId()) : nullptr;
    CInstInput* sqlInput = GetInput(1);
    const CString sql = sqlInput ? sqlInput->R2L_GetString(NextTriggerId()) : CString();
    if (!database)
        return;
    // Counted only once a database is known to be there, since without one no answer would come to
    // lower the count.
    ++m_asked;
    database->RequestQuery(sql.GetString(),
                           ReplyTo(AnswerTo(), Quoted(database->GetShownName(), kShownTextLength),
                                   " the query " + Quoted(sql, kShownTextLength)));
}

void CInstDBQuery::OnSyncEvent(SyncEvent* event) {
    // Called before the kind is tested, because it also keeps the count and shows the error.
    const odbc::Answer* answer = TakeAnswer(event, &m_asked);
    if (!answer || answer->kind != odbc::Answer::Kind::done)
        return;
    // The record set lives on this stack frame, so receivers must finish with the pointer before
    // they return.
    CRecordset records(answer->rows);
    try {
        if (CInstOutput* out = GetOutput(0))
            out->L2R_DataBaseLoop(NextTriggerId(), &records);
    } catch (const CDBException&) {
        // A failure further down ends this wave.
    }
}

// ---- Loop ---------------------------------------------------------------------------------

void CInstDBLoop::L2R_DataBaseLoop(int id, CRecordset* records, int in) {
    if (in != 0 || !records || id == m_lastTriggerId)
        return;
    // Remembering the id makes a wave that arrives twice, over two paths, run the loop once.
    m_lastTriggerId = id;
    // Each record goes out under a new id. With one shared id, Get Fields would take the second
    // record for a repeat and skip it. An empty set sends nothing, and the cursor is left at the
    // end.
    while (!records->IsEOF()) {
        if (CInstOutput* out = GetOutput(0))
            out->L2R_DataBaseLoop(NextTriggerId(), records);
        records->MoveNext();
    }
}

// ---- Get Fields ---------------------------------------------------------------------------

void CInstDBGetFields::L2R_DataBaseLoop(int id, CRecordset* records, int in) {
    if (in != 0 || !records || id == m_lastTriggerId)
        return;
    m_lastTriggerId = id;
    CInstInput* nameInput = GetInput(1);
    const CString name = nameInput ? nameInput->R2L_GetString(NextTriggerId()) : CString();
    try {
        records->GetFieldValue(name.GetString(), m_value);
    } catch (const CDBException&) {
        return; // an unknown field or no current record: this record's wave ends unsent
    }
    // The text is announced before the record set moves on. The set keeps the incoming id, so
    // paths that join again further down still count as one wave.
    Fire(this, 1);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_DataBaseLoop(id, records);
}
