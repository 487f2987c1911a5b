/*
 * Escapes text for HTML in one pass over the characters, so the ampersands it inserts are not
 * escaped again: R&D becomes R&amp;D.
 */
#include "util/html.h"

namespace varrow::util {

QString escape_html(const QString& text) {
    QString out;
    // Room for some growth; text with more entities just reallocates.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&': out += QLatin1String("&amp;"); break;
            case '<': out += QLatin1String("&lt;"); break;
            case '>': out += QLatin1String("&gt;"); break;
            case '"': out += QLatin1String("&quot;"); break;
            case '\'': out += QLatin1String("&#x27;"); break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace varrow::util
