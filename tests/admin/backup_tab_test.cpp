// The backup tab: its size text, disk-space rule, file names, result texts and event details
// as tables; a light backup run from the tab and checked by unzip and sqlite3; a run that
// outlives its tab.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "admin_fixture.h"
#include "intake/config.h"
#include "support/fake_prompter.h"
#include "support/param_names.h"
#include "ui/admin/admin_jobs.h"
#include "ui/admin/backup_tab.h"
#include "ui/admin/backup_tab_model.h"
#include "ui/shell/app.h"

using namespace varrow;
using namespace varrow::ui;
namespace vt = varrow::testing;
using Kind = vt::FakePrompter::Kind;

namespace {

// One size in bytes and the exact text expected for it. The name becomes part of the generated
// test's name, so it must be unique within the suite and hold only letters, digits and
// underscores.
struct BytesCase {
    const char* name;
    qint64 n;
    const char* text;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stand beside
// the struct. Without it a failing case would be printed as a dump of raw bytes.
void PrintTo(const BytesCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class FmtBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FmtBytes, WritesUnitAndOneDecimal) {
    EXPECT_EQ(_fmt_bytes(GetParam().n).toStdString(), GetParam().text);
}

// The values sit on both sides of the unit steps. The unit is chosen before rounding: 1048575 /
// 1024 is about 1023.999, still under 1024, so the text stays in KB although one decimal turns it
// into "1024.0 KB". Plain bytes carry no decimal. The last case is 2048 * 2^40 bytes; with no unit
// above TB the number itself grows. The LL suffix keeps the shifts in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FmtBytes,
    ::testing::Values(BytesCase{"zero", 0, "0 B"}, BytesCase{"below_kb", 1023, "1023 B"},
                      BytesCase{"one_kb", 1024, "1.0 KB"}, BytesCase{"kb_and_half", 1536, "1.5 KB"},
                      BytesCase{"one_mb", 1048576, "1.0 MB"},
                      BytesCase{"just_below_mb", 1048575, "1024.0 KB"},
                      BytesCase{"one_gb", 1LL << 30, "1.0 GB"},
                      BytesCase{"tb_is_largest", 2048LL << 40, "2048.0 TB"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both amounts are in bytes; asks tells whether the user has to be questioned before the backup
// goes on.
struct SpaceCase {
    const char* name;
    qint64 estimate;
    qint64 free_bytes;
    bool asks;
};
void PrintTo(const SpaceCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class SpaceQuestion : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(SpaceQuestion, AsksBelowOneAndAHalfTimesTheEstimate) {
    EXPECT_EQ(BackupTabModel::needs_space_question(GetParam().estimate, GetParam().free_bytes),
              GetParam().asks);
}

// The question comes when free space is strictly below one and a half times the estimate, with the
// product cut down to whole bytes. For 1001 the product is 1501.5, taken as 1501, so 1501 free
// bytes pass and 1500 ask. An estimate of 0 with 0 bytes free does not ask, because 0 is not below
// 0.
INSTANTIATE_TEST_SUITE_P(
    Boundary, SpaceQuestion,
    ::testing::Values(SpaceCase{"nothing_estimated", 0, 0, false},
                      SpaceCase{"exactly_enough", 1000, 1500, false},
                      SpaceCase{"one_byte_short", 1000, 1499, true},
                      SpaceCase{"odd_estimate_rounds_down", 1001, 1501, false},
                      SpaceCase{"odd_estimate_one_short", 1001, 1500, true},
                      SpaceCase{"plenty", 1000, 1LL << 40, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Folder and file name as typed into the tab, with the outcome. A refused row leaves shown empty,
// since the test reads it only for accepted input.
struct NameCase {
    const char* name;
    const char* folder;
    const char* typed;
    const char* shown;  // the entry's text afterwards
    const char* error;  // empty when accepted
};
void PrintTo(const NameCase& c, std::ostream* os) { varrow::testing::print_case_name(c, os); }

class BackupInput : public ::testing::TestWithParam<NameCase> {};

TEST_P(BackupInput, NormalisesOrRefuses) {
    const NameCase& c = GetParam();
    const auto in = BackupTabModel::check_input(c.folder, c.typed);
    // An accepted input has no error value at all; value_or turns that into an empty string so
    // that one comparison serves both kinds of row.
    EXPECT_EQ(in.error.value_or(QString()).toStdString(), c.error);
    if (!*c.error) {
        EXPECT_EQ(in.name.toStdString(), c.shown);
        // The target is built from the folder without its outer blanks, so "  /tmp/b " and " a.zip
        // " must give /tmp/b/a.zip.
        EXPECT_EQ(in.target, QDir(QString(c.folder).trimmed()).filePath(c.shown));
    }
}

// The suffix is recognised without regard to case, hence "Nightly.ZIP" gains no second one. Input
// of blanks only counts as empty. Both slashes are refused on each platform, which also keeps
// "../x" from leading out of the chosen folder.
INSTANTIATE_TEST_SUITE_P(
    Names, BackupInput,
    ::testing::Values(
        NameCase{"suffix_added", "/tmp/b", "nightly", "nightly.zip", ""},
        NameCase{"capital_suffix_kept", "/tmp/b", "Nightly.ZIP", "Nightly.ZIP", ""},
        NameCase{"blanks_removed", "  /tmp/b ", " a.zip ", "a.zip", ""},
        NameCase{"empty_folder", "  ", "a.zip", "", "出力先フォルダを指定してください。"},
        NameCase{"empty_name", "/tmp/b", "  ", "", "ファイル名を指定してください。"},
        NameCase{"slash_refused", "/tmp/b", "../x", "",
                 "ファイル名にフォルダの区切り文字（/ \\ :）は使えません。"},
        NameCase{"backslash_refused", "/tmp/b", "a\\b", "",
                 "ファイル名にフォルダの区切り文字（/ \\ :）は使えません。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackupTabModelTexts, ProposedNameNamesTimeAndMode) {
    // Single-digit parts show the zero padding: 4 March 05:06:07 must become 20260304_050607,
    // which keeps the names in time order when sorted as text.
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(BackupTabModel::proposed_name(t, "full"), "Varrow_backup_20260304_050607_full.zip");
}

// Builds a finished result without running a backup. The failed variant keeps the successful
// database step and adds a failed one, so that both step lists have something to show.
intake::BackupResult result_with(bool ok) {
    intake::BackupResult r;
    r.success = ok;
    r.mode = "light";
    r.target_path = "/tmp/b/x (1).zip";
    r.size_bytes = 1536;
    // Five decimals make the two roundings visible: the texts show 1.23, the event stores 1.235.
    r.duration_sec = 1.23456;
    r.steps.push_back({"tamblin.db", true, 10, 0, {}, 0.1, false});
    if (!ok) {
        r.error = "config missing";
        r.steps.push_back({"tamblin_config.yaml", false, 0, 0, "not there", 0.0, false});
    }
    return r;
}

TEST(BackupTabModelTexts, SuccessLinesBoxAndEvent) {
    const auto r = result_with(true);
    // Comparing the whole list also fixes the blank lines. The leading empty entry sets the result
    // apart from what the log already holds.
    EXPECT_EQ(BackupTabModel::done_lines(r),
              QStringList({"", "─── 結果 ───", "  [OK] tamblin.db", "",
                           "[成功] 出力: /tmp/b/x (1).zip", "      サイズ: 1.5 KB / 所要 1.23 秒"}));
    const MessageBoxText box = BackupTabModel::done_box(r);
    EXPECT_FALSE(box.error);
    EXPECT_EQ(box.title, "バックアップ完了");
    EXPECT_EQ(box.text, "バックアップを作成しました。\n\n出力ファイル:\n/tmp/b/x (1).zip\n\n"
                        "サイズ: 1.5 KB\n所要時間: 1.23 秒");
    const util::Json e = BackupTabModel::done_event(r);
    // The event is compared as serialised text, so the order of the keys and the spacing count
    // too. The size stays a raw byte count here, 1536, where the box says 1.5 KB, and an absent
    // error is written as an empty string.
    EXPECT_EQ(util::json_line(e).toStdString(),
              R"({"success": true, "mode": "light", "target_path": "/tmp/b/x (1).zip", )"
              R"("size_bytes": 1536, "duration_sec": 1.235, "completed_steps": ["tamblin.db"], )"
              R"("failed_steps": [], "error": ""})");
}

TEST(BackupTabModelTexts, FailureNamesBothStepListsOrNone) {
    auto r = result_with(false);
    QStringList lines = BackupTabModel::done_lines(r);
    // Only the last three lines are compared; the step lines before them are not the subject here.
    EXPECT_EQ(lines.mid(lines.size() - 3),
              QStringList({"[失敗] config missing", "成功した処理: tamblin.db",
                           "失敗した処理: tamblin_config.yaml"}));
    // With neither an error text nor steps the lists must say なし instead of ending after the
    // colon. The missing cause reads 原因不明 in the log but 原因: 不明 in the box.
    r.error.clear();
    r.steps.clear();
    lines = BackupTabModel::done_lines(r);
    EXPECT_EQ(lines.mid(lines.size() - 3),
              QStringList({"[失敗] 原因不明", "成功した処理: なし", "失敗した処理: なし"}));
    const MessageBoxText box = BackupTabModel::done_box(r);
    EXPECT_TRUE(box.error);
    EXPECT_EQ(box.text, "バックアップに失敗しました。\n\n原因: 不明\n\n成功した処理: なし\n"
                        "失敗した処理: なし");
    EXPECT_EQ(util::json_line(BackupTabModel::failed_event("full", "想定外の例外: x"))
                  .toStdString(),
              R"({"success": false, "mode": "full", "error": "想定外の例外: x"})");
}

TEST(BackupTabModelTexts, SkippedStorageFilesAreListed) {
    auto r = result_with(true);
    // The result stays successful: skipped files are listed by their path, indented by four
    // blanks, and do not turn the run into a failure.
    r.skipped_files = QStringList{"general/A/locked.pdf"};
    const QStringList lines = BackupTabModel::done_lines(r);
    EXPECT_TRUE(lines.contains("    general/A/locked.pdf")) << lines.join('\n').toStdString();
}

// ---- with databases ----

class BackupTabTest : public vt::AdminDbTest {
  protected:
    // The base set-up has to come first, because dir and cfg are used from here on. A failed
    // ASSERT ends this method and GoogleTest then leaves out the test body, but TearDown still
    // runs.
    void SetUp() override {
        vt::AdminDbTest::SetUp();
        // the backup copies the configuration file the process loaded
        config_file = QDir(dir.path()).filePath("tamblin_config.yaml");
        QFile f(config_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("storage_root_general: " + cfg.storage_root_general +
                 "\nstorage_root_legal_only: " + cfg.storage_root_legal_only +
                 "\nlegal_users: [legal1]\n")
                    .toUtf8());
        f.close();
        intake::load_config(config_file, true, false);
        // The folder is not created here, so the first run also has to make both levels of it.
        out = QDir(dir.path()).filePath("out/nested");
    }
    void TearDown() override {
        // Waiting comes first: a worker still running would otherwise lose the configuration and
        // the databases in the middle of its work. The loaded configuration is state of the whole
        // process and has to be reset, or the next test would start with this one's.
        wait_for_admin_jobs();
        intake::reset_config_state_for_tests();
        vt::AdminDbTest::TearDown();
    }
    // Writes a file of exactly size bytes, making its parent folders. ASSERT_TRUE returns from
    // this helper only; the calling test goes on after a failure.
    static void put(const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // Fills in the tab and starts a run as the button would, without waiting for the end. The tab
    // has no parent, so the caller owns it and must delete it. The mode is left alone, which means
    // a light backup.
    BackupTab* run(App& app, const QString& name) {
        auto* tab = new BackupTab(nullptr, app);
        tab->folder_edit()->setText(out);
        tab->name_edit()->setText(name);
        tab->_on_backup_run();
        return tab;
    }
    QString config_file, out;
};

TEST_F(BackupTabTest, EstimateCountsDatabasesConfigAndInFullModeBothTrees) {
    // The second database is counted only if its file exists, as a set-up without it is valid.
    const qint64 dbs = QFileInfo(cfg.resolved_db_path()).size() +
                       (QFileInfo(cfg.resolved_varrow_db_path()).isFile()
                            ? QFileInfo(cfg.resolved_varrow_db_path()).size()
                            : 0);
    const qint64 conf = QFileInfo(config_file).size();
    const qint64 light = BackupTabModel::_estimate_backup_size(cfg, "light");
    put(cfg.storage_root_general + "/A/00_Request/a.pdf", 1000);
    put(cfg.storage_root_legal_only + "/B/x/y/b.docx", 24);
    // the light estimate ignores the trees; the databases may lie inside the general root
    EXPECT_EQ(BackupTabModel::_estimate_backup_size(cfg, "light"), light);
    EXPECT_EQ(light, dbs + conf);
    const qint64 full = BackupTabModel::_estimate_backup_size(cfg, "full");
    // The two files add 1000 + 24 = 1024 bytes. The check is "at least" because databases inside
    // the general root are met again when that tree is walked.
    EXPECT_GE(full, light + 1024);
    intake::AppConfig no_roots = cfg;
    // A root that is not set and one that does not exist both add nothing. QDir takes an empty
    // path for the current directory, so an unset root has to be skipped and not walked.
    no_roots.storage_root_general.clear();
    no_roots.storage_root_legal_only = QDir(dir.path()).filePath("missing");
    EXPECT_EQ(BackupTabModel::_estimate_backup_size(no_roots, "full"),
              BackupTabModel::_estimate_backup_size(no_roots, "light"));
}

TEST_F(BackupTabTest, LightBackupFromTheTabIsWrittenLoggedAndRecorded) {
    vt::FakePrompter p;
    App app(cfg, false);
    // Events are read relative to this id, so rows written by the set-up do not count.
    const qint64 before = last_event_id();
    std::unique_ptr<BackupTab> tab(run(app, "nightly"));
    // These three checks belong before wait(): the entry already shows the normalised name, while
    // the button and the status change again once the run is finished.
    EXPECT_EQ(tab->name_edit()->text(), "nightly.zip");
    EXPECT_FALSE(tab->run_button()->isEnabled());
    EXPECT_EQ(tab->status_text(), "バックアップ中…");
    backup_job().wait();
    EXPECT_TRUE(tab->run_button()->isEnabled());
    EXPECT_EQ(tab->status_text(), "✓ 完了") << tab->log_text().toStdString();
    const QString zip = QDir(out).filePath("nightly.zip");
    const QStringList log = tab->log_text().split('\n');
    EXPECT_EQ(log.first(), "[開始] mode=light, target=" + zip);
    EXPECT_TRUE(log.contains("─── 結果 ───"));
    EXPECT_TRUE(log.contains("[成功] 出力: " + zip));
    EXPECT_EQ(p.last().kind, Kind::Info);
    EXPECT_EQ(p.last().title, "バックアップ完了");

    QProcess unzip;
    // The -t option reads each member and checks its CRC, so exit code 0 proves more than a list
    // of names would. waitForFinished also returns false if the program cannot be started.
    unzip.start("unzip", {"-t", zip});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
    QProcess list;
    // Lists bare member names, one per line, without the header and totals of the usual listing.
    list.start("unzip", {"-Z1", zip});
    ASSERT_TRUE(list.waitForFinished(30000));
    const QString members = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(members.contains("manifest.json")) << members.toStdString();
    EXPECT_TRUE(members.contains("tamblin.db")) << members.toStdString();

    // the same name again goes beside it
    tab->name_edit()->setText("nightly.zip");
    // The same tab is used again, which also shows that a finished run leaves it ready for the
    // next one. The existing archive is not overwritten.
    tab->_on_backup_run();
    backup_job().wait();
    const QString second = QDir(out).filePath("nightly (1).zip");
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_TRUE(tab->log_text().contains("[成功] 出力: " + second));

    const QStringList ev = events_after(before);
    // Fatal on purpose: the code below indexes ev[1].
    ASSERT_EQ(ev.size(), 2);
    for (const QString& row : ev) {
        EXPECT_TRUE(row.startsWith("backup_executed|"));
        // A row is the event type, a bar and the JSON details. Taking all from the first bar on
        // keeps details that contain a bar themselves in one piece.
        const util::Json d = util::json_parse(row.section('|', 1));
        std::vector<std::string> keys;
        for (const auto& [k, v] : d.items()) keys.push_back(k);
        // Vectors are compared, so the order of the keys is checked together with their presence.
        EXPECT_EQ(keys, (std::vector<std::string>{"success", "mode", "target_path", "size_bytes",
                                                  "duration_sec", "completed_steps",
                                                  "failed_steps", "error"}));
        EXPECT_EQ(d["success"], true);
    }
    EXPECT_TRUE(ev[1].contains("nightly (1).zip"));
}

TEST_F(BackupTabTest, RefusalsStopBeforeAnythingStarts) {
    vt::FakePrompter p;
    App app(cfg, false);
    const qint64 before = last_event_id();
    // a folder that cannot be created: a file stands where it would be
    put(QDir(dir.path()).filePath("blocker"), 1);
    auto* tab = new BackupTab(nullptr, app);
    tab->folder_edit()->setText(QDir(dir.path()).filePath("blocker/sub"));
    tab->name_edit()->setText("a.zip");
    tab->_on_backup_run();
    EXPECT_EQ(p.last().kind, Kind::Error);
    EXPECT_TRUE(p.last().text.startsWith("出力先フォルダを作成できません: "))
        << p.last().text.toStdString();
    // full mode asks first; No stops
    tab->folder_edit()->setText(out);
    tab->full_radio()->setChecked(true);
    // Queues one answer for the next yes/no question.
    p.yes_no = {false};
    tab->_on_backup_run();
    EXPECT_EQ(p.last().title, "フルバックアップの確認");
    // without system_admin
    access::clear_current_session();
    // Folder, name and full mode are still set from the step before; the cleared session is what
    // now stops the run.
    tab->_on_backup_run();
    EXPECT_EQ(p.last().text, "システム管理者権限がありません。");
    // Checked once for all three attempts: no job, no event and no archive may be left behind by a
    // refusal.
    EXPECT_FALSE(backup_job().running());
    EXPECT_TRUE(tab->run_button()->isEnabled());
    EXPECT_TRUE(events_after(before).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(out).filePath("a.zip")));
    delete tab;
}

TEST_F(BackupTabTest, RunOutlivesItsTabAndANewTabShowsIt) {
    vt::FakePrompter p;
    App app(cfg, false);
    const qint64 before = last_event_id();
    // The job belongs to the process and not to the tab, so deleting the tab must neither stop the
    // run nor leave the worker with a pointer to it.
    delete run(app, "gone");  // the notebook is left while the worker runs
    std::unique_ptr<BackupTab> again(new BackupTab(nullptr, app));
    EXPECT_FALSE(again->run_button()->isEnabled());
    EXPECT_EQ(again->status_text(), "バックアップ中…");
    // The new tab did not see the start, so this line has to come from what the job has kept.
    EXPECT_TRUE(again->log_text().startsWith("[開始] mode=light"));
    backup_job().wait();
    EXPECT_TRUE(again->run_button()->isEnabled());
    EXPECT_TRUE(again->log_text().contains("─── 結果 ───"));
    const QStringList ev = events_after(before);
    // Two tabs have existed during this run, yet the event must be written once: recording belongs
    // to the job, not to each tab that shows it.
    ASSERT_EQ(ev.size(), 1);
    EXPECT_TRUE(ev[0].startsWith("backup_executed|"));

    // with no tab at all the event is still written once
    delete run(app, "nobody");
    backup_job().wait();
    // Counted from the same starting id, so 2 means one row for "gone" and one for "nobody".
    EXPECT_EQ(events_after(before).size(), 2);
}

}  // namespace
