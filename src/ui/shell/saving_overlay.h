#pragma once
// The busy overlay: a small modal window over a screen while it does long synchronous work on
// the interface thread. It is drawn once, before the work starts; it runs no loop of its own.
#include <QPointer>
#include <QString>

#include "intake/strings.h"

class QDialog;
class QWidget;

namespace varrow::ui {

class SavingOverlay {
  public:
    explicit SavingOverlay(QWidget* parent, QString message = intake::S::SAVING_MSG);
    ~SavingOverlay();
    SavingOverlay(const SavingOverlay&) = delete;
    SavingOverlay& operator=(const SavingOverlay&) = delete;

    // Opens the overlay and draws it at once; nothing when it is already shown.
    void show();
    // Closes and destroys the overlay window; nothing when it is not shown.
    void hide();

    // Closes every overlay that is shown: a box about to open must never sit under one.
    static void hide_all();

    bool is_shown() const { return !window_.isNull(); }
    QDialog* window() const { return window_.data(); }

  private:
    QPointer<QWidget> parent_;
    QString message_;
    QPointer<QDialog> window_;
};

}  // namespace varrow::ui
