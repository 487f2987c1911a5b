/*
 * Reads and writes the template, step and return-rule tables. The Connection overloads hold the
 * SQL and take part in whatever transaction the caller has open; the AppConfig overloads run them
 * inside intake::readonly for reads and intake::with_retry for writes. Changes that must succeed
 * or fail together therefore belong in one with_retry call that uses the Connection overloads.
 * Rows become structs through a column list and its matching reader, and load_template_bundle
 * joins the three tables' records into one bundle.
 */
#include "workflow/workflow_repository.h"

#include "util/errors.h"
#include "util/sql.h"

namespace varrow::workflow {

using util::col_bool;
using util::col_int;
using util::col_opt_datetime;
using util::col_text;
using util::exec;
using util::query_all;
using util::query_one;
using util::scalar;

namespace {

// Read by name in read_template, so the order is free, but each name the reader asks for has to
// stay in the list.
const char* const TEMPLATE_COLS =
    "id, template_key, name, description, is_default, is_active, version, created_at, updated_at";
// The order is binding, because read_step takes these columns by index, 0 (id) to 16 (updated_at).
// A column put in after step_type would become index 6 and land in assignee_type, with everything
// behind it shifted by one; add new ones at the end or renumber the reader.
const char* const STEP_COLS =
    "id, template_id, step_order, step_key, step_name, step_type, assignee_type, assignee_value, "
    "required_flag, returnable_flag, comment_required_flag, attachment_required_flag, "
    "is_final_step, is_system_step, description, created_at, updated_at";
const char* const RULE_COLS =
    "id, template_id, from_step_id, to_step_id, allowed_flag, created_at, updated_at";

WorkflowTemplate read_template(const SQLite::Statement& st) {
    WorkflowTemplate t;
    t.id = col_int(st, "id");
    t.template_key = col_text(st, "template_key");
    t.name = col_text(st, "name");
    t.description = col_text(st, "description");
    t.is_default = col_bool(st, "is_default");
    t.is_active = col_bool(st, "is_active");
    t.version = static_cast<int>(col_int(st, "version", 1));
    t.created_at = col_opt_datetime(st, "created_at");
    t.updated_at = col_opt_datetime(st, "updated_at");
    return t;
}

// A row of STEP_COLS, read by position.
WorkflowStep read_step(const SQLite::Statement& st) {
    WorkflowStep s;
    s.id = util::col_int(st, 0);
    s.template_id = util::col_int(st, 1);
    s.step_order = static_cast<int>(util::col_int(st, 2));
    s.step_key = col_text(st, 3);
    s.step_name = col_text(st, 4);
    s.step_type = col_text(st, 5);
    s.assignee_type = col_text(st, 6);
    s.assignee_value = col_text(st, 7);
    // Flags are stored as integers, and any value other than 0 reads as true.
    s.required_flag = util::col_int(st, 8) != 0;
    s.returnable_flag = util::col_int(st, 9) != 0;
    s.comment_required_flag = util::col_int(st, 10) != 0;
    s.attachment_required_flag = util::col_int(st, 11) != 0;
    s.is_final_step = util::col_int(st, 12) != 0;
    s.is_system_step = util::col_int(st, 13) != 0;
    s.description = col_text(st, 14);
    s.created_at = util::col_stored_time(st, 15);
    s.updated_at = util::col_stored_time(st, 16);
    return s;
}

// Leaves _from_step_key and _to_step_key empty, so a rule loaded from the table is tied to its
// steps by ids alone.
WorkflowStepReturnRule read_rule(const SQLite::Statement& st) {
    WorkflowStepReturnRule r;
    r.id = col_int(st, "id");
    r.template_id = col_int(st, "template_id");
    r.from_step_id = col_int(st, "from_step_id");
    r.to_step_id = col_int(st, "to_step_id");
    r.allowed_flag = col_bool(st, "allowed_flag");
    r.created_at = col_opt_datetime(st, "created_at");
    r.updated_at = col_opt_datetime(st, "updated_at");
    return r;
}

// The two-argument arg() fills %1 and %2 in a single pass, so a percent sign in one text is not
// taken for a marker. The tail is a fixed literal; values are bound to its question marks by the
// caller.
QString template_sql(const char* tail) {
    return QStringLiteral("SELECT %1 FROM workflow_templates %2")
        .arg(QLatin1String(TEMPLATE_COLS), QLatin1String(tail));
}

}  // namespace

// ---- WorkflowTemplateRepo

std::vector<WorkflowTemplate> WorkflowTemplateRepo::list_all(Connection& db) {
    // Descending order puts the default (1) before the others (0). Names compare byte by byte,
    // SQLite's rule for a column without a collation, so "Zeta" comes before "alpha".
    return query_all<WorkflowTemplate>(db, template_sql("ORDER BY is_default DESC, name ASC"),
                                       read_template);
}
std::vector<WorkflowTemplate> WorkflowTemplateRepo::list_all(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return list_all(db); });
}

