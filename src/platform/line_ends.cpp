/*
 * Supplies the system's line break and encodes text with it.
 */
#include "platform/line_ends.h"

namespace varrow::platform {

QString native_line_break() {
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

QByteArray to_native_text_file(const QString& text) {
    const QString lb = native_line_break();
    if (lb == QLatin1String("\n")) return text.toUtf8();
    QString copy = text;
    // Expects bare line feeds: an existing CR LF would become CR CR LF.
    copy.replace(QLatin1Char('\n'), lb);
    return copy.toUtf8();
}

}  // namespace varrow::platform
