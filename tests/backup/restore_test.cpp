// Restores: the archive check with a table of crafted archives, staging with its flag and
// automatic backup, cancelling, applying with its skips, failures and rollback, and the audit
// event of an applied restore.
#include <gtest/gtest.h>

#include "access/auth_migration.h"
#include "access/auth_repository.h"
#include "intake/db.h"
#include "intake/migrate_db.h"
#include "intake/repository.h"
#include "restore_fixture.h"
#include "util/logging.h"
#include "zip_builder.h"

#include <QRegularExpression>
#include <QTest>

using namespace varrow;
using namespace varrow::intake;
using varrow::testing::build_zip;
using varrow::testing::manifest_json;
using varrow::testing::Member;
using varrow::testing::read_file;
using varrow::testing::tree_hash;
using varrow::testing::write_file;

namespace {

// ---- crafted archives ----

struct Crafted {
    // Used as the test's name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    // Writes the file to refuse at the path.
    std::function<void(const QString&)> make;
    // Compared with startsWith, so an entry can stop where a parser's own text or a path follows,
    // as "manifest.json の解析失敗: " does.
    QString error;  // the start of the refusal
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failure would dump the raw bytes of the struct.
void PrintTo(const Crafted& c, std::ostream* os) { *os << c.name; }

// A small SQLite database of two pages, as bytes.
QByteArray sound_database() {
    // Built on the first call and kept, since both the DB constant and the torn-page case need the
    // same bytes.
    static const QByteArray bytes = [] {
        QTemporaryDir tmp;
        const std::string path = QDir(tmp.path()).filePath("s.db").toStdString();
        {
            // The inner scope closes the connection before the file is read, so the bytes returned
            // are those of a finished database.
            SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            // One row of 3000 characters fits into a single 4096-byte page, which gives page 1 for
            // the schema and page 2 for the table's row. The torn-page case relies on that layout.
            db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('" + std::string(3000, 'x') +
                    "')");
        }
        return read_file(QString::fromStdString(path));
    }();
    return bytes;
}

// DB, YAML and a manifest are enough for an archive that passes the check; the engine database and
// the storage trees are optional. The crafted cases start from these three and spoil one thing, so
// that one error is expected.
const Member DB{"tamblin.db", sound_database()};
const Member YAML{"tamblin_config.yaml", "storage_root_general: g\n"};
const Member MANIFEST{"manifest.json", manifest_json()};

// Turns a member list into a maker for the table. The list is captured by copy because the maker
// runs much later, inside the test, when the vector passed in is gone.
std::function<void(const QString&)> members(std::vector<Member> list) {
    return [list](const QString& p) { ASSERT_TRUE(build_zip(p, list)); };
}

// Each entry is expected to yield a single error, so a new case should break one rule and keep the
// rest of the archive valid. Otherwise the test can't tell which check refused it.
std::vector<Crafted> crafted_archives() {
    return {
        {"parent_segment", members({DB, YAML, {"../evil.txt", "x"}, MANIFEST}),
         "ZIP 内に不正なファイル名: ../evil.txt"},
        {"parent_inside_path",
         members({DB, YAML, {"storage/general/../../../evil.txt", "x"}, MANIFEST}),
         "ZIP 内に不正なファイル名: storage/general/../../../evil.txt"},
        {"absolute_path", members({DB, YAML, {"/tmp/evil.txt", "x"}, MANIFEST}),
         "ZIP 内に不正なファイル名: /tmp/evil.txt"},
        {"drive_letter", members({DB, YAML, {"C:/Windows/evil.txt", "x"}, MANIFEST}),
         "ZIP 内に不正なファイル名: C:/Windows/evil.txt"},
        {"backslash_path", members({DB, YAML, {"storage\\..\\..\\evil.txt", "x"}, MANIFEST}),
         "ZIP 内に不正なファイル名: storage\\..\\..\\evil.txt"},
        {"symbolic_link",
         members({DB, YAML, {"storage/general/link", "/etc/passwd", true}, MANIFEST}),
         "ZIP 内にリンクが含まれています: storage/general/link"},
        {"missing_manifest", members({DB, YAML}), "manifest.json が含まれていません"},
        {"manifest_of_another_version", members({DB, YAML, {"manifest.json", manifest_json("2")}}),
         "未対応の schema_version: 2（このアプリは 1 のみ対応）"},
        {"manifest_version_as_text", members({DB, YAML, {"manifest.json", manifest_json("\"1\"")}}),
         "未対応の schema_version: 1（このアプリは 1 のみ対応）"},
        {"unknown_mode", members({DB, YAML, {"manifest.json", manifest_json("1", "\"medium\"")}}),
         "不正なモード: medium"},
        {"manifest_not_json", members({DB, YAML, {"manifest.json", "{not json"}}),
         "manifest.json の解析失敗: "},
        {"manifest_not_an_object", members({DB, YAML, {"manifest.json", "[1, 2]"}}),
         "検証中の例外: "},
        {"no_intake_database", members({YAML, MANIFEST}), "tamblin.db が含まれていません"},
        {"no_configuration", members({DB, MANIFEST}), "tamblin_config.yaml が含まれていません"},
        {"damaged_member",
         [](const QString& p) {
             // The edit below looks for the member's text in the finished file, so that text has
             // to lie in the archive as plain bytes.
             ASSERT_TRUE(build_zip(p, {{"tamblin.db", "SQLITE-PAGES-SQLITE-PAGES", false, true}, YAML, MANIFEST}));
             QByteArray bytes = read_file(p);
             const auto at = bytes.indexOf("SQLITE-PAGES");
             ASSERT_GE(at, 0);
             // Changing the first S to X leaves all names, sizes and offsets right. Just the
             // content no longer agrees with the CRC-32 the archive stores for it, so the damage
             // shows only when the member is read through.
             bytes[at] = 'X';
             write_file(p, bytes);
         },
         "ZIP 内に壊れたファイル: tamblin.db"},
        {"truncated_archive",
         [](const QString& p) {
             ASSERT_TRUE(build_zip(p, {DB, YAML, MANIFEST}));
             // A ZIP is opened through the directory at its end. Keeping the first 60 bytes leaves
             // the start of the first member and loses that directory.
             write_file(p, read_file(p).left(60));
         },
         "ZIP として開けません"},
        {"not_an_archive",
         [](const QString& p) { write_file(p, "just some text, not an archive\n"); },
         "ZIP として開けません"},
        {"missing_file", [](const QString&) {}, "ファイルが存在しません: "},
        {"database_of_random_bytes",
         members({{"tamblin.db", QByteArray(4096, '\x5a')}, YAML, MANIFEST}),
         "バックアップ内のデータベースが壊れています: tamblin.db"},
        {"engine_database_with_a_torn_page",
         [](const QString& p) {
             QByteArray torn = sound_database();
             // The patch below starts at offset 4096, the first byte of page 2, so the file has to
             // reach past it. Page 1 stays whole, and with it the file header: the damage is found
             // only by checking the table's own page.
             ASSERT_GT(torn.size(), 4096);
             torn.replace(4096, 64, QByteArray(64, '\xff'));  // the table's page
             // The intake database stays sound here, so the refusal can only come from checking
             // the engine database too, although an archive may lack it.
             ASSERT_TRUE(build_zip(p, {DB, {"varrow.db", torn}, YAML, MANIFEST}));
         },
         "バックアップ内のデータベースが壊れています: varrow.db"},
        {"two_members_of_one_name",
         [](const QString& p) {
             // libzip writes no duplicate: the second name is changed in the finished file.
             ASSERT_TRUE(build_zip(p, {DB, YAML, {"tamblin.dX", "second"}, MANIFEST}));
             // Both names have ten characters, so every offset and length in the archive still
             // fits. The replacement changes the name in the member's own header and in the
             // central directory alike, and no checksum covers it.
             write_file(p, read_file(p).replace("tamblin.dX", "tamblin.db"));
         },
         "ZIP 内に同じ名前のファイルが複数あります: tamblin.db"},
    };
}

// Joins the temporary databases, trees and restore folder with one row of the table; each row gets
// a fresh fixture.
class CraftedArchive : public varrow::testing::RestoreFixture,
                       public ::testing::WithParamInterface<Crafted> {};

// Runs each bad archive through the plain check and then through staging, which repeats the check
// and must throw before it writes anything.
TEST_P(CraftedArchive, IsRefusedAndNothingIsExtractedOrStaged) {
    set_state("A");
    const QString zip = path("in/crafted.zip");
    QDir().mkpath(path("in"));
    GetParam().make(zip);
    // The restore folder is watched because the flag, the staging folders and the automatic
    // backups go there; the folder of the archive itself is watched for files unpacked beside it.
    // The hash is taken after the archive is made, so that the archive counts as part of the old
    // state.
    const QStringList watched = {home, general, legal, QFileInfo(cfg->resolved_db_path()).path(), path("in")};
    const QByteArray before = tree_hash(watched);

    const ValidationResult v = validate_backup_zip(zip);
    EXPECT_FALSE(v.valid);
    // Fatal, because errors[0] is read next. A single entry also means that the check adds no
    // follow-up errors to the first one.
    ASSERT_EQ(v.errors.size(), 1) << v.errors.join("\n");
    EXPECT_TRUE(v.errors[0].startsWith(GetParam().error)) << v.errors[0];

    // Caught by hand instead of with EXPECT_THROW because the message matters: staging puts a
    // heading line before the very error that the check returned.
    try {
        create_restore_pending(*cfg, zip, true, "admin1", 1);
        ADD_FAILURE() << "staged";
    } catch (const InvalidArgument& e) {
        EXPECT_EQ(e.message(), "バックアップ ZIP の検証に失敗しました:\n" + v.errors[0]);
    }
    EXPECT_EQ(tree_hash(watched), before);
    EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
    EXPECT_FALSE(QFileInfo::exists(QDir(home).filePath("restore_pending")));
    // These two paths lie outside the watched folders, so the hash above would not show a file
    // written there. The one in /tmp presumes that no such file existed before the run.
    EXPECT_FALSE(QFileInfo::exists(path("evil.txt")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/evil.txt"));
}

// The rows become tests such as
// Table/CraftedArchive.IsRefusedAndNothingIsExtractedOrStaged/parent_segment, so one row can be
// run by a filter.
INSTANTIATE_TEST_SUITE_P(Table, CraftedArchive, ::testing::ValuesIn(crafted_archives()),
                         [](const auto& info) { return info.param.name; });

TEST(ArchiveLimits, TotalSizeAndEntryCountAreBounded) {
    QTemporaryDir dir;
    const QString zip = QDir(dir.path()).filePath("big.zip");
    // Five members, with 8000 bytes in the two storage files alone: over the 6000-byte limit and
    // over the limit of four entries used below.
    ASSERT_TRUE(build_zip(zip, {DB, YAML, {"storage/general/a.bin", QByteArray(4000, 'a')},
                                {"storage/general/b.bin", QByteArray(4000, 'b')}, MANIFEST}));
    struct Case {
        const char* label;
        util::ZipLimits limits;
        QString error;
    };
    // Each row makes one limit tight and leaves the other wide. With {6000, 100} the five entries
    // pass and the size fails; with {1 << 20, 4} the total stays far below 1048576 bytes and the
    // count fails.
    const std::vector<Case> cases = {
        {"size", {6000, 100}, "ZIP の展開後の合計サイズが上限（6000 バイト）を超えています"},
        {"count", {1 << 20, 4}, "ZIP 内のファイル数が上限（4）を超えています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ValidationResult v = validate_backup_zip(zip, c.limits);
        EXPECT_FALSE(v.valid);
        EXPECT_EQ(v.errors, QStringList({c.error}));
        const QString dest = QDir(dir.path()).filePath(QString("out_") + c.label);
        QDir().mkpath(dest);
        // Extraction applies the limits itself and does not count on an earlier check. It does so
        // before the first write, which is why the folder must still be empty afterwards.
        EXPECT_THROW(util::ZipReader(zip).extract_all(dest, c.limits), util::ZipError);
        EXPECT_TRUE(QDir(dest).isEmpty());
    }
    // The same archive passes under the default limits, so the refusals above came from the limits
    // and not from its content.
    EXPECT_TRUE(validate_backup_zip(zip).valid);
}

// The uncompressed size that the archive declares for its only member, in both headers.
void declare_size(QByteArray& zip, quint32 size) {
    const auto put = [&](qsizetype at) {
        // Writes the size as four bytes, lowest first, as ZIP headers store numbers: 1000 is 0x3E8
        // and becomes E8 03 00 00.
        for (int b = 0; b < 4; ++b) zip[at + b] = static_cast<char>((size >> (8 * b)) & 0xff);
    };
    // Finds the first local header and the first central directory entry by their signatures. With
    // a single member there is just one of each.
    const qsizetype local = zip.indexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    // Both positions are checked before either is written. A fatal failure leaves only this
    // helper, not the test that called it; there the size read back would still be the real one,
    // and the caller's own assertion stops it.
    ASSERT_GE(local, 0);
    ASSERT_GE(central, 0);
    // The ZIP format keeps the uncompressed size at offset 22 of a local header and at offset 24
    // of a central directory entry. The CRC and the compressed size stay as they were.
    put(local + 22);
    put(central + 24);
}

TEST(ArchiveLimits, MemberInflatingPastItsDeclaredSizeStopsTheExtraction) {
    QTemporaryDir dir;
    const QString zip = QDir(dir.path()).filePath("grows.zip");
    // Three mebibytes of one letter, 3145728 bytes, which will be declared as 1000.
    ASSERT_TRUE(build_zip(zip, {{"storage/general/a.bin", QByteArray(3 << 20, 'a')}}));
    QByteArray bytes = read_file(zip);
    declare_size(bytes, 1000);
    write_file(zip, bytes);
    const util::ZipReader reader(zip);
    // Shows that the reader takes the changed size at its word; without this the test could pass
    // for another reason.
    ASSERT_EQ(reader.entries()[0].size, 1000);
    const QString dest = QDir(dir.path()).filePath("out");
    QDir().mkpath(dest);
    try {
        // The declared total of 1000 bytes is within the limits, so the check made before writing
        // lets it through. What stops the extraction is the count of bytes that really come out
        // while inflating.
        reader.extract_all(dest, util::ZipLimits{});
        ADD_FAILURE() << "extracted";
    } catch (const util::ZipError& e) {
        EXPECT_EQ(e.message(),
                  "ZIP 内のファイルが宣言されたサイズを超えて展開されます: storage/general/a.bin");
    }
    // What was written stops at the first chunk past the declared size.
    EXPECT_LE(QFileInfo(dest + "/storage/general/a.bin").size(), 1000);
}

class Restore : public varrow::testing::RestoreFixture {
  protected:
    void TearDown() override {
        // The probe is global and the tests give it lambdas that capture their locals. Cleared
        // here, it can't reach the next test or be called after those locals are gone.
        set_free_space_probe_for_tests({});
        RestoreFixture::TearDown();
    }
};

// The members' declared sizes must stay below the staging volume's free space less a tenth;
// a refusal comes before the automatic backup, so nothing at all is written.
TEST_F(Restore, ArchiveWithoutRoomOnTheStagingVolumeIsRefusedBeforeAnythingIsWritten) {
    const QString zip = backup_of_state("A", MODE_FULL);
    qint64 declared = 0;
    // Declared sizes are uncompressed sizes, so the sum is what the extraction would occupy, not
    // the size of the archive.
    for (const auto& e : util::ZipReader(zip).entries()) declared += e.size;
    struct Case {
        const char* label;
        qint64 free;
        bool staged;
    };
    // For a declared total of 1000 bytes: 1000 free leaves 900 usable and is refused; 1111 free
    // leaves 1000, which is still not more than needed, and is refused; 2000 free leaves 1800 and
    // is staged.
    const std::vector<Case> cases = {
        {"full_volume", 0, false},
        {"room_for_exactly_the_archive", declared, false},
        {"room_within_the_tenth_kept_free", declared * 10 / 9, false},
        {"ample_room", declared * 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each round starts with an empty restore folder, so that whatever is found there
        // afterwards was written in this round.
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        QStringList asked;
        // The lambda refers to this round's case and list, so it is good only until the round
        // ends. The next round, or the code after the loop, sets another one before free space is
        // asked for again.
        set_free_space_probe_for_tests([&](const QString& folder) {
            asked << folder;
            // The temporary folder, where the check copies the databases, has room.
            return folder == QDir(home).filePath("restore_pending") ? c.free : qint64(1) << 40;
        });
        if (c.staged) {
            EXPECT_TRUE(QFileInfo(create_restore_pending(*cfg, zip, true).staging_dir).isDir());
            continue;
        }
        try {
            create_restore_pending(*cfg, zip, true);
            ADD_FAILURE() << "staged";
        } catch (const InvalidArgument& e) {
            // The message names the folder and the plain sum of the sizes, without the tenth kept
            // free. Only its start is compared.
            EXPECT_TRUE(e.message().startsWith(
                "バックアップ ZIP を展開できません:\n空き容量が不足しています: " +
                QDir(home).filePath("restore_pending") +
                QString("（展開に %1 バイト必要").arg(declared)))
                << e.message();
        }
        // Shows that the refusal was decided on the volume of the staging folder and not on some
        // other folder's free space.
        EXPECT_TRUE(asked.contains(QDir(home).filePath("restore_pending")));
        // An automatic backup made before the room was checked would leave its folder here.
        EXPECT_TRUE(QDir(home).isEmpty()) << QDir(home).entryList().join(",");
    }
    // The check copies each database out before opening it: without room for the copy in the
    // temporary folder, the archive is refused rather than half copied.
    set_free_space_probe_for_tests(
        [](const QString& folder) { return folder == QDir::tempPath() ? 0 : qint64(1) << 40; });
    // The plain check is called without staging, so the refusal belongs to the check itself. All
    // folders but the temporary one report ample room.
    const ValidationResult v = validate_backup_zip(zip);
    EXPECT_FALSE(v.valid);
    ASSERT_EQ(v.errors.size(), 1);
    EXPECT_TRUE(v.errors[0].startsWith("空き容量が不足しています: " +
                                       QDir::toNativeSeparators(QDir::tempPath())))
        << v.errors[0];
}

TEST_F(Restore, ValidArchivesWithWarnings) {
    struct Case {
        const char* label;
        QByteArray manifest;
        QString warning;
    };
    // In the first row 2.0.1 and 1.0.5 differ in their first number. The second row has no
    // app_version and expects just the storage warning, so a missing version is not reported as a
    // difference.
    const std::vector<Case> cases = {
        {"major_version", "{\"schema_version\": 1, \"app_version\": \"2.0.1\", \"mode\": \"light\"}",
         "アプリのメジャーバージョンが異なります: バックアップ=2.0.1 / 現在=1.0.5"},
        {"declared_storage_missing",
         "{\"schema_version\": 1, \"mode\": \"full\", \"files\": {\"storage_general\": {\"included\": true}}}",
         "manifest は storage_general を含むと宣言していますが、ZIP 内に見つかりません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString zip = path(QString(c.label) + ".zip");
        ASSERT_TRUE(build_zip(zip, {DB, YAML, {"manifest.json", c.manifest}}));
        const ValidationResult v = validate_backup_zip(zip);
        EXPECT_TRUE(v.valid) << v.errors.join("\n");
        // Compared as a whole list, so an extra warning fails the test. Warnings leave the archive
        // valid; only errors stop a restore.
        EXPECT_EQ(v.warnings, QStringList({c.warning}));
        EXPECT_TRUE(v.manifest.contains("schema_version"));
    }
}

TEST_F(Restore, StagingWritesFlagStagingFolderAndAutomaticBackupAndCancelRemovesThem) {
    // The archive holds state A while the live data becomes B, so a file read from staging shows
    // which of the two was unpacked.
    const QString zip = backup_of_state("A", MODE_FULL);
    set_state("B");
    QStringList progress;
    const PendingRestore p = create_restore_pending(*cfg, zip, true, "admin1", 3,
                                                    [&](const QString& m) { progress << m; });
    // The order matters: the archive is checked before anything is written, the live state is
    // backed up before unpacking, and the flag comes last, once what it points to is in place.
    EXPECT_EQ(progress, QStringList({"バックアップを検証中…", "復元前の自動バックアップを作成中…",
                                     "バックアップを展開中…", "復元予約を書き込み中…"}));
    // The staging folder and the automatic backup share the timestamp.
    const QString stamp = QFileInfo(p.staging_dir).fileName();
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}$").match(stamp).hasMatch()) << stamp;
    EXPECT_EQ(p.staging_dir, QDir(home).filePath("restore_pending/" + stamp));
    EXPECT_EQ(p.auto_backup_path, QDir(home).filePath("restore_backups/pre_restore_" + stamp + ".zip"));
    // The automatic backup is an ordinary archive that passes the same check, so it can be
    // restored in its turn.
    EXPECT_TRUE(validate_backup_zip(p.auto_backup_path).valid);
    EXPECT_EQ(read_file(p.staging_dir + "/storage/general/A/00_Request/契約書.pdf"), "A");
    EXPECT_TRUE(QFileInfo(p.staging_dir + "/tamblin.db").isFile());
    EXPECT_EQ(p.mode, "full");
    // The targets are resolved while staging and stored in the flag. Applying gets only this
    // record and no configuration, which is itself one of the files to be replaced.
    EXPECT_EQ(p.target_paths.tamblin_db, cfg->resolved_db_path());
    EXPECT_EQ(p.target_paths.config_yaml, config_path);
    EXPECT_EQ(p.target_paths.storage_general, general);

    const QByteArray flag = read_file(get_flag_path());
    const util::Json j = util::json_parse(QString::fromUtf8(flag));
    QStringList keys;
    // Reads the keys in the order in which the parsed object holds them, so the comparison covers
    // the order in the flag as well as the names.
    for (const auto& [k, v] : j.items()) keys << QString::fromStdString(k);
    EXPECT_EQ(keys, QStringList({"schema_version", "scheduled_at", "scheduled_by_login_id",
                                 "scheduled_by_user_id", "source_zip", "staging_dir", "mode",
                                 "include_storage", "auto_backup_path", "manifest", "target_paths"}));
    EXPECT_TRUE(flag.contains("\"案件") || flag.contains("storage_general"));
    const auto read_back = check_pending_restore();
    ASSERT_TRUE(read_back.has_value());
    // What the next start reads from disk equals what staging returned, so no field is lost on the
    // way through the flag.
    EXPECT_EQ(read_back->to_json(), p.to_json());

    EXPECT_TRUE(cancel_pending_restore());
    EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
    EXPECT_FALSE(QFileInfo::exists(p.staging_dir));
    // Cancelling removes the flag and the unpacked files but keeps the automatic backup. A second
    // cancel finds no flag and returns false.
    EXPECT_TRUE(QFileInfo::exists(p.auto_backup_path));
    EXPECT_FALSE(check_pending_restore().has_value());
    EXPECT_FALSE(cancel_pending_restore());
}

TEST_F(Restore, StagingTwiceReplacesTheFlagAndKeepsTheFirstFolder) {
    const QString zip = backup_of_state("A", MODE_LIGHT);
    const PendingRestore first = create_restore_pending(*cfg, zip, false);
    // Staging folders are named by the second. Without a wait of more than one second, both calls
    // could get the same name and there would be no first folder to tell apart.
    QTest::qWait(1100);  // the next timestamp
    const PendingRestore second = create_restore_pending(*cfg, zip, true);
    ASSERT_NE(first.staging_dir, second.staging_dir);
    // There is one flag file, so the later staging wins. The earlier folder stays on disk, but
    // nothing in the flag refers to it any more.
    EXPECT_EQ(check_pending_restore()->staging_dir, second.staging_dir);
    EXPECT_TRUE(QFileInfo(first.staging_dir).isDir());
}

struct ModeCase {
    std::string name;
    QString mode;
    // What the administrator asks for; it brings back the trees only if the archive's mode is full
    // as well.
    bool include_storage;
    // The completed steps in the order in which they run, which is also the order in the result.
    QStringList steps;
    bool trees_restored;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class RestoreModes : public varrow::testing::RestoreFixture,
                     public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RestoreModes, ApplyRunsTheStepsOfTheModeAndLeavesNothingBehind) {
    const ModeCase& c = GetParam();
    const QString zip = backup_of_state("A", c.mode);
    // Has to be taken before set_state("B"), which deletes the trees of A.
    const QString trees_a = tree_state();
    set_state("B");
    const QString trees_b = tree_state();
    const PendingRestore p = create_restore_pending(*cfg, zip, c.include_storage, "admin1", 1);

    const RestoreResult r = apply_pending_restore(p);
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.completed_step_names(), c.steps);
    EXPECT_TRUE(r.failed_step_names().isEmpty());
    EXPECT_FALSE(r.rolled_back);
    EXPECT_GT(r.duration_sec, 0.0);
    // Where the trees are not part of the restore they must still be those of B, untouched, and
    // not merely different from A.
    EXPECT_EQ(tree_state(), c.trees_restored ? trees_a : trees_b);
    EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
    EXPECT_FALSE(QFileInfo::exists(p.staging_dir));
    EXPECT_TRUE(QFileInfo::exists(p.auto_backup_path));
    // No kept copies or half-placed files next to the targets.
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(f.contains(".replaced.bak") || f.contains(".restore-new")) << f;
    }
    EXPECT_EQ(varrow::testing::sqlite_query(cfg->resolved_db_path(), "PRAGMA integrity_check"), "ok");
    // Fields 0 to 2 are the intake rows, the engine's case and the configuration's tag. The
    // fourth, the tree hash, is left out because it depends on the case and was compared above.
    EXPECT_EQ(state().section('|', 0, 2), "A-1|A|A");
}

// The trees come back only in the last row, where a full archive meets a request for the case
// files. A light archive with the flag set and a full one without it both run three steps.
INSTANTIATE_TEST_SUITE_P(
    Table, RestoreModes,
    ::testing::Values(
        ModeCase{"light_with_storage_flag", MODE_LIGHT, true,
                 {"tamblin.db", "varrow.db", "tamblin_config.yaml"}, false},
        ModeCase{"full_without_case_files", MODE_FULL, false,
                 {"tamblin.db", "varrow.db", "tamblin_config.yaml"}, false},
        ModeCase{"full_with_case_files", MODE_FULL, true,
                 {"tamblin.db", "varrow.db", "tamblin_config.yaml", "案件フォルダ（一般）", "案件フォルダ（機密）"},
                 true}),
    [](const auto& info) { return info.param.name; });

TEST_F(Restore, ArchiveWithoutEngineDatabaseSkipsThatStep) {
    set_state("A");
    QFile::remove(cfg->resolved_varrow_db_path());
    const QString zip = path("noengine.zip");
    // Calls create_backup directly because backup_of_state would set the state again and so bring
    // back the engine database just removed.
    ASSERT_TRUE(create_backup(*cfg, MODE_LIGHT, zip).success);
    set_state("B");
    const RestoreResult r = apply_pending_restore(create_restore_pending(*cfg, zip, false));
    EXPECT_TRUE(r.success) << r.error;
    ASSERT_EQ(r.steps.size(), 3u);
    // A skipped step counts as a success and carries its reason in the error field, so a filled
    // error does not by itself mean failure.
    EXPECT_TRUE(r.steps[1].success);
    EXPECT_EQ(r.steps[1].error, "ZIP に含まれていないためスキップ");
    // The engine database keeps the live B while the other two become A: what the archive lacks is
    // left alone, not deleted.
    EXPECT_EQ(state().section('|', 0, 2), "A-1|B|A");
}

TEST_F(Restore, DeclaredButMissingStorageTreeIsSkipped) {
    set_state("B");
    const QString zip = path("declared.zip");
    const QString db = cfg->resolved_db_path();
    // Built by hand from the live files, as the manifest has to promise a tree that the archive
    // lacks. That mismatch is only a warning, so staging goes ahead.
    ASSERT_TRUE(build_zip(zip, {{"tamblin.db", read_file(db)}, {"tamblin_config.yaml", read_file(config_path)},
                                {"manifest.json", "{\"schema_version\": 1, \"mode\": \"full\", \"files\": "
                                                  "{\"storage_general\": {\"included\": true}}}"}}));
    const QString before = tree_state();
    const RestoreResult r = apply_pending_restore(create_restore_pending(*cfg, zip, true));
    EXPECT_TRUE(r.success) << r.error;
    // The two tree steps are listed even though there is nothing to place; index 3 is the general
    // tree, after the two databases and the configuration.
    ASSERT_EQ(r.steps.size(), 5u);
    EXPECT_EQ(r.steps[3].error, "ZIP / cfg に対象が無いためスキップ");
    // A missing tree must not be taken for an empty one, which would wipe the live files.
    EXPECT_EQ(tree_state(), before);
}

TEST_F(Restore, MissingStagedFileFailsAndPutsTheOldStateBack) {
    const QString zip = backup_of_state("A", MODE_FULL);
    set_state("B", /*wal=*/true);
    const PendingRestore p = create_restore_pending(*cfg, zip, true, "admin1", 1);
    // Removed after staging, so the archive check has already passed and the failure comes in the
    // third step, when both databases have been replaced.
    QFile::remove(p.staging_dir + "/tamblin_config.yaml");
    const RestoreResult r = apply_pending_restore(p);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "staging に tamblin_config.yaml がありません");
    EXPECT_TRUE(r.rolled_back);
    // The list tells what had run before the failure. The two databases stay in it although the
    // rollback has put the old ones back.
    EXPECT_EQ(r.completed_step_names(), QStringList({"tamblin.db", "varrow.db"}));
    EXPECT_EQ(r.failed_step_names(), QStringList({"tamblin_config.yaml"}));
    // The flag and the staging folder go after a failed application too, so the next start does
    // not try the same restore again.
    EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
    EXPECT_FALSE(QFileInfo::exists(p.staging_dir));
    // The row that only the -wal file held is still there: the log stayed with its database.
    EXPECT_EQ(state().section('|', 0, 2), "B-1,B-wal|B|B");
}

// A failure at each point of the application (an error raised where a file is written,
// moved or recorded) leaves the whole old state, or the whole new one once it was complete.
TEST_F(Restore, FailureAtEveryPointLeavesOneWholeState) {
    const QString zip = backup_of_state("A", MODE_FULL);
    const QString trees_a = tree_state();
    set_state("B", true);
    const QString trees_b = tree_state();
    const PendingRestore staged = create_restore_pending(*cfg, zip, true);
    // The staged state, kept to start each run from it.
    const QString keep = path("keep");
    // The target is emptied first, for two reasons: files left by the run before must not survive,
    // and QFile::copy does not overwrite. Only files are copied, with the folders they need, so
    // empty folders are not kept.
    const auto copy_tree = [](const QString& from, const QString& to) {
        QDir(to).removeRecursively();
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            // Appends the part below the source: from "keep/db", the file "keep/db/x.db" gives
            // "/x.db".
            const QString t = to + f.mid(from.size());
            QDir().mkpath(QFileInfo(t).path());
            QFile::copy(f, t);
        }
    };
    const QString work = dir.path() + "/";
    // Together these hold what a run changes: the trees, the databases, the configuration and the
    // restore folder with its flag and staged files.
    const QStringList parts = {"storage", "db", "conf", "app"};
    for (const QString& part : parts) copy_tree(work + part, keep + "/" + part);

    int calls = 0;
    set_apply_checkpoint_for_tests([&] { ++calls; });
    // One undisturbed run counts the checkpoints, so the loop covers each of them and follows when
    // steps are added.
    ASSERT_TRUE(apply_pending_restore(staged).success);
    const int total = calls;
    // Guards against a loop that proves little because the checkpoints have become few or are no
    // longer called.
    ASSERT_GT(total, 20);
    for (int fail_at = 1; fail_at <= total; ++fail_at) {
        SCOPED_TRACE(fail_at);
        for (const QString& part : parts) copy_tree(keep + "/" + part, work + part);
        calls = 0;
        set_apply_checkpoint_for_tests([&] {
            // Throws at exactly one call. With >= in place of == the checkpoints reached during
            // the rollback would throw too, and the old state could not be put back.
            if (++calls == fail_at) throw util::Error("injected failure");
        });
        const RestoreResult r = apply_pending_restore(staged);
        set_apply_checkpoint_for_tests({});
        // A failure late in the run, when the new state is already complete, still counts as a
        // success. Either way rows and trees must belong to the same state; a mix of A and B fails
        // both branches.
        if (r.success) {
            EXPECT_EQ(tree_state(), trees_a);
            EXPECT_EQ(state().section('|', 0, 2), "A-1|A|A");
        } else {
            EXPECT_TRUE(r.rolled_back) << r.rollback_error;
            EXPECT_EQ(r.error, "injected failure");
            EXPECT_EQ(tree_state(), trees_b);
            EXPECT_EQ(state().section('|', 0, 2), "B-1,B-wal|B|B");
        }
        // Gone after either outcome; the next round gets it back from the kept copy.
        EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
    }
}

TEST_F(Restore, MissingStagingFolderReplacesNothing) {
    const QString zip = backup_of_state("A", MODE_LIGHT);
    set_state("B");
    const PendingRestore p = create_restore_pending(*cfg, zip, false);
    QDir(p.staging_dir).removeRecursively();
    const QString before = state();
    const RestoreResult r = apply_pending_restore(p);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "staging ディレクトリが存在しません: " + p.staging_dir);
    // No step was even begun, so there is nothing to roll back. The missing folder is noticed
    // before the first target is touched.
    EXPECT_TRUE(r.steps.empty());
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
}

TEST_F(Restore, StagingFolderOutsideTheStagingRootIsNeverDeleted) {
    const QString zip = backup_of_state("A", MODE_LIGHT);
    PendingRestore p = create_restore_pending(*cfg, zip, false);
    p.staging_dir = general;  // as a tampered flag would name it
    // Cancelling reads the folder from the flag on disk, while applying takes it from the object
    // passed in, so both have to carry the changed path.
    write_file(get_flag_path(), util::json_pretty(p.to_json()).toUtf8());
    // Returns true because there was a flag to remove; the folder it named is left alone since it
    // does not lie under the staging root.
    EXPECT_TRUE(cancel_pending_restore());
    EXPECT_TRUE(QFileInfo(general + "/A/00_Request/契約書.pdf").isFile());
    EXPECT_FALSE(apply_pending_restore(p).success);
    EXPECT_TRUE(QFileInfo(general + "/A/00_Request/契約書.pdf").isFile());
}

TEST_F(Restore, UnreadableFlagIsDeletedAndNothingIsApplied) {
    // Three ways to be unreadable: broken syntax, valid JSON with text where a boolean belongs,
    // and valid JSON that is not an object.
    for (const QByteArray& bad : {QByteArray("{broken"), QByteArray("{\"include_storage\": \"yes\"}"),
                                  QByteArray("[]")}) {
        write_file(get_flag_path(), bad);
        // A new capture for each round, so a message from an earlier flag can't satisfy the checks
        // for this one.
        varrow::util::LogCapture log;
        EXPECT_FALSE(check_pending_restore().has_value()) << bad.constData();
        // Deleting the flag lets the next start go on normally instead of meeting the same
        // unreadable file again.
        EXPECT_FALSE(QFileInfo::exists(get_flag_path()));
        EXPECT_TRUE(log.contains("[WARNING] restore_service: restore_pending.json の解析に失敗しました: "));
        EXPECT_TRUE(log.contains(" （削除して通常起動します）"));
    }
}

class RestoreAudit : public varrow::testing::RestoreFixture {
protected:
    void SetUp() override {
        RestoreFixture::SetUp();
        // The tables are set up and migrated before the insert, which needs the user table. The id
        // it returns is the one that the events are expected to carry.
        init_db(*cfg);
        run_migration(*cfg);
        access::run_auth_migration(*cfg);
        access::User u;
        u.login_id = "admin1";
        u.display_name = "管理者";
        admin_id = access::UserRepo::insert(*cfg, u);
    }
    std::vector<access::AuthAuditLog> events() {
        // Setting up may log events of other types, so only those of an applied restore are
        // counted.
        std::vector<access::AuthAuditLog> out;
        for (auto& e : access::AuthAuditRepo::list_recent(*cfg))
            if (e.event_type == "restore_executed") out.push_back(e);
        return out;
    }
    qint64 admin_id = 0;
};

TEST_F(RestoreAudit, EventCarriesTheOutcomeInItsKeyOrder) {
    RestoreResult r;
    r.pending.scheduled_by_user_id = admin_id;
    r.pending.scheduled_by_login_id = "admin1";
    r.pending.mode = "full";
    r.pending.include_storage = true;
    r.pending.source_zip = "/b/x.zip";
    r.pending.auto_backup_path = "/a/pre.zip";
    // Three decimals reach the event: 1.23456 becomes 1.235.
    r.duration_sec = 1.23456;
    r.rolled_back = true;
    r.error = "staging に tamblin_config.yaml がありません";
    // The result is filled by hand and nothing is applied. The event derives its two lists from
    // the success value of each step: two names completed, one failed.
    r.steps = {{"tamblin.db", true, {}}, {"varrow.db", true, {}}, {"tamblin_config.yaml", false, r.error}};
    r.kept_folders = {"/s/general.replaced-20261227101500"};
    r.restore_id = "r-1";
    record_restore_applied(*cfg, r);
    // A start that dies before it drops the journal records the same application again.
    record_restore_applied(*cfg, r);
    const auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].user_id, admin_id);
    // Compared as exact text, so a change in key order, spacing or number format fails here even
    // if the JSON means the same.
    EXPECT_EQ(
        e[0].event_detail_json,
        "{\"stage\": \"applied\", \"success\": false, \"mode\": \"full\", \"include_storage\": "
        "true, "
        "\"source_zip\": \"/b/x.zip\", \"auto_backup_path\": \"/a/pre.zip\", \"duration_sec\": "
        "1.235, "
        "\"rolled_back\": true, \"rollback_error\": \"\", \"error\": \"staging に "
        "tamblin_config.yaml "
        "がありません\", \"completed_steps\": [\"tamblin.db\", \"varrow.db\"], \"failed_steps\": "
        "[\"tamblin_config.yaml\"], \"kept_folders\": [\"/s/general.replaced-20261227101500\"], "
        "\"restore_id\": \"r-1\"}");
    // Everything but the id is unchanged, and a second event appears. So repeats are recognised by
    // restore_id alone, not by equal content.
    r.restore_id = "r-2";
    record_restore_applied(*cfg, r);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(RestoreAudit, AdministratorMissingFromTheRestoredDatabaseIsNamedInTheDetail) {
    RestoreResult r;
    r.success = true;
    // An id that the user table does not have, as happens when the restored database is older than
    // the account that scheduled the restore.
    r.pending.scheduled_by_user_id = admin_id + 100;
    r.pending.scheduled_by_login_id = "admin_gone";
    record_restore_applied(*cfg, r);
    const auto e = events();
    ASSERT_EQ(e.size(), 1u);
    // The event is still written, with an empty user column, and the login name and old id go into
    // the detail. They come last, after the usual keys, and are absent when the user exists, as
    // the exact text in the test above shows.
    EXPECT_FALSE(e[0].user_id.has_value());
    EXPECT_TRUE(e[0].event_detail_json.endsWith(
        QString("\"scheduled_by_login_id\": \"admin_gone\", \"scheduled_by_user_id\": %1}").arg(admin_id + 100)))
        << e[0].event_detail_json;
}

}  // namespace