std::vector<WorkflowTemplate> WorkflowTemplateRepo::list_active(Connection& db) {
    return query_all<WorkflowTemplate>(
        db, template_sql("WHERE is_active = 1 ORDER BY is_default DESC, name ASC"), read_template);
}
std::vector<WorkflowTemplate> WorkflowTemplateRepo::list_active(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return list_active(db); });
}

// Does not look at is_active, so a deactivated template can still be loaded by its id.
std::optional<WorkflowTemplate> WorkflowTemplateRepo::get(Connection& db, qint64 template_id) {
    return query_one<WorkflowTemplate>(db, template_sql("WHERE id = ?"), read_template,
                                       template_id);
}
std::optional<WorkflowTemplate> WorkflowTemplateRepo::get(const AppConfig& cfg,
                                                          qint64 template_id) {
    return intake::readonly(cfg, [&](Connection& db) { return get(db, template_id); });
}

// The table does not limit is_default to one row, so the lowest id decides: with 3 and 7 both
// flagged the result is 3, or 7 if 3 is inactive. None when no active template carries the flag.
std::optional<WorkflowTemplate> WorkflowTemplateRepo::get_default(Connection& db) {
    return query_one<WorkflowTemplate>(
        db, template_sql("WHERE is_default = 1 AND is_active = 1 ORDER BY id LIMIT 1"),
        read_template);
}
std::optional<WorkflowTemplate> WorkflowTemplateRepo::get_default(const AppConfig& cfg) {
    return intake::readonly(cfg, [](Connection& db) { return get_default(db); });
}

// exclude_id lets a template being edited keep its own key: if template 4 holds "standard", the
// check is true without an exclusion and false with 4 excluded. The comparison is case-sensitive,
// like the UNIQUE constraint on the column, which still has the last word when the row is written.
bool WorkflowTemplateRepo::exists_by_key(Connection& db, const QString& template_key,
                                         std::optional<qint64> exclude_id) {
    if (exclude_id)
        return scalar(db,
                      QStringLiteral("SELECT 1 FROM workflow_templates "
                                     "WHERE template_key = ? AND id != ? LIMIT 1"),
                      template_key, *exclude_id)
            .has_value();
    return scalar(db,
                  QStringLiteral("SELECT 1 FROM workflow_templates WHERE template_key = ? "
                                 "LIMIT 1"),
                  template_key)
        .has_value();
}
bool WorkflowTemplateRepo::exists_by_key(const AppConfig& cfg, const QString& template_key,
                                         std::optional<qint64> exclude_id) {
    return intake::readonly(
        cfg, [&](Connection& db) { return exists_by_key(db, template_key, exclude_id); });
}

// The id and the two times in t are ignored; SQLite assigns the id and the column defaults fill
// the times. A key already in use breaks the UNIQUE constraint and fails the statement.
qint64 WorkflowTemplateRepo::insert(Connection& db, const WorkflowTemplate& t) {
    exec(db,
         QStringLiteral("INSERT INTO workflow_templates (template_key, name, description, "
                        "is_default, is_active, version) VALUES (?, ?, ?, ?, ?, ?)"),
         t.template_key, t.name, t.description, t.is_default ? 1 : 0, t.is_active ? 1 : 0,
         t.version);
    // The last row id belongs to the connection, so it has to be read before anything else is
    // inserted on it.
    return db.getLastInsertRowid();
}
qint64 WorkflowTemplateRepo::insert(const AppConfig& cfg, const WorkflowTemplate& t) {
    return intake::with_retry(cfg, [&](Connection& db) { return insert(db, t); });
}

