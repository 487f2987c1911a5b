/*
 * Adds up a risk score from an answer map and turns it into a risk level, reading points,
 * penalties and bands through pointers into a parsed rule document. Both constructors end in init,
 * which picks the snapshot's document or the built-in rules and resolves the parts that the two
 * calculations share. calculate_score sums points, adds capped penalties and clamps; its result is
 * meant to go into determine_level, which finds the band and lets active tags raise it. Malformed
 * rules surface as util::Error, some during construction and others only when a calculation
 * reaches the bad value.
 */
#include "engine/layer3_rules/scoring_engine.h"

#include <algorithm>
#include <cmath>

#include "engine/layer3_rules/rule_file.h"
#include "util/errors.h"

namespace varrow::engine {

using util::Json;

namespace {

std::string s(const QString& q) { return q.toStdString(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Starting from Json::object() keeps an empty list a map instead of null, which the readers tell
// apart.
Json points(std::initializer_list<std::pair<const char*, int>> entries) {
    Json out = Json::object();
    for (const auto& [k, v] : entries) out[k] = v;
    return out;
}

// Has the same shape as the rule file, so init reads it through the same code. Each point map here
// carries `unknown`, so an unlisted answer still costs something: an unexpected urgency text adds
// 8.
Json make_builtin() {
    Json base = Json::object();
    base["template_source"] = points({{"ours", 0}, {"theirs", 22}, {"unknown", 10}});
    base["power_balance"] =
        points({{"we_stronger", 0}, {"equal", 6}, {"they_stronger", 16}, {"unknown", 10}});
    base["urgency"] =
        points({{"normal", 0}, {"1week", 6}, {"3days", 12}, {"today", 18}, {"unknown", 8}});
    base["amount_range"] =
        points({{"lt_1m", 0}, {"lt_5m", 4}, {"lt_30m", 8}, {"ge_30m", 14}, {"unknown", 6}});
    base["term_type"] = points({{"one_off", 0}, {"ongoing", 6}, {"renewal", 8}, {"unknown", 4}});

    // Indexing a null Json with a key turns it into a map, so the type level needs no setup of its
    // own. A contract type without an entry here adds no type points.
    Json type = Json::object();
    type["nda"]["personal_data_included"] = points({{"yes", 14}, {"no", 0}, {"unknown", 8}});
    type["nda"]["counterparty_receivers"] =
        points({{"only_entity", 0}, {"group", 8}, {"vendors", 10}, {"unknown", 6}});
    type["outsourcing"]["deliverable"] = points({{"yes", 6}, {"no", 0}, {"unknown", 4}});
    type["outsourcing"]["subcontract"] = points({{"yes", 14}, {"no", 0}, {"unknown", 6}});
    type["outsourcing"]["in_our_env"] = points({{"yes", 16}, {"no", 0}, {"unknown", 8}});
    type["work_for_hire"]["completion_condition"] =
        points({{"spec_ok", 0}, {"test_pass", 2}, {"signoff", 2}, {"unknown", 18}});
    type["work_for_hire"]["acceptance"] = points({{"yes", 0}, {"no", 14}, {"unknown", 10}});
    type["work_for_hire"]["change_likelihood"] =
        points({{"low", 0}, {"maybe", 6}, {"sure", 12}, {"unknown", 8}});

    Json scoring = Json::object();
    scoring["base_points"] = base;
    scoring["type_points"] = type;
    // The caps are reached at three unknown items (3 * 6 = 18) and four uncertain ones (4 * 3 =
    // 12).
    scoring["unknown_bonus"] = Json{{"per_item", 6}, {"cap", 18}};
    scoring["uncertain_bonus"] = Json{{"per_item", 3}, {"cap", 12}};
    // The raw sum can pass 100: the dearest base answers give 22 + 16 + 18 + 14 + 8 = 78, and
    // work_for_hire can add 18 + 14 + 12 = 44.
    scoring["clamp"] = Json{{"min", 0}, {"max", 100}};

    Json levels = Json::array();
    auto band = [&](const char* name, int min, int max, const char* sev, const char* tone) {
        Json b = Json::object();
        b["name"] = name;
        b["min"] = min;
        b["max"] = max;
        b["alert_severity"] = sev;
        b["approval_tone"] = tone;
        levels.push_back(b);
    };
    // Both ends are inclusive and scores are whole numbers, so 24 and 25 are neighbours and 0 to
    // 100 is covered without a gap.
    band("green", 0, 24, "low", "light");
    band("yellow", 25, 49, "medium", "normal");
    band("orange", 50, 74, "high", "firm");
    band("red", 75, 100, "critical", "strict");

    // Repeats the critical levels that init sets for BUILT_IN, so with these rules the four tags
    // have their levels under CriticalDefaults::NONE as well.
    Json flags = Json::array();
    for (const auto& [tag, lvl] :
         {std::pair{"acceptance_definition", "orange"}, std::pair{"subcontract_control", "yellow"},
          std::pair{"access_control", "yellow"}, std::pair{"data_handling", "yellow"}})
        flags.push_back(Json{{"tag", tag}, {"critical_level", lvl}});

    Json rules = Json::object();
    rules["scoring"] = scoring;
    rules["levels"] = levels;
    rules["derived_flags"] = Json{{"red_flag_rules", flags}};
    return rules;
}

// Text such as "6" is refused, not converted; `what` names the place in the rules for the message.
double number(const Json& v, const QString& what) {
    if (!json_is_number(v))
        throw util::Error(QStringLiteral("%1 is not a number: %2").arg(what, json_text_form(v)));
    return v.get<double>();
}

// The fallback covers a missing key or a value that is no map. A key that is present but null
// reaches number and throws, which is why contains is asked in addition to json_member.
double number_or(const Json& map, const char* key, double fallback, const QString& what) {
    const Json& v = json_member(map, key);
    if (map.is_object() && map.contains(key)) return number(v, what + u'.' + q(key));
    return fallback;
}

// Points of one answer text in a point map: the text's entry, else `unknown`, else 0.
double points_for(const Json& point_map, const QString& field, const QString& text) {
    // A null point map counts as empty and yields 0; any other non-map throws.
    const Json& map = json_map_or_empty(point_map, QStringLiteral("points of %1").arg(field));
    const std::string key = s(text);
    // Indexing a const Json with a missing key is undefined, so contains has to come first.
    if (map.contains(key)) return number(map[key], QStringLiteral("points of %1").arg(field));
    if (map.contains("unknown"))
        return number(map["unknown"], QStringLiteral("points of %1").arg(field));
    return 0.0;
}

// A missing answer is looked up as UNKNOWN_VALUE. One that is present but null becomes "", and a
// boolean becomes "true" or "false", so neither matches a "yes" entry; without an entry of their
// own they fall to `unknown`.
QString answer_text(const Json& answers, const std::string& field) {
    if (!answers.is_object() || !answers.contains(field)) return UNKNOWN_VALUE;
    return json_text_form(answers[field]);
}

}  // namespace

// Zero is the lowest rank, so an unrecognised critical level never wins the strict comparison in
// determine_level.
int level_rank(const QString& name) {
    const auto level = from_code<RiskLevel>(name);
    return level ? rank(*level) : 0;
}

// Built once on first use and kept until the program ends, so engines may hold pointers into it.
const Json& builtin_scoring_rules() {
    static const Json rules = make_builtin();
    return rules;
}

ScoringEngine::ScoringEngine(const std::optional<QString>& rules_path) {
    init(load_rule_file(rules_path.value_or(QString())), CriticalDefaults::BUILT_IN);
}

ScoringEngine::ScoringEngine(const std::shared_ptr<const RuleFileSnapshot>& snapshot,
                             CriticalDefaults defaults) {
    init(snapshot, defaults);
}

void ScoringEngine::init(const std::shared_ptr<const RuleFileSnapshot>& snapshot,
                         CriticalDefaults defaults) {
    // Static because levels_ keeps pointing at it after init returns.
    static const Json no_levels = Json::array();
    // Held before any pointer into the document is taken; otherwise the tree could be freed once
    // the caller drops its snapshot.
    snapshot_ = snapshot;
    if (!snapshot->readable()) {
        print_console_line(QStringLiteral("[WARN] Failed to load YAML: %1, using defaults")
                               .arg(snapshot->error()));
        rules_ = &builtin_scoring_rules();
    } else {
        rules_ = &snapshot->document();
        if (rules_->is_null()) throw util::Error(QStringLiteral("the rule file is empty"));
        if (!rules_->is_object()) throw util::Error(QStringLiteral("the rule file is not a map"));
    }
    // Without a `scoring` map no answer earns points, and penalties and clamp use the fallbacks in
    // calculate_score.
    scoring_ = &json_map_or_empty(json_member(*rules_, "scoring"), QStringLiteral("scoring"));
    const Json& levels = json_member(*rules_, "levels");
    // Only the list itself is checked here; its bands are checked when determine_level walks them.
    if (!levels.is_null() && !levels.is_array())
        throw util::Error(QStringLiteral("levels must be a list"));
    levels_ = levels.is_null() ? &no_levels : &levels;

    // The defaults go in first so that entries of the file can replace them.
    critical_levels_.clear();
    if (defaults == CriticalDefaults::BUILT_IN)
        critical_levels_ = {{QStringLiteral("acceptance_definition"), QStringLiteral("orange")},
                            {QStringLiteral("subcontract_control"), QStringLiteral("yellow")},
                            {QStringLiteral("access_control"), QStringLiteral("yellow")},
                            {QStringLiteral("data_handling"), QStringLiteral("yellow")}};
    const Json& flags =
        json_map_or_empty(json_member(*rules_, "derived_flags"), QStringLiteral("derived_flags"));
    const Json& list = json_member(flags, "red_flag_rules");
    if (list.is_null()) return;
    if (!list.is_array()) throw util::Error(QStringLiteral("red_flag_rules must be a list"));
    for (const auto& rule : list) {
        if (!rule.is_object())
            throw util::Error(QStringLiteral("a red_flag_rules entry is not a map"));
        const QString tag = json_text_form(json_member(rule, "tag"));
        const QString level = json_text_form(json_member(rule, "critical_level"));
        // An entry lacking its tag or level is skipped, while one that is no map throws.
        if (tag.isEmpty() || level.isEmpty()) continue;
        // Keeps one entry per tag, the last one winning. The file can lower a default as well as
        // raise it: acceptance_definition with yellow replaces orange.
        auto it = std::find_if(critical_levels_.begin(), critical_levels_.end(),
                               [&](const auto& e) { return e.first == tag; });
        if (it != critical_levels_.end())
            it->second = level;
        else
            critical_levels_.emplace_back(tag, level);
    }
}

QString ScoringEngine::critical_level(const QString& tag) const {
    for (const auto& [t, level] : critical_levels_)
        if (t == tag) return level;
    return {};
}

// Sums in double so that decimal points add up before the single cut at the end. With the built-in
// rules, theirs 22, equal 6, 3days 12, lt_5m 4 and ongoing 6 make 50; one unknown item (6) and two
// uncertain ones (6) make 62, before any type points.
int ScoringEngine::calculate_score(const Json& answers, const QStringList& unknown_items,
                                   const QStringList& uncertain_items) const {
    double total = 0.0;
    const Json& base =
        json_map_or_empty(json_member(*scoring_, "base_points"), QStringLiteral("base_points"));
    // Runs over the fields of the rules, not of the answers: an answer without a rule costs
    // nothing, while a rule without an answer is charged as unknown.
    for (auto it = base.begin(); it != base.end(); ++it)
        total += points_for(it.value(), q(it.key()), answer_text(answers, it.key()));

    const Json& types =
        json_map_or_empty(json_member(*scoring_, "type_points"), QStringLiteral("type_points"));
    const std::string type = s(answer_text(answers, "contract_type"));
    if (types.contains(type)) {
        const Json& fields =
            json_map_or_empty(types[type], QStringLiteral("type_points.") + q(type));
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString field = q(it.key());
            // The suffix marks a list answer: the rule key topics_contains reads the answer topics
            // and adds points per item.
            if (!field.endsWith(QStringLiteral("_contains"))) {
                total += points_for(it.value(), field, answer_text(answers, it.key()));
                continue;
            }
            const std::string list_field = s(QString(field).remove(QStringLiteral("_contains")));
            // Unlike a single answer, a missing list costs nothing.
            if (!answers.is_object() || !answers.contains(list_field)) continue;
            const Json& items = answers[list_field];
            if (!items.is_array()) continue;
            const Json& map =
                json_map_or_empty(it.value(), QStringLiteral("points of %1").arg(field));
            // Items without an entry add nothing, as `unknown` is not consulted here, and a
            // repeated item counts each time.
            for (const auto& item : items) {
                const std::string key = s(json_text_form(item));
                if (map.contains(key))
                    total += number(map[key], QStringLiteral("points of %1").arg(field));
            }
        }
    }

    const Json& ub = json_member(*scoring_, "unknown_bonus");
    const double u_per = number_or(ub, "per_item", 6, QStringLiteral("unknown_bonus"));
    const double u_cap = number_or(ub, "cap", 18, QStringLiteral("unknown_bonus"));
    // Two unknown items at 6 add 12; five would add 30 and are held at 18.
    total += std::min(unknown_items.size() * u_per, u_cap);
    const Json& cb = json_member(*scoring_, "uncertain_bonus");
    const double c_per = number_or(cb, "per_item", 3, QStringLiteral("uncertain_bonus"));
    const double c_cap = number_or(cb, "cap", 12, QStringLiteral("uncertain_bonus"));
    total += std::min(uncertain_items.size() * c_per, c_cap);

    const Json& clamp = json_member(*scoring_, "clamp");
    const double lo = number_or(clamp, "min", 0, QStringLiteral("clamp"));
    const double hi = number_or(clamp, "max", 100, QStringLiteral("clamp"));
    // The lower bound is applied last, so min wins if the rules set it above max.
    total = std::max(lo, std::min(hi, total));
    // Cutting the fraction keeps scores between whole bands: 24.9 becomes 24 and stays green,
    // where 24.9 itself would fit neither 0-24 nor 25-49.
    return static_cast<int>(std::trunc(total));
}

std::pair<RiskLevel, Json> ScoringEngine::determine_level(int score,
                                                          const QStringList& active_tags) const {
    Json base_band = Json::object();
    QString base_name = QStringLiteral("green");
    bool found = false;
    // The first band holding the score wins where bands overlap, and bands after it are not
    // checked.
    for (const auto& band : *levels_) {
        if (!band.is_object()) throw util::Error(QStringLiteral("a level band is not a map"));
        if (!band.contains("min") || !band.contains("max"))
            throw util::Error(QStringLiteral("a level band lacks min or max"));
        const double lo = number(band["min"], QStringLiteral("band min"));
        const double hi = number(band["max"], QStringLiteral("band max"));
        if (lo <= score && score <= hi) {
            if (!band.contains("name"))
                throw util::Error(QStringLiteral("a level band lacks name"));
            base_band = band;
            base_name = json_text_form(band["name"]);
            found = true;
            break;
        }
    }
    // A score outside all bands takes the last one, even if it lies below the first.
    if (!found && !levels_->empty()) {
        base_band = levels_->back();
        if (!base_band.is_object()) throw util::Error(QStringLiteral("a level band is not a map"));
        base_name = base_band.contains("name") ? json_text_form(base_band["name"])
                                               : QStringLiteral("green");
    }

    // Tags can only raise the level, and the highest rank wins whatever their order. A score of 30
    // is yellow; acceptance_definition lifts it to orange, while data_handling (yellow) changes
    // nothing.
    QString name = base_name;
    for (const auto& tag : active_tags) {
        const QString critical = critical_level(tag);
        if (!critical.isEmpty() && level_rank(critical) > level_rank(name)) name = critical;
    }

    // A raised level brings the band of that name along. If the list has none, the band of the
    // score is returned beside the higher level.
    Json band = base_band;
    if (name != base_name) {
        for (const auto& b : *levels_)
            if (b.is_object() && b.contains("name") && json_text_form(b["name"]) == name) {
                band = b;
                break;
            }
    }
    // A band name that is no known level gives GREEN, but the band itself is returned as written.
    return {from_code_or<RiskLevel>(name, RiskLevel::GREEN), band};
}

}  // namespace varrow::engine
