// The answers that differ between systems, each checked against the system the tests run on.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/line_ends.h"
#include "support/host_system.h"
#include "support/qt_print.h"
#include "support/scoped_env.h"

using namespace varrow::platform;
using varrow::testing::on_macos;
using varrow::testing::on_windows;
using varrow::testing::ScopedEnv;

namespace {

// Expected values come from on_windows() and on_macos() at run time, so one body serves each
// system. macOS differs from the remaining systems only in the widget style.
TEST(PlatformAnswers, PathCaseFontStyleAndLineBreak) {
    EXPECT_EQ(path_case_sensitivity(), on_windows() ? Qt::CaseInsensitive : Qt::CaseSensitive);
    EXPECT_EQ(ui_font_family(), on_windows() ? QStringLiteral("Yu Gothic UI") : QString());
    EXPECT_EQ(native_widget_style(), on_windows() ? QStringLiteral("windowsvista")
                                     : on_macos() ? QStringLiteral("macos")
                                                  : QStringLiteral("Fusion"));
    EXPECT_EQ(native_line_break(), on_windows() ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    // Both sides are compared as UTF-8 bytes, so on Windows each line feed must gain a carriage
    // return while the encoding stays the same.
    EXPECT_EQ(to_native_text_file(QStringLiteral("一\n二\n")),
              on_windows() ? QStringLiteral("一\r\n二\r\n").toUtf8() : QStringLiteral("一\n二\n").toUtf8());
}

TEST(PlatformAnswers, UserSettingsBaseIsAppDataOnlyOnWindows) {
    QTemporaryDir home, appdata, xdg;
    // HOME and XDG_CONFIG_HOME point at two different folders, so a base wrongly taken from
    // XDG_CONFIG_HOME could not equal home_config.
    ScopedEnv home_env("HOME", home.path());
    ScopedEnv xdg_env("XDG_CONFIG_HOME", xdg.path());
    // Asked of Qt only after HOME is set, because homePath() follows HOME on Unix; on Windows it
    // looks elsewhere, so home.path() would be the wrong expectation there.
    const QString home_config = QDir(QDir::homePath()).filePath(".config");
    {
        ScopedEnv set("APPDATA", appdata.path());
        EXPECT_EQ(user_settings_base_dir(), on_windows() ? appdata.path() : home_config);
    }
    {
        // Without APPDATA every system falls back to the home folder, never to the XDG folder.
        ScopedEnv unset("APPDATA", "");
        EXPECT_EQ(user_settings_base_dir(), home_config);
    }
}

}  // namespace
