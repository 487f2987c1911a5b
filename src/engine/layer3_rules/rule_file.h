#pragma once
// The gateway rule file, read once per state of the file. Scoring, tags and decision support all
// read the same YAML document; parsing it for every evaluation would dominate the cost, so the
// parsed tree is kept per path and reused while the file's modification time and size stay the
// same. YAML values keep their types: a quoted scalar is text, a plain one is resolved to null,
// boolean, whole or decimal number, else text.
#include <QString>
#include <memory>
#include <string>

#include "util/json_text.h"

namespace varrow::engine {

class CompiledCondition;
enum class UnreadablePart;

// risk_weight_rules.yaml in the engine's config folder among the program's data files.
QString default_rules_path();

// One read of the rule file.
class RuleFileSnapshot {
  public:
    // False when the file could not be opened or is not valid YAML.
    bool readable() const { return readable_; }
    // Why it could not be read ("" when readable).
    const QString& error() const { return error_; }
    // The document as read: null for an empty document; any YAML value otherwise.
    const util::Json& document() const { return document_; }

    // The compiled form of a tag condition, built on first use and kept with this snapshot.
    std::shared_ptr<const CompiledCondition> condition(const QString& when,
                                                       UnreadablePart mode) const;

    static std::shared_ptr<const RuleFileSnapshot> unreadable(const QString& error);
    static std::shared_ptr<const RuleFileSnapshot> parsed(util::Json document);

    ~RuleFileSnapshot();

  private:
    RuleFileSnapshot() = default;
    struct Conditions;
    bool readable_ = false;
    QString error_;
    util::Json document_;
    std::unique_ptr<Conditions> conditions_;
};

// The rule file at `path` (the default path when empty), from the cache while the file is
// unchanged. Never throws: a file that cannot be read, is not valid YAML or exceeds the YAML
// limits (util/yaml_file.h) gives an unreadable snapshot.
std::shared_ptr<const RuleFileSnapshot> load_rule_file(const QString& path = {});

// Tests and the benchmark: drop every cached snapshot.
void clear_rule_file_cache();

// A line written straight to standard output, for the loaders' own "[WARN] ..." lines.
void print_console_line(const QString& line);

// Helpers shared by the readers of the document.
// The text form of a scalar: texts as they are, numbers in decimal, booleans as true/false,
// null as "". Containers give their JSON text.
QString json_text_form(const util::Json& value);
// A number (whole or decimal, not a boolean).
bool json_is_number(const util::Json& value);
// A member of a map; null when the value is no map or lacks the key.
const util::Json& json_member(const util::Json& map, const std::string& key);
// A map where the document may leave the key out: null gives an empty map, any other kind throws
// util::Error naming `what`.
const util::Json& json_map_or_empty(const util::Json& value, const QString& what);
// The same for lists.
const util::Json& json_list_or_empty(const util::Json& value, const QString& what);

}  // namespace varrow::engine
