#pragma once
// The one JSON writer of the system. Key order is insertion order (ordered_json); non-ASCII
// characters are written as they are. Two layouts: one line with ", " and ": " between items
// (JSON stored in text columns) and two-space indentation (JSON files).
#include <QString>
#include <nlohmann/json.hpp>

namespace varrow::util {

using Json = nlohmann::ordered_json;

// {"a": 1, "b": [1, 2]}
QString json_line(const Json& value);
// Indented by two spaces, one member per line.
QString json_pretty(const Json& value);

// Parses text into a Json value; throws nlohmann::json::parse_error on malformed text.
Json json_parse(const QString& text);

inline Json jstr(const QString& s) { return Json(s.toStdString()); }

}  // namespace varrow::util
