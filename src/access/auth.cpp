/*
 * Finds the name to record for the current operator, preferring the logged-in session and falling
 * back through several operating system sources, and tests names against the configured legal
 * users.
 */
#include "access/auth.h"

#include <QLoggingCategory>

#include "access/auth_service.h"
#include "platform/desktop.h"

Q_LOGGING_CATEGORY(lcAuth, "auth")

namespace varrow::access {

namespace {
QString normalise_name(QString name) {
    // Only the first backslash counts: "DOMAIN\User1 " becomes "user1".
    const int slash = name.indexOf(QLatin1Char('\\'));
    if (slash >= 0) name = name.mid(slash + 1);
    return name.trimmed().toLower();
}
}  // namespace

QString system_user_name() {
    QString name = platform::login_user_name().trimmed();
    if (name.isEmpty()) name = platform::session_account_name().trimmed();
    if (name.isEmpty()) name = qEnvironmentVariable("USERNAME").trimmed();
    if (name.isEmpty()) name = qEnvironmentVariable("USER").trimmed();
    if (name.isEmpty()) {
        qCCritical(lcAuth).noquote() << QStringLiteral("ユーザー名を取得できませんでした。");
        return QStringLiteral("unknown");
    }
    const QString out = normalise_name(name);
    // A non-empty source can still normalise to nothing, as "DOMAIN\" does, hence the second
    // fallback, which logs nothing.
    return out.isEmpty() ? QStringLiteral("unknown") : out;
}

QString get_current_user() {
    if (const UserSession* s = current_session_ptr()) {
        const QString display = s->display_name.trimmed();
        if (!display.isEmpty()) return display;
        const QString login = s->login_id.trimmed();
        if (!login.isEmpty()) return login;
    }
    return system_user_name();
}

bool is_legal_user(const intake::AppConfig& cfg, const std::optional<QString>& user) {
    // Only the looked-up name is normalised; entries of legal_users are compared as they stand.
    const QString name = user ? normalise_name(*user) : system_user_name();
    return cfg.legal_users.contains(name);
}

}  // namespace varrow::access