// Overwrites every editable column, so t should be a complete record, not just the changed fields.
// The version is stored as given, without counting up, and created_at stays. An id that is not in
// the table changes nothing and is not reported.
void WorkflowTemplateRepo::update(Connection& db, const WorkflowTemplate& t) {
    exec(
        db,
        QStringLiteral("UPDATE workflow_templates SET template_key = ?, name = ?, description = ?, "
                       "is_default = ?, is_active = ?, version = ?, "
                       "updated_at = datetime('now','localtime') WHERE id = ?"),
        t.template_key, t.name, t.description, t.is_default ? 1 : 0, t.is_active ? 1 : 0, t.version,
        t.id);
}
void WorkflowTemplateRepo::update(const AppConfig& cfg, const WorkflowTemplate& t) {
    intake::with_retry(cfg, [&](Connection& db) { update(db, t); });
}

// The steps and return rules go with the template through ON DELETE CASCADE, which SQLite carries
// out only on connections with foreign keys switched on.
void WorkflowTemplateRepo::delete_(Connection& db, qint64 template_id) {
    exec(db, QStringLiteral("DELETE FROM workflow_templates WHERE id = ?"), template_id);
}
void WorkflowTemplateRepo::delete_(const AppConfig& cfg, qint64 template_id) {
    intake::with_retry(cfg, [&](Connection& db) { delete_(db, template_id); });
}

// Afterwards get_default finds nothing until a template is flagged again.
void WorkflowTemplateRepo::clear_default(Connection& db) {
    exec(db, QStringLiteral("UPDATE workflow_templates SET is_default = 0"));
}
void WorkflowTemplateRepo::clear_default(const AppConfig& cfg) {
    intake::with_retry(cfg, [](Connection& db) { clear_default(db); });
}

// Needs a surrounding transaction, since the old flag is cleared before the new one is set. With 3
// as the default and a call for a missing 9, the first statement clears 3, the second matches no
// row, and the throw lets the rollback bring 3 back.
void WorkflowTemplateRepo::set_default(Connection& db, qint64 template_id) {
    exec(db, QStringLiteral("UPDATE workflow_templates SET is_default = 0"));
    // SQLite counts each row the WHERE clause matches, even if its values stay the same, so 0
    // means that the id does not exist.
    const int changed =
        exec(db,
             QStringLiteral("UPDATE workflow_templates SET is_default = 1, "
                            "updated_at = datetime('now','localtime') WHERE id = ?"),
             template_id);
    // A template that is gone (deleted elsewhere) must not leave the organisation without a
    // default: refuse, and the caller's rollback restores the old one.
    if (changed == 0)
        throw util::Error(QStringLiteral("template_id=%1 が見つかりません。").arg(template_id));
}
void WorkflowTemplateRepo::set_default(const AppConfig& cfg, qint64 template_id) {
    intake::with_retry(cfg, [&](Connection& db) { set_default(db, template_id); });
}

// ---- WorkflowStepRepo

std::vector<WorkflowStep> WorkflowStepRepo::list_by_template(Connection& db, qint64 template_id) {
    // An unknown template and a template without steps look the same here: both give an empty
    // list.
    return query_all<WorkflowStep>(
        db,
        QStringLiteral("SELECT %1 FROM workflow_steps WHERE template_id = ? "
                       "ORDER BY step_order ASC, id ASC")
            .arg(QLatin1String(STEP_COLS)),
        read_step, template_id);
}
// The steps of one template lie next to each other, so a caller can group the whole list in one
// pass instead of querying per template.
std::vector<WorkflowStep> WorkflowStepRepo::list_all(Connection& db) {
    return query_all<WorkflowStep>(
        db,
        QStringLiteral("SELECT %1 FROM workflow_steps ORDER BY template_id ASC, step_order ASC, "
                       "id ASC")
            .arg(QLatin1String(STEP_COLS)),
        read_step);
}
std::vector<WorkflowStep> WorkflowStepRepo::list_by_template(const AppConfig& cfg,
                                                             qint64 template_id) {
    return intake::readonly(cfg, [&](Connection& db) { return list_by_template(db, template_id); });
}

