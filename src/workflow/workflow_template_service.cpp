/*
 * Checks, previews, saves, copies and deletes workflow templates, and answers which running cases
 * stand on a template's steps. A save runs through validation, a key uniqueness check and a
 * comparison with running cases before one write transaction replaces the template's steps and
 * return rules. Steps get new row ids on every save, so step_key is the lasting identity: rules
 * are turned into key pairs before the write, and case instances are moved to the new ids by key
 * inside it. The public writes test the current user's role first and report refusals and failed
 * writes through their return value, with the details of database errors in the log.
 */
#include "workflow/workflow_template_service.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>

#include "access/auth_models.h"
#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/db.h"
#include "util/errors.h"
#include "util/sql.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_models.h"
#include "workflow/workflow_runtime_repository.h"

Q_LOGGING_CATEGORY(lcTemplateService, "workflow_template_service")

namespace varrow::workflow {

using intake::Connection;

// ---- ValidationResult

void ValidationResult::add_error(const QString& code, const QString& message,
                                 std::optional<qint64> step_id, std::optional<QString> step_key) {
    // Errors clear ok, and save_checked refuses a bundle whose validation is not ok. The step id
    // and key let the caller find the step concerned; both are empty for an issue about the
    // template or a rule.
    errors.push_back({code, message, step_id, std::move(step_key)});
    ok = false;
}

// Leaves ok as it is, so a bundle that has only warnings can still be saved.
void ValidationResult::add_warning(const QString& code, const QString& message,
                                   std::optional<qint64> step_id, std::optional<QString> step_key) {
    warnings.push_back({code, message, step_id, std::move(step_key)});
}

bool ValidationResult::has_error(const QString& code) const {
    return std::any_of(errors.begin(), errors.end(),
                       [&](const ValidationIssue& i) { return i.code == code; });
}

bool ValidationResult::has_warning(const QString& code) const {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const ValidationIssue& i) { return i.code == code; });
}

namespace {

// Anchored over the whole text: a plain "$" would also let a key end in a line feed.
const QRegularExpression KEY_PATTERN(
    QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_\\-]+")));

// Text of spaces alone counts as blank, but key_ok tests the untrimmed text: a key such as " a" is
// not blank and still fails as invalid.
bool blank(const QString& s) { return s.trimmed().isEmpty(); }
bool key_ok(const QString& key) { return KEY_PATTERN.match(key).hasMatch(); }

// One business word looked for in step names, the step types that suit it, and the type group
// named in the warning when the type does not suit.
struct Keyword {
    QString word;
    QStringList types;
    QString group;
};

// The order of the rows matters, because check_name_type_drift stops at the first word found in
// the name. 最終決裁 contains 決裁, so it has to come first: a step of that name with type APPROVAL
// would otherwise match the wider row and pass without a warning.
const std::vector<Keyword>& keywords() {
    static const std::vector<Keyword> table = {
        {QStringLiteral("最終決裁"), {StepType::FINAL_APPROVAL}, QStringLiteral("最終決裁")},
        {QStringLiteral("決裁"),
         {StepType::APPROVAL, StepType::FINAL_APPROVAL},
         QStringLiteral("承認/決裁")},
        {QStringLiteral("法務責任者承認"),
         {StepType::APPROVAL, StepType::FINAL_APPROVAL},
         QStringLiteral("承認/決裁")},
        {QStringLiteral("承認"),
         {StepType::APPROVAL, StepType::FINAL_APPROVAL},
         QStringLiteral("承認/決裁")},
        {QStringLiteral("法務確認"), {StepType::REVIEW}, QStringLiteral("レビュー")},
        {QStringLiteral("レビュー"), {StepType::REVIEW}, QStringLiteral("レビュー")},
        {QStringLiteral("起案"), {StepType::DRAFT}, QStringLiteral("起案")},
        {QStringLiteral("監査"), {StepType::AUDIT}, QStringLiteral("監査")},
    };
    return table;
}

// A step not yet stored has no positive id, so its issues carry no id and can be traced by
// step_key alone.
std::optional<qint64> id_of(const WorkflowStep& s) {
    return s.id > 0 ? std::optional<qint64>(s.id) : std::nullopt;
}

// The two ends of a rule as indexes into the ordered steps; none when either is not found.
std::optional<std::pair<size_t, size_t>> resolve_rule(const std::vector<WorkflowStep>& steps,
                                                      const WorkflowStepReturnRule& r) {
    // The first match wins if a key occurs twice; validate_bundle reports such a duplicate
    // separately.
    auto by_key = [&](const QString& key) -> std::optional<size_t> {
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].step_key == key) return i;
        return std::nullopt;
    };
    // Id 0 is shared by all unsaved steps, so it never matches. Without that test a rule with an
    // unset end would resolve to the first unsaved step.
    auto by_id = [&](qint64 id) -> std::optional<size_t> {
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].id != 0 && steps[i].id == id) return i;
        return std::nullopt;
    };
    std::optional<size_t> from, to;
    // Keys are used only when both ends have one; with a single key present both ends are looked
    // up by id. Validation therefore works on the rules as the caller built them, before
    // save_checked fills in missing keys.
    if (r._from_step_key && r._to_step_key) {
        from = by_key(*r._from_step_key);
        to = by_key(*r._to_step_key);
    } else {
        from = by_id(r.from_step_id);
        to = by_id(r.to_step_id);
    }
    if (!from || !to) return std::nullopt;
    return std::make_pair(*from, *to);
}

