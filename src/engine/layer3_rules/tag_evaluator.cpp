/*
 * Turns the red-flag rules of a loaded rule file into tags for one set of answers. Construction
 * checks the shape of the document and keeps pointers to the rule list inside the shared snapshot.
 * Evaluation then walks that list, gets each text condition from the snapshot, matches it against
 * the answers and records a trace, plus a tag where the rule holds. Evaluating changes no member
 * of the evaluator, so one instance can serve many answer maps.
 */
#include "engine/layer3_rules/tag_evaluator.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "engine/layer3_rules/rule_file.h"
#include "engine/layer3_rules/tag_condition.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcTags, "engine.layer3_rules.tag_evaluator")

namespace varrow::engine {

using util::Json;

// Null counts as 0 and finite decimals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Text
// is trimmed first, so " +7 " gives 7. Booleans, lists, maps, NaN and infinities fall through to
// the throw.
int rule_whole_number(const Json& value, const QString& what) {
    if (value.is_null()) return 0;
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<int>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d)) return static_cast<int>(std::trunc(d));
    }
    if (value.is_string()) {
        static const QRegularExpression re(QStringLiteral("^[-+]?[0-9]+$"));
        const QString text = trim_blanks(QString::fromStdString(value.get<std::string>()));
        bool ok = false;
        const int v = text.toInt(&ok);
        // Both checks are needed: the pattern admits only an optional sign and digits, while `ok`
        // rejects numbers too big for an int, such as "99999999999".
        if (re.match(text).hasMatch() && ok) return v;
    }
    throw util::Error(
        QStringLiteral("%1 is not a whole number: %2").arg(what, json_text_form(value)));
}

TagEvaluator::TagEvaluator(const std::optional<QString>& rules_path) {
    init(load_rule_file(rules_path.value_or(QString())));
}

TagEvaluator::TagEvaluator(const std::shared_ptr<const RuleFileSnapshot>& snapshot,
                           UnreadablePart parts)
    : parts_(parts) {
    init(snapshot);
}

// `rules_` and `red_flag_rules_` are plain pointers, so `snapshot_` must be held as long as they
// are used. They start at static empty values, which keeps them valid on every early return.
void TagEvaluator::init(const std::shared_ptr<const RuleFileSnapshot>& snapshot) {
    static const Json no_rules = Json::object();
    static const Json no_list = Json::array();
    snapshot_ = snapshot;
    rules_ = &no_rules;
    red_flag_rules_ = &no_list;
    // An unreadable file only warns and leaves no rules, whereas a readable one of the wrong shape
    // throws further down.
    if (!snapshot->readable()) {
        print_console_line(
            QStringLiteral("[WARN] TagEvaluator: Failed to load YAML: %1, using empty rules")
                .arg(snapshot->error()));
        return;
    }
    rules_ = &snapshot->document();
    if (rules_->is_null()) throw util::Error(QStringLiteral("the rule file is empty"));
    if (!rules_->is_object()) throw util::Error(QStringLiteral("the rule file is not a map"));
    const Json& flags = json_member(*rules_, "derived_flags");
    if (flags.is_null()) return;
    if (!flags.is_object()) throw util::Error(QStringLiteral("derived_flags must be a map"));
    const Json& list = json_member(flags, "red_flag_rules");
    if (list.is_null()) return;
    if (!list.is_array()) throw util::Error(QStringLiteral("red_flag_rules must be a list"));
    red_flag_rules_ = &list;
}

std::pair<std::vector<ActiveTag>, std::vector<RuleTrace>> TagEvaluator::evaluate_tags(
    const Json& answers) const {
    std::vector<ActiveTag> tags;
    std::vector<RuleTrace> traces;
    for (const auto& rule : *red_flag_rules_) {
        if (!rule.is_object())
            throw util::Error(QStringLiteral("a red_flag_rules entry is not a map"));
        const Json& when_value = json_member(rule, "when");
        const QString when = when_value.is_structured() ? json_text_form(when_value)
                                                        : trim_blanks(json_text_form(when_value));
        const QString tag = json_text_form(json_member(rule, "tag"));
        const Json& label_value = json_member(rule, "label");
        const QString label = label_value.is_null() ? tag : json_text_form(label_value);
        const int priority = rule_priority(json_member(rule, "priority"));
        // A rule skipped here leaves no trace either.
        if (when.isEmpty() || tag.isEmpty()) continue;

        bool matched = false;
        // A list or map as condition is never compiled; `matched` stays false, but the rule still
        // gets its trace.
        if (when_value.is_structured()) {
            qCWarning(lcTags).noquote()
                << QStringLiteral(
                       "tag rule RF-%1: the condition is not a text; the rule raises "
                       "no tag: %2")
                       .arg(tag, when);
        } else {
            // The warnings below come with every evaluation, not once at load.
            const auto condition = snapshot_->condition(when, parts_);
            if (!condition->valid())
                qCWarning(lcTags).noquote()
                    << QStringLiteral(
                           "tag rule RF-%1: the condition cannot be read (%2); the "
                           "rule raises no tag: %3")
                           .arg(tag, condition->error(), when);
            else if (!condition->unreadable_part().isEmpty())
                qCWarning(lcTags).noquote()
                    << QStringLiteral(
                           "tag rule RF-%1: a part of the condition cannot be read "
                           "(%2) and counts as false: %3")
                           .arg(tag, condition->unreadable_part(), when);
            // Also runs for an invalid condition, relying on `matches` being false for it.
            matched = condition->matches(answers);
        }
        RuleTrace trace;
        trace.rule_id = QStringLiteral("RF-") + tag;
        trace.when = when;
        trace.matched = matched;
        // The double braces make an object with one key; single braces would give a two-element
        // array.
        trace.effects = matched ? Json{{"add_tag", tag.toStdString()}} : Json::object();
        traces.push_back(std::move(trace));
        if (matched) tags.push_back(ActiveTag{tag, label, priority});
    }
    // Highest priority first; stability keeps file order among equals, so priorities 1, 5, 5 come
    // out as second, third, first rule. Traces stay in file order.
    std::stable_sort(tags.begin(), tags.end(), [](const ActiveTag& a, const ActiveTag& b) {
        return a.priority > b.priority;
    });
    return {std::move(tags), std::move(traces)};
}

}  // namespace varrow::engine
