/*
 * Loads the masking policy from YAML and turns it into typed settings. A policy that cannot be
 * loaded becomes an empty mapping, so the reader after it needs no error path of its own. Each
 * setting is checked separately, so one bad value does not disturb the others. Only the
 * performance tunings report a bad value through the callback.
 */
#include "review/layer5_execution/masking_engine/policy.h"

#include <QDir>
#include <cmath>

#include "engine/layer3_rules/rule_file.h"
#include "util/errors.h"

namespace varrow::review {

using util::Json;

namespace {

const Json& member(const Json& map, const char* key) { return engine::json_member(map, key); }

// A whole number: an integer, or a decimal without a fractional part.
std::optional<long long> whole_number(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies just under 2^53 (about 9.007e15), up to which a double holds every whole
        // number exactly, and it keeps the cast in range. 300.0 gives 300; 300.5 gives nothing.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return static_cast<long long>(d);
    }
    return std::nullopt;
}

// Null, empty text and zero, also written 0.0, count as not set, so a tuning with such a value
// takes its default without a warning.
bool unset(const Json& v) {
    if (v.is_null()) return true;
    if (v.is_string() && v.get<std::string>().empty()) return true;
    const auto n = whole_number(v);
    return n && *n == 0;
}

int tuning(const Json& performance, const char* key, int fallback, int minimum,
           const std::function<void(const QString&)>& warn) {
    const Json& v = member(performance, key);
    if (unset(v)) return fallback;
    const auto n = whole_number(v);
    // The upper bound keeps the cast to int in range. A chunk size of -5 or a quoted "200" fails
    // here and gives the warning and the default.
    if (n && *n >= minimum && *n <= 1'000'000'000) return static_cast<int>(*n);
    // An empty std::function throws when called, so a caller may pass none.
    if (warn)
        warn(QStringLiteral("WARNING: policy performance.%1 must be a whole number of at least %2; "
                            "using %3")
                 .arg(QString::fromLatin1(key))
                 .arg(minimum)
                 .arg(fallback));
    return fallback;
}

QString text_or(const Json& v, const QString& fallback) {
    // Empty text is still text and replaces the fallback; a number or a boolean does not.
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return fallback;
}

}  // namespace

Json load_policy(const QString& path) {
    try {
        // Thrown inside the try so that this case is printed by the same handler as the reader's
        // errors.
        if (path.isEmpty()) throw util::Error(QStringLiteral("no policy file given"));
        // The bounded, typed YAML reader of the rule files; a quoted scalar stays text.
        const auto snapshot = engine::load_rule_file(path);
        if (!snapshot->readable()) throw util::Error(snapshot->error());
        const Json& doc = snapshot->document();
        // An empty file is no error, so nothing is printed for it.
        if (doc.is_null()) return Json::object();
        if (!doc.is_object()) throw util::Error(QStringLiteral("the top level is not a mapping"));
        // Returned as a copy, because doc refers to data held through the snapshot pointer, which
        // goes out of scope here.
        return doc;
    } catch (const std::exception& e) {
        engine::print_console_line(
            QStringLiteral("Error loading policy from %1: %2").arg(path, util::error_text(e)));
        return Json::object();
    }
}

MaskingSettings read_masking_settings(const Json& policy,
                                      const std::function<void(const QString&)>& warn) {
    MaskingSettings s;
    const Json& entities = member(policy, "entities");
    if (entities.is_array()) {
        for (const Json& e : entities) {
            if (!e.is_object()) continue;
            const QString name = engine::json_text_form(member(e, "name"));
            const auto priority = whole_number(member(e, "priority"));
            // A missing or fractional priority becomes 0, and 5000000 is cut to 1000000. When a
            // name comes twice, the later entry replaces the earlier one.
            s.priorities.insert(name, priority ? static_cast<int>(std::clamp<long long>(
                                                     *priority, -1'000'000, 1'000'000))
                                               : 0);
        }
    }
    const Json& dict_dir = member(policy, "dict_dir");
    // A relative folder is resolved against the working directory now, so changing that directory
    // later does not move it.
    if (dict_dir.is_string() && !dict_dir.get<std::string>().empty())
        s.dict_dir = QDir::current().absoluteFilePath(
            QString::fromStdString(dict_dir.get<std::string>()));

    const Json& performance = member(policy, "performance");
    // These defaults repeat the initial values in MaskingSettings; change both together.
    s.chunk_size = tuning(performance, "nlp_chunk_size", 15000, 1, warn);
    s.chunk_overlap = tuning(performance, "nlp_chunk_overlap", 300, 0, warn);
    s.fast_threshold = tuning(performance, "fast_threshold_chars", 400000, 1, warn);
    const Json& force = member(performance, "force_fast");
    // Accepts a boolean, a whole number other than 0, or any text that is not empty, whatever it
    // says. Anything else, such as null or 0.5, gives false.
    s.force_fast = force.is_boolean() ? force.get<bool>()
                   : whole_number(force) ? *whole_number(force) != 0
                                         : (force.is_string() && !force.get<std::string>().empty());

    const Json& terms = member(member(member(policy, "global"), "allowlist"), "terms");
    if (terms.is_array()) {
        for (const Json& t : terms)
            if (!t.is_null()) s.allow_terms.append(engine::json_text_form(t));
    }

    const Json& output = member(policy, "output");
    s.mode = text_or(member(output, "mode"), s.mode);
    // Out of range values are clamped without a warning: -1 becomes 0 and 20000 becomes 10000.
    // Unlike in the tunings, 0 is taken as a real value.
    if (const auto n = whole_number(member(output, "black_min_len")))
        s.black_min_len = static_cast<int>(std::clamp<long long>(*n, 0, 10000));
    if (member(output, "label_format").is_object()) s.label_format = member(output, "label_format");

    s.granularity = text_or(member(member(policy, "address"), "granularity"), s.granularity);
    const Json& threshold = member(member(policy, "review"), "threshold");
    // A whole number is accepted too, but a quoted one is text and leaves the default.
    if (threshold.is_number() && !threshold.is_boolean())
        s.review_threshold = threshold.get<double>();
    return s;
}

}  // namespace varrow::review
