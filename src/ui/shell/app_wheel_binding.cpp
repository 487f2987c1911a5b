/*
 * Sends every vertical wheel turn in the application to one scroll area, by way of event filters
 * on the application object and a shared stack whose top entry is the active binding.
 */
#include "ui/shell/app_wheel_binding.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace varrow::ui {

namespace {

std::vector<AppWheelBinding*>& bindings() {
    static std::vector<AppWheelBinding*> stack;
    return stack;
}

}  // namespace

AppWheelBinding::AppWheelBinding(QAbstractScrollArea* area, QObject* parent)
    : QObject(parent), area_(area) {
    bindings().push_back(this);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

AppWheelBinding::~AppWheelBinding() {
    auto& stack = bindings();
    // Removes this binding wherever it stands, so windows may close in any order.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

int AppWheelBinding::units_for_delta(int delta) { return -(delta / 120); }

const AppWheelBinding* AppWheelBinding::active() {
    const auto& stack = bindings();
    return stack.empty() ? nullptr : stack.back();
}

bool AppWheelBinding::eventFilter(QObject* watched, QEvent* event) {
    // Bindings lower in the stack, and one whose area is already destroyed, let the event through.
    if (event->type() != QEvent::Wheel || active() != this || !area_) {
        return QObject::eventFilter(watched, event);
    }
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (delta == 0) return QObject::eventFilter(watched, event);  // sideways: not ours
    QScrollBar* bar = area_->verticalScrollBar();
    // For a delta of 120 the value drops by one singleStep; the scroll bar clamps it at its ends.
    bar->setValue(bar->value() + units_for_delta(delta) * bar->singleStep());
    return true;  // consumed: nothing below scrolls a second time
}

}  // namespace varrow::ui
