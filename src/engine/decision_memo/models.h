#pragma once
// The records of the decision memo: what the mapper gathers of a case (DecisionMemoInput), the
// three options a memo compares (OptionPlan) and the assembled memo (DecisionMemoDocument), with
// the stored JSON form of a document and the reading of it back.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "engine/core/gateway_actions.h"
#include "util/json_text.h"

namespace varrow::engine {

using MemoJson = util::Json;

struct DecisionMemoInput {
    QString case_id;
    QString case_name;
    QString counterparty;
    QString department_name;
    QString requester_name;
    QString contract_type = QStringLiteral("unknown");
    QString case_status;
    QString active_file_name;
    std::optional<qint64> active_file_id;
    qint64 active_file_version = 0;
    std::optional<qint64> original_score;
    QString original_level = QStringLiteral("green");
    std::optional<qint64> sales_score;
    std::optional<qint64> legal_score;
    std::optional<qint64> best_possible_score;
    MemoJson active_tags = MemoJson::array();   // [{key, label, ...}]
    MemoJson next_actions = MemoJson::array();  // [{tag, title, ask, fallback, ...}]
    MemoJson checks = MemoJson::array();        // [{id, label, tag, advice?}]
    std::vector<GatewayCheckRecord> gateway_actions;
    int declared_count = 0;
    int accepted_count = 0;
    QString legal_comment_for_sales;
    QString legal_action_type;
    QString background_override;  // set by the storage service only
    std::optional<QString> approval_status;
    QString approval_reason_category;
    QString approval_reason;
    QString approval_conditions;
    QString approval_decision_note;
    MemoJson approval_logs = MemoJson::array();  // newest first
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
};

struct OptionPlan {
    QString title;
    QString summary;
    QString action;
    QString risk;
    QString decision_point;
};

struct DecisionMemoDocument {
    QString case_id;
    QString case_name;
    QString counterparty;
    QString department_name;
    QString requester_name;
    QString contract_type;
    QString summary_30s;
    QString background_override;
    QString department_comment;
    QString legal_comment;
    QString approval_reason;
    QString approval_reason_category;
    // [{issue, recommendation, negotiation_room, comment, basis}]; read back as stored.
    MemoJson key_issues = MemoJson::array();
    QString recommended_plan;
    OptionPlan option_a;
    OptionPlan option_b;
    OptionPlan option_c;
    QString negotiation_strategy;
    qint64 original_score = 0;
    QString original_level = QStringLiteral("green");
    std::optional<qint64> sales_score;
    std::optional<qint64> legal_score;
    std::optional<qint64> best_possible_score;
    QString base_file_name;
    qint64 base_file_version = 0;
    QString approval_status;
    QString approval_conditions;
    QDateTime generated_at = QDateTime::currentDateTimeUtc();
    qint64 version_no = 1;
};

// A key-issue entry with its five texts in their stored order.
MemoJson key_issue(const QString& issue, const QString& recommendation,
                   const QString& negotiation_room, const QString& comment,
                   const QString& basis = QString());

// The stored form: the 29 fields in order as one JSON object.
MemoJson document_to_dict(const DecisionMemoDocument& doc);
// The same as one line of text ({"a": 1, "b": 2}), as memo_json holds it.
QString document_to_json_text(const DecisionMemoDocument& doc);

// Reads a stored document back; approval lines found inside the legal comment move to their
// own fields when those are empty.
DecisionMemoDocument _dict_to_document(const MemoJson& data);

// "yyyy-MM-dd HH:mm:ss" with ".ffffff" when the fraction is not zero.
QString memo_time_text(const QDateTime& t);

// Text of a member of a JSON object: strings as they are, numbers and booleans written out,
// null or absent as empty.
QString jtext(const MemoJson& obj, const char* key);

}  // namespace varrow::engine