// Compares the words in a step's name with its type and adds at most one warning. The first table
// word contained in the name decides, whether the type suits it or not.
void check_name_type_drift(const WorkflowStep& s, ValidationResult& v) {
    const QString name = s.step_name.trimmed();
    // An empty name and an invalid type each get their own error in validate_bundle, so a drift
    // warning on top would add nothing.
    if (name.isEmpty() || !StepType::is_valid(s.step_type)) return;
    for (const Keyword& k : keywords()) {
        if (!name.contains(k.word)) continue;
        // A fitting type ends the search. Going on to later rows could warn about a shorter word
        // inside the one that has just matched.
        if (k.types.contains(s.step_type)) return;
        v.add_warning(
            QStringLiteral("step_name_type_drift"),
            QStringLiteral(
                "ステップ「%1」は業務語『%2』を含みますが、種別が『%3』に設定されています。"
                "『%4』系の種別が期待されます — ホーム分類・操作UIが意図通りに動作しない可能性が"
                "あります。")
                .arg(name, k.word, StepType::label(s.step_type), k.group),
            id_of(s), s.step_key);
        return;
    }
}

// Users and departments are read at most once per validation.
struct Directory {
    // Held by reference, so the configuration must outlive the validation run that uses this
    // struct.
    const AppConfig& cfg;
    // Unset until the first department step needs the list, then reused by the later ones. It
    // stays unset when the read fails, so the next department step tries again.
    std::optional<std::vector<access::Department>> departments;
};

// Tests that the assignee of one step exists: a role against the fixed list of business roles, a
// user by a lookup of its id, a department against the cached list. A lookup that throws is logged
// and adds no issue, because it says nothing about whether the assignee exists.
void check_assignee_exists(const WorkflowStep& s, Directory& dir, ValidationResult& v) {
    const QString value = s.assignee_value.trimmed();
    const QString& name = s.step_name;
    if (s.assignee_type == AssigneeType::ROLE) {
        if (!access::RoleCode::BUSINESS_ROLES.contains(value))
            v.add_error(
                QStringLiteral("assignee_role_invalid"),
                QStringLiteral("ステップ「%1」の担当ロール '%2' は定義済みロールにありません。")
                    .arg(name, value),
                id_of(s), s.step_key);
    } else if (s.assignee_type == AssigneeType::USER) {
        bool is_number = false;
        // User ids are stored as text. The conversion fails for text such as "12a" and also for a
        // number too large for 64 bits, and both are reported as an invalid id.
        const qint64 user_id = value.toLongLong(&is_number);
        if (!is_number) {
            v.add_error(
                QStringLiteral("assignee_user_invalid"),
                QStringLiteral(
                    "ステップ「%1」の担当ユーザー指定 '%2' が不正です（ユーザーIDは整数で指定して"
                    "ください）。")
                    .arg(name, value),
                id_of(s), s.step_key);
            return;
        }
        std::optional<access::User> user;
        try {
            user = access::UserRepo::get_by_id(dir.cfg, user_id);
        } catch (const std::exception& e) {
            qCWarning(lcTemplateService).noquote()
                << QStringLiteral("assignee user existence check failed: %1")
                       .arg(util::error_text(e));
            return;
        }
        // A missing user and a disabled one are both errors, with separate codes so that the
        // message can say which it is.
        if (!user)
            v.add_error(
                QStringLiteral("assignee_user_missing"),
                QStringLiteral("ステップ「%1」の担当ユーザー(ID=%2) がユーザー管理に存在しません。")
                    .arg(name)
                    .arg(user_id),
                id_of(s), s.step_key);
        else if (!user->is_active)
            v.add_error(
                QStringLiteral("assignee_user_inactive"),
                QStringLiteral("ステップ「%1」の担当ユーザー「%2」は無効化されています。")
                    .arg(name, user->display_name.isEmpty() ? user->login_id : user->display_name),
                id_of(s), s.step_key);
    } else if (s.assignee_type == AssigneeType::DEPARTMENT) {
        if (!dir.departments) {
            try {
                // The list must include inactive departments, because the check below tells a
                // disabled department from an unknown code.
                dir.departments = access::DepartmentRepo::list_all(dir.cfg);
            } catch (const std::exception& e) {
                qCWarning(lcTemplateService).noquote()
                    << QStringLiteral("assignee department existence check failed: %1")
                           .arg(util::error_text(e));
                return;
            }
        }
        const auto it =
            std::find_if(dir.departments->begin(), dir.departments->end(),
                         [&](const access::Department& d) { return d.department_code == value; });
        if (it == dir.departments->end())
            v.add_error(
                QStringLiteral("assignee_department_missing"),
                QStringLiteral("ステップ「%1」の担当部署コード '%2' が部署管理に存在しません。")
                    .arg(name, value),
                id_of(s), s.step_key);
        else if (!it->is_active)
            v.add_error(QStringLiteral("assignee_department_inactive"),
                        QStringLiteral("ステップ「%1」の担当部署「%2」は無効化されています。")
                            .arg(name, it->department_name),
                        id_of(s), s.step_key);
    }
}

// A dynamic step is answered by the holders of the role its type waits for; say which.
void warn_dynamic(const WorkflowStep& s, ValidationResult& v) {
    // An empty role means that no role answers this step type, which changes the text of the
    // warning. In both cases it stays a warning and does not block the save.
    const QString role = StepType::waiting_role(s.step_type);
    const QString message =
        role.isEmpty()
            ? QStringLiteral(
                  "ステップ「%1」の担当は実行時決定ですが、種別『%2』には担当ロールがないため、"
                  "担当者になれるユーザーがいません。")
                  .arg(s.step_name, StepType::label(s.step_type))
            : QStringLiteral(
                  "ステップ「%1」の担当は実行時決定です。種別『%2』の担当ロール（%3）を持つ"
                  "ユーザーが担当者になります。")
                  .arg(s.step_name, StepType::label(s.step_type), access::RoleCode::label(role));
    v.add_warning(QStringLiteral("assignee_dynamic"), message, id_of(s), s.step_key);
}

