#pragma once
// The one escaper for text and attribute values placed into HTML exports.
#include <QString>

namespace varrow::util {

// & < > " ' become &amp; &lt; &gt; &quot; &#x27;.
QString escape_html(const QString& text);

}  // namespace varrow::util
