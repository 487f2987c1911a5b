/*
 * Collects a backup's mode, folder and file name, and drives one run through the job slot that
 * backup_job() returns. A click on the run button goes through the checks in _on_backup_run, which
 * then hands the slot a worker that calls create_backup and an end callback that reports the
 * outcome. Status and log lines are written to the slot, and the tab mirrors them through its
 * signals, so a tab built during a run copies the kept lines and then follows along. The end
 * callback holds no widget of its own and reaches the tab through g_view. The widget builders at
 * the top serve other tabs too.
 */
#include "ui/admin/backup_tab.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <cmath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "ui/admin/admin_guard.h"
#include "ui/admin/admin_jobs.h"
#include "ui/shell/app.h"
#include "ui/shell/clock.h"
#include "ui/shell/prompter.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcBackupTab, "ui.admin.backup")

namespace varrow::ui {

namespace {

const QString ERR = QStringLiteral("エラー");

// The tab now shown, if any: the end of a run reports to it and to nothing else.
QPointer<BackupTab> g_view;

// Empty when nobody is logged in, so the audit entry is then written without an actor.
std::optional<qint64> session_user_id() {
    const access::UserSession* s = access::current_session_ptr();
    return s ? std::optional<qint64>(s->user_id) : std::nullopt;
}

void write_backup_event(const intake::AppConfig& cfg, std::optional<qint64> actor,
                        const util::Json& detail, bool warn) {
    // A failed audit entry must not disturb the end of a run, so the exception stops here. The
    // caller decides through warn whether it leaves a line in the application log: the path with a
    // result passes true, the path after an exception passes false.
    try {
        access::AuthAuditRepo::log_simple(cfg, actor, QStringLiteral("backup_executed"), detail);
    } catch (const std::exception& e) {
        if (warn)
            qCWarning(lcBackupTab).noquote()
                << QStringLiteral("バックアップ監査ログ記録失敗: %1").arg(util::error_text(e));
    }
}

}  // namespace

// The widgets get Qt parents that own them, so the returned struct only lends pointers and must
// not outlive the tab.
RunAndLog add_run_and_log(QWidget* tab, QVBoxLayout* col, const QString& run_text,
                          const QString& prefix) {
    RunAndLog out;
    auto* run_row = new QHBoxLayout();
    out.run = new QPushButton(run_text, tab);
    out.run->setObjectName(prefix + QStringLiteral("_run"));
    out.status = new QLabel(tab);
    out.status->setObjectName(prefix + QStringLiteral("_status"));
    // QLabel guesses the format by default; plain text keeps a status with angle brackets from
    // being rendered as markup.
    out.status->setTextFormat(Qt::PlainText);
    run_row->addWidget(out.run);
    run_row->addWidget(out.status, 1);
    col->addLayout(run_row);

    auto* log_box = new QGroupBox(QStringLiteral("進行状況・結果"), tab);
    auto* log_col = new QVBoxLayout(log_box);
    // The temporary byte array lives until the end of this statement, which is long enough because
    // make_log_area copies the name into a QString.
    out.log = make_log_area(log_box, (prefix + QStringLiteral("_log")).toLatin1().constData());
    log_col->addWidget(out.log);
    col->addWidget(log_box, 1);
    return out;
}

QPlainTextEdit* make_log_area(QWidget* parent, const char* name) {
    auto* log = new QPlainTextEdit(parent);
    log->setObjectName(QString::fromLatin1(name));
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    log->setFont(mono);
    // In a small window the layout may squeeze the area down to 48 pixels but no further.
    log->setMinimumHeight(48);
    return log;
}

// Measures instead of multiplying a line height: a scratch document with the area's font and
// margin is laid out with the wanted number of sample lines, and its height is taken over. No text
// width is set on it, so the sample lines do not wrap.
void set_height_in_lines(QPlainTextEdit* area, int lines) {
    QTextDocument doc;
    doc.setDefaultFont(area->font());
    doc.setDocumentMargin(area->document()->documentMargin());
    QStringList sample;
    // The sample mixes Japanese, Latin letters and a check mark, so the layout uses the same
    // fallback faces as real text.
    for (int i = 0; i < lines; ++i) sample << QStringLiteral("含まれるファイル: Ag ✓");
    doc.setPlainText(sample.join(QLatin1Char('\n')));
    const QMargins m = area->contentsMargins();
    // The contents margins may already contain the frame, so the larger value is taken; adding
    // both would count the frame twice.
    const int frame = std::max(m.top() + m.bottom(), 2 * area->frameWidth());
    // Rounded up, since a height of 50.4 cut to 50 would clip the last line.
    area->setFixedHeight(static_cast<int>(std::ceil(doc.size().height())) + frame);
}

BackupTab::BackupTab(QWidget* parent, App& app) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("backup_tab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 12);

    auto* mode_box = new QGroupBox(QStringLiteral("バックアップモード"), this);
    auto* mode_col = new QVBoxLayout(mode_box);
    light_ = new QRadioButton(QStringLiteral("軽量バックアップ（DB + 設定ファイルのみ・数MB）"),
                              mode_box);
    light_->setObjectName(QStringLiteral("backup_mode_light"));
    full_ = new QRadioButton(
        QStringLiteral("フルバックアップ（上記 + 案件ファイル全体・数GBの可能性）"), mode_box);
    full_->setObjectName(QStringLiteral("backup_mode_full"));
    auto* group = new QButtonGroup(this);
    group->addButton(light_);
    group->addButton(full_);
    light_->setChecked(true);
    auto* note = new QLabel(QStringLiteral("※ フルバックアップは機密案件フォルダも含みます。ZIP "
                                           "は暗号化されません。保存先の管理にご注意ください。"),
                            mode_box);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    note->setWordWrap(true);
    mode_col->addWidget(light_);
    mode_col->addWidget(full_);
    mode_col->addWidget(note);
    col->addWidget(mode_box);

    auto* out_box = new QGroupBox(QStringLiteral("出力先"), this);
    auto* out_grid = new QGridLayout(out_box);
    folder_ = new QLineEdit(QDir::home().filePath(QStringLiteral("Documents")), out_box);
    folder_->setObjectName(QStringLiteral("backup_folder"));
    auto* browse = new QPushButton(QStringLiteral("参照…"), out_box);
    browse->setObjectName(QStringLiteral("backup_browse"));
    // mode() reads full_, so the radio buttons have to exist by now. The first name carries the
    // light mode, and choosing the other mode later leaves the name alone until it is generated
    // again.
    name_ = new QLineEdit(BackupTabModel::proposed_name(clock().now_local(), mode()), out_box);
    name_->setObjectName(QStringLiteral("backup_name"));
    auto* autogen = new QPushButton(QStringLiteral("自動生成"), out_box);
    autogen->setObjectName(QStringLiteral("backup_autogen"));
    out_grid->addWidget(new QLabel(QStringLiteral("フォルダ:"), out_box), 0, 0);
    out_grid->addWidget(folder_, 0, 1);
    out_grid->addWidget(browse, 0, 2);
    out_grid->addWidget(new QLabel(QStringLiteral("ファイル名:"), out_box), 1, 0);
    out_grid->addWidget(name_, 1, 1);
    out_grid->addWidget(autogen, 1, 2);
    col->addWidget(out_box);

    const RunAndLog lower = add_run_and_log(this, col, QStringLiteral("バックアップ実行"),
                                            QStringLiteral("backup"));
    run_ = lower.run;
    status_ = lower.status;
    log_ = lower.log;

    connect(browse, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("フォルダ選択"), [this] { _on_backup_browse(); });
    });
    connect(autogen, &QPushButton::clicked, this, [this] { _on_backup_autogen_name(); });
    connect(run_, &QPushButton::clicked, this, [this] {
        run_guarded(this, QStringLiteral("バックアップ"), [this] { _on_backup_run(); });
    });

    // A run started from an earlier notebook shows here as it goes on.
    AdminJobSlot& job = backup_job();
    // The lines the slot has kept are copied first; the connections below bring the later ones.
    for (const QString& line : job.log()) _backup_log_append(line);
    // The slot lives on after the tab. With the tab or its log as receiver, Qt drops these
    // connections when that widget is destroyed, so no signal reaches a dead one.
    connect(&job, &AdminJobSlot::line_appended, this, &BackupTab::_backup_log_append);
    connect(&job, &AdminJobSlot::log_cleared, log_, &QPlainTextEdit::clear);
    connect(&job, &AdminJobSlot::changed, this, &BackupTab::sync_from_job);
    // The changed signal tells only of later changes, so the present state is fetched once by
    // hand. Without this a tab opened during a run would show an enabled run button.
    sync_from_job();
    // The newest tab takes over the reports. The QPointer turns null by itself when that tab is
    // destroyed.
    g_view = this;
}

