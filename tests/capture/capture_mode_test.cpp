// Capture mode: the demonstration database read back by the sqlite3 shell, the route table, the
// window settings, cropping, the start in capture mode, and the per-user capture folder.
#include "ui/shell/capture_mode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTabWidget>
#include <QScrollArea>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

#include "access/auth_migration.h"
#include "access/auth_service.h"
#include "intake/migrate_db.h"
#include "engine/core/database.h"
#include "intake/config.h"
#include "platform/desktop.h"
#include "capture_fixture.h"
#include "support/fake_prompter.h"
#include "support/screenshots.h"
#include "support/shell_fixture.h"
#include "ui/shell/app.h"
#include "ui/shell/startup.h"
#include "util/logging.h"

using namespace varrow;
namespace vt = varrow::testing;

namespace {

// Checks capture mode from its data up to its windows. The database tests seed a file and read it
// back through a separate sqlite3 process, so the rows are judged without the program's own
// database code. The window tests share the fixture's cfg, and those that open a demonstration
// case call use_demo_db before they build the App. Results are read mainly from return values,
// captured log lines and the object name of the current frame. Tests that change the working
// directory or the environment put them back at their end, since both belong to the whole process.
QString sqlite3(const QString& db, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    // Needs sqlite3 on the search path. If it can't start or takes over 30 seconds the test is
    // marked failed, but the function still returns whatever output it has.
    EXPECT_TRUE(p.waitForFinished(30000));
    // Trimming drops the final line break, so a single value compares directly and split('\n')
    // gives no empty last row.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class CaptureDb : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // The fixture doesn't create "cap", so seeding has to make the parent folder as well as the
    // file.
    QString db() const { return QDir(dir.path()).filePath("cap/manual_capture.db"); }
};

TEST_F(CaptureDb, SeedingTwiceGivesTheSameEightCasesAndDropsAStaleWal) {
    ui::seed_manual_db(db());
    // Gives the second seeding something to undo: the first title must be back to its seeded text
    // below.
    sqlite3(db(), "UPDATE requests SET title = 'changed'");
    // SQLite keeps its write-ahead log under the database name plus "-wal", so this file plays a
    // log left by an earlier run. It is closed before the second seeding so that its bytes are on
    // disk.
    QFile wal(db() + "-wal");
    ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.write("garbage that must not be replayed");
    wal.close();
    ui::seed_manual_db(db());
    EXPECT_EQ(sqlite3(db(), "PRAGMA integrity_check"), "ok");
    const QStringList rows =
        sqlite3(db(), "SELECT request_id || '|' || status || '|' || title FROM requests ORDER BY id")
            .split('\n');
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.first(), "VQ-2026-900001|RECEIVED|ABC商事 秘密保持契約");
    EXPECT_EQ(rows.last(), "VQ-2026-900008|IN_REVIEW|VWXデータ DPA契約");
    const QDate today = QDate::currentDate();
    const QStringList etas = sqlite3(db(), "SELECT eta_date FROM requests ORDER BY id").split('\n');
    // The dates move with the current day while the ids keep their fixed year. Row 0 is due 7 days
    // ago, row 6 is due yesterday.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(etas[i], today.addDays(-(7 - i)).toString(Qt::ISODate)) << i;
    // The eighth case leaves the series: today − 3, where the formula above would give today
    // itself.
    EXPECT_EQ(etas[7], today.addDays(-3).toString(Qt::ISODate));
    // The counter must equal the number of the last seeded case, 900008.
    EXPECT_EQ(sqlite3(db(), "SELECT year || '|' || last_seq FROM request_sequences"), "2026|900008");
    EXPECT_EQ(sqlite3(db(), "SELECT request_id || '|' || author FROM return_notes"),
              "VQ-2026-900003|demo_legal");
    EXPECT_EQ(sqlite3(db(), "SELECT COUNT(*) FROM status_history WHERE request_id = 'VQ-2026-900007'"),
              "5");
    EXPECT_EQ(sqlite3(db(), "SELECT COUNT(*) FROM request_items WHERE request_id = 'VQ-2026-900001'"),
              "3");
    // The query prints one line for each RECEIVED case, so a bare "1" also proves that there is
    // just one.
    EXPECT_EQ(sqlite3(db(), "SELECT has_unread_upload FROM requests WHERE status = 'RECEIVED'"), "1");
}

