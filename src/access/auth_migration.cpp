/*
 * Creates the access tables, seeds roles and first approval settings, adds later columns to
 * existing tables, then hands over to the workflow migrations. Each step checks for or tolerates
 * what is already there, so the whole sequence can run again on a migrated database. The order
 * matters: the role seeds and the job_title column need the tables created first. The column
 * additions swallow and log their failures, while an exception that leaves any other step ends the
 * run before the steps after it.
 */
#include "access/auth_migration.h"

#include <QLoggingCategory>

#include "access/auth_models.h"
#include "intake/db.h"
#include "util/sql.h"
#include "workflow/workflow_migration.h"
#include "workflow/workflow_runtime_migration.h"

Q_LOGGING_CATEGORY(lcAuthMigration, "auth_migration")

namespace varrow::access {

namespace {

// IF NOT EXISTS leaves an existing table exactly as it is, so a column added to this text reaches
// new databases only. Existing ones need their own ALTER TABLE step, as job_title has.
const char* const AUTH_TABLES_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    login_id TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL,
    email TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    password_salt TEXT NOT NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    force_password_change INTEGER NOT NULL DEFAULT 1,
    last_login_at TEXT,
    failed_login_count INTEGER NOT NULL DEFAULT 0,
    locked_until TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS departments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    department_code TEXT NOT NULL UNIQUE,
    department_name TEXT NOT NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE TABLE IF NOT EXISTS roles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    role_code TEXT NOT NULL UNIQUE,
    role_name TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS user_roles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    role_id INTEGER NOT NULL REFERENCES roles(id),
    department_id INTEGER REFERENCES departments(id),
    is_primary INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    UNIQUE(user_id, role_id, department_id)
);
CREATE INDEX IF NOT EXISTS idx_user_roles_user ON user_roles(user_id);
CREATE TABLE IF NOT EXISTS auth_audit_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER REFERENCES users(id),
    event_type TEXT NOT NULL,
    event_detail_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX IF NOT EXISTS idx_auth_audit_user ON auth_audit_logs(user_id);
CREATE INDEX IF NOT EXISTS idx_auth_audit_event ON auth_audit_logs(event_type);
)SQL";

// The first row is inserted with just two of these columns, so the defaults here decide the rest:
// manual approver assignment, legal manager required, and no approver or updater.
const char* const APPROVAL_SETTINGS_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS approval_settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    operation_mode TEXT NOT NULL DEFAULT 'standard',
    approval_flow_type TEXT NOT NULL DEFAULT 'full',
    approver_assign_mode TEXT NOT NULL DEFAULT 'manual',
    default_approver_id INTEGER REFERENCES users(id),
    require_legal_manager INTEGER NOT NULL DEFAULT 1,
    updated_by INTEGER REFERENCES users(id),
    updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
)
)SQL";

// The visibility columns of requests; identifiers from code only.
const char* const REQUEST_COLUMNS[] = {"requester_user_id", "owner_department_id",
                                       "assigned_legal_user_id", "assigned_approver_user_id"};

// These steps never raise: an unreadable column list just means every addition is tried.
QStringList columns_or_none(intake::Connection& db, const QString& table) {
    try {
        return intake::table_columns(db, table);
    } catch (const std::exception&) {
        return {};
    }
}

// Best effort: a column that cannot be added is logged and the rest are still tried.
void add_request_columns(const intake::AppConfig& cfg) {
    // Opened outside with_retry: if no connection can be had, the step is skipped with a debug
    // message and the migration goes on.
    std::unique_ptr<intake::Connection> db;
    try {
        db = intake::get_connection(cfg);
    } catch (const std::exception&) {
        qCDebug(lcAuthMigration).noquote()
            << QStringLiteral("auth visibility column migration スキップ");
        return;
    }
    const QString table = QStringLiteral("requests");
    const QStringList existing = columns_or_none(*db, table);
    for (const char* name : REQUEST_COLUMNS) {
        const QString column = QString::fromLatin1(name);
        // Skipping columns already present keeps a repeated run from issuing ALTER statements that
        // must fail, since SQLite has no IF NOT EXISTS for ADD COLUMN.
        if (existing.contains(column)) continue;
        try {
            // Table and column names cannot be bound as SQL parameters, so they are put into the
            // text; both come from constants in this file. The columns have no default, so
            // existing requests hold NULL in them.
            db->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER")
                         .arg(table, column)
                         .toStdString());
            qCInfo(lcAuthMigration).noquote()
                << QStringLiteral("auth migrate: ALTER TABLE %1 ADD COLUMN %2").arg(table, column);
        } catch (const std::exception& e) {
            // A duplicate means the column is there after all, because the column list could not
            // be read or another connection added it after the list was taken. That is the wanted
            // result, so it is not logged.
            if (util::is_duplicate_column_error(e)) continue;
            qCWarning(lcAuthMigration).noquote()
                << QStringLiteral("auth migrate: ALTER TABLE %1 ADD COLUMN %2 failed: %3")
                       .arg(table, column, util::error_text(e));
        }
    }
}

