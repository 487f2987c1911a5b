#pragma once
// A file row as the case screens' rules see it, for the plain-rule tests.
#include <QDateTime>
#include <optional>

#include "intake/models.h"

namespace varrow::testing {

inline intake::FileRecord file(qint64 id, const QString& name, const QString& kind, int version = 1,
                               const QString& area = QStringLiteral("00_Request"),
                               std::optional<QDateTime> at = std::nullopt) {
    intake::FileRecord f;
    f.id = id;
    f.original_name = name;
    f.kind = kind;
    f.version = version;
    f.area = area;
    f.uploaded_at = at;
    return f;
}

}  // namespace varrow::testing