// The assignee text for the preview. An empty result tells generate_preview to leave out the
// brackets; a type outside the four known ones shows its raw value.
QString assignee_label(const WorkflowStep& s) {
    const QString& value = s.assignee_value;
    if (s.assignee_type == AssigneeType::ROLE)
        return value.isEmpty() ? QString() : access::RoleCode::label(value);
    if (s.assignee_type == AssigneeType::USER)
        return value.isEmpty() ? QString() : QStringLiteral("ユーザー#") + value;
    if (s.assignee_type == AssigneeType::DEPARTMENT)
        return value.isEmpty() ? QString() : QStringLiteral("部署:") + value;
    if (s.assignee_type == AssigneeType::DYNAMIC) return QStringLiteral("実行時決定");
    return value;
}

// ---- permission

const QString ACTION_SAVE = QStringLiteral("workflow_template_save");
// The action names are handed to require_role, so that a refusal can be tied to the operation that
// was tried.
const QString ACTION_DUPLICATE = QStringLiteral("workflow_template_duplicate");
const QString ACTION_DELETE = QStringLiteral("workflow_template_delete");
const QString ACTION_SET_DEFAULT = QStringLiteral("workflow_template_set_default");

// The refusal text when a logged-in user lacks system_admin (recorded by require_role).
std::optional<QString> admin_refusal(const AppConfig& cfg, const QString& action) {
    if (!access::current_session_ptr()) return std::nullopt;
    // require_role reports a refusal by throwing; it becomes a value here so that the public
    // writes can return it as an ordinary result. Only PermissionDenied is caught, and any other
    // exception goes on to the caller.
    try {
        access::require_role(access::RoleCode::SYSTEM_ADMIN, &cfg, action);
        return std::nullopt;
    } catch (const access::PermissionDenied& e) {
        return e.message();
    }
}

// ---- saving

const QStringList RUNNING_STATES = {InstanceStatus::IN_PROGRESS, InstanceStatus::RETURNED};

// Keeps the old and new values in the change message readable when one of them is empty.
QString or_unset(const QString& s) { return s.isEmpty() ? QStringLiteral("(未設定)") : s; }

// The lines of the destructive-change message; empty when the bundle keeps every running step.
QStringList destructive_findings(const TemplateUsageInfo& usage,
                                 const std::vector<WorkflowStep>& steps) {
    // Looks up each step that running cases stand on by its key in the new bundle and compares
    // type, assignee type and assignee value. A changed key counts as a removal, while a new name
    // or position is no finding. One step can give up to three lines.
    QStringList lines;
    auto line = [&](const QString& old_name, const QString& label, const QString& detail) {
        lines << QStringLiteral("  ・「%1」 — %2（%3）").arg(old_name, label, detail);
    };
    for (const QString& key : usage.active_step_keys) {
        const StepSnapshot snap = usage.snapshot.value(key);
        const auto it = std::find_if(steps.begin(), steps.end(),
                                     [&](const WorkflowStep& s) { return s.step_key == key; });
        if (it == steps.end()) {
            line(snap.step_name, QStringLiteral("ステップが削除または改名されています"),
                 QStringLiteral("識別子『%1』のステップが新しい構成に存在しません").arg(key));
            // With no new step of that key there is nothing left to compare, so a removed step
            // gives exactly one line.
            continue;
        }
        if (it->step_type != snap.step_type)
            line(snap.step_name, QStringLiteral("ステップ種別が変更されています"),
                 QStringLiteral("種別が『%1』→『%2』に変更されています")
                     .arg(StepType::label(snap.step_type), StepType::label(it->step_type)));
        if (it->assignee_type != snap.assignee_type)
            line(snap.step_name, QStringLiteral("担当者の割当が変更されています"),
                 QStringLiteral("担当者種別が『%1』→『%2』に変更されています")
                     .arg(or_unset(snap.assignee_type), or_unset(it->assignee_type)));
        // Compared separately from the assignee type: moving a step from one user to another
        // changes only the value and must still be found.
        if (it->assignee_value != snap.assignee_value)
            line(snap.step_name, QStringLiteral("担当者の割当が変更されています"),
                 QStringLiteral("担当者が『%1』→『%2』に変更されています")
                     .arg(or_unset(snap.assignee_value), or_unset(it->assignee_value)));
    }
    return lines;
}

// Raised inside the save transaction to roll it back with a refusal.
struct StepRemovedRefusal {
    // The full text for the user, which save_checked copies into both the issue and the error
    // message. The struct does not derive from std::exception, so handlers for that type do not
    // catch it.
    QString message;
};

