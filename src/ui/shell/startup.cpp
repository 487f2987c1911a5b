#include "ui/shell/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>

#include "access/auth_migration.h"
#include "engine/consistency_diagnostics.h"
#include "engine/core/database.h"
#include "engine/integrations/tamblin_bridge.h"
#include "intake/config.h"
#include "intake/db.h"
#include "intake/eula_manager.h"
#include "intake/folder_manager.h"
#include "intake/migrate_db.h"
#include "intake/pending_copies.h"
#include "intake/restore.h"
#include "intake/staging.h"
#include "intake/strings.h"
#include "platform/desktop.h"
#include "ui/shell/app.h"
#include "ui/shell/capture_mode.h"
#include "ui/shell/eula_consent_dialog.h"
#include "ui/shell/whole_frame_style.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/sql.h"
#include "workflow/workflow_bridge_service.h"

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

void show_restore_result(const StartupHooks& hooks, const intake::RestoreResult& r) {
    if (r.success) {
        QString text =
            QStringLiteral("復元を適用しました。\n所要 %1 秒").arg(r.duration_sec, 0, 'f', 2);
        // Files added after the backup are only in these folders now.
        if (!r.kept_folders.isEmpty()) {
            text += QStringLiteral("\n\n置き換え前の案件フォルダを次の場所に残しました:");
            for (const QString& kept : r.kept_folders)
                text += u'\n' + QDir::toNativeSeparators(kept);
        }
        hooks.show_info(QStringLiteral("復元完了"), text);
        return;
    }
    QString text = QStringLiteral("復元に失敗しました: ") + r.error;
    if (r.rolled_back) text += QStringLiteral("\n\n（復元前の状態にロールバック済み）");
    if (!r.rollback_error.isEmpty()) text += QStringLiteral("\nロールバックも失敗: ") + r.rollback_error;
    hooks.show_error(QStringLiteral("復元失敗"), text);
}

// A staged restore is offered and applied here, before the configuration is read. Returns
// the outcome of a restore applied (or finished after an interruption) at this start.
std::optional<intake::RestoreResult> run_pending_restore_step(const StartupHooks& hooks) {
    try {
        if (auto recovered = intake::recover_interrupted_restore()) {
            show_restore_result(hooks, *recovered);
            return recovered;
        }
        const auto pending = intake::check_pending_restore();
        if (!pending) return std::nullopt;
        const QString created = pending->manifest.contains("created_at") &&
                                        pending->manifest["created_at"].is_string()
                                    ? QString::fromStdString(pending->manifest["created_at"].get<std::string>())
                                    : QString();
        const QString question =
            QStringLiteral("保留中の復元があります。\n\nバックアップ: ") +
            QFileInfo(pending->source_zip).fileName() + QStringLiteral("\n作成日時: ") +
            (created.isEmpty() ? QStringLiteral("不明") : created) + QStringLiteral("\nモード: ") +
            pending->mode + QStringLiteral("\n案件ファイル: ") +
            (pending->include_storage ? QStringLiteral("復元する") : QStringLiteral("復元しない")) +
            QStringLiteral("\n\n復元を適用しますか？\n（NO を選ぶと保留中の復元はキャンセルされます）");
        if (!hooks.ask_yes_no(QStringLiteral("復元の確認"), question)) {
            intake::cancel_pending_restore();
            qCInfo(lcMain).noquote() << QStringLiteral("保留中の復元はユーザーによりキャンセルされました");
            return std::nullopt;
        }
        intake::RestoreResult result = intake::apply_pending_restore(*pending);
        show_restore_result(hooks, result);
        return result;
    } catch (const std::exception& e) {
        log_error(QStringLiteral("復元処理エラー（通常起動を継続）"), e);
        return std::nullopt;
    }
}

// Capture mode's demonstration database, seeded anew in the user's own temporary folder; the
// path goes into TAMBLIN_CAPTURE_DB so every database access of the process uses it.
QString prepare_capture_database() {
    const QString folder =
        platform::private_temp_folder(QStringLiteral("tamblin_manual_capture"));
    const QString db_path = QDir(folder).filePath(QStringLiteral("manual_capture.db"));
    seed_manual_db(db_path);
    qputenv("TAMBLIN_CAPTURE_DB", db_path.toUtf8());
    qCInfo(lcMain).noquote() << QStringLiteral("[CAPTURE] Demo DB: %1").arg(db_path);
    return folder;
}

