#pragma once
// YAML files beyond the reading limits, for the tests of their readers.
#include <QByteArray>

#include "util/yaml_file.h"

namespace varrow::testing {

// A few hundred bytes whose aliases expand to a billion values (ten to the ninth).
inline QByteArray yaml_alias_bomb() {
    QByteArray out = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int n = 1; n <= 9; ++n) {
        const QByteArray prev = "*l" + QByteArray::number(n - 1);
        out += "l" + QByteArray::number(n) + ": &l" + QByteArray::number(n) + " [";
        for (int k = 0; k < 10; ++k) out += (k ? ", " : "") + prev;
        out += "]\n";
    }
    return out;
}

// Valid YAML (a comment and one key) one byte larger than the cap.
inline QByteArray yaml_oversized() {
    QByteArray out = "a: 1\n#";
    out += QByteArray(util::YAML_MAX_FILE_BYTES - out.size() + 1, 'x');
    return out;
}

}  // namespace varrow::testing
