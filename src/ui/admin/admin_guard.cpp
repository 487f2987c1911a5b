/*
 * Decides whether the current session may write, and turns exceptions thrown by interface handlers
 * into a log entry and an error box. A refusal comes back as text, so an empty optional means go
 * ahead.
 */
#include "ui/admin/admin_guard.h"

#include <QLoggingCategory>

#include "access/auth_service.h"
#include "ui/shell/common_dialogs.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcAdminGuard, "ui.admin")

namespace varrow::ui {

std::optional<QString> admin_write_refusal() {
    const access::UserSession* s = access::current_session_ptr();
    if (s && s->is_system_admin) return std::nullopt;
    return ADMIN_RIGHTS_REQUIRED;
}

std::optional<QString> department_write_refusal(const intake::AppConfig& cfg) {
    // Once anyone is signed in this exception no longer applies, even while setup is still needed.
    if (!access::current_session_ptr() && access::needs_setup(cfg)) return std::nullopt;
    return admin_write_refusal();
}

void run_guarded(QWidget* parent, const QString& what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        qCCritical(lcAdminGuard).noquote() << what + QStringLiteral(": ") + util::error_text(e);
        show_error(parent, QStringLiteral("%1: %2").arg(what, util::error_text(e)));
    }
}

}  // namespace varrow::ui
