#pragma once
// Coarsening of detected addresses down to the prefecture or the municipality.
#include <QString>
#include <QStringList>

namespace varrow::review {

// The first entry of `entries`, in list order, that the text begins with; empty when none fits.
QString longest_prefix_match(const QString& text, const QStringList& entries);

// "FULL_MASK", "UNTIL_PREF" or "UNTIL_CITY" (any other value works as "UNTIL_CITY").
QString mask_address_granular(const QString& address_text, const QString& granularity,
                              const QStringList& prefectures, const QStringList& municipalities);

}  // namespace varrow::review
