// The engine tables as created on a fresh file: names, columns, keys, and the defaults that the
// store fills in at insert.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTimeZone>
#include <map>

#include "engine/core/tables.h"
#include "engine_fixture.h"

using namespace varrow;
using namespace varrow::engine;

namespace {

// Checks the engine tables at three levels: the schema of a newly made file, the rows that raw SQL
// can or cannot add, and the records that the store writes and reads back. The fixture hands each
// database test a file whose tables already exist, and the tests reach it through SessionLocal().
// Reading with plain statements shows the stored text itself, apart from any conversion into
// records. The time text tests at the end need no database and cover the conversion that the date
// columns rely on.
class EngineSchemaTest : public varrow::testing::EngineDbTest {};

// Collects the first column of each row in query order. A query without rows gives an empty list,
// so size() also serves as a row count.
QStringList query_texts(SQLite::Database& db, const QString& sql) {
    SQLite::Statement st(db, sql.toStdString());
    QStringList out;
    while (st.executeStep()) out << util::col_text(st, 0);
    return out;
}

// The total of 21 together with the check of each name rules out both missing and extra tables.
// SQLite lists its own sqlite_sequence table here as soon as one table uses AUTOINCREMENT, so the
// total also shows that a fresh file has none.
TEST_F(EngineSchemaTest, FreshFileHasEveryTableWithItsColumnCount) {
    // Column counts written out from the table descriptions.
    const std::map<QString, int> expected = {
        {"cases", 23},
        {"audit_logs", 5},
        {"contract_review_logs", 16},
        {"clause_action_logs", 8},
        {"case_review_summaries", 8},
        {"approval_decision_logs", 8},
        {"case_contract_files", 17},
        {"case_transition_logs", 9},
        {"clause_text_snapshots", 6},
        {"review_executions", 6},
        {"clause_reasons", 9},
        {"audit_pack_records", 8},
        {"audit_selections", 6},
        {"audit_pack_diff_records", 18},
        {"navigation_learning_profiles", 11},
        {"navigation_learning_configs", 3},
        {"negotiation_tasks", 18},
        {"case_state_snapshots", 13},
        {"negotiation_events", 7},
        {"case_gateway_actions", 19},
        {"case_decision_memos", 17},
    };
    auto s = SessionLocal();
    const QStringList tables =
        query_texts(s->db(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    EXPECT_EQ(tables.size(), 21) << tables.join(',').toStdString();
    for (const auto& [table, count] : expected) {
        EXPECT_TRUE(tables.contains(table)) << table.toStdString();
        EXPECT_EQ(query_texts(s->db(),
                              QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table))
                      .size(),
                  count)
            << table.toStdString();
        // A fresh file carries no seed rows; even the config table starts empty.
        EXPECT_EQ(util::scalar(s->db(), QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table))
                      ->toInt(),
                  0);
    }
    // The declared types are kept as written (VARCHAR, BOOLEAN, DATETIME, DATE).
    EXPECT_EQ(util::scalar(s->db(), QStringLiteral("SELECT type FROM pragma_table_info('cases') "
                                                   "WHERE name='is_sensitive'"))
                  ->toString(),
              "BOOLEAN");
    // SQLite gives BOOLEAN and DATE the same numeric affinity, so just the declared text can tell
    // such columns apart.
    EXPECT_EQ(util::scalar(s->db(),
                           QStringLiteral("SELECT type FROM pragma_table_info('negotiation_tasks') "
                                          "WHERE name='due_date'"))
                  ->toString(),
              "DATE");
}

// Reads the file with the sqlite3 command line program, so the schema is judged by a separate
// process and not through the engine's own connection.
TEST_F(EngineSchemaTest, NamedIndexesAndUniqueKeysAreThereAsSeenBySqlite3) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db_path(), QStringLiteral(".schema")});
    // This is also false when the program could not be started, so the test needs sqlite3 on the
    // PATH. The wait is at most 30 seconds.
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString schema = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // A plain search for each name in the whole dump: it proves that the name is there, not which
    // columns it covers or whether it is unique.
    for (const char* name : {"ix_cts_log_clause",
                             "uq_cts_log_clause",
                             "uq_re_review_log",
                             "ix_cr_log_clause",
                             "ix_apr_case_log",
                             "uq_as_case_log_clause",
                             "ix_as_case_log",
                             "ix_apdr_case",
                             "uq_nlp_user_bucket_route",
                             "ix_nlp_bucket_route",
                             "uq_nt_case_type_scope_clause",
                             "ix_nt_case_status",
                             "ix_nt_owner_role",
                             "uq_css_case_id",
                             "ix_css_workflow_state",
                             "ix_css_state_source",
                             "ix_ne_case_id",
                             "ix_ne_event_type",
                             "uq_cga_case_check",
                             "ix_cga_case_id",
                             "ix_cdm_case_id",
                             "ix_cases_case_id",
                             "ix_cases_status",
                             "ix_case_contract_files_case_id",
                             "ix_case_review_summaries_case_id"})
        EXPECT_TRUE(schema.contains(QString::fromLatin1(name))) << name;
    // One index is compared as full text, which pins its uniqueness, its column and the quoting of
    // the names.
    EXPECT_TRUE(
        schema.contains(R"(CREATE UNIQUE INDEX "ix_cases_case_id" ON "cases" ("case_id"))"));
    // No foreign keys and no defaults in the schema of a fresh file.
    EXPECT_FALSE(schema.contains("REFERENCES"));
    // The defaults are filled in by insert_record, not by SQLite. A raw INSERT into a fresh file
    // therefore gets NULL in the columns it leaves out, or is refused where the column is NOT
    // NULL.
    EXPECT_FALSE(schema.contains("DEFAULT"));
}

