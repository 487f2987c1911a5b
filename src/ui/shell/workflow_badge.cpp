/*
 * Turns the workflow state of a case into short texts and small labels. The functions that take a
 * config read one case at a time: they ask whether it is a workflow case, then fetch its instance
 * and its current step, and turn a std::exception into an empty result with a debug line. The list
 * functions at the end take positions of many cases from one read and let a failure of that read
 * reach the caller. Both routes build the step cell in the same helper, so a list shows the same
 * text whichever one filled it.
 */
#include "ui/shell/workflow_badge.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QSet>

#include "access/auth_models.h"
#include "intake/models.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_bridge_service.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/theme.h"
#include "util/sql.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_models.h"
#include "workflow/workflow_runtime_service.h"

// Failed reads are reported here at debug level only; on screen they look the same as a case
// without a workflow.
Q_LOGGING_CATEGORY(lcBadge, "ui.workflow_badge")

namespace varrow::ui {

using workflow::WorkflowStep;

namespace {

const QString UNNAMED = QStringLiteral("(名称未設定)");
// Stands for an empty assignee value and also for an assignee type that matches none of the known
// ones.
const QString UNSET = QStringLiteral("(未設定)");

// The closing blank belongs to the prefix, so a type outside the table adds nothing at all, not
// even a stray blank.
QString prefix_of(const QString& step_type) {
    const std::optional<QString> s = step_type_short_label(step_type);
    return s ? QStringLiteral("[%1] ").arg(*s) : QString();
}

QString step_name_or_default(const WorkflowStep& step) {
    return step.step_name.isEmpty() ? UNNAMED : step.step_name;
}

// The list cell of a case whose instance is known; current is the step found or none.
QString cell_text_of(const QString& instance_status, const std::optional<WorkflowStep>& current,
                     const std::optional<QString>& view_role,
                     const std::optional<QString>& legacy_status) {
    // Completion is tested before the step, because a finished instance may have no current step
    // and must still show its text.
    if (instance_status == workflow::InstanceStatus::COMPLETED) return QStringLiteral("[完了]");
    // Also guards the dereferences of the step below.
    if (!current) return {};
    // A requester looking at a case still in the received status sees the drafting text, whatever
    // step the workflow has reached. Both optionals must be set for this; without a role or a
    // legacy status the real step shows.
    if (view_role && *view_role == access::RoleCode::REQUESTER && legacy_status &&
        *legacy_status == intake::Status::RECEIVED)
        return QStringLiteral("[起案] 起案");
    // A review step without a name gives "[レビュー] (名称未設定)".
    return prefix_of(current->step_type) + step_name_or_default(*current);
}

// The step text gives way in its row (the header keeps its buttons in view); the badge does not.
QLabel* flat_label(QWidget* parent, const QString& text, const QString& bg, bool bold,
                   bool gives_way = false) {
    QLabel* label = gives_way ? new GiveWayLabel(Qt::ElideRight, parent) : new QLabel(parent);
    // Set before the text, so that a step name containing markup characters is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(theme::default_font(9, bold));
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: #1D4ED8; border: none; "
                                        "padding: 1px 6px; }")
                             .arg(bg));
    return label;
}

}  // namespace

std::optional<QString> step_type_short_label(const QString& step_type) {
    // Built once, on the first call, and shared by later calls.
    static const QHash<QString, QString> labels = {
        {workflow::StepType::DRAFT, QStringLiteral("起案")},
        {workflow::StepType::REVIEW, QStringLiteral("レビュー")},
        {workflow::StepType::APPROVAL, QStringLiteral("中間承認")},
        {workflow::StepType::FINAL_APPROVAL, QStringLiteral("最終決裁")},
        {workflow::StepType::AUDIT, QStringLiteral("監査")},
        {workflow::StepType::CUSTOM, QStringLiteral("任意")},
    };
    const auto it = labels.constFind(step_type);
    if (it == labels.constEnd()) return std::nullopt;
    return *it;
}

// Answers false both for a case outside the workflow and for a failed check, so callers can use it
// without a try of their own.
bool _is_workflow_case(const intake::AppConfig& cfg, qint64 request_db_id) {
    try {
        return workflow::is_workflow_case(cfg, request_db_id);
    } catch (const std::exception& e) {
        qCDebug(lcBadge).noquote() << QStringLiteral("workflow badge judgment failed: %1")
                                          .arg(QString::fromUtf8(e.what()));
        return false;
    }
}

