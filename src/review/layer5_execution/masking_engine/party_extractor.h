#pragma once
// Finds the parties of a contract in its head: their labels (甲, 委託者, 本契約 ...), which stay in
// clear as structure, and the names defined before them.
#include <QString>
#include <QStringList>
#include <vector>

namespace varrow::review {

struct PartyDefinition {
    QString label;
    QString entity_name;
    QString position;  // the label for a traditional one, else "role", "structural" or "custom"
    int start = 0;
    int end = 0;
};

struct PartyExtractionResult {
    std::vector<PartyDefinition> definitions;
    QStringList allowlist_labels;
    QStringList self_names;
    QStringList counter_names;
    QStringList all_entity_names;
};

const QStringList& traditional_labels();
const QStringList& known_role_names();
const QStringList& structural_terms();

// A party name with its role prefix, joiners and trailing particles removed.
QString clean_entity_name(const QString& name);

PartyExtractionResult extract_parties_full(const QString& text, int scan_limit = 8000);

}  // namespace varrow::review
