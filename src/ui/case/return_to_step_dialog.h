#pragma once
// The modal dialog in which legal staff return a workflow case to an earlier step of its flow,
// with a reason, a revision expectation and optionally the file picked in the legal return form.
// The whole return is the workflow bridge's execute_workflow_return.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "ui/shell/session_tie.h"
#include "workflow/workflow_bridge_service.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_runtime_models.h"

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace varrow::ui {

struct ReturnToStepModel {
    // The three expectations with their labels, in the form's order.
    static const std::vector<std::pair<QString, QString>>& expectations();
    static bool is_expectation(const QString& code);
    // "#<order> <name>  (<type label>)".
    static QString candidate_label(const workflow::WorkflowStep& step);
    // "案件: <no>    現在ステップ: #<order> <name>".
    static QString step_line(const QString& request_id, const workflow::WorkflowStep& step);
    // "添付ファイル: <name>  (<KB> KB)", or the full path when the size cannot be read.
    static QString file_line(const QString& path);
    // The band: the missing inputs joined by " / "; empty when the form is complete.
    static QString validate(qint64 target_step_id, const QString& reason,
                            const QString& expectation);
    static QString failure_message(const workflow::ReturnExecutionResult& result);
    static QString success_message(const QString& request_id,
                                   const workflow::ReturnExecutionResult& result);
};

class ReturnToStepDialog : public QDialog {
    Q_OBJECT
  public:
    // Built hidden; the caller shows it. `seen_status` is the request status the screen showed:
    // the return is refused when another user changed it (or the instance) meanwhile.
    ReturnToStepDialog(QWidget* parent, intake::AppConfig& cfg,
                       workflow::CaseWorkflowInstance instance,
                       std::vector<workflow::WorkflowStep> candidates,
                       workflow::WorkflowStep current_step, const QString& request_id,
                       qint64 request_db_id, const QString& initial_reason = QString(),
                       const QString& initial_expectation = QString(),
                       std::function<void()> on_complete = {},
                       const QString& initial_file_path = QString(),
                       const QString& case_folder = QString(),
                       std::optional<QString> seen_status = std::nullopt);

    qint64 target() const;
    void set_target(qint64 step_id);
    QString expectation() const;
    void set_expectation(const QString& code);
    void set_reason(const QString& text);
    QString error_text() const;
    bool submit_enabled() const;
    void _on_submit();

  private:
    bool _validate_form();

    intake::AppConfig& cfg_;
    SessionTie session_;  // the submit runs only under the session that opened the dialog
    workflow::CaseWorkflowInstance instance_;
    std::vector<workflow::WorkflowStep> candidates_;
    workflow::WorkflowStep step_;
    QString request_id_;
    qint64 request_db_id_;
    std::function<void()> on_complete_;
    QString file_path_;
    QString folder_;
    std::optional<QString> seen_status_;
    QButtonGroup* targets_ = nullptr;
    QButtonGroup* expectations_ = nullptr;
    QPlainTextEdit* reason_ = nullptr;
    QLabel* band_ = nullptr;
    QPushButton* submit_ = nullptr;
};

}  // namespace varrow::ui
