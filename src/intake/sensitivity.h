#pragma once
// The sensitive-case suggestion: the request form asks the requester to register a case as
// sensitive when its contract type or a keyword in its texts suggests it.
#include <QString>
#include <QStringList>

#include "intake/config.h"

namespace varrow::intake {

struct SuggestResult {
    bool is_suggested = false;
    // The configured keywords found, in configuration order, as configured.
    QStringList matched_keywords;
    bool matched_by_type = false;
    // The contract type as passed in, set only when it matched.
    QString contract_type;

    // "契約類型「nda」" and/or "キーワード: a, b", joined by "、"; empty when nothing matched.
    QString reason() const;
};

// Plain lower-case substring search over title + " " + counterparty + " " + note.
SuggestResult check_sensitivity(const AppConfig& cfg, const QString& contract_type,
                                const QString& title = QString(),
                                const QString& counterparty = QString(),
                                const QString& note = QString());

}  // namespace varrow::intake