// Capture mode never writes into the real storage roots: both lie beside its database.
void point_storage_beside(intake::AppConfig& cfg, const QString& folder) {
    cfg.storage_root_general = QDir(folder).filePath(QStringLiteral("storage/general"));
    cfg.storage_root_legal_only = QDir(folder).filePath(QStringLiteral("storage/legal_only"));
    QDir().mkpath(cfg.storage_root_general);
    QDir().mkpath(cfg.storage_root_legal_only);
}

// The audit record of a restore applied at this start; written at most once.
void record_restore_audit(const intake::AppConfig& cfg, std::optional<intake::RestoreResult>& restore) {
    if (!restore) return;
    try {
        intake::record_restore_applied(cfg, *restore);
    } catch (const std::exception& e) {
        log_error(QStringLiteral("復元監査ログ記録失敗（起動は継続）"), e);
    }
    restore.reset();
}

// The engine database beside the intake database is created and migrated here.
void init_engine_database(const intake::AppConfig& cfg) { engine::init_engine_database(cfg); }

void register_missing_engine_cases(const intake::AppConfig& cfg) {
    try {
        engine::register_missing_engine_cases(cfg);
    } catch (const std::exception& e) {
        qCWarning(lcMain).noquote()
            << QStringLiteral("Varrow 案件の補完登録を実行できません: ") + util::error_text(e);
    }
}

// A read-only connection to the database file that leaves no file behind: when no journal or
// write-ahead log lies beside it, everything committed is in the file itself and it is read as
// an unchanging file, so SQLite makes none of its side files; otherwise as any reader would.
std::unique_ptr<SQLite::Database> read_leaving_no_trace(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo::exists(absolute + QStringLiteral("-wal")) &&
        !QFileInfo::exists(absolute + QStringLiteral("-journal"))) {
        try {
            const QString uri = QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded) +
                                QStringLiteral("?immutable=1");
            auto db = std::make_unique<SQLite::Database>(uri.toStdString(),
                                                         SQLite::OPEN_READONLY | SQLite::OPEN_URI);
            db->exec("SELECT count(*) FROM sqlite_master");
            return db;
        } catch (const std::exception&) {
            // A name the URI form cannot carry: the plain reader below.
        }
    }
    return engine::_connect_readonly(path);
}

