/*
 * Turns codes into display text by searching the LABELS tables in order, and answers role
 * questions from the session's own lists without reading the database.
 */
#include "access/auth_models.h"

namespace varrow::access {

namespace {
QString lookup(const std::vector<std::pair<QString, QString>>& table, const QString& code) {
    for (const auto& [key, text] : table)
        if (key == code) return text;
    return code;
}
}  // namespace

QString RoleCode::label(const QString& code) { return lookup(LABELS, code); }

QString AuthEvent::label(const QString& code) { return lookup(LABELS, code); }

bool UserSession::has_role(const QString& code) const { return role_codes.contains(code); }

bool UserSession::has_any_role(const QStringList& codes) const {
    for (const QString& c : codes)
        if (role_codes.contains(c)) return true;
    return false;
}

bool UserSession::is_legal() const { return has_any_role(RoleCode::LEGAL_ROLES); }

QString UserSession::ui_role() const {
    // The area policy does not know "legal_staff", so role checks need role_codes rather than this
    // result.
    if (primary_role == RoleCode::LEGAL) return QStringLiteral("legal_staff");
    return primary_role;
}

}  // namespace varrow::access
