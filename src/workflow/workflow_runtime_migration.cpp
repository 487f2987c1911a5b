/*
 * Creates the tables behind workflow instances on SQLite and brings a database made earlier up to
 * date. Tables, indexes and the first settings row are made in one with_retry call; the
 * authority_mode column is added afterwards on a connection of its own, so trouble there leaves
 * the finished tables in place. A repeated run keeps existing tables and rows as they are. The new
 * tables refer to requests, users, workflow_templates and workflow_steps, which this code does not
 * create.
 */
#include "workflow/workflow_runtime_migration.h"

#include <QLoggingCategory>
#include <memory>

#include "intake/db.h"
#include "util/errors.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcWorkflowRuntimeMigration, "workflow_runtime_migration")

namespace varrow::workflow {

namespace {

// IF NOT EXISTS leaves an existing table untouched, so a column added to a CREATE here never
// reaches an older database; it needs its own ALTER TABLE, as authority_mode has. UNIQUE on
// case_id allows one instance per case, whatever its status. The step and actor ids of the log
// carry no REFERENCES, so a log row does not hold back the deletion of a step.
const char* const DDL[] = {
    "CREATE TABLE IF NOT EXISTS workflow_runtime_settings ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " auto_attach_enabled INTEGER NOT NULL DEFAULT 0,"
    " auto_attach_template_id INTEGER REFERENCES workflow_templates(id),"
    " updated_by INTEGER REFERENCES users(id),"
    " updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')))",
    "CREATE TABLE IF NOT EXISTS case_workflow_instances ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " case_id INTEGER NOT NULL UNIQUE REFERENCES requests(id),"
    " template_id INTEGER NOT NULL REFERENCES workflow_templates(id),"
    " current_step_id INTEGER REFERENCES workflow_steps(id),"
    " status TEXT NOT NULL DEFAULT 'in_progress',"
    " started_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
    " completed_at TEXT,"
    " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
    " updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX IF NOT EXISTS idx_case_workflow_instances_case"
    " ON case_workflow_instances(case_id)",
    "CREATE INDEX IF NOT EXISTS idx_case_workflow_instances_template"
    " ON case_workflow_instances(template_id)",
    "CREATE INDEX IF NOT EXISTS idx_case_workflow_instances_status"
    " ON case_workflow_instances(status)",
    "CREATE TABLE IF NOT EXISTS case_workflow_logs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " workflow_instance_id INTEGER NOT NULL REFERENCES case_workflow_instances(id),"
    " case_id INTEGER NOT NULL REFERENCES requests(id),"
    " action_type TEXT NOT NULL,"
    " from_step_id INTEGER,"
    " to_step_id INTEGER,"
    " actor_user_id INTEGER,"
    " actor_role TEXT NOT NULL DEFAULT '',"
    " comment TEXT NOT NULL DEFAULT '',"
    " metadata_json TEXT NOT NULL DEFAULT '{}',"
    " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')))",
    "CREATE INDEX IF NOT EXISTS idx_case_workflow_logs_instance"
    " ON case_workflow_logs(workflow_instance_id)",
    "CREATE INDEX IF NOT EXISTS idx_case_workflow_logs_case ON case_workflow_logs(case_id)",
    "CREATE INDEX IF NOT EXISTS idx_case_workflow_logs_action ON case_workflow_logs(action_type)",
};

// SQLite has no ADD COLUMN IF NOT EXISTS, so the ALTER simply runs and a duplicate-column error
// counts as already done. The constant default is required for a NOT NULL column added to a table
// with rows, and gives those rows 'off'.
void add_authority_mode_column(const intake::AppConfig& cfg) {
    std::unique_ptr<intake::Connection> db;
    try {
        db = intake::get_connection(cfg);
    } catch (const std::exception&) {
        qCDebug(lcWorkflowRuntimeMigration).noquote()
            << QStringLiteral("authority_mode カラムマイグレーション スキップ");
        return;
    }
    try {
        db->exec(
            "ALTER TABLE workflow_runtime_settings ADD COLUMN authority_mode TEXT NOT NULL "
            "DEFAULT 'off'");
        qCInfo(lcWorkflowRuntimeMigration).noquote() << QStringLiteral(
            "workflow runtime migrate: ALTER TABLE workflow_runtime_settings "
            "ADD COLUMN authority_mode");
    } catch (const std::exception& e) {
        // From the second run on this error is the normal outcome, so only other failures are
        // worth a warning.
        if (!intake::is_duplicate_column_error(e))
            qCWarning(lcWorkflowRuntimeMigration).noquote()
                << QStringLiteral("authority_mode カラム追加失敗: %1").arg(util::error_text(e));
    }
}

}  // namespace

void run_workflow_runtime_migration(const intake::AppConfig& cfg) {
    intake::with_retry(cfg, [](intake::Connection& db) {
        for (const char* sql : DDL) db.exec(sql);
        // The settings repository only ever updates, so without this row a change would have
        // nothing to land on. Testing for any row keeps settings that were saved before.
        if (!util::scalar(db, QStringLiteral("SELECT 1 FROM workflow_runtime_settings LIMIT 1"))) {
            db.exec(
                "INSERT INTO workflow_runtime_settings (auto_attach_enabled, "
                "auto_attach_template_id) VALUES (0, NULL)");
            qCInfo(lcWorkflowRuntimeMigration).noquote()
                << QStringLiteral("workflow_runtime_settings 既定行投入 (auto_attach_enabled=0)");
        }
    });
    // Comes after the tables because the ALTER needs workflow_runtime_settings to exist. New
    // databases get the column here too, since the CREATE above leaves it out.
    add_authority_mode_column(cfg);
    qCInfo(lcWorkflowRuntimeMigration).noquote()
        << QStringLiteral("workflow runtime テーブル作成/確認完了");
}

}  // namespace varrow::workflow
