/*
 * Turns stored authentication events into display rows and drops those that the filter fields
 * exclude. load() reads the newest events and the users and hands both to apply(), which works on
 * the given vectors alone. The limit applies before the filtering, so an event older than the
 * newest 1,000 is not found whatever the filter says.
 */
#include "ui/admin/auth_log_filter.h"

#include <algorithm>

#include "access/auth_repository.h"
#include "util/json_text.h"

namespace varrow::ui {

QStringList AuthLogFilter::type_choices() {
    QStringList codes = access::AuthEvent::ALL;
    std::sort(codes.begin(), codes.end());
    QStringList out{AUTH_LOG_ALL_TYPES};
    for (const QString& c : codes) out << access::AuthEvent::label(c);
    return out;
}

void AuthLogFilter::reset() {
    start_date.clear();
    end_date.clear();
    event_label = AUTH_LOG_ALL_TYPES;
    user_text.clear();
}

std::vector<AuthLogRow> AuthLogFilter::apply(const std::vector<access::AuthAuditLog>& events,
                                             const std::vector<access::User>& users) const {
    // Holds pointers into users, which stay valid because the map does not outlive this call.
    QHash<qint64, const access::User*> by_id;
    for (const access::User& u : users) by_id.insert(u.id, &u);
    const QString start = start_date.trimmed();
    const QString end = end_date.trimmed();
    const QString who = user_text.trimmed().toLower();
    QString code_filter;
    if (event_label != AUTH_LOG_ALL_TYPES) {
        QStringList codes = access::AuthEvent::ALL;
        std::sort(codes.begin(), codes.end());
        // Walks the codes in the order type_choices() uses, so if two codes shared a label the
        // first would win. A label that matches no code leaves code_filter empty, and then no
        // event is dropped by type.
        for (const QString& c : codes)
            if (access::AuthEvent::label(c) == event_label) {
                code_filter = c;
                break;
            }
    }

    std::vector<AuthLogRow> out;
    for (const access::AuthAuditLog& e : events) {
        const QString date =
            e.created_at ? e.created_at->toString(QStringLiteral("yyyy-MM-dd")) : QString();
        // Year-first dates sort as text in date order, and both bounds are inclusive. A bound cut
        // to year and month admits that month as a start but excludes it as an end, since a text
        // sorts after its own prefix. An event without a time has an empty date: a start bound
        // drops it, an end bound does not.
        if (!start.isEmpty() && date < start) continue;
        if (!end.isEmpty() && date > end) continue;
        if (!code_filter.isEmpty() && e.event_type != code_filter) continue;
        AuthLogRow row;
        row.id = e.id;
        row.time = e.created_at ? e.created_at->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                : AUTH_LOG_NO_VALUE;
        row.event_label = access::AuthEvent::label(e.event_type);
        row.event_type = e.event_type;
        const access::User* u = e.user_id ? by_id.value(*e.user_id, nullptr) : nullptr;
        row.login_id = u ? u->login_id : AUTH_LOG_NO_VALUE;
        row.display_name = u ? u->display_name : AUTH_LOG_NO_VALUE;
        row.detail = e.event_detail_json;
        // Compares the texts as shown, so typing "-" also finds events without a known user, whose
        // names read "---".
        if (!who.isEmpty() && !row.display_name.toLower().contains(who) &&
            !row.login_id.toLower().contains(who))
            continue;
        out.push_back(row);
    }
    return out;
}

std::vector<AuthLogRow> AuthLogFilter::load(const intake::AppConfig& cfg) const {
    return apply(access::AuthAuditRepo::list_recent(cfg, AUTH_LOG_LIMIT),
                 access::UserRepo::list_all(cfg));
}

QString auth_log_detail_text(const QString& detail) {
    if (detail.isEmpty()) return QString();
    try {
        return util::json_pretty(util::json_parse(detail));
    } catch (const std::exception&) {
        return detail;
    }
}

}  // namespace varrow::ui
