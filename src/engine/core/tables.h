#pragma once
// The 21 tables of the engine database, declared once as column lists. The lists drive
// CREATE TABLE (init_db), the additive ADD COLUMN migration and the tables the migration creates
// on files that lack them (migrate_db), and the defaults that the store fills in at insert.
//
// The schema declares no defaults of its own: a row gets its defaults because it is written
// through insert_record, which fills every `now` column left empty; update_record sets the
// touched columns. Write engine rows through these two so older files behave like new ones.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

#include "util/json_text.h"
#include "util/sql.h"

namespace varrow::engine {

enum class DefaultKind { NONE, TEXT, INTEGER, NOW };

struct ColumnDef {
    QString name;
    QString type;  // INTEGER, VARCHAR, TEXT, BOOLEAN, DATETIME or DATE
    bool not_null = false;
    bool primary_key = false;
    DefaultKind default_kind = DefaultKind::NONE;
    QString default_text;
    qint64 default_int = 0;
    bool touch = false;    // set to the current UTC time on every update
    bool indexed = false;  // plain index ix_<table>_<column>
    bool unique = false;   // unique index ix_<table>_<column>
    // The ADD COLUMN definition for files made before the column existed; empty for the rest.
    QString added_by_migration;

    ColumnDef& nn() { return not_null = true, *this; }
    ColumnDef& pk() { return primary_key = true, not_null = true, *this; }
    ColumnDef& def(const QString& text) {
        return default_kind = DefaultKind::TEXT, default_text = text, *this;
    }
    ColumnDef& defi(qint64 n) {
        return default_kind = DefaultKind::INTEGER, default_int = n, *this;
    }
    ColumnDef& now() { return default_kind = DefaultKind::NOW, *this; }
    ColumnDef& touched() { return touch = true, *this; }
    ColumnDef& idx() { return indexed = true, *this; }
    ColumnDef& uniq() { return unique = true, *this; }
    ColumnDef& migrated(const QString& definition) {
        return added_by_migration = definition, *this;
    }
};

// A named index or a named unique constraint over one or more columns.
struct IndexDef {
    QString name;
    QStringList columns;
};

struct TableDef {
    QString name;
    QString model;
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;
    QList<IndexDef> unique_constraints;

