#pragma once
// The confirmation of a status change that departs from what a case's workflow expects, with a
// reason (required under the authority mode "authoritative"). `ask` blocks in a nested event
// loop and answers whether the user continued.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

#include "workflow/workflow_invariants.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace varrow::ui {

struct OverrideState {
    bool cancelled = true;
    QString reason;
    std::optional<QString> expected_status;
    QString actual_status;
    QString authority_mode;
    bool is_override = true;
};

struct WorkflowOverrideModel {
    static QString warning_text(qint64 case_db_id);
    // The four lines of "ワークフロー情報".
    static QStringList info_lines(const workflow::OverrideInfo& info);
    static QString reason_label(const QString& authority_mode);
    // The band's text; empty when the dialog may continue.
    static QString validate(const QString& authority_mode, const QString& reason);
};

class WorkflowOverrideDialog : public QDialog {
    Q_OBJECT
  public:
    // Opens the dialog over parent and waits until it is closed.
    static OverrideState ask(QWidget* parent, const workflow::OverrideInfo& info,
                             const QString& old_status, const QString& new_status);

    WorkflowOverrideDialog(QWidget* parent, const workflow::OverrideInfo& info,
                           const QString& old_status, const QString& new_status);

    const OverrideState& result_state() const { return state_; }
    void set_reason(const QString& text);
    QString error_text() const;
    bool submit_enabled() const;
    void _on_submit();

  private:
    bool _validate_form();

    QString mode_;
    OverrideState state_;
    QPlainTextEdit* reason_ = nullptr;
    QLabel* band_ = nullptr;
    QPushButton* submit_ = nullptr;
};

}  // namespace varrow::ui
