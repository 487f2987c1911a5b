/*
 * Reads and writes the instance, log and runtime-settings tables. Most operations come as a pair:
 * the form taking a connection holds the SQL, and the form taking the configuration gets a
 * connection through readonly or with_retry and calls the first. Rows become records through
 * read_instance, read_log and read_settings, while the step-usage query builds its entries itself.
 * A settings change is checked for role and mode before any SQL runs, then written to the row with
 * the lowest id and read back.
 */
#include "workflow/workflow_runtime_repository.h"

#include <stdexcept>

#include "access/auth_models.h"
#include "access/auth_service.h"
#include "util/sql.h"

namespace varrow::workflow {

using util::col_int;
using util::col_opt_datetime;
using util::col_opt_int;
using util::col_text;
using util::exec;
using util::has_column;
using util::query_all;
using util::query_one;
using util::scalar;

namespace {

// The order is fixed: read_instance takes these columns by positions 0 to 8. A column inserted in
// the middle shifts every later field, so change both together.
const char* const INSTANCE_COLS =
    "id, case_id, template_id, current_step_id, status, started_at, completed_at, created_at, "
    "updated_at";
// read_log looks these up by name, so their order is free, but each name it asks for must be in
// this list.
const char* const LOG_COLS =
    "id, workflow_instance_id, case_id, action_type, from_step_id, to_step_id, actor_user_id, "
    "actor_role, comment, metadata_json, created_at";

// Gives text such as 2024-03-05T14:07:09, dropping milliseconds and zone. SQLite's datetime() puts
// a space in place of the T, so completed_at can hold either form, depending on whether insert or
// update_status wrote it.
QString iso(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

// A row of INSTANCE_COLS, read by position.
CaseWorkflowInstance read_instance(const SQLite::Statement& st) {
    CaseWorkflowInstance i;
    i.id = col_int(st, 0);
    i.case_id = col_int(st, 1);
    i.template_id = col_int(st, 2);
    i.current_step_id = col_opt_int(st, 3);
    i.status = col_text(st, 4);
    i.started_at = util::col_stored_time(st, 5);
    i.completed_at = util::col_stored_time(st, 6);
    i.created_at = util::col_stored_time(st, 7);
    i.updated_at = util::col_stored_time(st, 8);
    return i;
}

// Reads by column name, unlike read_instance, so it depends on the names in LOG_COLS and not on
// their order.
CaseWorkflowLog read_log(const SQLite::Statement& st) {
    CaseWorkflowLog l;
    l.id = col_int(st, "id");
    l.workflow_instance_id = col_int(st, "workflow_instance_id");
    l.case_id = col_int(st, "case_id");
    l.action_type = col_text(st, "action_type");
    l.from_step_id = col_opt_int(st, "from_step_id");
    l.to_step_id = col_opt_int(st, "to_step_id");
    l.actor_user_id = col_opt_int(st, "actor_user_id");
    l.actor_role = col_text(st, "actor_role");
    l.comment = col_text(st, "comment");
    const std::optional<QString> meta = util::col_opt_text(st, "metadata_json");
    // Only NULL is replaced here; insert takes care of empty text on the way in.
    l.metadata_json = meta ? *meta : QStringLiteral("{}");
    l.created_at = col_opt_datetime(st, "created_at");
    return l;
}

// Expects a SELECT * row: naming authority_mode in the query would fail on a database that lacks
// the column, whereas has_column can test the result for it.
WorkflowRuntimeSettings read_settings(const SQLite::Statement& st) {
    WorkflowRuntimeSettings s;
    s.id = col_int(st, "id");
    s.auto_attach_enabled = col_int(st, "auto_attach_enabled") != 0;
    s.auto_attach_template_id = col_opt_int(st, "auto_attach_template_id");
    // Databases from before the column read as off.
    const QString mode =
        has_column(st, "authority_mode") ? col_text(st, "authority_mode") : QString();
    // An empty value reads as off too; other text is passed on as stored, without a check against
    // AuthorityMode::ALL.
    s.authority_mode = mode.isEmpty() ? AuthorityMode::OFF : mode;
    s.updated_by = col_opt_int(st, "updated_by");
    s.updated_at = col_opt_datetime(st, "updated_at");
    return s;
}

// The tail is pasted in as SQL, so it must be fixed text with ? marks for the values. For example,
// "WHERE id = ?" gives SELECT id, case_id, ... FROM case_workflow_instances WHERE id = ?.
QString instance_sql(const char* tail) {
    return QStringLiteral("SELECT %1 FROM case_workflow_instances %2")
        .arg(QLatin1String(INSTANCE_COLS), QLatin1String(tail));
}

// Works like instance_sql, with the same rule that values go through ? marks and never into the
// tail.
QString log_sql(const char* tail) {
    return QStringLiteral("SELECT %1 FROM case_workflow_logs %2")
        .arg(QLatin1String(LOG_COLS), QLatin1String(tail));
}

const QString SETTINGS_ACTION = QStringLiteral("workflow_runtime_settings_update");

// A session whose user id is 0 or negative counts as no user, which keeps such an id out of
// updated_by, a reference to users.
std::optional<qint64> session_user_id() {
    const access::UserSession* s = access::current_session_ptr();
    if (s && s->user_id > 0) return s->user_id;
    return std::nullopt;
}

// A change without a mode passes, since it leaves the stored mode alone. The exception text is
// UTF-8 and quotes the value received.
void check_authority_mode(const RuntimeSettingsChange& change) {
    if (change.authority_mode && !AuthorityMode::is_valid(*change.authority_mode))
        throw std::invalid_argument(
            QStringLiteral(
                "authority_mode は off/shadow/authoritative のいずれかである必要があります "
                "(受信: '%1')")
                .arg(*change.authority_mode)
                .toStdString());
}

}  // namespace

// ---- CaseWorkflowInstanceRepo

std::optional<CaseWorkflowInstance> CaseWorkflowInstanceRepo::get(Connection& db,
                                                                  qint64 instance_id) {
    // Empty when no row has this id.
    return query_one<CaseWorkflowInstance>(db, instance_sql("WHERE id = ?"), read_instance,
                                           instance_id);
}
std::optional<CaseWorkflowInstance> CaseWorkflowInstanceRepo::get(const AppConfig& cfg,
                                                                  qint64 instance_id) {
    return intake::readonly(cfg, [&](Connection& db) { return get(db, instance_id); });
}

std::optional<CaseWorkflowInstance> CaseWorkflowInstanceRepo::get_by_case(Connection& db,
                                                                          qint64 case_id) {
    // UNIQUE on case_id means at most one row can match, so no ordering is needed.
    return query_one<CaseWorkflowInstance>(db, instance_sql("WHERE case_id = ?"), read_instance,
                                           case_id);
}
std::optional<CaseWorkflowInstance> CaseWorkflowInstanceRepo::get_by_case(const AppConfig& cfg,
                                                                          qint64 case_id) {
    return intake::readonly(cfg, [&](Connection& db) { return get_by_case(db, case_id); });
}

bool CaseWorkflowInstanceRepo::exists_by_case(Connection& db, qint64 case_id) {
    // The query selects the constant 1, so a value is present exactly when a row matches.
    return scalar(db, QStringLiteral("SELECT 1 FROM case_workflow_instances WHERE case_id = ?"),
                  case_id)
        .has_value();
}
bool CaseWorkflowInstanceRepo::exists_by_case(const AppConfig& cfg, qint64 case_id) {
    return intake::readonly(cfg, [&](Connection& db) { return exists_by_case(db, case_id); });
}

std::vector<CaseWorkflowInstance> CaseWorkflowInstanceRepo::list_all(Connection& db) {
    return query_all<CaseWorkflowInstance>(db, instance_sql("ORDER BY id ASC"), read_instance);
}

std::vector<CaseWorkflowInstance> CaseWorkflowInstanceRepo::list_by_template(Connection& db,
                                                                             qint64 template_id) {
    // The start times that insert writes are ISO text of fixed width, so sorting them as text
    // sorts them by time. They are only precise to the second, and id settles ties so that the
    // order stays stable.
    return query_all<CaseWorkflowInstance>(
        db, instance_sql("WHERE template_id = ? ORDER BY started_at ASC, id ASC"), read_instance,
        template_id);
}
std::vector<CaseWorkflowInstance> CaseWorkflowInstanceRepo::list_by_template(const AppConfig& cfg,
                                                                             qint64 template_id) {
    return intake::readonly(cfg, [&](Connection& db) { return list_by_template(db, template_id); });
}

std::vector<CaseWorkflowInstance> CaseWorkflowInstanceRepo::list_by_status(Connection& db,
                                                                           const QString& status) {
    // Takes one exact status code; get_active_instances joins two such lists. The order is the
    // same as in list_by_template.
    return query_all<CaseWorkflowInstance>(
        db, instance_sql("WHERE status = ? ORDER BY started_at ASC, id ASC"), read_instance,
        status);
}
std::vector<CaseWorkflowInstance> CaseWorkflowInstanceRepo::list_by_status(const AppConfig& cfg,
                                                                           const QString& status) {
    return intake::readonly(cfg, [&](Connection& db) { return list_by_status(db, status); });
}

// A second instance for the same case fails on the UNIQUE case_id, even when the first is
// completed or cancelled, so callers need exists_by_case or must handle the error.
qint64 CaseWorkflowInstanceRepo::insert(Connection& db, const CaseWorkflowInstance& i) {
    // The column default applies only when the column is left out of the INSERT. It is named here,
    // and NULL would break its NOT NULL rule, so a missing start time becomes the current local
    // time.
    const QString started = iso(i.started_at ? *i.started_at : QDateTime::currentDateTime());
    // No completion time is stored as NULL, not as empty text.
    const std::optional<QString> completed =
        i.completed_at ? std::optional<QString>(iso(*i.completed_at)) : std::nullopt;
    exec(db,
         QStringLiteral("INSERT INTO case_workflow_instances (case_id, template_id, "
                        "current_step_id, status, started_at, completed_at) "
                        "VALUES (?, ?, ?, ?, ?, ?)"),
         i.case_id, i.template_id, i.current_step_id, i.status, started, completed);
    // Must be read on the same connection straight after the INSERT; another insert on it would
    // replace the value. It equals id because that column is the INTEGER PRIMARY KEY.
    return db.getLastInsertRowid();
}
qint64 CaseWorkflowInstanceRepo::insert(const AppConfig& cfg, const CaseWorkflowInstance& i) {
    return intake::with_retry(cfg, [&](Connection& db) { return insert(db, i); });
}

// Passing no step stores NULL, which also removes the instance from list_step_usage_by_template.
// The status is not touched, and an id without a row updates nothing.
void CaseWorkflowInstanceRepo::update_current_step(Connection& db, qint64 instance_id,
                                                   std::optional<qint64> step_id) {
    exec(db,
         QStringLiteral("UPDATE case_workflow_instances SET current_step_id = ?, "
                        "updated_at = datetime('now','localtime') WHERE id = ?"),
         step_id, instance_id);
}
void CaseWorkflowInstanceRepo::update_current_step(const AppConfig& cfg, qint64 instance_id,
                                                   std::optional<qint64> step_id) {
    intake::with_retry(cfg, [&](Connection& db) { update_current_step(db, instance_id, step_id); });
}

// Changes the status only, so a caller that completes an instance has to clear the step through
// update_current_step. Without mark_completed an existing completed_at stays as it is; the status
// value itself does not decide this.
void CaseWorkflowInstanceRepo::update_status(Connection& db, qint64 instance_id,
                                             const QString& status, bool mark_completed) {
    if (mark_completed)
        exec(db,
             QStringLiteral("UPDATE case_workflow_instances SET status = ?, "
                            "updated_at = datetime('now','localtime'), "
                            "completed_at = datetime('now','localtime') WHERE id = ?"),
             status, instance_id);
    else
        exec(db,
             QStringLiteral("UPDATE case_workflow_instances SET status = ?, "
                            "updated_at = datetime('now','localtime') WHERE id = ?"),
             status, instance_id);
}
void CaseWorkflowInstanceRepo::update_status(const AppConfig& cfg, qint64 instance_id,
                                             const QString& status, bool mark_completed) {
    intake::with_retry(
        cfg, [&](Connection& db) { update_status(db, instance_id, status, mark_completed); });
}

// Log rows refer to the instance and the table declares no cascade, so with foreign keys enforced
// the delete fails while the instance still has log entries.
void CaseWorkflowInstanceRepo::delete_(Connection& db, qint64 instance_id) {
    exec(db, QStringLiteral("DELETE FROM case_workflow_instances WHERE id = ?"), instance_id);
}
void CaseWorkflowInstanceRepo::delete_(const AppConfig& cfg, qint64 instance_id) {
    intake::with_retry(cfg, [&](Connection& db) { delete_(db, instance_id); });
}

// Lists which instances currently stand on which step of a template. The inner join leaves out
// instances whose current_step_id is NULL. An empty status list means no status filter, not an
// empty result.
std::vector<StepUsageEntry> CaseWorkflowInstanceRepo::list_step_usage_by_template(
    Connection& db, qint64 template_id, const QStringList& statuses) {
    // Both tables have an id column, so the aliases instance_id and step_id are what lets the loop
    // below tell them apart by name.
    QString sql = QStringLiteral(
        "SELECT i.id AS instance_id, i.case_id, i.status, s.id AS step_id, s.step_key, "
        "s.step_name, s.step_type, "
        "s.assignee_type, s.assignee_value FROM case_workflow_instances i "
        "JOIN workflow_steps s ON s.id = i.current_step_id WHERE i.template_id = ?");
    if (!statuses.isEmpty()) {
        QStringList marks;
        // Adds one mark for each status: two statuses give " AND i.status IN (?, ?)". The values
        // are bound later and never become part of the SQL text.
        for (qsizetype n = 0; n < statuses.size(); ++n) marks << QStringLiteral("?");
        sql += QStringLiteral(" AND i.status IN (%1)").arg(marks.join(QStringLiteral(", ")));
    }
    sql += QStringLiteral(" ORDER BY i.case_id ASC, i.id ASC");
    SQLite::Statement st(db, sql.toStdString());
    util::bind_value(st, 1, template_id);
    // Parameter 1 is the template and SQLite counts from 1, so status n goes to n + 2: with two
    // statuses, parameters 2 and 3. The order must match the marks built above.
    for (qsizetype n = 0; n < statuses.size(); ++n)
        util::bind_value(st, static_cast<int>(n) + 2, statuses.at(n));
    std::vector<StepUsageEntry> out;
    while (st.executeStep()) {
        StepUsageEntry e;
        e.instance_id = col_int(st, "instance_id");
        e.case_id = col_int(st, "case_id");
        e.status = col_text(st, "status");
        e.step_id = col_int(st, "step_id");
        e.step_key = col_text(st, "step_key");
        e.step_name = col_text(st, "step_name");
        e.step_type = col_text(st, "step_type");
        e.assignee_type = col_text(st, "assignee_type");
        e.assignee_value = col_text(st, "assignee_value");
        out.push_back(e);
    }
    return out;
}
std::vector<StepUsageEntry> CaseWorkflowInstanceRepo::list_step_usage_by_template(
    const AppConfig& cfg, qint64 template_id, const QStringList& statuses) {
    return intake::readonly(cfg, [&](Connection& db) {
        return list_step_usage_by_template(db, template_id, statuses);
    });
}

// ---- CaseWorkflowLogRepo

std::vector<CaseWorkflowLog> CaseWorkflowLogRepo::list_by_instance(Connection& db,
                                                                   qint64 instance_id) {
    // Log times come from datetime() and are precise to the second, so several entries of one
    // action can share a time. The id then keeps them in the order they were written.
    return query_all<CaseWorkflowLog>(
        db, log_sql("WHERE workflow_instance_id = ? ORDER BY created_at ASC, id ASC"), read_log,
        instance_id);
}
std::vector<CaseWorkflowLog> CaseWorkflowLogRepo::list_by_instance(const AppConfig& cfg,
                                                                   qint64 instance_id) {
    return intake::readonly(cfg, [&](Connection& db) { return list_by_instance(db, instance_id); });
}

std::vector<CaseWorkflowLog> CaseWorkflowLogRepo::list_by_case(Connection& db, qint64 case_id) {
    // Same order as list_by_instance, with id deciding within one second.
    return query_all<CaseWorkflowLog>(
        db, log_sql("WHERE case_id = ? ORDER BY created_at ASC, id ASC"), read_log, case_id);
}
std::vector<CaseWorkflowLog> CaseWorkflowLogRepo::list_by_case(const AppConfig& cfg,
                                                               qint64 case_id) {
    return intake::readonly(cfg, [&](Connection& db) { return list_by_case(db, case_id); });
}

int CaseWorkflowLogRepo::count_by_action(Connection& db, qint64 instance_id,
                                         const QString& action_type) {
    // COUNT(*) returns a row even when nothing matches, so an instance without such entries gives
    // 0.
    const auto n = scalar(db,
                          QStringLiteral("SELECT COUNT(*) FROM case_workflow_logs "
                                         "WHERE workflow_instance_id = ? AND action_type = ?"),
                          instance_id, action_type);
    return n ? n->toInt() : 0;
}
int CaseWorkflowLogRepo::count_by_action(const AppConfig& cfg, qint64 instance_id,
                                         const QString& action_type) {
    return intake::readonly(
        cfg, [&](Connection& db) { return count_by_action(db, instance_id, action_type); });
}

// Leaves created_at out of the column list so that the table default stamps the entry, whatever
// the record holds. Empty metadata is stored as "{}" to keep the column valid JSON. In the
// caller's transaction the entry is kept or rolled back together with the step change it
// describes.
qint64 CaseWorkflowLogRepo::insert(Connection& db, const CaseWorkflowLog& l) {
    exec(db,
         QStringLiteral("INSERT INTO case_workflow_logs (workflow_instance_id, case_id, "
                        "action_type, from_step_id, to_step_id, actor_user_id, actor_role, "
                        "comment, metadata_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         l.workflow_instance_id, l.case_id, l.action_type, l.from_step_id, l.to_step_id,
         l.actor_user_id, l.actor_role, l.comment,
         l.metadata_json.isEmpty() ? QStringLiteral("{}") : l.metadata_json);
    return db.getLastInsertRowid();
}
qint64 CaseWorkflowLogRepo::insert(const AppConfig& cfg, const CaseWorkflowLog& row) {
    return intake::with_retry(cfg, [&](Connection& db) { return insert(db, row); });
}

// ---- WorkflowRuntimeSettingsRepo

WorkflowRuntimeSettings WorkflowRuntimeSettingsRepo::get_singleton(Connection& db) {
    // Taking the lowest id matches the MIN(id) in update, so reading and writing meet on the same
    // row even if the table holds several.
    std::optional<WorkflowRuntimeSettings> s = query_one<WorkflowRuntimeSettings>(
        db, QStringLiteral("SELECT * FROM workflow_runtime_settings ORDER BY id ASC LIMIT 1"),
        read_settings);
    // An empty table gives the defaults with id 0, by which a caller can tell them from a stored
    // row.
    return s ? *s : WorkflowRuntimeSettings{};
}
WorkflowRuntimeSettings WorkflowRuntimeSettingsRepo::get_singleton(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return get_singleton(db); });
}

// Builds an UPDATE from just the fields present in the change, so the others keep their stored
// values, and returns the row as it reads afterwards on the same connection.
WorkflowRuntimeSettings WorkflowRuntimeSettingsRepo::update(Connection& db,
                                                            const RuntimeSettingsChange& change) {
    // In the caller's transaction a refusal cannot be recorded: the caller's rollback would
    // take the record with it, so this form refuses without one.
    if (access::current_session_ptr())
        access::require_role(access::RoleCode::SYSTEM_ADMIN, nullptr, SETTINGS_ACTION);
    // Runs before the statement is built, so an invalid mode throws with nothing written, not even
    // the valid fields of the same change.
    check_authority_mode(change);

    // One column of the SET list with its value. Each entry must have exactly one of int_value,
    // text_value or null_value set: the binding loop tests null first, then the integer, and
    // otherwise dereferences text_value unchecked.
    struct Assign {
        QString column;
        std::optional<qint64> int_value;
        std::optional<QString> text_value;
        bool null_value = false;
    };
    std::vector<Assign> assigns;
    if (change.auto_attach_enabled)
        assigns.push_back({QStringLiteral("auto_attach_enabled"),
                           *change.auto_attach_enabled ? 1 : 0, std::nullopt});
    // An absent auto_attach_template_id already means "leave as is", so storing NULL needs this
    // separate flag. It wins when an id is given as well.
    if (change.clear_template)
        assigns.push_back(
            {QStringLiteral("auto_attach_template_id"), std::nullopt, std::nullopt, true});
    else if (change.auto_attach_template_id)
        assigns.push_back({QStringLiteral("auto_attach_template_id"),
                           *change.auto_attach_template_id, std::nullopt});
    if (change.authority_mode)
        assigns.push_back({QStringLiteral("authority_mode"), std::nullopt, *change.authority_mode});
    // An explicit updated_by comes before the session user. With neither, the column is left out
    // and keeps the previous user.
    const std::optional<qint64> by = change.updated_by ? change.updated_by : session_user_id();
    if (by) assigns.push_back({QStringLiteral("updated_by"), *by, std::nullopt});

    QStringList sets;
    // Column names come from the literals above and only values are bound. Enabling auto-attach
    // with mode shadow by user 7 gives "auto_attach_enabled = ?, authority_mode = ?, updated_by =
    // ?", bound as 1, 'shadow' and 7.
    for (const Assign& a : assigns) sets << QStringLiteral("%1 = ?").arg(a.column);
    // Always present, so the SET list is never empty and an empty change still yields valid SQL;
    // it then refreshes only the time and, if known, the user.
    sets << QStringLiteral("updated_at = datetime('now','localtime')");
    // On an empty table MIN(id) is NULL and the comparison matches no row, so nothing is stored
    // and get_singleton returns the defaults.
    const QString sql = QStringLiteral(
                            "UPDATE workflow_runtime_settings SET %1 WHERE id = "
                            "(SELECT MIN(id) FROM workflow_runtime_settings)")
                            .arg(sets.join(QStringLiteral(", ")));
    SQLite::Statement st(db, sql.toStdString());
    int index = 1;
    // Walks assigns in the same order as the SET list was built, which is what pairs each value
    // with its mark.
    for (const Assign& a : assigns) {
        // bind with an index alone binds NULL.
        if (a.null_value)
            st.bind(index);
        else if (a.int_value)
            util::bind_value(st, index, *a.int_value);
        else
            util::bind_value(st, index, *a.text_value);
        ++index;
    }
    st.exec();
    return get_singleton(db);
}

WorkflowRuntimeSettings WorkflowRuntimeSettingsRepo::update(const AppConfig& cfg,
                                                            const RuntimeSettingsChange& change) {
    // Done before with_retry opens the write transaction and with the configuration passed along,
    // so a refusal can be recorded without being rolled back. The inner update repeats both
    // checks.
    if (access::current_session_ptr())
        access::require_role(access::RoleCode::SYSTEM_ADMIN, &cfg, SETTINGS_ACTION);
    check_authority_mode(change);
    intake::with_retry(cfg, [&](Connection& db) { update(db, change); });
    // Reads the row again on a fresh connection after the write has finished, so the caller gets
    // the stored state.
    return get_singleton(cfg);
}

// Returns instances in progress first and returned ones after them. Each group is sorted by start
// time, but the combined list is not, so a caller that needs one timeline has to sort it.
std::vector<CaseWorkflowInstance> get_active_instances(Connection& db) {
    std::vector<CaseWorkflowInstance> out =
        CaseWorkflowInstanceRepo::list_by_status(db, InstanceStatus::IN_PROGRESS);
    // The list being looped over is a temporary that nobody else uses, so its elements can be
    // moved out.
    for (auto& i : CaseWorkflowInstanceRepo::list_by_status(db, InstanceStatus::RETURNED))
        out.push_back(std::move(i));
    return out;
}
std::vector<CaseWorkflowInstance> get_active_instances(const AppConfig& cfg) {
    // Runs both status queries on one connection.
    return intake::readonly(cfg, [](Connection& db) { return get_active_instances(db); });
}

}  // namespace varrow::workflow
