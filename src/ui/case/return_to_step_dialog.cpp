/*
 * Lets the user send a workflow case back to an earlier step and runs that return.
 * ReturnToStepModel builds the texts and checks the input; the dialog gathers a target, a reason
 * and an expectation and repeats the check on each change, which decides whether submit is
 * enabled. On submit the input goes to workflow::execute_workflow_return together with the
 * instance and status the dialog was opened with. A failure leaves the dialog open for another
 * try; a success shows a message, calls the completion callback and closes.
 */
#include "ui/case/return_to_step_dialog.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "access/auth.h"
#include "access/auth_service.h"
#include "intake/models.h"
#include "ui/case/detail_labels.h"
#include "ui/case/dialog_parts.h"
#include "ui/case/status_change_model.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/give_way_controls.h"
#include "ui/shell/theme.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcReturnDialog, "ui.return_to_step_dialog")

namespace varrow::ui {

namespace th = theme;
using case_dialogs::plain;
using intake::RevisionExpectation;
using workflow::WorkflowStep;

// The list order is the order of the radio buttons. The static vector lives as long as the
// program, so the returned reference stays valid.
const std::vector<std::pair<QString, QString>>& ReturnToStepModel::expectations() {
    static const std::vector<std::pair<QString, QString>> options = {
        {RevisionExpectation::MUST_REVISE, QStringLiteral("修正必須")},
        {RevisionExpectation::EXPLANATION_OK, QStringLiteral("説明のみで再送可")},
        {RevisionExpectation::EITHER_OK, QStringLiteral("どちらでも可")},
    };
    return options;
}

// Checks against RevisionExpectation::ALL, not the list above, so a code offered as a button also
// has to be in ALL or validate() refuses it.
bool ReturnToStepModel::is_expectation(const QString& code) {
    return RevisionExpectation::ALL.contains(code);
}

// Name and type label go into one arg() call, which fills both places in a single pass; a step
// name that itself contains %3 is therefore left as it is.
QString ReturnToStepModel::candidate_label(const WorkflowStep& s) {
    return QStringLiteral("#%1 %2  (%3)")
        .arg(s.step_order)
        .arg(s.step_name, workflow::StepType::label(s.step_type));
}

QString ReturnToStepModel::step_line(const QString& request_id, const WorkflowStep& s) {
    return QStringLiteral("案件: %1    現在ステップ: #%2 %3")
        .arg(request_id)
        .arg(s.step_order)
        .arg(s.step_name);
}

// A path that is not an existing file is shown whole and without a size. Otherwise only the name
// appears, with the size to one decimal: 1536 bytes reads 1.5 KB.
QString ReturnToStepModel::file_line(const QString& path) {
    const QFileInfo fi(path);
    if (!fi.isFile()) return QStringLiteral("添付ファイル: ") + path;
    return QStringLiteral("添付ファイル: %1  (%2 KB)")
        .arg(fi.fileName(), QString::number(static_cast<double>(fi.size()) / 1024.0, 'f', 1));
}

// Gathers the problems instead of stopping at the first, so no target and a blank reason give two
// messages joined by " / ". Target 0 means nothing is chosen, the value target() returns without a
// checked button; an empty result means valid.
QString ReturnToStepModel::validate(qint64 target, const QString& reason,
                                    const QString& expectation) {
    QStringList m;
    if (target == 0) m << QStringLiteral("差戻し先ステップを選択してください。");
    if (reason.trimmed().isEmpty()) m << QStringLiteral("差戻し理由を入力してください。");
    if (!is_expectation(expectation)) m << QStringLiteral("修正要否を選択してください。");
    return m.join(QStringLiteral(" / "));
}

// Each warning gets its own line below the error, so notes from a failed run are shown as well.
QString ReturnToStepModel::failure_message(const workflow::ReturnExecutionResult& r) {
    QString m = QStringLiteral("差戻しに失敗しました [%1]: %2").arg(r.error_code, r.error_message);
    for (const QString& w : r.warnings) m += QStringLiteral("\n⚠ ") + w;
    return m;
}

QString ReturnToStepModel::success_message(const QString& request_id,
                                           const workflow::ReturnExecutionResult& r) {
    return StatusChangeModel::with_warnings(
        QStringLiteral("案件 %1 を差戻しました。\nworkflow_log_id=%2").arg(request_id).arg(r.workflow_log_id),
        r.warnings);
}

// Builds the controls first, then connects the signals, then validates once. The instance,
// candidates and current step are kept as the caller's snapshot, while cfg is kept for the run at
// submit.
ReturnToStepDialog::ReturnToStepDialog(QWidget* parent, intake::AppConfig& cfg,
                                       workflow::CaseWorkflowInstance instance,
                                       std::vector<WorkflowStep> candidates,
                                       WorkflowStep current_step, const QString& request_id,
                                       qint64 request_db_id, const QString& initial_reason,
                                       const QString& initial_expectation,
                                       std::function<void()> on_complete,
                                       const QString& initial_file_path,
                                       const QString& case_folder,
                                       std::optional<QString> seen_status)
    : QDialog(parent), cfg_(cfg), instance_(std::move(instance)),
      candidates_(std::move(candidates)), step_(std::move(current_step)), request_id_(request_id),
      request_db_id_(request_db_id), on_complete_(std::move(on_complete)),
      file_path_(initial_file_path), folder_(case_folder), seen_status_(std::move(seen_status)) {
    setObjectName(QStringLiteral("ReturnToStepDialog"));
    // Closing the dialog also deletes it, so it has to be created with new, and callers must not
    // use their pointer after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("差戻し先の選択（ワークフロー案件）"));
    setWindowModality(Qt::ApplicationModal);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(18, 16, 18, 14);
    box->setSpacing(6);
    box->addWidget(plain(QStringLiteral("差戻し先の選択"), QStringLiteral("font-weight:bold;font-size:13pt;")));
    // The step's name and the file's name are stored texts: they give way (D54).
    box->addWidget(case_dialogs::giving(ReturnToStepModel::step_line(request_id_, step_),
                         QStringLiteral("color:%1;").arg(th::CLR_MUTED)));
    if (!file_path_.isEmpty()) {
        auto* fb = new QFrame;
        fb->setObjectName(QStringLiteral("return_file_box"));
        fb->setStyleSheet(QStringLiteral("QFrame#return_file_box{background:%1;border:1px solid %2;}")
                              .arg(th::CLR_STATUS_INFO_BG, th::CLR_BORDER));
        auto* fv = new QVBoxLayout(fb);
        QLabel* line = case_dialogs::giving(
            ReturnToStepModel::file_line(file_path_),
            QStringLiteral("font-weight:bold;color:%1;").arg(th::CLR_STATUS_INFO), Qt::ElideMiddle);
        line->setObjectName(QStringLiteral("return_file"));
        fv->addWidget(line);
        fv->addWidget(plain(QStringLiteral("※ 法務返却フォームで選択されたファイルです（読み取り専用）"),
                            QStringLiteral("font-size:9pt;color:%1;").arg(th::CLR_MUTED)));
        box->addWidget(fb);
    }
    box->addSpacing(4);
    box->addWidget(plain(QStringLiteral("差戻し先 *"), QStringLiteral("font-weight:bold;")));
    targets_ = new QButtonGroup(this);
    // The first candidate is chosen in advance. Without candidates no button exists, target()
    // stays 0 and submit stays disabled.
    const qint64 preset = candidates_.empty() ? 0 : candidates_.front().id;
    for (const auto& s : candidates_) {
        // A step's stored name may be longer than the dialog: the option gives way.
        auto* rb = new GiveWayRadioButton(ReturnToStepModel::candidate_label(s));
        rb->setObjectName(QStringLiteral("return_target_%1").arg(s.id));
        // The id travels on the button as a property; target() and set_target() read it back under
        // this same name.
        rb->setProperty("step_id", s.id);
        rb->setChecked(s.id == preset);
        targets_->addButton(rb);
        box->addWidget(rb);
    }
    box->addSpacing(4);
    box->addWidget(plain(QStringLiteral("差戻し理由 *"), QStringLiteral("font-weight:bold;")));
    reason_ = new QPlainTextEdit(initial_reason);
    reason_->setObjectName(QStringLiteral("return_reason"));
    reason_->setFixedHeight(fontMetrics().lineSpacing() * 5 + 12);
    // Typing is checked on key release through this hook; text set from code sends no key event,
    // which is why set_reason() validates by itself.
    reason_->installEventFilter(new case_dialogs::KeyReleaseHook(this, [this] { _validate_form(); }));
    box->addWidget(reason_);
    box->addWidget(plain(QStringLiteral("（10 文字以上を推奨）"), QStringLiteral("color:%1;").arg(th::CLR_MUTED)));
    box->addSpacing(4);
    box->addWidget(plain(QStringLiteral("修正要否 *"), QStringLiteral("font-weight:bold;")));
    expectations_ = new QButtonGroup(this);
    auto* row = new QHBoxLayout;
    for (const auto& [code, text] : ReturnToStepModel::expectations()) {
        auto* rb = new QRadioButton(text);
        rb->setObjectName(QStringLiteral("return_exp_") + code);
        rb->setProperty("code", code);
        // An initial code that matches no option leaves the group unchecked, so the user has to
        // choose before submit is enabled.
        rb->setChecked(code == initial_expectation);
        expectations_->addButton(rb);
        row->addWidget(rb);
    }
    row->addStretch();
    box->addLayout(row);
    box->addStretch();
    band_ = case_dialogs::wrapping({}, QStringLiteral("color:%1;").arg(th::CLR_STATUS_DANGER));
    band_->setObjectName(QStringLiteral("return_error"));
    box->addWidget(band_);
    submit_ = case_dialogs::add_submit_row(box, this, QStringLiteral("差戻しを実行"),
                                           QStringLiteral("return"), [this] { _on_submit(); });
    // Switching the choice toggles two buttons, the old one off and the new one on; reacting only
    // to "on" validates once, after the new choice is set.
    connect(targets_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) _validate_form();
    });
    connect(expectations_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) _validate_form();
    });
    // The preset buttons were checked before the signals were connected, so the first state needs
    // this call. It has to come after band_ and submit_ are created, since it writes to both.
    _validate_form();
    case_dialogs::fit_and_centre(this, parent, 560, 480);
}

