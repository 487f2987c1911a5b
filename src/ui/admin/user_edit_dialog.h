#pragma once
// The modal dialog in which a user is created or edited, unlocked and given a new password,
// and the password reset dialog it opens. The rules live in UserEditModel.
#include <QDialog>
#include <QList>
#include <QMap>
#include <memory>
#include <optional>

#include "ui/admin/user_edit_model.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace varrow::ui {

class App;

// A parent that lists users and reloads them after a save or an unlock.
class UserListOwner {
  public:
    virtual ~UserListOwner() = default;
    virtual void _refresh_users() = 0;
};

class UserEditDialog : public QDialog {
    Q_OBJECT
  public:
    // user_id none: a new user. owner (may be null) reloads its list after a save or unlock.
    UserEditDialog(QWidget* parent, App& app, std::optional<qint64> user_id,
                   UserListOwner* owner);
    ~UserEditDialog() override;

    void _on_save();
    void _on_unlock();
    void _on_reset_password();
    void _on_add_department();

    const UserEditModel& model() const { return *model_; }
    UserForm form() const;
    QString error_text() const;
    QCheckBox* role_box(const QString& role_code) const;
    QRadioButton* primary_radio(const QString& role_code) const;
    QCheckBox* dept_box(qint64 dept_id) const { return dept_boxes_.value(dept_id); }
    QList<qint64> dept_box_ids() const { return dept_boxes_.keys(); }

  private:
    void build_dept_boxes(const QList<qint64>& ticked);

    App& app_;
    UserListOwner* owner_;
    std::unique_ptr<UserEditModel> model_;
    QLineEdit* login_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* job_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* active_ = nullptr;
    QVBoxLayout* dept_layout_ = nullptr;
    QMap<qint64, QCheckBox*> dept_boxes_;
    QList<QCheckBox*> dept_order_;
    QMap<qint64, QCheckBox*> role_boxes_;
    QMap<qint64, QRadioButton*> primary_radios_;
    QButtonGroup* primary_group_ = nullptr;
    QLabel* error_ = nullptr;
};

class PasswordResetDialog : public QDialog {
    Q_OBJECT
  public:
    PasswordResetDialog(QWidget* parent, App& app, qint64 user_id);

    void _on_generate();
    void _on_copy();
    void _on_reset();

    QLineEdit* entry() const { return entry_; }
    QString message_text() const;

  private:
    App& app_;
    qint64 user_id_;
    QLineEdit* entry_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace varrow::ui
