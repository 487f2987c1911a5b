/*
 * Converts whole lists between UTF-8 std::string and QString, element by element through qs and
 * ss, keeping order, duplicates and empty strings.
 */
#include "util/text.h"

namespace varrow::util {

QStringList to_qlist(const std::vector<std::string>& v) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(v.size()));
    for (const auto& s : v) out << qs(s);
    return out;
}

std::vector<std::string> to_svector(const QStringList& l) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(l.size()));
    for (const auto& s : l) out.push_back(ss(s));
    return out;
}

}  // namespace varrow::util