// Whether the database file at the path holds the first row a query gives; false when the file
// is missing or cannot be read as a database. Nothing is written.
bool database_answers(const QString& path, const QString& query) {
    if (!QFileInfo(path).isFile()) return false;
    try {
        return util::scalar(*read_leaving_no_trace(path), query).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// A database file that exists and opens but holds no table: what a file cut to nothing leaves.
// A missing file is a first start, and a file that is no database at all is left to the step
// that opens it, which reports it. Opened read-only: nothing is written.
bool holds_no_table(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    try {
        return !util::scalar(
                    *read_leaving_no_trace(path),
                    QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1"))
                    .has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// An emptied database whose data another store still shows (`remains`, and `why` in the box) is
// not initialised, which would start over on an empty schema: the start shows the file and
// points to a restore. Checked before anything opens either database for writing.
bool refuse_emptied_database(const StartupHooks& hooks, const QString& path,
                             const std::function<bool()>& remains, const QString& why) {
    if (!holds_no_table(path) || !remains()) return false;
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    qCCritical(lcMain).noquote()
        << QStringLiteral("DB 初期化中止: テーブルの無いデータベースファイル (案件データあり): %1")
               .arg(file);
    hooks.show_error(intake::S::ERR_TITLE,
                     QStringLiteral("データベースファイルにテーブルがありません。\n%1\n\n%2"
                                    "新しいデータベースとしては初期化しません。\n"
                                    "バックアップからこのファイルを復元してから、もう一度起動して"
                                    "ください。")
                         .arg(file, why));
    return true;
}

// The intake database, while the engine holds cases or a storage root holds case folders; then
// the engine database, while the intake database holds requests.
bool refuse_emptied_databases(const StartupHooks& hooks, const intake::AppConfig& cfg) {
    const QString intake_db = cfg.resolved_db_path();
    const QString engine_db = cfg.resolved_varrow_db_path();
    return refuse_emptied_database(
               hooks, intake_db,
               [&] {
                   return database_answers(engine_db,
                                           QStringLiteral("SELECT 1 FROM cases LIMIT 1")) ||
                          intake::holds_case_folder(cfg.storage_root_general) ||
                          intake::holds_case_folder(cfg.storage_root_legal_only);
               },
               QStringLiteral("Varrow の案件または案件フォルダが残っているため、")) ||
           refuse_emptied_database(
               hooks, engine_db,
               [&] {
                   return database_answers(intake_db,
                                           QStringLiteral("SELECT 1 FROM requests LIMIT 1"));
               },
               QStringLiteral("受付データベースに依頼が残っているため、"));
}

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

void run_capture_steps(App& app, const QString& manual_shot) {
    configure_capture_mode(app);
    if (manual_shot.isEmpty()) return;
    QApplication::processEvents();
    if (!navigate_route(app, manual_shot))
        qCCritical(lcMain).noquote()
            << QStringLiteral("Route '%1' への遷移に失敗しました").arg(manual_shot);
    qCInfo(lcMain).noquote()
        << QStringLiteral("[CAPTURE] Route '%1' ready - waiting for capture").arg(manual_shot);
}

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
    h.run_window = [](intake::AppConfig& cfg, bool capture, const QString& manual_shot) {
        App app(cfg, capture);
        app.show();
        if (capture) run_capture_steps(app, manual_shot);
        return QApplication::exec();
    };
    h.prompt_consent = [] {
        use_widget_style();  // the consent comes before the main window
        return EulaConsentDialog::prompt(QStringLiteral("Varrow"));
    };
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
    std::optional<intake::RestoreResult> restore = run_pending_restore_step(hooks);

    qCInfo(lcMain).noquote() << QStringLiteral("Varrow 起動中…");
    QString capture_folder;
    if (capture) {
        try {
            capture_folder = prepare_capture_database();
        } catch (const std::exception& e) {
            log_error(QStringLiteral("撮影用 demo DB の生成に失敗しました"), e);
            hooks.show_error(intake::S::ERR_TITLE,
                             QStringLiteral("撮影用データベースを準備できませんでした。\n") +
                                 util::error_text(e));
            return 1;
        }
    }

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

    if (capture) point_storage_beside(*cfg, capture_folder);
    if (!capture && refuse_emptied_databases(hooks, *cfg)) return 1;

    if (!run_schema_step(hooks, *cfg, intake::init_db, QStringLiteral("DB 初期化エラー"),
                         QStringLiteral("データベースの初期化に失敗しました。")) ||
        !run_schema_step(hooks, *cfg, intake::run_migration, QStringLiteral("DB マイグレーションエラー"),
                         QStringLiteral("データベースのマイグレーションに失敗しました。")) ||
        !run_schema_step(hooks, *cfg, access::run_auth_migration,
                         QStringLiteral("認証マイグレーションエラー"),
                         QStringLiteral("認証テーブルの初期化に失敗しました。")))
        return 1;

    record_restore_audit(*cfg, restore);
    init_engine_database(*cfg);
    // A request whose engine registration a crash cut off gets its engine case, and a workflow
    // whose sync a crash cut off follows its status; the demonstration database of capture
    // mode stays as seeded.
    if (!capture) {
        register_missing_engine_cases(*cfg);
        workflow::repair_workflows_behind_status(*cfg);
    }
    // What killed registrations, uploads, backups and restore preparations left behind.
    intake::remove_stale_staging(*cfg);
    intake::remove_abandoned_copies(*cfg);
    intake::remove_backup_leftovers();
    intake::remove_unfinished_staging();

    qCInfo(lcMain).noquote() << QStringLiteral("UI 起動");
    hooks.run_window(*cfg, capture, manual_shot);
    qCInfo(lcMain).noquote() << QStringLiteral("Varrow 終了");
    return 0;
}

}  // namespace varrow::ui
