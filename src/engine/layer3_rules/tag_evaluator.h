#pragma once
// Risk tags from the rule file's `derived_flags.red_flag_rules`: each rule raises its tag when
// its condition holds for the answers. The tags come back highest priority first, with a trace
// of every rule evaluated.
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/domain_models.h"
#include "engine/layer3_rules/tag_condition.h"
#include "util/json_text.h"

namespace varrow::engine {

class RuleFileSnapshot;

class TagEvaluator {
  public:
    // Reads the rule file (the default path when none is given). A file that cannot be opened
    // or parsed leaves no rules, with one "[WARN] TagEvaluator: ..." line; an empty document or
    // one that is not a map throws util::Error.
    explicit TagEvaluator(const std::optional<QString>& rules_path = std::nullopt);
    // From a snapshot already read; an unreadable file prints its line all the same.
    explicit TagEvaluator(const std::shared_ptr<const RuleFileSnapshot>& snapshot,
                          UnreadablePart parts = UnreadablePart::REFUSES_WHOLE);

    const util::Json& rules() const { return *rules_; }
    const util::Json& red_flag_rules() const { return *red_flag_rules_; }

    // Throws util::Error on a rule entry that is not a map or a priority that is not a whole
    // number. A condition that does not read logs one warning and raises no tag.
    std::pair<std::vector<ActiveTag>, std::vector<RuleTrace>> evaluate_tags(
        const util::Json& answers) const;

  private:
    void init(const std::shared_ptr<const RuleFileSnapshot>& snapshot);
    std::shared_ptr<const RuleFileSnapshot> snapshot_;
    UnreadablePart parts_ = UnreadablePart::REFUSES_WHOLE;
    // Views into the snapshot kept alive above.
    const util::Json* rules_ = nullptr;
    const util::Json* red_flag_rules_ = nullptr;
};

// A whole number of a rule (priority, weight): null is 0, whole numbers as they are, decimals
// truncated, texts that spell a whole number; anything else throws util::Error naming `what`.
int rule_whole_number(const util::Json& value, const QString& what);
inline int rule_priority(const util::Json& value) {
    return rule_whole_number(value, QStringLiteral("priority"));
}

}  // namespace varrow::engine