// Each statement runs twice with the same text. The first run has to succeed, so the row it left
// behind is what makes the second one fail.
TEST_F(EngineSchemaTest, UniqueKeysRefuseASecondRow) {
    // Within this test the name hides the engine's Case record; here it is a statement and the
    // label printed when the check fails.
    struct Case {
        const char* insert;
        const char* what;
    };
    // The rows give no id, so SQLite assigns a new one each time and the refusal comes from the
    // unique key, not from the primary key. The statements name the required columns themselves
    // because the fresh schema has no defaults.
    const Case cases[] = {
        {"INSERT INTO cases (case_id, case_name) VALUES ('VQ-2026-000001', 'a')", "cases.case_id"},
        {"INSERT INTO case_review_summaries (case_id) VALUES ('VQ-2026-000001')", "summaries"},
        {"INSERT INTO case_state_snapshots (case_id, workflow_state, state_source) VALUES "
         "('VQ-2026-000001', 'unknown', 'heuristic')",
         "state snapshots"},
        {"INSERT INTO case_gateway_actions (case_id, check_id, tag_key, label) VALUES "
         "('VQ-2026-000001', 'c1', '', '')",
         "gateway actions"},
        {"INSERT INTO review_executions (review_log_id) VALUES (7)", "review executions"},
    };
    auto s = SessionLocal();
    for (const auto& c : cases) {
        s->db().exec(c.insert);
        // The engine is not involved here: the database itself refuses the duplicate, so the rule
        // holds for writers that use plain SQL too.
        EXPECT_THROW(s->db().exec(c.insert), SQLite::Exception) << c.what;
    }
    // Another check of the same case, or the same check of another case, is fine.
    s->db().exec(
        "INSERT INTO case_gateway_actions (case_id, check_id, tag_key, label) VALUES "
        "('VQ-2026-000001', 'c2', '', ''), ('VQ-2026-000002', 'c1', '', '')");
    // Rows naming a case without a cases row are accepted: nothing enforces references.
    s->db().exec(
        "INSERT INTO case_transition_logs (case_id, from_status, to_status, action) "
        "VALUES ('NO-SUCH', '', 'RECEIVED', 'create')");
}

