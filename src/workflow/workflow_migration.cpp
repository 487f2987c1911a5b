/*
 * Creates the tables for approval-flow templates and fills a database that has no template with
 * one five-step flow. run_workflow_migration executes the DDL in one with_retry call, counts the
 * templates through a read-only call, and only at zero makes a second with_retry call that counts
 * again and seeds. Seeding goes through the repositories in a fixed order, template, steps, return
 * rules, because each later row stores ids returned by the earlier inserts. A later run leaves
 * existing tables and templates as they are.
 */
#include "workflow/workflow_migration.h"

#include <QHash>
#include <QLoggingCategory>

#include "intake/db.h"
#include "util/sql.h"
#include "workflow/workflow_repository.h"

Q_LOGGING_CATEGORY(lcWorkflowMigration, "workflow_migration")

namespace varrow::workflow {

namespace {

// Executed from top to bottom: an index can only be created once its table exists, so each one
// stands after it. IF NOT EXISTS looks at the name alone, so a column added to a CREATE TABLE here
// does not reach a database that already holds that table; that takes a separate ALTER TABLE.
const char* const DDL[] = {
    "CREATE TABLE IF NOT EXISTS workflow_templates ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " template_key TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '',"
    " is_default INTEGER NOT NULL DEFAULT 0,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    " version INTEGER NOT NULL DEFAULT 1,"
    " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
    " updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX IF NOT EXISTS idx_workflow_templates_default ON workflow_templates(is_default)",
    "CREATE INDEX IF NOT EXISTS idx_workflow_templates_active ON workflow_templates(is_active)",
    "CREATE TABLE IF NOT EXISTS workflow_steps ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " template_id INTEGER NOT NULL REFERENCES workflow_templates(id) ON DELETE CASCADE,"
    " step_order INTEGER NOT NULL,"
    " step_key TEXT NOT NULL,"
    " step_name TEXT NOT NULL,"
    " step_type TEXT NOT NULL,"
    " assignee_type TEXT NOT NULL,"
    " assignee_value TEXT NOT NULL DEFAULT '',"
    " required_flag INTEGER NOT NULL DEFAULT 1,"
    " returnable_flag INTEGER NOT NULL DEFAULT 1,"
    " comment_required_flag INTEGER NOT NULL DEFAULT 0,"
    " attachment_required_flag INTEGER NOT NULL DEFAULT 0,"
    " is_final_step INTEGER NOT NULL DEFAULT 0,"
    " is_system_step INTEGER NOT NULL DEFAULT 0,"
    " description TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
    " updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
    " UNIQUE (template_id, step_order),"
    " UNIQUE (template_id, step_key))",
    "CREATE INDEX IF NOT EXISTS idx_workflow_steps_template ON workflow_steps(template_id)",
    "CREATE TABLE IF NOT EXISTS workflow_step_return_rules ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " template_id INTEGER NOT NULL REFERENCES workflow_templates(id) ON DELETE CASCADE,"
    " from_step_id INTEGER NOT NULL REFERENCES workflow_steps(id) ON DELETE CASCADE,"
    " to_step_id INTEGER NOT NULL REFERENCES workflow_steps(id) ON DELETE CASCADE,"
    " allowed_flag INTEGER NOT NULL DEFAULT 1,"
    " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
    " updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
    " UNIQUE (template_id, from_step_id, to_step_id))",
    "CREATE INDEX IF NOT EXISTS idx_workflow_return_rules_template"
    " ON workflow_step_return_rules(template_id)",
    "CREATE INDEX IF NOT EXISTS idx_workflow_return_rules_from"
    " ON workflow_step_return_rules(from_step_id)",
};

// The texts are UTF-8 literals, decoded when the step is built; type refers to a StepType
// constant, which lives as long as the program.
struct SeedStep {
    int order;
    const char* key;
    const char* name;
    const QString& type;
    const char* role;
    bool is_final;
    const char* description;
};

// COUNT(*) yields one row even for an empty table, so the result is dereferenced without a check.
// Inactive templates count too: a database whose templates are all switched off is not seeded.
int template_count(intake::Connection& db) {
    return util::scalar(db, QStringLiteral("SELECT COUNT(*) FROM workflow_templates"))->toInt();
}

// Takes the caller's connection instead of the configuration, so that the recount and all the
// inserts run inside the same with_retry call.
void seed_standard_flow(intake::Connection& db) {
    WorkflowTemplate t;
    t.template_key = QStringLiteral("standard");
    t.name = QStringLiteral("標準フロー");
    t.description = QStringLiteral(
        "起案から監査記録までの一般的な承認フロー。組織に合わせて複製・編集できます。");
    // Can be set without clearing other defaults first, because the caller has just counted zero
    // templates.
    t.is_default = true;
    t.is_active = true;
    t.version = 1;
    const qint64 template_id = WorkflowTemplateRepo::insert(db, t);

    // Orders and keys must not repeat, as the table holds both unique within a template. The final
    // flag sits on step 4, not on the last row: the audit step follows the final decision.
    const SeedStep seed[] = {
        {1, "draft", "起案", StepType::DRAFT, "requester", false, "営業担当が案件を起票します。"},
        {2, "legal_review", "法務確認", StepType::REVIEW, "legal", false,
         "法務担当が内容を精査します。"},
        {3, "legal_manager", "法務責任者承認", StepType::APPROVAL, "legal_manager", false,
         "法務責任者が承認可否を判断します。"},
        {4, "approver", "決裁", StepType::FINAL_APPROVAL, "approver", true,
         "決裁権者が最終決裁を行います。"},
        {5, "audit", "監査記録", StepType::AUDIT, "auditor", false, "監査ログを残します。"},
    };
    // The rules below name their steps by key while the table stores ids, so each id is kept under
    // its key as the step is inserted.
    QHash<QString, qint64> ids;
    for (const SeedStep& s : seed) {
        // Fields not set here keep the struct defaults: required and returnable on; comment,
        // attachment and system step off.
        WorkflowStep step;
        step.template_id = template_id;
        step.step_order = s.order;
        step.step_key = QString::fromUtf8(s.key);
        step.step_name = QString::fromUtf8(s.name);
        step.step_type = s.type;
        step.assignee_type = AssigneeType::ROLE;
        step.assignee_value = QString::fromUtf8(s.role);
        step.is_final_step = s.is_final;
        step.description = QString::fromUtf8(s.description);
        ids.insert(step.step_key, WorkflowStepRepo::insert(db, step));
    }

    // Each pair runs from a later step back to an earlier one. The approver can return to any of
    // the three steps before it; draft and audit have no return.
    const std::pair<const char*, const char*> rules[] = {
        {"legal_review", "draft"},    {"legal_manager", "legal_review"},
        {"legal_manager", "draft"},   {"approver", "legal_manager"},
        {"approver", "legal_review"}, {"approver", "draft"},
    };
    for (const auto& [from, to] : rules) {
        const qint64 from_id = ids.value(QString::fromUtf8(from), 0);
        const qint64 to_id = ids.value(QString::fromUtf8(to), 0);
        // A key missing from the map gives 0, which no saved step has as its id, so a rule naming
        // an unknown step is dropped instead of being inserted with a dangling reference.
        if (from_id == 0 || to_id == 0) continue;
        WorkflowStepReturnRule rule;
        rule.template_id = template_id;
        rule.from_step_id = from_id;
        rule.to_step_id = to_id;
        WorkflowReturnRuleRepo::insert(db, rule);
    }
}

}  // namespace

void run_workflow_migration(const intake::AppConfig& cfg) {
    intake::with_retry(cfg, [](intake::Connection& db) {
        for (const char* sql : DDL) db.exec(sql);
    });
    qCInfo(lcWorkflowMigration).noquote() << QStringLiteral("workflow テーブル作成/確認完了");

    // On a database that already has a template this read is enough, and the second with_retry
    // call is not made.
    const int existing =
        intake::readonly(cfg, [](intake::Connection& db) { return template_count(db); });
    if (existing == 0) {
        // Counted again under the write lock: two computers starting at once seed only once.
        const bool seeded = intake::with_retry(cfg, [](intake::Connection& db) {
            if (template_count(db) > 0) return false;
            seed_standard_flow(db);
            return true;
        });
        // False means another start inserted a template between the two counts; nothing was
        // written here, so nothing is reported.
        if (seeded)
            qCInfo(lcWorkflowMigration).noquote()
                << QStringLiteral("既定テンプレート '標準フロー' を投入しました");
    }
    qCInfo(lcWorkflowMigration).noquote() << QStringLiteral("ワークフローマイグレーション完了");
}

}  // namespace varrow::workflow
