#pragma once
// The session a window or dialog was opened under. The main window closes every such window at
// logout; one that still exists afterwards (waiting in a nested loop, hidden, not yet deleted)
// checks its tie before each read and write and touches nothing once that session has ended,
// neither with nobody logged in nor under the next user's session. A window opened without a
// session (capture mode) works until a session begins.
#include <QtGlobal>

class QWidget;

namespace varrow::ui {

class SessionTie {
  public:
    SessionTie();  // tied to the session current now
    bool holds() const;
    // holds(); otherwise the warning "ログインしていません。" over parent first.
    bool holds_or_warn(QWidget* parent) const;

  private:
    quint64 serial_;
};

}  // namespace varrow::ui
