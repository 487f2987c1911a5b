#pragma once
// The auditor's read-only view of the evidence: per case a checklist, flags, warnings and a
// timeline from both databases; over all cases the summary counts, the audit list, the
// improvement-action status and cross tabulations. Writes nothing; database failures become
// null or default results.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "intake/config.h"
#include "intake/db.h"
#include "intake/models.h"

namespace varrow::engine {
class Session;
}

namespace varrow::audit {

// Flag labels; FLAG_SEVERITY orders them (lower is graver).
inline const QString FLAG_WARNING_PROCEED = QStringLiteral("WARNING進行");
inline const QString FLAG_EXCEPTION_TRANS = QStringLiteral("例外遷移");
inline const QString FLAG_RETURNED = QStringLiteral("差戻しあり");
inline const QString FLAG_CONDITIONAL = QStringLiteral("条件付承認");
inline const QString FLAG_MEMO_STALE = QStringLiteral("決裁資料STALE");
inline const QString FLAG_POST_APPROVAL_UPD = QStringLiteral("承認後更新");
inline const QString FLAG_DIFF_UNCHECKED = QStringLiteral("差分未確認");
inline const QString FLAG_MEMO_MISSING = QStringLiteral("決裁資料未作成");
inline const QString FLAG_LONG_STAY = QStringLiteral("長期滞留");

inline const std::map<QString, int> FLAG_SEVERITY = {
    {FLAG_WARNING_PROCEED, 10}, {FLAG_EXCEPTION_TRANS, 20},   {FLAG_RETURNED, 30},
    {FLAG_CONDITIONAL, 40},     {FLAG_MEMO_STALE, 50},        {FLAG_POST_APPROVAL_UPD, 60},
    {FLAG_DIFF_UNCHECKED, 70},  {FLAG_MEMO_MISSING, 80},      {FLAG_LONG_STAY, 90},
};

// 999 for a label outside the vocabulary.
int flag_severity(const QString& flag);
// Severity 30 or less: the case has an exception.
inline constexpr int SEVERE_FLAG_SEVERITY = 30;
bool _is_severe_flag(const QString& flag);
// Duplicates dropped, gravest first (equal severities keep their order).
QStringList _sort_flags(const QStringList& flags);
// "例外あり" with a severe flag, else "warningあり" with warnings, else "正常".
QString audit_state(const QStringList& flags, size_t warning_count);
// The same, told whether a flag is severe.
QString audit_state(bool has_severe_flag, size_t warning_count);

// Action status codes.
inline const QString ACTION_LEGAL_CONFIRMED = QStringLiteral("legal_confirmed");
inline const QString ACTION_SALES_DECLARED = QStringLiteral("sales_declared");
inline const QString ACTION_NONE = QStringLiteral("none");

// true: confirmed and in order; false: missing or not in order; null: not applicable.
struct AuditChecklist {
    std::optional<bool> has_contract_file;
    std::optional<QString> review_level;  // "formal", "substantive", "none"
    std::optional<bool> has_decision_memo;
    std::optional<bool> memo_not_stale;
    std::optional<bool> has_diff_check;
    std::optional<bool> has_approval;
    std::optional<bool> conditional_resolved;
};

struct AuditWarning {
    QString category;
    QString description;
    QString detected_at;  // "yyyy-MM-dd HH:mm"
    QString resolved_at;
    bool resolved = false;
    bool proceeded = false;
    QString actor;
    QString comment;
};

struct AuditTimelineEvent {
    QString timestamp;
    QString event_type;
    QString actor;
    QString detail;
    QString version_info;
};

struct AuditTransitionLog {
    QString timestamp;
    QString actor;
    QString from_status;
    QString to_status;
    QString comment;
    bool is_exception = false;
};

struct AuditFileLog {
    qint64 version = 1;
    QString kind = QStringLiteral("original");
    QString file_name;
    QString area;
    QString uploaded_at;
    QString uploaded_by;
};

struct AuditApprovalLog {
    QString timestamp;
    QString decision;  // its label
    QString reason_category;
    QString reason;
    QString user;
    QString target_file_name;
};

// The per-case result: exactly these eight entries.
struct AuditResult {
    AuditChecklist checklist;
    std::vector<AuditWarning> warnings;
    QStringList flags;
    QString decision_result = QStringLiteral("—");
    std::vector<AuditTimelineEvent> timeline;
    std::vector<AuditTransitionLog> transition_logs;
    std::vector<AuditFileLog> file_logs;
    std::vector<AuditApprovalLog> approval_logs;
};

struct AuditCaseInfo {
    // The columns the list shows, searches, groups and judges by (number, title, contract type,
    // counterparty, requester and department, status, and its times); the rest stay empty.
    intake::Request request;
    QString contract_type_label;
    QString decision_result;
    int warning_count = 0;
    bool has_exception = false;
    QStringList flags;
    QString audit_status = QStringLiteral("正常");  // "warningあり", "例外あり", "算出不可"
    QString last_updated;
    QString action_status = ACTION_NONE;
};

struct AuditSummaryCounts {
    int total = 0;
    int warning = 0;
    int exception = 0;
    int conditional = 0;
    int stale = 0;
    int long_stay = 0;
    int completed = 0;
    int active = 0;
    int legal_unconfirmed = 0;
};

struct CrossTabRow {
    QString label;
    int total = 0;
    int warning = 0;
    int exception = 0;
    int conditional = 0;
    int long_stay = 0;
    int completed = 0;
};

struct CrossTabs {
    std::vector<CrossTabRow> dept;
    std::vector<CrossTabRow> contract_type;
    std::vector<CrossTabRow> requester;
};

// One request (its number is also the engine case id). Never raises for a database failure.
AuditResult compute_audit_for_case(const intake::AppConfig& cfg, const QString& request_id);
// The same on connections the caller holds open; a null engine session counts as an engine
// that cannot be reached.
AuditResult compute_audit_for_case(intake::Connection& intake_db, engine::Session* engine_db,
                                   const QString& request_id);

// Never raises.
AuditSummaryCounts compute_audit_summary_counts(const intake::AppConfig& cfg);

// One row per request of the audit list, in its order; one connection per database serves
// every row. Raises when the list itself cannot be read.
std::vector<AuditCaseInfo> list_audit_cases(const intake::AppConfig& cfg);

// The audit list and its summary counts from one reading of the tables: the rows exactly as
// list_audit_cases gives them, the counts as compute_audit_summary_counts does. Raises when
// the list itself cannot be read.
struct AuditListing {
    std::vector<AuditCaseInfo> cases;
    AuditSummaryCounts counts;
};
AuditListing list_audit_cases_with_counts(const intake::AppConfig& cfg);

// Never raises; "none" on any failure.
QString get_action_status_for_case(const QString& case_id);

CrossTabs compute_cross_tabs(const std::vector<AuditCaseInfo>& cases);

// Internals the screens and tests reach.
// The audit list's requests, holding what AuditCaseInfo::request holds.
std::vector<intake::Request> _list_all_for_audit(intake::Connection& db);
// Two engine queries for any number of ids; every id "none" on failure. A null session opens
// its own.
std::map<QString, QString> _bulk_action_status(const QStringList& request_ids,
                                               engine::Session* db = nullptr);
bool _is_exception_transition(const QString& from_status, const QString& to_status);
QString _classify_transition(const QString& old_status, const QString& new_status);
QString _kind_label(const QString& kind);
QString _fmt_ts(const std::optional<QDateTime>& value);
QString _fmt_ts(const QString& value);
// The label of an approval decision code; other values as stored.
QString decision_label(const QString& decision);

}  // namespace varrow::audit
