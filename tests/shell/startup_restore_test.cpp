// The start-up's restore steps: the question with its texts, declining, applying with its
// boxes, and the one audit event of an applied restore.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "access/auth_repository.h"
#include "engine/core/database.h"
#include "intake/backup.h"
#include "intake/config.h"
#include "intake/restore.h"
#include "support/screenshots.h"
#include "ui/shell/startup.h"
#include "util/logging.h"

using namespace varrow;

namespace {

// Runs the real start-up inside the test process, in a temporary folder, with hooks that record
// boxes and questions and a window that returns 0 at once. SetUp writes a configuration and makes
// a first start; a test then calls stage(), sets the answer, starts again and looks at the files,
// the recorded texts and the audit log. Configuration and engine store outlive a single start, so
// reset() separates one simulated process from the next. The current folder and the restore home
// are process-wide too, and TearDown puts them back.
class StartupRestore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old_cwd = QDir::currentPath();
        // The start is given no configuration path; the file written below lies in this folder.
        QDir::setCurrent(dir.path());
        qunsetenv("TAMBLIN_CAPTURE_DB");
        reset();
        // Keeps the restore's own files, such as app/restore_apply.json, inside the temporary
        // folder.
        intake::set_restore_home_for_tests(path("app"));
        general = path("g");
        QDir().mkpath(general);
        QFile f(path("tamblin_config.yaml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("storage_root_general: " + general.toUtf8() + "\nstorage_root_legal_only: " +
                path("l").toUtf8() + "\nlegal_users: [legal1]\ndb_path: " + path("db/tamblin.db").toUtf8() +
                "\n");
        // Closing flushes the text to disk before the first start reads it.
        f.close();
        hooks.show_error = [this](const QString& t, const QString& x) { boxes << t + "|" + x; };
        hooks.show_info = [this](const QString& t, const QString& x) { boxes << t + "|" + x; };
        // The answer is read when the question is asked, so a test can still change it after
        // SetUp.
        hooks.ask_yes_no = [this](const QString& t, const QString& x) {
            questions << t + "|" + x;
            return answer;
        };
        hooks.run_window = [](intake::AppConfig&, bool, const QString&) { return 0; };
        hooks.print_out = [](const QString&) {};
        hooks.print_err = [](const QString&) {};
        // A first start builds the schema.
        ASSERT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    }
    void TearDown() override {
        intake::set_restore_home_for_tests({});
        // The temporary folder is removed only when the fixture is destroyed, after this, so the
        // process has already left it by then.
        QDir::setCurrent(old_cwd);
        reset();
    }
    // Makes the next load or start read its state afresh, as a new process would.
    void reset() {
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // A full backup of a state with case file A, then a state with B and a marker event,
    // then the backup staged with the case files.
    intake::PendingRestore stage() {
        intake::AppConfig& cfg = intake::load_config();
        QFile a(general + "/A.txt");
        EXPECT_TRUE(a.open(QIODevice::WriteOnly));
        a.close();
        const intake::BackupResult b = intake::create_backup(cfg, intake::MODE_FULL, path("backups/full.zip"));
        EXPECT_TRUE(b.success) << b.error.toStdString();
        // With A gone and B added, the two files tell the states apart: A alone means restored, B
        // alone means the live tree was left or rolled back.
        QFile::remove(general + "/A.txt");
        QFile bfile(general + "/B.txt");
        EXPECT_TRUE(bfile.open(QIODevice::WriteOnly));
        bfile.write("added after the backup");
        bfile.close();
        // Logged after the backup, so it shows which database is in place: 0 markers after a
        // restore, 1 after a rollback.
        access::AuthAuditRepo::log_simple(cfg, std::nullopt, "marker");
        const intake::PendingRestore p = intake::create_restore_pending(cfg, b.target_path, true, "admin1");
        reset();
        return p;
    }
    // Counts only within the entries list_recent returns by default, after loading the
    // configuration again.
    int events(const QString& type) {
        int n = 0;
        for (const auto& e : access::AuthAuditRepo::list_recent(intake::load_config()))
            if (e.event_type == type) ++n;
        return n;
    }

    QTemporaryDir dir;
    QString old_cwd, general;
    ui::StartupHooks hooks;
    QStringList boxes, questions;
    bool answer = false;
};

TEST_F(StartupRestore, DeclinedRestoreIsCancelledAndNotAskedAgain) {
    const intake::PendingRestore p = stage();
    util::LogCapture log;
    answer = false;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    ASSERT_EQ(questions.size(), 1);
    // The backup is named by its file name alone, and the creation time must be the one in the
    // staged manifest.
    EXPECT_EQ(questions[0], "復元の確認|保留中の復元があります。\n\nバックアップ: full.zip\n作成日時: " +
                                QString::fromStdString(p.manifest["created_at"].get<std::string>()) +
                                "\nモード: full\n案件ファイル: 復元する\n\n復元を適用しますか？\n"
                                "（NO を選ぶと保留中の復元はキャンセルされます）");
    EXPECT_TRUE(log.contains("[INFO] main: 保留中の復元はユーザーによりキャンセルされました"));
    // Declining removes both the flag and the staged copy, so the second start below has nothing
    // to ask about.
    EXPECT_FALSE(QFileInfo::exists(intake::get_flag_path()));
    EXPECT_FALSE(QFileInfo::exists(p.staging_dir));
    EXPECT_TRUE(QFileInfo::exists(general + "/B.txt"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    EXPECT_EQ(events("restore_executed"), 0);

    reset();
    questions.clear();
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(StartupRestore, AcceptedRestoreIsAppliedShownAndAuditedOnce) {
    stage();
    answer = true;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    ASSERT_EQ(questions.size(), 1);
    ASSERT_EQ(boxes.size(), 1);
    // The duration needs exactly two decimals: "0.42" matches, "0.4" does not. The capture takes
    // the kept folder's full path, which ends in a 14-digit suffix.
    const auto box =
        QRegularExpression(
            "^復元完了\\|復元を適用しました。\n所要 \\d+\\.\\d\\d 秒\n\n"
            "置き換え前の案件フォルダを次の場所に残しました:\n(.*\\.replaced-\\d{14})$")
            .match(boxes[0]);
    ASSERT_TRUE(box.hasMatch()) << boxes[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(general + "/A.txt"));
    EXPECT_FALSE(QFileInfo::exists(general + "/B.txt"));
    // The case file added after the backup is kept, byte for byte, in the folder the box names.
    const QString kept = box.captured(1);
    // The kept folder must be a sibling of the live one: g and g.replaced-… share a parent.
    EXPECT_EQ(QFileInfo(kept).path(), QFileInfo(general).path());
    QFile kept_b(kept + "/B.txt");
    ASSERT_TRUE(kept_b.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept_b.readAll(), "added after the backup");
    // The restored database is the one from before the marker, plus the restore's own event.
    EXPECT_EQ(events("marker"), 0);
    EXPECT_EQ(events("restore_executed"), 1);
    const auto last = access::AuthAuditRepo::list_recent(intake::load_config(), 1);
    ASSERT_EQ(last.size(), 1u);
    // Matching the start of the JSON also fixes the order of its first three keys.
    EXPECT_TRUE(last[0].event_detail_json.startsWith(R"({"stage": "applied", "success": true, "mode": "full")"))
        << last[0].event_detail_json.toStdString();
    // The event must name the same folder as the box did.
    EXPECT_TRUE(last[0].event_detail_json.contains(R"("kept_folders": [")" + kept + R"("])"))
        << last[0].event_detail_json.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("app/restore_apply.json")));

    // Another start after the applied restore must neither ask again nor write a second event.
    reset();
    questions.clear();
    boxes.clear();
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(events("restore_executed"), 1);
}

TEST_F(StartupRestore, FailedRestoreShowsTheRollbackAndIsAuditedAsFailed) {
    const intake::PendingRestore p = stage();
    // Taking the configuration out of the staged copy makes the apply fail; the same file name
    // comes back in the message and in failed_steps.
    QFile::remove(p.staging_dir + "/tamblin_config.yaml");
    answer = true;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "復元失敗|復元に失敗しました: staging に tamblin_config.yaml がありません\n\n"
                        "（復元前の状態にロールバック済み）");
    EXPECT_TRUE(QFileInfo::exists(general + "/B.txt"));
    // Rolled back, the old tree is in place again and nothing is kept beside it.
    EXPECT_TRUE(
        QDir(QFileInfo(general).path()).entryList({"g.replaced-*"}, QDir::AllEntries).isEmpty());
    // The marker is still there, so the database from before the attempt is in use, and the
    // failure event was added to it.
    EXPECT_EQ(events("marker"), 1);
    const auto last = access::AuthAuditRepo::list_recent(intake::load_config(), 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].event_type, "restore_executed");
    EXPECT_TRUE(last[0].event_detail_json.contains(R"("success": false)"));
    EXPECT_TRUE(last[0].event_detail_json.contains(R"("rolled_back": true)"));
    EXPECT_TRUE(last[0].event_detail_json.contains(R"("failed_steps": ["tamblin_config.yaml"])"));
}

// The real completion box over an empty screen, for review (under Xvfb at 1100x700).
TEST_F(StartupRestore, CompletionBoxNamingTheKeptFolderShot) {
    if (varrow::testing::shots_dir().isEmpty()) GTEST_SKIP() << "VARROW_SHOTS_DIR not set";
    stage();
    answer = true;
    // Only show_info is taken from the real hooks; the question is still answered by the fixture.
    const ui::StartupHooks real = ui::default_startup_hooks();
    bool shot = false;
    hooks.show_info = [&](const QString& t, const QString& x) {
        boxes << t + "|" + x;
        // Armed before the box opens, because real.show_info returns only once the box is closed.
        // The timer fires inside the box's own event loop, and the delay leaves it time to be
        // drawn.
        QTimer::singleShot(400, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            // Window id 0 grabs the whole screen, not just the box.
            shot = QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(varrow::testing::shots_dir()).filePath("restore_completion_box.png"));
            box->close();
        });
        real.show_info(t, x);
    };
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    // True only if the timer ran and the image was saved.
    EXPECT_TRUE(shot);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("g.replaced-")) << boxes[0].toStdString();
}

}  // namespace
