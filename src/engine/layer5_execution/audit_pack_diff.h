#pragma once
// The comparison of two audit packs of one case (the diff dictionary), its fingerprint and
// integrity block, the loaders of saved packs, and the comparison reports (full and executive,
// Markdown and HTML).
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "util/json_text.h"

namespace varrow::engine {

using util::Json;

// "HIGH" 3, "MEDIUM" 2, "LOW" 1, anything else 0 (case-insensitive).
int severity_to_weight(const QString& severity);
bool is_action_resolved(const QString& before, const QString& after);
bool is_action_worsened(const QString& before, const QString& after);

struct NormalizedClause {
    QString clause_id;
    QString clause_no;
    QString clause_title;
    QString severity;
    QString action_status;
    QString reason;
};

// A pack read by the comparison's rules: missing or mistyped values become empty texts,
// zeros and empty lists. The pack itself is not changed.
struct NormalizedPack {
    QString ruleset_version;
    QString model_version;
    QString prompt_hash;
    std::vector<std::pair<QString, qint64>> action_counts;  // the seven counts in order
    std::vector<std::pair<QString, QString>> approval;      // the four fields in order
    QString selection_mode;
    QStringList selection_ids;
    std::vector<NormalizedClause> clauses;
    bool redacted = false;
};
NormalizedPack normalize_audit_pack(const Json& pack);

QString build_clause_key(const NormalizedClause& entry, std::optional<int> index = std::nullopt);
Json compare_text_value(const std::optional<QString>& before, const std::optional<QString>& after);

Json compare_review_execution(const Json& old_pack, const Json& new_pack);
Json compare_action_summary(const Json& old_pack, const Json& new_pack);
Json compare_approval_summary(const Json& old_pack, const Json& new_pack);
Json compare_selection_mode(const Json& old_pack, const Json& new_pack);
Json compare_clause_details(const Json& old_pack, const Json& new_pack);
// pack_a is the base (before), pack_b the target (after); the metas are history entries.
Json compare_audit_packs(const Json& pack_a, const Json& pack_b, const Json& meta_a,
                         const Json& meta_b);

// The saved pack, or null (also on failure, logged). Never raises.
std::optional<Json> load_audit_pack_by_id(qint64 record_id);
// (base meta, target meta): (null, null), (null, newest) or (second newest, newest).
std::pair<std::optional<Json>, std::optional<Json>> get_latest_two_audit_pack_records(
    const QString& case_id);

// The one-line JSON text with keys sorted by code point at every depth (stored as
// diff_json_blob), and its SHA-256.
QString diff_json_text(const Json& diff_result);
QString compute_diff_hash(const Json& diff_result);
Json build_diff_integrity_block(const Json& diff_result);
QString _fmt_meta_val(const Json& v);

// Reports. `diff_meta` is a saved record's meta (null: no status block); "executive" selects
// the executive template, anything else the full one. The case id of the full Markdown's header
// is `case_id`, else the meta's, else "—".
QString export_diff_as_markdown(const Json& diff_result,
                                const std::optional<Json>& diff_meta = std::nullopt,
                                const QString& template_type = QStringLiteral("full"),
                                const QString& case_id = QString());
QString export_diff_as_html(const Json& diff_result,
                            const std::optional<Json>& diff_meta = std::nullopt,
                            const QString& template_type = QStringLiteral("full"));
QStringList _build_diff_status_markdown(const Json& meta);
QString _build_diff_status_html(const Json& meta);

// The labels the reports and the comparison window share. Values outside a table come back
// unchanged.
QString diff_action_label(const QString& action_status);  // open → 未対応 …
QString diff_decision_label(const QString& decision);     // approved → 承認 …
QString diff_field_label(const QString& field);           // open → 未対応 (open) …
// "(+n)", "(-n)" or "(±0)".
QString diff_delta_text(qint64 delta);
// The first n characters (code points) of s.
QString first_code_points(const QString& s, int n);

}  // namespace varrow::engine
