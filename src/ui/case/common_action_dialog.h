#pragma once
// The modal dialog in which legal staff and the legal manager run one common action of a case:
// comment, attachment and, where the action needs one, the revision expectation, checked with
// the service's own rules as the user types, a preview, and the run through execute_action.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "intake/config.h"
#include "ui/shell/session_tie.h"
#include "workflow/actions/action_schema.h"

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace varrow::ui {

// The dialog's rules without widgets.
struct CommonActionModel {
    // (label, code) of the revision expectation options, and their short labels.
    static const std::vector<std::pair<QString, QString>>& expectation_options();
    static QString expectation_short(const QString& code);
    static QString comment_heading(const workflow::actions::ActionDefinition& d);
    // Empty when no attachment row shows.
    static QString attachment_heading(const workflow::actions::ActionDefinition& d);
    static workflow::actions::ActionInputs inputs(const workflow::actions::ActionDefinition& d,
                                                  const QString& comment,
                                                  const std::optional<QString>& file,
                                                  const QString& expectation);
    static QStringList preview_lines(const workflow::actions::ActionDefinition& d,
                                     const std::optional<QString>& file,
                                     const QString& expectation);
    // The band's text: empty when the inputs are valid.
    static QString validation_message(const workflow::actions::ActionDefinition& d,
                                      const workflow::actions::ActionInputs& in);
    static QString failure_text(const workflow::actions::ActionExecutionResult& r);
};

class CommonActionDialog : public QDialog {
    Q_OBJECT
  public:
    using Completion = std::function<void(const workflow::actions::ActionExecutionResult&)>;
    CommonActionDialog(QWidget* parent, intake::AppConfig& cfg,
                       workflow::actions::ActionDefinition definition,
                       workflow::actions::ActionContext context, Completion on_complete);

    // What tests drive.
    void set_comment(const QString& text);
    void choose_file(const QString& path);
    void _choose_file();
    void _clear_file();
    void set_expectation(const QString& code);
    QString error_text() const;
    QString preview_text() const;
    bool submit_enabled() const;
    bool expectation_enabled(const QString& code) const;
    void _on_submit();

  private:
    void _sync_expectation_with_file();
    bool _validate_form();
    void _update_preview();
    QString expectation() const;

    intake::AppConfig& cfg_;
    SessionTie session_;  // the submit runs only under the session that opened the dialog
    workflow::actions::ActionDefinition def_;
    workflow::actions::ActionContext ctx_;
    Completion on_complete_;
    std::optional<QString> file_;
    QPlainTextEdit* comment_ = nullptr;
    QButtonGroup* expectation_ = nullptr;
    QLabel* file_label_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* band_ = nullptr;
    QPushButton* submit_ = nullptr;
};

}  // namespace varrow::ui
