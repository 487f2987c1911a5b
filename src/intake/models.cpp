/*
 * Answers lookups on statuses, status changes and file kinds, and works out how a request is shown
 * on a given day. Labels and colors come from small tables searched in order, with a fallback for
 * unknown codes. The display methods of Request build on these lookups, and a missed deadline can
 * override the status color.
 */
#include "intake/models.h"

namespace varrow::intake {

namespace {

struct StatusRow {
    QString code;
    QString label;
    QString color;
};

const std::vector<StatusRow>& status_rows() {
    // Built once on the first call and never changed afterwards, so the row pointers find_status
    // returns stay valid.
    static const std::vector<StatusRow> rows = {
        {Status::RECEIVED, QStringLiteral("受付"), QStringLiteral("green")},
        {Status::IN_REVIEW, QStringLiteral("レビュー中"), QStringLiteral("green")},
        {Status::LEGAL_QUESTION, QStringLiteral("確認中（追加情報待ち）"),
         QStringLiteral("#FFC107")},
        {Status::REQUESTER_WAITING, QStringLiteral("営業対応待ち"), QStringLiteral("#1565C0")},
        {Status::LEGAL_MANAGER_REVIEW, QStringLiteral("法務責任者承認待ち"),
         QStringLiteral("#9C27B0")},
        {Status::READY_FOR_APPROVAL, QStringLiteral("決裁依頼中"), QStringLiteral("#E65100")},
        {Status::COMPLETED, QStringLiteral("完了"), QStringLiteral("gray")},
    };
    return rows;
}

const StatusRow* find_status(const QString& code) {
    for (const auto& row : status_rows()) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

}  // namespace

QString Status::label(const QString& code) {
    const StatusRow* row = find_status(code);
    return row ? row->label : code;
}

QString Status::color(const QString& code) {
    const StatusRow* row = find_status(code);
    return row ? row->color : QStringLiteral("gray");
}

QStringList allowed_targets(const QString& from) {
    for (const auto& [status, targets] : ALLOWED_TRANSITIONS) {
        if (status == from) return targets;
    }
    return {};
}

bool is_transition_allowed(const QString& old_status, const QString& new_status) {
    // No status lists itself as a target, so a change to the same status is refused, as is one
    // from an unknown status.
    return allowed_targets(old_status).contains(new_status);
}

QString FileKind::label(const QString& kind) {
    static const std::vector<std::pair<QString, QString>> labels = {
        {ORIGINAL, QStringLiteral("営業提出原本")},
        {LEGAL_REVISION, QStringLiteral("法務修正版")},
        {COUNTERPARTY, QStringLiteral("相手方再提示版")},
        {FORMATTED, QStringLiteral("整形済み（参考）")},
        {SUPPLEMENT, QStringLiteral("補助資料")},
    };
    for (const auto& [code, text] : labels) {
        if (code == kind) return text;
    }
    return kind;
}

bool Request::is_overdue(QDate today) const {
    // The comparison is strict: a deadline of 10 May is not overdue on 10 May but is on 11 May. An
    // invalid QDate sorts before valid ones, so without the validity check it would count as
    // overdue.
    return eta_mode == QStringLiteral("fixed") && eta_date && eta_date->isValid() &&
           *eta_date < today;
}

bool Request::is_bottleneck() const { return Status::BOTTLENECK.contains(status); }

QString Request::display_status() const { return Status::label(status); }

QString Request::lamp_color(QDate today) const {
    // Completion takes precedence, so a finished request past its deadline stays gray.
    if (status != Status::COMPLETED && is_overdue(today)) return Status::COLOR_OVERDUE;
    return Status::color(status);
}

}  // namespace varrow::intake
