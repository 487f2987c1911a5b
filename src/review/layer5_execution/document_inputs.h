#pragma once
// What the pipeline's documents share: the case's answers and result (or the gateway payload
// file that replaces them), the active tags, the value labels of the fact sheets, the tag
// dictionary of the rule file, template files and the output folder.
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "engine/core/tables.h"
#include "util/json_text.h"

namespace varrow::review {

using util::Json;

// The files of the engine's first-generation rule layer among the program's data files.
QString layer3_rule_path(const QString& file_name);

// The local time; replaced in tests.
using NowFunction = std::function<QDateTime()>;
NowFunction local_clock();

// A value as the documents test it: null, false, 0, "" and empty containers are empty.
bool truthy(const Json& value);
// A member of a mapping; null when the value is no mapping or lacks the key.
const Json& member(const Json& map, const char* key);
// The text form of a scalar ("" for null; numbers in decimal; true/false).
QString text_of(const Json& value);
// The value when it is a mapping, else an empty mapping.
Json object_or_empty(const Json& value);
// The value when it is a list, else an empty list.
Json list_or_empty(const Json& value);

// "gateway_payload.json" in the case folder as a mapping; nothing when the folder is empty, the
// file is missing, unreadable, does not parse or is not a mapping.
std::optional<Json> read_gateway_payload(const QString& folder);

struct WorkingInputs {
    Json answers = Json::object();
    Json result = Json::object();
    bool from_payload = false;
};
// The case's answers and result; a payload replaces both: the answers become the payload, the
// result its `context`, given the payload's own `active_tags` when the context has none. With
// require_content an empty payload counts as none.
WorkingInputs working_inputs(const engine::Case& c, bool require_content);

// The result's `active_tags`, or, when they are empty and the result has `context`, the
// context's.
Json active_tags_of(const Json& result);

// The labels of answer values on the fact sheets.
const QHash<QString, QString>& value_labels();

// The first of the values that is neither empty nor "unknown", as text, through the value
// labels when mapped; "（未入力）" when there is none.
QString first_answer(std::initializer_list<const Json*> values, bool mapped);

// `common` when it is a non-empty mapping; else the answers themselves when `marker` is
// non-empty in them; else an empty mapping.
Json answers_section(const Json& answers, const char* section, const char* marker);

struct TagDictionaryEntry {
    QString description;
    QString recommendation;
};
using TagDictionary = QHash<QString, TagDictionaryEntry>;
// `tag_dictionary` of the rule file; empty when the file is missing or unreadable.
TagDictionary load_tag_dictionary(const QString& rules_path);

// A document's template and the rule file's tag dictionary, read when the generator is made.
struct TemplateData {
    QString path;
    Json document;
    TagDictionary dictionary;
    // template_path / rules_path empty: the shipped file of that name in layer3_rule. Throws
    // util::Error when the template is missing or cannot be parsed; the rule file may be.
    static TemplateData load(const QString& template_path, const QString& default_template,
                             const QString& rules_path);
};

// The negotiation settings of the answers (`tool_configs` -> `negotiation`).
struct Negotiation {
    Json groups = Json::array();
    Json checks = Json::array();
    Json checked_ids = Json::array();
    QSet<QString> checked;
    explicit Negotiation(const Json& answers);
    // The labels of the checks named by `checked_ids`, in that order; ids without a check give
    // nothing.
    QStringList checked_labels() const;
    // The checks whose tag is not handled and whose id is not checked, in order.
    QList<const Json*> remaining(const QSet<QString>& handled_tags) const;
};

// "①", "②", then "③" for every later position.
QString action_mark(qsizetype position);

// A YAML template file as a tree; throws util::Error naming the file when it is missing or
// cannot be parsed.
Json load_template(const QString& path);

// Creates the folder with its parents; throws util::Error naming it.
void make_output_folder(const QString& folder);

// The case name with \ / : * ? " < > | replaced by "_" ("未設定" when empty).
QString replace_path_characters(const QString& name);

// The path of a generated document: name made safe, inside the folder.
QString output_path(const QString& folder, const QString& file_name);

}  // namespace varrow::review