QString BackupTab::mode() const {
    return full_ && full_->isChecked() ? intake::MODE_FULL : intake::MODE_LIGHT;
}

QString BackupTab::status_text() const { return status_->text(); }
QString BackupTab::log_text() const { return log_->toPlainText(); }

// The button follows the slot alone; _on_backup_run does not disable it itself.
void BackupTab::sync_from_job() {
    const AdminJobSlot& job = backup_job();
    status_->setText(job.status());
    run_->setEnabled(!job.running());
}

void BackupTab::_backup_log_append(const QString& line) {
    log_->appendPlainText(line);
    // Scrolls to the newest line even if the user had scrolled up, which appendPlainText alone
    // would not do.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void BackupTab::_on_backup_browse() {
    const QString current = folder_->text().trimmed();
    const QString start = current.isEmpty() ? QDir::homePath() : current;
    const QString picked =
        prompter().pick_folder(this, QStringLiteral("バックアップ出力先フォルダを選択"), start);
    // An empty answer leaves the folder as it was.
    if (!picked.isEmpty()) folder_->setText(QDir::toNativeSeparators(picked));
}

// Replaces whatever was typed, using the time and mode at the moment of the press.
void BackupTab::_on_backup_autogen_name() {
    name_->setText(BackupTabModel::proposed_name(clock().now_local(), mode()));
}

