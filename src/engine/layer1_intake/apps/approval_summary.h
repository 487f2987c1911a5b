#pragma once
// The approval decision vocabulary (decisions, reason categories with their templates, next
// actions) and the engine records behind it: per-case review summaries, the insert-only
// decision history, the display figures of the newest contract review, and the engine case
// status that follows a decision.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/tables.h"

namespace varrow::engine {

// Decision codes and their display names; other values show as stored.
inline const std::vector<std::pair<QString, QString>> _APPROVAL_STATUS_DISPLAY = {
    {QStringLiteral("approved"), QStringLiteral("承認可")},
    {QStringLiteral("conditional"), QStringLiteral("条件付き承認")},
    {QStringLiteral("rejected"), QStringLiteral("差戻し")},
    {QStringLiteral("pending"), QStringLiteral("保留")},
};
QString approval_status_display(const QString& decision);

inline const QStringList APPROVAL_DISPLAY_VALUES = {
    QStringLiteral("（未設定）"), QStringLiteral("承認可"), QStringLiteral("条件付き承認"),
    QStringLiteral("差戻し"), QStringLiteral("保留")};

struct NextAction {
    QString next_state;
    QString owner;
    QString label;
    QString description;
    QString route_hint;
};
extern const std::vector<std::pair<QString, NextAction>> APPROVAL_NEXT_ACTION;
// Nothing for an empty or unknown decision.
std::optional<NextAction> get_next_action_for_decision(const QString& decision);

struct ReasonCategory {
    QString key;
    QString label;
};
// Per decision, its categories in order; the first is the default choice.
extern const std::vector<std::pair<QString, std::vector<ReasonCategory>>> APPROVAL_REASON_CATEGORIES;
// Template reason text per category key; "other" has none.
extern const std::map<QString, QString> DEFAULT_REASON_TEXT;
// The flat key → label table (15 keys; "other" serves every decision).
extern const std::vector<std::pair<QString, QString>> APPROVAL_REASON_CATEGORY_LABELS;
// The label of a key; an unknown key shows as itself.
QString approval_reason_category_label(const QString& key);
// The label, or empty text for an empty or unlabelled key.
QString approval_reason_category_label_or_empty(const std::optional<QString>& key);

// What the approval summary window remembers for the life of the process.
QString last_saved_decision();         // "approved" at first
QString last_saved_reason_category();  // empty at first
void remember_saved_decision(const QString& decision, const QString& reason_category);

// The condensed figures of a case's newest contract review (16 fields, this order).
struct ApprovalDisplayData {
    std::optional<qint64> review_log_id;
    std::optional<QDateTime> reviewed_at;
    QString review_mode = QStringLiteral("standard");
    QString ruleset_version = QStringLiteral("1.0");
    bool llm_available = false;
    qint64 clause_count = 0;
    qint64 high_count = 0;
    qint64 medium_count = 0;
    qint64 low_count = 0;
    qint64 open = 0;
    qint64 reviewing = 0;
    qint64 revise = 0;
    qint64 accepted = 0;
    qint64 pending = 0;
    qint64 high_open = 0;
    qint64 high_revise = 0;
};
ApprovalDisplayData _empty_display_data();
// Never raises.
ApprovalDisplayData collect_approval_display_data(const QString& case_id);

// A review log's summary text parsed as JSON (empty text: an empty object); raises on text that
// is not JSON. The last text parsed is kept, so the display figures and the audit pack's clause
// step read one review's clause list once.
std::shared_ptr<const util::Json> parse_review_summary(const QString& text);

// Null when there is none or on failure.
std::optional<CaseReviewSummary> load_case_review_summary(const QString& case_id);
// Upsert in one write transaction, then the memo's stale mark (best effort); raises on a
// database failure, with nothing written.
void save_case_review_summary(const QString& case_id, std::optional<qint64> latest_review_log_id,
                              const std::optional<QString>& approval_status,
                              const QString& approval_conditions,
                              const QString& residual_risk_note, const QString& decision_note);

// Adds reason_category and target_file_name where the table lacks them. Never raises.
void _graceful_add_approval_columns();
// Inserts one decision row and returns its id; raises on a database failure. With a session
// the row carries the session's operator name.
qint64 save_approval_decision(const QString& case_id, const QString& decision,
                              const QString& reason, const QString& user = QStringLiteral("system"),
                              const std::optional<QString>& reason_category = std::nullopt,
                              const QString& target_file_name = QString());
// Moves the engine case status to match a decision; false only when the status write failed.
// A failed status read raises.
bool update_case_status_for_decision(const QString& case_id, const QString& decision,
                                     const QString& actor_name = QStringLiteral("system"));

// Case id → (category label, reason) of the newest decision; one grouped query.
std::map<QString, std::pair<QString, QString>> load_latest_reason_categories(
    const QStringList& case_ids);
// The same over each case's conditional decisions only.
std::map<QString, std::pair<QString, QString>> load_past_conditional_summary(
    const QStringList& case_ids);
// Newest first; empty on failure.
std::vector<ApprovalDecisionLog> load_approval_decision_logs(const QString& case_id);

}  // namespace varrow::engine
