/*
 * Expands a brace template in one left-to-right pass, asking the callback for each name and
 * copying its value straight to the output. With n as 7, "{{{n}}}" gives "{7}": the first pair is
 * a brace, then comes the placeholder, then the closing pair.
 */
#include "util/template_fill.h"

#include "util/errors.h"

namespace varrow::util {

QString fill_template(const QString& format, const TemplateField& field, const QString& known) {
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A placeholder's own "}" is skipped below, so one met here must be half of a "}}".
        if (c == u'}') {
            if (i + 1 < n && format.at(i + 1) == u'}') {
                out.append(u'}');
                ++i;
                continue;
            }
            throw Error(QStringLiteral("unbalanced \"}\" in \"%1\"").arg(format));
        }
        if (c != u'{') {
            out.append(c);
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == u'{') {
            out.append(u'{');
            ++i;
            continue;
        }
        const qsizetype close = format.indexOf(u'}', i + 1);
        if (close < 0) throw Error(QStringLiteral("unbalanced \"{\" in \"%1\"").arg(format));
        const QString name = format.mid(i + 1, close - i - 1);
        // "{}" asks for the empty name; the callback decides whether that is known.
        const std::optional<QString> value = field(name);
        if (!value)
            throw Error(QStringLiteral("unsupported placeholder {%1} in \"%2\"; use %3")
                            .arg(name, format, known));
        out.append(*value);
        // Resumes after the closing brace.
        i = close;
    }
    return out;
}

}  // namespace varrow::util