// The checks run from cheap to intrusive: running job, write permission, input, folder, then the
// two questions. Each one that fails or is declined returns before the slot is touched, so the log
// of the previous run stays. A folder created on the way remains even if a later question is
// declined.
void BackupTab::_on_backup_run() {
    AdminJobSlot& job = backup_job();
    // The button is disabled during a run, but this method is public and can be called without it.
    if (job.running()) return;
    if (auto refusal = admin_write_refusal()) {
        prompter().show_error(this, ERR, *refusal);
        return;
    }
    const BackupTabModel::Input in = BackupTabModel::check_input(folder_->text(), name_->text());
    // Done before the error is shown, so the user sees the name that was really checked, for
    // example "a.zip" for a typed "a". With an empty folder or name, in.name is empty and the
    // entry is left alone.
    if (!in.name.isEmpty()) name_->setText(in.name);
    if (in.error) {
        prompter().show_error(this, ERR, *in.error);
        return;
    }
    const QString folder = folder_->text().trimmed();
    if (!QFileInfo(folder).isDir()) {
        std::error_code ec;
        // The UTF-16 path keeps Japanese folder names intact whatever the narrow code page is.
        // File-system errors come back in ec, and isDir is asked again because a clear ec alone
        // does not prove that a folder is there.
        std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), ec);
        if (ec || !QFileInfo(folder).isDir()) {
            const QString why = ec ? QString::fromLocal8Bit(ec.message().c_str())
                                   : QStringLiteral("フォルダではありません");
            prompter().show_error(this, ERR,
                                  QStringLiteral("出力先フォルダを作成できません: %1").arg(why));
            return;
        }
    }
    // Read once, so that the confirmation, the estimate and the worker agree on the mode.
    const QString m = mode();
    if (m == intake::MODE_FULL &&
        !prompter().ask_yes_no(this, QStringLiteral("フルバックアップの確認"),
                               QStringLiteral("フルバックアップは機密案件フォルダも含みます。\n"
                                              "ZIP は暗号化されません。\n"
                                              "保存先の管理にご注意のうえ、続行しますか？")))
        return;
    // The space check is only advice: if it throws, the reason is logged and the backup goes on.
    try {
        const QStorageInfo vol(folder);
        // A value of -1 means the free space is unknown, and then no question is asked.
        const qint64 free_bytes = vol.isValid() ? vol.bytesAvailable() : -1;
        const qint64 estimate = BackupTabModel::_estimate_backup_size(app_.cfg(), m);
        if (free_bytes >= 0 && BackupTabModel::needs_space_question(estimate, free_bytes) &&
            !prompter().ask_yes_no(this, QStringLiteral("ディスク容量警告"),
                                   BackupTabModel::space_question(estimate, free_bytes)))
            return;
    } catch (const std::exception& e) {
        qCWarning(lcBackupTab).noquote() << "disk-space check skipped:" << util::error_text(e);
    }

    // From here on the run works with copies. Login and user id are those at the start, so a
    // change of session during the run does not alter whom the backup is recorded under.
    const QString target = in.target;
    const access::UserSession* s = access::current_session_ptr();
    const QString login_id = s ? s->login_id : QString();
    const std::optional<qint64> user_id = session_user_id();
    // Copied because the run may outlast the tab, and app_ is reachable only through it.
    const intake::AppConfig cfg = app_.cfg();

    job.set_status(QStringLiteral("バックアップ中…"));
    // The old log has to go before the start line is appended, or that line would be wiped as
    // well.
    job.clear_log();
    job.append(BackupTabModel::start_line(m, target));

    // These two carry the outcome from the worker to the end callback, and both lambdas share
    // ownership. A normal return fills result; an exception leaves result empty and fills failure.
    auto result = std::make_shared<std::optional<intake::BackupResult>>();
    auto failure = std::make_shared<QString>();
    // The first function touches no widget and so can run off the GUI thread. The second opens
    // message boxes and needs the GUI thread, after the worker has finished.
    job.start(
        [cfg, m, target, login_id, user_id, result, failure](const intake::ProgressCallback& cb) {
            try {
                *result = intake::create_backup(cfg, m, target, login_id, user_id, cb);
            } catch (const std::exception& e) {
                qCCritical(lcBackupTab).noquote() << "backup worker:" << util::error_text(e);
                *failure = BackupTabModel::failed_message(util::error_text(e));
            } catch (...) {
                *failure = BackupTabModel::failed_message(QStringLiteral("不明なエラー"));
            }
        },
        [cfg, m, user_id, result, failure] {
            AdminJobSlot& j = backup_job();
            // Having a result does not mean success: create_backup can return one with success
            // false, and the box and status follow that flag. The else branch is for exceptions.
            if (*result) {
                const intake::BackupResult& r = **result;
                for (const QString& line : BackupTabModel::done_lines(r)) j.append(line);
                j.set_status(r.success ? QStringLiteral("✓ 完了") : QStringLiteral("✗ 失敗"));
                const MessageBoxText box = BackupTabModel::done_box(r);
                // Log and status went to the slot already; only the box needs a living tab and is
                // left out when there is none.
                if (BackupTab* view = g_view.data()) {
                    if (box.error)
                        prompter().show_error(view, box.title, box.text);
                    else
                        prompter().show_info(view, box.title, box.text);
                }
                write_backup_event(cfg, user_id, BackupTabModel::done_event(r), true);
            } else {
                j.set_status(QStringLiteral("✗ 失敗"));
                j.append(QStringLiteral("[失敗] %1").arg(*failure));
                // the mode of the tab now shown, else the one the run started with
                const QString mode_now = g_view ? g_view->mode() : m;
                write_backup_event(cfg, user_id, BackupTabModel::failed_event(mode_now, *failure),
                                   false);
                if (BackupTab* view = g_view.data())
                    prompter().show_error(view, QStringLiteral("バックアップ失敗"), *failure);
            }
        });
}

}  // namespace varrow::ui
