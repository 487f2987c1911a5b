#pragma once
// Text files for people are written with the system's own line ends (CR LF on Windows).
#include <QByteArray>
#include <QString>

namespace varrow::platform {

QString native_line_break();
// UTF-8 bytes of the text with every line feed written as the native line break.
QByteArray to_native_text_file(const QString& text);

}  // namespace varrow::platform
