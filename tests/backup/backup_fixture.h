#pragma once
// A loaded configuration in a temporary folder with both storage roots, an intake database kept
// open in WAL mode (so recent rows live only in its -wal file) and optionally an engine database.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "intake/config.h"
#include "support/qt_print.h"
#include "util/zip.h"

namespace varrow::testing {

inline void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// One hash over every path and file content below the folders (missing folders count too).
inline QByteArray tree_hash(const QStringList& roots) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& root : roots) {
        h.addData(root.toUtf8());
        if (!QFileInfo::exists(root)) {
            h.addData("<missing>");
            continue;
        }
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        QStringList entries;
        while (it.hasNext()) entries << it.next();
        entries.sort();
        for (const QString& e : entries) {
            h.addData(e.toUtf8());
            if (QFileInfo(e).isFile()) h.addData(read_file(e));
        }
    }
    return h.result().toHex();
}

// Runs a command-line client; returns its standard output, or fails the test.
inline QString run_client(const QString& program, const QStringList& args, int* exit_code = nullptr) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    if (exit_code) *exit_code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

inline QString sqlite_query(const QString& db, const QString& sql) {
    return run_client(QStringLiteral("sqlite3"), {db, sql}).trimmed();
}

// Copies a folder's files and folders as they are (a -wal beside its database included). With
// `link`, files other than databases become hard links: a restore only renames and creates files,
// while reading a database may write into it.
inline void copy_tree(const QString& from, const QString& to, bool link = false) {
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString t = to + f.mid(from.size());
        if (QFileInfo(f).isDir())
            QDir().mkpath(t);
        else if (link && !QFileInfo(f).fileName().contains(".db"))
            std::filesystem::create_hard_link(f.toStdString(), t.toStdString());
        else
            ASSERT_TRUE(QFile::copy(f, t)) << f.toStdString();
    }
}

class BackupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qunsetenv("TAMBLIN_CAPTURE_DB");
        intake::reset_config_state_for_tests();
        general = path("storage/general");
        legal = path("storage/legal_only");
        QDir().mkpath(general);
        QDir().mkpath(legal);
        config_path = path("conf/tamblin_config.yaml");
        write_file(config_path, "storage_root_general: " + general.toUtf8() +
                                    "\nstorage_root_legal_only: " + legal.toUtf8() +
                                    "\nlegal_users: [legal1]\ndb_path: " +
                                    path("db/tamblin.db").toUtf8() + "\n");
        cfg = &intake::load_config(config_path, true, false);
    }
    void TearDown() override {
        live.reset();
        intake::reset_config_state_for_tests();
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // The intake database with `rows` rows, left open so they sit in the write-ahead log.
    void make_intake_db(int rows) {
        QDir().mkpath(QFileInfo(cfg->resolved_db_path()).path());
        live = std::make_unique<SQLite::Database>(cfg->resolved_db_path().toStdString(),
                                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        live->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                   "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
        for (int i = 0; i < rows; ++i)
            live->exec("INSERT INTO t(v) VALUES ('row " + std::to_string(i) + "')");
    }
    void make_engine_db() {
        SQLite::Database db(cfg->resolved_varrow_db_path().toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE cases(case_id TEXT); INSERT INTO cases VALUES ('VQ-2026-000001')");
    }

    QTemporaryDir dir;
    intake::AppConfig* cfg = nullptr;
    QString general, legal, config_path;
    std::unique_ptr<SQLite::Database> live;
};

}  // namespace varrow::testing
