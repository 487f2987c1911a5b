/*
 * Supplies the current time from a replaceable function, or from the system clock while none is
 * set. Nested guards must end in reverse order, because each one puts back the source it found.
 */
#include "audit/audit_clock.h"

namespace varrow::audit {

namespace {
std::function<QDateTime()>& source() {
    static std::function<QDateTime()> s;
    return s;
}
}  // namespace

QDateTime utc_now() {
    const auto& s = source();
    return s ? s().toUTC() : QDateTime::currentDateTimeUtc();
}

QDateTime local_now() { return utc_now().toLocalTime(); }

ScopedAuditClock::ScopedAuditClock(std::function<QDateTime()> utc_source)
    : previous_(std::move(source())) {
    source() = std::move(utc_source);
}

ScopedAuditClock::ScopedAuditClock(const QDateTime& fixed)
    : ScopedAuditClock([fixed] { return fixed; }) {}

ScopedAuditClock::~ScopedAuditClock() { source() = std::move(previous_); }

}  // namespace varrow::audit
