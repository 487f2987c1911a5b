// Backup archives: members and their order, the manifest, online copies that carry the rows of
// the write-ahead log, skipped and failed steps, unique names and the storage trees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup_fixture.h"
#include "intake/backup.h"
#include "intake/repository.h"
#include "util/json_text.h"

using namespace varrow;
using namespace varrow::intake;
using varrow::testing::read_file;
using varrow::testing::run_client;
using varrow::testing::sqlite_query;
using varrow::testing::write_file;

namespace {

QStringList member_names(const QString& zip) {
    util::ZipReader r(zip);
    QStringList out;
    for (const auto& e : r.entries()) out << e.name;
    return out;
}

util::Json manifest_of(const QString& zip) {
    util::ZipReader r(zip);
    return util::json_parse(QString::fromUtf8(r.read("manifest.json", 1 << 20)));
}

QStringList keys(const util::Json& object) {
    QStringList out;
    for (const auto& [k, v] : object.items()) out << QString::fromStdString(k);
    return out;
}

// Unpacks one member with the real unzip client.
QString extract_member(const QString& zip, const QString& member, const QString& dest) {
    int code = -1;
    run_client("unzip", {"-o", "-q", zip, member, "-d", dest}, &code);
    EXPECT_EQ(code, 0);
    return QDir(dest).filePath(member);
}

class Backup : public varrow::testing::BackupFixture {
protected:
    BackupResult run(const QString& mode, const QString& target, const AppConfig* with = nullptr) {
        return create_backup(with ? *with : *cfg, mode, target, "admin1", 7,
                             [this](const QString& m) { progress << m; });
    }
    QStringList progress;
};

TEST_F(Backup, LightArchiveHoldsTheDatabasesConfigurationAndManifestInOrder) {
    make_intake_db(25);
    make_engine_db();
    const BackupResult r = run(MODE_LIGHT, path("out/backup.zip"));

    EXPECT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.target_path, path("out/backup.zip"));
    EXPECT_EQ(r.size_bytes, QFileInfo(r.target_path).size());
    EXPECT_EQ(r.summary_text(),
              "  [OK] tamblin.db\n  [OK] varrow.db\n  [OK] tamblin_config.yaml\n  [OK] ZIP 圧縮");
    EXPECT_EQ(r.failed_step_names(), QStringList());
    EXPECT_EQ(progress, QStringList({"tamblin.db を取得中…", "varrow.db を取得中…",
                                     "設定ファイルを取得中…", "manifest を生成中…",
                                     "出力ファイルを書き込み中…"}));
    EXPECT_EQ(member_names(r.target_path),
              QStringList({"tamblin.db", "varrow.db", "tamblin_config.yaml", "manifest.json"}));
    int code = -1;
    run_client("unzip", {"-t", r.target_path}, &code);
    EXPECT_EQ(code, 0);

    // The copy is consistent and carries the rows still sitting in the write-ahead log.
    const QString db = extract_member(r.target_path, "tamblin.db", path("x"));
    EXPECT_EQ(sqlite_query(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sqlite_query(db, "SELECT count(*) FROM t"), "25");
    EXPECT_EQ(read_file(extract_member(r.target_path, "tamblin_config.yaml", path("x"))),
              read_file(config_path));

    const util::Json m = manifest_of(r.target_path);
    EXPECT_EQ(keys(m), QStringList({"schema_version", "app_version", "mode", "created_at",
                                    "created_by_login_id", "created_by_user_id", "files", "source",
                                    "environment"}));
    EXPECT_EQ(m["schema_version"], 1);
    EXPECT_EQ(m["app_version"], "1.0.5");
    EXPECT_EQ(m["mode"], "light");
    EXPECT_EQ(m["created_by_login_id"], "admin1");
    EXPECT_EQ(m["created_by_user_id"], 7);
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(m["created_at"].get<std::string>()),
                                      Qt::ISODateWithMs)
                    .isValid());
    EXPECT_EQ(keys(m["files"]), QStringList({"tamblin_db", "varrow_db", "config_yaml",
                                             "storage_general", "storage_legal_only"}));
    const QString db_size = QString::number(QFileInfo(db).size());
    EXPECT_EQ(QString::fromStdString(m["files"]["tamblin_db"].dump()),
              R"({"included":true,"size_bytes":)" + db_size + "}");
    EXPECT_EQ(m["files"]["storage_general"].dump(), R"({"included":false,"file_count":0,"size_bytes":0})");
    EXPECT_EQ(m["files"]["storage_legal_only"].dump(), R"({"included":false,"file_count":0,"size_bytes":0})");
    EXPECT_EQ(m["source"]["db_path"], cfg->resolved_db_path().toStdString());
    EXPECT_EQ(m["source"]["config_yaml_path"], config_path.toStdString());
    EXPECT_EQ(m["environment"]["app_build_stamp"], "20260503-v105");
    // Indented by two spaces, non-ASCII unescaped.
    util::ZipReader zr(r.target_path);
    EXPECT_TRUE(zr.read("manifest.json", 1 << 20).startsWith("{\n  \"schema_version\": 1,"));
}

