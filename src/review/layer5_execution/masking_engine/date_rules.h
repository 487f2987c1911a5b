#pragma once
// Coarsening of detected dates.
#include <QString>

namespace varrow::review {

// "YEAR" (the default), "YM" or "FULL_MASK"; an era year always comes back as the era year.
QString date_granular(const QString& date_text, const QString& mode = QStringLiteral("YEAR"));

}  // namespace varrow::review