TEST(CaptureRoutes, TableNamesAndDemoCases) {
    const QStringList names = ui::list_routes();
    ASSERT_EQ(names.size(), 26);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"approver_home", "approver_home_filtered", "audit_detail"}));
    EXPECT_EQ(names.mid(24), (QStringList{"sales_home_ringi_tab", "settings"}));
    // A case mapping changes which case a route opens, not the route names or their order.
    EXPECT_EQ(ui::list_routes({{"received", "X"}}), names);
    EXPECT_EQ(ui::_get_demo_case_id("overdue"), "VQ-2026-900008");
    // An empty mapping counts as none given, so the defaults apply.
    EXPECT_EQ(ui::_get_demo_case_id("completed", {}), "VQ-2026-900007");
    // A given mapping replaces the defaults whole; a missing key falls back to the first case.
    EXPECT_EQ(ui::_get_demo_case_id("completed", {{"received", "VQ-X"}}), "VQ-2026-900001");
    EXPECT_EQ(ui::_get_demo_case_id("received", {{"received", "VQ-X"}}), "VQ-X");
}

TEST(CaptureCrop, BoxesByRatiosAndRefusesImpossibleOnes) {
    QTemporaryDir dir;
    const QString in = QDir(dir.path()).filePath("in.png");
    QImage img(1280, 800, QImage::Format_RGB32);
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(in));
    const QString whole = QDir(dir.path()).filePath("out/whole.png");
    // No ratios means the whole picture. The "out" folder doesn't exist yet, so cropping must
    // create it.
    EXPECT_TRUE(ui::crop_image(in, whole, {}));
    EXPECT_EQ(QImage(whole).size(), QSize(1280, 800));
    const QString mid = QDir(dir.path()).filePath("mid.png");
    EXPECT_TRUE(ui::crop_image(in, mid,
                               {{"left_ratio", 0.25}, {"top_ratio", 0.25}, {"right_ratio", 0.75},
                                {"bottom_ratio", 0.75}}));
    // The box runs from 0.25 to 0.75 each way: 1280 × 0.5 = 640 and 800 × 0.5 = 400.
    EXPECT_EQ(QImage(mid).size(), QSize(640, 400));
    util::LogCapture log;
    // Three refusals: left edge beyond the right one, a ratio above 1, and a missing source.
    // mid.png already exists from the good crop, so the return value and the log show the refusal,
    // not the file.
    EXPECT_FALSE(ui::crop_image(in, mid, {{"left_ratio", 0.8}, {"right_ratio", 0.2}}));
    EXPECT_FALSE(ui::crop_image(in, mid, {{"right_ratio", 1.5}}));
    EXPECT_FALSE(ui::crop_image(QDir(dir.path()).filePath("none.png"), mid, {}));
    EXPECT_EQ(log.count("[CAPTURE] Crop failed: "), 3);
}

TEST(CaptureFolder, PerUserOwnerOnlyAndNeverALink) {
    QTemporaryDir tmp;
    const QByteArray old = qgetenv("TMPDIR");
    // The folder is placed under TMPDIR, so pointing that at a fresh directory keeps the test away
    // from the user's real capture folder.
    qputenv("TMPDIR", tmp.path().toUtf8());
    const QString folder = platform::private_temp_folder("tamblin_manual_capture");
    EXPECT_TRUE(folder.startsWith(tmp.path()));
    EXPECT_TRUE(folder.contains("tamblin_manual_capture-"));
    // Keeps just the three listed bits of the permissions; an owner-only folder leaves none, which
    // equals the empty set.
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    // Frees the name for the link. rmdir removes an empty folder only, so the link below can be
    // made just when nothing was left inside.
    QDir().rmdir(folder);
    QTemporaryDir elsewhere;
    // The link takes the exact path the next call will want. It leads to a real directory, so a
    // check that followed links would accept it; the call must throw instead.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_THROW(platform::private_temp_folder("tamblin_manual_capture"), std::runtime_error);
    EXPECT_TRUE(QFileInfo(elsewhere.path()).isDir());  // never deleted through the link
    qputenv("TMPDIR", old);
}

using CaptureWindow = vt::CaptureWindowTest;

