/*
 * Decides whether a case may move from one status to another and builds what goes with the move:
 * deadline fields, history row, audit text and the wording shown to the user. The functions are
 * static and keep no state between calls, so the caller carries the old and new status from one to
 * the next. An approver's answer first passes through map_decision, which yields the target status
 * that the other functions then take. Only require_unchanged is handed a database connection, and
 * it reads without writing; storing the results is left to the caller.
 */
#include "ui/case/status_change_model.h"

#include "access/auth_models.h"
#include "intake/eta_calculator.h"
#include "intake/models.h"

namespace varrow::ui {

using intake::Status;

// The list is built on the first call and each later call returns the same object. It says nothing
// about which status pair is open; that is settled by is_change_allowed.
const QStringList& StatusChangeModel::permitted_roles() {
    static const QStringList roles = {access::RoleCode::LEGAL, access::RoleCode::LEGAL_MANAGER,
                                      access::RoleCode::APPROVER, access::RoleCode::SYSTEM_ADMIN};
    return roles;
}

// The checks only add permissions: each early return is a yes, and whatever they do not match
// falls through to the general transition table. A legal manager on a completed case therefore
// gets no extra right, only what the table grants.
bool StatusChangeModel::is_change_allowed(const QString& screen_role, const QString& flow_type,
                                          const QString& old_status, const QString& new_status) {
    if (screen_role == QLatin1String("legal_manager") && old_status != Status::COMPLETED) {
        if (new_status == Status::READY_FOR_APPROVAL || new_status == Status::REQUESTER_WAITING)
            return true;
        // Direct completion by the manager needs the flow type "no_approval"; under another flow
        // type the pair is left to the table at the end.
        if (new_status == Status::COMPLETED && flow_type == QLatin1String("no_approval"))
            return true;
    }
    if (screen_role == QLatin1String("legal") && flow_type == QLatin1String("skip_manager") &&
        old_status == Status::IN_REVIEW && new_status == Status::READY_FOR_APPROVAL)
        return true;
    return intake::is_transition_allowed(old_status, new_status);
}

// The first matching branch wins, and when none matches the default EtaUpdate is returned. The
// clock is passed in as today and now, so the result depends on the arguments alone.
intake::EtaUpdate StatusChangeModel::eta_update(const QString& old_status,
                                                const QString& new_status,
                                                const intake::AppConfig& cfg, const QDate& today,
                                                const QDateTime& now) {
    intake::EtaUpdate eta;
    // The target is tested before the origin, so a move from one bottleneck status to another also
    // lands here and takes now as its new bottleneck_start.
    if (Status::BOTTLENECK.contains(new_status)) {
        eta.eta_mode = QStringLiteral("relative");
        eta.eta_relative_days = cfg.sla_days_after_unblock;
        eta.bottleneck_start = now;
    } else if (Status::BOTTLENECK.contains(old_status) && new_status == Status::IN_REVIEW) {
        eta.eta_mode = QStringLiteral("fixed");
        eta.eta_date = intake::calc_eta_on_unblock(today, cfg);
    } else if (new_status == Status::COMPLETED) {
        eta.eta_mode = QStringLiteral("fixed");
    }
    return eta;
}

// A request that is no longer found counts as changed too. Run it in the same write transaction as
// the update, or another writer could slip in between the comparison and the write.
void StatusChangeModel::require_unchanged(intake::Connection& db, const QString& request_id,
                                          const QString& loaded_status) {
    const auto stored = intake::RequestRepo::get_by_request_id(db, request_id);
    if (!stored || stored->status != loaded_status) throw StaleRequestError(MSG_CHANGED_ELSEWHERE);
}

intake::StatusEntry StatusChangeModel::history_entry(const QString& request_id,
                                                    const QString& old_status,
                                                    const QString& new_status, const QString& actor,
                                                    const QString& comment) {
    intake::StatusEntry h;
    h.request_id = request_id;
    h.old_status = old_status;
    h.new_status = new_status;
    h.changed_by = actor;
    h.comment = comment;
    return h;
}

QString StatusChangeModel::audit_detail(const QString& old_status, const QString& new_status,
                                        const QString& comment) {
    QString d = old_status + QStringLiteral(" → ") + new_status;
    if (!comment.isEmpty()) d += QStringLiteral(" (") + comment + QStringLiteral(")");
    return d;
}

// Rejection and conditional approval both send the case back to the requester; only
// logged_decision and the comment's prefix tell them apart. A condition of blanks is dropped after
// trimming, while " x " adds a second line ending in "x". A plain approval keeps the reason
// unprefixed as its comment.
StatusChangeModel::Decision StatusChangeModel::map_decision(const QString& decision,
                                                            const QString& reason,
                                                            const QString& condition) {
    if (decision == QLatin1String("reject"))
        return {Status::REQUESTER_WAITING, QStringLiteral("非承認: ") + reason,
                QStringLiteral("rejected")};
    if (decision == QLatin1String("conditional")) {
        QString comment = QStringLiteral("条件付承認: ") + reason;
        const QString c = condition.trimmed();
        if (!c.isEmpty()) comment += QStringLiteral("\n条件: ") + c;
        return {Status::REQUESTER_WAITING, comment, QStringLiteral("conditional")};
    }
    return {Status::COMPLETED, reason, QStringLiteral("approved")};
}

// Seen with map_decision, an approval leads home, while a rejection or conditional approval stays
// on the case and rebuilds it.
bool StatusChangeModel::goes_home_after(const QString& new_status) {
    return new_status == Status::LEGAL_MANAGER_REVIEW ||
           new_status == Status::READY_FOR_APPROVAL || new_status == Status::COMPLETED;
}

QString StatusChangeModel::not_ready_message(const QStringList& errors) {
    QString m = QStringLiteral("以下の条件が未充足のため承認回付できません:\n\n");
    QStringList lines;
    for (const auto& e : errors) lines << QStringLiteral("・") + e;
    return m + lines.join('\n');
}

// Ends in a question, unlike not_ready_message, so it suits a prompt the user can answer with yes
// or no.
QString StatusChangeModel::readiness_warning_message(const QStringList& warnings) {
    QStringList lines;
    for (const auto& w : warnings) lines << QStringLiteral("・") + w;
    return QStringLiteral("以下の点にご留意ください:\n\n") + lines.join('\n') +
           QStringLiteral("\n\nこのまま承認回付を続行しますか？");
}

QString StatusChangeModel::readiness_failed_message(const QString& error) {
    return QStringLiteral("承認回付の前提条件を検証できませんでした。\n") + error +
           QStringLiteral("\n\nこのまま続行しますか？");
}

QString StatusChangeModel::done_message(const QString& new_label) {
    return QStringLiteral("ステータスを「") + new_label + QStringLiteral("」に変更しました。");
}

QString StatusChangeModel::failed_message(const QString& error) {
    return QStringLiteral("ステータス変更に失敗しました。\n") + error;
}

QString StatusChangeModel::with_warnings(const QString& message, const QStringList& warnings) {
    if (warnings.isEmpty()) return message;
    QString m = message + QStringLiteral("\n\n") + WARN_BLOCK_HEAD;
    // Seven warnings give the first five as bullets and then "…他 2 件"; exactly five give no
    // closing line.
    for (int i = 0; i < warnings.size() && i < 5; ++i) m += QStringLiteral("\n・") + warnings[i];
    if (warnings.size() > 5)
        m += QStringLiteral("\n…他 ") + QString::number(warnings.size() - 5) + QStringLiteral(" 件");
    return m;
}

}  // namespace varrow::ui
