/*
 * Turns gateway answers and results into the JSON that scoring and downstream tools read.
 * GatewayAnswers yields a flat key-to-value object, including the list of keys still unknown,
 * while GatewayPayload nests its stored fields into context, profile, tool settings and rule
 * traces. The helpers at the top convert Qt strings, lists, enums and times, so each value enters
 * the JSON in one form. None of these methods changes its object; the only outside input is the
 * clock, read when a payload has no generation time.
 */
#include "engine/core/domain_models.h"

#include <chrono>

namespace varrow::engine {

using util::Json;

namespace {

// An empty list gives [] rather than null, so readers can iterate without a check.
Json str_list(const QStringList& l) {
    Json out = Json::array();
    for (const auto& s : l) out.push_back(s.toStdString());
    return out;
}

std::string s(const QString& q) { return q.toStdString(); }

template <typename E>
std::string c(E v) {
    return code(v).toStdString();
}

// The second argument is the fraction of the second in microseconds, below 1000000, not a full
// timestamp. It is zero-padded to six digits: 4200 gives ".004200", while 0 adds nothing. The text
// carries no UTC offset.
QString format_iso(const QDateTime& dt, qint64 micros) {
    QString out = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micros != 0) out += QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
    return out;
}

// The local time of the call, to the microsecond, so that two payloads differ.
QString now_iso() {
    const auto now = std::chrono::system_clock::now();
    const qint64 us =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // Splits the count into whole seconds and a remainder: 1700000000250000 gives second
    // 1700000000 and the fraction ".250000".
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(us / 1000000);
    return format_iso(dt, us % 1000000);
}

Json trace_json(const RuleTrace& t) {
    Json out = Json::object();
    out["rule_id"] = s(t.rule_id);
    out["when"] = s(t.when);
    out["matched"] = t.matched;
    // Effects that were set to JSON null are written as {}, so the field stays an object in that
    // case.
    out["effects"] = t.effects.is_null() ? Json::object() : t.effects;
    return out;
}

}  // namespace

QString iso_datetime(const QDateTime& dt) {
    // QDateTime resolves only milliseconds, so the last three digits of a fraction are zeros: 250
    // ms becomes 250000 and prints as ".250000".
    return format_iso(dt, static_cast<qint64>(dt.time().msec()) * 1000);
}

// Collects keys in a fixed order: common answers first, then each contract section that is
// present. must_have, confidential_kinds and uncertain_items play no part, so an empty list there
// is not reported as unknown.
QStringList GatewayAnswers::get_unknown_items() const {
    QStringList out;
    const auto& cm = common;
    if (cm.contract_type == ContractType::UNKNOWN) out << QStringLiteral("contract_type");
    if (cm.urgency == Urgency::UNKNOWN) out << QStringLiteral("urgency");
    if (cm.template_source == TemplateSource::UNKNOWN) out << QStringLiteral("template_source");
    if (cm.power_balance == PowerBalance::UNKNOWN) out << QStringLiteral("power_balance");
    if (cm.amount_range == AmountRange::UNKNOWN) out << QStringLiteral("amount_range");
    if (cm.term_type == TermType::UNKNOWN) out << QStringLiteral("term_type");
    // The common role counts as missing only for these two contract types; with another type an
    // unknown role adds nothing here.
    if ((cm.contract_type == ContractType::OUTSOURCING ||
         cm.contract_type == ContractType::WORK_FOR_HIRE) &&
        cm.our_role == PartyRole::UNKNOWN)
        out << QStringLiteral("our_role");
    // A section that is absent adds no keys, so leaving it out is not the same as answering
    // "unknown" to its questions.
    if (nda) {
        if (nda->personal_data_included == YesNoUnknown::UNKNOWN)
            out << QStringLiteral("personal_data_included");
        // This answer is free text, so it is compared with the marker text instead of an enum
        // value. An empty string therefore counts as answered.
        if (nda->counterparty_receivers == UNKNOWN_VALUE)
            out << QStringLiteral("counterparty_receivers");
    }
    if (outsourcing) {
        // Tested without regard to the common role. An outsourcing case with both roles unknown
        // lists "our_role" twice; with only this one unknown it is listed once, even though
        // to_flat_dict can still report the common role.
        if (outsourcing->our_role == PartyRole::UNKNOWN) out << QStringLiteral("our_role");
        if (outsourcing->deliverable == YesNoUnknown::UNKNOWN) out << QStringLiteral("deliverable");
        if (outsourcing->subcontract == YesNoUnknown::UNKNOWN) out << QStringLiteral("subcontract");
        if (outsourcing->in_our_env == YesNoUnknown::UNKNOWN) out << QStringLiteral("in_our_env");
    }
    if (work_for_hire) {
        if (work_for_hire->our_role == PartyRole::UNKNOWN) out << QStringLiteral("our_role");
        if (work_for_hire->completion_condition == UNKNOWN_VALUE)
            out << QStringLiteral("completion_condition");
        if (work_for_hire->acceptance == YesNoUnknown::UNKNOWN) out << QStringLiteral("acceptance");
        if (work_for_hire->change_likelihood == UNKNOWN_VALUE)
            out << QStringLiteral("change_likelihood");
    }
    return out;
}

