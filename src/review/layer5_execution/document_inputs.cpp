/*
 * Gathers what the generated documents are built from: a case's answers, templates, the tag
 * dictionary and the negotiation choices, and also prepares output folders and file names.
 * Optional data that is absent or of the wrong type mostly turns into an empty value, whereas
 * load_template and make_output_folder throw util::Error. For a case, working_inputs chooses
 * between the payload file in its folder and the answers held in the case object; the section, tag
 * and negotiation helpers then work on the JSON they are given.
 */
#include "review/layer5_execution/document_inputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/layer3_rules/rule_file.h"
#include "intake/config.h"
#include "util/errors.h"
#include "util/safe_name.h"

namespace varrow::review {

QString layer3_rule_path(const QString& file_name) {
    return QDir(intake::data_dir()).filePath(QStringLiteral("engine/layer3_rule/") + file_name);
}

NowFunction local_clock() {
    return [] { return QDateTime::currentDateTime(); };
}

// False for null, false, zero, an empty string and an empty array or object. Strings are judged by
// length alone, so "0" and "false" are true.
bool truthy(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !value.empty();
}

const Json& member(const Json& map, const char* key) { return engine::json_member(map, key); }

QString text_of(const Json& value) { return engine::json_text_form(value); }

Json object_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }

Json list_or_empty(const Json& value) { return value.is_array() ? value : Json::array(); }

