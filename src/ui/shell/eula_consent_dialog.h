#pragma once
// The window that asks the operating-system user to accept the EULA before the application
// starts: a top-level window with its own event loop, gone completely once answered.
#include <QDialog>

class QCheckBox;
class QPushButton;
class QTextEdit;

namespace varrow::ui {

class EulaConsentDialog : public QDialog {
    Q_OBJECT
  public:
    // Shows a new window and waits for it; true only when the consent was saved. Declining,
    // closing the window and Escape answer false.
    static bool prompt(const QString& product_label = QStringLiteral("Varrow"));

    explicit EulaConsentDialog(const QString& product_label = QStringLiteral("Varrow"));

    bool accepted_consent() const { return accepted_; }
    QCheckBox* check_box() const { return check_; }
    QPushButton* accept_button() const { return accept_button_; }
    QPushButton* decline_button() const { return decline_button_; }
    QTextEdit* body() const { return body_; }

    void _on_check_changed();
    void _on_accept();
    void _on_decline();

  private:
    void _build_ui(const QString& product_label);

    bool accepted_ = false;
    QCheckBox* check_ = nullptr;
    QPushButton* accept_button_ = nullptr;
    QPushButton* decline_button_ = nullptr;
    QTextEdit* body_ = nullptr;
};

}  // namespace varrow::ui