// Writes the whole bundle on the caller's transaction and returns the template id. The order is
// fixed: the template row first because the steps need its id, then the steps, then the instances
// and rules that need the new step ids. An exception at any point must undo all of it, so it must
// not run outside a transaction.
qint64 write_bundle(Connection& db, const WorkflowTemplateBundle& b, bool is_new) {
    // The old steps are deleted while instances still hold their ids. Deferring moves the foreign
    // key checks to the commit, when the instances point at the new rows. SQLite switches this off
    // again when the transaction ends, so it has to be set in each one.
    db.exec("PRAGMA defer_foreign_keys = ON");
    qint64 template_id = b.template_.id;
    if (is_new)
        template_id = WorkflowTemplateRepo::insert(db, b.template_);
    else
        WorkflowTemplateRepo::update(db, b.template_);

    std::vector<StepUsageEntry> pinned;
    if (!is_new) {
        // Called without a state filter, so finished cases count too, unlike in
        // get_template_usage. A finished case blocks only the removal or renaming of its step;
        // changes of type or assignee are blocked by running cases alone.
        pinned = CaseWorkflowInstanceRepo::list_step_usage_by_template(db, template_id);
        QSet<QString> keys;
        for (const WorkflowStep& s : b.steps) keys.insert(s.step_key);
        std::map<QString, QString> missing;  // key order
        // Many cases can stand on the same missing step. The map keeps one entry for each key, so
        // the step is listed once and the lines come out in a stable order.
        for (const StepUsageEntry& e : pinned)
            if (!keys.contains(e.step_key))
                missing.emplace(e.step_key, e.step_name.isEmpty() ? e.step_key : e.step_name);
        if (!missing.empty()) {
            QStringList lines;
            for (const auto& [key, name] : missing)
                lines << QStringLiteral("  ・「%1」（識別子: %2）").arg(name, key);
            // Thrown before any step is deleted, but the template row has already been written, so
            // the transaction has to be rolled back.
            throw StepRemovedRefusal{
                QStringLiteral(
                    "完了済みを含む案件で参照されているステップを削除または改名できません:\n") +
                lines.join(QLatin1Char('\n')) +
                QStringLiteral(
                    "\n\n監査記録の整合性を保つため、参照されているステップは残してください。"
                    "新しいステップ構成を試したい場合は、ヘッダの『複製』ボタンで既存フローを複製"
                    "し、複製先で編集してください。")};
        }
    }

    // Steps are replaced as a whole and not matched up row by row. From here on the old ids are
    // gone, and new_ids is the only way from a step_key to its row.
    WorkflowStepRepo::delete_by_template(db, template_id);
    QHash<QString, qint64> new_ids;
    for (WorkflowStep s : steps_in_order(b.steps)) {
        s.template_id = template_id;
        // Derived from the type, so whatever flag the caller's bundle carries is ignored and the
        // two cannot disagree.
        s.is_final_step = s.step_type == StepType::FINAL_APPROVAL;
        new_ids.insert(s.step_key, WorkflowStepRepo::insert(db, s));
    }
    // Moves each case to the new row of the step it stood on. If "review" had id 12 and was
    // inserted again as 31, an instance at 12 now points at 31. Every key is present in new_ids
    // because the check above refused the save otherwise; for a new template the list is empty.
    for (const StepUsageEntry& e : pinned)
        CaseWorkflowInstanceRepo::update_current_step(db, e.instance_id, new_ids.value(e.step_key));

    WorkflowReturnRuleRepo::delete_by_template(db, template_id);
    for (const WorkflowStepReturnRule& r : b.return_rules) {
        // A key takes precedence over the id, since the ids of the bundle's steps were replaced
        // just above. An unknown key or a negative id becomes 0, which marks an end that could not
        // be resolved.
        const qint64 from = r._from_step_key ? new_ids.value(*r._from_step_key, 0)
                                             : std::max<qint64>(r.from_step_id, 0);
        const qint64 to =
            r._to_step_key ? new_ids.value(*r._to_step_key, 0) : std::max<qint64>(r.to_step_id, 0);
        // A rule with an unresolved end is dropped and does not make the save fail.
        if (from == 0 || to == 0) continue;
        WorkflowStepReturnRule row = r;
        row.template_id = template_id;
        row.from_step_id = from;
        row.to_step_id = to;
        WorkflowReturnRuleRepo::insert(db, row);
    }
    // Clears the flag on the other templates in the same transaction, so that making this one the
    // default never leaves a second default behind. Saving a template that is not the default
    // leaves the others untouched.
    if (b.template_.is_default)
        util::exec(db, QStringLiteral("UPDATE workflow_templates SET is_default = 0 WHERE id != ?"),
                   template_id);
    return template_id;
}