TEST_F(CaptureWindow, FixedWindowAndRoutes) {
    ui::App app(cfg, true);
    ui::configure_capture_mode(app, {{"width", 1000}});
    // Only the width was given, so the height comes from the default, 800.
    EXPECT_EQ(app.size(), QSize(1000, 800));
    // Equal minimum and maximum sizes keep the window from being resized, so pictures come out
    // alike.
    EXPECT_EQ(app.minimumSize(), app.maximumSize());
    EXPECT_EQ(app.current_frame()->objectName(), "role_select");

    util::LogCapture log;
    // An unknown route is refused with the list of known ones in the log, and the screen stays as
    // it was.
    EXPECT_FALSE(ui::navigate_route(app, "nope"));
    EXPECT_TRUE(log.contains("[CAPTURE] Unknown route: nope"));
    EXPECT_TRUE(log.contains("[CAPTURE] Available routes: approver_home, approver_home_filtered, "));
    EXPECT_EQ(app.current_frame()->objectName(), "role_select");

    // A route also sets the role, so no card on the role selection has to be clicked first.
    EXPECT_TRUE(ui::navigate_route(app, "sales_home_ringi_tab"));
    EXPECT_TRUE(log.contains("[CAPTURE] Navigated to route: sales_home_ringi_tab (role=requester)"));
    EXPECT_EQ(app.current_frame()->objectName(), "home_requester");
    EXPECT_EQ(app.current_role(), QString("requester"));
    QTest::qWait(300);  // the tab is chosen 200 ms later
    auto* tabs = app.current_frame()->findChild<QTabWidget*>("home_notebook");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 1);

    // Without a detail screen the form operations only warn.
    ui::_select_decision_type(app, "approve");
    EXPECT_TRUE(log.contains("[CAPTURE] DetailFrame not found for decision type selection"));
    EXPECT_TRUE(ui::navigate_route(app, "legal_home"));
    EXPECT_EQ(app.current_frame()->objectName(), "home_legal");
}

// Runs the whole start with hooks in place of dialogs, console and event loop. The unknown route
// must not count as a failed start: the exit code is 0, no error is shown and the role selection
// stays, while the log has both the failure and the "ready" line.
TEST(CaptureStartup, ManualShotWithAnUnknownRouteLogsAndKeepsTheRoleSelection) {
    QTemporaryDir dir;
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QByteArray old_tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.path().toUtf8());
    // Configuration and engine state outlive a single test, so they are reset before the start and
    // again at the end.
    intake::reset_config_state_for_tests();
    engine::reset_engine_store_for_tests();
    QFile f(QDir(dir.path()).filePath("tamblin_config.yaml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("storage_root_general: real_general\nstorage_root_legal_only: real_legal\n"
            "legal_users: [legal1]\n");
    f.close();
    // The bytes as they were before the start, compared at the end to show that capture mode
    // doesn't write to the user's configuration.
    const QByteArray config_before = [&] {
        QFile c(f.fileName());
        c.open(QIODevice::ReadOnly);
        return c.readAll();
    }();
    ui::StartupHooks hooks;
    QStringList errors;
    hooks.show_error = [&](const QString& t, const QString& x) { errors << t + "|" + x; };
    hooks.show_info = [](const QString&, const QString&) {};
    hooks.ask_yes_no = [](const QString&, const QString&) { return false; };
    hooks.print_out = [](const QString&) {};
    hooks.print_err = [](const QString&) {};
    QString first_screen, general_root, db_path;
    // Stands in for the event loop: it runs the capture steps and returns at once. The app dies
    // with this call, so whatever the test needs is copied out first.
    hooks.run_window = [&](intake::AppConfig& cfg, bool capture, const QString& shot) {
        ui::App app(cfg, capture);
        ui::run_capture_steps(app, shot);
        first_screen = app.current_frame()->objectName();
        general_root = cfg.storage_root_general;
        db_path = cfg.resolved_db_path();
        return 0;
    };
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow", "--capture-mode", "--manual-shot", "nope"}, hooks), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(first_screen, "role_select");
    EXPECT_TRUE(log.contains("Route 'nope' への遷移に失敗しました"));
    EXPECT_TRUE(log.contains("[CAPTURE] Route 'nope' ready - waiting for capture"));
    EXPECT_TRUE(log.contains("[CAPTURE] Demo DB: " + db_path));
    EXPECT_TRUE(db_path.endsWith("manual_capture.db"));
    // Both roots lie beside the demonstration database; the configuration file is untouched.
    EXPECT_TRUE(general_root.startsWith(QFileInfo(db_path).absolutePath()));
    // The configured root is a relative path and the working directory is the temporary one, so a
    // start that used it could have left the folder here.
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("real_general")));
    QFile c(f.fileName());
    c.open(QIODevice::ReadOnly);
    EXPECT_EQ(c.readAll(), config_before);
    // Later tests in the same process would otherwise see this start's environment and directory.
    // The working directory must also leave the temporary folder before that is deleted at the end
    // of the scope.
    qunsetenv("TAMBLIN_CAPTURE_DB");
    qputenv("TMPDIR", old_tmp);
    QDir::setCurrent(old_cwd);
    intake::reset_config_state_for_tests();
    engine::reset_engine_store_for_tests();
}

}  // namespace