// The fourteen values follow STEP_COLS without the id and the times. An order or key already used
// in the template fails on a UNIQUE constraint, unlike a repeated return rule, which is passed
// over.
qint64 WorkflowStepRepo::insert(Connection& db, const WorkflowStep& s) {
    exec(db,
         QStringLiteral("INSERT INTO workflow_steps (template_id, step_order, step_key, step_name, "
                        "step_type, assignee_type, assignee_value, required_flag, returnable_flag, "
                        "comment_required_flag, attachment_required_flag, is_final_step, "
                        "is_system_step, description) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         s.template_id, s.step_order, s.step_key, s.step_name, s.step_type, s.assignee_type,
         s.assignee_value, s.required_flag, s.returnable_flag, s.comment_required_flag,
         s.attachment_required_flag, s.is_final_step, s.is_system_step, s.description);
    return db.getLastInsertRowid();
}
qint64 WorkflowStepRepo::insert(const AppConfig& cfg, const WorkflowStep& step) {
    return intake::with_retry(cfg, [&](Connection& db) { return insert(db, step); });
}

// Finds the row by id alone and leaves template_id untouched, so a step cannot move to another
// template this way. SQLite checks uniqueness within each statement: to swap orders 2 and 3, one
// step must first be parked on a free number, or the first update already collides.
void WorkflowStepRepo::update(Connection& db, const WorkflowStep& s) {
    exec(db,
         QStringLiteral("UPDATE workflow_steps SET step_order = ?, step_key = ?, step_name = ?, "
                        "step_type = ?, assignee_type = ?, assignee_value = ?, required_flag = ?, "
                        "returnable_flag = ?, comment_required_flag = ?, "
                        "attachment_required_flag = ?, is_final_step = ?, is_system_step = ?, "
                        "description = ?, updated_at = datetime('now','localtime') WHERE id = ?"),
         s.step_order, s.step_key, s.step_name, s.step_type, s.assignee_type, s.assignee_value,
         s.required_flag, s.returnable_flag, s.comment_required_flag, s.attachment_required_flag,
         s.is_final_step, s.is_system_step, s.description, s.id);
}
void WorkflowStepRepo::update(const AppConfig& cfg, const WorkflowStep& step) {
    intake::with_retry(cfg, [&](Connection& db) { update(db, step); });
}

// The remaining steps are not renumbered: deleting the second of 1, 2, 3 leaves 1 and 3. Return
// rules that start or end at the step are removed by the cascade.
void WorkflowStepRepo::delete_(Connection& db, qint64 step_id) {
    exec(db, QStringLiteral("DELETE FROM workflow_steps WHERE id = ?"), step_id);
}
void WorkflowStepRepo::delete_(const AppConfig& cfg, qint64 step_id) {
    intake::with_retry(cfg, [&](Connection& db) { delete_(db, step_id); });
}

// Steps inserted afterwards get new ids, as AUTOINCREMENT does not reuse old ones, so return rules
// have to be built again from those ids.
void WorkflowStepRepo::delete_by_template(Connection& db, qint64 template_id) {
    exec(db, QStringLiteral("DELETE FROM workflow_steps WHERE template_id = ?"), template_id);
}
void WorkflowStepRepo::delete_by_template(const AppConfig& cfg, qint64 template_id) {
    intake::with_retry(cfg, [&](Connection& db) { delete_by_template(db, template_id); });
}

// ---- WorkflowReturnRuleRepo

std::vector<WorkflowStepReturnRule> WorkflowReturnRuleRepo::list_by_template(Connection& db,
                                                                             qint64 template_id) {
    // Rows with allowed_flag 0 are left out, yet they stay in the table and still occupy their
    // pair of steps.
    return query_all<WorkflowStepReturnRule>(
        db,
        QStringLiteral("SELECT %1 FROM workflow_step_return_rules "
                       "WHERE template_id = ? AND allowed_flag = 1 ORDER BY id ASC")
            .arg(QLatin1String(RULE_COLS)),
        read_rule, template_id);
}
std::vector<WorkflowStepReturnRule> WorkflowReturnRuleRepo::list_by_template(const AppConfig& cfg,
                                                                             qint64 template_id) {
    return intake::readonly(cfg, [&](Connection& db) { return list_by_template(db, template_id); });
}

// Inserting the same pair twice is not an error: the second call gets the id of the row already
// there, whose allowed_flag stays as it was. OR IGNORE does not cover foreign keys, so an unknown
// step still fails where they are enforced.
qint64 WorkflowReturnRuleRepo::insert(Connection& db, const WorkflowStepReturnRule& r) {
    const int changed = exec(db,
                             QStringLiteral("INSERT OR IGNORE INTO workflow_step_return_rules "
                                            "(template_id, from_step_id, to_step_id, allowed_flag) "
                                            "VALUES (?, ?, ?, ?)"),
                             r.template_id, r.from_step_id, r.to_step_id, r.allowed_flag);
    // After an ignored insert the last row id would still be that of some earlier insert, so it is
    // used only when a row was added; otherwise the id is looked up by the unique triple.
    if (changed > 0) return db.getLastInsertRowid();
    const auto id =
        scalar(db,
               QStringLiteral("SELECT id FROM workflow_step_return_rules WHERE "
                              "template_id = ? AND from_step_id = ? AND to_step_id = ?"),
               r.template_id, r.from_step_id, r.to_step_id);
    // 0 stands for no row found, which cannot be mistaken for a stored rule because the ids start
    // at 1.
    return id ? id->toLongLong() : 0;
}
qint64 WorkflowReturnRuleRepo::insert(const AppConfig& cfg, const WorkflowStepReturnRule& rule) {
    return intake::with_retry(cfg, [&](Connection& db) { return insert(db, rule); });
}

// Also removes the rows with allowed_flag 0, which list_by_template does not show.
void WorkflowReturnRuleRepo::delete_by_template(Connection& db, qint64 template_id) {
    exec(db, QStringLiteral("DELETE FROM workflow_step_return_rules WHERE template_id = ?"),
         template_id);
}
void WorkflowReturnRuleRepo::delete_by_template(const AppConfig& cfg, qint64 template_id) {
    intake::with_retry(cfg, [&](Connection& db) { delete_by_template(db, template_id); });
}

// Removes only the returns that leave this step; those leading to it stay. For legal_review in the
// seeded flow, the return to draft goes, while the returns from legal_manager and approver remain.
void WorkflowReturnRuleRepo::delete_by_from_step(Connection& db, qint64 step_id) {
    exec(db, QStringLiteral("DELETE FROM workflow_step_return_rules WHERE from_step_id = ?"),
         step_id);
}
void WorkflowReturnRuleRepo::delete_by_from_step(const AppConfig& cfg, qint64 step_id) {
    intake::with_retry(cfg, [&](Connection& db) { delete_by_from_step(db, step_id); });
}

// ---- bundle

std::optional<WorkflowTemplateBundle> load_template_bundle(Connection& db, qint64 template_id) {
    // All three reads use the caller's connection, so inside one transaction they see the same
    // state. Only a missing template gives none; one without steps or rules comes back with empty
    // lists.
    std::optional<WorkflowTemplate> t = WorkflowTemplateRepo::get(db, template_id);
    if (!t) return std::nullopt;
    WorkflowTemplateBundle b;
    b.template_ = *t;
    b.steps = WorkflowStepRepo::list_by_template(db, template_id);
    b.return_rules = WorkflowReturnRuleRepo::list_by_template(db, template_id);
    return b;
}

std::optional<WorkflowTemplateBundle> load_template_bundle(const AppConfig& cfg,
                                                           qint64 template_id) {
    // Each part is fetched in its own readonly call here, and the template comes first so that an
    // unknown id ends after a single query.
    std::optional<WorkflowTemplate> t = WorkflowTemplateRepo::get(cfg, template_id);
    if (!t) return std::nullopt;
    WorkflowTemplateBundle b;
    b.template_ = *t;
    b.steps = WorkflowStepRepo::list_by_template(cfg, template_id);
    b.return_rules = WorkflowReturnRuleRepo::list_by_template(cfg, template_id);
    return b;
}

}  // namespace varrow::workflow