void add_job_title(const intake::AppConfig& cfg) {
    std::unique_ptr<intake::Connection> db;
    try {
        db = intake::get_connection(cfg);
    } catch (const std::exception&) {
        qCDebug(lcAuthMigration).noquote()
            << QStringLiteral("auth job_title column migration スキップ");
        return;
    }
    // An unreadable column list comes back empty, so the ALTER is then tried and a duplicate error
    // is accepted below.
    if (columns_or_none(*db, QStringLiteral("users")).contains(QStringLiteral("job_title"))) return;
    try {
        // SQLite refuses to add a NOT NULL column without a non-null default, so the default is
        // required here; existing users get an empty title.
        db->exec("ALTER TABLE users ADD COLUMN job_title TEXT NOT NULL DEFAULT ''");
        qCInfo(lcAuthMigration).noquote()
            << QStringLiteral("auth migrate: ALTER TABLE users ADD COLUMN job_title");
    } catch (const std::exception& e) {
        if (util::is_duplicate_column_error(e)) return;
        qCWarning(lcAuthMigration).noquote()
            << QStringLiteral("auth migrate: ALTER TABLE users ADD COLUMN job_title failed: %1")
                   .arg(util::error_text(e));
    }
}

}  // namespace

void run_auth_migration(const intake::AppConfig& cfg) {
    // Must come first: the seeds go into roles, and job_title is added to users.
    intake::with_retry(cfg, [](intake::Connection& db) { db.exec(AUTH_TABLES_SQL); });
    qCInfo(lcAuthMigration).noquote() << QStringLiteral("認証テーブル作成/確認完了");

    // INSERT OR IGNORE relies on role_code being UNIQUE: on a second run each of the codes
    // conflicts and its row is left alone. A changed label in LABELS therefore does not reach a
    // database that is already seeded.
    intake::with_retry(cfg, [](intake::Connection& db) {
        // An existing row keeps its name, even one an administrator edited.
        for (const auto& [code, label] : RoleCode::LABELS)
            util::exec(
                db,
                QStringLiteral("INSERT OR IGNORE INTO roles (role_code, role_name) VALUES (?, ?)"),
                code, label);
    });
    qCInfo(lcAuthMigration).noquote() << QStringLiteral("roles シード完了");

    // The requests table is not created by the statements above. If it is missing, the failed
    // additions are logged as warnings and the run continues.
    add_request_columns(cfg);

    intake::with_retry(cfg, [&](intake::Connection& db) {
        db.exec(APPROVAL_SETTINGS_SQL);
        // Any existing row ends this step, so single_legal_mode only shapes the first row.
        // Changing the configuration later does not alter stored settings.
        if (util::scalar(db, QStringLiteral("SELECT 1 FROM approval_settings LIMIT 1"))) return;
        const bool single = cfg.single_legal_mode;
        // With single_legal_mode on, the row starts as "single_legal" and "manager_only";
        // otherwise as "standard" and "full". Leaving updated_by NULL marks settings that no
        // administrator has saved yet.
        util::exec(
            db,
            QStringLiteral("INSERT INTO approval_settings (operation_mode, approval_flow_type) "
                           "VALUES (?, ?)"),
            single ? OperationMode::SINGLE_LEGAL : OperationMode::STANDARD,
            single ? ApprovalFlowType::MANAGER_ONLY : ApprovalFlowType::FULL);
    });
    qCInfo(lcAuthMigration).noquote() << QStringLiteral("承認経路設定テーブル作成/確認完了");

    add_job_title(cfg);

    workflow::run_workflow_migration(cfg);
    workflow::run_workflow_runtime_migration(cfg);

    qCInfo(lcAuthMigration).noquote() << QStringLiteral("認証マイグレーション完了");
}

}  // namespace varrow::access
