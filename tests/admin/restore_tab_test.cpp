// The restore tab: the preview of a manifest, the include-storage box after an inspection,
// staging through the worker with its event, a staging that fails the second check, and the
// typed-word confirmation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "admin_fixture.h"
#include "intake/backup.h"
#include "intake/config.h"
#include "intake/restore.h"
#include "support/fake_prompter.h"
#include "ui/admin/admin_jobs.h"
#include "ui/admin/backup_tab_model.h"
#include "ui/admin/restore_tab.h"
#include "ui/shell/app.h"
#include "ui/shell/typed_word_dialog.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using Kind = vt::FakePrompter::Kind;

namespace {

// A manifest that has passed the check, without errors or warnings. The manifest is taken by value
// and moved, so the caller's copy stays as it was unless it is moved in.
intake::ValidationResult valid_with(util::Json manifest) {
    intake::ValidationResult v;
    v.valid = true;
    v.manifest = std::move(manifest);
    return v;
}

TEST(RestorePreview, ListsManifestFilesAndWarnings) {
    // The four file entries cover the forms of a line: included with a size, not included,
    // included with a file count, and included with a count of 0. There is no app version, and the
    // build stamp is present but empty.
    util::Json m = util::json_parse(QStringLiteral(
        R"({"mode": "full", "created_at": "2026-05-01T10:00:00", "created_by_login_id": "admin",
            "environment": {"os": "Linux", "qt_version": "6.4.2", "app_build_stamp": ""},
            "files": {"tamblin_db": {"included": true, "size_bytes": 2048},
                      "config_yaml": {"included": false, "size_bytes": 0},
                      "storage_general": {"included": true, "size_bytes": 512, "file_count": 3},
                      "storage_legal_only": {"included": true, "size_bytes": 0, "file_count": 0}}})"));
    auto v = valid_with(m);
    v.warnings = {"app_version differs"};
    // The missing app version is shown as "?", while the empty build stamp gets no line at all. An
    // entry that is not included shows neither size nor count, and a count of 0 is dropped,
    // leaving "(0 B)" where three files give "(512 B / 3 ファイル)".
    EXPECT_EQ(RestoreTabModel::preview_text(v),
              "モード: full\n作成日時: 2026-05-01T10:00:00\n作成者: admin\nアプリバージョン: ?\n"
              "OS: Linux\nQt バージョン: 6.4.2\n\n含まれるファイル:\n  ✓ tamblin_db (2.0 KB)\n"
              "  − config_yaml\n  ✓ storage_general (512 B / 3 ファイル)\n"
              "  ✓ storage_legal_only (0 B)\n\n警告:\n  ! app_version differs");
    EXPECT_TRUE(RestoreTabModel::storage_box_enabled(v));
}

TEST(RestorePreview, NoEnvironmentNoSystemLinesAndStampOnlyWhenSet) {
    auto v = valid_with(util::json_parse(R"({"mode": "light", "files": {}})"));
    const QString text = RestoreTabModel::preview_text(v);
    EXPECT_FALSE(text.contains("OS:"));
    // The app version line also contains バージョン: but continues with "?" here; the 6 aims the check
    // at the Qt version line.
    EXPECT_FALSE(text.contains("バージョン: 6"));
    // A light archive holds no storage trees, so there is nothing to include.
    EXPECT_FALSE(RestoreTabModel::storage_box_enabled(v));
    // The same manifest now gets an environment with a stamp that is set, which must bring the
    // stamp line back.
    v.manifest["environment"] = util::json_parse(R"({"os": "W", "app_build_stamp": "b42"})");
    EXPECT_TRUE(RestoreTabModel::preview_text(v).contains("\nビルドスタンプ: b42\n"));
}

TEST(RestorePreview, InvalidArchiveListsItsErrors) {
    // valid is left at its default, false. The manifest still says full, to show that validity
    // decides before the mode does.
    intake::ValidationResult v;
    v.errors = {"manifest.json がありません", "unsafe member: ../x"};
    v.manifest = util::json_parse(R"({"mode": "full"})");
    // The errors take the place of the whole preview: nothing from the manifest of a refused
    // archive is shown.
    EXPECT_EQ(RestoreTabModel::preview_text(v),
              "検証に失敗しました:\n  ・manifest.json がありません\n  ・unsafe member: ../x");
    EXPECT_FALSE(RestoreTabModel::storage_box_enabled(v));
}

TEST(TypedWordDialog, AcceptsTheWordWithBlanksAndKeepsOpenOnAnythingElse) {
    TypedWordDialog dlg(nullptr, "復元の確認", "msg", "復元");
    EXPECT_EQ(dlg.size(), QSize(440, 220));
    // show() returns at once where exec() would block, so the test can call the handler itself and
    // look at the dialog in between.
    dlg.show();
    // The same word written in hiragana does not count: the text is compared as typed, apart from
    // outer blanks.
    dlg.entry()->setText("ふくげん");
    dlg._on_ok();
    EXPECT_FALSE(dlg.confirmed());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.error_text(), "「復元」と入力してください。");
    // The same dialog accepts a later correct entry, so a mistake does not force the user to start
    // again.
    dlg.entry()->setText("  復元 ");
    dlg._on_ok();
    EXPECT_TRUE(dlg.confirmed());
    EXPECT_FALSE(dlg.isVisible());
}

