/*
 * Holds the process's single user session, answers role questions against it, and checks logins
 * against the stored users. authenticate only hands back a session; the role checks see it once a
 * caller passes it to set_current_session. The session and its serial are function-local statics
 * without a lock, and they are reached through current() and serial(). Refusals and login attempts
 * also leave audit rows: a failed write is swallowed for refusals and for unknown, disabled or
 * locked accounts, but reaches the caller after a wrong password or a successful login.
 */
#include "access/auth_service.h"

#include <QDateTime>
#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "access/password.h"
#include "intake/db.h"

Q_LOGGING_CATEGORY(lcAuthService, "auth_service")

namespace varrow::access {

namespace {

// The one session of the process; touched only on the interface thread.
std::optional<UserSession>& current() {
    static std::optional<UserSession> session;
    return session;
}

// Starts at 0; only set_current_session advances it.
quint64& serial() {
    static quint64 n = 0;
    return n;
}

const QString DENIED_PREFIX = QStringLiteral("権限がありません。必要なロール: ");

// Does not return: it writes the audit row when cfg is given, logs, then throws.
// required_for_record goes to the audit detail and the log, required_labels into the exception
// text. require_role passes the code and its label, require_any_role the joined labels twice.
[[noreturn]] void refuse(const QString& required_for_record, const QString& required_labels,
                         const intake::AppConfig* cfg, const QString& action) {
    std::optional<qint64> user_id;
    if (current()) user_id = current()->user_id;
    if (cfg) {
        // A std::exception from the audit write ends here, so the caller still gets
        // PermissionDenied and not a database error.
        try {
            util::Json detail = util::Json::object();
            detail["attempted_action"] = action.toStdString();
            detail["required_role"] = required_for_record.toStdString();
            AuthAuditRepo::log_simple(*cfg, user_id, AuthEvent::UNAUTHORIZED_ACCESS_DENIED, detail);
        } catch (const std::exception&) {
            qCWarning(lcAuthService).noquote() << QStringLiteral("unauthorized audit log 記録失敗");
        }
    }
    qCWarning(lcAuthService).noquote()
        << QStringLiteral("権限拒否: user_id=%1 action=%2 required=%3")
               .arg(user_id ? QString::number(*user_id) : QStringLiteral("None"), action,
                    required_for_record);
    throw PermissionDenied(DENIED_PREFIX + required_labels);
}

// The failure records of unknown, disabled and locked accounts never change the answer.
void record_login_failed(const intake::AppConfig& cfg, std::optional<qint64> user_id) {
    try {
        AuthAuditRepo::log_simple(cfg, user_id, AuthEvent::LOGIN_FAILED);
    } catch (const std::exception&) {
        qCWarning(lcAuthService).noquote() << QStringLiteral("login_failed audit log 記録失敗");
    }
}

QStringList labels_of(const QStringList& codes) {
    QStringList out;
    for (const QString& c : codes) out << RoleCode::label(c);
    return out;
}

}  // namespace

std::optional<UserSession> get_current_session() { return current(); }

const UserSession* current_session_ptr() { return current() ? &*current() : nullptr; }

void set_current_session(std::optional<UserSession> session) {
    // The same user means both sides empty or both with one user_id. Once has_value agrees, a
    // present new session implies a present current one, so current() may be dereferenced. User 5
    // replaced by user 5 keeps the serial, while 5 to none or none to 5 raises it. The comparison
    // needs the old session, so the assignment comes last.
    const bool same_user = current().has_value() == session.has_value() &&
                           (!session || current()->user_id == session->user_id);
    if (!same_user) ++serial();
    current() = std::move(session);
}

void clear_current_session() { set_current_session(std::nullopt); }

quint64 session_serial() { return serial(); }

bool current_user_has_role(const QString& role_code) {
    // Without a session the answer is false, so require_role refuses when nobody is logged in.
    return current() && current()->has_role(role_code);
}

bool current_user_has_any_role(const QStringList& role_codes) {
    return current() && current()->has_any_role(role_codes);
}

void require_role(const QString& role_code, const intake::AppConfig* cfg, const QString& action) {
    if (current_user_has_role(role_code)) return;
    refuse(role_code, RoleCode::label(role_code), cfg, action);
}

void require_any_role(const QStringList& role_codes, const intake::AppConfig* cfg,
                      const QString& action) {
    if (current_user_has_any_role(role_codes)) return;
    const QString labels = labels_of(role_codes).join(QStringLiteral(", "));
    refuse(labels, labels, cfg, action);
}

// The order of the tests decides the answer: existence, active flag, lock, password. An account
// both disabled and locked is therefore reported as disabled.
AuthenticateOutcome authenticate(const intake::AppConfig& cfg, const QString& login_id,
                                 const QString& password) {
    const std::optional<User> user = UserRepo::get_by_login_id(cfg, login_id);
    if (!user) {
        // Nothing of the attempt is kept: an unknown id must not be learnt from the log.
        record_login_failed(cfg, std::nullopt);
        return {LoginResult::INVALID_CREDENTIALS, std::nullopt};
    }
    if (!user->is_active) {
        record_login_failed(cfg, user->id);
        return {LoginResult::ACCOUNT_DISABLED, std::nullopt};
    }
    // The lock runs out by itself: from locked_until onwards this is false and the password is
    // checked.
    if (user->locked_until && QDateTime::currentDateTime() < *user->locked_until) {
        record_login_failed(cfg, user->id);
        return {LoginResult::ACCOUNT_LOCKED, std::nullopt};
    }
    if (!verify_password(password, user->password_hash, user->password_salt)) {
        // The failure update and its audit row share one connection inside one with_retry call.
        // The detail is built within the lambda, so a repeated run would start from a fresh
        // object.
        intake::with_retry(cfg, [&](intake::Connection& db) {
            UserRepo::record_login_failure(db, user->id);
            util::Json detail = util::Json::object();
            detail["login_id"] = user->login_id.toStdString();
            AuthAuditRepo::log(db, user->id, AuthEvent::LOGIN_FAILED, detail);
        });
        return {LoginResult::INVALID_CREDENTIALS, std::nullopt};
    }
    // Built before the write because its role codes go into the audit detail; if this throws, no
    // success is recorded.
    UserSession session = build_session(cfg, *user);
    intake::with_retry(cfg, [&](intake::Connection& db) {
        UserRepo::record_login_success(db, user->id);
        util::Json roles = util::Json::array();
        for (const QString& r : session.role_codes) roles.push_back(r.toStdString());
        util::Json detail = util::Json::object();
        detail["login_id"] = user->login_id.toStdString();
        detail["roles"] = roles;
        AuthAuditRepo::log(db, user->id, AuthEvent::LOGIN_SUCCESS, detail);
    });
    return {LoginResult::SUCCESS, std::move(session)};
}

bool needs_setup(const intake::AppConfig& cfg) {
    // The tables are tested before the counts, which a database without them could not answer.
    // Having users is not enough: three users with no active administrator still give true.
    return intake::readonly(cfg, [](intake::Connection& db) {
        // Only truly missing tables mean a first run; other errors reach the caller.
        for (const char* table : {"users", "roles", "user_roles"})
            if (!intake::table_exists(db, QString::fromLatin1(table))) return true;
        if (UserRepo::count(db) == 0) return true;
        return UserRepo::count_active_admins(db) == 0;
    });
}

}  // namespace varrow::access
