#pragma once
// Which stored files a user may see, decided by the file's storage area and the user's roles.
// Unknown areas and unknown roles get the narrow answer.
#include <QString>
#include <QStringList>
#include <concepts>
#include <optional>
#include <utility>
#include <vector>

#include "access/auth_models.h"

namespace varrow::access {

// The case screens' spelling of the requester role, accepted beside the stored codes.
inline const QString SALES_ROLE = QStringLiteral("sales");

// The roles that may see each known area, in area order.
inline const std::vector<std::pair<QString, QStringList>> AREA_ROLE_POLICY = {
    {QStringLiteral("00_Request"),
     {RoleCode::REQUESTER, SALES_ROLE, RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::APPROVER,
      RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN}},
    {QStringLiteral("10_Legal_Working"),
     {RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN}},
    {QStringLiteral("20_Legal_Return"),
     {RoleCode::REQUESTER, SALES_ROLE, RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::APPROVER,
      RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN}},
    {QStringLiteral("30_Approval"),
     {RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::APPROVER, RoleCode::AUDITOR,
      RoleCode::SYSTEM_ADMIN}},
    {QStringLiteral("90_Audit"), {RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN}},
};

// Any other non-empty area (90_Log among them).
inline const QStringList OTHER_AREA_ROLES = {RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN};

// The six stored codes and "sales"; anything else (e.g. "legal_staff") grants nothing.
inline const QStringList KNOWN_ROLES = RoleCode::ALL + QStringList{SALES_ROLE};

// is_own: the file is the viewer's own upload (it still needs a known role).
bool can_view_area(const QStringList& roles, const QString& area, bool is_system_admin = false,
                   bool is_own = false);

// The policy areas the roles may see, in policy order.
QStringList get_visible_areas(const QStringList& roles, bool is_system_admin = false);

// Whether a file is the viewer's own upload. User ids decide when both sides have one; the
// stored name decides only for older files that carry no id.
bool is_own_upload(const QString& file_uploaded_by, std::optional<qint64> file_uploader_id,
                   const std::optional<QString>& current_uploader,
                   std::optional<qint64> current_user_id);

template <typename F>
concept HasUploaderId = requires(const F& f) {
    { f.uploaded_by_user_id } -> std::convertible_to<std::optional<qint64>>;
};

template <typename F>
std::optional<qint64> file_uploader_id(const F& f) {
    if constexpr (HasUploaderId<F>)
        return f.uploaded_by_user_id;
    else
        return std::nullopt;
}

// The files the viewer may see, in their given order. Any record with `area` and
// `uploaded_by` (and, when it has one, `uploaded_by_user_id`) will do.
template <typename Files>
Files filter_files_by_area(const Files& files, const QStringList& roles,
                           bool is_system_admin = false,
                           const std::optional<QString>& current_uploader = std::nullopt,
                           std::optional<qint64> current_user_id = std::nullopt) {
    if (is_system_admin) return files;
    Files out;
    for (const auto& f : files) {
        const bool own =
            is_own_upload(f.uploaded_by, file_uploader_id(f), current_uploader, current_user_id);
        if (can_view_area(roles, f.area, false, own)) out.push_back(f);
    }
    return out;
}

QStringList session_role_codes(const UserSession* session);
QStringList session_role_codes(const std::optional<UserSession>& session);
bool session_is_system_admin(const UserSession* session);
bool session_is_system_admin(const std::optional<UserSession>& session);

}  // namespace varrow::access
