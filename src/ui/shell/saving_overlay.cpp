#include "ui/shell/saving_overlay.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/shell/common_dialogs.h"

namespace varrow::ui {

namespace {

// The overlay cannot be closed by the user: its close box and Escape do nothing.
class OverlayWindow : public QDialog {
  public:
    using QDialog::QDialog;

  protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
    void reject() override {}
};

}  // namespace

SavingOverlay::SavingOverlay(QWidget* parent, QString message)
    : parent_(parent), message_(std::move(message)) {}

SavingOverlay::~SavingOverlay() { hide(); }

void SavingOverlay::show() {
    if (is_shown()) return;
    constexpr int W = 320, H = 100;
    auto* w = new OverlayWindow(parent_);
    w->setObjectName(QStringLiteral("saving_overlay"));
    w->setWindowTitle(intake::S::SAVING_TITLE);
    w->setWindowFlag(Qt::WindowCloseButtonHint, false);
    w->setFixedSize(W, H);
    w->setWindowModality(Qt::ApplicationModal);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(20, 20, 20, 20);
    auto* label = new QLabel(message_, w);
    label->setObjectName(QStringLiteral("saving_message"));
    label->setWordWrap(true);
    label->setMaximumWidth(280);
    col->addWidget(label);
    w->move(centred_on(parent_, W, H));
    window_ = w;
    w->show();
    // Draw now: the caller's work blocks the event loop until hide().
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SavingOverlay::hide() {
    if (!is_shown()) return;
    QDialog* w = window_.data();
    window_.clear();
    w->hide();
    delete w;
}

}  // namespace varrow::ui
