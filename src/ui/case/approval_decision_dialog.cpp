/*
 * Lets the user settle a workflow step by approving, rejecting or approving with conditions, and
 * runs the choice as a common action. The static model functions derive wording, messages and
 * preview from plain values, while the dialog holds the widgets and the chosen return target.
 * Changes to the form lead to _validate_form, which refreshes the error band, the submit button
 * and the preview together. _on_submit checks the session and the form again, gathers the case's
 * context and executes the action. Success is reported, passed to the completion callback and
 * closes the dialog; a failed action leaves it open with the input kept.
 */
#include "ui/case/approval_decision_dialog.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "access/auth.h"
#include "access/auth_models.h"
#include "access/auth_service.h"
#include "intake/repository.h"
#include "ui/case/status_change_model.h"
#include "ui/case/dialog_parts.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/give_way_controls.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "util/errors.h"
#include "workflow/actions/action_registry.h"
#include "workflow/actions/action_service.h"
#include "workflow/role_routing.h"

// Receives the two failures that do not stop a submit: the request read and the completion
// callback.
Q_LOGGING_CATEGORY(lcApprovalDialog, "ui.approval_decision_dialog")

namespace varrow::ui {

namespace wa = workflow::actions;
using workflow::WorkflowStep;

// Both lists fill Wording by position, and all of its fields are strings, so a swapped or missing
// entry still compiles and shows up only as wrong text on screen. Keep the order of the struct's
// fields when changing either list.
ApprovalDecisionModel::Wording ApprovalDecisionModel::wording(bool f) {
    if (f)
        return {"ワークフロー決裁", "決裁区分", "承認 — このフローを完了する",
                "非承認 — 案件を起点ステップに差戻す", "条件付承認 — 条件付きで起点ステップに差戻す",
                "条件 (条件付承認のみ)", "決裁を確定", "決裁", "条件付承認", "決裁ステップ",
                "承認", "非承認", "条件付承認"};
    return {"ワークフロー承認", "承認区分", "同意 — 次ステップへ進める",
            "不同意 — 案件を起点ステップに差戻す", "条件付同意 — 条件付きで起点ステップに差戻す",
            "条件 (条件付同意のみ)", "承認回答を送信", "承認", "条件付同意", "承認ステップ",
            "同意", "不同意", "条件付同意"};
}

// Any other value, an empty one included, becomes approve, so the dialog opens with one decision
// checked.
QString ApprovalDecisionModel::normalise_decision(const QString& d) {
    return d == QLatin1String("reject") || d == QLatin1String("conditional") ? d
                                                                              : QStringLiteral("approve");
}

// The empty result for an unknown decision is what validate() reads as "nothing chosen" and what
// _on_submit tests before it looks up the action, so a new decision code has to be added here
// first.
QString ApprovalDecisionModel::action_key(const QString& d) {
    if (d == QLatin1String("approve")) return QStringLiteral("approver_approve");
    if (d == QLatin1String("reject")) return QStringLiteral("approver_reject");
    if (d == QLatin1String("conditional")) return QStringLiteral("approver_conditional_approve");
    return {};
}

// Unlike action_key, this has no empty result: whatever is neither reject nor conditional is
// logged as approved.
QString ApprovalDecisionModel::log_value(const QString& d) {
    if (d == QLatin1String("reject")) return QStringLiteral("rejected");
    if (d == QLatin1String("conditional")) return QStringLiteral("conditional");
    return QStringLiteral("approved");
}

QString ApprovalDecisionModel::format_candidate(const WorkflowStep& s) {
    QString who;
    const QString& v = s.assignee_value;
    // The dynamic type is tested before the empty value, because a step whose assignee is settled
    // at run time would otherwise be labelled as not set.
    if (s.assignee_type == QLatin1String("dynamic"))
        who = QStringLiteral("(実行時決定)");
    else if (v.isEmpty())
        who = QStringLiteral("(未設定)");
    else if (s.assignee_type == QLatin1String("role"))
        who = access::RoleCode::label(v);
    else if (s.assignee_type == QLatin1String("user"))
        who = QStringLiteral("ユーザー#") + v;
    else if (s.assignee_type == QLatin1String("department"))
        who = QStringLiteral("部署:") + v;
    else
        who = QStringLiteral("(未設定)");
    // The three texts go in through one arg() call, which replaces them in a single pass, so a
    // step name that happens to contain "%4" is not expanded again. A step of order 2 assigned to
    // user 7 starts with "#2" and ends with "ユーザー#7)".
    return QStringLiteral("#%1 %2 (%3 / %4)")
        .arg(s.step_order)
        .arg(s.step_name, workflow::StepType::label(s.step_type), who);
}

qint64 ApprovalDecisionModel::default_target(const std::vector<WorkflowStep>& c) {
    // Without this guard the end iterator would be dereferenced below. The 0 returned here counts
    // as "no target" in validate(), which accepts only ids above zero.
    if (c.empty()) return 0;
    // The order decides, not the id: with id 31 at order 3 and id 12 at order 1 the result is 12.
    // Among equal orders the first in the list wins.
    return std::min_element(c.begin(), c.end(), [](const auto& a, const auto& b) {
               return a.step_order < b.step_order;
           })->id;
}

QString ApprovalDecisionModel::validate(bool f, const QString& d, const QString& reason,
                                        const QString& condition, bool has_candidates,
                                        qint64 target) {
    const Wording w = wording(f);
    // Messages are collected rather than returned at the first problem, so the user sees them all
    // at once. A conditional decision with blank reason and condition but a valid target gives two
    // messages joined by " / ". Text of spaces alone counts as blank.
    QStringList m;
    if (action_key(d).isEmpty()) m << w.section + QStringLiteral("を選択してください。");
    if (reason.trimmed().isEmpty()) m << QStringLiteral("理由を入力してください。");
    if (d == QLatin1String("conditional") && condition.trimmed().isEmpty())
        m << w.conditional_word + QStringLiteral("では条件欄も入力してください。");
    // Both of these decisions send the case back and so need a target. With no candidates they
    // can't be submitted at all, and approve is the only decision that can pass. The two target
    // messages exclude each other, so a missing list is not also reported as a missing choice.
    const bool returns = d == QLatin1String("reject") || d == QLatin1String("conditional");
    if (returns && !has_candidates)
        m << QStringLiteral("このワークフローでは") + w.step_word +
                 QStringLiteral("から差戻し可能な候補が定義されていません。");
    if (returns && has_candidates && target <= 0)
        m << QStringLiteral("差戻し先ステップを選択してください。");
    return m.join(QStringLiteral(" / "));
}

QString ApprovalDecisionModel::preview(bool f, const QString& d, int order,
                                       const std::vector<WorkflowStep>& c, qint64 target) {
    const Wording w = wording(f);
    // Indents the later lines below the bracketed decision on the first line.
    const QString pad(8, QLatin1Char(' '));
    const QString log = pad + QStringLiteral("varrow.approval_decision_logs に記録");
    if (d == QLatin1String("approve")) {
        if (f)
            return QStringLiteral("[%1]  workflow.approve → 現在ステップ #%2 を完了。\n")
                       .arg(w.preview_approve)
                       .arg(order) +
                   pad + QStringLiteral("tamblin.requests.status → COMPLETED\n") + log;
        return QStringLiteral("[%1]  workflow.approve → 現在ステップ #%2 を通過し、次ステップへ進行。\n")
                   .arg(w.preview_approve)
                   .arg(order) +
               pad +
               QStringLiteral("tamblin.requests.status → 次ステップ種別に応じて更新（中間承認では完了しません）\n") +
               log;
    }
    // The placeholder tells an empty candidate list from a target that is not chosen, and it
    // survives only if no candidate has the target's id. For id 12 at order 1 named "起案" it is
    // replaced by "#1 起案".
    QString tgt = c.empty() ? QStringLiteral("(候補なし — 実行不可)") : QStringLiteral("(差戻し先未選択)");
    for (const auto& s : c)
        if (s.id == target) tgt = QStringLiteral("#%1 %2").arg(s.step_order).arg(s.step_name);
    // Approve has already returned, so everything but reject takes the conditional label here.
    const QString label = d == QLatin1String("reject") ? w.preview_reject : w.preview_conditional;
    return QStringLiteral("[%1]  workflow.return_to → 差戻し先 %2\n").arg(label, tgt) + pad +
           QStringLiteral("tamblin.requests.status → REQUESTER_WAITING\n") + log;
}

// An approval's reason is passed through unchanged, while the other two get a prefix that names
// the decision. The condition goes on a line of its own, and only for a conditional decision that
// has one.
QString ApprovalDecisionModel::log_reason(const QString& d, const QString& reason,
                                          const QString& condition) {
    if (d == QLatin1String("reject")) return QStringLiteral("非承認: ") + reason;
    if (d == QLatin1String("conditional")) {
        QString r = QStringLiteral("条件付承認: ") + reason;
        if (!condition.isEmpty()) r += QStringLiteral("\n条件: ") + condition;
        return r;
    }
    return reason;
}

QString ApprovalDecisionModel::success_message(bool f, const QString& request_id,
                                               const QString& key, const QString& old_status,
                                               const QString& new_status,
                                               const QStringList& warnings) {
    QString m = QStringLiteral("案件 %1 の%2を実行しました。\naction = %3\nold_status = %4\nnew_status = %5")
                    .arg(request_id, wording(f).noun, key, old_status, new_status);
    if (warnings.isEmpty()) return m;
    m += QStringLiteral("\n\n以下は記録できませんでした (主処理は成功):\n");
    QStringList lines;
    // Shows at most five warnings and counts the rest: seven warnings give five lines and then "…他
    // 2 件".
    for (int i = 0; i < warnings.size() && i < 5; ++i) lines << QStringLiteral("・") + warnings[i];
    if (warnings.size() > 5) lines << QStringLiteral("…他 %1 件").arg(warnings.size() - 5);
    return m + lines.join('\n');
}

using case_dialogs::KeyReleaseHook;
using case_dialogs::plain;

// The configuration is kept by reference and must outlive the dialog. The step is moved into
// step_, so final_ is computed from step_ and not from the emptied parameter; this works because
// step_ is declared before final_ in the class.
ApprovalDecisionDialog::ApprovalDecisionDialog(
    QWidget* parent, intake::AppConfig& cfg, workflow::CaseWorkflowInstance instance,
    WorkflowStep current_step, std::vector<WorkflowStep> candidates, const QString& request_id,
    qint64 request_db_id, const QString& initial_decision, const QString& initial_reason,
    const QString& initial_condition, std::function<void()> on_complete)
    : QDialog(parent), cfg_(cfg), instance_(std::move(instance)), step_(std::move(current_step)),
      candidates_(std::move(candidates)), request_id_(request_id), request_db_id_(request_db_id),
      on_complete_(std::move(on_complete)),
      final_(step_.step_type == workflow::StepType::FINAL_APPROVAL) {
    // Puts the return choices in workflow order, as the radio buttons below are created from this
    // list.
    std::sort(candidates_.begin(), candidates_.end(),
              [](const auto& a, const auto& b) { return a.step_order < b.step_order; });
    const auto w = ApprovalDecisionModel::wording(final_);
    setObjectName(QStringLiteral("ApprovalDecisionDialog"));
    // Closing also deletes the dialog, so it has to be created with new, and a caller must not use
    // its pointer after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(w.title);
    setWindowModality(Qt::ApplicationModal);
    setMinimumSize(420, 320);
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* body = new QWidget;
    scroll->setWidget(body);
    auto* box = new QVBoxLayout(body);
    box->addWidget(plain(w.title, QStringLiteral("font-weight:bold;font-size:13pt;")));
    // The step's name is stored text of any length: the line wraps within the body.
    QLabel* step_line = case_dialogs::wrapping(QStringLiteral("案件: %1    現在ステップ: #%2 %3")
                                                   .arg(request_id_)
                                                   .arg(step_.step_order)
                                                   .arg(step_.step_name),
                                               QStringLiteral("color:%1;").arg(theme::CLR_MUTED));
    step_line->setObjectName(QStringLiteral("decide_step_line"));
    box->addWidget(step_line);
    box->addWidget(plain(w.section + QStringLiteral(" *"), QStringLiteral("font-weight:bold;")));
    decisions_ = new QButtonGroup(this);
    const std::pair<QString, QString> opts[] = {{QStringLiteral("approve"), w.approve},
                                                {QStringLiteral("reject"), w.reject},
                                                {QStringLiteral("conditional"), w.conditional}};
    // Normalising first makes sure that one of the three codes below matches and its button is
    // checked.
    const QString init = ApprovalDecisionModel::normalise_decision(initial_decision);
    for (const auto& [code, label] : opts) {
        auto* rb = new QRadioButton(label);
        rb->setObjectName(QStringLiteral("decide_") + code);
        // The button carries its decision code as a property; decision() and set_decision() work
        // through it, independent of the wording of the label.
        rb->setProperty("code", code);
        rb->setChecked(code == init);
        decisions_->addButton(rb);
        box->addWidget(rb);
    }
    picker_ = new QWidget;
    picker_->setObjectName(QStringLiteral("decide_picker"));
    auto* pb = new QVBoxLayout(picker_);
    pb->setContentsMargins(0, 0, 0, 0);
    pb->addWidget(plain(QStringLiteral("差戻し先 *"), QStringLiteral("font-weight:bold;")));
    // A group separate from the decisions, so choosing a return step does not uncheck the
    // decision. Its buttons carry the step id in the same way as the others carry their code.
    targets_ = new QButtonGroup(this);
    // Preselected even while approve is checked and the picker is hidden, so switching to reject
    // starts with a valid target. _on_submit leaves it out for an approval.
    target_ = ApprovalDecisionModel::default_target(candidates_);
    for (const auto& s : candidates_) {
        auto* rb = new GiveWayRadioButton(ApprovalDecisionModel::format_candidate(s));
        rb->setProperty("step_id", s.id);
        rb->setChecked(s.id == target_);
        targets_->addButton(rb);
        pb->addWidget(rb);
    }
    box->addWidget(picker_);
    box->addWidget(plain(QStringLiteral("理由 *"), QStringLiteral("font-weight:bold;")));
    reason_ = new QPlainTextEdit(initial_reason);
    reason_->setObjectName(QStringLiteral("decide_reason"));
    // Room for four lines of text plus 12 pixels for the frame and margins.
    reason_->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    reason_->installEventFilter(new KeyReleaseHook(this, [this] { _validate_form(); }));
    box->addWidget(reason_);
    box->addWidget(plain(QStringLiteral("（理由は decision メタデータと StatusEntry に記録されます）"),
                         QStringLiteral("color:%1;").arg(theme::CLR_MUTED)));
    box->addWidget(plain(w.condition_label, QStringLiteral("font-weight:bold;")));
    condition_ = new QLineEdit(initial_condition);
    condition_->setObjectName(QStringLiteral("decide_condition"));
    connect(condition_, &QLineEdit::textChanged, this, [this] { _validate_form(); });
    box->addWidget(condition_);
    preview_ = case_dialogs::add_preview_box(box, QStringLiteral("decide_preview"));
    box->addStretch();
    // The footer stays pinned below the scrolling body.
    band_ = case_dialogs::wrapping({}, QStringLiteral("color:%1;").arg(theme::CLR_STATUS_DANGER));
    band_->setObjectName(QStringLiteral("decide_error"));
    outer->addWidget(band_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    submit_ = make_primary_button(this, w.submit, [this] { _on_submit(); });
    submit_->setObjectName(QStringLiteral("decide_submit"));
    auto* cancel = make_secondary_button(this, QStringLiteral("キャンセル"), [this] { close(); });
    cancel->setObjectName(QStringLiteral("decide_cancel"));
    buttons->addWidget(submit_);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    // Connected only now because the handlers write to the preview, the band and the submit
    // button, which must exist by then. An exclusive group reports both the button that goes off
    // and the one that comes on; testing the flag handles a change once.
    connect(decisions_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) _on_decision_changed();
    });
    connect(targets_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* b, bool on) {
        if (!on) return;
        target_ = b->property("step_id").toLongLong();
        _validate_form();
    });
    // The setChecked calls above ran before the connections, so this call brings picker, condition
    // field, band and preview in line with the initial values.
    _on_decision_changed();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Keeping the limit at 520 or more ensures that the clamp below never gets an upper bound
    // under its lower one, which would be undefined. With 1040 pixels available the limit is 960:
    // a body of 700 gives a height of 790, and one of 1000 is cut to 960 and scrolls.
    const int max_h = screen ? std::max(520, screen->availableGeometry().height() - 80) : 800;
    const int h = std::clamp(body->sizeHint().height() + 90, 520, max_h);
    resize(580, h);
    QPoint p = centred_on(parent, 580, h);
    // A tall dialog centred on its parent could start above the screen, putting its title bar out
    // of reach; the top edge is held at the usable area.
    if (screen) p.setY(std::max(p.y(), screen->availableGeometry().top()));
    move(p);
}

