/*
 * Finds a category's label by linear search and returns the key itself without a match.
 */
#include "audit/approval_reason_labels.h"

namespace varrow::audit {

QString approval_reason_category_label(const QString& key) {
    for (const auto& [category, label] : APPROVAL_REASON_CATEGORY_LABELS) {
        if (category == key) return label;
    }
    return key;
}

}  // namespace varrow::audit
