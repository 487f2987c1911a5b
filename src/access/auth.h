#pragma once
// The operator name that history and audit rows record as their actor.
#include <QString>
#include <optional>

#include "intake/config.h"

namespace varrow::access {

// The session's display name, else its login id (both trimmed), else the system user name.
// Never throws.
QString get_current_user();

// Whether the name (default: the system user name) is in the configured legal_users.
// A given name is trimmed, lower-cased and cut to the part after its first backslash.
bool is_legal_user(const intake::AppConfig& cfg, const std::optional<QString>& user = std::nullopt);

// The operating system's login name: domain prefix removed, trimmed, lower case; "unknown"
// (logged as an error) when no source gives one.
QString system_user_name();

}  // namespace varrow::access