namespace {

TEST_F(CaptureWindow, DecisionTypeReachesTheApproversCaseScreen) {
    // The route opens case VQ-2026-900006, which exists only once the demonstration rows are in
    // place.
    use_demo_db();
    ui::App app(cfg, true);
    ASSERT_TRUE(ui::navigate_route(app, "case_detail_approver_pending"));
    util::LogCapture log;
    ui::_select_decision_type(app, "conditional");
    EXPECT_TRUE(log.contains(
        "[CAPTURE] DetailFrame found: role=approver status=READY_FOR_APPROVAL req_id=VQ-2026-900006"))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("[CAPTURE] Decision type set to: conditional"));
    ui::_open_return_form(app);  // the return form is not on this screen
    EXPECT_TRUE(log.contains("[CAPTURE] _return_memo_var not found"));
}

TEST_F(CaptureWindow, ReturnAndResubmissionFormsTakeTheirValues) {
    use_demo_db();
    ui::App app(cfg, true);
    ASSERT_TRUE(ui::navigate_route(app, "case_detail_legal_return_form"));
    util::LogCapture log;
    // One call does both steps: it fills in the memo and then picks the revision expectation, each
    // with its own log line.
    ui::_open_return_form_and_select(app);
    EXPECT_TRUE(log.contains("[CAPTURE] Return form memo populated"))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("[CAPTURE] Revision expectation set to: must_revise"));
    // The same App goes straight from one case screen to another, so the operation below must find
    // the new screen and not the one it replaced.
    ASSERT_TRUE(ui::navigate_route(app, "case_detail_sales_resubmit_nochange"));
    ui::_select_resubmit_type(app, "explanation_only");
    EXPECT_TRUE(log.contains("[CAPTURE] Resubmit type set to: explanation_only"))
        << log.lines().join('\n').toStdString();
}

// Every case screen of the capture routes at the capture window's size: the folder button and
// each "開く" stay inside the left pane.
TEST_F(CaptureWindow, CaseScreensKeepTheirButtonsInThePane) {
    use_demo_db();
    ui::App app(cfg, true);
    // No settings are given, so the window takes its default capture size.
    ui::configure_capture_mode(app);
    app.show();
    int screens = 0;
    for (const QString& route : ui::list_routes()) {
        if (!route.startsWith("case_detail_")) continue;
        SCOPED_TRACE(route.toStdString());
        ASSERT_TRUE(ui::navigate_route(app, route));
        QTest::qWait(150);  // the sash and wrap timers
        auto* canvas = app.current_frame()->findChild<QScrollArea*>("detail_left_canvas");
        ASSERT_NE(canvas, nullptr);
        QWidget* vp = canvas->viewport();
        // Content wider than the viewport would be cut or need sideways scrolling, even if each
        // button passed its own check.
        EXPECT_LE(canvas->widget()->width(), vp->width());
        for (QPushButton* b : canvas->widget()->findChildren<QPushButton*>()) {
            // Asks whether the button would show inside the pane, so buttons hidden on this screen
            // are left out; their positions mean nothing.
            if (!b->isVisibleTo(canvas->widget())) continue;
            if (b->text() != "開く" && b->text() != "案件フォルダを開く") continue;
            const QRect r(b->mapTo(vp, QPoint(0, 0)), b->size());
            // QRect::right() is left + width − 1. In a viewport 400 wide, a button at x = 300 with
            // width 100 ends at 399 and just fits.
            EXPECT_LE(r.right(), vp->width() - 1) << b->text().toStdString();
        }
        ++screens;
        if (!vt::shots_dir().isEmpty())
            vt::save_shot(&app, QStringLiteral("capture-%1.png").arg(route));
    }
    // Without this the test would pass even if the name filter matched no route at all.
    EXPECT_GE(screens, 10);
}

}  // namespace
