#pragma once
// Saved comparisons of two audit packs: insert-only records that fix the diff dictionary with
// its hash, and their small review (confirm, approve, reject). None of these raise.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "util/json_text.h"

namespace varrow::engine {

using util::Json;

std::optional<qint64> save_audit_pack_diff_record(
    const QString& case_id, qint64 base_record_id, qint64 target_record_id,
    const Json& diff_result, const std::optional<QString>& saved_by = std::nullopt,
    const QString& comparison_mode = QStringLiteral("manual"),
    const std::optional<QString>& notes = std::nullopt);
// {"meta": record meta, "diff_result": the stored diff dictionary}, or null.
std::optional<Json> load_audit_pack_diff_record(qint64 record_id);
// Newest first; empty on failure.
std::vector<Json> get_audit_pack_diff_history(const QString& case_id);
bool mark_audit_pack_diff_confirmed(qint64 record_id, const QString& confirmed_by,
                                    const std::optional<QString>& confirmation_note = std::nullopt);
bool mark_audit_pack_diff_approved(qint64 record_id, const QString& approved_by,
                                   const std::optional<QString>& approval_note = std::nullopt,
                                   const QString& approval_status = QStringLiteral("approved"));
std::optional<Json> get_latest_diff_record(const QString& case_id);
std::optional<Json> get_latest_unapproved_diff_record(const QString& case_id);
bool has_unconfirmed_diff(const QString& case_id);
// Case id → the summary of its newest record, for the cases that have one; one query.
std::map<QString, Json> get_diff_summary_bulk(const QStringList& case_ids);
// Adds the seven review columns where the table lacks them. Never raises.
void _graceful_add_columns();

}  // namespace varrow::engine