// Keys of an absent section are left out altogether rather than set to unknown, so a reader must
// allow for missing keys. The case metadata is not included.
Json GatewayAnswers::to_flat_dict() const {
    Json out = Json::object();
    out["contract_type"] = c(common.contract_type);
    out["urgency"] = c(common.urgency);
    out["template_source"] = c(common.template_source);
    out["power_balance"] = c(common.power_balance);
    out["amount_range"] = c(common.amount_range);
    out["term_type"] = c(common.term_type);
    out["must_have"] = str_list(common.must_have);
    out["our_role"] = c(common.our_role);
    const std::string unknown = s(UNKNOWN_VALUE);
    if (nda) {
        out["confidential_kinds"] = str_list(nda->confidential_kinds);
        out["counterparty_receivers"] = s(nda->counterparty_receivers);
        out["personal_data_included"] = c(nda->personal_data_included);
    }
    if (outsourcing) {
        // The role falls through common, outsourcing, work-for-hire, and the first known one wins.
        // With common and outsourcing unknown, the work-for-hire role is used; a known common role
        // is never replaced. The test relies on PartyRole::UNKNOWN having the same code text as
        // UNKNOWN_VALUE.
        if (out["our_role"] == unknown) out["our_role"] = c(outsourcing->our_role);
        out["deliverable"] = c(outsourcing->deliverable);
        out["subcontract"] = c(outsourcing->subcontract);
        out["in_our_env"] = c(outsourcing->in_our_env);
    }
    if (work_for_hire) {
        if (out["our_role"] == unknown) out["our_role"] = c(work_for_hire->our_role);
        out["completion_condition"] = s(work_for_hire->completion_condition);
        out["acceptance"] = c(work_for_hire->acceptance);
        out["change_likelihood"] = s(work_for_hire->change_likelihood);
    }
    out["unknown_items"] = str_list(get_unknown_items());
    out["uncertain_items"] = str_list(uncertain_items);
    return out;
}

