#pragma once
// What a process killed at a known point leaves in the intake database, for the tests of the
// repairs that follow.
#include <QString>

#include "intake/db.h"
#include "intake/repository.h"

namespace varrow::testing {

// A status change killed right after its commit: the request's status, its history row (with
// the comment the change wrote) and its audit row, and none of the workflow hooks that follow.
inline void commit_status_change_only(const intake::AppConfig& cfg, const QString& number,
                                      const QString& from, const QString& to,
                                      const QString& comment = QString()) {
    intake::with_retry(cfg, [&](intake::Connection& db) {
        intake::RequestRepo::update_status(db, number, to);
        intake::StatusEntry h;
        h.request_id = number;
        h.old_status = from;
        h.new_status = to;
        h.changed_by = QStringLiteral("法務 太郎");
        h.comment = comment;
        intake::StatusRepo::insert(db, h);
        intake::AuditRepo::log(db, number, QStringLiteral("STATUS_CHANGE"),
                               QStringLiteral("法務 太郎"), from + QStringLiteral(" → ") + to);
    });
}

}  // namespace varrow::testing
