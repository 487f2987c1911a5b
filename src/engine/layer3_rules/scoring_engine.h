#pragma once
// The 0-100 risk score and its level: points per answer from the rule file's `scoring` map,
// penalties for unknown and uncertain items, level bands, and the raise of the level by
// critical tags. A built-in rule set stands in when the rule file cannot be read.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/gateway_enums.h"
#include "util/json_text.h"

namespace varrow::engine {

class RuleFileSnapshot;

// green < yellow < orange < red; any other name ranks as green.
int level_rank(const QString& name);

// The rule set used in place of an unreadable rule file.
const util::Json& builtin_scoring_rules();

// Whether the four built-in critical levels of the gateway apply before the file's own.
enum class CriticalDefaults { BUILT_IN, NONE };

class ScoringEngine {
  public:
    // Reads the rule file (the default path when none is given). A file that cannot be opened
    // or parsed brings in the built-in rules with one "[WARN] Failed to load YAML: ..." line;
    // an empty document or one that is not a map throws util::Error.
    explicit ScoringEngine(const std::optional<QString>& rules_path = std::nullopt);
    // From a snapshot already read; an unreadable file prints its line all the same.
    explicit ScoringEngine(const std::shared_ptr<const RuleFileSnapshot>& snapshot,
                           CriticalDefaults defaults = CriticalDefaults::BUILT_IN);

    const util::Json& rules() const { return *rules_; }
    const util::Json& scoring() const { return *scoring_; }
    const util::Json& levels() const { return *levels_; }
    // The level a tag forces at least; "" for a tag without one.
    QString critical_level(const QString& tag) const;

    // Throws util::Error when points, penalties or bounds in the rules are not numbers.
    int calculate_score(const util::Json& answers, const QStringList& unknown_items,
                        const QStringList& uncertain_items) const;

    // The final level and its band (an empty map without bands). Throws util::Error on a band
    // without `min`/`max` or a matched band without `name`.
    std::pair<RiskLevel, util::Json> determine_level(int score,
                                                     const QStringList& active_tags = {}) const;

  private:
    void init(const std::shared_ptr<const RuleFileSnapshot>& snapshot, CriticalDefaults defaults);
    // Views into the snapshot (kept alive here) or the built-in rules; never copied.
    std::shared_ptr<const RuleFileSnapshot> snapshot_;
    const util::Json* rules_ = nullptr;
    const util::Json* scoring_ = nullptr;
    const util::Json* levels_ = nullptr;
    std::vector<std::pair<QString, QString>> critical_levels_;  // few entries: a list is enough
};

}  // namespace varrow::engine
