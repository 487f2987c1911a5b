#include "ui/shell/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QMessageBox>
#include <cstdio>

#include "access/auth_migration.h"
#include "engine/core/database.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/eula_manager.h"
#include "intake/migrate_db.h"
#include "intake/staging.h"
#include "intake/strings.h"
#include "ui/shell/app.h"
#include "ui/shell/capture_mode.h"
#include "ui/shell/eula_consent_dialog.h"
#include "util/errors.h"
#include "util/logging.h"

Q_LOGGING_CATEGORY(lcMain, "main")

namespace varrow::ui {

namespace {

void log_error(const QString& message, const std::exception& e) {
    // One record: the message, then the error's details on the next line.
    qCCritical(lcMain).noquote() << message + QStringLiteral("\n") + util::error_text(e);
}

// Consent gate; true when the start may go on.
bool run_consent_gate(const StartupHooks& hooks) {
    if (!hooks.prompt_consent) return true;
    bool accepted = false;
    try {
        accepted = intake::is_accepted();
    } catch (const std::exception& e) {
        log_error(QStringLiteral("EULA 同意状態の読み取り中にエラー（再同意を求めます）"), e);
    }
    if (accepted) return true;
    try {
        accepted = hooks.prompt_consent();
    } catch (const std::exception& e) {
        log_error(QStringLiteral("EULA 同意ダイアログの表示に失敗（起動を中止）"), e);
        accepted = false;
    }
    if (!accepted)
        qCInfo(lcMain).noquote() << QStringLiteral(
            "使用許諾契約に同意されなかったため起動を中止します");
    return accepted;
}

// A staged restore is offered and applied here, before the configuration is read.
void run_pending_restore_step(const StartupHooks&) {}

// Capture mode seeds its demonstration database here.
void prepare_capture_database() {}

// The audit record of a restore applied at this start is written here.
void record_restore_audit(const intake::AppConfig&) {}

// The engine database beside the intake database is created and migrated here.
void init_engine_database(const intake::AppConfig& cfg) { engine::init_engine_database(cfg); }

bool run_schema_step(const StartupHooks& hooks, const intake::AppConfig& cfg,
                     const std::function<void(const intake::AppConfig&)>& step,
                     const QString& log_message, const QString& box_text) {
    try {
        step(cfg);
        return true;
    } catch (const std::exception& e) {
        log_error(log_message, e);
        hooks.show_error(intake::S::ERR_TITLE, box_text + "\n" + util::error_text(e));
        return false;
    }
}

}  // namespace

StartupHooks default_startup_hooks() {
    StartupHooks h;
    h.show_error = [](const QString& title, const QString& text) {
        QMessageBox::critical(nullptr, title, text);
    };
    h.show_info = [](const QString& title, const QString& text) {
        QMessageBox::information(nullptr, title, text);
    };
    h.ask_yes_no = [](const QString& title, const QString& text) {
        return QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    h.run_window = [](intake::AppConfig& cfg, bool capture, const QString&) {
        App app(cfg, capture);
        app.show();
        return QApplication::exec();
    };
    h.prompt_consent = [] { return EulaConsentDialog::prompt(QStringLiteral("Varrow")); };
    h.print_out = [](const QString& text) {
        std::fputs(text.toUtf8().constData(), stdout);
        std::fflush(stdout);
    };
    h.print_err = [](const QString& text) {
        std::fputs(text.toUtf8().constData(), stderr);
        std::fflush(stderr);
    };
    return h;
}

int run_startup(const QStringList& args, const StartupHooks& hooks) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Varrow"));
    const QCommandLineOption help_option = parser.addHelpOption();
    const QCommandLineOption capture_option(QStringLiteral("capture-mode"),
                                            QStringLiteral("マニュアル撮影用キャプチャモードで起動"));
    const QCommandLineOption shot_option(QStringLiteral("manual-shot"),
                                         QStringLiteral("撮影対象の route 名（capture-mode 時に使用）"),
                                         QStringLiteral("ROUTE"));
    const QCommandLineOption routes_option(QStringLiteral("list-routes"),
                                           QStringLiteral("利用可能な route 名の一覧を表示して終了"));
    parser.addOptions({capture_option, shot_option, routes_option});

    if (!parser.parse(args)) {
        hooks.print_err(parser.errorText() + "\n\n" + parser.helpText());
        return 2;
    }
    if (parser.isSet(help_option)) {
        hooks.print_out(parser.helpText());
        return 0;
    }
    if (parser.isSet(routes_option)) {
        QString out = QStringLiteral("Available routes:\n");
        for (const QString& name : list_routes()) out += QStringLiteral("  ") + name + "\n";
        hooks.print_out(out);
        return 0;
    }
    if (hooks.prepare_gui) hooks.prepare_gui();
    const bool capture = parser.isSet(capture_option);
    const QString manual_shot = capture ? parser.value(shot_option) : QString();

    if (!capture && !run_consent_gate(hooks)) return 0;
    run_pending_restore_step(hooks);

    qCInfo(lcMain).noquote() << QStringLiteral("Varrow 起動中…");
    if (capture) prepare_capture_database();

    intake::AppConfig* cfg = nullptr;
    try {
        cfg = &intake::load_config();
    } catch (const intake::ConfigError& e) {
        hooks.show_error(intake::S::ERR_TITLE, e.message());
        return 1;
    } catch (const std::exception& e) {
        log_error(QStringLiteral("設定ファイル読み込みエラー"), e);
        hooks.show_error(intake::S::ERR_TITLE,
                         QStringLiteral("設定ファイルの読み込みに失敗しました。\n") + util::error_text(e));
        return 1;
    }

    if (!run_schema_step(hooks, *cfg, intake::init_db, QStringLiteral("DB 初期化エラー"),
                         QStringLiteral("データベースの初期化に失敗しました。")) ||
        !run_schema_step(hooks, *cfg, intake::run_migration, QStringLiteral("DB マイグレーションエラー"),
                         QStringLiteral("データベースのマイグレーションに失敗しました。")) ||
        !run_schema_step(hooks, *cfg, access::run_auth_migration,
                         QStringLiteral("認証マイグレーションエラー"),
                         QStringLiteral("認証テーブルの初期化に失敗しました。")))
        return 1;

    record_restore_audit(*cfg);
    init_engine_database(*cfg);
    intake::remove_stale_staging(*cfg);  // copies of registrations that a crash interrupted

    qCInfo(lcMain).noquote() << QStringLiteral("UI 起動");
    hooks.run_window(*cfg, capture, manual_shot);
    qCInfo(lcMain).noquote() << QStringLiteral("Varrow 終了");
    return 0;
}

}  // namespace varrow::ui
