#include "access/auth_service.h"

namespace varrow::access {

namespace {
// The one session of the process; touched only on the interface thread.
std::optional<UserSession>& current() {
    static std::optional<UserSession> session;
    return session;
}
}  // namespace

std::optional<UserSession> get_current_session() { return current(); }

const UserSession* current_session_ptr() { return current() ? &*current() : nullptr; }

void set_current_session(std::optional<UserSession> session) { current() = std::move(session); }

void clear_current_session() { current().reset(); }

bool current_user_has_role(const QString& role_code) {
    return current() && current()->has_role(role_code);
}

bool current_user_has_any_role(const QStringList& role_codes) {
    return current() && current()->has_any_role(role_codes);
}

}  // namespace varrow::access