class RestoreTabTest : public vt::AdminDbTest {
  protected:
    // Writes and loads a configuration file before any test calls backup(), because an archive
    // includes the configuration the process has loaded.
    void SetUp() override {
        vt::AdminDbTest::SetUp();
        config_file = QDir(dir.path()).filePath("tamblin_config.yaml");
        QFile f(config_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("storage_root_general: " + cfg.storage_root_general +
                 "\nstorage_root_legal_only: " + cfg.storage_root_legal_only +
                 "\nlegal_users: [legal1]\n")
                    .toUtf8());
        f.close();
        intake::load_config(config_file, true, false);
        home = QDir(dir.path()).filePath("app");
        QDir().mkpath(home);
        // Points the restore code at a folder inside the temporary directory, so that staging does
        // not touch the folder of the running program.
        intake::set_restore_home_for_tests(home);
    }
    void TearDown() override {
        // The job has to end before the restore home is cleared; otherwise it could go on writing
        // with the default folder. The base comes last because it takes down what the steps before
        // it still use.
        wait_for_admin_jobs();
        intake::set_restore_home_for_tests({});
        intake::reset_config_state_for_tests();
        vt::AdminDbTest::TearDown();
    }
    // Makes a real archive by calling the backup code directly, without the tab. A failure is
    // reported here but the test goes on. The path returned is the one from the result, since a
    // backup may be written under another name than the one asked for if that is taken.
    QString backup(const QString& mode) {
        const QString zip = QDir(dir.path()).filePath("in/" + mode + ".zip");
        QDir().mkpath(QFileInfo(zip).path());
        const auto r = intake::create_backup(cfg, mode, zip, "admin");
        EXPECT_TRUE(r.success) << r.error.toStdString();
        return r.target_path;
    }
    QString config_file, home;
};

TEST_F(RestoreTabTest, InspectionSetsTheStorageBoxByMode) {
    vt::FakePrompter p;
    App app(cfg, false);
    RestoreTab tab(nullptr, app);
    tab.source_edit()->setText(backup("full"));
    // setChecked also works on a disabled box, so the starting state does not depend on whether
    // the box was enabled before the inspection.
    tab.storage_box()->setChecked(true);
    tab._on_restore_inspect();
    EXPECT_TRUE(tab.storage_box()->isEnabled());
    EXPECT_TRUE(tab.storage_box()->isChecked());  // left as it was
    EXPECT_TRUE(tab.preview_text().startsWith("モード: full\n")) << tab.preview_text().toStdString();
    tab.source_edit()->setText(backup("light"));
    tab._on_restore_inspect();
    // A light archive has to clear the tick as well as disable the box: a tick left over from the
    // full archive would otherwise still ask for storage that is not there.
    EXPECT_FALSE(tab.storage_box()->isEnabled());
    EXPECT_FALSE(tab.storage_box()->isChecked());
    EXPECT_TRUE(tab.preview_text().contains("含まれるファイル:"));
}