// The common path of save_bundle and duplicate_template, which have tested the permission by then.
// It takes the bundle by value because it fills in rule keys before writing. Each check that fails
// returns at once, so nothing is written until all of them have passed.
SaveResult save_checked(const AppConfig& cfg, WorkflowTemplateBundle b) {
    SaveResult out;
    const bool is_new = b.template_.id == 0;
    // Set before the checks so that a refusal also names the template. A new template has no id in
    // the result until the write has succeeded.
    if (!is_new) out.template_id = b.template_.id;

    // Passing the configuration turns on the lookups of users and departments as well.
    out.validation = validate_bundle(b, &cfg);
    if (!out.validation.ok) {
        out.ok = false;
        out.error_message = QStringLiteral("設定内容にエラーがあります。");
        return out;
    }
    // A stored template is left out of the search, or saving it again with its key unchanged would
    // count as a duplicate.
    if (WorkflowTemplateRepo::exists_by_key(
            cfg, b.template_.template_key,
            is_new ? std::nullopt : std::optional<qint64>(b.template_.id))) {
        out.validation.add_error(QStringLiteral("template_key_duplicate"),
                                 QStringLiteral("テンプレートキー '%1' は既に使われています。")
                                     .arg(b.template_.template_key));
        out.ok = false;
        out.error_message = QStringLiteral("テンプレートキーが重複しています。");
        return out;
    }

    // Turns rule ends given by id into step keys, because write_bundle gives every step a new id.
    // With step 12 as "review" and step 10 as "draft", a rule from 12 to 10 becomes review to
    // draft and survives the save. An end that already has a key keeps it.
    for (WorkflowStepReturnRule& r : b.return_rules) {
        for (const WorkflowStep& s : b.steps) {
            // An unsaved step has no id a rule could refer to; comparing 0 with an unset end would
            // bind the rule to the wrong step.
            if (s.id <= 0) continue;
            if (!r._from_step_key && s.id == r.from_step_id) r._from_step_key = s.step_key;
            if (!r._to_step_key && s.id == r.to_step_id) r._to_step_key = s.step_key;
        }
    }

    if (!is_new) {
        const TemplateUsageInfo usage = get_template_usage(cfg, b.template_.id);
        // All findings are collected into one message, so the user sees every blocking change at
        // once. This check concerns running cases; write_bundle tests removed steps again within
        // its transaction, for cases in any state.
        const QStringList findings =
            usage.is_in_use() ? destructive_findings(usage, b.steps) : QStringList();
        if (!findings.isEmpty()) {
            const QString message =
                QStringLiteral(
                    "このフローは進行中案件 %1 件で使用されています。次の変更は既存案件を壊すため"
                    "保存できません:\n")
                    .arg(usage.active_case_count) +
                findings.join(QLatin1Char('\n')) +
                QStringLiteral(
                    "\n\n営業責任者承認などの新しいステップを追加したい場合は、ヘッダの『複製』ボタ"
                    "ン"
                    "で既存フローを複製し、複製先で編集して『既定にする』を押してください。以後の新"
                    "規"
                    "案件は新フローを使い、既存案件は旧フローのまま進行できます。");
            out.validation.add_error(QStringLiteral("runtime_destructive_change"), message);
            out.ok = false;
            out.error_message = message;
            return out;
        }
    }

    try {
        // The id is assigned only when the transaction has succeeded. After an exception the
        // result keeps the id it had, which is none for a new template.
        out.template_id =
            intake::with_retry(cfg, [&](Connection& db) { return write_bundle(db, b, is_new); });
    } catch (const StepRemovedRefusal& refusal) {
        out.validation.add_error(QStringLiteral("runtime_step_removed"), refusal.message);
        out.ok = false;
        out.error_message = refusal.message;
        return out;
    } catch (const std::exception& e) {
        qCCritical(lcTemplateService).noquote()
            << QStringLiteral("ワークフローテンプレート保存エラー\n%1").arg(util::error_text(e));
        out.ok = false;
        out.error_message = QStringLiteral("保存に失敗しました: ") + util::error_text(e);
        return out;
    }
    return out;
}

// A refusal made before any check has run, so the validation part holds no issues and the message
// alone gives the reason.
SaveResult refused_save(std::optional<qint64> template_id, const QString& message) {
    SaveResult out;
    out.ok = false;
    out.template_id = template_id;
    out.error_message = message;
    return out;
}

// Tries the base itself, then base_2 up to base_99, and takes the first key not in use. The last
// resort after that is not looked up here; if it is taken too, the duplicate check in save_checked
// refuses the copy.
QString unique_key(const AppConfig& cfg, const QString& base) {
    if (!WorkflowTemplateRepo::exists_by_key(cfg, base)) return base;
    for (int n = 2; n <= 99; ++n) {
        const QString candidate = QStringLiteral("%1_%2").arg(base).arg(n);
        if (!WorkflowTemplateRepo::exists_by_key(cfg, candidate)) return candidate;
    }
    // A stable hash, so the same base gives the same last resort on every computer.
    const QByteArray digest =
        QCryptographicHash::hash(base.toUtf8(), QCryptographicHash::Sha256).left(4);
    // Reads the four bytes as one number, highest byte first: 01 02 03 04 gives 16909060 and the
    // suffix 9060. The cast to quint8 is needed because char may be signed, and a byte of 80 or
    // more would then overwrite the higher bits.
    quint32 n = 0;
    for (const char c : digest) n = (n << 8) | static_cast<quint8>(c);
    return QStringLiteral("%1_%2").arg(base).arg(n % 10000);
}

}  // namespace

// ---- validation and preview

