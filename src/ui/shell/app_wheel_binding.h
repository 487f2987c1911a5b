#pragma once
// A scrolling window that takes the mouse wheel for the whole application while it exists.
// Bindings stack: the newest live one scrolls; when it goes, the wheel returns to the one below
// (a comparison window closed above the audit pack window hands the wheel back to it).
#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace varrow::ui {

class AppWheelBinding : public QObject {
  public:
    // Bound at once; the binding ends with this object (make it a child of the window).
    explicit AppWheelBinding(QAbstractScrollArea* area, QObject* parent = nullptr);
    ~AppWheelBinding() override;

    // Lines to scroll for a wheel delta: minus the delta divided by 120, truncated toward zero
    // (a step away from the user scrolls one line up; a half step scrolls nothing).
    static int units_for_delta(int delta);

    // The binding that scrolls now, or null.
    static const AppWheelBinding* active();
    QAbstractScrollArea* area() const { return area_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QAbstractScrollArea> area_;
};

}  // namespace varrow::ui
