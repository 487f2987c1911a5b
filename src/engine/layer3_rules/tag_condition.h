#pragma once
// The condition language of the tag rules: comparisons of one answer field with a value,
// joined by `and` / `or` and grouped by parentheses. Our own small parser, with a nesting
// limit; nothing in a condition is ever executed. A condition is compiled once and then
// evaluated against any number of answer maps.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "util/json_text.h"

namespace varrow::engine {

// A value of the language: what an answer holds or what a condition writes on the right.
struct CondValue {
    enum class Kind { None, Bool, Int, Float, Text, List, Tuple, Set, Map };
    Kind kind = Kind::None;
    bool b = false;
    qint64 i = 0;
    double f = 0.0;
    QString text;
    std::vector<CondValue> items;                        // List, Tuple, Set
    std::vector<std::pair<CondValue, CondValue>> pairs;  // Map

    static CondValue none() { return {}; }
    static CondValue boolean(bool v);
    static CondValue integer(qint64 v);
    static CondValue decimal(double v);
    static CondValue str(const QString& v);
    static CondValue sequence(Kind kind, std::vector<CondValue> items);

    bool is_number() const {
        return kind == Kind::Bool || kind == Kind::Int || kind == Kind::Float;
    }
    bool is_collection() const {
        return kind == Kind::List || kind == Kind::Tuple || kind == Kind::Set;
    }

    static CondValue from_json(const util::Json& j);
};

// Equality as the language defines it: numbers by value (a boolean is 1 or 0), texts exactly,
// sequences element by element, a fixed sequence never equal to a list.
bool cond_equal(const CondValue& a, const CondValue& b);
// The text form used by `contains` on a text ("True", "None", "['a', 1]" ...).
QString cond_text_form(const CondValue& v);

// Any whitespace, full-width spaces included.
bool is_blank(QChar c);
QString trim_blanks(const QString& s);

// The pieces of the language, exposed for tests.
QString _strip_outer_parens(const QString& text);
QStringList _split_top_level(const QString& text, const QString& separator);
// Reads the right-hand value text of a comparison. A literal nested deeper than the limit sets
// `too_deep` and gives the text as written.
CondValue _parse_value(const QString& text, bool* too_deep = nullptr);

enum class CondOp { Eq, Ne, In, NotIn, Contains, NotContains, Exists, NotExists };

// How deep parentheses and literals may nest before a condition is refused.
constexpr int kMaxConditionDepth = 32;

// What a part that does not read as a comparison does to its condition. The live gateway
// refuses the whole condition; the first-generation rules count that part alone as false, so
// "a == x or y" holds when a is x.
enum class UnreadablePart { REFUSES_WHOLE, IS_FALSE };

class CompiledCondition {
  public:
    // Whether the text read as a condition. A condition with any part that does not read
    // (not a comparison, empty parentheses, nested too deeply) never holds.
    bool valid() const { return error_.isEmpty(); }
    // Why it did not read, with the offending part; "" when valid.
    const QString& error() const { return error_; }
    // Under UnreadablePart::IS_FALSE: the first part that did not read and counts as false.
    const QString& unreadable_part() const { return unreadable_part_; }

    // Whether the condition holds for the answers (a JSON object; absent fields are none).
    bool matches(const util::Json& answers) const;

  private:
    friend CompiledCondition compile_condition(const QString& text, UnreadablePart mode);
    friend bool _match_single_when(const QString& text, const util::Json& answers);
    struct Node {
        enum class Kind { Or, And, Compare, False } kind = Kind::False;
        std::vector<Node> parts;
        QString field;
        CondOp op = CondOp::Eq;
        CondValue right;
    };
    static bool eval(const Node& node, const util::Json& answers);
    Node root_;
    QString error_;
    QString unreadable_part_;
    friend struct ConditionCompiler;
};

CompiledCondition compile_condition(const QString& text,
                                    UnreadablePart mode = UnreadablePart::REFUSES_WHOLE);

// Compile and evaluate in one go.
bool _match_when(const QString& text, const util::Json& answers);
bool _match_single_when(const QString& text, const util::Json& answers);

}  // namespace varrow::engine
