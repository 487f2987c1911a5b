/*
 * Holds the data of a gateway run as plain structs with public fields: answers go in, a result
 * with score, level, tags and traces comes out, and both feed a payload with tool settings. Enum
 * and marker defaults make an untouched answer count as unknown instead of looking like a real
 * choice. Optional sections distinguish "does not apply" from "not answered". Only GatewayAnswers
 * and GatewayPayload have methods, and these just read the fields and convert them.
 */
#pragma once
// Plain records of the risk gateway: typed questionnaire answers, raised tags and rule traces,
// an evaluation result, the settings handed to downstream tools, and the payload document
// that the review pipeline's generators read.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "engine/core/gateway_enums.h"
#include "util/json_text.h"

namespace varrow::engine {

// The two times stay out of the payload document; to_dict writes only the text fields.
struct CaseMeta {
    QString case_id;
    QString case_name;
    QString counterparty_name;
    QString department_name;
    QString requester_name;
    QString notes;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
};

struct CommonAnswers {
    ContractType contract_type = ContractType::UNKNOWN;
    // Takes precedence over the role in a contract section; to_flat_dict falls back to the section
    // only while this one is unknown.
    PartyRole our_role = PartyRole::UNKNOWN;
    Urgency urgency = Urgency::UNKNOWN;
    TemplateSource template_source = TemplateSource::UNKNOWN;
    PowerBalance power_balance = PowerBalance::UNKNOWN;
    AmountRange amount_range = AmountRange::UNKNOWN;
    TermType term_type = TermType::UNKNOWN;
    QStringList must_have;
};

struct NDAAnswers {
    QStringList confidential_kinds;
    // Free text with a marker value for "unknown". Clearing it to an empty string makes it count
    // as answered.
    QString counterparty_receivers = UNKNOWN_VALUE;
    YesNoUnknown personal_data_included = YesNoUnknown::UNKNOWN;
};

struct OutsourcingAnswers {
    PartyRole our_role = PartyRole::UNKNOWN;
    YesNoUnknown deliverable = YesNoUnknown::UNKNOWN;
    YesNoUnknown subcontract = YesNoUnknown::UNKNOWN;
    YesNoUnknown in_our_env = YesNoUnknown::UNKNOWN;
};

struct WorkForHireAnswers {
    PartyRole our_role = PartyRole::UNKNOWN;
    QString completion_condition = UNKNOWN_VALUE;
    YesNoUnknown acceptance = YesNoUnknown::UNKNOWN;
    QString change_likelihood = UNKNOWN_VALUE;
};

// A section takes part only when its optional is set. Nothing here checks that it fits
// common.contract_type, so the code filling the answers has to keep the two in step.
struct GatewayAnswers {
    CaseMeta case_meta;
    CommonAnswers common;
    std::optional<NDAAnswers> nda;
    std::optional<OutsourcingAnswers> outsourcing;
    std::optional<WorkForHireAnswers> work_for_hire;
    // Kept apart from the unknown items: these keys are stored as given and passed through, not
    // worked out from the answers.
    QStringList uncertain_items;

    // Answer keys whose answer is unknown; `our_role` may appear up to three times.
    QStringList get_unknown_items() const;
    // Answer key to code, text or list, for scoring and tag evaluation.
    util::Json to_flat_dict() const;
};

struct ActiveTag {
    QString key;
    QString label;
    int priority = 0;
};

struct RuleTrace {
    QString rule_id;
    QString when;
    bool matched = false;
    util::Json effects = util::Json::object();
};

// The defaults read as a valid outcome, score 0 at level GREEN, so an object that was never filled
// can't be told from a real low-risk result.
struct GatewayResult {
    int score = 0;
    RiskLevel level = RiskLevel::GREEN;
    std::vector<ActiveTag> active_tags;
    // A stored list, not a live view; it doesn't follow later changes to the answers.
    QStringList unknown_items;
    QStringList uncertain_items;
    std::vector<RuleTrace> rule_trace;
};

struct AlertConfig {
    Severity severity = Severity::MEDIUM;
    QString priority = QStringLiteral("normal");
    QStringList focus_on;
    QStringList warnings;
    QStringList checklist;
};

struct ApprovalConfig {
    ApprovalTone tone = ApprovalTone::NORMAL;
    QStringList mandatory_fields;
    QStringList hints;
};

struct HandoverConfig {
    QStringList auto_tasks;
};

struct MaskingConfig {
    QStringList priority_categories;
    QStringList priority_patterns;
    QString strictness = QStringLiteral("normal");
};

struct NegotiationAction {
    QString id;
    QString ask;
    QString fallback;
    // An array by default, so entries can be appended without first giving it a type.
    util::Json evidence = util::Json::array();
    QStringList clause_targets;
};

struct NegotiationGroup {
    QString tag;
    QString title;
    std::vector<NegotiationAction> actions;
};

struct NegotiationCheck {
    QString tag;
    QString id;
    QString label;
    int score_delta = 0;
    QStringList remove_tags;
    QStringList related_fields;
    bool needs_fact_check = false;
};

// The default state means negotiation is off, and to_dict uses such an object when ToolConfigs has
// none.
struct NegotiationConfig {
    QString mode = QStringLiteral("off");
    int original_score = 0;
    int projected_score = 0;
    QString projected_level;
    int best_possible_score = 0;
    QString best_possible_level;
    // Ready-made JSON, not NegotiationGroup objects; to_dict copies it unchanged if it is an array
    // and writes [] otherwise.
    util::Json groups = util::Json::array();  // mappings
    util::Json checks = util::Json::array();  // mappings
    QStringList checked_ids;
    QStringList removed_tags;
};

struct ToolConfigs {
    AlertConfig alert;
    ApprovalConfig approval;
    HandoverConfig handover;
    MaskingConfig masking;
    // Unset, it still produces a full block in the payload, with mode "off".
    std::optional<NegotiationConfig> negotiation;
};

struct GatewayPayload {
    QString schema = QStringLiteral("ombrel-suite/payload/v1");
    QString generator_name = QStringLiteral("Harnox");
    QString generator_version = QStringLiteral("2.0.0");
    std::optional<QDateTime> generated_at;
    CaseMeta case_meta;
    // This and the six texts below hold codes, not enums. They start as unknown and are
    // independent of result, so the builder must set each one.
    QString contract_type = UNKNOWN_VALUE;
    QString urgency = UNKNOWN_VALUE;
    QString template_source = UNKNOWN_VALUE;
    QString power_balance = UNKNOWN_VALUE;
    QString amount_range = UNKNOWN_VALUE;
    QString term_type = UNKNOWN_VALUE;
    QString our_role = UNKNOWN_VALUE;
    GatewayResult result;
    ToolConfigs tool_configs;
    // The list that to_dict exports; result.rule_trace is a separate copy that it ignores.
    std::vector<RuleTrace> rule_trace;
    bool is_simulated = false;

    // The payload as a JSON document, keys in the payload format's order.
    util::Json to_dict() const;
};

// ISO 8601 date and time ("2026-12-21T09:36:40"), with a six-digit fraction only when the
// time has one.
QString iso_datetime(const QDateTime& dt);

}  // namespace varrow::engine