qint64 ReturnToStepDialog::target() const {
    auto* b = targets_->checkedButton();
    return b ? b->property("step_id").toLongLong() : 0;
}

// An id that no candidate has leaves the current choice as it was.
void ReturnToStepDialog::set_target(qint64 id) {
    for (auto* b : targets_->buttons())
        if (b->property("step_id").toLongLong() == id) b->setChecked(true);
}

QString ReturnToStepDialog::expectation() const {
    return detail_labels::checked_code(expectations_);
}

void ReturnToStepDialog::set_expectation(const QString& code) {
    if (auto* b = detail_labels::button_with_code(expectations_, code)) b->setChecked(true);
}

void ReturnToStepDialog::set_reason(const QString& text) {
    reason_->setPlainText(text);
    _validate_form();
}

QString ReturnToStepDialog::error_text() const { return band_->text(); }
bool ReturnToStepDialog::submit_enabled() const { return submit_->isEnabled(); }

// The single place that derives the error text and the submit state from the controls, so the two
// cannot disagree after it runs.
bool ReturnToStepDialog::_validate_form() {
    const QString m = ReturnToStepModel::validate(target(), reason_->toPlainText(), expectation());
    band_->setText(m);
    submit_->setEnabled(m.isEmpty());
    return m.isEmpty();
}

