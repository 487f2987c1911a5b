#pragma once
// What the main window asks of the screens it opens. A screen derives from its widget class and
// from ShellScreen and overrides what applies to it: the homes and the all-cases list refresh,
// the all-cases list takes a filter, the login screen puts the focus in its login ID field.
#include <QString>

namespace varrow::ui {

class ShellScreen {
  public:
    virtual ~ShellScreen() = default;
    virtual void refresh() {}
    virtual void set_filter(const QString& filter_value) { (void)filter_value; }
    virtual void focus_login_id() {}
};

}  // namespace varrow::ui
