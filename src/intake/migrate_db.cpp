#include "intake/migrate_db.h"

#include <QLoggingCategory>

#include "intake/db.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcMigrateDb, "migrate_db")

namespace varrow::intake {

namespace {

bool lacks_column(const AppConfig& cfg, const QString& table, const QString& column) {
    return !readonly(cfg,
                     [&](Connection& db) { return table_columns(db, table).contains(column); });
}

// Adds the column in its own write scope. The column list is read again under the write
// lock, and a duplicate-column error counts as success: another computer got there first.
void add_column(const AppConfig& cfg, const QString& table, const QString& column,
                const QString& declaration, const QString& done_message) {
    if (!lacks_column(cfg, table, column)) return;
    const bool added = with_retry(
        cfg, [&](Connection& db) { return add_column_if_missing(db, table, column, declaration); });
    if (added) qCInfo(lcMigrateDb).noquote() << done_message;
}

}  // namespace

void run_migration(const AppConfig& cfg) {
    add_column(cfg, QStringLiteral("files"), QStringLiteral("kind"),
               QStringLiteral("TEXT NOT NULL DEFAULT 'original'"),
               QStringLiteral("Migration: files.kind 列を追加しました。"));

    add_column(cfg, QStringLiteral("files"), QStringLiteral("version"),
               QStringLiteral("INTEGER NOT NULL DEFAULT 1"),
               QStringLiteral("Migration: files.version 列を追加しました。"));

    with_retry(cfg, [](Connection& db) {
        db.exec(
            "CREATE TABLE IF NOT EXISTS return_notes ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " request_id TEXT NOT NULL REFERENCES requests(request_id) ON DELETE CASCADE,"
            " body TEXT NOT NULL,"
            " author TEXT NOT NULL,"
            " target_file_id INTEGER REFERENCES files(id) ON DELETE SET NULL,"
            " created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),"
            " revision_expectation_type TEXT NOT NULL DEFAULT '')");
        db.exec("CREATE INDEX IF NOT EXISTS idx_return_notes_rid ON return_notes(request_id)");
    });
    qCInfo(lcMigrateDb).noquote() << QStringLiteral(
        "Migration: return_notes テーブルを確認/作成しました。");

    const bool notes_exist = readonly(
        cfg, [](Connection& db) { return table_exists(db, QStringLiteral("return_notes")); });
    if (notes_exist) {
        add_column(cfg, QStringLiteral("return_notes"), QStringLiteral("target_file_id"),
                   QStringLiteral("INTEGER REFERENCES files(id) ON DELETE SET NULL"),
                   QStringLiteral("Migration: return_notes.target_file_id 列を追加しました。"));
    }

    // The index answers the kind correction below; the marks say how far the start-up's crash
    // repairs have looked (intake/repair_marks.h).
    with_retry(cfg, [](Connection& db) {
        db.exec("CREATE INDEX IF NOT EXISTS idx_files_kind_area ON files(kind, area)");
        db.exec(
            "CREATE TABLE IF NOT EXISTS repair_marks ("
            " name TEXT PRIMARY KEY,"
            " value INTEGER NOT NULL)");
    });

    // Only rows still at "original" are touched, so running this at every start is harmless;
    // without a row to correct, no write transaction is opened.
    const QString original = QStringLiteral("original");
    const QString working = QStringLiteral("10_Legal_Working"),
                  ret = QStringLiteral("20_Legal_Return");
    const bool to_correct = readonly(cfg, [&](Connection& db) {
        return util::scalar(db,
                            QStringLiteral("SELECT 1 FROM files WHERE kind = ? AND area IN (?, ?) "
                                           "LIMIT 1"),
                            original, working, ret)
            .has_value();
    });
    const auto [formatted, legal_revision] =
        !to_correct ? std::pair{0, 0} : with_retry(cfg, [&](Connection& db) {
            const QString sql =
                QStringLiteral("UPDATE files SET kind = ? WHERE kind = ? AND area = ?");
            const int f = util::exec(db, sql, QStringLiteral("formatted"), original, working);
            const int l = util::exec(db, sql, QStringLiteral("legal_revision"), original, ret);
            return std::pair{f, l};
        });
    qCInfo(lcMigrateDb).noquote()
        << QStringLiteral(
               "Migration: area ベースの kind 補正完了 — formatted に変更: %1 件 / "
               "legal_revision に変更: %2 件")
               .arg(formatted)
               .arg(legal_revision);

    add_column(cfg, QStringLiteral("requests"), QStringLiteral("ringi_background"),
               QStringLiteral("TEXT NOT NULL DEFAULT ''"),
               QStringLiteral("Migration: requests.ringi_background 列を追加しました。"));

    // Own uploads are matched by user id where the row has one; older rows keep it empty.
    add_column(cfg, QStringLiteral("files"), QStringLiteral("uploaded_by_user_id"),
               QStringLiteral("INTEGER"),
               QStringLiteral("Migration: files.uploaded_by_user_id 列を追加しました。"));

    qCInfo(lcMigrateDb).noquote() << QStringLiteral("DB マイグレーション完了");
}

}  // namespace varrow::intake