// Sets just the two names and reads the row back with a plain statement, so that the checks see
// what insert_record stored and not what a record would supply.
TEST_F(EngineSchemaTest, ACaseWithOnlyItsRequiredFieldsGetsTheDefaults) {
    auto s = SessionLocal();
    Case c;
    c.case_id = "VQ-2026-000001";
    c.case_name = "業務委託契約";
    // Stored times stop at milliseconds, so the window around the insert is widened by 5 ms on
    // both sides.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-5);
    // insert_record returns the id of the new row, which the query below uses to find it.
    const qint64 id = insert_record(s->db(), c);
    EXPECT_GT(id, 0);
    SQLite::Statement st(s->db(), "SELECT * FROM cases WHERE id = ?");
    util::bind_all(st, id);
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(util::col_text(st, "status"), "RECEIVED");
    EXPECT_EQ(util::col_text(st, "contract_type"), "unknown");
    EXPECT_EQ(util::col_text(st, "gateway_answers"), "{}");
    EXPECT_EQ(util::col_text(st, "gateway_result"), "{}");
    // The two pairs of gateway columns differ when unset: the plain ones hold an empty object as
    // text, while the _json ones stay NULL.
    EXPECT_FALSE(util::col_opt_text(st, "gateway_answers_json").has_value());
    EXPECT_FALSE(util::col_opt_text(st, "gateway_result_json").has_value());
    EXPECT_EQ(util::col_int(st, "is_sensitive", -1), 0);
    const auto created = from_db_time(util::col_text(st, "created_at"));
    ASSERT_TRUE(created.has_value()) << util::col_text(st, "created_at").toStdString();
    EXPECT_GE(*created, before);
    EXPECT_LE(*created, QDateTime::currentDateTimeUtc().addMSecs(5));
    // Both columns must carry the same text down to the millisecond, which two separate readings
    // of the clock could not promise.
    EXPECT_EQ(util::col_text(st, "created_at"), util::col_text(st, "updated_at"));
}

// A default-built record writes exactly the column defaults of its table.
template <typename T>
void expect_record_defaults_match_columns(SQLite::Database& db, T rec) {
    // Compares three things for one record type: the fields the record binds, the description of
    // its table, and the row that an insert really leaves. The record comes in by value, so
    // filling it below does not touch the caller's.
    const TableDef& table = table_def(RecordTraits<T>::table());
    // The columns a record binds are the columns of its table, in order.
    QStringList bound;
    // Order counts as well as content: the same columns in another order fail the comparison.
    for (const auto& b : RecordTraits<T>::fields()) bound << QString::fromLatin1(b.column);
    EXPECT_EQ(bound, table.column_names()) << table.name.toStdString();

    // Fill the not-null columns without a default, then insert.
    for (const auto& b : RecordTraits<T>::fields()) {
        const ColumnDef* c = table.column(QString::fromLatin1(b.column));
        // Leaves nullable columns, primary keys and columns with a default as the record was
        // built, since a value set here would hide a wrong default from the checks below.
        if (!c->not_null || c->primary_key || c->default_kind != DefaultKind::NONE) continue;
        // The field is a variant of member pointers, so get_if yields a pointer to a member
        // pointer, and the expression dereferences both to reach the text in rec. Required fields
        // of other types keep their built value.
        if (auto* p = std::get_if<QString T::*>(&b.field)) rec.** p = QStringLiteral("x");
    }
    // Compiled just for this type, because the other records need not have a member called key.
    if constexpr (std::is_same_v<T, NavigationLearningConfig>) rec.key = "k";
    insert_record(db, rec);
    // No WHERE is needed as long as the table was empty before the insert, so a record type can go
    // through this function once per file.
    SQLite::Statement st(db, QStringLiteral("SELECT * FROM \"%1\"").arg(table.name).toStdString());
    ASSERT_TRUE(st.executeStep());
    for (const ColumnDef& c : table.columns) {
        const SQLite::Column v = st.getColumn(c.name.toLatin1().constData());
        const std::string where = (table.name + "." + c.name).toStdString();
        // A fixed default must match the description exactly. A time default cannot be known
        // beforehand, so it just has to be readable as a stored time.
        switch (c.default_kind) {
            case DefaultKind::TEXT:
                EXPECT_EQ(QString::fromStdString(v.getString()), c.default_text) << where;
                break;
            case DefaultKind::INTEGER:
                EXPECT_EQ(v.getInt64(), c.default_int) << where;
                break;
            case DefaultKind::NOW:
                EXPECT_TRUE(from_db_time(QString::fromStdString(v.getString()))) << where;
                break;
            case DefaultKind::NONE:
                // A required column without a default was given a value above, so there is nothing
                // to compare; a nullable one must have stayed NULL.
                if (!c.not_null) EXPECT_TRUE(v.isNull()) << where;
                break;
        }
    }
}

