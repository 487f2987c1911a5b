/*
 * Builds the restore tab and runs the staging of a backup archive as a background job. A path goes
 * through inspection and a typed confirmation, then to create_restore_pending in the job's worker;
 * the completion step records the audit event and tells the user. Status and log live in the
 * shared restore_job() slot rather than in the widget, so a newly built tab replays them and then
 * follows the slot's signals. The job's lambdas capture copies and shared pointers instead of the
 * tab, which may be gone before they finish.
 */
#include "ui/admin/restore_tab.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "ui/admin/admin_guard.h"
#include "ui/admin/admin_jobs.h"
#include "ui/admin/backup_tab.h"
#include "ui/admin/backup_tab_model.h"
#include "ui/shell/app.h"
#include "ui/shell/prompter.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRestoreTab, "ui.admin.restore")

namespace varrow::ui {

namespace {

const QString ERR = QStringLiteral("エラー");
const QString NO_SOURCE = QStringLiteral("復元元ファイルを選択してください。");

// Points to the tab built last and turns null by itself when that tab is destroyed. The completion
// step of a job looks here for a parent for its message box and shows no box when it finds none.
QPointer<RestoreTab> g_view;

// Records the outcome of a restore job. A standard exception from the audit write stops here, so
// it cannot change an outcome that is already settled. With warn set the failure goes to the log,
// as after a prepared restore; after a failed one it is dropped silently. The actor is empty when
// nobody was logged in at the start.
void write_restore_event(const intake::AppConfig& cfg, std::optional<qint64> actor,
                         const util::Json& detail, bool warn) {
    try {
        access::AuthAuditRepo::log_simple(cfg, actor, QStringLiteral("restore_executed"), detail);
    } catch (const std::exception& e) {
        if (warn)
            qCWarning(lcRestoreTab).noquote()
                << QStringLiteral("復元準備の監査ログ記録失敗: %1").arg(util::error_text(e));
    }
}

}  // namespace

RestoreTab::RestoreTab(QWidget* parent, App& app) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("restore_tab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 8);
    col->setSpacing(6);

    auto* src_box = new QGroupBox(QStringLiteral("復元元ファイル"), this);
    auto* src_row = new QHBoxLayout(src_box);
    source_ = new QLineEdit(src_box);
    source_->setObjectName(QStringLiteral("restore_source"));
    auto* browse = new QPushButton(QStringLiteral("参照…"), src_box);
    browse->setObjectName(QStringLiteral("restore_browse"));
    auto* inspect = new QPushButton(QStringLiteral("内容を確認"), src_box);
    inspect->setObjectName(QStringLiteral("restore_inspect"));
    src_row->addWidget(source_, 1);
    src_row->addWidget(browse);
    src_row->addWidget(inspect);
    col->addWidget(src_box);

    auto* prev_box = new QGroupBox(QStringLiteral("復元元の内容"), this);
    auto* prev_col = new QVBoxLayout(prev_box);
    preview_ = make_log_area(prev_box, "restore_preview");
    set_height_in_lines(preview_, 8);
    prev_col->addWidget(preview_);
    col->addWidget(prev_box);

    auto* opt_box = new QGroupBox(QStringLiteral("オプション"), this);
    auto* opt_col = new QVBoxLayout(opt_box);
    storage_ = new QCheckBox(
        QStringLiteral("案件ファイルも復元する（フルバックアップのみ・既存ファイルは置き換えられます）"),
        opt_box);
    storage_->setObjectName(QStringLiteral("restore_include_storage"));
    opt_col->addWidget(storage_);
    col->addWidget(opt_box);

    auto* note = new QLabel(QStringLiteral("・復元は次回起動時に適用されます\n"
                                           "・復元前に自動でバックアップが作成されます\n"
                                           "・現在のデータは置き換えられます"),
                            this);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    col->addWidget(note);

    const RunAndLog lower = add_run_and_log(this, col, QStringLiteral("復元準備を実行"),
                                            QStringLiteral("restore"));
    run_ = lower.run;
    status_ = lower.status;
    log_ = lower.log;

    connect(browse, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("ファイル選択"), [this] { _on_restore_browse(); });
    });
    connect(inspect, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("内容確認"), [this] { _on_restore_inspect(); });
    });
    connect(run_, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("復元準備"), [this] { _on_restore_run(); });
    });

    AdminJobSlot& job = restore_job();
    // Replays the lines the slot already holds, such as those of a job started from an earlier
    // tab; later lines arrive through the signal connected next.
    for (const QString& line : job.log()) _restore_log_append(line);
    connect(&job, &AdminJobSlot::line_appended, this, &RestoreTab::_restore_log_append);
    // The receivers here are log_ and the tab itself, so Qt drops the connections when those
    // widgets are destroyed and the slot does not call into a dead tab.
    connect(&job, &AdminJobSlot::log_cleared, log_, &QPlainTextEdit::clear);
    connect(&job, &AdminJobSlot::changed, this, &RestoreTab::sync_from_job);
    // The signals report later changes only, so the present state is fetched once by hand. A tab
    // opened during a running job thus starts with its run button disabled.
    sync_from_job();
    g_view = this;
}

