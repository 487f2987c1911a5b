// The schema script and the start-up migrations: a new database, a second start, and an
// older database brought forward in place.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "intake/db.h"
#include "intake/migrate_db.h"
#include "support/intake_fixture.h"
#include "util/logging.h"
#include "util/sql.h"

using namespace varrow;
using intake::Connection;

namespace {

// Runs the two steps of a program start in their fixed order, init_db first and run_migration
// second. The tests below all go through here, so a second call on the same cfg stands for a
// second start.
void start(const intake::AppConfig& cfg) {
    intake::init_db(cfg);
    intake::run_migration(cfg);
}

// Flattens each result row into one string with a bar between the cells, so that a whole result
// can be compared with a QStringList. The args are bound to the placeholders of the statement. A
// NULL cell becomes <null>, which keeps it apart from empty text: the cells 'x', NULL and '' give
// "x|<null>|". Bars inside a value are not escaped, so splitting a row again is right only for
// values without one.
template <typename... Args>
QStringList query_rows(const intake::AppConfig& cfg, const QString& sql, const Args&... args) {
    // The statement lives inside the callback and is finalised before readonly returns; only text
    // copies of the cells leave it.
    return intake::readonly(cfg, [&](Connection& db) {
        QStringList out;
        SQLite::Statement st(db, sql.toStdString());
        util::bind_all(st, args...);
        while (st.executeStep()) {
            QStringList cells;
            for (int i = 0; i < st.getColumnCount(); ++i)
                cells << (st.getColumn(i).isNull() ? QStringLiteral("<null>")
                                                   : util::col_text(st, i));
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    });
}

// Leaves out the tables SQLite keeps for itself, such as sqlite_sequence, which appears as soon as
// a table uses AUTOINCREMENT. Sorting by name lets a test compare the result with a sorted list of
// names.
QStringList tables(const intake::AppConfig& cfg) {
    return query_rows(cfg, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                          "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
}

// Sorted because ALTER TABLE ADD COLUMN puts a column at the end of its table. A migrated table
// can therefore hold the same columns as a new one in a different order.
QStringList sorted_columns(const intake::AppConfig& cfg, const QString& table) {
    QStringList cols =
        intake::readonly(cfg, [&](Connection& db) { return intake::table_columns(db, table); });
    cols.sort();
    return cols;
}

// Everything a start could change in the schema: the stored statements and each column.
QStringList schema_snapshot(const intake::AppConfig& cfg) {
    // Ordering by type and name makes two snapshots comparable whatever order the objects were
    // created in. An index that SQLite makes for a UNIQUE constraint has no stored statement and
    // shows <null> in its last cell.
    QStringList out = query_rows(
        cfg,
        QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    for (const QString& t : tables(cfg))
        out << query_rows(cfg,
                          QStringLiteral("SELECT '%1', * FROM pragma_table_info('%1')").arg(t));
    return out;
}

// The columns each case-record table has at least, after init_db and run_migration.
const QList<QPair<QString, QStringList>>& required_columns() {
    // Built once and handed out by reference. The table names are compared exactly by the first
    // test, so a table added to the schema must be listed here too. The columns are a minimum
    // there, and an extra one passes.
    static const QList<QPair<QString, QStringList>> cols = {
        {"requests",
         {"id",
          "request_id",
          "title",
          "contract_type",
          "counterparty",
          "requester_name",
          "requester_dept",
          "status",
          "eta_mode",
          "eta_date",
          "eta_relative_days",
          "bottleneck_start",
          "external_deadline",
          "is_sensitive",
          "has_dpa",
          "has_unread_upload",
          "unread_cleared_at",
          "folder_path",
          "note",
          "created_at",
          "updated_at",
          "ringi_background"}},
        {"request_items",
         {"id", "request_id", "item_key", "item_label", "is_required", "is_submitted", "help_text",
          "sort_order"}},
        {"files",
         {"id", "request_id", "original_name", "stored_name", "stored_path", "area", "sha256",
          "file_size", "uploaded_by", "uploaded_at", "kind", "version"}},
        {"status_history",
         {"id", "request_id", "old_status", "new_status", "changed_by", "comment", "changed_at",
          "resubmission_type", "resubmission_comment"}},
        {"audit_log", {"id", "request_id", "action", "actor", "detail", "created_at"}},
        {"return_notes",
         {"id", "request_id", "body", "author", "target_file_id", "created_at",
          "revision_expectation_type"}},
        {"user_file_read_states", {"id", "user_id", "file_id", "read_at"}},
        {"request_sequences", {"year", "last_seq"}},
        {"repair_marks", {"name", "value"}},
    };
    return cols;
}

// What an earlier version of the program created: no file kinds or versions, no
// resubmission columns, and return notes without a target file or expectation.
void create_old_database(const intake::AppConfig& cfg) {
    auto db = intake::get_connection(cfg);
    // The whole script runs in one exec call. The request row comes before the files and the note
    // because return_notes refers to it. The three file rows stand in three different areas, so
    // that the correction of kinds by area has one row to leave as original, one to make
    // legal_revision and one to make formatted. Tables user_file_read_states and repair_marks are
    // absent here and have to be created by the start.
    db->exec(R"sql(
        CREATE TABLE requests (
            id INTEGER PRIMARY KEY, request_id TEXT NOT NULL UNIQUE, title TEXT,
            contract_type TEXT, counterparty TEXT, requester_name TEXT, requester_dept TEXT,
            status TEXT, eta_mode TEXT, eta_date TEXT, eta_relative_days INTEGER,
            bottleneck_start TEXT, external_deadline TEXT, is_sensitive INTEGER DEFAULT 0,
            has_dpa INTEGER DEFAULT 0, has_unread_upload INTEGER DEFAULT 0,
            unread_cleared_at TEXT, folder_path TEXT, note TEXT,
            created_at TEXT DEFAULT (datetime('now','localtime')),
            updated_at TEXT DEFAULT (datetime('now','localtime')));
        CREATE TABLE request_items (
            id INTEGER PRIMARY KEY, request_id TEXT, item_key TEXT, item_label TEXT,
            is_required INTEGER, is_submitted INTEGER, help_text TEXT, sort_order INTEGER);
        CREATE TABLE files (
            id INTEGER PRIMARY KEY, request_id TEXT, original_name TEXT, stored_name TEXT,
            stored_path TEXT, area TEXT, sha256 TEXT, file_size INTEGER, uploaded_by TEXT,
            uploaded_at TEXT DEFAULT (datetime('now','localtime')));
        CREATE TABLE status_history (
            id INTEGER PRIMARY KEY, request_id TEXT, old_status TEXT, new_status TEXT,
            changed_by TEXT, comment TEXT, changed_at TEXT DEFAULT (datetime('now','localtime')));
        CREATE TABLE audit_log (
            id INTEGER PRIMARY KEY, request_id TEXT, action TEXT, actor TEXT, detail TEXT,
            created_at TEXT DEFAULT (datetime('now','localtime')));
        CREATE TABLE request_sequences (year INTEGER UNIQUE, last_seq INTEGER);
        CREATE TABLE return_notes (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            request_id TEXT NOT NULL REFERENCES requests(request_id) ON DELETE CASCADE,
            body TEXT NOT NULL, author TEXT NOT NULL,
            created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));

        INSERT INTO requests (request_id, title, status) VALUES ('VQ-2023-0001', '秘密保持契約', 'legal_review');
        INSERT INTO files (request_id, original_name, stored_name, stored_path, area)
            VALUES ('VQ-2023-0001', 'a.docx', 'a.docx', '/x/00_Request/a.docx', '00_Request'),
                   ('VQ-2023-0001', 'b.docx', 'b.docx', '/x/20_Legal_Return/b.docx', '20_Legal_Return'),
                   ('VQ-2023-0001', 'c.docx', 'c.docx', '/x/10_Legal_Working/c.docx', '10_Legal_Working');
        INSERT INTO return_notes (request_id, body, author) VALUES ('VQ-2023-0001', '第3条を修正してください', 'legal1');
    )sql");
}

using MigrateTest = varrow::testing::TempConfigTest;

// Holds a new database to the full list of tables, then to the foreign keys of return_notes and to
// four named indexes.
TEST_F(MigrateTest, NewDatabaseGetsEveryTableWithItsColumns) {
    // Made before the start, so that the lines written by both steps are in the counts below.
    util::LogCapture log;
    start(cfg);
    // Nothing on the way fails, not even a patch of a table made later.
    EXPECT_EQ(log.count("failed"), 0) << qPrintable(log.lines().join('\n'));
    // Warnings count here whatever their source, while the later tests look only at those of db
    // and migrate_db.
    EXPECT_EQ(log.count("[WARNING]"), 0) << qPrintable(log.lines().join('\n'));
    QStringList expected_tables;
    for (const auto& [table, cols] : required_columns()) {
        expected_tables << table;
        const QStringList have = sorted_columns(cfg, table);
        // Checks one column at a time, so a failure names the missing one as table.column.
        for (const QString& c : cols) EXPECT_TRUE(have.contains(c)) << qPrintable(table + "." + c);
    }
    expected_tables.sort();
    // Access and workflow tables come from their own migrations, not from these steps.
    EXPECT_EQ(tables(cfg), expected_tables);

    // The names table, from and to are SQL keywords and need the double quotes. Sorting by the
    // first column puts files before requests. SET NULL keeps a note when its target file is
    // deleted, while CASCADE removes the notes together with their request.
    EXPECT_EQ(query_rows(cfg, QStringLiteral("SELECT \"table\", \"from\", \"to\", on_delete FROM "
                                             "pragma_foreign_key_list('return_notes') ORDER BY 1")),
              (QStringList{"files|target_file_id|id|SET NULL",
                           "requests|request_id|request_id|CASCADE"}));
    // The IN list limits the result to these four, so a missing index shortens it and other
    // indexes do not matter.
    EXPECT_EQ(
        query_rows(cfg, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                       "AND name IN ('idx_return_notes_rid', "
                                       "'idx_user_file_read_user', 'idx_user_file_read_file', "
                                       "'idx_status_history_resubmission') ORDER BY name")),
        (QStringList{"idx_return_notes_rid", "idx_status_history_resubmission",
                     "idx_user_file_read_file", "idx_user_file_read_user"}));
}

// Inserts rows with as few columns as possible and reads back what the schema filled in, then
// tries statements that the constraints must refuse.
TEST_F(MigrateTest, NewDatabaseDefaultsAndConstraints) {
    start(cfg);
    // The request goes in first, because the file row names it and would otherwise be refused.
    // Neither row gives a value for the columns that are read back below, so what comes back is
    // the schema's default.
    intake::with_retry(cfg, [](Connection& db) {
        util::exec(db, QStringLiteral("INSERT INTO requests (request_id, status) VALUES (?, ?)"),
                   QStringLiteral("VQ-2025-0001"), QStringLiteral("legal_review"));
        util::exec(db,
                   QStringLiteral("INSERT INTO files (request_id, original_name, stored_name, "
                                  "stored_path, area) VALUES (?, ?, ?, ?, ?)"),
                   QStringLiteral("VQ-2025-0001"), QStringLiteral("a.pdf"), QStringLiteral("a.pdf"),
                   QStringLiteral("/x/a.pdf"), QStringLiteral("00_Request"));
        util::exec(db,
                   QStringLiteral("INSERT INTO request_sequences (year, last_seq) VALUES (?, ?)"),
                   2025, 1);
    });
    const QStringList req = query_rows(
        cfg, QStringLiteral(
                 "SELECT created_at, updated_at, ringi_background, is_sensitive FROM requests"));
    ASSERT_EQ(req.size(), 1);
    // Empty parts are kept by split, so an empty ringi_background still takes its place:
    // "created|updated||0" gives four cells, with is_sensitive at index 3.
    const QStringList cells = req[0].split(QLatin1Char('|'));
    // The text carries no zone, so Qt reads it as local time, which the comparison with the
    // current time relies on.
    const QDateTime created =
        QDateTime::fromString(cells[0], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(created.isValid()) << qPrintable(cells[0]);
    // Two minutes leave room for a slow run. A UTC stamp in a zone nine hours ahead would be off
    // by 32400 seconds.
    EXPECT_LE(qAbs(created.secsTo(QDateTime::currentDateTime())), 120);  // local time, not UTC
    // SQLite holds 'now' still while a statement steps, so two time defaults of one inserted row
    // agree to the second.
    EXPECT_EQ(cells[1], cells[0]);
    EXPECT_EQ(cells[2], QString());
    EXPECT_EQ(cells[3], QStringLiteral("0"));
    EXPECT_EQ(query_rows(cfg, QStringLiteral("SELECT kind, version FROM files")),
              QStringList{QStringLiteral("original|1")});

    // One statement that must fail, with the words printed if it does not.
    struct Refused {
        const char* what;
        QString sql;
    };
    // The first two repeat the request number and the year stored above. The last two name
    // VQ-1999-0001, which was never inserted. SQLite enforces foreign keys only on a connection
    // that has them switched on, so these two also show that with_retry provides such a
    // connection.
    const QList<Refused> refused = {
        {"duplicate request number",
         "INSERT INTO requests (request_id, status) VALUES ('VQ-2025-0001', 'legal_review')"},
        {"second row for a year",
         "INSERT INTO request_sequences (year, last_seq) VALUES (2025, 2)"},
        {"file of an unknown request",
         "INSERT INTO files (request_id, original_name, stored_name, stored_path, area) "
         "VALUES ('VQ-1999-0001', 'a', 'a', '/a', '00_Request')"},
        {"return note of an unknown request",
         "INSERT INTO return_notes (request_id, body, author) VALUES ('VQ-1999-0001', 'b', 'c')"},
    };
    // Each statement has its own with_retry call, so one refusal cannot affect the next. The error
    // has to arrive as SQLite::Exception itself.
    for (const Refused& r : refused) {
        EXPECT_THROW(intake::with_retry(cfg, [&](Connection& db) { util::exec(db, r.sql); }),
                     SQLite::Exception)
            << r.what;
    }
}

// Compares schema, file rows and log lines around a second start on a database that already holds
// data.
TEST_F(MigrateTest, SecondStartChangesNothing) {
    start(cfg);
    intake::with_retry(cfg, [](Connection& db) {
        db.exec(
            "INSERT INTO requests (request_id, status) VALUES ('VQ-2025-0001', 'legal_review')");
        // The kinds are ones the correction by area must accept as they are. The last row matters
        // most: it is formatted in 20_Legal_Return, so a rule that set legal_revision for
        // everything in that area would change it.
        db.exec(
            "INSERT INTO files (request_id, original_name, stored_name, stored_path, area, kind) "
            "VALUES ('VQ-2025-0001', 'a', 'a', '/a', '00_Request', 'original'),"
            "       ('VQ-2025-0001', 'b', 'b', '/b', '10_Legal_Working', 'formatted'),"
            "       ('VQ-2025-0001', 'c', 'c', '/c', '20_Legal_Return', 'legal_revision'),"
            "       ('VQ-2025-0001', 'd', 'd', '/d', '20_Legal_Return', 'formatted')");
    });
    const QStringList schema_before = schema_snapshot(cfg);
    const QString files_sql = QStringLiteral("SELECT * FROM files ORDER BY id");
    // Selecting every column makes a change to any of them visible, and the order by id keeps the
    // two lists aligned.
    const QStringList files_before = query_rows(cfg, files_sql);

    // Made only after the first start, so the counts below belong to the second one alone.
    util::LogCapture log;
    start(cfg);

    EXPECT_EQ(schema_snapshot(cfg), schema_before);
    EXPECT_EQ(query_rows(cfg, files_sql), files_before);
    // The summary line is written even when no row needed a change, with both counts at 0.
    EXPECT_EQ(
        log.count(QStringLiteral("[INFO] migrate_db: Migration: area ベースの kind 補正完了 — "
                                 "formatted に変更: 0 件 / legal_revision に変更: 0 件")),
        1);
    // An added column is reported in one of two forms, a Japanese sentence from migrate_db or the
    // ALTER TABLE text from db. Neither may occur.
    EXPECT_EQ(log.count(QStringLiteral("列を追加しました")), 0);
    EXPECT_EQ(log.count(QStringLiteral("ADD COLUMN")), 0);
    EXPECT_EQ(log.count(QStringLiteral("[WARNING] db:")) +
                  log.count(QStringLiteral("[WARNING] migrate_db:")),
              0);
    EXPECT_EQ(log.count(QStringLiteral(
                  "[INFO] migrate_db: Migration: return_notes テーブルを確認/作成しました。")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("[INFO] migrate_db: DB マイグレーション完了")), 1);
}

// Starts on the old layout and checks the corrected rows, the log line of each step and, last, the
// columns against those of a new database.
TEST_F(MigrateTest, OldDatabaseIsBroughtForwardInPlace) {
    create_old_database(cfg);
    util::LogCapture log;
    start(cfg);

    // The ids follow the order of insertion. The row in 00_Request keeps original, and the other
    // two take the kind of their area, which matches the counts of 1 and 1 in the log line checked
    // below.
    EXPECT_EQ(query_rows(cfg, QStringLiteral("SELECT area, kind, version FROM files ORDER BY id")),
              (QStringList{"00_Request|original|1", "20_Legal_Return|legal_revision|1",
                           "10_Legal_Working|formatted|1"}));
    // The two added columns are filled differently: target_file_id is NULL, while
    // revision_expectation_type is empty text, hence the bar at the end.
    EXPECT_EQ(
        query_rows(cfg, QStringLiteral("SELECT body, target_file_id, revision_expectation_type "
                                       "FROM return_notes")),
        QStringList{QStringLiteral("第3条を修正してください|<null>|")});
    EXPECT_EQ(query_rows(cfg, QStringLiteral("SELECT title, ringi_background FROM requests")),
              QStringList{QStringLiteral("秘密保持契約|")});

    // A count of exactly 1 shows that the step ran and was not repeated. The Japanese lines are
    // plain char strings, so they go through fromUtf8 before the comparison.
    for (const char* line :
         {"[INFO] db: migrate: ALTER TABLE return_notes ADD COLUMN revision_expectation_type",
          "[INFO] db: migrate: ALTER TABLE status_history ADD COLUMN resubmission_type",
          "[INFO] db: migrate: ALTER TABLE status_history ADD COLUMN resubmission_comment",
          "[INFO] migrate_db: Migration: files.kind 列を追加しました。",
          "[INFO] migrate_db: Migration: files.version 列を追加しました。",
          "[INFO] migrate_db: Migration: return_notes.target_file_id 列を追加しました。",
          "[INFO] migrate_db: Migration: area ベースの kind 補正完了 — formatted に変更: 1 件 / "
          "legal_revision に変更: 1 件",
          "[INFO] migrate_db: Migration: requests.ringi_background 列を追加しました。"}) {
        EXPECT_EQ(log.count(QString::fromUtf8(line)), 1) << line;
    }
    EXPECT_EQ(log.count(QStringLiteral("[WARNING] db:")) +
                  log.count(QStringLiteral("[WARNING] migrate_db:")),
              0);

    // An old database and a new one end with the same columns.
    QTemporaryDir fresh_dir;
    // The fresh_dir object must outlive every use of this config, because QTemporaryDir deletes
    // its folder when it is destroyed.
    const intake::AppConfig fresh = varrow::testing::temp_config(fresh_dir);
    start(fresh);
    // Compares the full column lists, so a column that only one of the two databases has fails
    // here even if required_columns does not name it.
    for (const auto& [table, cols] : required_columns())
        EXPECT_EQ(sorted_columns(cfg, table), sorted_columns(fresh, table)) << qPrintable(table);
}

// Has the separate sqlite3 program open the migrated file and check it, independently of the
// program's own connections.
TEST_F(MigrateTest, MigratedOldDatabasePassesTheSqliteShellChecks) {
    create_old_database(cfg);
    start(cfg);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // The tool is optional on a test machine, so its absence skips the test instead of failing it.
    if (shell.isEmpty()) GTEST_SKIP() << "sqlite3 is not on PATH";
    // Path and SQL are passed as separate arguments, so neither needs quoting. The checks inside
    // are EXPECT, since an ASSERT returns without a value and would not compile in a lambda that
    // returns text.
    const auto run = [&](const QString& sql) {
        QProcess p;
        p.start(shell, {cfg.resolved_db_path(), sql});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // The tool ends its output with a newline; trimming lets "ok" compare equal.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(run(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(run(QStringLiteral("PRAGMA foreign_key_check")), QString());
}

}  // namespace