// All types share one session and file, which works because each has its own table. A new record
// type is covered once it gets a line here.
TEST_F(EngineSchemaTest, EveryRecordsDefaultsAreItsColumnDefaults) {
    auto s = SessionLocal();
    auto& db = s->db();
    expect_record_defaults_match_columns(db, Case{});
    expect_record_defaults_match_columns(db, AuditLog{});
    expect_record_defaults_match_columns(db, ContractReviewLog{});
    expect_record_defaults_match_columns(db, ClauseActionLog{});
    expect_record_defaults_match_columns(db, CaseReviewSummary{});
    expect_record_defaults_match_columns(db, ApprovalDecisionLog{});
    expect_record_defaults_match_columns(db, CaseContractFile{});
    expect_record_defaults_match_columns(db, CaseTransitionLog{});
    expect_record_defaults_match_columns(db, ClauseTextSnapshot{});
    expect_record_defaults_match_columns(db, ReviewExecution{});
    expect_record_defaults_match_columns(db, ClauseReason{});
    expect_record_defaults_match_columns(db, AuditPackRecord{});
    expect_record_defaults_match_columns(db, AuditSelection{});
    expect_record_defaults_match_columns(db, AuditPackDiffRecord{});
    expect_record_defaults_match_columns(db, NavigationLearningProfile{});
    expect_record_defaults_match_columns(db, NavigationLearningConfig{});
    expect_record_defaults_match_columns(db, NegotiationTask{});
    expect_record_defaults_match_columns(db, CaseStateSnapshot{});
    expect_record_defaults_match_columns(db, NegotiationEvent{});
    expect_record_defaults_match_columns(db, CaseGatewayAction{});
    expect_record_defaults_match_columns(db, CaseDecisionMemo{});
}

