#include "intake/db.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QThread>

#include "platform/desktop.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcDb, "db")

namespace varrow::intake {

namespace {
// Read at each open, so a change reaches only connections opened afterwards.
int g_lock_wait_ms = 10000;

// WAL only on a local volume; the choice for a network volume is announced once per file.
QString journal_mode_for(const QString& path) {
    // WAL coordinates its users through shared memory, which works only between processes on one
    // machine.
    if (!platform::is_network_path(path)) return QStringLiteral("WAL");
    static QMutex mutex;
    static QSet<QString> announced;
    // Held for the lookup and the insert together, so two threads opening the same file cannot
    // both log the warning.
    QMutexLocker lock(&mutex);
    if (!announced.contains(path)) {
        announced.insert(path);
        qCWarning(lcDb).noquote()
            << QStringLiteral(
                   "journal_mode=DELETE for %1: the file lies on a network volume, "
                   "where WAL locking is unreliable")
                   .arg(path);
    }
    return QStringLiteral("DELETE");
}

// Rolls back through the C function because it returns an error code where exec would throw: with
// no transaction open, the ROLLBACK fails harmlessly. The pointer may be null, as it is when
// opening the database itself threw.
void close_quietly(std::unique_ptr<Connection>& db) {
    if (!db) return;
    try {
        if (!db->getHandle()) return;
        sqlite3_exec(db->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    } catch (...) {
    }
    db.reset();
}
}  // namespace

DBRetryExhausted::DBRetryExhausted(int attempts, const QString& last_error)
    : util::Error(
          QStringLiteral(
              "DB 書き込みに %1 "
              "回失敗しました。ネットワークや他のアクセスを確認してください。\n最後のエラー: %2")
              .arg(attempts)
              .arg(last_error)),
      attempts_(attempts) {}

int lock_wait_ms() { return g_lock_wait_ms; }
void set_lock_wait_ms_for_tests(int ms) { g_lock_wait_ms = ms; }

QString search_fold(const QString& text) { return text.toLower(); }

namespace {

// Only the first argument is folded here. With "ABC-12" as text, the needle "c-1" gives 1 and
// "C-1" gives 0. An empty or NULL needle matches every text, a NULL one included.
void contains_folded(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto text_of = [](sqlite3_value* v) {
        // Must come before sqlite3_value_bytes: this call may convert the value to UTF-8, and the
        // length has to be that of the converted text.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return bytes ? QString::fromUtf8(bytes, sqlite3_value_bytes(v)) : QString();
    };
    sqlite3_result_int(ctx, search_fold(text_of(argv[0])).contains(text_of(argv[1])) ? 1 : 0);
}

}  // namespace

std::unique_ptr<Connection> open_database(const QString& path) {
    const QFileInfo fi(path);
    // SQLite creates a missing file but not its missing folders.
    QDir().mkpath(fi.absolutePath());
    // A connection lives within one operation on one thread, so SQLite's per-call mutex only
    // costs time on long reads.
    auto db = std::make_unique<Connection>(
        path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
        g_lock_wait_ms);
    db->exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(g_lock_wait_ms).toStdString());
    // Comes after the busy timeout because switching the journal mode can itself meet a lock.
    db->exec(QStringLiteral("PRAGMA journal_mode = %1").arg(journal_mode_for(path)).toStdString());
    // SQLite keeps this setting per connection and ignores it inside a transaction, so it is set
    // here, before any scope begins one. ON DELETE CASCADE depends on it.
    db->exec("PRAGMA foreign_keys = ON");
    sqlite3_create_function_v2(db->getHandle(), "varrow_contains_folded", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, contains_folded,
                               nullptr, nullptr, nullptr);
    return db;
}

std::unique_ptr<Connection> get_connection(const AppConfig& cfg) {
    return open_database(cfg.resolved_db_path());
}

// Judges by the message alone, so any exception whose text contains one of the two words counts as
// a lock error.
bool is_lock_error(const std::exception& e) {
    const QString text = QString::fromUtf8(e.what()).toLower();
    return text.contains(QLatin1String("locked")) || text.contains(QLatin1String("busy"));
}

// With the default 6 attempts and 0.5 s base, the waits are 0.5, 1, 2, 4, 8 and 16 s, 31.5 s in
// all, on top of SQLite's own lock wait within each attempt. An attempt count of zero or less
// throws DBRetryExhausted at once, with an empty last error.
void with_retry_impl(const AppConfig& cfg, const std::function<void(Connection&)>& body) {
    const int attempts = cfg.retry_max_attempts;
    QString last_error;
    std::unique_ptr<Connection> db;
    bool begun = false;
    for (int n = 1; n <= attempts; ++n) {
        try {
            // Opening is inside the try as well, since setting the journal mode can fail on a lock
            // just as BEGIN can.
            db = get_connection(cfg);
            db->exec("BEGIN IMMEDIATE");
            begun = true;
            break;
        } catch (const SQLite::Exception& e) {
            // Closed before the sleep, so a waiting attempt keeps no handle on the file.
            close_quietly(db);
            if (!is_lock_error(e)) throw;
            last_error = QString::fromUtf8(e.what());
            const double wait = cfg.retry_base_wait_sec * static_cast<double>(1LL << (n - 1));
            qCWarning(lcDb).noquote()
                << QStringLiteral("DB locked (attempt %1/%2). Retrying in %3s …")
                       .arg(n)
                       .arg(attempts)
                       .arg(wait, 0, 'f', 2);
            QThread::usleep(static_cast<unsigned long>(wait * 1e6));
        } catch (...) {
            close_quietly(db);
            throw;
        }
    }
    if (!begun) throw DBRetryExhausted(attempts, last_error);
    try {
        // Outside the retry loop: a lock error from the body or from COMMIT rolls back and reaches
        // the caller without a second run.
        body(*db);
        db->exec("COMMIT");
    } catch (...) {
        close_quietly(db);
        throw;
    }
    db.reset();
}

// No transaction is opened, so two queries in the body may see different states; read_snapshot is
// for reads that must agree. The connection itself is writable, and a write in the body would
// commit on its own.
void readonly_impl(const AppConfig& cfg, const std::function<void(Connection&)>& body) {
    auto db = get_connection(cfg);
    body(*db);
}

void read_snapshot(const AppConfig& cfg, const std::function<void(Connection&)>& body) {
    auto db = get_connection(cfg);
    // A plain BEGIN is deferred: the snapshot is fixed by the body's first read, not here. Under
    // the DELETE journal an open read holds up a writer's commit, so long bodies delay writers.
    db->exec("BEGIN");
    try {
        body(*db);
    } catch (...) {
        close_quietly(db);
        throw;
    }
    close_quietly(db);  // nothing was written: ending the read is all that is left
}

// Views do not count, and the name is compared case-sensitively, unlike table names in SQL
// statements.
bool table_exists(Connection& db, const QString& table) {
    return util::scalar(db,
                        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
                        table)
        .has_value();
}

QStringList table_columns(Connection& db, const QString& table) {
    QStringList cols;
    SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, table.toStdString());
    while (st.executeStep()) cols << util::col_text(st, 0);
    return cols;
}