ValidationResult validate_bundle(const WorkflowTemplateBundle& bundle, const AppConfig* cfg) {
    // Gathers every issue it can find and does not stop at the first, so the user can correct them
    // together. Without a configuration the lookups of users and departments are skipped and the
    // result depends on the bundle alone.
    ValidationResult v;
    const WorkflowTemplate& t = bundle.template_;
    if (blank(t.name))
        v.add_error(QStringLiteral("template_name_empty"),
                    QStringLiteral("テンプレート名が未入力です。"));
    if (blank(t.template_key))
        v.add_error(QStringLiteral("template_key_empty"),
                    QStringLiteral("テンプレートキーが未入力です。"));
    else if (!key_ok(t.template_key))
        v.add_error(
            QStringLiteral("template_key_invalid"),
            QStringLiteral("テンプレートキーには英数字・ハイフン・アンダースコアのみ使えます。"));
    if (bundle.steps.empty()) {
        v.add_error(QStringLiteral("no_steps"),
                    QStringLiteral("ステップが 1 件も設定されていません。"));
        // The only early end: the checks below read the first step and would have nothing to look
        // at.
        return v;
    }

    const std::vector<WorkflowStep> steps = steps_in_order(bundle.steps);
    std::optional<Directory> dir;
    if (cfg) dir.emplace(Directory{*cfg, std::nullopt});
    QSet<int> orders;
    QSet<QString> keys;
    for (const WorkflowStep& s : steps) {
        const std::optional<qint64> sid = id_of(s);
        const QString& name = s.step_name;
        if (blank(name))
            v.add_error(QStringLiteral("step_name_empty"),
                        QStringLiteral("ステップ（順番 %1）の名称が未入力です。").arg(s.step_order),
                        sid, s.step_key);
        if (blank(s.step_key))
            v.add_error(QStringLiteral("step_key_empty"),
                        QStringLiteral("ステップ「%1」の識別子が未入力です。")
                            .arg(name.isEmpty() ? QString::number(s.step_order) : name),
                        sid, s.step_key);
        else if (!key_ok(s.step_key))
            v.add_error(
                QStringLiteral("step_key_invalid"),
                QStringLiteral("ステップ「%1」の識別子に使えない文字が含まれています。").arg(name),
                sid, s.step_key);
        // The first step with an order passes and each later one with the same order is reported:
        // orders 1, 2, 2 give one error. The duplicate key check below works the same way.
        if (orders.contains(s.step_order))
            v.add_error(QStringLiteral("step_order_duplicate"),
                        QStringLiteral("ステップ順 %1 が重複しています。").arg(s.step_order), sid,
                        s.step_key);
        orders.insert(s.step_order);
        // Blank keys have been reported above; comparing them too would add a misleading duplicate
        // error for the second one.
        if (!blank(s.step_key)) {
            if (keys.contains(s.step_key))
                v.add_error(
                    QStringLiteral("step_key_duplicate"),
                    QStringLiteral("ステップ識別子 '%1' が重複しています。").arg(s.step_key), sid,
                    s.step_key);
            keys.insert(s.step_key);
        }
        if (!StepType::is_valid(s.step_type))
            v.add_error(QStringLiteral("step_type_invalid"),
                        QStringLiteral("ステップ「%1」の種別が不正です。").arg(name), sid,
                        s.step_key);
        check_name_type_drift(s, v);
        if (!AssigneeType::is_valid(s.assignee_type))
            v.add_error(QStringLiteral("assignee_type_invalid"),
                        QStringLiteral("ステップ「%1」の担当種別が不正です。").arg(name), sid,
                        s.step_key);
        // A dynamic step needs no assignee value, so one left over from an earlier setting is
        // neither required nor checked. Other types need a value first, and only then is it worth
        // looking up.
        if (s.assignee_type == AssigneeType::DYNAMIC) {
            warn_dynamic(s, v);
        } else if (blank(s.assignee_value)) {
            v.add_error(QStringLiteral("assignee_value_empty"),
                        QStringLiteral("ステップ「%1」の担当者が未設定です。").arg(name), sid,
                        s.step_key);
        } else if (dir) {
            check_assignee_exists(s, *dir, v);
        }
    }

    // Exactly one final approval step is required. None and several are separate errors, and the
    // check of what follows it makes sense only when there is exactly one.
    std::vector<size_t> finals;
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].step_type == StepType::FINAL_APPROVAL) finals.push_back(i);
    if (finals.empty()) {
        v.add_error(QStringLiteral("missing_final_step"),
                    QStringLiteral("最終決裁ステップ（種別: 最終決裁）が設定されていません。"));
    } else if (finals.size() > 1) {
        v.add_error(
            QStringLiteral("multiple_final_steps"),
            QStringLiteral("最終決裁ステップ（種別: 最終決裁）は 1 つだけ設定してください。"));
    } else {
        const int final_order = steps[finals.front()].step_order;
        QStringList later;
        // Audit steps may follow the final approval. With the final step at order 3, a review at 4
        // is named in the warning and an audit at 4 is not.
        for (const WorkflowStep& s : steps)
            if (s.step_order > final_order && s.step_type != StepType::AUDIT) later << s.step_name;
        if (!later.isEmpty())
            v.add_warning(
                QStringLiteral("steps_after_final"),
                QStringLiteral(
                    "最終決裁ステップの後にステップが存在します: %1。最終決裁後は監査記録のみを"
                    "置くことを推奨します。")
                    .arg(later.join(QStringLiteral(", "))));
    }
    if (steps.front().step_type != StepType::DRAFT)
        v.add_warning(QStringLiteral("first_step_not_draft"),
                      QStringLiteral("最初のステップ「%1」が起案種別ではありません。")
                          .arg(steps.front().step_name),
                      id_of(steps.front()), steps.front().step_key);

    for (const WorkflowStepReturnRule& r : bundle.return_rules) {
        // A rule whose ends are not both found among the steps is passed over without an issue.
        const auto ends = resolve_rule(steps, r);
        if (!ends) continue;
        const WorkflowStep& from = steps[ends->first];
        const WorkflowStep& to = steps[ends->second];
        // The tests form a chain, so a rule gets at most one error. A step's template is compared
        // only when both ends have one, because new steps carry 0. Equal order counts as forward:
        // only a target with a strictly lower step_order may be returned to. Rules that are not
        // allowed are tested as well.
        if (from.step_key == to.step_key)
            v.add_error(QStringLiteral("return_rule_self_loop"),
                        QStringLiteral("「%1」から自分自身への差戻しは設定できません。")
                            .arg(from.step_name));
        else if (from.template_id != 0 && to.template_id != 0 &&
                 (from.template_id != t.id || to.template_id != t.id))
            v.add_error(QStringLiteral("return_rule_cross_template"),
                        QStringLiteral("差戻ルールが他テンプレートのステップを参照しています。"));
        else if (to.step_order >= from.step_order)
            v.add_error(
                QStringLiteral("return_rule_future"),
                QStringLiteral(
                    "「%1」から「%2」へは差し戻せません（上位・同等ステップへの差戻しは禁止）。")
                    .arg(from.step_name, to.step_name));
    }
    return v;
}