TEST_F(EngineSchemaTest, RecordsRoundTripWithJsonInOneLineAndTouchOnUpdate) {
    auto s = SessionLocal();
    Case c;
    c.case_id = "VQ-2026-000003";
    c.case_name = "NDA";
    // The keys are out of alphabetical order and the label holds non-ASCII text, so sorting or
    // escaping on the way to the column would show.
    c.gateway_result_json = Json{{"score", 42}, {"level", "orange"}, {"label", "ORANGE（要注意）"}};
    c.legal_action_type = "revise";
    c.cancelled_at = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), QTimeZone::utc());
    insert_record(s->db(), c);
    EXPECT_EQ(
        util::scalar(s->db(), QStringLiteral("SELECT gateway_result_json FROM cases"))->toString(),
        R"({"score": 42, "level": "orange", "label": "ORANGE（要注意）"})");
    EXPECT_EQ(util::scalar(s->db(), QStringLiteral("SELECT cancelled_at FROM cases"))->toString(),
              "2026-01-02 03:04:05.678");

    // The second argument is the tail of the SELECT, and the values after it are bound to its
    // question marks.
    auto rows = select_records<Case>(s->db(), "WHERE case_id = ?", c.case_id);
    ASSERT_EQ(rows.size(), 1u);
    Case back = rows[0];
    EXPECT_EQ(back.id, c.id);
    EXPECT_EQ(back.gateway_result_json, c.gateway_result_json);
    EXPECT_EQ(back.gateway_result_json->begin().key(), "score");  // key order kept
    // A NULL JSON column comes back as an empty optional, not as an empty object.
    EXPECT_FALSE(back.gateway_answers_json.has_value());
    EXPECT_EQ(back.legal_action_type, c.legal_action_type);
    EXPECT_EQ(back.cancelled_at, c.cancelled_at);

    // Kept from the first reading, to show that an update leaves the creation time alone.
    const QDateTime created = *back.created_at;
    // An old date is handed in on purpose. If update_record stored it, the last check would
    // compare the year 2000 with the creation time and fail.
    back.updated_at = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    back.status = "IN_REVIEW";
    // The result is the number of rows changed, so 1 means that the id matched.
    EXPECT_EQ(update_record(s->db(), back), 1);
    const Case again = select_records<Case>(s->db(), "WHERE id = ?", back.id).at(0);
    EXPECT_EQ(again.status, "IN_REVIEW");
    EXPECT_EQ(again.created_at, created);
    // Equality is allowed because insert and update can fall within the same millisecond.
    EXPECT_GE(*again.updated_at, created);  // touched, not the value handed in
}

TEST(EngineTimeText, ReadsTheStoredFormAndNearbyForms) {
    // With 89 milliseconds the text must be padded to .089; .89 would mean 890.
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 89), QTimeZone::utc());
    EXPECT_EQ(to_db_time(t), "2026-03-04 05:06:07.089");
    EXPECT_EQ(from_db_time("2026-03-04 05:06:07.089"), t);
    // Digits beyond milliseconds are cut off: .089123 reads as 89 ms.
    EXPECT_EQ(from_db_time("2026-03-04T05:06:07.089123"), t);
    EXPECT_EQ(from_db_time("2026-03-04 05:06:07")->time(), QTime(5, 6, 7));
    // Unreadable text gives an empty optional and does not throw, so callers have to check before
    // using the value.
    EXPECT_FALSE(from_db_time("").has_value());
    EXPECT_FALSE(from_db_time("yesterday").has_value());
    // Local times are converted, never stored as they are.
    EXPECT_EQ(to_db_time(t.toOffsetFromUtc(9 * 3600)), "2026-03-04 05:06:07.089");
}

// The stored forms are read directly; every text reads as the toolkit's formats read it.
TEST(EngineTimeText, DirectReadingAgreesWithTheToolkitsFormats) {
    // The list mixes stored forms with short fractions, missing seconds, outer spaces, impossible
    // dates and times, unpadded numbers and stray characters, where a hand-written reader could
    // most easily differ from the format-based one.
    for (const char* text :
         {"2026-03-04 05:06:07.089", "2026-03-04T05:06:07.089123Z", "2026-03-04 05:06:07",
          "2026-03-04 05:06", " 2026-12-31T23:59:59.999 ", "2026-03-04 05:06:07.5",
          "2026-03-04 05:06:07.12", "2026-02-30 05:06:07", "2026-03-04 25:06:07",
          "2026-03-04 05:60", "2026-03-04 05:06:61", "2026-03-04", "2026-3-4 05:06:07",
          "2026-03-04 05:06:07.08x", "2026/03/04 05:06:07", "2026-03-04 05:06:07Z"}) {
        const QString s = QString::fromLatin1(text);
        // Compares optionals: two empty results agree, while a value on one side alone fails. The
        // test fixes the agreement, not which texts are accepted.
        EXPECT_EQ(from_db_time(s), from_db_time_by_formats(s)) << text;
    }
}

}  // namespace
