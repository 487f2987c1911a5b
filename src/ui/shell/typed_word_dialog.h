#pragma once
// A fixed-size confirmation that asks for one word to be typed: OK confirms only when the
// entry, trimmed, is that word, and otherwise shows a hint and stays open.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace varrow::ui {

class TypedWordDialog : public QDialog {
    Q_OBJECT
  public:
    TypedWordDialog(QWidget* parent, const QString& title, const QString& message,
                    const QString& word);

    void _on_ok();
    bool confirmed() const { return confirmed_; }
    QLineEdit* entry() const { return entry_; }
    QString error_text() const;

  private:
    QString word_;
    QLineEdit* entry_ = nullptr;
    QLabel* error_ = nullptr;
    bool confirmed_ = false;
};

}  // namespace varrow::ui
