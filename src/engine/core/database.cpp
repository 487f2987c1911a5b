/*
 * Opens the engine's SQLite file, creates its tables and upgrades older files in place. The store
 * is built lazily from the settings and then supplies path, echo flag and lock wait to each
 * Session, which owns one connection and rolls back on destruction if a transaction is still open.
 * Start-up must set the path in the settings before anything calls engine(), since the store
 * copies it once. Creation runs before migration: init_db works as one transaction, while
 * migrate_db uses its own connection and commits statement by statement.
 */
#include "engine/core/database.h"

#include <sqlite3.h>

#include <QLoggingCategory>

#include "engine/core/settings.h"
#include "engine/core/tables.h"
#include "intake/config.h"
#include "util/errors.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcEngineDb, "engine.core.db")
Q_LOGGING_CATEGORY(lcEngineSql, "engine.core.db.sql")
// The start-up lines belong to the start-up's own log.
Q_LOGGING_CATEGORY(lcEngineStartup, "main")

namespace varrow::engine {

namespace {
std::unique_ptr<EngineStore> g_store;
// Copied into the store when engine() builds it, so a change has no effect on a store that already
// exists.
int g_lock_wait_ms = 15000;

// Trace callback that logs each statement as it starts, with the bound values filled in. SQLite
// ignores the return value at present and asks for 0.
int echo_statement(unsigned type, void*, void* stmt, void* text) {
    if (type != SQLITE_TRACE_STMT) return 0;
    const char* raw = static_cast<const char*>(text);
    // Statements run by triggers arrive as comments; the statement itself is enough.
    if (raw && raw[0] == '-' && raw[1] == '-') return 0;
    // sqlite3_expanded_sql returns null when memory runs out or the text would exceed the length
    // limit; the unexpanded text is logged then. The result belongs to the caller and must go to
    // sqlite3_free, which accepts null.
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    qCInfo(lcEngineSql).noquote() << QString::fromUtf8(expanded ? expanded : raw);
    sqlite3_free(expanded);
    return 0;
}

bool table_exists(SQLite::Database& db, const QString& table) {
    return util::scalar(db,
                        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
                        table)
        .has_value();
}
}  // namespace

const EngineStore& engine() {
    if (!g_store) {
        const AppSettings& s = config();
        auto store = std::make_unique<EngineStore>();
        store->db_path = s.db_path;
        store->echo = s.app_env == QLatin1String("development");
        store->lock_wait_ms = g_lock_wait_ms;
        g_store = std::move(store);
    }
    return *g_store;
}

// The lock wait becomes SQLite's busy timeout: a statement that meets a lock retries for up to
// that many milliseconds before it fails. The path is copied, so the session doesn't depend on the
// store staying alive.
Session::Session(const EngineStore& store) : path_(store.db_path) {
    db_ = std::make_unique<SQLite::Database>(
        path_.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX,
        store.lock_wait_ms);
    if (store.echo) sqlite3_trace_v2(db_->getHandle(), SQLITE_TRACE_STMT, echo_statement, nullptr);
}

Session::~Session() {
    // Uses the C call rather than db_->exec because exec throws on failure, and an exception
    // leaving a destructor would end the process.
    if (in_transaction()) sqlite3_exec(db_->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Session::begin() {
    // A nested begin joins the open transaction instead of failing. There is no nesting count, so
    // the first commit ends it for everyone who uses the session.
    if (!in_transaction()) db_->exec("BEGIN IMMEDIATE");
}

void Session::commit() {
    if (in_transaction()) db_->exec("COMMIT");
}

void Session::rollback() {
    if (in_transaction()) db_->exec("ROLLBACK");
}

bool Session::in_transaction() const {
    // SQLite switches autocommit off between BEGIN and the end of the transaction. Asking it
    // directly, rather than keeping a flag, stays right even when SQLite itself rolls back after a
    // serious error.
    return db_ && sqlite3_get_autocommit(db_->getHandle()) == 0;
}

std::unique_ptr<Session> SessionLocal() { return std::make_unique<Session>(engine()); }

void init_db() {
    Session s(engine());
    // Table creation is transactional in SQLite, so if a statement throws, the session's
    // destructor undoes the whole set and no table is left without its indexes.
    s.begin();
    for (const TableDef& t : engine_tables()) {
        // Skips the indexes as well as the table; a table that is already there gets nothing from
        // this loop.
        if (table_exists(s.db(), t.name)) continue;
        s.db().exec(create_table_sql(t).toStdString());
        for (const QString& sql : create_index_sql(t)) s.db().exec(sql.toStdString());
    }
    s.commit();
    qCInfo(lcEngineDb).noquote() << QStringLiteral("Database initialized at %1").arg(s.path());
}

void migrate_db() {
    const QString path = config().db_path;
    // Declared outside the try block so the connection outlives a failure and is closed in one
    // place at the end.
    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
        for (const AddedColumn& added : migration_columns()) {
            const ColumnDef* col = table_def(added.table).column(added.column);
            if (added.only_if_table_exists && !table_exists(*db, added.table)) continue;
            // ADD COLUMN has no "if not exists" form, so on an up-to-date file the
            // duplicate-column error is the normal outcome and is passed over. Other errors are
            // logged per column, and the loop goes on to the next one.
            try {
                db->exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3")
                             .arg(added.table, added.column, col->added_by_migration)
                             .toStdString());
                qCInfo(lcEngineDb).noquote() << QStringLiteral("migrate_db: added column %1.%2")
                                                    .arg(added.table, added.column);
            } catch (const std::exception& e) {
                if (util::is_duplicate_column_error(e)) continue;
                qCWarning(lcEngineDb).noquote()
                    << QStringLiteral("migrate_db: %1.%2: %3")
                           .arg(added.table, added.column, util::error_text(e));
            }
        }
        for (const char* name : {"case_gateway_actions", "case_decision_memos"}) {
            const TableDef& t = table_def(QString::fromLatin1(name));
            db->exec(create_table_sql_for_migration(t).toStdString());
            // The join supplies the inner quotes and the format the outer ones: columns a and b
            // become ("a", "b").
            for (const IndexDef& ix : t.indexes)
                db->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON \"%2\" (\"%3\")")
                             .arg(ix.name, t.name, ix.columns.join(QStringLiteral("\", \"")))
                             .toStdString());
        }
        // The storage-status backfill below is answered by the table's indexes.
        for (const QString& sql :
             create_index_sql(table_def(QStringLiteral("case_contract_files"))))
            db->exec(sql.toStdString());
        // Decides from the stored path alone, without looking at the disk: a non-empty file_path
        // gives 'present', a null or empty one 'logical_only'. Rows that already have a status are
        // excluded, so a second run changes nothing and 'missing' is never overwritten.
        const int changed = db->exec(
            "UPDATE case_contract_files SET storage_status = CASE WHEN file_path IS NOT NULL AND "
            "file_path <> '' THEN 'present' ELSE 'logical_only' END "
            "WHERE storage_status IS NULL OR storage_status = ''");
        if (changed > 0)
            qCInfo(lcEngineDb).noquote()
                << QStringLiteral("migrate_db: backfilled storage_status for %1 rows").arg(changed);
        // Statements above ran in autocommit; this closes any transaction a future step opens.
        if (sqlite3_get_autocommit(db->getHandle()) == 0) db->exec("COMMIT");
        qCInfo(lcEngineDb).noquote() << QStringLiteral("migrate_db: completed (db=%1)").arg(path);
    } catch (const std::exception& e) {
        // Earlier statements are already committed at this point and stay; the next start repeats
        // the steps, which tolerate work already done.
        qCCritical(lcEngineDb).noquote()
            << QStringLiteral("migrate_db: failed: %1").arg(util::error_text(e));
    }
    try {
        db.reset();
    } catch (...) {
    }
}

void init_engine_database(const intake::AppConfig& cfg) {
    try {
        AppSettings& s = config();
        // Must precede init_db, whose engine() call fixes the path for all later sessions. The
        // reference makes this write visible to migrate_db, which reads config() again.
        s.db_path = cfg.resolved_varrow_db_path();
        init_db();
        migrate_db();
        qCInfo(lcEngineStartup).noquote()
            << QStringLiteral("Varrow DB 初期化完了 (path=%1)").arg(s.db_path);
    } catch (const std::exception& e) {
        qCWarning(lcEngineStartup).noquote()
            << QStringLiteral("Varrow DB 初期化に失敗しました（Harnox 連携は無効）: %1")
                   .arg(util::error_text(e));
    }
}

void reset_engine_store_for_tests() {
    // The settings are dropped too, so the next engine() call builds its store from newly loaded
    // ones. The lock wait set for tests survives this reset.
    g_store.reset();
    reset_settings_for_tests();
}

void set_engine_lock_wait_ms_for_tests(int ms) { g_lock_wait_ms = ms; }

}  // namespace varrow::engine
