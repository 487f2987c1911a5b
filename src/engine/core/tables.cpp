/*
 * Describes the engine's SQLite tables once, as data, and derives from it the SQL that creates
 * tables and indexes. build_tables fills the descriptions, engine_tables keeps them for the whole
 * run, and the create functions render them. The second half carries values between records and
 * rows: time conversion, one bind_field and read_field pair per member type, and the VARROW_RECORD
 * lines that tie struct members to column names. A new column thus needs its description, its
 * struct member and its F entry, and a place in migration_columns when existing databases lack it.
 */
#include "engine/core/tables.h"

#include <QTimeZone>
#include <stdexcept>

namespace varrow::engine {

namespace {

// Starts a description with name and type only; the calls chained to it in build_tables add the
// rest. fromLatin1 is enough because the names and types are plain ASCII.
ColumnDef C(const char* name, const char* type) {
    ColumnDef c;
    c.name = QString::fromLatin1(name);
    c.type = QString::fromLatin1(type);
    return c;
}
// The usual key: an integer primary key with a plain index of its own.
ColumnDef ID() { return C("id", "INTEGER").pk().idx(); }
// The same key without the extra index. In SQLite an INTEGER PRIMARY KEY is the row id itself, so
// finding a row by id needs no index of its own.
ColumnDef ID_NO_INDEX() { return C("id", "INTEGER").pk(); }
// These names are compared elsewhere: create_table_sql_for_migration rewrites VARCHAR, BOOLEAN and
// DATETIME, and is_auto_id looks for INTEGER. A new type name needs a look at both.
const char* const V = "VARCHAR";
const char* const T = "TEXT";
const char* const I = "INTEGER";
const char* const B = "BOOLEAN";
const char* const DT = "DATETIME";

// Each entry gives the table name, the record name, the columns, the table's own indexes and its
// named UNIQUE constraints, in that order. Column order here becomes column order in the CREATE
// TABLE text. The columns with a migrated() text are the same ones that migration_columns lists,
// so a change to one list belongs in the other.
QList<TableDef> build_tables() {
    QList<TableDef> t;
    // Other tables refer to a case by the text case_id, not by id. No foreign keys are generated
    // from these descriptions, so removing a case leaves its rows in the other tables unless the
    // caller deletes them too.
    t.append({"cases",
              "Case",
              {ID(),
               C("case_id", V).nn().uniq(),
               C("case_name", V).nn(),
               C("counterparty", V).def(""),
               C("department_name", V).def(""),
               C("requester_name", V).def(""),
               C("status", V).def("RECEIVED").idx(),
               C("contract_type", V).def("unknown"),
               C("is_sensitive", B).defi(0),
               C("gateway_answers", T).def("{}"),
               C("gateway_result", T).def("{}"),
               C("llm_advice", T).def(""),
               C("folder_path", V).def(""),
               C("notes", T).def(""),
               C("cancel_reason", T).def(""),
               C("cancelled_at", DT),
               C("reject_reason", T).def(""),
               C("gateway_answers_json", T).migrated("TEXT"),
               C("gateway_result_json", T).migrated("TEXT"),
               C("legal_comment_for_sales", T).def("").migrated("TEXT DEFAULT ''"),
               C("legal_action_type", V).migrated("TEXT"),
               C("created_at", DT).now(),
               C("updated_at", DT).now().touched()},
              {},
              {}});
    t.append({"audit_logs",
              "AuditLog",
              {ID(), C("case_id", V).nn().idx(), C("rules_snapshot", T).nn(),
               C("result_snapshot", T).def("{}"), C("created_at", DT).now()},
              {},
              {}});
    t.append(
        {"contract_review_logs",
         "ContractReviewLog",
         {ID(), C("case_id", V).nn().idx(), C("reviewed_at", DT).now(),
          C("llm_available", B).defi(1), C("clause_count", I).defi(0), C("high_count", I).defi(0),
          C("medium_count", I).defi(0), C("low_count", I).defi(0), C("source_hint", V).def(""),
          C("actor_name", V).def("system"), C("review_summary", T).def(""), C("review_mode", V),
          C("ruleset_version", V), C("case_contract_file_id", I).migrated("INTEGER"),
          C("review_target_version_no", I).migrated("INTEGER"),
          C("file_name_snapshot", V).migrated("TEXT")},
         {},
         {}});
    // There is no unique constraint on review_log_id and clause_id, so the database accepts
    // several rows for one clause of one review.
    t.append({"clause_action_logs",
              "ClauseActionLog",
              {ID(), C("case_id", V).nn().idx(), C("review_log_id", I).nn().idx(),
               C("clause_id", V).nn(), C("clause_title_snapshot", V).def(""),
               C("action_status", V).def("open"), C("action_note", T).def(""),
               C("updated_at", DT).now().touched()},
              {},
              {}});
    // The unique index on case_id limits this table to one row per case, so a later summary has to
    // update the row instead of adding one.
    t.append(
        {"case_review_summaries",
         "CaseReviewSummary",
         {ID(), C("case_id", V).nn().uniq(), C("latest_review_log_id", I), C("approval_status", V),
          C("approval_conditions", T).def(""), C("residual_risk_note", T).def(""),
          C("decision_note", T).def(""), C("updated_at", DT).now().touched()},
         {},
         {}});
    t.append({"approval_decision_logs",
              "ApprovalDecisionLog",
              {ID(), C("case_id", V).nn().idx(), C("decision", V).nn(), C("reason_category", V).migrated("TEXT"),
               C("reason", T).def(""), C("user", V).def("system"), C("timestamp", DT).now(),
               C("target_file_name", V).def("").migrated("TEXT DEFAULT ''")},
              {},
              {}});
    // The migrated() texts of the two is_ flags say NOT NULL DEFAULT 0 because SQLite refuses to
    // add a NOT NULL column to an existing table without a default that is not null. No unique
    // constraint covers version_no or the flags, so the database itself accepts repeated values
    // within one case.
    t.append(
        {"case_contract_files",
         "CaseContractFile",
         {ID_NO_INDEX(), C("case_id", V).nn().idx(), C("version_no", I).nn(),
          C("file_name", V).nn(), C("file_path", V).nn().def(""), C("role", V).def("sales"),
          C("kind", V).def("initial"), C("storage_status", V).def("present").idx().migrated("TEXT"),
          C("uploaded_by", V).migrated("TEXT"), C("created_by_role", V).migrated("TEXT"),
          C("replaces_file_id", I).migrated("INTEGER"),
          C("is_current_working", I).nn().defi(0).migrated("INTEGER NOT NULL DEFAULT 0"),
          C("is_final_executed", I).nn().defi(0).migrated("INTEGER NOT NULL DEFAULT 0"),
          C("uploaded_at", DT).now(), C("review_log_id", I), C("diff_id", I), C("approval_id", I)},
         {},
         {}});
    // The two status columns are plain text without a check, so the table also accepts texts that
    // are not CaseStatus codes.
    t.append({"case_transition_logs",
              "CaseTransitionLog",
              {ID(), C("case_id", V).nn().idx(), C("from_status", V).nn(), C("to_status", V).nn(),
               C("action", V).nn(), C("actor_name", V).def("system"), C("reason", T).def(""),
               C("source", V).def(""), C("occurred_at", DT).now()},
              {},
              {}});
    // One text per clause and review: a second insert with the same review_log_id and clause_id
    // fails on the constraint.
    t.append(
        {"clause_text_snapshots",
         "ClauseTextSnapshot",
         {ID(), C("review_log_id", I).nn(), C("clause_id", V).nn(), C("clause_title", V).def(""),
          C("clause_text", T).def(""), C("created_at", DT).now()},
         {{"ix_cts_log_clause", {"review_log_id", "clause_id"}}},
         {{"uq_cts_log_clause", {"review_log_id", "clause_id"}}}});
    // The constraint on review_log_id alone allows one execution row per review.
    t.append(
        {"review_executions",
         "ReviewExecution",
         {ID(), C("review_log_id", I).nn(), C("ruleset_version", V).def("1.0"),
          C("model_version", V).def("no-llm"), C("prompt_hash", V), C("executed_at", DT).now()},
         {},
         {{"uq_re_review_log", {"review_log_id"}}}});
    // The index on review_log_id and clause_id is deliberately not matched by a unique constraint:
    // several rules can each leave a reason for the same clause.
    t.append({"clause_reasons",
              "ClauseReason",
              {ID(), C("review_log_id", I).nn(), C("clause_id", V).nn(), C("rule_id", V).nn(),
               C("severity", V).nn(), C("source", V).nn(), C("reason", T).def(""),
               C("evidence_span", T).def(""), C("created_at", DT).now()},
              {{"ix_cr_log_clause", {"review_log_id", "clause_id"}}},
              {}});
    t.append({"audit_pack_records",
              "AuditPackRecord",
              {ID(), C("case_id", V).nn().idx(), C("review_log_id", I), C("generated_at", DT).now(),
               C("json_blob", T).nn(), C("markdown_blob", T).nn(), C("hash_value", V).nn(),
               C("saved_by", V).def("").migrated("TEXT DEFAULT ''")},
              {{"ix_apr_case_log", {"case_id", "review_log_id"}}},
              {}});
    // Selecting the same clause of the same review twice for one case violates the constraint, so
    // a writer must look for the row first or handle the failure.
    t.append({"audit_selections",
              "AuditSelection",
              {ID(), C("case_id", V).nn(), C("review_log_id", I).nn(), C("clause_id", V).nn(),
               C("selected_by", V).def("user"), C("selected_at", DT).now()},
              {{"ix_as_case_log", {"case_id", "review_log_id"}}},
              {{"uq_as_case_log_clause", {"case_id", "review_log_id", "clause_id"}}}});
    // Where a column has both a def() value and a DEFAULT in its migrated() text, the two agree,
    // as with 'pending' for approval_status. Keep them equal, or a row's starting value would
    // depend on how its column came into being.
    t.append({"audit_pack_diff_records",
              "AuditPackDiffRecord",
              {ID(), C("case_id", V).nn().idx(), C("base_audit_pack_record_id", I).nn(),
               C("target_audit_pack_record_id", I).nn(), C("diff_json_blob", T).nn(),
               C("hash_value", V), C("saved_at", DT).now(), C("saved_by", V).def(""),
               C("comparison_mode", V).def("manual"), C("is_redacted_mixed", B).defi(0),
               C("notes", T).def(""), C("confirmed_at", DT).migrated("DATETIME"),
               C("confirmed_by", V).def("").migrated("TEXT DEFAULT ''"),
               C("confirmation_note", T).def("").migrated("TEXT DEFAULT ''"),
               C("approved_at", DT).migrated("DATETIME"),
               C("approved_by", V).def("").migrated("TEXT DEFAULT ''"),
               C("approval_note", T).def("").migrated("TEXT DEFAULT ''"),
               C("approval_status", V).def("pending").migrated("TEXT DEFAULT 'pending'")},
              {{"ix_apdr_case", {"case_id"}}},
              {}});
    // user_id defaults to empty text, not NULL. SQLite treats NULLs as distinct in a UNIQUE
    // constraint, so with NULL the same bucket and route could be stored repeatedly for rows
    // without a user.
    t.append({"navigation_learning_profiles",
              "NavigationLearningProfile",
              {ID(), C("user_id", V).nn().def("").idx(), C("reason_bucket", V).nn().idx(),
               C("route_name", V).nn(), C("shown_count", I).nn().defi(0),
               C("routed_count", I).nn().defi(0), C("engaged_count", I).nn().defi(0),
               C("progressed_count", I).nn().defi(0), C("last_updated_at", DT),
               C("created_at", DT).now(), C("updated_at", DT).now().touched()},
              {{"ix_nlp_bucket_route", {"reason_bucket", "route_name"}}},
              {{"uq_nlp_user_bucket_route", {"user_id", "reason_bucket", "route_name"}}}});
    // The one table without an integer id. Its primary key is text, so is_auto_id is false for it
    // and the writer has to supply the key.
    t.append({"navigation_learning_configs",
              "NavigationLearningConfig",
              {C("key", V).pk(), C("value", V).nn(), C("updated_at", DT).now().touched()},
              {},
              {}});
    // clause_id defaults to empty text so that the unique constraint also works for tasks without
    // a clause: a second task with the same case, type, scope and empty clause_id is refused,
    // which NULL would let through.
    t.append(
        {"negotiation_tasks",
         "NegotiationTask",
         {ID(), C("case_id", V).nn().idx(), C("task_type", V).nn(), C("scope", V).nn().def("case"),
          C("clause_id", V).nn().def(""), C("clause_title", V).def(""),
          C("status", V).nn().def("open"), C("owner_role", V).nn(), C("due_date", "DATE"),
          C("title", V).nn().def(""), C("description", T).def(""), C("created_by", V).def("system"),
          C("resolved_by", V), C("blocking_reason", V), C("meta_json", T).def("{}"),
          C("created_at", DT).now(), C("updated_at", DT).now().touched(), C("resolved_at", DT)},
         {{"ix_nt_case_status", {"case_id", "status"}},
          {"ix_nt_owner_role", {"owner_role", "status"}}},
         {{"uq_nt_case_type_scope_clause", {"case_id", "task_type", "scope", "clause_id"}}}});
    // Holds one row per case, so a newly computed state replaces the previous one.
    // evidence_task_ids starts as the empty array "[]", unlike the JSON columns that start as the
    // empty object "{}".
    t.append(
        {"case_state_snapshots",
         "CaseStateSnapshot",
         {ID(), C("case_id", V).nn().uniq(), C("workflow_state", V).nn().def("unknown"),
          C("state_source", V).nn().def("heuristic"), C("state_owner_role", V).def("unknown"),
          C("next_action_role", V).def("unknown"), C("blocking_reason", V).def("unknown"),
          C("open_task_count", I).defi(0), C("overdue_task_count", I).defi(0),
          C("evidence_task_ids", T).def("[]"), C("snapshot_reason", T).def(""),
          C("computed_at", DT), C("updated_at", DT).now().touched()},
         {{"ix_css_workflow_state", {"workflow_state"}}, {"ix_css_state_source", {"state_source"}}},
         {{"uq_css_case_id", {"case_id"}}}});
    t.append({"negotiation_events",
              "NegotiationEvent",
              {ID(), C("case_id", V).nn().idx(), C("task_id", I), C("event_type", V).nn(),
               C("actor_role", V).def("system"), C("event_data", T).def("{}"),
               C("created_at", DT).now()},
              {{"ix_ne_case_id", {"case_id"}}, {"ix_ne_event_type", {"event_type"}}},
              {}});
    // One row per check of a case, so saving a check again has to update its row. The defaults
    // "not_started" and "pending" repeat SalesStatus::NOT_STARTED and LegalStatus::PENDING from
    // gateway_actions.h and must stay equal to them.
    t.append(
        {"case_gateway_actions",
         "CaseGatewayAction",
         {ID_NO_INDEX(), C("case_id", V).nn(), C("check_id", V).nn(), C("tag_key", V).nn().def(""),
          C("label", T).nn().def(""), C("score_delta", I).defi(0), C("needs_fact_check", I).defi(0),
          C("sales_status", V).def("not_started"), C("sales_comment", T).def(""),
          C("sales_evidence_path", T).def(""), C("sales_updated_by", V).def(""),
          C("sales_updated_at", DT), C("legal_status", V).def("pending"),
          C("legal_comment", T).def(""), C("legal_updated_by", V).def(""),
          C("legal_updated_at", DT), C("is_adopted_for_scoring", I).defi(0),
          C("created_at", DT).now(), C("updated_at", DT).now().touched()},
         {{"ix_cga_case_id", {"case_id"}}},
         {{"uq_cga_case_check", {"case_id", "check_id"}}}});
    // A case may have several memos. version_no starts at 1 by default, and no constraint stops
    // two memos of a case from sharing a number, so the writer has to count it up.
    t.append({"case_decision_memos",
              "CaseDecisionMemo",
              {ID_NO_INDEX(), C("case_id", V).nn(), C("version_no", I).nn().defi(1),
               C("status", V).nn().def("draft"), C("based_on_contract_file_id", I),
               C("based_on_case_status", V).def(""), C("based_on_gateway_score_sales", I),
               C("based_on_gateway_score_legal", I), C("memo_json", T).def("{}"),
               C("preview_text", T).def(""), C("docx_file_path", V).def(""),
               C("generated_by", V).def(""), C("updated_by", V).def("").migrated("TEXT DEFAULT ''"),
               C("is_stale", B).nn().defi(0).migrated("INTEGER NOT NULL DEFAULT 0"),
               C("stale_reason", T).def("").migrated("TEXT DEFAULT ''"), C("created_at", DT).now(),
               C("updated_at", DT).now().touched()},
              {{"ix_cdm_case_id", {"case_id"}}},
              {}});
    return t;
}

// Quoting keeps column names such as key and timestamp from being read as SQL words. A double
// quote inside a name is not escaped, so pass only identifiers from the table descriptions, which
// contain none.
QString quoted(const QString& identifier) {
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

QString quoted_list(const QStringList& names) {
    QStringList out;
    for (const QString& n : names) out << quoted(n);
    return out.join(QStringLiteral(", "));
}

// Needed because a DEFAULT clause cannot take a bound parameter. Single quotes are doubled: it's
// becomes 'it''s', and empty text becomes ''.
QString sql_text_literal(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

}  // namespace

// The pointer refers into this TableDef's column list and is valid as long as that list is
// unchanged; for tables from engine_tables that is the whole run. An unknown name gives null.
const ColumnDef* TableDef::column(const QString& column_name) const {
    for (const ColumnDef& c : columns)
        if (c.name == column_name) return &c;
    return nullptr;
}

// Returns the first column marked as key. A table described without one is a programming error,
// hence the exception and not an empty result.
const ColumnDef& TableDef::primary_key() const {
    for (const ColumnDef& c : columns)
        if (c.primary_key) return c;
    throw std::logic_error("table without primary key: " + name.toStdString());
}

QStringList TableDef::column_names() const {
    QStringList out;
    for (const ColumnDef& c : columns) out << c.name;
    return out;
}

// Built on the first call and never changed afterwards, so references and pointers into the list
// can be kept. As a local static it is also ready for callers that run during start-up.
const QList<TableDef>& engine_tables() {
    static const QList<TableDef> tables = build_tables();
    return tables;
}

// The name must match exactly, including case. An unknown name throws, so callers need no null
// check, unlike with TableDef::column.
const TableDef& table_def(const QString& name) {
    for (const TableDef& t : engine_tables())
        if (t.name == name) return t;
    throw std::invalid_argument("unknown engine table: " + name.toStdString());
}

// Renders name, type, NOT NULL and PRIMARY KEY, followed by the named UNIQUE constraints. Defaults
// are left out, so an INSERT that omits a column stores NULL there, or fails if the column is NOT
// NULL. Columns marked unique are left out too: their uniqueness exists only after the statements
// of create_index_sql have run.
QString create_table_sql(const TableDef& table) {
    QStringList parts;
    for (const ColumnDef& c : table.columns) {
        QString line = quoted(c.name) + QLatin1Char(' ') + c.type;
        if (c.not_null) line += QStringLiteral(" NOT NULL");
        if (c.primary_key) line += QStringLiteral(" PRIMARY KEY");
        parts << line;
    }
    for (const IndexDef& u : table.unique_constraints)
        parts << QStringLiteral("CONSTRAINT %1 UNIQUE (%2)")
                     .arg(quoted(u.name), quoted_list(u.columns));
    // Without IF NOT EXISTS, so the statement fails when the table is already there; the caller
    // must know that it is absent.
    return QStringLiteral("CREATE TABLE %1 (\n\t%2\n)")
        .arg(quoted(table.name), parts.join(QStringLiteral(",\n\t")));
}

// Gives one statement per indexed or unique column and then one per index of the table. The UNIQUE
// constraints are not repeated here, since SQLite builds an index for each of them itself.
QStringList create_index_sql(const TableDef& table) {
    QStringList out;
    for (const ColumnDef& c : table.columns) {
        if (!c.indexed && !c.unique) continue;
        // For example, status of cases gives ix_cases_status. A column marked both indexed and
        // unique gets a single index, the unique one.
        const QString name = QStringLiteral("ix_%1_%2").arg(table.name, c.name);
        // IF NOT EXISTS looks at the index name only. Changing the columns of an index but keeping
        // its name leaves the old index in place in existing databases.
        out << QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                   .arg(c.unique ? QStringLiteral("UNIQUE ") : QString(), quoted(name),
                        quoted(table.name), quoted(c.name));
    }
    for (const IndexDef& ix : table.indexes)
        out << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(quoted(ix.name), quoted(table.name), quoted_list(ix.columns));
    return out;
}

// Differs from create_table_sql in four ways: it tolerates an existing table, it uses
// AUTOINCREMENT, it writes other type names and it states the defaults in SQL. Inserts that omit a
// column therefore receive its default in tables made this way.
QString create_table_sql_for_migration(const TableDef& table) {
    QStringList parts;
    for (const ColumnDef& c : table.columns) {
        // SQLite permits AUTOINCREMENT only on a column declared exactly INTEGER PRIMARY KEY,
        // hence the test on the type. It also keeps the ids of deleted rows from being given out
        // again.
        if (c.primary_key && c.type == QLatin1String("INTEGER")) {
            parts << quoted(c.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
            continue;
        }
        // None of the replacements is itself a name tested further down, so at most one of the
        // three lines applies. TEXT, INTEGER and DATE pass unchanged.
        QString type = c.type;
        if (type == QLatin1String("VARCHAR")) type = QStringLiteral("TEXT");
        if (type == QLatin1String("BOOLEAN")) type = QStringLiteral("INTEGER");
        if (type == QLatin1String("DATETIME")) type = QStringLiteral("TIMESTAMP");
        QString line = quoted(c.name) + QLatin1Char(' ') + type;
        if (c.not_null) line += QStringLiteral(" NOT NULL");
        // def("open") gives DEFAULT 'open' and defi(0) gives DEFAULT 0. A column without a default
        // gets no clause, so omitting it in an INSERT stores NULL.
        switch (c.default_kind) {
            case DefaultKind::TEXT:
                line += QStringLiteral(" DEFAULT ") + sql_text_literal(c.default_text);
                break;
            case DefaultKind::INTEGER:
                line += QStringLiteral(" DEFAULT %1").arg(c.default_int);
                break;
            case DefaultKind::NOW:
                // SQLite accepts an expression as a default only inside parentheses; without them
                // the statement would not parse.
                line += QStringLiteral(" DEFAULT (%1)").arg(SQL_UTC_NOW);
                break;
            case DefaultKind::NONE:
                break;
        }
        parts << line;
    }
    for (const IndexDef& u : table.unique_constraints)
        parts << QStringLiteral("CONSTRAINT %1 UNIQUE (%2)")
                     .arg(quoted(u.name), quoted_list(u.columns));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n\t%2\n)")
        .arg(quoted(table.name), parts.join(QStringLiteral(",\n\t")));
}

// Names the columns by table, without their types, which stay with the migrated() texts in
// build_tables. Each pair must exist there under exactly this spelling, because table_def throws
// on an unknown table and TableDef::column gives null for an unknown column.
const QList<AddedColumn>& migration_columns() {
    static const QList<AddedColumn> cols = {
        {"cases", "legal_comment_for_sales"},
        {"cases", "legal_action_type"},
        {"cases", "gateway_answers_json"},
        {"cases", "gateway_result_json"},
        {"case_contract_files", "storage_status"},
        {"case_contract_files", "uploaded_by"},
        {"case_contract_files", "created_by_role"},
        {"case_contract_files", "replaces_file_id"},
        {"case_contract_files", "is_current_working"},
        {"case_contract_files", "is_final_executed"},
        {"contract_review_logs", "case_contract_file_id"},
        {"contract_review_logs", "review_target_version_no"},
        {"contract_review_logs", "file_name_snapshot"},
        {"case_decision_memos", "updated_by"},
        {"case_decision_memos", "is_stale"},
        {"case_decision_memos", "stale_reason"},
        {"approval_decision_logs", "reason_category", true},
        {"approval_decision_logs", "target_file_name", true},
        {"audit_pack_records", "saved_by", true},
        {"audit_pack_diff_records", "confirmed_at", true},
        {"audit_pack_diff_records", "confirmed_by", true},
        {"audit_pack_diff_records", "confirmation_note", true},
        {"audit_pack_diff_records", "approved_at", true},
        {"audit_pack_diff_records", "approved_by", true},
        {"audit_pack_diff_records", "approval_note", true},
        {"audit_pack_diff_records", "approval_status", true},
    };
    return cols;
}

// Converts to UTC first and writes a fixed width with three digits of milliseconds, so comparing
// the stored texts also compares the times. An invalid QDateTime gives empty text, which
// from_db_time reads back as no value.
QString to_db_time(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

namespace {

// The stored text without blanks, "T" as a blank, no "Z" and at most milliseconds.
QString normalised_time_text(const QString& text) {
    QString s = text.trimmed();
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    // The blanks must be trimmed before this test, or a trailing one would hide the "Z".
    if (s.endsWith(QLatin1Char('Z'))) s.chop(1);
    // Microseconds (or more) are cut to the milliseconds QDateTime holds.
    const int dot = s.indexOf(QLatin1Char('.'));
    // With the point at position 19 and six digits after it, the text is 26 long; 26 - 19 - 1 is
    // 6, so it is cut to 23 characters, which keeps three digits. Digits are dropped, not rounded,
    // and shorter fractions stay as they are.
    if (dot >= 0 && s.size() - dot - 1 > 3) s.truncate(dot + 4);
    return s;
}

// Tries the formats from the most to the least detailed. Each must match the whole text, so
// leftover characters make a format fail, and a text that fits none gives no value.
std::optional<QDateTime> by_formats(const QString& s) {
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        QDateTime t = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (t.isValid()) {
            // fromString yields the clock reading as local time. setTimeZone keeps that reading
            // and relabels it as UTC; toUTC would shift it, turning 10:15 into 01:15 on a machine
            // nine hours ahead.
            t.setTimeZone(QTimeZone::utc());
            return t;
        }
    }
    return std::nullopt;
}

}  // namespace

// Reads a stored time as UTC whatever the machine's time zone. Blank and unreadable texts both
// give no value, so a caller cannot tell them apart.
std::optional<QDateTime> from_db_time(const QString& text) {
    const QString s = normalised_time_text(text);
    if (s.isEmpty()) return std::nullopt;
    // The three forms below read directly (a list reads many); other texts go to the toolkit.
    if (s.size() == 16 || s.size() == 19 || (s.size() == 23 && s[19] == u'.')) {
        // The lengths stand for a date with hours and minutes (16), with seconds (19) and with
        // milliseconds (23, the point at index 19). If the quick reading fails, control goes on to
        // by_formats instead of giving up.
        if (const std::optional<util::WallTime> t = util::parse_db_wall_time(s))
            return QDateTime(t->date, t->time, QTimeZone::utc());
    }
    return by_formats(s);
}

// Takes the format route for every text, skipping parse_db_wall_time. It shares the normalising
// step and the formats with from_db_time, so a change to either affects both.
std::optional<QDateTime> from_db_time_by_formats(const QString& text) {
    const QString s = normalised_time_text(text);
    if (s.isEmpty()) return std::nullopt;
    return by_formats(s);
}

QString utc_now_text() { return to_db_time(QDateTime::currentDateTimeUtc()); }

// ---------------------------------------------------------------------------------------------

namespace detail {

// The overloads are chosen by the type of the record member. A member of a new type needs both a
// bind_field and a read_field, and the two must agree on the stored form.
void bind_field(SQLite::Statement& st, int index, const QString& v) {
    util::bind_value(st, index, v);
}
void bind_field(SQLite::Statement& st, int index, const OptText& v) {
    util::bind_value(st, index, v);
}
// bindNoCopy hands SQLite a pointer into v without copying the text. The string must stay alive
// and unchanged until the statement has run or the parameter is bound again, so never pass a
// temporary.
void bind_field(SQLite::Statement& st, int index, const Utf8Text& v) { st.bindNoCopy(index, v); }
void bind_field(SQLite::Statement& st, int index, qint64 v) {
    util::bind_value(st, index, static_cast<long long>(v));
}
// An empty optional is bound as NULL by the call of bind with the index alone; the time, date and
// JSON optionals below do the same.
void bind_field(SQLite::Statement& st, int index, const OptInt& v) {
    if (v)
        util::bind_value(st, index, static_cast<long long>(*v));
    else
        st.bind(index);
}
void bind_field(SQLite::Statement& st, int index, bool v) { util::bind_value(st, index, v); }
void bind_field(SQLite::Statement& st, int index, const OptTime& v) {
    if (v)
        util::bind_value(st, index, to_db_time(*v));
    else
        st.bind(index);
}
// Stored as year, month and day in ten characters, the part that read_field takes back with
// left(10).
void bind_field(SQLite::Statement& st, int index, const std::optional<QDate>& v) {
    if (v)
        util::bind_value(st, index, v->toString(Qt::ISODate));
    else
        st.bind(index);
}
void bind_field(SQLite::Statement& st, int index, const Json& v) {
    util::bind_value(st, index, util::json_line(v));
}
void bind_field(SQLite::Statement& st, int index, const std::optional<Json>& v) {
    if (v)
        util::bind_value(st, index, util::json_line(*v));
    else
        st.bind(index);
}

// The readers treat NULL by type: plain numbers become 0, a bool false, Utf8Text empty, optionals
// lose their value, and a plain Json is left untouched.
void read_field(const SQLite::Column& c, QString& out) {
    out = util::col_qstring(c);
}
void read_field(const SQLite::Column& c, OptText& out) {
    if (c.isNull())
        out.reset();
    else
        out = util::col_qstring(c);
}
// Keeps the UTF-8 bytes as SQLite returns them, without the conversion to QString that the text
// overloads make.
void read_field(const SQLite::Column& c, Utf8Text& out) { out = c.isNull() ? Utf8Text() : c.getString(); }
void read_field(const SQLite::Column& c, qint64& out) { out = c.isNull() ? 0 : c.getInt64(); }
void read_field(const SQLite::Column& c, OptInt& out) {
    if (c.isNull())
        out.reset();
    else
        out = c.getInt64();
}
// Any integer other than 0 counts as true, and NULL as false.
void read_field(const SQLite::Column& c, bool& out) { out = !c.isNull() && c.getInt64() != 0; }
// A stored text that from_db_time cannot read ends up without a value, just like NULL.
void read_field(const SQLite::Column& c, OptTime& out) {
    out = c.isNull() ? std::nullopt : from_db_time(QString::fromStdString(c.getString()));
}
void read_field(const SQLite::Column& c, std::optional<QDate>& out) {
    if (c.isNull()) {
        out.reset();
        return;
    }
    // Cutting to ten characters lets a date followed by a time, such as " 00:00:00", still be read
    // as a date. An invalid date becomes no value.
    const QDate d = QDate::fromString(QString::fromStdString(c.getString()).left(10), Qt::ISODate);
    out = d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}
void read_field(const SQLite::Column& c, Json& out) {
    // NULL leaves out as it was, as does unreadable text further down. Read into a fresh record,
    // since a reused one would keep the document of the previous row.
    if (c.isNull()) return;
    try {
        out = Json::parse(c.getString());
    } catch (const std::exception&) {
        // Unreadable stored text keeps the record's default document.
    }
}
void read_field(const SQLite::Column& c, std::optional<Json>& out) {
    // Resetting first makes NULL and unreadable text both end without a value, and nothing from an
    // earlier row survives. This differs from the plain Json overload, which keeps what it had.
    out.reset();
    if (c.isNull()) return;
    try {
        out = Json::parse(c.getString());
    } catch (const std::exception&) {
    }
}

// Compares the result's column names exactly, including case, and returns a zero-based index. When
// a name occurs twice the first one wins; -1 means the query did not select it.
int column_index(const SQLite::Statement& st, const char* name) {
    for (int i = 0; i < st.getColumnCount(); ++i)
        if (qstrcmp(st.getColumnName(i), name) == 0) return i;
    return -1;
}

// True for a key that SQLite fills in itself when an insert omits it: id of cases qualifies, but
// key of navigation_learning_configs is VARCHAR and does not. A column the table lacks also gives
// false.
bool is_auto_id(const TableDef& table, const char* column) {
    const ColumnDef* c = table.column(QString::fromLatin1(column));
    return c && c->primary_key && c->type == QLatin1String("INTEGER");
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------

#define VARROW_RECORD(Type, table_name, ...)                               \
    template <>                                                            \
    const QString& RecordTraits<Type>::table() {                           \
        static const QString name = QStringLiteral(table_name);            \
        return name;                                                       \
    }                                                                      \
    template <>                                                            \
    const std::vector<FieldBinding<Type>>& RecordTraits<Type>::fields() {  \
        using R = Type;                                                    \
        static const std::vector<FieldBinding<Type>> list = {__VA_ARGS__}; \
        return list;                                                       \
    }
// Uses one word twice: #col makes it the column name and &R::col the pointer to the member, with R
// being the record type inside fields(). A member must therefore be spelled exactly like its
// column.
#define F(col) \
    FieldBinding<R> { #col, &R::col }

// Each line below defines table() and fields() for one record; both lists are built on first use.
// A misspelled member does not compile, but a wrong table name, or a member without a column in
// build_tables, is not noticed until run time. The table name must be one that build_tables
// describes, and a column left out of the list is not part of fields().
VARROW_RECORD(Case, "cases", F(id), F(case_id), F(case_name), F(counterparty), F(department_name),
              F(requester_name), F(status), F(contract_type), F(is_sensitive), F(gateway_answers),
              F(gateway_result), F(llm_advice), F(folder_path), F(notes), F(cancel_reason),
              F(cancelled_at), F(reject_reason), F(gateway_answers_json), F(gateway_result_json),
              F(legal_comment_for_sales), F(legal_action_type), F(created_at), F(updated_at))
VARROW_RECORD(AuditLog, "audit_logs", F(id), F(case_id), F(rules_snapshot), F(result_snapshot),
              F(created_at))
VARROW_RECORD(ContractReviewLog, "contract_review_logs", F(id), F(case_id), F(reviewed_at),
              F(llm_available), F(clause_count), F(high_count), F(medium_count), F(low_count),
              F(source_hint), F(actor_name), F(review_summary), F(review_mode), F(ruleset_version),
              F(case_contract_file_id), F(review_target_version_no), F(file_name_snapshot))
VARROW_RECORD(ClauseActionLog, "clause_action_logs", F(id), F(case_id), F(review_log_id),
              F(clause_id), F(clause_title_snapshot), F(action_status), F(action_note),
              F(updated_at))
VARROW_RECORD(CaseReviewSummary, "case_review_summaries", F(id), F(case_id),
              F(latest_review_log_id), F(approval_status), F(approval_conditions),
              F(residual_risk_note), F(decision_note), F(updated_at))
VARROW_RECORD(ApprovalDecisionLog, "approval_decision_logs", F(id), F(case_id), F(decision),
              F(reason_category), F(reason), F(user), F(timestamp), F(target_file_name))
VARROW_RECORD(CaseContractFile, "case_contract_files", F(id), F(case_id), F(version_no),
              F(file_name), F(file_path), F(role), F(kind), F(storage_status), F(uploaded_by),
              F(created_by_role), F(replaces_file_id), F(is_current_working), F(is_final_executed),
              F(uploaded_at), F(review_log_id), F(diff_id), F(approval_id))
VARROW_RECORD(CaseTransitionLog, "case_transition_logs", F(id), F(case_id), F(from_status),
              F(to_status), F(action), F(actor_name), F(reason), F(source), F(occurred_at))
VARROW_RECORD(ClauseTextSnapshot, "clause_text_snapshots", F(id), F(review_log_id), F(clause_id),
              F(clause_title), F(clause_text), F(created_at))
VARROW_RECORD(ReviewExecution, "review_executions", F(id), F(review_log_id), F(ruleset_version),
              F(model_version), F(prompt_hash), F(executed_at))
VARROW_RECORD(ClauseReason, "clause_reasons", F(id), F(review_log_id), F(clause_id), F(rule_id),
              F(severity), F(source), F(reason), F(evidence_span), F(created_at))
VARROW_RECORD(AuditPackRecord, "audit_pack_records", F(id), F(case_id), F(review_log_id),
              F(generated_at), F(json_blob), F(markdown_blob), F(hash_value), F(saved_by))
VARROW_RECORD(AuditSelection, "audit_selections", F(id), F(case_id), F(review_log_id), F(clause_id),
              F(selected_by), F(selected_at))
VARROW_RECORD(AuditPackDiffRecord, "audit_pack_diff_records", F(id), F(case_id),
              F(base_audit_pack_record_id), F(target_audit_pack_record_id), F(diff_json_blob),
              F(hash_value), F(saved_at), F(saved_by), F(comparison_mode), F(is_redacted_mixed),
              F(notes), F(confirmed_at), F(confirmed_by), F(confirmation_note), F(approved_at),
              F(approved_by), F(approval_note), F(approval_status))
VARROW_RECORD(NavigationLearningProfile, "navigation_learning_profiles", F(id), F(user_id),
              F(reason_bucket), F(route_name), F(shown_count), F(routed_count), F(engaged_count),
              F(progressed_count), F(last_updated_at), F(created_at), F(updated_at))
VARROW_RECORD(NavigationLearningConfig, "navigation_learning_configs", F(key), F(value),
              F(updated_at))
VARROW_RECORD(NegotiationTask, "negotiation_tasks", F(id), F(case_id), F(task_type), F(scope),
              F(clause_id), F(clause_title), F(status), F(owner_role), F(due_date), F(title),
              F(description), F(created_by), F(resolved_by), F(blocking_reason), F(meta_json),
              F(created_at), F(updated_at), F(resolved_at))
VARROW_RECORD(CaseStateSnapshot, "case_state_snapshots", F(id), F(case_id), F(workflow_state),
              F(state_source), F(state_owner_role), F(next_action_role), F(blocking_reason),
              F(open_task_count), F(overdue_task_count), F(evidence_task_ids), F(snapshot_reason),
              F(computed_at), F(updated_at))
VARROW_RECORD(NegotiationEvent, "negotiation_events", F(id), F(case_id), F(task_id), F(event_type),
              F(actor_role), F(event_data), F(created_at))
VARROW_RECORD(CaseGatewayAction, "case_gateway_actions", F(id), F(case_id), F(check_id), F(tag_key),
              F(label), F(score_delta), F(needs_fact_check), F(sales_status), F(sales_comment),
              F(sales_evidence_path), F(sales_updated_by), F(sales_updated_at), F(legal_status),
              F(legal_comment), F(legal_updated_by), F(legal_updated_at), F(is_adopted_for_scoring),
              F(created_at), F(updated_at))
VARROW_RECORD(CaseDecisionMemo, "case_decision_memos", F(id), F(case_id), F(version_no), F(status),
              F(based_on_contract_file_id), F(based_on_case_status),
              F(based_on_gateway_score_sales), F(based_on_gateway_score_legal), F(memo_json),
              F(preview_text), F(docx_file_path), F(generated_by), F(updated_by), F(is_stale),
              F(stale_reason), F(created_at), F(updated_at))

#undef F
#undef VARROW_RECORD

}  // namespace varrow::engine
