#pragma once
// Improvement checks of a case (`case_gateway_actions`): what the sales side declared for each
// check the risk gateway proposed, and legal's verdict on it. A check that legal accepted is
// adopted for scoring. Every operation opens its own engine session and never raises; a case id
// without a `cases` row is refused, so no record of a vanished case is shown, counted or made.
#include <QString>
#include <QStringList>
#include <vector>

namespace varrow::engine {

struct SalesStatus {
    static inline const QString NOT_STARTED = QStringLiteral("not_started");
    static inline const QString DONE_DECLARED = QStringLiteral("done_declared");
};

struct LegalStatus {
    static inline const QString PENDING = QStringLiteral("pending");
    static inline const QString ACCEPTED = QStringLiteral("accepted");
    static inline const QString NEED_MORE_EVIDENCE = QStringLiteral("need_more_evidence");
    static inline const QString REJECTED = QStringLiteral("rejected");
    static inline const QStringList ALL = {PENDING, ACCEPTED, NEED_MORE_EVIDENCE, REJECTED};
};

// One check as load_actions returns it.
struct GatewayCheckRecord {
    QString check_id;
    QString tag_key;
    QString label;
    int score_delta = 0;
    bool needs_fact_check = false;
    QString sales_status = SalesStatus::NOT_STARTED;
    QString sales_comment;
    QString sales_evidence_path;
    QString legal_status = LegalStatus::PENDING;
    QString legal_comment;
    bool is_adopted_for_scoring = false;
};

// One declaration handed to save_sales_actions. tag_key, label, score_delta and
// needs_fact_check are taken only when the check's row is first created.
struct SalesActionItem {
    QString check_id;  // an item without one is skipped
    QString sales_status = SalesStatus::NOT_STARTED;
    QString sales_comment;
    QString sales_evidence_path;
    QString tag_key;
    QString label;
    int score_delta = 0;
    bool needs_fact_check = false;
};

struct ActionSummary {
    int total = 0;
    int sales_declared = 0;
    int legal_accepted = 0;
};

// The case's checks in insertion order; empty on a refusal or failure.
std::vector<GatewayCheckRecord> load_actions(const QString& case_id);

// Saves every item in one transaction; false (nothing saved) on a refusal or failure.
bool save_sales_actions(const QString& case_id, const std::vector<SalesActionItem>& items,
                        const QString& updated_by = QString());

// All zero on a refusal or failure.
ActionSummary get_action_summary(const QString& case_id);

// Records legal's verdict on a check the sales side has saved. Only the four LegalStatus codes
// are accepted; anything else is refused (false) without touching the row.
bool save_legal_review(const QString& case_id, const QString& check_id, const QString& legal_status,
                       const QString& legal_comment = QString(),
                       const QString& legal_updated_by = QString());

// The check ids adopted for scoring; empty on a refusal or failure.
QStringList get_adopted_check_ids(const QString& case_id);

}  // namespace varrow::engine