// Builds two sentences on two lines: the path of the steps in order, then which steps can be
// returned to which. It reads only the bundle, so it also works on unsaved edits.
QString generate_preview(const WorkflowTemplateBundle& bundle) {
    const std::vector<WorkflowStep> steps = steps_in_order(bundle.steps);
    if (steps.empty()) return QStringLiteral("このテンプレートにはステップが設定されていません。");

    QStringList parts;
    for (const WorkflowStep& s : steps) {
        QString text;
        if (s.step_type == StepType::APPROVAL)
            text = QStringLiteral("[途中承認] ");
        else if (s.step_type == StepType::FINAL_APPROVAL)
            text = QStringLiteral("[最終決裁] ");
        text += s.step_name;
        const QString label = assignee_label(s);
        if (!label.isEmpty()) text += QStringLiteral("（") + label + QStringLiteral("）");
        parts << text;
    }
    const QString first = QStringLiteral("このフローでは、案件は「") +
                          parts.join(QStringLiteral(" → ")) + QStringLiteral("」の順に進みます。");

    // For each step, by its index, the indexes of the steps it may return to. Rules that are
    // switched off or cannot be resolved are left out, and a repeated rule is listed once.
    std::vector<std::vector<size_t>> targets(steps.size());
    for (const WorkflowStepReturnRule& r : bundle.return_rules) {
        if (!r.allowed_flag) continue;
        const auto ends = resolve_rule(steps, r);
        if (!ends) continue;
        std::vector<size_t>& list = targets[ends->first];
        if (std::find(list.begin(), list.end(), ends->second) == list.end())
            list.push_back(ends->second);
    }
    QStringList descriptions;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (targets[i].empty()) continue;
        std::vector<size_t> to = targets[i];
        std::stable_sort(to.begin(), to.end());  // indexes follow step_order
        QStringList names;
        for (size_t j : to) names << steps[j].step_name;
        descriptions << QStringLiteral("%1は %2 へ差戻し可能")
                            .arg(steps[i].step_name, names.join(QStringLiteral("・")));
    }
    QString second;
    if (descriptions.isEmpty()) {
        second = QStringLiteral("差戻しは設定されていません。");
    } else {
        // At most three source steps are spelled out and the rest are counted: with five, three
        // are shown followed by 他2件.
        second = QStringLiteral("差戻し: ") + descriptions.mid(0, 3).join(QStringLiteral("、"));
        if (descriptions.size() > 3)
            second += QStringLiteral("、他%1件").arg(descriptions.size() - 3);
        second += QStringLiteral("。");
    }
    return first + QLatin1Char('\n') + second;
}

std::vector<Choice> list_role_choices() {
    std::vector<Choice> out;
    // The first part of a choice is the code kept as assignee_value, the second the label shown.
    // The codes come from the same list that check_assignee_exists tests against.
    for (const QString& code : access::RoleCode::BUSINESS_ROLES)
        out.emplace_back(code, access::RoleCode::label(code));
    return out;
}

std::vector<Choice> list_user_choices(const AppConfig& cfg) {
    std::vector<Choice> out;
    try {
        for (const access::User& u : access::UserRepo::list_all(cfg)) {
            if (!u.is_active) continue;
            const QString shown = u.display_name.isEmpty() ? u.login_id : u.display_name;
            // The id is given as text because assignee_value is text; check_assignee_exists turns
            // it back into a number.
            out.emplace_back(QString::number(u.id),
                             QStringLiteral("%1 (%2)").arg(shown, u.login_id));
        }
    } catch (const std::exception& e) {
        qCCritical(lcTemplateService).noquote()
            << QStringLiteral("list_user_choices: failed to load users\n%1")
                   .arg(util::error_text(e));
        // A failure gives an empty list, never part of one, and the cause is found in the log.
        return {};
    }
    return out;
}

std::vector<Choice> list_department_choices(const AppConfig& cfg) {
    std::vector<Choice> out;
    try {
        // Only active departments are offered, while validation reads the full list so that it can
        // name a department disabled since it was chosen.
        for (const access::Department& d : access::DepartmentRepo::list_active(cfg))
            out.emplace_back(d.department_code,
                             QStringLiteral("%1 (%2)").arg(d.department_name, d.department_code));
    } catch (const std::exception& e) {
        qCCritical(lcTemplateService).noquote()
            << QStringLiteral("list_department_choices: failed to load departments\n%1")
                   .arg(util::error_text(e));
        return {};
    }
    return out;
}

// Selects by order alone: the bundle's return rules are not consulted. From order 3 among 1, 2, 3,
// 4 the candidates are 1 and 2, which are the targets validate_bundle accepts; steps of equal
// order are left out.
std::vector<WorkflowStep> get_return_candidates_from_bundle(const WorkflowTemplateBundle& bundle,
                                                            const WorkflowStep& step) {
    std::vector<WorkflowStep> out;
    for (const WorkflowStep& s : steps_in_order(bundle.steps))
        if (s.step_order < step.step_order) out.push_back(s);
    return out;
}

// ---- usage and writes

TemplateUsageInfo get_template_usage(const AppConfig& cfg, std::optional<qint64> template_id) {
    TemplateUsageInfo info;
    // A template without an id has not been stored, so no case can be using it.
    if (!template_id || *template_id <= 0) return info;
    std::vector<StepUsageEntry> entries;
    try {
        entries = CaseWorkflowInstanceRepo::list_step_usage_by_template(cfg, *template_id,
                                                                        RUNNING_STATES);
    } catch (const std::exception& e) {
        qCWarning(lcTemplateService).noquote()
            << QStringLiteral(
                   "get_template_usage: list_step_usage_by_template failed (template_id=%1)\n%2")
                   .arg(*template_id)
                   .arg(util::error_text(e));
        return TemplateUsageInfo{};
    }
    // Counts every running instance, including one without a step key, which then adds nothing to
    // the keys or the snapshot. Two cases on "review" and one on "draft" give a count of 3 and two
    // keys.
    info.active_case_count = static_cast<int>(entries.size());
    for (const StepUsageEntry& e : entries) {
        if (e.step_key.isEmpty()) continue;
        if (!info.active_step_keys.contains(e.step_key)) info.active_step_keys << e.step_key;
        // The step as it is stored now, kept by key for destructive_findings to compare with the
        // new bundle. Cases on the same key write the same entry again.
        info.snapshot.insert(
            e.step_key, StepSnapshot{e.step_name.isEmpty() ? e.step_key : e.step_name, e.step_type,
                                     e.assignee_type, e.assignee_value});
    }
    return info;
}

