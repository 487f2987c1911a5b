#pragma once
// The modal dialog in which a department is added, renamed, or switched active or inactive.
// Opened by the departments tab, the user dialog and the setup wizard.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "ui/admin/department_dialog_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace varrow::ui {

class App;

// A parent that lists departments and reloads them after a save.
class DepartmentListOwner {
  public:
    virtual ~DepartmentListOwner() = default;
    virtual void _refresh_depts() = 0;
};

class DeptEditDialog : public QDialog {
    Q_OBJECT
  public:
    // dept_id none: a new department; on_created receives a new department's id after the
    // commit.
    DeptEditDialog(QWidget* parent, App& app, std::optional<qint64> dept_id = std::nullopt,
                   std::function<void(qint64)> on_created = {});
    ~DeptEditDialog() override;

    void _on_save();

    QLineEdit* name_entry() const { return name_; }
    QLineEdit* code_entry() const { return code_; }
    QCheckBox* active_box() const { return active_; }
    QString error_text() const;

  private:
    App& app_;
    std::unique_ptr<DeptEditModel> model_;
    std::function<void(qint64)> on_created_;
    QLineEdit* name_ = nullptr;
    QLineEdit* code_ = nullptr;
    QCheckBox* active_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace varrow::ui