QString RestoreTab::preview_text() const { return preview_->toPlainText(); }
QString RestoreTab::status_text() const { return status_->text(); }
QString RestoreTab::log_text() const { return log_->toPlainText(); }

// Copies the slot's status and running state to the widgets. The disabled button goes with the
// early return in _on_restore_run(), which also covers direct calls of that method.
void RestoreTab::sync_from_job() {
    const AdminJobSlot& job = restore_job();
    status_->setText(job.status());
    run_->setEnabled(!job.running());
}

void RestoreTab::_restore_preview_set(const QString& text) {
    try {
        preview_->setPlainText(text);
    } catch (...) {
    }
}

void RestoreTab::_restore_log_append(const QString& line) {
    try {
        log_->appendPlainText(line);
        // The scroll follows the append, because the new line can raise the bar's maximum.
        log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    } catch (...) {
    }
}

void RestoreTab::_on_restore_browse() {
    const QString picked = prompter().pick_open_file(
        this, QStringLiteral("復元元のバックアップ ZIP を選択"), QString(),
        QStringLiteral("ZIP ファイル (*.zip);;すべて (*.*)"));
    // An empty path leaves the earlier choice, its inspection and the preview as they were.
    if (picked.isEmpty()) return;
    source_->setText(picked);
    // The old result belongs to the file chosen before. Without it, _on_restore_run() inspects the
    // newly picked file itself.
    inspection_.reset();
    _restore_preview_set(QString());
}

// Validates the archive and shows what it contains. An invalid archive still gets its preview
// here, since validity is judged when the restore is run. If validation throws, no inspection is
// kept, the preview shows the error, and the storage box stays as it was.
void RestoreTab::_on_restore_inspect() {
    const QString path = source_->text().trimmed();
    if (path.isEmpty()) {
        prompter().show_error(this, ERR, NO_SOURCE);
        return;
    }
    try {
        inspection_ = intake::validate_backup_zip(path);
    } catch (const std::exception& e) {
        inspection_.reset();
        _restore_preview_set(QStringLiteral("検証中の例外: %1").arg(util::error_text(e)));
        return;
    }
    if (RestoreTabModel::storage_box_enabled(inspection_)) {
        storage_->setEnabled(true);
    } else {
        // Disabling a checkbox does not clear its tick, so the tick is removed as well.
        storage_->setChecked(false);
        storage_->setEnabled(false);
    }
    _restore_preview_set(RestoreTabModel::preview_text(*inspection_));
}

bool RestoreTab::_confirm_typed_word(const QString& title, const QString& message,
                                     const QString& word) {
    return prompter().confirm_typed_word(this, title, message, word);
}

