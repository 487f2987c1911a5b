// Test entry point shared by every test executable: one QApplication (offscreen unless a
// platform is given) so widget and event-loop code can run, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/shell/whole_frame_style.h"
#include "util/logging.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    varrow::util::install_log_handler();
    QApplication app(argc, argv);
    varrow::ui::use_widget_style();  // the look users see, for widgets built without the main window
    QTranslator qt_ja;
    if (qt_ja.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_ja);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
