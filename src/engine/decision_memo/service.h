#pragma once
// The decision memo (稟議書) as the rest of the system sees it: versions generated from the
// case's engine data, the latest version, finalising, stale marks, the .docx export, the
// readiness test before approval, and the review record of the newest contract version.
//
// Every operation takes an optional open engine session: without one it opens its own and
// closes it; with one it works and commits in it and leaves it open. No operation raises:
// failures come back in the result and are logged.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/database.h"

namespace varrow::engine {

struct GenerateMemoResult {
    bool ok = false;
    std::optional<qint64> memo_id;
    QString preview;
    QString error;
    std::optional<QStringList> warnings;  // absent after an unexpected failure
};

struct LatestMemo {
    qint64 id = 0;
    qint64 version_no = 0;
    QString status;
    QString preview_text;
    QString memo_json = QStringLiteral("{}");
    QString docx_file_path;
    std::optional<qint64> based_on_contract_file_id;
    QString based_on_case_status;
    std::optional<qint64> based_on_gateway_score_sales;
    std::optional<qint64> based_on_gateway_score_legal;
    QString generated_by;
    QString updated_by;
    bool is_stale = false;
    QString stale_reason;
    QString created_at;  // "yyyy-MM-dd HH:mm:ss[.ffffff]"; empty when null
    QString updated_at;
};

struct ReadinessResult {
    bool ok = false;
    QStringList errors;
    std::optional<QStringList> warnings;  // absent after an unexpected failure
};

struct ReviewCheckResult {
    bool ok = false;
    QStringList errors;
};

struct ReviewRecordResult {
    bool ok = false;
    std::optional<qint64> review_log_id;
    QString file_name;
    qint64 version_no = 0;
    QString error;
};

// A new draft numbered 1 + the case's highest version (numbered inside the write lock, so two
// computers never take the same number); older drafts become superseded.
GenerateMemoResult generate_decision_memo(const QString& case_id, Session* db = nullptr,
                                          const QString& generated_by = QString(),
                                          const QString& background_override = QString());

// The highest-numbered draft or final version; nullopt when none (or unreadable).
std::optional<LatestMemo> get_latest_decision_memo(const QString& case_id, Session* db = nullptr);
// The latest draft or final memo of each case, as get_latest_decision_memo picks it, from one
// query: of the given cases, or of every case when case_ids is null. `latest` gets each case's
// id as stored and its row, which holds at positions 1 to 5 the memo's id, version_no, status,
// is_stale and stale_reason (0 and "" in a database from before the stale mark). Raises when
// the memos cannot be read; `latest` may have had some cases by then.
void for_each_latest_memo(
    Session& s, const QStringList* case_ids,
    const std::function<void(std::string_view case_id, const SQLite::Statement& row)>& latest);
// The same for many cases from one query, in the order of case_ids, holding what a list of cases
// shows of it: its id, version, status and stale mark and reason (the rest keep their
// defaults). When the read fails every case has none, as with the single read.
std::vector<std::optional<LatestMemo>> get_latest_decision_memos(const QStringList& case_ids,
                                                                 Session* db = nullptr);

bool finalize_decision_memo(qint64 memo_id, Session* db = nullptr,
                            const QString& updated_by = QString());

// Writes the version's 稟議書 (.docx); without a path, into the engine case's folder (else
// "cases/<case id>" under the working folder) as "稟議書_<case id>_<yyyyMMdd>.docx", replacing an
// earlier export of the day. The absolute path written, or empty when nothing was written.
QString export_ringi_docx(qint64 memo_id, const QString& output_path = QString(),
                          Session* db = nullptr);

// Marks the highest-numbered final version; false when there is none or the write failed.
bool mark_decision_memo_stale(const QString& case_id, const QString& reason, Session* db = nullptr);

ReadinessResult validate_ready_for_approval(const QString& case_id, Session* db = nullptr);

ReviewCheckResult validate_review_done(const QString& case_id, Session* db = nullptr);

ReviewRecordResult record_review_for_latest_version(
    const QString& case_id, const QString& actor_name = QStringLiteral("system"),
    const QString& comment = QString(), bool auto_approve = false, Session* db = nullptr);

// The contract-file integrity gate that generation, export and the readiness test run first:
// errors block, warnings only warn. Passes (both empty) when the diagnostics cannot run.
struct GateResult {
    QStringList errors;
    QStringList warnings;
};
GateResult contract_file_gate(const QString& case_id, Session& db);

}  // namespace varrow::engine
