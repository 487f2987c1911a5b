// What the setup wizard saved is still there at the next start: the build's data copy keeps a
// configuration already in place while it refreshes every other data file, and a start after a
// completed setup opens the login screen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "access/auth_service.h"
#include "engine/core/database.h"
#include "intake/config.h"
#include "support/fake_prompter.h"
#include "support/qt_print.h"
#include "ui/shell/app.h"
#include "ui/shell/setup_wizard_frame.h"
#include "ui/shell/startup.h"

using namespace varrow;
namespace vt = varrow::testing;

namespace {

// A file that cannot be opened reads as empty bytes, just like an empty file. Comparing against
// known text therefore also detects a missing file.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QFile does not create folders, so the parent is made first. ASSERT_TRUE needs a function
// returning void, and a failure leaves only this helper, not the test that called it.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// The command the build's varrow_data target runs.
void run_copy_step(const QString& source, const QString& dest) {
    // CMake's script mode takes variables only from -D arguments that stand before -P, so the
    // order of this list matters.
    QProcess p;
    p.start(QStringLiteral(VARROW_CMAKE), {"-DSOURCE=" + source, "-DDEST=" + dest, "-P",
                                           QStringLiteral(VARROW_COPY_DATA_SCRIPT)});
    // The wait is limited to 60000 ms, one minute. The exit code means something only once the
    // process has finished, so this check precedes the next one.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST(DataCopyStep, KeepsAConfigurationInPlaceAndRefreshesTheRest) {
    QTemporaryDir dir;
    const QString source = QStringLiteral(VARROW_SOURCE_DATA_DIR);
    const QString dest = QDir(dir.path()).filePath("data");
    run_copy_step(source, dest);
    const QString config = QDir(dest).filePath("tamblin_config.yaml");
    const QString schema = QDir(dest).filePath("schema.sql");
    const QString rules = QDir(dest).filePath("engine/config/risk_weight_rules.yaml");
    // The first copy brings everything, the default configuration included.
    EXPECT_EQ(read_file(config), read_file(QDir(source).filePath("tamblin_config.yaml")));
    EXPECT_EQ(read_file(rules),
              read_file(QDir(source).filePath("engine/config/risk_weight_rules.yaml")));

    // The added line makes the file in place differ from the shipped default; without it, a copy
    // that overwrote the configuration would look the same as one that kept it.
    const QByteArray saved = read_file(config) + "company_name: 保存された会社\n";
    write_file(config, saved);
    // The second copy meets both ways a data file can be out of date: the schema is present with
    // other content, the rules file is gone.
    write_file(schema, "-- stale copy\n");
    QFile::remove(rules);
    run_copy_step(source, dest);
    EXPECT_EQ(read_file(config), saved);
    EXPECT_EQ(read_file(schema), read_file(QDir(source).filePath("schema.sql")));
    EXPECT_EQ(read_file(rules),
              read_file(QDir(source).filePath("engine/config/risk_weight_rules.yaml")));
}

// Two starts of the program from one install folder, with the build's copy step before each.
class SecondStart : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The working folder belongs to the whole process. It is remembered here and restored in
        // TearDown, before the destructor of dir removes the folder the test was working in.
        old_cwd = QDir::currentPath();
        qunsetenv("TAMBLIN_CAPTURE_DB");
        reset_state();
        // A data folder of our own whose default configuration points into the test folder.
        write_file(path("source/tamblin_config.yaml"),
                   "storage_root_general: " + path("shipped/general").toUtf8() +
                       "\nstorage_root_legal_only: " + path("shipped/legal").toUtf8() +
                       "\nlegal_users: [legal1]\nretry_base_wait_sec: 0.01\n");
        ASSERT_TRUE(QDir().mkpath(path("install")));
        // run_startup is given no folder in its arguments, so the program starts with the install
        // folder as its working folder, where the copy step puts the data.
        QDir::setCurrent(path("install"));
    }
    void TearDown() override {
        QDir::setCurrent(old_cwd);
        reset_state();
    }
    // Both starts happen in one process. Clearing the process-wide state before each makes the
    // second one depend on what lies on disk, as a really new process would.
    static void reset_state() {
        intake::reset_config_state_for_tests();
        engine::reset_engine_store_for_tests();
        access::clear_current_session();
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // One start; run_window gets the main window and returns the name of its first screen.
    QString start(const std::function<void(ui::App&)>& in_window) {
        // The order follows a real start: forget the state in memory, refresh the data, then
        // start. Errors are collected by the hook and checked afterwards, so a start that reports
        // one fails the test even when its exit code is 0.
        reset_state();
        run_copy_step(path("source"), path("install"));
        QString first_screen;
        QStringList errors;
        ui::StartupHooks hooks;
        hooks.show_error = [&](const QString& t, const QString& x) { errors << t + "|" + x; };
        hooks.show_info = [](const QString&, const QString&) {};
        hooks.ask_yes_no = [](const QString&, const QString&) { return false; };
        hooks.print_out = [](const QString&) {};
        hooks.print_err = [](const QString&) {};
        // Stands where the program would show its window. No event loop runs, and the App is
        // destroyed when the hook returns, so everything read from it has to be copied out inside
        // the hook.
        hooks.run_window = [&](intake::AppConfig& cfg, bool, const QString&) {
            ui::App app(cfg, false);
            first_screen = app.current_frame() ? app.current_frame()->objectName() : "(none)";
            if (in_window) in_window(app);
            return 0;
        };
        EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        return first_screen;
    }

    QTemporaryDir dir;
    QString old_cwd;
    vt::FakePrompter prompts;
};

TEST_F(SecondStart, AFinishedSetupOpensTheLoginScreenNextTime) {
    // An ASSERT in this lambda leaves only the lambda; the test itself goes on to the checks after
    // it.
    const QString first = start([&](ui::App& app) {
        auto* wizard = qobject_cast<ui::SetupFrame*>(app.current_frame());
        ASSERT_NE(wizard, nullptr);
        // The user picks other folders than the shipped ones.
        wizard->general_entry()->setText(path("chosen/general"));
        wizard->legal_entry()->setText(path("chosen/legal"));
        QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
        ASSERT_EQ(wizard->step(), 2) << wizard->error_text().toStdString();
        wizard->company_entry()->setText("株式会社テスト");
        QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
        // The click before this one leaves step 2 and this one leaves step 3, whose preset choices
        // are accepted unchanged. That is why the next check expects step 4.
        QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
        ASSERT_EQ(wizard->step(), 4);
        wizard->display_name_entry()->setText("管理者");
        wizard->login_id_entry()->setText("admin");
        wizard->password_entry()->setText("admin-pass");
        wizard->confirm_entry()->setText("admin-pass");
        QTest::mouseClick(wizard->next_button(), Qt::LeftButton);
        EXPECT_EQ(app.current_frame()->objectName(), "login") << wizard->error_text().toStdString();
    });
    EXPECT_EQ(first, "setup");

    QString general, company;
    EXPECT_EQ(start([&](ui::App& app) {
                  general = app.cfg().storage_root_general;
                  company = app.cfg().company_name;
              }),
              "login");
    // The shipped default names shipped/general. Finding chosen/general shows that the copy step
    // before the second start left the saved file alone.
    EXPECT_EQ(general, path("chosen/general"));
    EXPECT_EQ(company, "株式会社テスト");
}

}  // namespace
