#pragma once
// What every write of the administrator's screens shares: the session must hold system_admin,
// and a failure inside a button or list handler is logged and shown, never passed on.
#include <QString>
#include <functional>
#include <optional>

#include "intake/config.h"

class QWidget;

namespace varrow::ui {

inline const QString ADMIN_RIGHTS_REQUIRED = QStringLiteral("システム管理者権限がありません。");

// None when the current session holds system_admin; otherwise the refusal text.
std::optional<QString> admin_write_refusal();

// The department dialog may also write without any session while the first-run setup is
// needed (the setup wizard's department step).
std::optional<QString> department_write_refusal(const intake::AppConfig& cfg);

// Runs fn; anything it throws is logged under what and shown in an error box over parent.
void run_guarded(QWidget* parent, const QString& what, const std::function<void()>& fn);

}  // namespace varrow::ui
