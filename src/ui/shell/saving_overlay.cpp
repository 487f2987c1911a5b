#include "ui/shell/saving_overlay.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QWindow>

#include <algorithm>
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

// The overlays now shown, all on the interface thread.
QList<SavingOverlay*>& shown_overlays() {
    static QList<SavingOverlay*> list;
    return list;
}

}  // namespace

void SavingOverlay::hide_all() {
    const QList<SavingOverlay*> open = shown_overlays();
    for (SavingOverlay* o : open) o->hide();
}

SavingOverlay::SavingOverlay(QWidget* parent, QString message)
    : parent_(parent), message_(std::move(message)) {}

SavingOverlay::~SavingOverlay() { hide(); }

void SavingOverlay::show() {
    if (is_shown()) return;
    auto* w = new OverlayWindow(parent_);
    w->setObjectName(QStringLiteral("saving_overlay"));
    w->setWindowTitle(intake::S::SAVING_TITLE);
    w->setWindowFlag(Qt::WindowCloseButtonHint, false);
    w->setWindowModality(Qt::ApplicationModal);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(20, 20, 20, 20);
    auto* label = new QLabel(message_, w);
    label->setObjectName(QStringLiteral("saving_message"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    // 320 × 100 at least, taller when the font needs more lines for the message.
    constexpr int W = 320, H = 100;
    const int h = std::max(H, col->totalHeightForWidth(W));
    w->setFixedSize(W, h);
    col->activate();
    w->move(centred_on(parent_, W, h));
    window_ = w;
    shown_overlays().append(this);
    w->show();
    // Draw now, whole: the caller's work blocks the event loop until hide(). A window system
    // maps the window a moment later, so the events are taken until it is exposed (briefly).
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } while (w->windowHandle() && !w->windowHandle()->isExposed() && waited.elapsed() < 300);
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SavingOverlay::hide() {
    shown_overlays().removeAll(this);  // also when its window went with its parent
    if (!is_shown()) return;
    QDialog* w = window_.data();
    window_.clear();
    w->hide();
    delete w;
}

}  // namespace varrow::ui