// A file that cannot be opened, broken JSON and a top level that is no object all give nothing, so
// callers cannot tell these cases apart. An empty folder is refused first, because QDir would take
// it as the current directory.
std::optional<Json> read_gateway_payload(const QString& folder) {
    if (folder.isEmpty()) return std::nullopt;
    QFile f(QDir(folder).filePath(QStringLiteral("gateway_payload.json")));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        Json payload = Json::parse(f.readAll().toStdString());
        if (!payload.is_object()) return std::nullopt;
        return payload;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

WorkingInputs working_inputs(const engine::Case& c, bool require_content) {
    WorkingInputs in;
    const std::optional<Json> payload = read_gateway_payload(c.folder_path);
    // The payload replaces the case's own fields as a whole; the two are not merged. An empty
    // payload object is still used unless require_content is set, in which case the fields below
    // serve instead.
    if (payload && (!require_content || !payload->empty())) {
        in.from_payload = true;
        in.answers = *payload;
        in.result = object_or_empty(member(*payload, "context"));
        // Tags standing beside the context are copied into it only when it has none of its own, so
        // readers of the result find them in one place.
        if (!truthy(member(in.result, "active_tags")) && truthy(member(*payload, "active_tags")))
            in.result["active_tags"] = member(*payload, "active_tags");
        return in;
    }
    in.answers = object_or_empty(c.gateway_answers);
    in.result = object_or_empty(c.gateway_result);
    return in;
}

// Tags at the top level win over those in a nested context. A result holding only {"context":
// {"active_tags": ["a"]}} gives ["a"].
Json active_tags_of(const Json& result) {
    const Json& tags = member(result, "active_tags");
    if (truthy(tags)) return list_or_empty(tags);
    if (result.is_object() && result.contains("context"))
        return list_or_empty(member(member(result, "context"), "active_tags"));
    return Json::array();
}

// Built on the first call and shared afterwards. Contract types, amounts, terms and deadlines all
// share this one flat table, so a code can carry only one label.
const QHash<QString, QString>& value_labels() {
    static const QHash<QString, QString> labels = {
        {"nda", "秘密保持契約（NDA）"},
        {"sales", "売買契約"},
        {"outsourcing", "業務委託契約"},
        {"work_for_hire", "請負契約"},
        {"lease", "賃貸借契約"},
        {"client", "発注者（委託者）"},
        {"vendor", "受託者（受託者）"},
        {"we_stronger", "当社優位"},
        {"they_stronger", "相手方優位"},
        {"equal", "対等"},
        {"lt_1m", "100万円未満"},
        {"lt_5m", "500万円未満"},
        {"lt_10m", "1000万円未満"},
        {"lt_30m", "3000万円未満"},
        {"ge_30m", "3000万円以上"},
        {"spot", "単発"},
        {"1year", "1年（自動更新あり）"},
        {"ongoing", "継続案件（期限なし）"},
        {"renewal", "自動更新"},
        {"today", "本日中（超特急）"},
        {"3days", "3日以内（至急）"},
        {"1week", "1週間程度（通常）"},
        {"no_rush", "急がない"},
        {"ours", "当社ひな形"},
        {"theirs", "相手方ひな形"},
        {"yes", "あり"},
        {"no", "なし"},
    };
    return labels;
}

// Returns the first value that is truthy and not "unknown"; null pointers are passed over, and so
// are 0 and false. With mapping on, "spot" becomes 単発, while a code without a label is returned
// unchanged.
QString first_answer(std::initializer_list<const Json*> values, bool mapped) {
    for (const Json* v : values) {
        if (!v || !truthy(*v)) continue;
        const QString text = text_of(*v);
        if (text == QLatin1String("unknown")) continue;
        return mapped ? value_labels().value(text, text) : text;
    }
    return QStringLiteral("（未入力）");
}

// Accepts two layouts: a non-empty object under the section name, which wins, or flat answers
// recognised by the marker key. In the flat case the whole answers object comes back, including
// keys that belong to other sections.
Json answers_section(const Json& answers, const char* section, const char* marker) {
    const Json& s = member(answers, section);
    if (s.is_object() && !s.empty()) return s;
    if (truthy(member(answers, marker))) return object_or_empty(answers);
    return Json::object();
}

TagDictionary load_tag_dictionary(const QString& rules_path) {
    TagDictionary out;
    const auto snapshot = engine::load_rule_file(rules_path);
    // An unreadable rules file gives an empty dictionary instead of an error, unlike an unreadable
    // template.
    if (!snapshot->readable()) return out;
    const Json& dict = member(snapshot->document(), "tag_dictionary");
    if (!dict.is_object()) return out;
    for (auto it = dict.begin(); it != dict.end(); ++it)
        out.insert(QString::fromStdString(it.key()),
                   TagDictionaryEntry{text_of(member(it.value(), "description")),
                                      text_of(member(it.value(), "recommendation"))});
    return out;
}

TemplateData TemplateData::load(const QString& template_path, const QString& default_template,
                                const QString& rules_path) {
    TemplateData d;
    d.path = template_path.isEmpty() ? layer3_rule_path(default_template) : template_path;
    d.document = load_template(d.path);
    d.dictionary = load_tag_dictionary(
        rules_path.isEmpty() ? layer3_rule_path(QStringLiteral("rules.yaml")) : rules_path);
    return d;
}

// The ids are kept twice: checked_ids preserves their order for checked_labels, and checked holds
// their text forms for the lookup in remaining.
Negotiation::Negotiation(const Json& answers) {
    const Json& n = member(member(answers, "tool_configs"), "negotiation");
    groups = list_or_empty(member(n, "groups"));
    checks = list_or_empty(member(n, "checks"));
    checked_ids = list_or_empty(member(n, "checked_ids"));
    for (const Json& id : checked_ids) checked.insert(text_of(id));
}

// Labels follow the order of checked_ids, not that of checks. An id without a matching check is
// left out, and the first match wins when several share an id.
QStringList Negotiation::checked_labels() const {
    QStringList out;
    for (const Json& id : checked_ids)
        for (const Json& check : checks)
            if (text_of(member(check, "id")) == text_of(id)) {
                out << text_of(member(check, "label"));
                break;
            }
    return out;
}

// A check is dropped when its tag is handled or its id is checked; either is enough. The pointers
// lead into checks, so they hold only while this object lives and that list stays unchanged.
QList<const Json*> Negotiation::remaining(const QSet<QString>& handled_tags) const {
    QList<const Json*> out;
    for (const Json& check : checks)
        if (!handled_tags.contains(text_of(member(check, "tag"))) &&
            !checked.contains(text_of(member(check, "id"))))
            out.append(&check);
    return out;
}

QString action_mark(qsizetype position) {
    static const QStringList marks = {QStringLiteral("①"), QStringLiteral("②"), QStringLiteral("③")};
    // Positions count from 0, and everything from the third onward gets ③.
    return marks[std::min<qsizetype>(position, 2)];
}

Json load_template(const QString& path) {
    if (!QFileInfo::exists(path))
        throw util::Error(
            QStringLiteral("テンプレートファイルがありません: %1").arg(QDir::toNativeSeparators(path)));
    const auto snapshot = engine::load_rule_file(path);
    if (!snapshot->readable())
        throw util::Error(QStringLiteral("テンプレートファイルを読み込めません: %1 (%2)")
                              .arg(QDir::toNativeSeparators(path), snapshot->error()));
    return snapshot->document();
}

void make_output_folder(const QString& folder) {
    if (QFileInfo(folder).isDir()) return;
    // Missing parent folders are created too. A plain file already holding the name fails the
    // directory test above and ends in this error.
    if (!QDir().mkpath(folder))
        throw util::Error(
            QStringLiteral("出力フォルダを作成できません: %1").arg(QDir::toNativeSeparators(folder)));
}

// Each listed character becomes one underscore, so "A/B:C" gives "A_B_C". Different names can
// therefore end up the same.
QString replace_path_characters(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("未設定");
    QString out = name;
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) out.replace(c, u'_');
    return out;
}

// Only the file name is passed through safe_file_name; the folder is used as given, separators
// included.
QString output_path(const QString& folder, const QString& file_name) {
    return QDir(folder).filePath(util::safe_file_name(file_name));
}

}  // namespace varrow::review
