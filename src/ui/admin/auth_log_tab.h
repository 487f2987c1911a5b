#pragma once
// The tab "認証監査ログ": the filter row, the event list over an AuthLogFilter, and the
// read-only detail dialog of one event.
#include <QDialog>
#include <QWidget>

#include "ui/admin/auth_log_filter.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace varrow::ui {

class App;

class AuthLogDetailDialog : public QDialog {
    Q_OBJECT
  public:
    AuthLogDetailDialog(QWidget* parent, const QString& time, const QString& event,
                        const QString& login_id, const QString& display_name,
                        const QString& detail);
    QString shown_text() const;
    void _on_copy();

  private:
    QPlainTextEdit* text_ = nullptr;
};

class AuthLogTab : public QWidget {
    Q_OBJECT
  public:
    AuthLogTab(QWidget* parent, App& app);

    void _refresh_audit();
    void _reset_audit_filter();
    // Opens the detail dialog (modal) and answers it; the caller runs it.
    AuthLogDetailDialog* _open_audit_detail_dialog(const QString& time, const QString& event,
                                                   const QString& login_id,
                                                   const QString& display_name,
                                                   const QString& detail);

    QTreeWidget* list() const { return list_; }
    QLineEdit* start_entry() const { return start_; }
    QLineEdit* end_entry() const { return end_; }
    QComboBox* type_box() const { return type_; }
    QLineEdit* user_entry() const { return user_; }

  private:
    void on_double_click();

    App& app_;
    AuthLogFilter filter_;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* user_ = nullptr;
    QTreeWidget* list_ = nullptr;
};

}  // namespace varrow::ui
