#pragma once
// The one safe-name function for files named from case data (generated documents, exports).
#include <QString>

namespace varrow::util {

// The longest safe name, in UTF-16 units, extension included; well inside the 255 that file
// systems allow for one component, so a case folder path keeps room for it.
inline constexpr int SAFE_NAME_MAX = 120;

// True for the characters a file name must not carry: the separators and the characters Windows
// forbids (< > : " / \ | ? *), control characters (C0, DEL, C1) and the bidirectional formatting
// characters that can disguise an extension.
bool is_unsafe_name_char(QChar c);

// A reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, any extension) gets "_"
// after its base (the part before the first dot); any other name is returned unchanged.
QString unreserve_device_name(const QString& name);

// The name with every unsafe character replaced by "_", leading blanks and trailing dots and
// blanks trimmed, the stem cut so that the whole stays within max_len (the extension, up to 16
// units, is kept), and a reserved device name unreserved. An empty result becomes "_".
QString safe_file_name(const QString& name, int max_len = SAFE_NAME_MAX);

}  // namespace varrow::util