bool add_column_if_missing(Connection& db, const QString& table, const QString& column,
                           const QString& declaration) {
    if (table_columns(db, table).contains(column)) return false;
    try {
        // Identifiers come from code only.
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                    .arg(table, column, declaration)
                    .toStdString());
        return true;
    } catch (const SQLite::Exception& e) {
        // Reached when another connection added the column after the check above, or when the
        // existing name differs only in case.
        if (is_duplicate_column_error(e)) return false;
        throw;
    }
}

namespace {
// Tries the ALTER without looking first; on a database already patched, the duplicate-column error
// ends it silently. Other SQLite errors are only logged, so the following patches still run.
void patch_column(Connection& db, const QString& table, const QString& column,
                  const QString& decl) {
    try {
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                    .arg(table, column, decl)
                    .toStdString());
        qCInfo(lcDb).noquote()
            << QStringLiteral("migrate: ALTER TABLE %1 ADD COLUMN %2").arg(table, column);
    } catch (const SQLite::Exception& e) {
        if (is_duplicate_column_error(e)) return;
        qCWarning(lcDb).noquote() << QStringLiteral(
                                         "migrate: ALTER TABLE %1 ADD COLUMN %2 failed: %3")
                                         .arg(table, column, QString::fromUtf8(e.what()));
    }
}
}  // namespace