Json GatewayPayload::to_dict() const {
    Json out = Json::object();
    out["schema"] = s(schema);
    out["source"] = Json{{"app", s(generator_name)}, {"version", s(generator_version)}};
    // Without a stored time, each call stamps its own, so two calls on the same payload can
    // produce different documents. Set generated_at when the output has to be repeatable.
    out["generated_at"] = s(generated_at ? iso_datetime(*generated_at) : now_iso());
    out["is_simulated"] = is_simulated;

    Json tags = Json::array();
    // Only key and label go out; a tag's priority stays internal.
    for (const auto& t : result.active_tags)
        tags.push_back(Json{{"key", s(t.key)}, {"label", s(t.label)}});
    Json context = Json::object();
    context["case_id"] = s(case_meta.case_id);
    context["case_name"] = s(case_meta.case_name);
    // The same name appears as "counterparty" here and as "counterparty_name" under case_meta.
    // Both keys belong to the format, so a rename in one block must not be carried into the other.
    context["counterparty"] = s(case_meta.counterparty_name);
    context["department_name"] = s(case_meta.department_name);
    // These texts come from the payload's own fields, which hold codes already; whoever builds the
    // payload must fill them, as nothing is derived from the answers here.
    context["contract_type"] = s(contract_type);
    context["urgency"] = s(urgency);
    context["template_source"] = s(template_source);
    context["power_balance"] = s(power_balance);
    context["amount_range"] = s(amount_range);
    context["term_type"] = s(term_type);
    context["our_role"] = s(our_role);
    context["score"] = result.score;
    context["level"] = c(result.level);
    context["active_tags"] = tags;
    context["unknown_items"] = str_list(result.unknown_items);
    context["uncertain_items"] = str_list(result.uncertain_items);
    out["context"] = context;

    Json meta = Json::object();
    meta["case_id"] = s(case_meta.case_id);
    meta["case_name"] = s(case_meta.case_name);
    meta["counterparty_name"] = s(case_meta.counterparty_name);
    meta["department_name"] = s(case_meta.department_name);
    meta["requester_name"] = s(case_meta.requester_name);
    meta["notes"] = s(case_meta.notes);
    out["case_meta"] = meta;

    Json profile = Json::object();
    profile["power_balance"] = s(power_balance);
    profile["our_role"] = s(our_role);
    // A constant, not a stored value: every payload carries "standard".
    profile["business_importance"] = "standard";
    out["profile"] = profile;

    const auto& tc = tool_configs;
    Json tools = Json::object();
    Json alert = Json::object();
    alert["severity"] = c(tc.alert.severity);
    alert["priority"] = s(tc.alert.priority);
    alert["focus_on"] = str_list(tc.alert.focus_on);
    alert["warnings"] = str_list(tc.alert.warnings);
    alert["checklist"] = str_list(tc.alert.checklist);
    tools["alert"] = alert;
    Json approval = Json::object();
    approval["tone"] = c(tc.approval.tone);
    approval["mandatory_fields"] = str_list(tc.approval.mandatory_fields);
    approval["hints"] = str_list(tc.approval.hints);
    tools["approval"] = approval;
    tools["handover"] = Json{{"auto_tasks", str_list(tc.handover.auto_tasks)}};
    Json masking = Json::object();
    masking["priority_categories"] = str_list(tc.masking.priority_categories);
    masking["priority_patterns"] = str_list(tc.masking.priority_patterns);
    masking["strictness"] = s(tc.masking.strictness);
    tools["masking"] = masking;
    // Without negotiation settings, a default object fills the block, so all its keys still
    // appear, with zero scores and empty lists.
    const NegotiationConfig neg = tc.negotiation.value_or(NegotiationConfig{});
    Json negotiation = Json::object();
    negotiation["mode"] = tc.negotiation ? s(neg.mode) : std::string("off");
    negotiation["original_score"] = neg.original_score;
    negotiation["projected_score"] = neg.projected_score;
    negotiation["projected_level"] = s(neg.projected_level);
    negotiation["best_possible_score"] = neg.best_possible_score;
    negotiation["best_possible_level"] = s(neg.best_possible_level);
    // Anything that isn't an array, such as null, is replaced by [], which keeps the type of the
    // field fixed for readers.
    negotiation["groups"] = neg.groups.is_array() ? neg.groups : Json::array();
    negotiation["checks"] = neg.checks.is_array() ? neg.checks : Json::array();
    negotiation["checked_ids"] = str_list(neg.checked_ids);
    negotiation["removed_tags"] = str_list(neg.removed_tags);
    tools["negotiation"] = negotiation;
    out["tool_configs"] = tools;

    Json traces = Json::array();
    // Writes the payload's own traces. Those inside result are not read, so a builder that fills
    // only result.rule_trace gets an empty list here.
    for (const auto& t : rule_trace) traces.push_back(trace_json(t));
    out["rule_trace"] = traces;
    return out;
}

}  // namespace varrow::engine
