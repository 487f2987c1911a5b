/*
 * Runs the checks of a password change in a fixed order, stopping at the first refusal, and then
 * stores the new hash together with an audit entry. The account comes from the process-wide
 * current session, not from the caller, so a session must be set beforehand. The outcome carries a
 * message on refusal or failure, and the session only when the change went through.
 */
#include "ui/shell/password_change_model.h"

#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "access/password.h"
#include "intake/db.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcPasswordChange, "ui.password_change_frame")

namespace varrow::ui {

PasswordChangeOutcome PasswordChangeModel::submit(const intake::AppConfig& cfg, bool force,
                                                  const QString& current_password,
                                                  const QString& new_password,
                                                  const QString& confirmation) {
    PasswordChangeOutcome out;
    const std::optional<access::UserSession> session = access::get_current_session();
    if (!session) {
        out.message = password_texts::NO_SESSION;
        return out;
    }
    // A non-empty result means a breach. This runs before the comparison, so an entry that breaks
    // the policy and also differs from its confirmation reports the policy.
    if (!access::validate_password_policy(new_password).isEmpty()) {
        out.message = password_texts::POLICY;
        return out;
    }
    if (confirmation != new_password) {
        out.message = password_texts::MISMATCH;
        return out;
    }
    if (!force) {
        // Checked here, not through authenticate: a wrong current password is no login failure.
        const std::optional<access::User> user = access::UserRepo::get_by_id(cfg, session->user_id);
        // A user that no longer exists gets the same answer as a wrong password, and the test on
        // `user` must come first because the second half dereferences it.
        if (!user ||
            !access::verify_password(current_password, user->password_hash, user->password_salt)) {
            out.message = password_texts::WRONG_CURRENT;
            return out;
        }
    }

    try {
        // Hashed once outside the callback, so if with_retry runs the callback again it writes the
        // same hash and salt.
        const auto [hash, salt] = access::hash_password(new_password);
        util::Json detail = util::Json::object();
        detail["forced"] = force;
        intake::with_retry(cfg, [&](intake::Connection& db) {
            access::UserRepo::update_password(db, session->user_id, hash, salt, false);
            access::AuthAuditRepo::log(db, session->user_id,
                                       force ? access::AuthEvent::FORCED_PASSWORD_CHANGE_COMPLETED
                                             : access::AuthEvent::PASSWORD_CHANGED,
                                       detail);
        });
    } catch (const std::exception& e) {
        qCCritical(lcPasswordChange).noquote()
            << QStringLiteral("パスワード変更エラー\n") + util::error_text(e);
        out.message = password_texts::ERROR_PREFIX + util::error_text(e);
        return out;
    }
    qCInfo(lcPasswordChange).noquote()
        << QStringLiteral("パスワード変更完了: user_id=%1").arg(session->user_id);
    out.changed = true;
    // Callers may dereference the session whenever `changed` is true, as the frame does for
    // after_login.
    out.session = session;
    return out;
}

}  // namespace varrow::ui