std::optional<WorkflowStep> _resolve_current_step(const intake::AppConfig& cfg,
                                                  qint64 request_db_id) {
    try {
        // The instance is looked up only for a workflow case, and the step by the instance's id,
        // not the case's. No instance, no current step and a failed read all end as none.
        if (!_is_workflow_case(cfg, request_db_id)) return std::nullopt;
        const auto inst = workflow::get_instance_by_case(cfg, request_db_id);
        if (!inst || !inst->current_step_id) return std::nullopt;
        return workflow::get_current_step(cfg, inst->id);
    } catch (const std::exception& e) {
        qCDebug(lcBadge).noquote() << QStringLiteral("workflow step resolution failed: %1")
                                          .arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

std::optional<QString> get_current_step_type(const intake::AppConfig& cfg, qint64 request_db_id) {
    const auto step = _resolve_current_step(cfg, request_db_id);
    if (!step) return std::nullopt;
    return step->step_type;
}

// Only a role is translated to a label; user and department values are shown as stored behind
// their prefix, so user "7" becomes "ユーザー#7". A dynamic assignee ignores the value.
QString _format_step_assignee(const WorkflowStep& step) {
    try {
        const QString& type = step.assignee_type;
        const QString& value = step.assignee_value;
        if (type == workflow::AssigneeType::ROLE)
            return value.isEmpty() ? UNSET : access::RoleCode::label(value);
        if (type == workflow::AssigneeType::USER)
            return value.isEmpty() ? UNSET : QStringLiteral("ユーザー#") + value;
        if (type == workflow::AssigneeType::DEPARTMENT)
            return value.isEmpty() ? UNSET : QStringLiteral("部署:") + value;
        if (type == workflow::AssigneeType::DYNAMIC) return QStringLiteral("(実行時決定)");
        return UNSET;
    } catch (const std::exception&) {
        return QStringLiteral("(不明)");
    }
}

// Order 2, type review, name "確認" and user "7" give "[レビュー] #2 確認 → ユーザー#7". Name and assignee go
// into one arg call, which fills both places in a single pass, so a "%3" inside a name is not
// taken for a placeholder.
QString _format_step_text(const WorkflowStep& step) {
    return prefix_of(step.step_type) + QStringLiteral("#%1 %2 → %3")
                                           .arg(step.step_order)
                                           .arg(step_name_or_default(step),
                                                _format_step_assignee(step));
}

QString workflow_cell_text(const intake::AppConfig& cfg, qint64 request_db_id) {
    return _is_workflow_case(cfg, request_db_id) ? QStringLiteral("●") : QString();
}

// Does not go through _resolve_current_step, which drops the instance's status and answers none
// without a step; the completed text needs that status.
QString workflow_step_cell_text(const intake::AppConfig& cfg, qint64 request_db_id,
                                const std::optional<QString>& view_role,
                                const std::optional<QString>& legacy_status) {
    try {
        if (!_is_workflow_case(cfg, request_db_id)) return {};
        const auto inst = workflow::get_instance_by_case(cfg, request_db_id);
        if (!inst) return {};
        std::optional<WorkflowStep> current;
        if (inst->current_step_id) current = workflow::get_current_step(cfg, inst->id);
        return cell_text_of(inst->status, current, view_role, legacy_status);
    } catch (const std::exception& e) {
        qCDebug(lcBadge).noquote() << QStringLiteral("workflow step cell text formatting failed: %1")
                                          .arg(QString::fromUtf8(e.what()));
        return {};
    }
}

// Built as a child of parent but put into no layout; the caller places it and must expect nullptr.
QLabel* make_workflow_badge(QWidget* parent, qint64 request_db_id, const intake::AppConfig& cfg) {
    if (!_is_workflow_case(cfg, request_db_id)) return nullptr;
    try {
        QLabel* badge = flat_label(parent, QStringLiteral("ワークフロー"), QStringLiteral("#DBEAFE"),
                                   true);
        badge->setObjectName(QStringLiteral("workflow_badge"));
        return badge;
    } catch (const std::exception& e) {
        qCDebug(lcBadge).noquote()
            << QStringLiteral("workflow badge creation failed: %1").arg(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// Reads the state once, when the label is built; a later step change needs a new label.
QLabel* make_workflow_step_info_label(QWidget* parent, qint64 request_db_id,
                                      const intake::AppConfig& cfg) {
    const auto step = _resolve_current_step(cfg, request_db_id);
    if (!step) return nullptr;
    try {
        QLabel* label =
            flat_label(parent, _format_step_text(*step), QStringLiteral("#EFF6FF"), false, true);
        label->setObjectName(QStringLiteral("workflow_step_info"));
        return label;
    } catch (const std::exception& e) {
        qCDebug(lcBadge).noquote() << QStringLiteral("workflow step info label creation failed: %1")
                                          .arg(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

QHash<qint64, WorkflowCells> read_workflow_cells(intake::Connection& db,
                                                 const QList<WorkflowCellQuery>& cases,
                                                 const std::optional<QString>& view_role) {
    // The read is not narrowed to the given cases; the selection happens in workflow_cells_at.
    return workflow_cells_at(workflow::read_case_positions(db), cases, view_role);
}

QHash<qint64, WorkflowCells> workflow_cells_at(
    const QHash<qint64, workflow::CasePosition>& positions,
    const QList<WorkflowCellQuery>& cases, const std::optional<QString>& view_role) {
    QHash<qint64, WorkflowCells> out;
    for (const WorkflowCellQuery& c : cases) {
        const auto it = positions.constFind(c.request_db_id);
        // Cases without a position get no entry, so a lookup with value() yields two empty texts
        // for them.
        if (it == positions.constEnd()) continue;
        // If an id occurs twice in cases, the later query's legacy status decides the text.
        out.insert(c.request_db_id,
                   {QStringLiteral("●"),
                    cell_text_of(it->instance.status, it->current, view_role, c.legacy_status)});
    }
    return out;
}

}  // namespace varrow::ui
