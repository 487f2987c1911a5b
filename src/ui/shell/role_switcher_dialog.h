#pragma once
// The role switcher: one button per role of the session, the current one disabled, and for a
// system administrator the way to the administration screen. The caller acts on the choice
// after the dialog has closed.
#include <QDialog>
#include <QString>

#include "ui/shell/app_model.h"

namespace varrow::ui {

class RoleSwitcherDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Choice { None, Role, Admin };

    RoleSwitcherDialog(QWidget* parent, const RoleSwitcherPlan& plan);

    Choice choice() const { return choice_; }
    const QString& chosen_role() const { return role_; }

  private:
    Choice choice_ = Choice::None;
    QString role_;
};

}  // namespace varrow::ui