QString ApprovalDecisionDialog::decision() const {
    if (auto* b = decisions_->checkedButton()) return b->property("code").toString();
    return {};
}

// Checking the button fires the group's signal, which updates the rest of the form. A code that no
// button carries changes nothing.
void ApprovalDecisionDialog::set_decision(const QString& d) {
    for (auto* b : decisions_->buttons())
        if (b->property("code").toString() == d) b->setChecked(true);
}
// Text set from code causes no key release, so the form is validated here directly. The condition
// field needs no such call, as its textChanged signal also fires for setText.
void ApprovalDecisionDialog::set_reason(const QString& t) {
    reason_->setPlainText(t);
    _validate_form();
}
void ApprovalDecisionDialog::set_condition(const QString& t) { condition_->setText(t); }
// target_ changes through the button's signal, so an id that is not among the candidates leaves
// the former target in place.
void ApprovalDecisionDialog::set_target(qint64 id) {
    for (auto* b : targets_->buttons())
        if (b->property("step_id").toLongLong() == id) b->setChecked(true);
}
// Asks for the hidden flag rather than isVisible(), which stays false until the dialog itself is
// on screen.
bool ApprovalDecisionDialog::picker_visible() const { return !picker_->isHidden(); }
bool ApprovalDecisionDialog::condition_enabled() const { return condition_->isEnabled(); }
QString ApprovalDecisionDialog::error_text() const { return band_->text(); }
QString ApprovalDecisionDialog::preview_text() const { return preview_->text(); }
bool ApprovalDecisionDialog::submit_enabled() const { return submit_->isEnabled(); }