TEST_F(Backup, MissingEngineDatabaseIsSkippedAndTheBackupSucceeds) {
    make_intake_db(1);
    const BackupResult r = run(MODE_LIGHT, path("b.zip"));
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_TRUE(r.summary_text().contains("  [skip] varrow.db（ファイル不在のためスキップ）"))
        << r.summary_text();
    EXPECT_EQ(r.completed_step_names(),
              QStringList({"tamblin.db", "varrow.db", "tamblin_config.yaml", "ZIP 圧縮"}));
    EXPECT_FALSE(progress.contains("varrow.db を取得中…"));
    EXPECT_EQ(member_names(r.target_path),
              QStringList({"tamblin.db", "tamblin_config.yaml", "manifest.json"}));
    EXPECT_EQ(manifest_of(r.target_path)["files"]["varrow_db"].dump(),
              R"({"included":false,"size_bytes":0,"skipped":true})");
}

TEST_F(Backup, MissingIntakeDatabaseFailsThatStepButStillWritesTheArchive) {
    const BackupResult r = run(MODE_LIGHT, path("b.zip"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "一部ステップで失敗: tamblin.db");
    EXPECT_TRUE(r.summary_text().startsWith("  [NG] tamblin.db: ファイルが存在しません"))
        << r.summary_text();
    ASSERT_TRUE(QFileInfo(r.target_path).isFile());
    EXPECT_EQ(member_names(r.target_path), QStringList({"tamblin_config.yaml", "manifest.json"}));
    EXPECT_EQ(manifest_of(r.target_path)["files"]["tamblin_db"].dump(),
              R"({"included":false,"size_bytes":0})");
}

TEST_F(Backup, TakenTargetNamesGetTheNextNumber) {
    make_intake_db(1);
    const QString target = path("out/varrow_backup_20261226_1300.zip");
    EXPECT_EQ(run(MODE_LIGHT, target).target_path, target);
    EXPECT_EQ(run(MODE_LIGHT, target).target_path, path("out/varrow_backup_20261226_1300 (1).zip"));
    EXPECT_EQ(run(MODE_LIGHT, target).target_path, path("out/varrow_backup_20261226_1300 (2).zip"));
    write_file(path("noext"), "x");
    EXPECT_EQ(ensure_unique_path(path("noext")), path("noext (1)"));
}

TEST_F(Backup, ArchiveIsReadableByItsOwnerOnly) {
    make_intake_db(1);
    const BackupResult r = run(MODE_LIGHT, path("b.zip"));
    const auto perms = QFileInfo(r.target_path).permissions();
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                          QFileDevice::WriteOther));
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
}