// Checks in order for a running job, an empty path, a refusal to write, an invalid archive and the
// typed word. The slot is not changed until the last check has passed, so a cancelled attempt
// leaves the status and log of the previous job on show.
void RestoreTab::_on_restore_run() {
    AdminJobSlot& job = restore_job();
    if (job.running()) return;
    const QString path = source_->text().trimmed();
    if (path.isEmpty()) {
        prompter().show_error(this, ERR, NO_SOURCE);
        return;
    }
    if (auto refusal = admin_write_refusal()) {
        prompter().show_error(this, ERR, *refusal);
        return;
    }
    // Inspects now if the user has not done so. The next test then covers both bad outcomes: no
    // result because validation threw, and a result that is not valid.
    if (!inspection_) _on_restore_inspect();
    if (!inspection_ || !inspection_->valid) {
        prompter().show_error(this, ERR,
                              QStringLiteral("復元元ファイルの検証に失敗しています。「内容を確認」を"
                                             "実行して問題を解消してください。"));
        return;
    }
    // The box starts out enabled, so a tick alone does not show that the archive offers case
    // files; the inspection has to agree.
    const bool include_storage =
        storage_->isChecked() && RestoreTabModel::storage_box_enabled(inspection_);
    if (!_confirm_typed_word(
            QStringLiteral("復元の確認"),
            QStringLiteral("現在のデータが置き換えられます。\n復元は次回起動時に適用されます。\n\n"
                           "実行する場合は下に「復元」と入力してください。"),
            QStringLiteral("復元")))
        return;

    // Who asked for the restore is copied before the job starts, so a session change while it runs
    // does not alter the name and id recorded. Without a session the login ID is empty and the
    // user id is none.
    const access::UserSession* s = access::current_session_ptr();
    const QString login_id = s ? s->login_id : QString();
    const std::optional<qint64> user_id =
        s ? std::optional<qint64>(s->user_id) : std::nullopt;
    const intake::AppConfig cfg = app_.cfg();

    job.set_status(QStringLiteral("復元準備中…"));
    job.clear_log();
    for (const QString& line : RestoreTabModel::start_lines(path, include_storage))
        job.append(line);

    // The worker fills one of these two and the completion step reads them. They are shared
    // pointers because the two lambdas are separate closures that outlive this call.
    auto pending = std::make_shared<std::optional<intake::PendingRestore>>();
    auto failure = std::make_shared<QString>();
    job.start(
        [cfg, path, include_storage, login_id, user_id, pending,
         failure](const intake::ProgressCallback& cb) {
            // Exceptions end in the worker and become text. On failure pending stays empty, and
            // the completion step chooses its branch by that alone.
            try {
                *pending = intake::create_restore_pending(cfg, path, include_storage, login_id,
                                                          user_id, cb);
            } catch (const std::exception& e) {
                qCCritical(lcRestoreTab).noquote() << "restore worker:" << util::error_text(e);
                *failure = util::error_text(e);
            } catch (...) {
                *failure = QStringLiteral("不明なエラー");
            }
        },
        [cfg, user_id, pending, failure] {
            // Status, log and audit event are written before the message box, and also when no tab
            // is left to show one.
            AdminJobSlot& j = restore_job();
            if (*pending) {
                j.set_status(QStringLiteral("✓ 予約完了"));
                for (const QString& line : RestoreTabModel::prepared_lines(**pending))
                    j.append(line);
                write_restore_event(cfg, user_id, RestoreTabModel::prepared_event(**pending),
                                    true);
                if (RestoreTab* view = g_view.data())
                    prompter().show_info(view, QStringLiteral("復元予約完了"),
                                         QStringLiteral("復元を予約しました。\n\n次回起動時に復元が"
                                                        "適用されます。\nアプリを終了して再起動して"
                                                        "ください。"));
            } else {
                j.set_status(QStringLiteral("✗ 失敗"));
                j.append(QStringLiteral("[失敗] %1").arg(*failure));
                write_restore_event(cfg, user_id, RestoreTabModel::failed_event(*failure), false);
                if (RestoreTab* view = g_view.data())
                    prompter().show_error(view, QStringLiteral("復元準備失敗"),
                                          QStringLiteral("復元準備に失敗しました:\n\n%1")
                                              .arg(*failure));
            }
        });
}

}  // namespace varrow::ui