// Sets picker and condition field before validating. Disabling the condition field keeps its text,
// so it is still there when the user switches back to the conditional decision.
void ApprovalDecisionDialog::_on_decision_changed() {
    const QString d = decision();
    const bool returns = d == QLatin1String("reject") || d == QLatin1String("conditional");
    picker_->setVisible(returns && !candidates_.empty());
    condition_->setEnabled(d == QLatin1String("conditional"));
    _validate_form();
}

// The submit button is enabled exactly when the message is empty. Writing the band on each call
// also clears an error left by a failed submit as soon as the form is valid.
bool ApprovalDecisionDialog::_validate_form() {
    const QString m = ApprovalDecisionModel::validate(final_, decision(), reason_->toPlainText(),
                                                      condition_->text(), !candidates_.empty(),
                                                      target_);
    band_->setText(m);
    submit_->setEnabled(m.isEmpty());
    _update_preview();
    return m.isEmpty();
}

void ApprovalDecisionDialog::_update_preview() {
    preview_->setText(ApprovalDecisionModel::preview(final_, decision(), step_.step_order,
                                                     candidates_, target_));
}

void ApprovalDecisionDialog::_on_submit() {
    // Comes before anything is read or run, so a changed session stops the submit at once. The
    // form is then validated again, because this method is public and can be called without the
    // button.
    if (!session_.holds_or_warn(this)) return;
    if (!_validate_form()) return;
    const auto w = ApprovalDecisionModel::wording(final_);
    const QString d = decision();
    const QString reason = reason_->toPlainText().trimmed();
    const QString condition = condition_->text().trimmed();
    const auto session = access::get_current_session();
    QString user = access::get_current_user();
    if (user.isEmpty()) user = QStringLiteral("system");
    const QString role = session ? session->primary_role : QString();
    // Blocks a second submit while the action runs. Each failure exit below has to enable the
    // button again, or the user could not retry.
    submit_->setEnabled(false);
    const QString key = ApprovalDecisionModel::action_key(d);
    if (key.isEmpty()) {
        band_->setText(QStringLiteral("不正な ") + w.noun + QStringLiteral("区分です: ") + d);
        submit_->setEnabled(true);
        return;
    }
    const auto def = wa::find_definition(key);
    if (!def) {
        band_->setText(QStringLiteral("アクション定義が見つかりません: ") + key);
        submit_->setEnabled(true);
        return;
    }
    std::optional<qint64> target;
    // An approval carries no target although one is preselected: with target_ at 12, approve
    // passes nothing and reject passes 12.
    if (d != QLatin1String("approve") && target_ > 0) target = target_;
    QString status, folder;
    // Status and folder are read again at submit time rather than taken from when the dialog
    // opened. If the request is not found or the read throws, both stay empty and the action still
    // goes ahead.
    try {
        if (const auto r = intake::RequestRepo::get_by_request_id(cfg_, request_id_)) {
            status = r->status;
            folder = r->folder_path;
        }
    } catch (const std::exception& e) {
        qCWarning(lcApprovalDialog).noquote() << "request read failed: " << util::error_text(e);
    }
    bool match = false;
    // A failed check counts as not being the assignee, so an error can't make the user pass as
    // one.
    try {
        match = workflow::user_matches_step_assignee(session, step_);
    } catch (const std::exception&) {
        match = false;
    }
    wa::ActionContext ctx;
    ctx.request_id = request_id_;
    ctx.case_db_id = request_db_id_;
    ctx.current_user = user;
    ctx.current_session = session;
    ctx.current_role = role;
    ctx.current_legacy_status = status;
    ctx.workflow_instance_id = instance_.id;
    ctx.current_step_id = step_.id;
    ctx.current_step_type = step_.step_type;
    ctx.current_assignee_ok = match;
    ctx.folder_path = folder;
    wa::ActionInputs in;
    in.comment = reason;
    in.condition = condition;
    in.target_step_id = target;
    wa::ActionExecutionResult r;
    // The action can fail in two ways: by throwing, handled here, or by returning a result that is
    // not ok, handled below with its error code and warnings. Both leave the dialog open for
    // another try.
    try {
        r = wa::execute_action(cfg_, *def, ctx, in);
    } catch (const std::exception& e) {
        band_->setText(QStringLiteral("実行に失敗しました: ") + util::error_text(e));
        submit_->setEnabled(true);
        return;
    }
    if (!r.ok) {
        QString m = w.noun + QStringLiteral("に失敗しました [") + r.error_code.value_or(QString()) +
                    QStringLiteral("]: ") + r.error_message.value_or(QString());
        for (const auto& x : r.warnings) m += QStringLiteral("\n⚠ ") + x;
        band_->setText(m);
        submit_->setEnabled(true);
        return;
    }
    // The action wrote the decision's one approval-decision row (D23); its warnings show here.
    show_info(this, w.noun + QStringLiteral("完了"),
              ApprovalDecisionModel::success_message(final_, request_id_, key, r.old_status,
                                                     r.new_status, r.warnings));
    // The decision has already been carried out, so an exception from the callback is only logged
    // and the dialog still closes. The callback runs before the close, while the dialog still
    // exists.
    try {
        if (on_complete_) on_complete_();
    } catch (const std::exception& e) {
        qCWarning(lcApprovalDialog).noquote() << "completion failed: " << util::error_text(e);
    }
    close();
}

}  // namespace varrow::ui
