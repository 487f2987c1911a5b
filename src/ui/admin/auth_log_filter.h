#pragma once
// The filter of the authentication-audit log views (the administrator's log tab and the
// auditor's log window): the newest 1,000 events, date bounds compared as text, an event label
// standing for its code, and a user text matched against the actor's names. Plain class.
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::ui {

inline const QString AUTH_LOG_ALL_TYPES = QStringLiteral("(すべて)");
inline const QString AUTH_LOG_NO_VALUE = QStringLiteral("---");
inline constexpr int AUTH_LOG_LIMIT = 1000;

struct AuthLogRow {
    qint64 id = 0;
    QString time;  // "yyyy-MM-dd HH:mm:ss", "---" without one
    QString event_label;
    QString login_id;
    QString display_name;
    QString detail;  // as stored
    QString event_type;
};

class AuthLogFilter {
  public:
    // "(すべて)" then the 24 labels in the alphabetical order of their codes.
    static QStringList type_choices();

    // Texts as typed; surrounding blanks are removed when filtering.
    QString start_date;
    QString end_date;
    QString event_label = AUTH_LOG_ALL_TYPES;
    QString user_text;

    // Filters events (newest first as read) against the users they name.
    std::vector<AuthLogRow> apply(const std::vector<access::AuthAuditLog>& events,
                                  const std::vector<access::User>& users) const;

    // Reads the newest 1,000 events and all users, then filters.
    std::vector<AuthLogRow> load(const intake::AppConfig& cfg) const;

    void reset();
};

// The detail dialog's text: the detail as JSON indented by two, non-ASCII kept; text that does
// not parse as it is; empty stays empty.
QString auth_log_detail_text(const QString& detail);

}  // namespace varrow::ui
