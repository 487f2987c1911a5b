// The start-up consent gate: a record on file lets the start go on without a question; without
// one the consent window is asked; a refusal or a window that cannot be shown ends the start
// with exit code 0 before the configuration is read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "entry_fixture.h"
#include "intake/config.h"
#include "intake/eula_manager.h"
#include "support/qt_print.h"
#include "ui/shell/startup.h"
#include "util/errors.h"
#include "util/logging.h"

using namespace varrow;
namespace vt = varrow::testing;

namespace {

class ConsentGate : public vt::ConsentFolderTest {
  protected:
    void SetUp() override {
        vt::ConsentFolderTest::SetUp();
        ASSERT_TRUE(cwd.isValid());
        old_cwd = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        intake::reset_config_state_for_tests();
        // An empty configuration: a start that gets past the gate stops at it with code 1.
        QFile f(QDir(cwd.path()).filePath("tamblin_config.yaml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        hooks.show_error = [this](const QString& t, const QString&) { errors << t; };
        hooks.show_info = [](const QString&, const QString&) {};
        hooks.ask_yes_no = [](const QString&, const QString&) { return false; };
        hooks.run_window = [](intake::AppConfig&, bool, const QString&) { return 0; };
        hooks.print_out = [](const QString&) {};
        hooks.print_err = [](const QString&) {};
        hooks.prompt_consent = [this] {
            ++prompts;
            if (answer_throws) throw util::Error(QStringLiteral("no display"));
            if (answer) intake::save_consent();
            return answer;
        };
    }
    void TearDown() override {
        QDir::setCurrent(old_cwd);
        intake::reset_config_state_for_tests();
    }

    QTemporaryDir cwd;
    QString old_cwd;
    ui::StartupHooks hooks;
    QStringList errors;
    int prompts = 0;
    bool answer = false;
    bool answer_throws = false;
};

TEST_F(ConsentGate, ConsentOnRecordAsksNothing) {
    intake::save_consent();
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 1);
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(errors, QStringList{"エラー"});  // the start reached the configuration
}

TEST_F(ConsentGate, AcceptingLetsTheStartGoOnAndIsRemembered) {
    answer = true;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 1);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(errors.size(), 1);
    // The second start skips the window.
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 1);
    EXPECT_EQ(prompts, 1);
}

TEST_F(ConsentGate, DecliningEndsWithZeroBeforeTheConfiguration) {
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(log.contains("[INFO] main: 使用許諾契約に同意されなかったため起動を中止します"));
    EXPECT_FALSE(log.contains("Varrow 起動中"));
    EXPECT_FALSE(QFile::exists(consent_file()));
}

TEST_F(ConsentGate, AWindowThatCannotBeShownCountsAsDeclined) {
    answer_throws = true;
    util::LogCapture log;
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_TRUE(log.contains("[ERROR] main: EULA 同意ダイアログの表示に失敗（起動を中止）"));
    EXPECT_TRUE(log.contains("no display"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ConsentGate, ARecordForAnotherVersionAsksAgain) {
    write_record(R"({"accepted": true, "accepted_at": "t", "eula_version": "2020-01-01"})");
    EXPECT_EQ(ui::run_startup({"varrow"}, hooks), 0);
    EXPECT_EQ(prompts, 1);
}

}  // namespace