TEST_F(Backup, UnknownModeIsRefusedBeforeAnythingIsWritten) {
    EXPECT_THROW(run("medium", path("out/b.zip")), InvalidArgument);
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

// The databases lie in the general storage root (no db_path): the tree leaves the live files
// out and carries only the online copies; an unreadable file is skipped and listed.
TEST_F(Backup, FullArchiveCarriesBothTreesWithoutTheLiveDatabases) {
    write_file(config_path, "storage_root_general: " + general.toUtf8() +
                                "\nstorage_root_legal_only: " + legal.toUtf8() +
                                "\nlegal_users: [legal1]\n");
    cfg = &load_config(config_path, true, false);
    ASSERT_EQ(cfg->resolved_db_path(), QDir(general).filePath("tamblin.db"));
    make_intake_db(3);
    make_engine_db();
    write_file(general + "/VQ-2026-000001/00_Request/契約書.pdf", "pdf-bytes");
    write_file(general + "/VQ-2026-000001/90_Log/meta_snapshot.json", "{}");
    write_file(legal + "/VQ-2026-000002/00_Request/nda.docx", "docx");
    ASSERT_TRUE(QFile::link(general + "/gone.txt", general + "/VQ-2026-000001/dangling.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(legal + "/pipe").constData(), 0600), 0);

    const BackupResult r = run(MODE_FULL, path("full.zip"));
    EXPECT_TRUE(r.success) << r.error << r.summary_text();
    EXPECT_EQ(progress, QStringList({"tamblin.db を取得中…", "varrow.db を取得中…",
                                     "設定ファイルを取得中…", "一般案件フォルダを取得中…",
                                     "機密案件フォルダを取得中…", "manifest を生成中…",
                                     "出力ファイルを書き込み中…"}));
    EXPECT_EQ(member_names(r.target_path),
              QStringList({"tamblin.db", "varrow.db", "tamblin_config.yaml",
                           "storage/general/VQ-2026-000001/00_Request/契約書.pdf",
                           "storage/general/VQ-2026-000001/90_Log/meta_snapshot.json",
                           "storage/confidential/VQ-2026-000002/00_Request/nda.docx",
                           "manifest.json"}));
    EXPECT_EQ(r.skipped_files, QStringList({"storage/general/VQ-2026-000001/dangling.txt",
                                            "storage/confidential/pipe"}));
    const util::Json m = manifest_of(r.target_path);
    EXPECT_EQ(m["files"]["storage_general"].dump(), R"({"included":true,"file_count":2,"size_bytes":11})");
    EXPECT_EQ(m["files"]["storage_legal_only"].dump(), R"({"included":true,"file_count":1,"size_bytes":4})");
    EXPECT_EQ(m["skipped_files"].dump(),
              R"(["storage/general/VQ-2026-000001/dangling.txt","storage/confidential/pipe"])");
    EXPECT_EQ(r.steps[3].name, "案件フォルダ（一般）");
    EXPECT_EQ(r.steps[3].file_count, 2);
    int code = -1;
    run_client("unzip", {"-t", r.target_path}, &code);
    EXPECT_EQ(code, 0);
}

TEST_F(Backup, FullModeStorageRootMissingOrUnset) {
    make_intake_db(1);
    AppConfig changed = *cfg;
    changed.storage_root_general = path("not/there");
    changed.storage_root_legal_only.clear();
    const BackupResult r = run(MODE_FULL, path("f.zip"), &changed);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "一部ステップで失敗: 案件フォルダ（機密）");
    EXPECT_TRUE(r.summary_text().contains("  [OK] 案件フォルダ（一般）"));
    EXPECT_TRUE(r.summary_text().contains("  [NG] 案件フォルダ（機密）: storage_root_legal_only が未設定"));
    const util::Json m = manifest_of(r.target_path);
    EXPECT_EQ(m["files"]["storage_general"].dump(), R"({"included":true,"file_count":0,"size_bytes":0})");
    EXPECT_EQ(m["files"]["storage_legal_only"].dump(), R"({"included":false,"file_count":0,"size_bytes":0})");
}

TEST(BackupTargetName, TypedNamesWithSeparatorsAreRefused) {
    struct Case {
        const char* label;
        QString name;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"plain", "backup 2026.zip", true},   {"japanese", "バックアップ.zip", true},
        {"slash", "sub/backup.zip", false},    {"backslash", "sub\\backup.zip", false},
        {"drive", "C:backup.zip", false},      {"parent", "..", false},
        {"empty", "  ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.ok) {
            EXPECT_EQ(backup_target_in("/backups", c.name), "/backups/" + c.name);
        } else {
            EXPECT_THROW(backup_target_in("/backups", c.name), InvalidArgument);
        }
    }
}

}  // namespace
