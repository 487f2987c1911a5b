#pragma once
// The sign-in screen: a white card with the login ID and password, a show-password box, one
// red band for the latest refusal, and the button that signs in.
#include <QFrame>

#include "ui/shell/guarded_entry.h"
#include "ui/shell/shell_screen.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace varrow::ui {

class App;

class LoginFrame : public QFrame, public ShellScreen {
    Q_OBJECT
  public:
    LoginFrame(QWidget* container, App& app);

    void focus_login_id() override;
    // Empties both entries and hides the band.
    void clear();

    void _on_login();
    void _toggle_pw_visibility();
    // A non-empty text shows the band, an empty one hides it.
    void _set_error(const QString& message);

    QString error_text() const;
    bool error_shown() const;
    GuardedEntry* login_id_entry() const { return login_id_; }
    GuardedEntry* password_entry() const { return password_; }
    QCheckBox* show_password_box() const { return show_password_; }
    QPushButton* login_button() const { return button_; }

  private:
    App& app_;
    GuardedEntry* login_id_ = nullptr;
    GuardedEntry* password_ = nullptr;
    QCheckBox* show_password_ = nullptr;
    ErrorBand band_;
    QPushButton* button_ = nullptr;
};

}  // namespace varrow::ui
