#pragma once
// The masking policy file and the settings the engine takes from it.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "util/json_text.h"

namespace varrow::review {

// The policy as a mapping. Any failure (missing, unreadable, malformed, not a mapping at the
// top) prints "Error loading policy from {path}: {error}" and gives an empty mapping; an empty
// file gives an empty mapping.
util::Json load_policy(const QString& path);

struct MaskingSettings {
    QHash<QString, int> priorities;
    std::optional<QString> dict_dir;
    int chunk_size = 15000;
    int chunk_overlap = 300;
    int fast_threshold = 400000;
    bool force_fast = false;
    QStringList allow_terms;
    QString mode = QStringLiteral("LABEL");
    int black_min_len = 3;
    util::Json label_format;  // entity type -> format, or null
    QString granularity = QStringLiteral("UNTIL_CITY");
    double review_threshold = 0.8;
};

// Reads the settings with their defaults. A tuning value that is set but is no whole number in
// range takes its default and sends `warn` one line naming its key.
MaskingSettings read_masking_settings(const util::Json& policy,
                                      const std::function<void(const QString&)>& warn);

}  // namespace varrow::review
