/*
 * Converts between nlohmann JSON values and text. The one-line layout is built by a recursive
 * writer, because dump offers no single-line form with a space after commas and colons; the
 * indented layout is dump itself. Both replace invalid UTF-8 with U+FFFD instead of throwing.
 */
#include "util/json_text.h"

namespace varrow::util {

namespace {
void write_line(const Json& v, std::string& out) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            // Dumping the key as a JSON string gives it quotes and escapes.
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            write_line(it.value(), out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            write_line(item, out);
        }
        out += ']';
    } else {
        // Only values without children get here, so dump's own spacing never shows.
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}
}  // namespace

QString json_line(const Json& value) {
    std::string out;
    write_line(value, out);
    return QString::fromStdString(out);
}

std::string json_pretty_utf8(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

QString json_pretty(const Json& value) { return QString::fromStdString(json_pretty_utf8(value)); }

Json json_parse(const QString& text) { return Json::parse(text.toStdString()); }

QString json_text_list(const QStringList& texts) {
    Json arr = Json::array();
    for (const QString& t : texts) arr.push_back(t.toStdString());
    return json_line(arr);
}

}  // namespace varrow::util
