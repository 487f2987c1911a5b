#pragma once
// Two recognisable states of the databases, the configuration and both storage trees, a backup
// archive of one of them, and the restore's own folder inside the temporary folder.
#include "backup_fixture.h"
#include "intake/backup.h"
#include "intake/restore.h"

namespace varrow::testing {

class RestoreFixture : public BackupFixture {
protected:
    void SetUp() override {
        BackupFixture::SetUp();
        home = path("app");
        QDir().mkpath(home);
        intake::set_restore_home_for_tests(home);
    }
    void TearDown() override {
        intake::set_apply_checkpoint_for_tests({});
        intake::set_restore_home_for_tests({});
        BackupFixture::TearDown();
    }

    // Databases, configuration and trees that all carry `tag`. With `wal`, the intake database
    // is left as a crashed process leaves it: its last row only in the -wal file beside it.
    void set_state(const QString& tag, bool wal = false, int extra_files = 0) {
        live.reset();
        // The trees first: the databases may lie in the general root.
        QDir(general).removeRecursively();
        QDir(legal).removeRecursively();
        write_file(general + "/" + tag + "/00_Request/契約書.pdf", tag.toUtf8());
        write_file(general + "/" + tag + "/90_Log/meta_snapshot.json", "{}");
        write_file(legal + "/" + tag + "/00_Request/nda.docx", tag.toUtf8());
        for (int i = 0; i < extra_files; ++i)
            write_file((i % 2 ? legal : general) + QString("/%1/10_Legal_Working/f%2.txt").arg(tag).arg(i),
                       tag.toUtf8());
        const QString db = cfg->resolved_db_path();
        for (const QString& s : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(db + s);
        QFile::remove(cfg->resolved_varrow_db_path());
        QDir().mkpath(QFileInfo(db).path());
        {
            SQLite::Database d(db.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            d.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
            d.exec("INSERT INTO t(v) VALUES ('" + tag.toStdString() + "-1')");
        }
        if (wal) {
            // A copy taken while a writer is open keeps the main file and the log apart.
            const QString scratch = path("scratch.db");
            for (const QString& s : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(scratch + s);
            QFile::copy(db, scratch);
            SQLite::Database d(scratch.toStdString(), SQLite::OPEN_READWRITE);
            d.exec("PRAGMA wal_autocheckpoint=0");
            d.exec("INSERT INTO t(v) VALUES ('" + tag.toStdString() + "-wal')");
            QFile::remove(db);
            QFile::copy(scratch, db);
            QFile::copy(scratch + "-wal", db + "-wal");
        }
        SQLite::Database e(cfg->resolved_varrow_db_path().toStdString(),
                           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        e.exec("CREATE TABLE cases(case_id TEXT); INSERT INTO cases VALUES ('" + tag.toStdString() + "')");
        QByteArray yaml = read_file(config_path);
        const int cut = yaml.indexOf("# state");
        if (cut >= 0) yaml.truncate(cut);
        write_file(config_path, yaml + "# state " + tag.toUtf8() + "\n");
    }

    // What a reader sees; reading may fold a -wal into its database, so call it last.
    QString state() const {
        return sqlite_query(cfg->resolved_db_path(), "SELECT group_concat(v) FROM t") + "|" +
               sqlite_query(cfg->resolved_varrow_db_path(), "SELECT group_concat(case_id) FROM cases") + "|" +
               QString::fromUtf8(read_file(config_path)).section("# state ", 1).trimmed() + "|" +
               QString::fromLatin1(tree_hash({general, legal}));
    }
    QString tree_state() const { return QString::fromLatin1(tree_hash({general, legal})); }

    QString backup_of_state(const QString& tag, const QString& mode, int extra_files = 0) {
        set_state(tag, false, extra_files);
        const intake::BackupResult r =
            intake::create_backup(*cfg, mode, path("archives/" + tag + "-" + mode + ".zip"));
        EXPECT_TRUE(r.success) << r.error;
        return r.target_path;
    }

    QString home;
};

}  // namespace varrow::testing
