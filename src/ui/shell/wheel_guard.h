#pragma once
// A wheel turn over a combo box or spin box that does not have the focus must not change its
// value; it passes on to whatever scrolls around it.
class QWidget;

namespace varrow::ui {

void ignore_wheel_unless_focused(QWidget* widget);

}  // namespace varrow::ui