// The session check comes first and can end the attempt before any input is read. Validation then
// runs again, so the submit does not depend on the button's state alone.
void ReturnToStepDialog::_on_submit() {
    if (!session_.holds_or_warn(this)) return;
    if (!_validate_form()) return;
    const auto session = access::get_current_session();
    workflow::WorkflowReturnInput in;
    in.instance_id = instance_.id;
    in.target_step_id = target();
    in.request_id = request_id_;
    in.case_db_id = request_db_id_;
    in.actor_user = access::get_current_user();
    // An empty user name is replaced, so the return is always sent with an actor.
    if (in.actor_user.isEmpty()) in.actor_user = QStringLiteral("system");
    in.actor_session = session;
    // Trimmed in the same way as in validate(), so a reason that passed cannot become empty here.
    in.memo = reason_->toPlainText().trimmed();
    in.expectation_type = expectation();
    // Without a session the role is sent as an empty string.
    in.role = session ? session->primary_role : QString();
    in.sla_days_after_unblock = cfg_.sla_days_after_unblock;
    in.file_path = file_path_;
    in.folder_path = folder_;
    // What the screen showed: another user's move in between is refused with a reload message.
    in.seen_instance = instance_;
    in.seen_status = seen_status_;
    // Disabled before the run so that a second click cannot start the same return again. Both
    // failure branches enable it again; after success it stays disabled until the dialog closes.
    submit_->setEnabled(false);
    workflow::ReturnExecutionResult r;
    try {
        r = workflow::execute_workflow_return(cfg_, in);
    } catch (const std::exception& e) {
        // Failures arrive in two ways, as an exception here or as a result with ok false below.
        // Both end in the error band and keep the user's input.
        band_->setText(QStringLiteral("実行に失敗しました: ") + util::error_text(e));
        submit_->setEnabled(true);
        return;
    }
    if (!r.ok) {
        band_->setText(ReturnToStepModel::failure_message(r));
        submit_->setEnabled(true);
        return;
    }
    show_info(this, QStringLiteral("差戻し完了"), ReturnToStepModel::success_message(request_id_, r));
    // The return has already been carried out at this point, so an exception from the callback is
    // only logged: it must not look like a failed return or keep the dialog open.
    try {
        if (on_complete_) on_complete_();
    } catch (const std::exception& e) {
        qCWarning(lcReturnDialog).noquote() << "completion failed: " << util::error_text(e);
    }
    close();
}

}  // namespace varrow::ui
