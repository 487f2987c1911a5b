/*
 * Turns arbitrary text into a single file name. safe_file_name replaces characters, trims,
 * shortens and then checks for device names, in that order, because trimming and cutting can bring
 * out a reserved name: CON followed by a dot is trimmed to CON and ends as CON_.
 */
#include "util/safe_name.h"

#include <QStringList>

namespace varrow::util {

namespace {

QString rstrip(QString s, const QString& chars) {
    while (!s.isEmpty() && chars.contains(s.back())) s.chop(1);
    return s;
}

// Cuts to n UTF-16 units without leaving half of a surrogate pair.
QString left_units(const QString& s, qsizetype n) {
    if (n <= 0) return QString();
    if (s.size() <= n) return s;
    if (s.at(n - 1).isHighSurrogate()) --n;
    return s.left(n);
}

bool is_reserved_base(const QString& base) {
    static const QStringList plain = {"CON", "PRN", "AUX", "NUL"};
    // Windows ignores blanks before the extension, so the base of "nul .txt" counts as NUL.
    const QString b = rstrip(base, QStringLiteral(" ")).toUpper();
    if (plain.contains(b)) return true;
    if (b.size() == 4 && (b.startsWith(QLatin1String("COM")) || b.startsWith(QLatin1String("LPT"))))
        return b.at(3) >= u'1' && b.at(3) <= u'9';
    return false;
}

}  // namespace

bool is_unsafe_name_char(QChar c) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return true;
    if (u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
        (u >= 0x2066 && u <= 0x2069))
        return true;
    return forbidden.contains(c);
}

QString unreserve_device_name(const QString& name) {
    const qsizetype dot = name.indexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    if (!is_reserved_base(base)) return name;
    // The mark goes before the first dot, not the last: NUL.tar.gz becomes NUL_.tar.gz.
    return dot < 0 ? name + u'_' : base + u'_' + name.mid(dot);
}

QString safe_file_name(const QString& name, int max_len) {
    QString s;
    s.reserve(name.size());
    for (const QChar c : name) s += is_unsafe_name_char(c) ? QChar(u'_') : c;
    while (!s.isEmpty() && s.front().isSpace()) s.remove(0, 1);
    // Windows drops trailing dots and blanks itself, so a name ending in them is not its own.
    s = rstrip(s, QStringLiteral(". "));
    if (s.size() > max_len) {
        const qsizetype dot = s.lastIndexOf(u'.');
        // The extension's length includes its dot, and it must leave the stem at least one unit.
        // With 200 units before .docx and a max_len of 120, the stem is cut to 115.
        const bool keep_ext = dot > 0 && s.size() - dot <= 16 && s.size() - dot < max_len;
        const QString ext = keep_ext ? s.mid(dot) : QString();
        const QString stem = keep_ext ? s.left(dot) : s;
        // The cut may expose a dot or blank at the end of the stem, so it is trimmed again.
        s = rstrip(left_units(stem, max_len - ext.size()), QStringLiteral(". ")) + ext;
    }
    if (s.isEmpty() || s.front() == u'.') s.prepend(u'_');
    return unreserve_device_name(s);
}

}  // namespace varrow::util
