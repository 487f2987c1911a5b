#pragma once
// The password change screen: forced after a first login (new password only, no way back) or
// voluntary from the menu (current password too, with a cancel).
#include <QFrame>

#include "ui/shell/shell_screen.h"

class QLabel;
class QPushButton;

namespace varrow::ui {

class App;
class GuardedEntry;

class PasswordChangeFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    PasswordChangeFrame(QWidget* container, App& app, bool force = false);

    bool force() const { return force_; }
    void _on_submit();

    QString message() const;
    GuardedEntry* current_entry() const { return current_; }  // nullptr in forced mode
    GuardedEntry* new_entry() const { return new_; }
    GuardedEntry* confirm_entry() const { return confirm_; }
    QPushButton* submit_button() const { return submit_; }
    QPushButton* cancel_button() const { return cancel_; }  // nullptr in forced mode

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _build_ui();
    // Centred horizontally, its centre at 38 % of the height.
    void place_block();

    App& app_;
    bool force_;
    QWidget* block_ = nullptr;
    GuardedEntry* current_ = nullptr;
    GuardedEntry* new_ = nullptr;
    GuardedEntry* confirm_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace varrow::ui
