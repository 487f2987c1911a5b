#pragma once
// The modal dialog in which the assignee of a workflow approval or final-approval step decides
// the case: approve, approve with conditions or reject with a chosen return step. It runs the
// decision as a common action; the action writes the approval-decision row (one per decision).
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "ui/shell/session_tie.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_runtime_models.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace varrow::ui {

// The dialog's wording, validation and preview, without widgets.
struct ApprovalDecisionModel {
    struct Wording {
        QString title;
        QString section;  // decision heading without " *"
        QString approve, reject, conditional;
        QString condition_label;
        QString submit;
        QString noun;
        QString conditional_word;
        QString step_word;
        QString preview_approve, preview_reject, preview_conditional;
    };
    static Wording wording(bool final_step);
    static QString normalise_decision(const QString& d);
    static QString action_key(const QString& decision);
    static QString log_value(const QString& decision);
    static QString format_candidate(const workflow::WorkflowStep& s);
    // The step id preselected: the candidate with the lowest order, 0 without candidates.
    static qint64 default_target(const std::vector<workflow::WorkflowStep>& candidates);
    // The band's text (messages joined by " / "); empty when valid.
    static QString validate(bool final_step, const QString& decision, const QString& reason,
                            const QString& condition, bool has_candidates, qint64 target);
    static QString preview(bool final_step, const QString& decision, int step_order,
                           const std::vector<workflow::WorkflowStep>& candidates, qint64 target);
    // The reason written to the approval-decision log.
    static QString log_reason(const QString& decision, const QString& reason,
                              const QString& condition);
    static QString success_message(bool final_step, const QString& request_id,
                                   const QString& action_key, const QString& old_status,
                                   const QString& new_status, const QStringList& warnings);
};

class ApprovalDecisionDialog : public QDialog {
    Q_OBJECT
  public:
    ApprovalDecisionDialog(QWidget* parent, intake::AppConfig& cfg,
                           workflow::CaseWorkflowInstance instance,
                           workflow::WorkflowStep current_step,
                           std::vector<workflow::WorkflowStep> candidates,
                           const QString& request_id, qint64 request_db_id,
                           const QString& initial_decision = QStringLiteral("approve"),
                           const QString& initial_reason = QString(),
                           const QString& initial_condition = QString(),
                           std::function<void()> on_complete = {});

    void set_decision(const QString& d);
    QString decision() const;
    void set_reason(const QString& t);
    void set_condition(const QString& t);
    void set_target(qint64 step_id);
    qint64 target() const { return target_; }
    bool picker_visible() const;
    bool condition_enabled() const;
    QString error_text() const;
    QString preview_text() const;
    bool submit_enabled() const;
    void _on_submit();

  private:
    bool _validate_form();
    void _update_preview();
    void _on_decision_changed();

    intake::AppConfig& cfg_;
    SessionTie session_;  // the submit runs only under the session that opened the dialog
    workflow::CaseWorkflowInstance instance_;
    workflow::WorkflowStep step_;
    std::vector<workflow::WorkflowStep> candidates_;
    QString request_id_;
    qint64 request_db_id_;
    std::function<void()> on_complete_;
    bool final_;
    qint64 target_ = 0;
    QButtonGroup* decisions_ = nullptr;
    QWidget* picker_ = nullptr;
    QButtonGroup* targets_ = nullptr;
    QPlainTextEdit* reason_ = nullptr;
    QLineEdit* condition_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* band_ = nullptr;
    QPushButton* submit_ = nullptr;
};

}  // namespace varrow::ui
