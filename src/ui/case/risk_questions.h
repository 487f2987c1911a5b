#pragma once
// The risk section of the new-request form: gateway types, position options, the common and
// the type-dependent questions with their labels, stored values and defaults, and the
// gateway documents built from the answers.
#include <QMap>
#include <QString>
#include <utility>
#include <vector>

namespace varrow::ui::risk_questions {

// (label shown on a radio button, value stored).
using Option = std::pair<QString, QString>;

struct Question {
    QString key;
    QString text;
    std::vector<Option> options;
    QString default_value;
};

// Intake contract type -> gateway type; any other key gives "other".
QString gateway_type(const QString& type_key);
// The "当社の立場:" options of a type, always ending in "不明" → unknown.
std::vector<Option> role_options(const QString& type_key);
const std::vector<Question>& common_questions();
// The questions of the type's gateway type; none for sale and other.
std::vector<Question> type_questions(const QString& type_key);

using Answers = QMap<QString, QString>;
// The (answers, result) documents as JSON text, non-ASCII unescaped; "{}" for both when
// building or writing them fails (logged as a warning).
std::pair<QString, QString> _build_gateway_json(const QString& type_key, const QString& position,
                                                const Answers& common, const Answers& type);

}  // namespace varrow::ui::risk_questions
