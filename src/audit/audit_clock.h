#pragma once
// The time the audit services read: local and UTC now from one replaceable source, so tests
// fix the moment that long stays, "now" warnings and pack times are measured against.
#include <QDateTime>
#include <functional>

namespace varrow::audit {

// Now as UTC, with the milliseconds the engine stores.
QDateTime utc_now();
// The same moment in local time.
QDateTime local_now();

// Replaces the source until the guard ends (tests).
class ScopedAuditClock {
  public:
    explicit ScopedAuditClock(std::function<QDateTime()> utc_source);
    explicit ScopedAuditClock(const QDateTime& fixed);
    ~ScopedAuditClock();
    ScopedAuditClock(const ScopedAuditClock&) = delete;
    ScopedAuditClock& operator=(const ScopedAuditClock&) = delete;

  private:
    std::function<QDateTime()> previous_;
};

}  // namespace varrow::audit
