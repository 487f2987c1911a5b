/*
 * Turns gateway answers into the result document and re-scores a result for checks ticked
 * afterwards. Evaluation flattens the answers into scoring fields, collects the unknown ones, then
 * hands both to the scoring engine and the tag evaluator; the active tags then drive level, risk
 * points and decision support. Simulation starts from a given score instead and shares the per-tag
 * adjustment sum with decision support, so both apply the same limits. Helpers report malformed
 * input by throwing: evaluation turns that into the fallback result, while simulation lets it
 * reach the caller. JSON passes by reference into the rule snapshot, so the entry functions hold
 * the snapshot while they work.
 */
#include "engine/layer3_rules/gateway_runtime.h"

#include <QLoggingCategory>
#include <QSet>
#include <cmath>

#include "engine/core/gateway_enums.h"
#include "engine/layer3_rules/rule_file.h"
#include "engine/layer3_rules/scoring_engine.h"
#include "engine/layer3_rules/tag_evaluator.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcGateway, "engine.layer3_rules.gateway_runtime")

namespace varrow::engine {

using util::Json;

namespace {

std::string s(const QString& q) { return q.toStdString(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Yields null for a missing key and for a `map` that is no map, so lookups can be nested without
// checks between them. The reference points into `map` or at a shared null, so `map` must outlive
// it; do not pass a temporary.
const Json& member(const Json& map, const char* key) { return json_member(map, key); }
const Json& member(const Json& map, const QString& key) { return json_member(map, s(key)); }

// `what` only names the value in the error raised when it is neither null nor a map. Null counts
// as empty, so a rule file may leave out whole sections.
const Json& map_or_empty(const Json& v, const char* what) {
    return json_map_or_empty(v, QString::fromLatin1(what));
}

const Json& list_or_empty(const Json& v, const char* what) {
    return json_list_or_empty(v, QString::fromLatin1(what));
}

QString text_or_empty(const Json& v) { return v.is_null() ? QString() : json_text_form(v); }

// The same as a JSON text, without a round trip through QString for texts.
Json text_json(const Json& v) {
    if (v.is_string()) return v;
    return Json(text_or_empty(v).toStdString());
}

Json str_list(const QStringList& l) {
    Json out = Json::array();
    for (const auto& x : l) out.push_back(s(x));
    return out;
}

// A number that keeps its kind: whole numbers stay whole unless a decimal joins them.
struct Num {
    double value = 0;
    bool whole = true;
    // One decimal operand makes the sum decimal for good: 62 + -5 stays whole and is written as
    // 57, while 62 + -2.5 is written as 59.5, and adding 2.5 again gives 62.0 rather than 62.
    Num& operator+=(const Num& o) {
        value += o.value;
        whole = whole && o.whole;
        return *this;
    }
    Json json() const {
        if (whole) return Json(static_cast<std::int64_t>(value));
        return Json(value);
    }
};

// Texts such as "5" are refused as well as booleans and null; nothing is converted silently.
// `what` names the value in the message. The number's JSON type, not its value, decides `whole`,
// so 5.0 counts as decimal.
Num to_num(const Json& v, const QString& what) {
    if (!json_is_number(v))
        throw util::Error(QStringLiteral("%1 is not a number: %2").arg(what, json_text_form(v)));
    return Num{v.get<double>(), !v.is_number_float()};
}

// Applied once to a finished total, never between additions: 90 + 20 - 30 gives 80, whereas
// clamping after each step would give 70.
Num bounded(Num n) {
    n.value = std::max(0.0, std::min(100.0, n.value));
    return n;
}

// A band's bounds and name, with this Part's defaults: from 0, up to 100, named green.
bool band_contains(const Json& band, double score) {
    if (!band.is_object()) throw util::Error(QStringLiteral("a level band is not a map"));
    const double lo =
        band.contains("min") ? to_num(band["min"], QStringLiteral("band min")).value : 0;
    const double hi =
        band.contains("max") ? to_num(band["max"], QStringLiteral("band max")).value : 100;
    // Both ends are inclusive, so when two bands share an edge the one listed first in the rule
    // file gets that score.
    return lo <= score && score <= hi;
}

QString band_name(const Json& band) {
    return band.contains("name") ? json_text_form(band["name"]) : QStringLiteral("green");
}

// The name of the first band holding the score; none when no band does.
std::optional<QString> band_level(const Json& levels, double score) {
    for (const auto& band : list_or_empty(levels, "levels"))
        if (band_contains(band, score)) return band_name(band);
    return std::nullopt;
}

// When no band holds the score, as with a rule file that could not be read and so has no levels,
// 75 and above is red and all else green: 80 gives red, 74 gives green.
QString level_for_score(const Json& levels, double score) {
    if (auto name = band_level(levels, score)) return *name;
    return score >= 75 ? QStringLiteral("red") : QStringLiteral("green");
}

QString translate(const QString& value,
                  std::initializer_list<std::pair<const char*, const char*>> map) {
    for (const auto& [from, to] : map)
        if (value == QLatin1String(from)) return QString::fromLatin1(to);
    return value;
}

// An answer as text; absent and null answers count as unknown.
Json answer(const Json& map, const char* key) {
    // An empty text is an answer here and stays as it is; build_gateway_answers has already
    // replaced empty common answers by their defaults.
    const Json& v = member(map, key);
    if (v.is_null()) return Json(s(UNKNOWN_VALUE));
    return v;
}

// Only texts are translated, by exact and case-sensitive match. A value without a pair passes
// through unchanged, which lets "unknown" survive for _collect_unknown_items and lets values the
// engine already understands go straight on.
Json translated(const Json& value, std::initializer_list<std::pair<const char*, const char*>> map) {
    if (!value.is_string()) return value;
    return Json(s(translate(q(value.get<std::string>()), map)));
}

// Built once on first use and constant afterwards. A tag without an entry still counts in the
// score and appears in the result; it merely adds no risk-point text.
const QHash<QString, QString>& risk_points() {
    static const QHash<QString, QString> points = {
        {QStringLiteral("template_theirs"),
         QStringLiteral("相手方ひな形のため、当社に不利な条項が含まれる可能性があります")},
        {QStringLiteral("urgency_rush"),
         QStringLiteral("締結期限が短く、十分な検討時間が確保できないリスクがあります")},
        {QStringLiteral("power_they_stronger"),
         QStringLiteral("相手方が交渉上優位であり、条件交渉の余地が限定される可能性があります")},
        {QStringLiteral("large_amount"),
         QStringLiteral("高額案件のため、リスク発現時の影響が大きくなります")},
        {QStringLiteral("unknown_exists"),
         QStringLiteral("不明・未確認事項があり、潜在リスクの把握が不十分です")},
        {QStringLiteral("uncertain_exists"),
         QStringLiteral("回答に自信がない項目があり、前提条件の再確認が必要です")},
        {QStringLiteral("data_handling"),
         QStringLiteral("個人情報・機密情報の取扱いがあり、情報管理体制の確認が必要です")},
        {QStringLiteral("sharing_scope"),
         QStringLiteral("情報の開示先範囲が広く、漏洩リスクが高まります")},
        {QStringLiteral("subcontract_control"),
         QStringLiteral("再委託が予定されており、委託先管理の確認が必要です")},
        {QStringLiteral("access_control"),
         QStringLiteral("当社システム・環境へのアクセスがあり、セキュリティ確認が必要です")},
        {QStringLiteral("acceptance_definition"),
         QStringLiteral("完成・検収条件が曖昧で、紛争リスクがあります")},
        {QStringLiteral("scope_creep"),
         QStringLiteral("仕様変更が発生しやすく、追加費用・納期遅延のリスクがあります")},
    };
    return points;
}

// The sum of one tag's check deltas, a reduction limited to the tag's initial_points.
Num limited(const Json& entry, Num sum) {
    const Json& initial = member(entry, "initial_points");
    // Only a positive whole number sets a limit. An absent, decimal, zero or negative
    // initial_points leaves the sum as it is.
    if ((initial.is_number_integer() || initial.is_number_unsigned()) &&
        initial.get<std::int64_t>() > 0) {
        const double limit = static_cast<double>(initial.get<std::int64_t>());
        // Only the reducing side is limited: with initial_points 10 a sum of -15 becomes -10,
        // while +15 stays. Checks can thus take away no more than the tag's initial points.
        if (sum.value < -limit) sum.value = -limit;
    }
    return sum;
}

// A check without `when_yes` or without a delta counts as a whole zero, so it does not turn the
// sum into a decimal.
Num check_delta(const Json& check) {
    const Json& delta = member(map_or_empty(member(check, "when_yes"), "when_yes"), "score_delta");
    if (delta.is_null()) return Num{};
    return to_num(delta, QStringLiteral("score_delta"));
}

// Hands each check of the tag's adjustment entry to `visit`, which says whether the check
// counts, and returns the tag's sum of counted deltas within its initial_points; nothing when
// the tag has no entry.
template <typename Visit>
std::optional<Num> tag_adjustment(const Json& adjustments, const QString& tag, Visit visit) {
    const Json& entry = member(adjustments, tag);
    if (entry.is_null()) return std::nullopt;
    if (!entry.is_object()) throw util::Error(QStringLiteral("an adjustment entry is not a map"));
    Num sum;
    for (const auto& check : list_or_empty(member(entry, "checks"), "checks")) {
        if (!check.is_object()) throw util::Error(QStringLiteral("a check is not a map"));
        // `visit` runs before the delta is read, and its side effects stay even when it returns
        // false. Both callers rely on this call to gather their own output while the sum is built.
        if (visit(check)) sum += check_delta(check);
    }
    return limited(entry, sum);
}

// Either level may be missing or null and then yields an empty map, for which tag_adjustment finds
// no entry and no score changes.
const Json& adjustments_of(const Json& rules) {
    return map_or_empty(
        member(map_or_empty(member(rules, "negotiation_adjustments"), "negotiation_adjustments"),
               "by_tag"),
        "negotiation_adjustments.by_tag");
}

// The part of an active tag that decision support needs; the order of the vector is the order of
// the actions and checks it produces.
struct Tag {
    QString key;
    int priority = 0;
};

// Builds the actions from the playbook, the checks from the adjustments and the best score
// reachable. `flat` must already hold `unknown_items` and `uncertain_items`, since they decide
// which checks need their facts confirmed. With empty rules the actions and checks are empty and
// the best score is the bounded `score`.
Json build_decision_support(int score, const std::vector<Tag>& tags, const Json& flat,
                            const Json& rules) {
    QString role = text_or_empty(member(flat, "our_role"));
    if (role.isEmpty()) role = UNKNOWN_VALUE;
    // Compared below with each check's `related_fields`, so those must use the names of the flat
    // scoring fields, such as `urgency`, not the names of the form's answers.
    QSet<QString> unsure;
    for (const char* key : {"unknown_items", "uncertain_items"})
        for (const auto& item : list_or_empty(member(flat, key), key))
            unsure.insert(json_text_form(item));

    Json next_actions = Json::array();
    const Json& playbook = map_or_empty(
        member(map_or_empty(member(rules, "negotiation_playbook"), "negotiation_playbook"),
               "by_tag"),
        "negotiation_playbook.by_tag");
    for (const auto& tag : tags) {
        const Json& entry = member(playbook, tag.key);
        if (entry.is_null()) continue;
        if (!entry.is_object()) throw util::Error(QStringLiteral("a playbook entry is not a map"));
        const Json title = text_json(member(entry, "title"));
        const Json tag_key = s(tag.key);
        auto action = [&](Json ask, Json fallback, Json evidence, const Json& clause_targets) {
            Json a = util::json_object(7);
            a["tag"] = tag_key;
            a["title"] = title;
            a["priority"] = tag.priority;
            a["ask"] = std::move(ask);
            a["fallback"] = std::move(fallback);
            a["evidence"] = std::move(evidence);
            a["clause_targets"] = clause_targets;
            return a;
        };
        const Json& variants = map_or_empty(member(entry, "role_variants"), "role_variants");
        // An entry with role variants yields at most one action, and its `actions` list is not
        // looked at. The variant for our role wins over "common".
        if (!variants.empty()) {
            const Json* variant = nullptr;
            if (variants.contains(s(role)))
                variant = &variants[s(role)];
            else if (variants.contains("common"))
                variant = &variants["common"];
            // A variant present but null ends the search: the tag gets no action and "common" is
            // not tried instead. An empty variant has the same effect.
            if (!variant || variant->is_null()) continue;
            if (!variant->is_object())
                throw util::Error(QStringLiteral("a role variant is not a map"));
            if (variant->empty()) continue;
            const Json& common = map_or_empty(member(entry, "common"), "common");
            // Copied because the shared evidence of the entry is appended after the variant's own;
            // the rule document itself must not change. The clause targets come from the entry's
            // `common` alone.
            Json evidence = list_or_empty(member(*variant, "evidence"), "evidence");
            for (const auto& e : list_or_empty(member(common, "evidence"), "evidence"))
                evidence.push_back(e);
            Json ask = text_json(member(*variant, "ask"));
            // text_json has made `ask` a string, which get_ref needs, as it throws on another
            // type. An action without anything to ask is dropped here, unlike in the plain
            // `actions` list below, which keeps each element.
            if (ask.get_ref<const std::string&>().empty()) continue;
            next_actions.push_back(
                action(std::move(ask), text_json(member(*variant, "fallback")), std::move(evidence),
                       list_or_empty(member(common, "clause_targets"), "clause_targets")));
            continue;
        }
        for (const auto& element : list_or_empty(member(entry, "actions"), "actions")) {
            if (!element.is_object())
                throw util::Error(QStringLiteral("a playbook action is not a map"));
            next_actions.push_back(
                action(text_json(member(element, "ask")), text_json(member(element, "fallback")),
                       list_or_empty(member(element, "evidence"), "evidence"),
                       list_or_empty(member(element, "clause_targets"), "clause_targets")));
        }
    }

    Json checks = Json::array();
    const Json& adjustments = adjustments_of(rules);
    // Starts as a whole number because the engine's score is an int; the first decimal delta makes
    // the simulated score decimal.
    Num best{static_cast<double>(score), true};
    for (const auto& tag : tags) {
        // The visitor accepts each check, so this sum assumes that all of the tag's checks are
        // answered yes. It also records the check for the output while the sum is built.
        const auto sum = tag_adjustment(adjustments, tag.key, [&](const Json& check) {
            const Json& when_yes = map_or_empty(member(check, "when_yes"), "when_yes");
            bool fact_check = false;
            for (const auto& f : list_or_empty(member(check, "related_fields"), "related_fields"))
                if (unsure.contains(json_text_form(f))) fact_check = true;
            Json c = util::json_object(6);
            c["tag"] = s(tag.key);
            c["id"] = text_json(member(check, "id"));
            c["label"] = text_json(member(check, "label"));
            // The delta is shown as the rule file has it, before the tag's limit. Two checks of
            // -10 on a tag with initial_points 15 are listed as -10 each, yet lower the best score
            // by 15 only.
            c["score_delta"] = member(when_yes, "score_delta").is_null()
                                   ? Json(0)
                                   : member(when_yes, "score_delta");
            c["remove_tags"] = list_or_empty(member(when_yes, "remove_tags"), "remove_tags");
            c["needs_fact_check"] = fact_check;
            checks.push_back(std::move(c));
            return true;
        });
        // Each tag's sum is limited on its own before it is added: 62 with tag sums of -10 and -15
        // gives 37.
        if (sum) best += *sum;
    }
    best = bounded(best);
    const Json& levels = member(rules, "levels");

    Json simulation = util::json_object(3);
    simulation["original_score"] = score;
    simulation["best_possible_score"] = best.json();
    simulation["best_possible_level"] = s(level_for_score(levels, best.value));

    Json out = util::json_object(3);
    out["next_actions"] = std::move(next_actions);
    out["checks"] = std::move(checks);
    out["score_simulation"] = std::move(simulation);
    return out;
}

// The rule document for decision support and simulation; an unreadable file counts as empty.
const Json& rules_for_support(const std::shared_ptr<const RuleFileSnapshot>& snapshot) {
    static const Json empty = Json::object();
    QString problem;
    if (!snapshot->readable())
        problem = snapshot->error();
    else if (snapshot->document().is_null())
        return empty;
    else if (!snapshot->document().is_object())
        problem = QStringLiteral("the rule file is not a map");
    else
        return snapshot->document();
    // An unreadable or malformed file is reported but costs only the rule-based parts: callers go
    // on with empty rules. An empty file is taken as a deliberate lack of rules and returns above
    // without a warning.
    qCWarning(lcGateway).noquote()
        << QStringLiteral("risk_weight_rules.yaml の読み込みに失敗\n%1").arg(problem);
    return empty;
}

// Adds the deltas of the chosen checks to the score, looking only at checks of the tags in
// `tag_keys`, so an id belonging to another tag has no effect. The level follows from the new
// score alone. Tags a check removes are reported but not acted on: their own chosen checks still
// count. `score_key` and `level_key` name the first two output fields.
Json simulate(const Json& current_score, const QStringList& tag_keys, const QStringList& ids,
              const QString& rules_path, const char* score_key, const char* level_key) {
    // Must live to the end of the function, since `rules` and `adjustments` refer into its
    // document.
    const auto snapshot = load_rule_file(rules_path);
    const Json& rules = rules_for_support(snapshot);
    const Json& adjustments = adjustments_of(rules);
    const QSet<QString> wanted(ids.begin(), ids.end());
    Num total = to_num(current_score, QStringLiteral("score"));
    QStringList removed;
    for (const auto& key : tag_keys) {
        const auto sum = tag_adjustment(adjustments, key, [&](const Json& check) {
            // Ids are compared in text form, so a rule file's numeric id 3 matches "3" in the
            // list.
            if (!wanted.contains(text_or_empty(member(check, "id")))) return false;
            const Json& when_yes = map_or_empty(member(check, "when_yes"), "when_yes");
            for (const auto& t : list_or_empty(member(when_yes, "remove_tags"), "remove_tags")) {
                const QString tag = json_text_form(t);
                // Two checks may remove the same tag; it is listed once, at its first place.
                if (!removed.contains(tag)) removed << tag;
            }
            return true;
        });
        if (sum) total += *sum;
    }
    total = bounded(total);
    Json out = Json::object();
    out[score_key] = total.json();
    out[level_key] = s(level_for_score(member(rules, "levels"), total.value));
    out["removed_tags"] = str_list(removed);
    return out;
}

}  // namespace

QString tag_risk_point(const QString& tag) { return risk_points().value(tag); }

// Applies the defaults that later steps count on and passes the type answers on unchecked; one
// that is no map becomes an empty map. A `common_answers` that is no map gives the defaults
// throughout.
Json build_gateway_answers(const QString& contract_type, const QString& our_role,
                           const Json& common_answers, const Json& type_answers) {
    auto given = [](const Json& map, const char* key, const char* fallback) {
        const Json& v = member(map, key);
        // A form field left blank arrives as an empty text and is treated like a missing one.
        // Other values, booleans included, are kept as they are.
        if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) return Json(fallback);
        return v;
    };
    Json common = Json::object();
    for (const char* key :
         {"template_owner", "counterparty_power", "signing_urgency", "deal_value_band"})
        common[key] = given(common_answers, key, "unknown");
    // Silence counts as "there are unknowns": without this answer _collect_unknown_items reports
    // `general_unknown`.
    common["unknown_exists"] = given(common_answers, "unknown_exists", "yes");

    Json out = Json::object();
    out["schema_version"] = "1.0";
    out["contract_type"] = contract_type.isEmpty() ? std::string("other") : s(contract_type);
    out["our_role"] = our_role.isEmpty() ? s(UNKNOWN_VALUE) : s(our_role);
    out["common"] = common;
    out["type_specific"] = type_answers.is_object() ? type_answers : Json::object();
    // The JSON library reads a braced list of text-and-value pairs as an object, so this is
    // {"answered_by": "sales"} and not a nested list.
    out["meta"] = Json{{"answered_by", "sales"}};
    return out;
}

// Maps the form's vocabulary to the engine's. The first seven fields are set for each contract
// type; the type-specific ones follow only for "nda", "service" and "work". For "service", for
// example, the type becomes "outsourcing" and three further fields are filled. A `common` or
// `type_specific` that is neither null nor a map throws.
Json _to_engine_flat(const Json& doc) {
    const QString type = text_or_empty(member(doc, "contract_type"));
    const QString role = text_or_empty(member(doc, "our_role"));
    const Json& common = map_or_empty(member(doc, "common"), "common");
    const Json& ts = map_or_empty(member(doc, "type_specific"), "type_specific");

    Json out = util::json_object(10);
    out["contract_type"] = s(type == u"nda"       ? QStringLiteral("nda")
                             : type == u"service" ? QStringLiteral("outsourcing")
                             : type == u"work"    ? QStringLiteral("work_for_hire")
                                                  : UNKNOWN_VALUE);
    // Roles fall into two sides, the paying one and the supplying one, so "lessor" scores like
    // "client" and "lessee" like "vendor". A role in neither set counts as unknown.
    static const QSet<QString> clients = {"client", "orderer", "buyer", "lessor"};
    static const QSet<QString> vendors = {"vendor", "contractor", "seller", "lessee"};
    out["our_role"] = s(clients.contains(role)   ? QStringLiteral("client")
                        : vendors.contains(role) ? QStringLiteral("vendor")
                                                 : UNKNOWN_VALUE);
    out["term_type"] = s(UNKNOWN_VALUE);
    out["template_source"] = translated(answer(common, "template_owner"),
                                        {{"ours", "ours"}, {"theirs", "theirs"}, {"both", "ours"}});
    out["power_balance"] = translated(answer(common, "counterparty_power"),
                                      {{"ours_stronger", "we_stronger"}, {"balanced", "equal"}});
    out["urgency"] = translated(
        answer(common, "signing_urgency"),
        {{"within_3_business_days", "3days"}, {"within_1_week", "1week"}, {"no_rush", "normal"}});
    out["amount_range"] = translated(answer(common, "deal_value_band"),
                                     {{"1m_to_10m", "lt_5m"}, {"10m_to_30m", "lt_30m"}});
    if (type == u"nda") {
        out["personal_data_included"] = answer(ts, "nda_personal_data");
        out["counterparty_receivers"] = translated(answer(ts, "nda_third_party_share"),
                                                   {{"yes", "group"}, {"no", "only_entity"}});
        // The result is a list, unlike the other fields. "unknown" becomes an empty list, so
        // `confidential_kinds` is not reported among the unknown items; an unexpected value is
        // passed on untouched.
        const Json sensitive = answer(ts, "nda_highly_sensitive");
        if (sensitive == "yes")
            out["confidential_kinds"] = Json::array({"tech"});
        else if (sensitive == "no" || sensitive == "unknown")
            out["confidential_kinds"] = Json::array();
        else
            out["confidential_kinds"] = sensitive;
    } else if (type == u"service") {
        out["subcontract"] = answer(ts, "service_subcontracting");
        out["in_our_env"] = answer(ts, "service_system_access");
        out["deliverable"] = answer(ts, "service_data_handling");
    } else if (type == u"work") {
        out["acceptance"] = answer(ts, "work_acceptance_required");
        // A custom specification leaves the completion condition open: "yes" becomes "unknown",
        // and _collect_unknown_items then lists `completion_condition` although the question was
        // answered.
        out["completion_condition"] =
            translated(answer(ts, "work_custom_spec"), {{"yes", "unknown"}, {"no", "spec_ok"}});
        out["change_likelihood"] =
            translated(answer(ts, "work_on_site_or_system"), {{"yes", "sure"}, {"no", "low"}});
    }
    return out;
}

// Expects `flat` as _to_engine_flat returns it. An urgency answered "unknown" adds "urgency" to
// the list, the flat field's name and not the form's `signing_urgency`.
QStringList _collect_unknown_items(const Json& doc, const Json& flat) {
    QStringList out;
    if (member(member(doc, "common"), "unknown_exists") == "yes")
        out << QStringLiteral("general_unknown");
    for (auto it = flat.begin(); it != flat.end(); ++it) {
        // `term_type` is never asked for and gets the unknown value in each document, so listing
        // it would say nothing about the answers. Contract type and role are likewise kept out.
        if (it.key() == "contract_type" || it.key() == "our_role" || it.key() == "term_type")
            continue;
        if (it.value() == "unknown") out << q(it.key());
    }
    return out;
}

// Mirrors the shape of a normal result so readers find the usual fields, but without
// `detected_tag_details`. The null score tells "not evaluated" from a real 0; passed to
// simulate_score it throws, as null is not a number.
Json gateway_fallback_result() {
    Json out = Json::object();
    out["schema_version"] = "1.0";
    out["score"] = nullptr;
    out["level"] = "unknown";
    out["level_label"] = "判定不能";
    out["detected_tags"] = Json::array();
    out["critical_override"] = false;
    out["summary"] =
        Json{{"risk_points", Json::array({"リスク判定の実行中にエラーが発生しました"})}};
    Json support = Json::object();
    support["next_actions"] = Json::array();
    support["checks"] = Json::array();
    support["score_simulation"] = Json::object();
    out["decision_support"] = support;
    return out;
}

Json evaluate_gateway_answers(const Json& gateway_answers, const QString& rules_path) {
    try {
        if (!gateway_answers.is_object())
            throw util::Error(QStringLiteral("the gateway answers are not a JSON object"));
        Json flat = _to_engine_flat(gateway_answers);
        const QStringList unknown = _collect_unknown_items(gateway_answers, flat);
        // Stays empty, as the answers document has no place for uncertain answers; the scoring and
        // tag steps still expect the list.
        const QStringList uncertain;

        // One read of the rule file serves the whole evaluation; an unreadable file is still
        // reported by each of its three readers, as each would on its own.
        const auto snapshot = load_rule_file(rules_path);
        const ScoringEngine engine(snapshot);
        // The engine takes the two lists as arguments of their own, so they join `flat` only
        // afterwards, where the tag evaluator and build_decision_support read them.
        const int score = engine.calculate_score(flat, unknown, uncertain);

        flat["unknown_items"] = str_list(unknown);
        flat["uncertain_items"] = str_list(uncertain);
        const TagEvaluator evaluator(snapshot);
        const auto active = evaluator.evaluate_tags(flat).first;
        QStringList keys;
        std::vector<Tag> tags;
        for (const auto& t : active) {
            keys << t.key;
            tags.push_back(Tag{t.key, t.priority});
        }

        const auto level = engine.determine_level(score, keys).first;
        // The band of the score alone. The engine's level above also takes the tags into account,
        // so a difference between the two is what `critical_override` reports: a score in the
        // green band with an engine level of red gives true.
        const QString base = band_level(engine.levels(), score).value_or(QStringLiteral("green"));

        QStringList points;
        for (const auto& t : active) {
            const QString text = tag_risk_point(t.key);
            // At most five texts, taken in the evaluator's tag order; tags without a text use up
            // no place.
            if (!text.isEmpty() && points.size() < 5) points << text;
        }

        Json support = build_decision_support(score, tags, flat, rules_for_support(snapshot));

        Json details = Json::array();
        for (const auto& t : active) {
            Json d = util::json_object(3);
            d["key"] = s(t.key);
            d["label"] = s(t.label);
            d["priority"] = t.priority;
            details.push_back(d);
        }
        Json out = util::json_object(9);
        out["schema_version"] = "1.0";
        out["score"] = score;
        out["level"] = s(code(level));
        out["level_label"] = s(label(level));
        out["detected_tags"] = str_list(keys);
        out["detected_tag_details"] = std::move(details);
        out["critical_override"] = code(level) != base;
        out["summary"] = Json{{"risk_points", str_list(points)}};
        out["decision_support"] = std::move(support);
        return out;
    } catch (const std::exception& e) {
        qCCritical(lcGateway).noquote()
            << QStringLiteral("gateway evaluation failed — returning fallback result\n%1")
                   .arg(util::error_text(e));
    } catch (...) {
        // Catches what does not derive from std::exception, so that such a failure ends in the
        // fallback result too.
        qCCritical(lcGateway).noquote()
            << QStringLiteral("gateway evaluation failed — returning fallback result");
    }
    return gateway_fallback_result();
}

Json simulate_score(const Json& current_score, const QStringList& active_tag_keys,
                    const QStringList& checked_ids, const QString& rules_path) {
    return simulate(current_score, active_tag_keys, checked_ids, rules_path, "projected_score",
                    "projected_level");
}

Json calculate_confirmed_score(const Json& current_score, const QStringList& active_tag_keys,
                               const QStringList& adopted_check_ids, const QString& rules_path) {
    return simulate(current_score, active_tag_keys, adopted_check_ids, rules_path,
                    "confirmed_score", "confirmed_level");
}

}  // namespace varrow::engine
