#pragma once
// The runtime side of access: the one process-wide session, role checks that answer or refuse,
// login with its lock, and whether the first-run setup is needed.
#include <QString>
#include <QStringList>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"
#include "util/errors.h"

namespace varrow::access {

// A failed role check. The text names the required role or the acceptable roles.
class PermissionDenied : public util::Error {
  public:
    using util::Error::Error;
};

// Result codes of authenticate.
struct LoginResult {
    static inline const QString SUCCESS = QStringLiteral("success");
    static inline const QString INVALID_CREDENTIALS = QStringLiteral("invalid_credentials");
    static inline const QString ACCOUNT_DISABLED = QStringLiteral("account_disabled");
    static inline const QString ACCOUNT_LOCKED = QStringLiteral("account_locked");
};

struct AuthenticateOutcome {
    QString result;  // a LoginResult code
    // Set for SUCCESS only; authenticate does not make it current.
    std::optional<UserSession> session;
};

// The current session: none at start; read and written on the interface thread only.
std::optional<UserSession> get_current_session();
// A pointer to the held session, or nullptr; valid until the session is next replaced.
const UserSession* current_session_ptr();
void set_current_session(std::optional<UserSession> session);
void clear_current_session();
// A number that changes whenever the held session ends or another user's begins (a session
// replaced by the same user's, as after saving one's own user, keeps it). Windows compare it
// with the one they were opened under.
quint64 session_serial();

bool current_user_has_role(const QString& role_code);
bool current_user_has_any_role(const QStringList& role_codes);

// Return when the current session holds the role(s); otherwise record the refusal (only when a
// configuration is given) and throw PermissionDenied.
void require_role(const QString& role_code, const intake::AppConfig* cfg = nullptr,
                  const QString& action = QString());
void require_any_role(const QStringList& role_codes, const intake::AppConfig* cfg = nullptr,
                      const QString& action = QString());

// Checks a login. Unknown, disabled and locked accounts are answered without verifying the
// password. Database errors of the failure and success writes propagate.
AuthenticateOutcome authenticate(const intake::AppConfig& cfg, const QString& login_id,
                                 const QString& password);

// True when there is no user, or no active system administrator, or the access tables do not
// exist. Any other database error propagates.
bool needs_setup(const intake::AppConfig& cfg);

}  // namespace varrow::access