    const ColumnDef* column(const QString& column_name) const;
    const ColumnDef& primary_key() const;
    QStringList column_names() const;
};

// Every table in declaration order.
const QList<TableDef>& engine_tables();
// The table of that name; throws std::invalid_argument for any other name.
const TableDef& table_def(const QString& name);

// CREATE TABLE with its unique constraints, as init_db creates it.
QString create_table_sql(const TableDef& table);
// CREATE INDEX statements: one per indexed or unique column, then the named indexes.
QStringList create_index_sql(const TableDef& table);
// The form in which migrate_db creates a missing table: TEXT for every text, TIMESTAMP for every
// date-time, the defaults in the schema and a key that SQLite never reuses.
QString create_table_sql_for_migration(const TableDef& table);

struct AddedColumn {
    QString table;
    QString column;
    // Passed over while the table is missing (its services create it with the column).
    bool only_if_table_exists = false;
};
// The columns older files may lack, in the order migrate_db adds them.
const QList<AddedColumn>& migration_columns();

// Date-times are stored as UTC text "yyyy-MM-dd HH:mm:ss.zzz" (the form SQLite's
// strftime('%Y-%m-%d %H:%M:%f') writes, so schema defaults match).
QString to_db_time(const QDateTime& t);
// Also reads the form without fraction, with a "T" and with microseconds; nullopt otherwise.
std::optional<QDateTime> from_db_time(const QString& text);
// The same through the toolkit's formats alone, without reading the stored forms directly.
std::optional<QDateTime> from_db_time_by_formats(const QString& text);
QString utc_now_text();
// The SQL expression of the current UTC time in the stored form.
inline const QString SQL_UTC_NOW = QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now')");

// ---------------------------------------------------------------------------------------------
// Records: one plain struct per table, field defaults equal to the column defaults. An `id` of 0
// means "not inserted yet". Date-times are UTC; an empty `now` column is filled at insert.

using Json = util::Json;
using OptText = std::optional<QString>;
// A text held as the UTF-8 bytes it was made and is stored in, for large texts that are hashed
// or written as they are.
using Utf8Text = std::string;
using OptInt = std::optional<qint64>;
using OptTime = std::optional<QDateTime>;

struct Case {
    qint64 id = 0;
    QString case_id;
    QString case_name;
    QString counterparty;
    QString department_name;
    QString requester_name;
    QString status = QStringLiteral("RECEIVED");
    QString contract_type = QStringLiteral("unknown");
    bool is_sensitive = false;
    Json gateway_answers = Json::object();
    Json gateway_result = Json::object();
    QString llm_advice;
    QString folder_path;
    QString notes;
    QString cancel_reason;
    OptTime cancelled_at;
    QString reject_reason;
    std::optional<Json> gateway_answers_json;
    std::optional<Json> gateway_result_json;
    QString legal_comment_for_sales;
    OptText legal_action_type;
    OptTime created_at;
    OptTime updated_at;
};

struct AuditLog {
    qint64 id = 0;
    QString case_id;
    QString rules_snapshot;
    Json result_snapshot = Json::object();
    OptTime created_at;
};

struct ContractReviewLog {
    qint64 id = 0;
    QString case_id;
    OptTime reviewed_at;
    bool llm_available = true;
    qint64 clause_count = 0;
    qint64 high_count = 0;
    qint64 medium_count = 0;
    qint64 low_count = 0;
    QString source_hint;
    QString actor_name = QStringLiteral("system");
    QString review_summary;
    OptText review_mode;
    OptText ruleset_version;
    OptInt case_contract_file_id;
    OptInt review_target_version_no;
    OptText file_name_snapshot;
};

struct ClauseActionLog {
    qint64 id = 0;
    QString case_id;
    qint64 review_log_id = 0;
    QString clause_id;
    QString clause_title_snapshot;
    QString action_status = QStringLiteral("open");
    QString action_note;
    OptTime updated_at;
};

struct CaseReviewSummary {
    qint64 id = 0;
    QString case_id;
    OptInt latest_review_log_id;
    OptText approval_status;
    QString approval_conditions;
    QString residual_risk_note;
    QString decision_note;
    OptTime updated_at;
};

struct ApprovalDecisionLog {
    qint64 id = 0;
    QString case_id;
    QString decision;
    OptText reason_category;
    QString reason;
    QString user = QStringLiteral("system");
    OptTime timestamp;
    QString target_file_name;
};

struct CaseContractFile {
    qint64 id = 0;
    QString case_id;
    qint64 version_no = 0;
    QString file_name;
    QString file_path;
    QString role = QStringLiteral("sales");
    QString kind = QStringLiteral("initial");
    QString storage_status = QStringLiteral("present");
    OptText uploaded_by;
    OptText created_by_role;
    OptInt replaces_file_id;
    bool is_current_working = false;
    bool is_final_executed = false;
    OptTime uploaded_at;
    OptInt review_log_id;
    OptInt diff_id;
    OptInt approval_id;
};

struct CaseTransitionLog {
    qint64 id = 0;
    QString case_id;
    QString from_status;
    QString to_status;
    QString action;
    QString actor_name = QStringLiteral("system");
    QString reason;
    QString source;
    OptTime occurred_at;
};

struct ClauseTextSnapshot {
    qint64 id = 0;
    qint64 review_log_id = 0;
    QString clause_id;
    QString clause_title;
    QString clause_text;
    OptTime created_at;
};

struct ReviewExecution {
    qint64 id = 0;
    qint64 review_log_id = 0;
    QString ruleset_version = QStringLiteral("1.0");
    QString model_version = QStringLiteral("no-llm");
    OptText prompt_hash;
    OptTime executed_at;
};

struct ClauseReason {
    qint64 id = 0;
    qint64 review_log_id = 0;
    QString clause_id;
    QString rule_id;
    QString severity;
    QString source;
    QString reason;
    QString evidence_span;
    OptTime created_at;
};

struct AuditPackRecord {
    qint64 id = 0;
    QString case_id;
    OptInt review_log_id;
    OptTime generated_at;
    Utf8Text json_blob;  // hash_value is the SHA-256 of exactly these bytes
    Utf8Text markdown_blob;
    QString hash_value;
    QString saved_by;
};

struct AuditSelection {
    qint64 id = 0;
    QString case_id;
    qint64 review_log_id = 0;
    QString clause_id;
    QString selected_by = QStringLiteral("user");
    OptTime selected_at;
};

struct AuditPackDiffRecord {
    qint64 id = 0;
    QString case_id;
    qint64 base_audit_pack_record_id = 0;
    qint64 target_audit_pack_record_id = 0;
    QString diff_json_blob;  // kept as text: hash_value is its SHA-256
    OptText hash_value;
    OptTime saved_at;
    QString saved_by;
    QString comparison_mode = QStringLiteral("manual");
    bool is_redacted_mixed = false;
    QString notes;
    OptTime confirmed_at;
    QString confirmed_by;
    QString confirmation_note;
    OptTime approved_at;
    QString approved_by;
    QString approval_note;
    QString approval_status = QStringLiteral("pending");
};

struct NavigationLearningProfile {
    qint64 id = 0;
    QString user_id;
    QString reason_bucket;
    QString route_name;
    qint64 shown_count = 0;
    qint64 routed_count = 0;
    qint64 engaged_count = 0;
    qint64 progressed_count = 0;
    OptTime last_updated_at;
    OptTime created_at;
    OptTime updated_at;
};

struct NavigationLearningConfig {
    QString key;
    QString value;
    OptTime updated_at;
};

struct NegotiationTask {
    qint64 id = 0;
    QString case_id;
    QString task_type;
    QString scope = QStringLiteral("case");
    QString clause_id;
    QString clause_title;
    QString status = QStringLiteral("open");
    QString owner_role;
    std::optional<QDate> due_date;
    QString title;
    QString description;
    QString created_by = QStringLiteral("system");
    OptText resolved_by;
    OptText blocking_reason;
    Json meta_json = Json::object();
    OptTime created_at;
    OptTime updated_at;
    OptTime resolved_at;
};

struct CaseStateSnapshot {
    qint64 id = 0;
    QString case_id;
    QString workflow_state = QStringLiteral("unknown");
    QString state_source = QStringLiteral("heuristic");
    QString state_owner_role = QStringLiteral("unknown");
    QString next_action_role = QStringLiteral("unknown");
    QString blocking_reason = QStringLiteral("unknown");
    qint64 open_task_count = 0;
    qint64 overdue_task_count = 0;
    Json evidence_task_ids = Json::array();
    QString snapshot_reason;
    OptTime computed_at;
    OptTime updated_at;
};

struct NegotiationEvent {
    qint64 id = 0;
    QString case_id;
    OptInt task_id;
    QString event_type;
    QString actor_role = QStringLiteral("system");
    Json event_data = Json::object();
    OptTime created_at;
};

struct CaseGatewayAction {
    qint64 id = 0;
    QString case_id;
    QString check_id;
    QString tag_key;
    QString label;
    qint64 score_delta = 0;
    bool needs_fact_check = false;
    QString sales_status = QStringLiteral("not_started");
    QString sales_comment;
    QString sales_evidence_path;
    QString sales_updated_by;
    OptTime sales_updated_at;
    QString legal_status = QStringLiteral("pending");
    QString legal_comment;
    QString legal_updated_by;
    OptTime legal_updated_at;
    bool is_adopted_for_scoring = false;
    OptTime created_at;
    OptTime updated_at;
};

struct CaseDecisionMemo {
    qint64 id = 0;
    QString case_id;
    qint64 version_no = 1;
    QString status = QStringLiteral("draft");
    OptInt based_on_contract_file_id;
    QString based_on_case_status;
    OptInt based_on_gateway_score_sales;
    OptInt based_on_gateway_score_legal;
    Json memo_json = Json::object();
    QString preview_text;
    QString docx_file_path;
    QString generated_by;
    QString updated_by;
    bool is_stale = false;
    QString stale_reason;
    OptTime created_at;
    OptTime updated_at;
};

// ---------------------------------------------------------------------------------------------
// Binding of record fields to columns.

template <typename T>
using FieldPtr =
    std::variant<QString T::*, OptText T::*, Utf8Text T::*, qint64 T::*, OptInt T::*, bool T::*,
                 OptTime T::*, std::optional<QDate> T::*, Json T::*, std::optional<Json> T::*>;

template <typename T>
struct FieldBinding {
    const char* column;
    FieldPtr<T> field;
};

// Specialised per record in tables.cpp: the table name and one binding per column.
template <typename T>
struct RecordTraits {
    static const QString& table();
    static const std::vector<FieldBinding<T>>& fields();
};

#define VARROW_DECLARE_RECORD(Type)             \
    template <>                                 \
    const QString& RecordTraits<Type>::table(); \
    template <>                                 \
    const std::vector<FieldBinding<Type>>& RecordTraits<Type>::fields();
VARROW_DECLARE_RECORD(Case)
VARROW_DECLARE_RECORD(AuditLog)
VARROW_DECLARE_RECORD(ContractReviewLog)
VARROW_DECLARE_RECORD(ClauseActionLog)
VARROW_DECLARE_RECORD(CaseReviewSummary)
VARROW_DECLARE_RECORD(ApprovalDecisionLog)
VARROW_DECLARE_RECORD(CaseContractFile)
VARROW_DECLARE_RECORD(CaseTransitionLog)
VARROW_DECLARE_RECORD(ClauseTextSnapshot)
VARROW_DECLARE_RECORD(ReviewExecution)
VARROW_DECLARE_RECORD(ClauseReason)
VARROW_DECLARE_RECORD(AuditPackRecord)
VARROW_DECLARE_RECORD(AuditSelection)
VARROW_DECLARE_RECORD(AuditPackDiffRecord)
VARROW_DECLARE_RECORD(NavigationLearningProfile)
VARROW_DECLARE_RECORD(NavigationLearningConfig)
VARROW_DECLARE_RECORD(NegotiationTask)
VARROW_DECLARE_RECORD(CaseStateSnapshot)
VARROW_DECLARE_RECORD(NegotiationEvent)
VARROW_DECLARE_RECORD(CaseGatewayAction)
VARROW_DECLARE_RECORD(CaseDecisionMemo)
#undef VARROW_DECLARE_RECORD

namespace detail {
// Binds one field; Json as one line through the shared writer, dates in the stored form.
void bind_field(SQLite::Statement& st, int index, const QString& v);
void bind_field(SQLite::Statement& st, int index, const OptText& v);
// Bound without a copy: the record outlives the statement's execution.
void bind_field(SQLite::Statement& st, int index, const Utf8Text& v);
void bind_field(SQLite::Statement& st, int index, qint64 v);
void bind_field(SQLite::Statement& st, int index, const OptInt& v);
void bind_field(SQLite::Statement& st, int index, bool v);
void bind_field(SQLite::Statement& st, int index, const OptTime& v);
void bind_field(SQLite::Statement& st, int index, const std::optional<QDate>& v);
void bind_field(SQLite::Statement& st, int index, const Json& v);
void bind_field(SQLite::Statement& st, int index, const std::optional<Json>& v);

// Reads one column. Null text reads as "", null numbers as 0, unreadable JSON as `fallback`.
void read_field(const SQLite::Column& c, QString& out);
void read_field(const SQLite::Column& c, OptText& out);
void read_field(const SQLite::Column& c, Utf8Text& out);
void read_field(const SQLite::Column& c, qint64& out);
void read_field(const SQLite::Column& c, OptInt& out);
void read_field(const SQLite::Column& c, bool& out);
void read_field(const SQLite::Column& c, OptTime& out);
void read_field(const SQLite::Column& c, std::optional<QDate>& out);
void read_field(const SQLite::Column& c, Json& out);
void read_field(const SQLite::Column& c, std::optional<Json>& out);

int column_index(const SQLite::Statement& st, const char* name);
bool is_auto_id(const TableDef& table, const char* column);
}  // namespace detail

// Reads a record from the current row; columns the row lacks (older files) keep their defaults.
template <typename T>
T read_record(const SQLite::Statement& st) {
    T rec;
    for (const auto& b : RecordTraits<T>::fields()) {
        const int i = detail::column_index(st, b.column);
        if (i < 0) continue;
        std::visit([&](auto ptr) { detail::read_field(st.getColumn(i), rec.*ptr); }, b.field);
    }
    return rec;
}

// Inserts the record; empty `now` columns get the current UTC time first. Sets and returns the
// new id (0 for a table without an integer id).
template <typename T>
qint64 insert_record(SQLite::Database& db, T& rec) {
    const TableDef& table = table_def(RecordTraits<T>::table());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList cols;
    QStringList marks;
    std::vector<const FieldBinding<T>*> bound;
    for (const auto& b : RecordTraits<T>::fields()) {
        if (detail::is_auto_id(table, b.column)) continue;
        const ColumnDef* c = table.column(QString::fromLatin1(b.column));
        if (c && c->default_kind == DefaultKind::NOW) {
            if (auto* p = std::get_if<OptTime T::*>(&b.field); p && !(rec.**p)) rec.** p = now;
        }
        cols << QStringLiteral("\"%1\"").arg(QLatin1String(b.column));
        marks << QStringLiteral("?");
        bound.push_back(&b);
    }
    const QString sql =
        QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
            .arg(table.name, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    SQLite::Statement st(db, sql.toStdString());
    int i = 1;
    for (const auto* b : bound)
        std::visit([&](auto ptr) { detail::bind_field(st, i++, rec.*ptr); }, b->field);
    st.exec();
    const qint64 id = db.getLastInsertRowid();
    if constexpr (requires { rec.id; }) rec.id = id;
    return id;
}

// Writes every column of the record's row (found by its primary key); touched columns are set
// to the current UTC time first. Returns the changed row count.
template <typename T>
int update_record(SQLite::Database& db, T& rec) {
    const TableDef& table = table_def(RecordTraits<T>::table());
    const QString pk = table.primary_key().name;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList sets;
    std::vector<const FieldBinding<T>*> bound;
    const FieldBinding<T>* key = nullptr;
    for (const auto& b : RecordTraits<T>::fields()) {
        if (pk == QLatin1String(b.column)) {
            key = &b;
            continue;
        }
        const ColumnDef* c = table.column(QString::fromLatin1(b.column));
        if (c && c->touch) {
            if (auto* p = std::get_if<OptTime T::*>(&b.field)) rec.** p = now;
        }
        sets << QStringLiteral("\"%1\" = ?").arg(QLatin1String(b.column));
        bound.push_back(&b);
    }
    const QString sql = QStringLiteral("UPDATE \"%1\" SET %2 WHERE \"%3\" = ?")
                            .arg(table.name, sets.join(QStringLiteral(", ")), pk);
    SQLite::Statement st(db, sql.toStdString());
    int i = 1;
    for (const auto* b : bound)
        std::visit([&](auto ptr) { detail::bind_field(st, i++, rec.*ptr); }, b->field);
    std::visit([&](auto ptr) { detail::bind_field(st, i++, rec.*ptr); }, key->field);
    return st.exec();
}

// SELECT * FROM the record's table followed by `clause` (WHERE/ORDER BY written in code, values
// bound as ?).
template <typename T, typename... Args>
std::vector<T> select_records(SQLite::Database& db, const QString& clause, const Args&... args) {
    const QString sql =
        QStringLiteral("SELECT * FROM \"%1\" %2").arg(RecordTraits<T>::table(), clause);
    SQLite::Statement st(db, sql.toStdString());
    util::bind_all(st, args...);
    std::vector<T> out;
    while (st.executeStep()) out.push_back(read_record<T>(st));
    return out;
}

}  // namespace varrow::engine