SaveResult save_bundle(const AppConfig& cfg, const WorkflowTemplateBundle& bundle) {
    // Id 0 stands for a template not yet stored, so a refused save of one reports no id.
    const std::optional<qint64> id =
        bundle.template_.id == 0 ? std::nullopt : std::optional<qint64>(bundle.template_.id);
    if (const auto refusal = admin_refusal(cfg, ACTION_SAVE)) return refused_save(id, *refusal);
    return save_checked(cfg, bundle);
}

SaveResult duplicate_template(const AppConfig& cfg, qint64 template_id,
                              const std::optional<QString>& new_name,
                              const std::optional<QString>& new_key) {
    if (const auto refusal = admin_refusal(cfg, ACTION_DUPLICATE))
        return refused_save(std::nullopt, *refusal);
    // Copies the stored template, not edits the user may have open.
    const std::optional<WorkflowTemplateBundle> source = load_template_bundle(cfg, template_id);
    if (!source) {
        SaveResult out;
        out.ok = false;
        out.validation.add_error(QStringLiteral("template_not_found"),
                                 QStringLiteral("コピー元テンプレートが見つかりません。"));
        out.error_message = QStringLiteral("コピー元が存在しません。");
        return out;
    }

    WorkflowTemplateBundle copy;
    copy.template_.id = 0;
    // A key given by the caller is used unchanged, and save_checked refuses it if it is taken.
    // Otherwise "sales" becomes "sales_copy", then "sales_copy_2" if that exists.
    copy.template_.template_key =
        new_key && !new_key->isEmpty()
            ? *new_key
            : unique_key(cfg, source->template_.template_key + QStringLiteral("_copy"));
    copy.template_.name = new_name && !new_name->isEmpty()
                              ? *new_name
                              : source->template_.name + QStringLiteral(" のコピー");
    copy.template_.description = source->template_.description;
    // With is_default false, write_bundle leaves the present default alone. The copy is active
    // even when its source is not.
    copy.template_.is_default = false;
    copy.template_.is_active = true;
    copy.template_.version = 1;

    // The source rules name their ends by id, and the copied steps lose theirs below, so the keys
    // are remembered here to rebuild the rules.
    QHash<qint64, QString> key_of;
    for (WorkflowStep s : steps_in_order(source->steps)) {
        key_of.insert(s.id, s.step_key);
        // Clearing both ids makes the step new. If the source's template_id stayed,
        // validate_bundle would report the copied rules as reaching into another template.
        s.id = 0;
        s.template_id = 0;
        s.created_at.reset();
        s.updated_at.reset();
        copy.steps.push_back(s);
    }
    for (const WorkflowStepReturnRule& r : source->return_rules) {
        // Rules that are switched off are not carried over, nor are those with an end outside the
        // source's steps.
        if (!r.allowed_flag || !key_of.contains(r.from_step_id) || !key_of.contains(r.to_step_id))
            continue;
        WorkflowStepReturnRule rule;
        rule.allowed_flag = r.allowed_flag;
        rule._from_step_key = key_of.value(r.from_step_id);
        rule._to_step_key = key_of.value(r.to_step_id);
        copy.return_rules.push_back(rule);
    }
    // Goes to save_checked directly, because the permission has been tested above under the action
    // name for duplicating.
    return save_checked(cfg, copy);
}

// False stands for a refusal as well as a failed delete; a database error leaves its cause in the
// log.
bool delete_template(const AppConfig& cfg, qint64 template_id) {
    if (admin_refusal(cfg, ACTION_DELETE)) return false;
    try {
        intake::with_retry(cfg,
                           [&](Connection& db) { WorkflowTemplateRepo::delete_(db, template_id); });
        return true;
    } catch (const std::exception& e) {
        qCCritical(lcTemplateService).noquote()
            << QStringLiteral("テンプレート削除エラー\n%1").arg(util::error_text(e));
        return false;
    }
}

// Makes the template the default and then points the automatic attachment at it. The result tells
// only whether the first write succeeded.
bool set_default_template(const AppConfig& cfg, qint64 template_id) {
    if (admin_refusal(cfg, ACTION_SET_DEFAULT)) return false;
    try {
        WorkflowTemplateRepo::set_default(cfg, template_id);
    } catch (const std::exception& e) {
        qCCritical(lcTemplateService).noquote()
            << QStringLiteral("既定テンプレート設定エラー\n%1").arg(util::error_text(e));
        return false;
    }
    // The default is already stored by now, so a failure of this second write is logged as a
    // warning and the call still reports success.
    try {
        RuntimeSettingsChange change;
        // Switches automatic attachment on even if it was off before, with this template as the
        // one to attach.
        change.auto_attach_enabled = true;
        change.auto_attach_template_id = template_id;
        WorkflowRuntimeSettingsRepo::update(cfg, change);
    } catch (const std::exception& e) {
        qCWarning(lcTemplateService).noquote()
            << QStringLiteral("set_default_template: auto_attach 同期に失敗 (template_id=%1)\n%2")
                   .arg(template_id)
                   .arg(util::error_text(e));
    }
    return true;
}

}  // namespace varrow::workflow
