// Entry point: prepares the process and hands over to the start-up sequence.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "platform/desktop.h"
#include "ui/audit/qt_pdf_renderer.h"
#include "ui/shell/startup.h"
#include "util/logging.h"

int main(int argc, char** argv) {
    varrow::platform::declare_dpi_awareness();
    varrow::platform::pin_local_time_zone();
    varrow::util::install_log_handler();
    // The PDF exports render through the desktop's toolkit once a GUI application exists.
    varrow::ui::register_qt_pdf_renderer();
    // The command line is read without a display, so --list-routes and --help work anywhere.
    std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Varrow"));
    const QStringList args = QCoreApplication::arguments();
    QTranslator qt_ja;

    auto hooks = varrow::ui::default_startup_hooks();
    hooks.prepare_gui = [&]() {
        app.reset();
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Varrow"));
        // Standard dialog buttons in Japanese.
        if (qt_ja.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qt_ja);
    };
    return varrow::ui::run_startup(args, hooks);
}
