#pragma once
// The one JSON writer of the system. Key order is insertion order (ordered_json); non-ASCII
// characters are written as they are. Two layouts: one line with ", " and ": " between items
// (JSON stored in text columns) and two-space indentation (JSON files).
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace varrow::util {

using Json = nlohmann::ordered_json;

// {"a": 1, "b": [1, 2]}
QString json_line(const Json& value);
// Indented by two spaces, one member per line.
QString json_pretty(const Json& value);
// The same text in UTF-8, for callers that store or hash the bytes.
std::string json_pretty_utf8(const Json& value);

// A JSON array of the texts, e.g. for a statement's `IN (SELECT value FROM json_each(?))`.
QString json_text_list(const QStringList& texts);

// Parses text into a Json value; throws nlohmann::json::parse_error on malformed text.
Json json_parse(const QString& text);

inline Json jstr(const QString& s) { return Json(s.toStdString()); }

// An empty object with room for `n` members. An ordered object copies its members, whole
// subtrees included, whenever it grows, so large documents are built into objects that never need to.
inline Json json_object(std::size_t n) {
    Json o = Json::object();
    o.get_ref<Json::object_t&>().reserve(n);
    return o;
}

// Appends a member the object does not have yet, without looking for it among the others first:
// for writers of large documents that know their keys are new.
template <typename V>
void json_add(Json& obj, const char* key, V&& value) {
    auto& members = static_cast<Json::object_t::Container&>(obj.get_ref<Json::object_t&>());
    members.emplace_back(key, Json(std::forward<V>(value)));
}

}  // namespace varrow::util