TEST_F(RestoreTabTest, StagingWritesTheFlagAndThePreparedEvent) {
    vt::FakePrompter p;
    App app(cfg, false);
    RestoreTab tab(nullptr, app);
    const QString zip = backup("full");
    tab.source_edit()->setText(zip);
    tab.storage_box()->setChecked(true);
    tab._on_restore_inspect();
    // Taken after the backup and the inspection, so that only what the restore runs write is
    // counted.
    const qint64 before = last_event_id();
    // a wrong word stops before anything is written
    p.typed_words = {"はい"};
    tab._on_restore_run();
    EXPECT_FALSE(restore_job().running());
    EXPECT_FALSE(QFile::exists(intake::get_flag_path()));

    p.typed_words = {"復元"};
    tab._on_restore_run();
    // The busy state has to be read before wait(), as the button is enabled again afterwards.
    EXPECT_FALSE(tab.run_button()->isEnabled());
    EXPECT_EQ(tab.status_text(), "復元準備中…");
    restore_job().wait();
    EXPECT_TRUE(tab.run_button()->isEnabled());
    EXPECT_EQ(tab.status_text(), "✓ 予約完了") << tab.log_text().toStdString();
    const QStringList log = tab.log_text().split('\n');
    EXPECT_EQ(log.mid(0, 2), QStringList({"[開始] source=" + zip, "  include_storage=True"}));
    EXPECT_TRUE(log.contains("─── 復元予約完了 ───"));
    // Staging replaces nothing yet: it leaves a flag file, and the event names next_startup as the
    // time of the restore itself.
    EXPECT_TRUE(QFile::exists(intake::get_flag_path()));
    EXPECT_EQ(QFileInfo(intake::get_flag_path()).fileName(), "restore_pending.json");
    EXPECT_EQ(p.last().title, "復元予約完了");

    const QStringList ev = events_after(before);
    // One row for two attempts: the one stopped by the wrong word has written none. The check is
    // fatal because ev[0] is read next.
    ASSERT_EQ(ev.size(), 1);
    const util::Json d = util::json_parse(ev[0].section('|', 1));
    EXPECT_TRUE(ev[0].startsWith("restore_executed|"));
    EXPECT_EQ(d["stage"], "prepared");
    EXPECT_EQ(d["include_storage"], true);
    EXPECT_EQ(d["mode"], "full");
    EXPECT_EQ(d["scheduled_for"], "next_startup");
    EXPECT_EQ(QString::fromStdString(d["source_zip"].get<std::string>()), zip);
    // The event names the automatic backup made during staging, and that file must really exist,
    // as it is the way back if the restore is not wanted.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(d["auto_backup_path"].get<std::string>())));
}

TEST_F(RestoreTabTest, AnArchiveReplacedAfterInspectionFailsTheStaging) {
    vt::FakePrompter p;
    App app(cfg, false);
    RestoreTab tab(nullptr, app);
    tab.source_edit()->setText(backup("light"));
    tab._on_restore_inspect();
    // typed by hand after inspecting another file
    const QString bad = QDir(dir.path()).filePath("in/not_a_zip.zip");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();
    // The earlier inspection was successful, so the run gets past the tab and as far as the
    // confirmation. Only the job's own check of the archive can notice the change.
    tab.source_edit()->setText(bad);
    const qint64 before = last_event_id();
    p.typed_words = {"復元"};
    tab._on_restore_run();
    restore_job().wait();
    EXPECT_EQ(tab.status_text(), "✗ 失敗");
    EXPECT_EQ(p.last().kind, Kind::Error);
    EXPECT_EQ(p.last().title, "復元準備失敗");
    EXPECT_FALSE(QFile::exists(intake::get_flag_path()));
    const QStringList ev = events_after(before);
    ASSERT_EQ(ev.size(), 1);
    // A failed staging is recorded as well, with the same stage as a successful one; success and
    // error tell them apart.
    const util::Json d = util::json_parse(ev[0].section('|', 1));
    EXPECT_EQ(d["stage"], "prepared");
    EXPECT_EQ(d["success"], false);
    EXPECT_FALSE(d["error"].get<std::string>().empty());
}

TEST_F(RestoreTabTest, RunWithoutInspectionInspectsAndRefusesABadArchive) {
    vt::FakePrompter p;
    App app(cfg, false);
    RestoreTab tab(nullptr, app);
    // With no source given the run stops at once and asks for a file.
    tab._on_restore_run();
    EXPECT_EQ(p.last().text, "復元元ファイルを選択してください。");
    const QString bad = QDir(dir.path()).filePath("junk.zip");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text begins with PK, as zip files do, but has no zip structure behind it, so a look at
    // the first two bytes would not be enough to refuse it.
    f.write("PK not really");
    f.close();
    tab.source_edit()->setText(bad);
    // Nothing was inspected, so the run does it itself and fills the preview; the user sees the
    // reasons there and the message box only points to them.
    tab._on_restore_run();
    EXPECT_TRUE(tab.preview_text().startsWith("検証に失敗しました:\n  ・"))
        << tab.preview_text().toStdString();
    EXPECT_EQ(p.last().text, "復元元ファイルの検証に失敗しています。「内容を確認」を実行して"
                             "問題を解消してください。");
    // The refusal comes before the confirmation: nobody is asked to type the word for an archive
    // that cannot be restored.
    EXPECT_EQ(p.count(Kind::TypedWord), 0);
    EXPECT_FALSE(restore_job().running());
}

}  // namespace
