/*
 * Puts an event filter on a widget, owned by that widget, which diverts wheel events to the parent
 * while the widget lacks the focus.
 */
#include "ui/shell/wheel_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace varrow::ui {

namespace {

class WheelGuard : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && !w->hasFocus()) {
                // Handed to the parent, as an ignored wheel event would be.
                if (QWidget* parent = w->parentWidget()) QCoreApplication::sendEvent(parent, event);
                // Stops the widget from handling the turn; without a parent it is simply dropped.
                return true;
            }
        }
        return false;
    }
};

}  // namespace

void ignore_wheel_unless_focused(QWidget* widget) {
    // Takes focus by Tab and click but not by wheel; otherwise the turn itself could focus the
    // widget and pass the filter.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(new WheelGuard(widget));
}

}  // namespace varrow::ui
