/*
 * Shows a modal confirmation and hands the answer back as an OverrideState. WorkflowOverrideModel
 * supplies the texts and the rule for the reason, while the dialog lays them out and runs the
 * reason field through that rule. The state starts out as cancelled and only _on_submit turns it
 * into a confirmation, so closing the dialog in another way reads as a cancel. Nothing is stored
 * here; the caller acts on the returned state.
 */
#include "ui/case/workflow_override_dialog.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/case/dialog_parts.h"
#include "ui/shell/theme.h"
#include "workflow/workflow_runtime_models.h"

namespace varrow::ui {

namespace th = theme;
using case_dialogs::plain;

namespace {

// An empty string is shown as a dash just like a missing one. The number overload below differs: 0
// is printed as "0" and only a missing value becomes a dash.
QString or_dash(const std::optional<QString>& v) {
    return v && !v->isEmpty() ? *v : QStringLiteral("—");
}
QString or_dash(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("—");
}

// Leaves cancelled at its default of true and the reason empty. It serves both as the dialog's
// starting state and as the answer when the dialog no longer exists.
OverrideState cancelled_state(const workflow::OverrideInfo& info, const QString& new_status) {
    OverrideState s;
    s.expected_status = info.expected_status;
    s.actual_status = new_status;
    s.authority_mode = info.authority_mode;
    return s;
}

}  // namespace

QString WorkflowOverrideModel::warning_text(qint64 case_db_id) {
    return QStringLiteral("案件 case_db_id=%1 はワークフロー管理下にあります。\n"
                          "今回の status 変更は workflow の期待値と異なります。")
        .arg(case_db_id);
}

QStringList WorkflowOverrideModel::info_lines(const workflow::OverrideInfo& info) {
    return {QStringLiteral("instance_id   : ") + or_dash(info.instance_id),
            QStringLiteral("current_step  : id=%1 key=%2 type=%3")
                .arg(or_dash(info.current_step_id), info.current_step_key, info.current_step_type),
            QStringLiteral("instance.status: ") + or_dash(info.instance_status),
            QStringLiteral("期待 status    : ") + or_dash(info.expected_status)};
}

// Each mode other than AUTHORITATIVE gets the optional wording. The test is the same as in
// validate, so change both together or the label will contradict the check.
QString WorkflowOverrideModel::reason_label(const QString& mode) {
    return mode == workflow::AuthorityMode::AUTHORITATIVE
               ? QStringLiteral("理由 * (authority_mode=authoritative のため必須)")
               : QStringLiteral("理由 (authority_mode=shadow のため任意)");
}

// The reason is trimmed before the test, so three spaces count as no input under the authoritative
// mode. In other modes an empty reason passes.
QString WorkflowOverrideModel::validate(const QString& mode, const QString& reason) {
    if (mode == workflow::AuthorityMode::AUTHORITATIVE && reason.trimmed().isEmpty())
        return QStringLiteral("理由の入力は必須です (authoritative モード)。");
    return {};
}

// Info and new_status are read again after the nested event loop, so they must stay valid until
// ask returns, even if parent is destroyed meanwhile.
OverrideState WorkflowOverrideDialog::ask(QWidget* parent, const workflow::OverrideInfo& info,
                                          const QString& old_status, const QString& new_status) {
    // Held through a guard: closing the parent's window (an idle logout) may destroy it first.
    QPointer<WorkflowOverrideDialog> d = new WorkflowOverrideDialog(parent, info, old_status, new_status);
    d->exec();
    // A null guard means the dialog was destroyed while exec ran and took state_ with it, so the
    // cancelled answer is rebuilt from the arguments.
    if (!d) return cancelled_state(info, new_status);
    // Copied before the delete, because state_ is a member of the dialog. Closing a dialog merely
    // hides it, hence the explicit delete.
    const OverrideState s = d->state_;
    delete d.data();
    return s;
}

WorkflowOverrideDialog::WorkflowOverrideDialog(QWidget* parent, const workflow::OverrideInfo& info,
                                               const QString& old_status,
                                               const QString& new_status)
    : QDialog(parent), mode_(info.authority_mode), state_(cancelled_state(info, new_status)) {
    setObjectName(QStringLiteral("WorkflowOverrideDialog"));
    setWindowTitle(QStringLiteral("ワークフロー逸脱の確認"));
    setWindowModality(Qt::ApplicationModal);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(18, 16, 18, 14);
    box->setSpacing(8);

    auto* warn = new QFrame;
    warn->setObjectName(QStringLiteral("override_warning"));
    // The selector names the object because QLabel derives from QFrame: a bare QFrame rule would
    // also draw the border and background on the labels inside.
    warn->setStyleSheet(QStringLiteral("QFrame#override_warning{background:%1;border:1px solid %2;}")
                            .arg(th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN));
    auto* wv = new QVBoxLayout(warn);
    wv->addWidget(plain(QStringLiteral("⚠ ワークフロー逸脱の確認"),
                        QStringLiteral("font-weight:bold;font-size:12pt;color:%1;").arg(th::CLR_STATUS_WARN)));
    wv->addWidget(plain(WorkflowOverrideModel::warning_text(info.case_db_id),
                        QStringLiteral("font-size:10pt;color:%1;").arg(th::CLR_STATUS_WARN)));
    box->addWidget(warn);

    // Returns the new group box so that each call can give it its own object name.
    const auto group = [box](const QString& title, const QStringList& lines, const QString& css) {
        auto* g = new QGroupBox(title);
        auto* gv = new QVBoxLayout(g);
        gv->setSpacing(0);
        // One line each: a stored step key longer than the dialog gives way (D54).
        for (const QString& line : lines) {
            QLabel* l = case_dialogs::giving(line, css);
            l->setFont(QFont(QStringLiteral("monospace")));
            gv->addWidget(l);
        }
        box->addWidget(g);
        return g;
    };
    group(QStringLiteral("ワークフロー情報"), WorkflowOverrideModel::info_lines(info),
          QStringLiteral("font-size:9pt;color:%1;").arg(th::CLR_MUTED))
        ->setObjectName(QStringLiteral("override_info"));
    group(QStringLiteral("今回の操作"),
          {QStringLiteral("旧 status: ") + old_status,
           QStringLiteral("新 status: ") + new_status + QStringLiteral("  ← workflow 期待値と異なる")},
          QStringLiteral("color:%1;").arg(th::CLR_TEXT))
        ->setObjectName(QStringLiteral("override_change"));
    box->addWidget(plain(QStringLiteral("続行すると case_workflow_logs に manual_override が記録されます。\n"
                                        "current_step_id / instance.status は変更されません (観察記録のみ)。"),
                         QStringLiteral("font-size:9pt;color:%1;").arg(th::CLR_MUTED)));
    QLabel* reason_label = plain(WorkflowOverrideModel::reason_label(mode_), QStringLiteral("font-weight:bold;"));
    reason_label->setObjectName(QStringLiteral("override_reason_label"));
    box->addWidget(reason_label);
    reason_ = new QPlainTextEdit;
    reason_->setObjectName(QStringLiteral("override_reason"));
    // Room for three text lines plus 12 pixels: with a line spacing of 16 this is 3 * 16 + 12 =
    // 60.
    reason_->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
    reason_->installEventFilter(new case_dialogs::KeyReleaseHook(this, [this] { _validate_form(); }));
    box->addWidget(reason_);
    band_ = plain({}, QStringLiteral("color:%1;").arg(th::CLR_STATUS_DANGER));
    band_->setObjectName(QStringLiteral("override_error"));
    band_->setWordWrap(true);
    box->addWidget(band_);
    box->addStretch();
    submit_ = case_dialogs::add_submit_row(box, this, QStringLiteral("逸脱を承知で続行"),
                                           QStringLiteral("override"), [this] { _on_submit(); });
    // Must follow the creation of reason_, band_ and submit_, which it dereferences. It also sets
    // the opening look: under the authoritative mode the message is shown and the button disabled
    // from the start, otherwise the user can continue at once.
    _validate_form();
    case_dialogs::fit_and_centre(this, parent, 580, 460);
}

// Setting the text from code sends no key event, so the check has to be called here for the band
// and button to follow.
void WorkflowOverrideDialog::set_reason(const QString& text) {
    reason_->setPlainText(text);
    _validate_form();
}

QString WorkflowOverrideDialog::error_text() const { return band_->text(); }
bool WorkflowOverrideDialog::submit_enabled() const { return submit_->isEnabled(); }

// Keeps the message and the button in step: the button is enabled exactly when the band is empty.
// The return value lets _on_submit use the same test.
bool WorkflowOverrideDialog::_validate_form() {
    const QString m = WorkflowOverrideModel::validate(mode_, reason_->toPlainText());
    band_->setText(m);
    submit_->setEnabled(m.isEmpty());
    return m.isEmpty();
}

// Public, so it can be called without the button; the check is therefore repeated instead of
// relying on the button being disabled. On failure the dialog stays open and still counts as
// cancelled.
void WorkflowOverrideDialog::_on_submit() {
    if (!_validate_form()) return;
    // State is filled in before accept, since accept ends exec and ask then copies state_. The
    // reason is stored trimmed, so " a " is returned as "a".
    state_.cancelled = false;
    state_.reason = reason_->toPlainText().trimmed();
    accept();
}

}  // namespace varrow::ui
