#pragma once
// The auditor's authentication log: a separate window, one per press, above the main window
// but not modal, over the shared log filter.
#include <QWidget>

#include "intake/config.h"
#include "ui/admin/auth_log_filter.h"
#include "ui/shell/session_tie.h"

class QComboBox;
class QLineEdit;
class QTableView;

namespace varrow::ui {

class CaseTableModel;

class AuthAuditLogWindow : public QWidget {
    Q_OBJECT
  public:
    AuthAuditLogWindow(QWidget* parent, const intake::AppConfig& cfg);

    // Reads the filtered events; once the session has ended, a warning and an empty table.
    void search();
    void reset();
    CaseTableModel* model() const { return model_; }
    QLineEdit* from_entry() const { return from_; }
    QLineEdit* to_entry() const { return to_; }
    QLineEdit* user_entry() const { return user_; }
    QComboBox* type_choice() const { return type_; }

  private:
    const intake::AppConfig& cfg_;
    SessionTie session_;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* user_ = nullptr;
    QComboBox* type_ = nullptr;
    CaseTableModel* model_ = nullptr;
};

}  // namespace varrow::ui