void init_db(const AppConfig& cfg) {
    const QString script_path = QDir(data_dir()).filePath(QStringLiteral("schema.sql"));
    QFile f(script_path);
    if (!f.open(QIODevice::ReadOnly))
        throw util::Error(QStringLiteral("schema.sql を読み込めません: %1 (%2)")
                              .arg(script_path, f.errorString()));
    const std::string script = QString::fromUtf8(f.readAll()).toStdString();
    // The whole script is one transaction, so it may not contain its own BEGIN or COMMIT, and it
    // must tolerate running again on an existing database. A failure here propagates, unlike those
    // of the patches below.
    with_retry(cfg, [&](Connection& db) { db.exec(script); });

    try {
        auto db = get_connection(cfg);
        // A new database has no return_notes yet: the migration creates it with this column
        // later, so only an older table is patched here and a first start logs no failure.
        if (table_exists(*db, QStringLiteral("return_notes")))
            patch_column(*db, "return_notes", "revision_expectation_type",
                         "TEXT NOT NULL DEFAULT ''");
        // Must precede the indexes: the partial index further down names this column in its
        // condition.
        patch_column(*db, "status_history", "resubmission_type", "TEXT");
        // SQLite accepts a NOT NULL column on an existing table only with a non-null default,
        // which the older rows then show.
        patch_column(*db, "status_history", "resubmission_comment", "TEXT NOT NULL DEFAULT ''");
        try {
            // The UNIQUE pair allows one row per user and file, and deleting a file removes its
            // read states.
            db->exec(
                "CREATE TABLE IF NOT EXISTS user_file_read_states ("
                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " user_id TEXT NOT NULL,"
                " file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,"
                " read_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
                " UNIQUE(user_id, file_id))");
            qCInfo(lcDb).noquote() << QStringLiteral("migrate: CREATE TABLE IF NOT EXISTS %1")
                                          .arg(QStringLiteral("user_file_read_states"));
        } catch (const SQLite::Exception& e) {
            qCWarning(lcDb).noquote()
                << QStringLiteral("migrate: CREATE TABLE %1 failed: %2")
                       .arg(QStringLiteral("user_file_read_states"), QString::fromUtf8(e.what()));
        }
        // The last one holds only the history rows of a resubmission, which the lists' flag
        // reads among a case's many status changes.
        for (const char* sql : {"CREATE INDEX IF NOT EXISTS idx_user_file_read_user ON "
                                "user_file_read_states(user_id)",
                                "CREATE INDEX IF NOT EXISTS idx_user_file_read_file ON "
                                "user_file_read_states(file_id)",
                                "CREATE INDEX IF NOT EXISTS idx_status_history_resubmission ON "
                                "status_history(request_id) WHERE resubmission_type IS NOT NULL "
                                "AND resubmission_type <> ''"}) {
            // Caught per index, so one that fails does not keep the others from being created.
            try {
                db->exec(sql);
            } catch (const SQLite::Exception& e) {
                qCWarning(lcDb).noquote() << QStringLiteral("migrate: CREATE INDEX failed: %1")
                                                 .arg(QString::fromUtf8(e.what()));
            }
        }
    } catch (const std::exception&) {
        qCDebug(lcDb).noquote() << QStringLiteral("DB migration スキップ");
    }
    qCInfo(lcDb).noquote() << QStringLiteral("DB 初期化完了: %1").arg(cfg.resolved_db_path());
}

}  // namespace varrow::intake
