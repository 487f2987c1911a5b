/*
 * Judges area visibility by matching a user's roles against the policy table in the header. Role
 * lists are first cut down to recognised codes, so the per-file check and the area listing start
 * from the same filtered list. The ownership test is separate: its result reaches the per-file
 * check as a flag.
 */
#include "access/area_access.h"

namespace varrow::access {

namespace {

QStringList known_roles_of(const QStringList& roles) {
    QStringList out;
    for (const QString& r : roles)
        if (!r.isEmpty() && KNOWN_ROLES.contains(r)) out << r;
    return out;
}

bool shares_role(const QStringList& roles, const QStringList& allowed) {
    for (const QString& r : roles)
        if (allowed.contains(r)) return true;
    return false;
}

}  // namespace

bool can_view_area(const QStringList& roles, const QString& area, bool is_system_admin,
                   bool is_own) {
    if (is_system_admin) return true;
    const QStringList known = known_roles_of(roles);
    // Tested before ownership, so a viewer holding only "legal_staff" is refused even their own
    // upload.
    if (known.isEmpty()) return false;
    if (is_own) return true;
    const QString a = area.trimmed();
    // A file without an area is shared material.
    if (a.isEmpty()) return true;
    // The match is exact apart from outer spaces: " 90_Audit " finds its row, while "90_audit"
    // falls through to the list for other areas.
    for (const auto& [name, allowed] : AREA_ROLE_POLICY)
        if (name == a) return shares_role(known, allowed);
    return shares_role(known, OTHER_AREA_ROLES);
}

QStringList get_visible_areas(const QStringList& roles, bool is_system_admin) {
    QStringList out;
    const QStringList known = known_roles_of(roles);
    if (!is_system_admin && known.isEmpty()) return out;
    for (const auto& [name, allowed] : AREA_ROLE_POLICY)
        if (is_system_admin || shares_role(known, allowed)) out << name;
    return out;
}

bool is_own_upload(const QString& file_uploaded_by, std::optional<qint64> file_uploader_id,
                   const std::optional<QString>& current_uploader,
                   std::optional<qint64> current_user_id) {
    // Once the file carries an id the name is not consulted, so a viewer without an id is not the
    // owner even when the names match.
    if (file_uploader_id) return current_user_id && *current_user_id == *file_uploader_id;
    return current_uploader && *current_uploader == file_uploaded_by;
}

QStringList session_role_codes(const UserSession* session) {
    return session ? session->role_codes : QStringList();
}
QStringList session_role_codes(const std::optional<UserSession>& session) {
    return session_role_codes(session ? &*session : nullptr);
}

bool session_is_system_admin(const UserSession* session) {
    return session && session->is_system_admin;
}
bool session_is_system_admin(const std::optional<UserSession>& session) {
    return session_is_system_admin(session ? &*session : nullptr);
}

}  // namespace varrow::access
