/*
 * Compiles the text of a tag condition into a tree of and/or groups and comparisons, then
 * evaluates that tree against a map of answers. Compiling strips enclosing parentheses, splits at
 * `or` before `and`, and reads what remains as a field name, an operator and a value. Literal
 * values and answers both become CondValue, so equality, membership and text search work on one
 * set of types. Problems in the text are recorded as messages, not thrown, and matches consults
 * validity before it walks the tree. Nesting is limited while compiling, which also bounds the
 * recursion of the evaluation.
 */
#include "engine/layer3_rules/tag_condition.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace varrow::engine {

using util::Json;

// ---- values ----

CondValue CondValue::boolean(bool v) {
    // Each of these makers sets the kind and the one member that belongs to it; the kind must be
    // checked before a payload is read.
    CondValue out;
    out.kind = Kind::Bool;
    out.b = v;
    return out;
}

CondValue CondValue::integer(qint64 v) {
    CondValue out;
    out.kind = Kind::Int;
    out.i = v;
    return out;
}

CondValue CondValue::decimal(double v) {
    CondValue out;
    out.kind = Kind::Float;
    out.f = v;
    return out;
}

CondValue CondValue::str(const QString& v) {
    CondValue out;
    out.kind = Kind::Text;
    out.text = v;
    return out;
}

// Stores the items as given. A Set needs distinct members, which this does not ensure; brace
// builds its sets itself for that reason.
CondValue CondValue::sequence(Kind kind, std::vector<CondValue> items) {
    CondValue out;
    out.kind = kind;
    out.items = std::move(items);
    return out;
}

// Whole numbers and decimals stay separate kinds, though cond_equal still compares them by value.
CondValue CondValue::from_json(const Json& j) {
    if (j.is_string()) return str(QString::fromStdString(j.get<std::string>()));
    if (j.is_boolean()) return boolean(j.get<bool>());
    if (j.is_number_integer()) return integer(j.get<std::int64_t>());
    if (j.is_number_unsigned()) return integer(static_cast<qint64>(j.get<std::uint64_t>()));
    if (j.is_number_float()) return decimal(j.get<double>());
    // An array becomes a List, not a Tuple, so the answer ["a", "b"] does not equal the literal
    // ('a', 'b').
    if (j.is_array()) {
        std::vector<CondValue> items;
        items.reserve(j.size());
        for (const auto& e : j) items.push_back(from_json(e));
        return sequence(Kind::List, std::move(items));
    }
    // Keys become Text values. The order of the pairs follows the JSON map and has no effect on
    // equality.
    if (j.is_object()) {
        CondValue out;
        out.kind = Kind::Map;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.pairs.emplace_back(str(QString::fromStdString(it.key())), from_json(it.value()));
        return out;
    }
    return none();
}

namespace {

// Booleans count as the whole numbers 0 and 1, so True equals 1.
bool int_like(const CondValue& v) {
    return v.kind == CondValue::Kind::Bool || v.kind == CondValue::Kind::Int;
}
// Meaningful only for values that int_like accepts; another kind would yield its unused integer
// member.
qint64 as_int(const CondValue& v) { return v.kind == CondValue::Kind::Bool ? (v.b ? 1 : 0) : v.i; }
double as_double(const CondValue& v) {
    return v.kind == CondValue::Kind::Float ? v.f : static_cast<double>(as_int(v));
}

// Membership uses cond_equal, so 1, 1.0 and True are the same member. The scan is linear.
bool contains_value(const std::vector<CondValue>& items, const CondValue& v) {
    for (const auto& e : items)
        if (cond_equal(e, v)) return true;
    return false;
}

// Lists, sets and maps cannot be members of a set or keys of a map.
bool hashable(const CondValue& v) {
    using K = CondValue::Kind;
    // A tuple is as good as its contents: (1, 2) may be a key, (1, [2]) may not.
    if (v.kind == K::List || v.kind == K::Set || v.kind == K::Map) return false;
    if (v.kind == K::Tuple)
        for (const auto& e : v.items)
            if (!hashable(e)) return false;
    return true;
}

// Writes the shortest digits that read back as the same double, always with a point or an exponent
// so that a decimal never looks like a whole number.
QString float_text(double f) {
    if (std::isnan(f)) return QStringLiteral("nan");
    if (std::isinf(f)) return f < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buf[64];
    // Without a precision to_chars picks the shortest round-trip form, which for a double fits
    // well within 64 characters.
    auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // Shortest digits d.ddd and the decimal exponent, then laid out as a repr would be.
    const auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    // The exponent comes with its sign, as in "+03", which stoi accepts.
    const int exp = std::stoi(sci.substr(epos + 1));
    bool neg = false;
    if (!mant.empty() && mant[0] == '-') {
        neg = true;
        mant.erase(0, 1);
    }
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out;
    // Plain layout covers 0.0001 up to below 1e16; beyond that the exponent form is used, so
    // 0.00001 becomes 1e-05.
    if (exp >= -4 && exp < 16) {
        const int point = exp + 1;  // digits before the decimal point
        if (point <= 0) {
            // For 0.0001 the digits are "1" and point is -3, giving "0." + "000" + "1".
            out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            // For 1200 the digits are "12" and point is 4, so two zeros and ".0" are added:
            // 1200.0.
            out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
        } else {
            // For 1234.5 the digits are "12345" and point is 4, which splits them into 1234 and 5.
            out = digits.substr(0, static_cast<size_t>(point)) + "." +
                  digits.substr(static_cast<size_t>(point));
        }
    } else {
        // The exponent has at least two digits: digits "15" with exponent -7 give 1.5e-07.
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += e;
    }
    return QString::fromStdString((neg ? "-" : "") + out);
}

// Single quotes are preferred; double quotes are taken when the text holds a single quote and no
// double one, so it's needs no escape. With both present, the single quotes are escaped.
QString text_repr(const QString& s) {
    const QChar q = (s.contains(u'\'') && !s.contains(u'"')) ? u'"' : u'\'';
    QString out(q);
    for (QChar c : s) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == q)
            out += QStringLiteral("\\") + c;
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    out += q;
    return out;
}

// Quotes text inside containers only. Without the quotes a list holding the one text "a, b" would
// read like a list of two.
QString repr(const CondValue& v) {
    return v.kind == CondValue::Kind::Text ? text_repr(v.text) : cond_text_form(v);
}

}  // namespace

bool cond_equal(const CondValue& a, const CondValue& b) {
    using K = CondValue::Kind;
    // Numbers are compared before the kinds, so 1, 1.0 and True are equal. Two whole numbers stay
    // in 64 bits because doubles merge neighbours above 2^53, such as 9007199254740992 and
    // 9007199254740993.
    if (a.is_number() && b.is_number()) {
        if (int_like(a) && int_like(b)) return as_int(a) == as_int(b);
        return as_double(a) == as_double(b);
    }
    // From here on kinds must agree: the text "5" is not the number 5, and a list is not a tuple.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case K::None:
            return true;
        case K::Text:
            return a.text == b.text;
        case K::List:
        case K::Tuple:
            if (a.items.size() != b.items.size()) return false;
            for (size_t n = 0; n < a.items.size(); ++n)
                if (!cond_equal(a.items[n], b.items[n])) return false;
            return true;
        // Equal sizes and a one-way check are enough only because the members of a set are
        // distinct.
        case K::Set:
            if (a.items.size() != b.items.size()) return false;
            for (const auto& e : a.items)
                if (!contains_value(b.items, e)) return false;
            return true;
        // Order does not matter. Keys are distinct, so the first equal key settles the pair, and a
        // differing value there ends the comparison.
        case K::Map:
            if (a.pairs.size() != b.pairs.size()) return false;
            for (const auto& [k, val] : a.pairs) {
                bool found = false;
                for (const auto& [k2, val2] : b.pairs)
                    if (cond_equal(k, k2)) {
                        if (!cond_equal(val, val2)) return false;
                        found = true;
                        break;
                    }
                if (!found) return false;
            }
            return true;
        default:
            return false;
    }
}

// Gives the form that compare searches for when a text answer is tested with `contains`. Text
// comes out bare at the top level and quoted inside containers.
QString cond_text_form(const CondValue& v) {
    using K = CondValue::Kind;
    switch (v.kind) {
        case K::None:
            return QStringLiteral("None");
        case K::Bool:
            return v.b ? QStringLiteral("True") : QStringLiteral("False");
        case K::Int:
            return QString::number(v.i);
        case K::Float:
            return float_text(v.f);
        case K::Text:
            return v.text;
        case K::List:
        case K::Tuple:
        case K::Set: {
            // An empty set needs its own form because {} is the text of an empty map.
            if (v.kind == K::Set && v.items.empty()) return QStringLiteral("set()");
            QStringList parts;
            for (const auto& e : v.items) parts << repr(e);
            QString inner = parts.join(QStringLiteral(", "));
            if (v.kind == K::List) return u'[' + inner + u']';
            if (v.kind == K::Set) return u'{' + inner + u'}';
            // A tuple of one keeps its comma, (1,), since (1) is read as plain 1.
            if (v.items.size() == 1) inner += u',';
            return u'(' + inner + u')';
        }
        case K::Map: {
            QStringList parts;
            for (const auto& [k, val] : v.pairs)
                parts << repr(k) + QStringLiteral(": ") + repr(val);
            return u'{' + parts.join(QStringLiteral(", ")) + u'}';
        }
    }
    return {};
}

// ---- text helpers ----

bool is_blank(QChar c) {
    // The four information separators (U+001C-U+001F) count as whitespace too.
    return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f);
}

// Uses is_blank so that the parser has one notion of whitespace for trimming and for finding word
// ends. Text made only of blanks gives "".
QString trim_blanks(const QString& s) {
    qsizetype start = 0, end = s.size();
    while (start < end && is_blank(s[start])) ++start;
    while (end > start && is_blank(s[end - 1])) --end;
    return s.mid(start, end - start);
}

namespace {

// Tracks quoted runs ('...' or "...", a backslash inside escaping the next character).
struct QuoteScan {
    // Null while outside quotes, else the character that will close the run.
    QChar quote;
    bool escaped = false;
    // True when `c` belongs to a quoted run (its quotes included).
    bool step(QChar c) {
        // Has to see each character once and in order, since it carries state. The other kind of
        // quote is ordinary text inside a run, and a run left open extends to the end, which hides
        // any operator behind it.
        if (!quote.isNull()) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == quote)
                quote = QChar();
            return true;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            return true;
        }
        return false;
    }
};

// Removes the pairs of parentheses that enclose the whole text, counting them in `layers`.
// One scan pairs every parenthesis outside quoted runs; what is stripped is only "(" and
// blanks before the rest, so that scan stays valid for each inner text and the whole strip is
// linear however many layers there are.
QString strip_outer_parens_counted(const QString& text, int* layers) {
    const QString s = trim_blanks(text);
    const qsizetype n = s.size();
    // Holds, for the position of each opening parenthesis, the position of its partner, or -1 if
    // it has none. A stray closing one is ignored.
    std::vector<qsizetype> closing(static_cast<size_t>(n), -1);
    std::vector<qsizetype> open;
    QuoteScan q;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (q.step(c)) continue;
        if (c == u'(') {
            open.push_back(i);
        } else if (c == u')' && !open.empty()) {
            closing[static_cast<size_t>(open.back())] = i;
            open.pop_back();
        }
    }
    qsizetype l = 0, r = n - 1;
    int count = 0;
    // The first parenthesis must pair with the very last character. In "(a) and (b)" it closes
    // early, so nothing is stripped; "((x == 1))" loses two layers.
    while (l < r && s[l] == u'(' && closing[static_cast<size_t>(l)] == r) {
        ++count;
        ++l;
        --r;
        while (l <= r && is_blank(s[l])) ++l;
        while (r >= l && is_blank(s[r])) --r;
    }
    if (layers) *layers = count;
    // For "()" the loop ends with l = 1 and r = 0, so the length is 0 and the result is empty.
    return s.mid(l, r - l + 1);
}

// Limited to ASCII on purpose of the grammar: QChar's own letter test would let other scripts into
// field names and keywords.
bool ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// ---- literals ----

class LiteralParser {
  public:
    explicit LiteralParser(const QString& s) : s_(s) {}
    // Set when parsing stopped at the depth limit, so the caller can tell this from text that is
    // simply no literal.
    bool too_deep = false;

    // The whole text has to be one literal; for "[1] x" the list reads, but the rest makes the
    // result empty.
    std::optional<CondValue> parse_all() {
        auto v = value(0);
        if (!v) return std::nullopt;
        ws();
        if (pos_ != s_.size()) return std::nullopt;
        return v;
    }

  private:
    // A reference, so the text must outlive the parser; _parse_value keeps it in a local.
    const QString& s_;
    qsizetype pos_ = 0;

    bool at_end() const { return pos_ >= s_.size(); }
    // Gives a null character at the end, so the comparisons of the callers fail there without a
    // separate test.
    QChar peek() const { return at_end() ? QChar() : s_[pos_]; }
    // Accepts only these five characters, fewer than is_blank.
    void ws() {
        while (!at_end()) {
            const QChar c = s_[pos_];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f')
                ++pos_;
            else
                break;
        }
    }
    // Skips blanks first, and leaves them skipped even when the character does not match.
    bool eat(QChar c) {
        ws();
        if (peek() == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Chooses the reader by the first character. `depth` is the number of brackets already open
    // around this value.
    std::optional<CondValue> value(int depth) {
        ws();
        const QChar c = peek();
        if (c == u'[' || c == u'(' || c == u'{') {
            // Checked before going down, so deeply nested input cannot exhaust the stack.
            if (depth >= kMaxConditionDepth) {
                too_deep = true;
                return std::nullopt;
            }
            ++pos_;
            if (c == u'[') return list(depth + 1);
            if (c == u'(') return paren(depth + 1);
            return brace(depth + 1);
        }
        if (c == u'\'' || c == u'"') return string();
        if (ascii_digit(c) || c == u'-' || c == u'+' || c == u'.') return number();
        if (ascii_letter(c)) return word();
        return std::nullopt;
    }

    // Items up to `close`, the opening bracket already read; a trailing comma is allowed.
    std::optional<std::vector<CondValue>> items(QChar close, int depth,
                                                std::optional<CondValue> first = std::nullopt) {
        // `first` serves brace, which has to read one element before it knows whether it is in a
        // set or a map.
        std::vector<CondValue> out;
        if (first) {
            out.push_back(std::move(*first));
            if (eat(close)) return out;
            if (!eat(u',')) return std::nullopt;
        }
        while (true) {
            // Closing is accepted here for both the empty list and a trailing comma. In "[1,,2]"
            // the second comma reaches value and fails.
            if (eat(close)) return out;
            auto v = value(depth);
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
            if (eat(close)) return out;
            if (!eat(u',')) return std::nullopt;
        }
    }

    std::optional<CondValue> list(int depth) {
        auto xs = items(u']', depth);
        if (!xs) return std::nullopt;
        return CondValue::sequence(CondValue::Kind::List, std::move(*xs));
    }

    std::optional<CondValue> paren(int depth) {
        // A comma makes the tuple: (1) is plain 1, while (1,) is a tuple of one, since items then
        // meets the closing parenthesis at once and returns nothing more. Empty parentheses are an
        // empty tuple.
        if (eat(u')')) return CondValue::sequence(CondValue::Kind::Tuple, {});
        auto first = value(depth);
        if (!first) return std::nullopt;
        if (eat(u')')) return first;  // ('a') is just 'a'
        if (!eat(u',')) return std::nullopt;
        std::vector<CondValue> start{std::move(*first)};
        auto rest = items(u')', depth);
        if (!rest) return std::nullopt;
        for (auto& r : *rest) start.push_back(std::move(r));
        return CondValue::sequence(CondValue::Kind::Tuple, std::move(start));
    }

    std::optional<CondValue> brace(int depth) {
        CondValue out;
        // Empty braces are a map; otherwise the character after the first element decides, a colon
        // meaning a map and anything else a set.
        if (eat(u'}')) {
            out.kind = CondValue::Kind::Map;
            return out;
        }
        auto first = value(depth);
        if (!first || !hashable(*first)) return std::nullopt;
        if (eat(u':')) {
            out.kind = CondValue::Kind::Map;
            // A repeated key keeps its first spelling and place but takes the later value: {1:
            // 'a', True: 'b'} ends as the single pair 1: 'b'.
            auto put = [&](CondValue k, CondValue v) {
                for (auto& [k2, v2] : out.pairs)
                    if (cond_equal(k2, k)) {
                        v2 = std::move(v);
                        return;
                    }
                out.pairs.emplace_back(std::move(k), std::move(v));
            };
            auto v = value(depth);
            if (!v) return std::nullopt;
            put(std::move(*first), std::move(*v));
            while (true) {
                if (eat(u'}')) return out;
                if (!eat(u',')) return std::nullopt;
                if (eat(u'}')) return out;
                auto k = value(depth);
                if (!k || !hashable(*k) || !eat(u':')) return std::nullopt;
                auto val = value(depth);
                if (!val) return std::nullopt;
                put(std::move(*k), std::move(*val));
            }
        }
        auto xs = items(u'}', depth, std::move(first));
        if (!xs) return std::nullopt;
        out.kind = CondValue::Kind::Set;
        // Drops repeats and keeps the first, so {1, 1.0, True} has the one member 1. The size
        // checks in cond_equal rely on this.
        for (auto& x : *xs) {
            if (!hashable(x)) return std::nullopt;
            if (!contains_value(out.items, x)) out.items.push_back(std::move(x));
        }
        return out;
    }

    // Reads from the opening quote. A raw line break or a missing closing quote makes the whole
    // literal fail.
    std::optional<CondValue> string() {
        const QChar q = s_[pos_++];
        QString out;
        while (!at_end()) {
            const QChar c = s_[pos_++];
            if (c == q) return CondValue::str(out);
            if (c == u'\n') return std::nullopt;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (at_end()) return std::nullopt;
            const QChar e = s_[pos_++];
            switch (e.unicode()) {
                case '\\':
                    out += u'\\';
                    break;
                case '\'':
                    out += u'\'';
                    break;
                case '"':
                    out += u'"';
                    break;
                case 'n':
                    out += u'\n';
                    break;
                case 't':
                    out += u'\t';
                    break;
                case 'r':
                    out += u'\r';
                    break;
                case '0':
                    out += QChar(0);
                    break;
                default:
                    // An unlisted escape keeps its backslash, so '\d' stays two characters.
                    out += u'\\';
                    out += e;
            }
        }
        return std::nullopt;
    }

    // Signs may repeat and have blanks between them, each minus flipping the result: - -5 is 5.
    std::optional<CondValue> number() {
        bool neg = false;
        while (peek() == u'-' || peek() == u'+') {
            if (peek() == u'-') neg = !neg;
            ++pos_;
            ws();
        }
        const qsizetype start = pos_;
        bool is_float = false, any_digit = false;
        while (ascii_digit(peek())) {
            ++pos_;
            any_digit = true;
        }
        if (peek() == u'.') {
            is_float = true;
            ++pos_;
            while (ascii_digit(peek())) {
                ++pos_;
                any_digit = true;
            }
        }
        // Digits on either side of the point will do, so 5. and .5 are read, but a lone point is
        // not.
        if (!any_digit) return std::nullopt;
        if (peek() == u'e' || peek() == u'E') {
            const qsizetype save = pos_;
            ++pos_;
            if (peek() == u'+' || peek() == u'-') ++pos_;
            if (!ascii_digit(peek())) {
                pos_ = save;
                return std::nullopt;
            }
            while (ascii_digit(peek())) ++pos_;
            is_float = true;
        }
        const QString text = s_.mid(start, pos_ - start);
        // A number running into a letter or underscore is refused as a whole; 12ab is not read as
        // 12.
        if (ascii_letter(peek()) || peek() == u'_') return std::nullopt;
        // Digits too large for 64 bits fall through to a decimal, which is approximate but keeps
        // the magnitude.
        if (!is_float) {
            bool ok = false;
            const qlonglong v = text.toLongLong(&ok);
            if (ok) return CondValue::integer(neg ? -v : v);
        }
        const double d = text.toDouble();
        return CondValue::decimal(neg ? -d : d);
    }

    // Spelling matters inside brackets: only True, False and None are words here, whereas
    // _parse_value takes them in any case when they stand alone.
    std::optional<CondValue> word() {
        const qsizetype start = pos_;
        while (ascii_letter(peek()) || ascii_digit(peek()) || peek() == u'_') ++pos_;
        const QString w = s_.mid(start, pos_ - start);
        if (w == u"True") return CondValue::boolean(true);
        if (w == u"False") return CondValue::boolean(false);
        if (w == u"None") return CondValue::none();
        return std::nullopt;
    }
};

// Tells the two number forms apart: without allow_point only digits such as -3 pass, with it only
// a form such as -3.5. A plus sign, "3." and ".5" pass neither way and stay text.
bool whole_number_text(const QString& v, bool allow_point) {
    qsizetype n = 0;
    if (n < v.size() && v[n] == u'-') ++n;
    const qsizetype digits_start = n;
    while (n < v.size() && ascii_digit(v[n])) ++n;
    if (n == digits_start) return false;
    if (n == v.size()) return !allow_point;
    if (!allow_point || v[n] != u'.') return false;
    ++n;
    const qsizetype frac_start = n;
    while (n < v.size() && ascii_digit(v[n])) ++n;
    return n > frac_start && n == v.size();
}

}  // namespace

QString _strip_outer_parens(const QString& text) {
    return strip_outer_parens_counted(text, nullptr);
}

// Cuts at the separator only where it stands outside quotes and brackets with blanks on both
// sides. "a == 1 or (b == 2 or c == 3)" gives two parts. Fewer than two parts means no split, and
// the trimmed text comes back alone, which is how `when` recognises that case.
QStringList _split_top_level(const QString& text, const QString& separator) {
    const QString s = trim_blanks(text);
    const QString sep = separator.toLower();
    QStringList parts;
    QString gathered;
    QuoteScan q;
    int paren = 0, bracket = 0, brace = 0;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        // Quoted characters are copied before any other test, so brackets and operators inside
        // quotes have no effect.
        if (q.step(c)) {
            gathered += c;
            ++i;
            continue;
        }
        if (is_blank(c) && paren == 0 && bracket == 0 && brace == 0) {
            qsizetype j = i;
            while (j < n && is_blank(s[j])) ++j;
            QString word;
            // The word is compared in any case, and the blank required after it keeps names such
            // as order from being cut at "or".
            if (s.mid(j, 3).toLower() == u"and")
                word = QStringLiteral("and");
            else if (s.mid(j, 2).toLower() == u"or")
                word = QStringLiteral("or");
            const qsizetype k = j + word.size();
            // A word at the very end has no blank behind it and stays part of the text.
            if (!word.isEmpty() && k < n && is_blank(s[k]) && word == sep) {
                qsizetype m = k;
                while (m < n && is_blank(s[m])) ++m;
                const QString part = trim_blanks(gathered);
                if (!part.isEmpty()) parts << part;
                gathered.clear();
                // Jumps past the blanks as well, so a second operator directly behind has none
                // before it and joins the next part: "a or or b" gives "a" and "or b".
                i = m;
                continue;
            }
        }
        // Depths stop at zero, since a stray closing bracket would otherwise make the test for
        // depth zero fail for the rest of the text.
        if (c == u'(')
            ++paren;
        else if (c == u')')
            paren = std::max(0, paren - 1);
        else if (c == u'[')
            ++bracket;
        else if (c == u']')
            bracket = std::max(0, bracket - 1);
        else if (c == u'{')
            ++brace;
        else if (c == u'}')
            brace = std::max(0, brace - 1);
        gathered += c;
        ++i;
    }
    const QString rest = trim_blanks(gathered);
    if (!rest.isEmpty()) parts << rest;
    if (parts.size() < 2) return {s};
    return parts;
}

// Does not fail: whatever fits no other form is text, so status == open compares with "open". The
// order of the tests decides, with words first, then quotes, brackets and numbers.
CondValue _parse_value(const QString& text, bool* too_deep) {
    const QString v = trim_blanks(text);
    // An operator with nothing after it compares with empty text.
    if (v.isEmpty()) return CondValue::str(QString());
    const QString lower = v.toLower();
    if (lower == u"true") return CondValue::boolean(true);
    if (lower == u"false") return CondValue::boolean(false);
    if (lower == u"null" || lower == u"none") return CondValue::none();
    // The inside is taken as it stands, without resolving escapes, unlike strings within a
    // bracketed literal.
    if (v.size() >= 2 && (v[0] == u'\'' || v[0] == u'"') && v.back() == v[0])
        return CondValue::str(v.mid(1, v.size() - 2));
    if (v[0] == u'[' || v[0] == u'(' || v[0] == u'{') {
        LiteralParser p(v);
        if (auto lit = p.parse_all()) return *lit;
        // Excess depth is reported because the text returned below would otherwise look like an
        // ordinary value.
        if (p.too_deep && too_deep) *too_deep = true;
        return CondValue::str(v);
    }
    if (whole_number_text(v, false)) {
        bool ok = false;
        const qlonglong i = v.toLongLong(&ok);
        // 9223372036854775808 is one past the 64-bit range and becomes a decimal.
        return ok ? CondValue::integer(i) : CondValue::decimal(v.toDouble());
    }
    if (whole_number_text(v, true)) return CondValue::decimal(v.toDouble());
    return CondValue::str(v);
}

// ---- compiling ----

struct ConditionCompiler {
    // Any failure that refuses the whole condition, whatever the mode.
    QString error;
    UnreadablePart mode = UnreadablePart::REFUSES_WHOLE;
    // Filled only in IS_FALSE mode, where the rest of the condition stays usable.
    QString unreadable_part;

    using Node = CompiledCondition::Node;

    // Keeps the first reason; compiling carries on with the remaining parts, and their failures do
    // not replace it.
    void fail(const QString& why) {
        if (error.isEmpty()) error = why;
    }
    // A part that does not read: false alone, or the end of the whole condition.
    Node unreadable(const QString& why) {
        // In this mode `5 or x exists` can still match through its second part, while the first is
        // noted for the caller.
        if (mode == UnreadablePart::IS_FALSE) {
            if (unreadable_part.isEmpty()) unreadable_part = why;
        } else {
            fail(why);
        }
        return Node{};
    }

    // Every group counts against the limit: an and/or split and each enclosing pair of
    // parentheses.
    bool too_deep(int depth) {
        if (depth <= kMaxConditionDepth) return false;
        // Goes to fail directly, so excess depth refuses the whole condition even in IS_FALSE
        // mode.
        fail(QStringLiteral("nested more than %1 levels").arg(kMaxConditionDepth));
        return true;
    }

    // Builds the node for one stretch of text, calling itself for the parts of a split and single
    // for what cannot be split.
    Node when(const QString& text, int depth) {
        if (too_deep(depth)) return {};
        int layers = 0;
        const QString s = strip_outer_parens_counted(text, &layers);
        // Stripped parentheses use up the same allowance as splits, so the limit is tested again
        // before going on.
        depth += layers;
        if (too_deep(depth)) return {};
        if (s.isEmpty())
            return unreadable(QStringLiteral("empty condition in \"%1\"").arg(trim_blanks(text)));
        // Splitting at `or` first makes `and` bind tighter: "a exists or b exists and c exists"
        // becomes an Or of the first part and an And of the other two.
        for (const auto& [sep, kind] : {std::pair{QStringLiteral("or"), Node::Kind::Or},
                                        std::pair{QStringLiteral("and"), Node::Kind::And}}) {
            const QStringList parts = _split_top_level(s, sep);
            if (parts.size() >= 2) {
                Node node;
                node.kind = kind;
                for (const auto& p : parts) node.parts.push_back(when(p, depth + 1));
                return node;
            }
        }
        return single(s, depth);
    }

    // Strips parentheses itself because _match_single_when calls it directly; text coming from
    // `when` has none left.
    Node single(const QString& text, int depth) {
        int layers = 0;
        const QString s = strip_outer_parens_counted(text, &layers);
        if (too_deep(depth + layers)) return {};
        Node node;
        qsizetype i = 0;
        const qsizetype n = s.size();
        auto bad = [&]() { return unreadable(QStringLiteral("not a comparison: \"%1\"").arg(s)); };
        while (i < n && is_blank(s[i])) ++i;
        const qsizetype name_start = i;
        if (i >= n || !(ascii_letter(s[i]) || s[i] == u'_')) return bad();
        while (i < n && (ascii_letter(s[i]) || ascii_digit(s[i]) || s[i] == u'_')) ++i;
        node.field = s.mid(name_start, i - name_start);
        // A blank must follow the name, so x == 1 is read and x==1 is not.
        if (i >= n || !is_blank(s[i])) return bad();
        while (i < n && is_blank(s[i])) ++i;

        // "not" followed by blanks and `word`, at i; returns the end or -1.
        auto not_word = [&](const QString& word) -> qsizetype {
            // Any number of blanks may stand between the two words. Unlike `and` and `or`,
            // operators are matched in lower case only.
            if (s.mid(i, 3) != u"not") return -1;
            qsizetype j = i + 3;
            if (j >= n || !is_blank(s[j])) return -1;
            while (j < n && is_blank(s[j])) ++j;
            return s.mid(j, word.size()) == word ? j + word.size() : -1;
        };
        auto plain = [&](const QString& word) -> qsizetype {
            return s.mid(i, word.size()) == word ? i + word.size() : -1;
        };
        // No operator is the beginning of another, so their order does not affect the result.
        // Nothing is required behind the operator: x ==5 reads like x == 5.
        const std::pair<CondOp, std::function<qsizetype()>> ops[] = {
            {CondOp::Eq, [&] { return plain(QStringLiteral("==")); }},
            {CondOp::Ne, [&] { return plain(QStringLiteral("!=")); }},
            {CondOp::In, [&] { return plain(QStringLiteral("in")); }},
            {CondOp::NotIn, [&] { return not_word(QStringLiteral("in")); }},
            {CondOp::Contains, [&] { return plain(QStringLiteral("contains")); }},
            {CondOp::NotContains, [&] { return not_word(QStringLiteral("contains")); }},
            {CondOp::Exists, [&] { return plain(QStringLiteral("exists")); }},
            {CondOp::NotExists, [&] { return not_word(QStringLiteral("exists")); }},
        };
        qsizetype end = -1;
        for (const auto& [op, match] : ops) {
            end = match();
            if (end >= 0) {
                node.op = op;
                break;
            }
        }
        if (end < 0) return bad();
        node.kind = Node::Kind::Compare;
        // The exists pair tests the answer alone and takes no value.
        if (node.op != CondOp::Exists && node.op != CondOp::NotExists) {
            bool too_deep = false;
            node.right = _parse_value(s.mid(end), &too_deep);
            if (too_deep) {
                // Reported with fail, not bad, so that the depth limit holds in both modes.
                fail(QStringLiteral("value nested more than %1 levels").arg(kMaxConditionDepth));
                return {};
            }
        }
        return node;
    }
};

CompiledCondition compile_condition(const QString& text, UnreadablePart mode) {
    ConditionCompiler c;
    c.mode = mode;
    CompiledCondition out;
    // The tree is stored even after a failure; matches relies on valid() to keep it from being
    // used.
    out.root_ = c.when(text, 0);
    out.error_ = c.error;
    out.unreadable_part_ = c.unreadable_part;
    return out;
}

// ---- evaluating ----

namespace {

// Null, blank text and empty containers count as absent. 0 and False are real answers and count as
// present.
bool present(const CondValue& v) {
    using K = CondValue::Kind;
    switch (v.kind) {
        case K::None:
            return false;
        case K::Text:
            return !trim_blanks(v.text).isEmpty();
        case K::List:
        case K::Tuple:
        case K::Set:
            return !v.items.empty();
        case K::Map:
            return !v.pairs.empty();
        default:
            return true;
    }
}

bool compare(CondOp op, const CondValue& left, const CondValue& right) {
    using K = CondValue::Kind;
    switch (op) {
        case CondOp::Eq:
        case CondOp::Ne: {
            bool eq;
            // Blanks around text are ignored for equality, so " yes " equals "yes". Copies are
            // made because the operands are shared and const.
            if (left.kind == K::Text || right.kind == K::Text) {
                CondValue l = left, r = right;
                if (l.kind == K::Text) l.text = trim_blanks(l.text);
                if (r.kind == K::Text) r.text = trim_blanks(r.text);
                eq = cond_equal(l, r);
            } else {
                eq = cond_equal(left, right);
            }
            return op == CondOp::Eq ? eq : !eq;
        }
        case CondOp::In:
        case CondOp::NotIn: {
            // A list or map looked up in a set cannot be compared at all: false either way.
            if (right.kind == K::Set && !hashable(left)) return false;
            // A value that is no collection holds nothing, so `in` is false and `not in` true.
            // Text is not trimmed here: " a" is not in ['a'].
            const bool in = right.is_collection() && contains_value(right.items, left);
            return op == CondOp::In ? in : !in;
        }
        case CondOp::Contains:
        case CondOp::NotContains: {
            // Stays false for answers that are neither collection nor text, such as null or a
            // number, which makes `not contains` true for them.
            bool has = false;
            if (left.is_collection()) {
                if (left.kind == K::Set && !hashable(right)) return false;
                has = contains_value(left.items, right);
            } else if (left.kind == K::Text) {
                // A substring search, with case kept: note contains 5 looks for "5", so it also
                // finds "15".
                has = left.text.contains(cond_text_form(right));
            }
            return op == CondOp::Contains ? has : !has;
        }
        case CondOp::Exists:
            return present(left);
        case CondOp::NotExists:
            return !present(left);
    }
    return false;
}

}  // namespace

// Stops at the first part that settles the group, so later answers need not be converted.
bool CompiledCondition::eval(const Node& node, const Json& answers) {
    switch (node.kind) {
        case Node::Kind::Or:
            for (const auto& p : node.parts)
                if (eval(p, answers)) return true;
            return false;
        case Node::Kind::And:
            for (const auto& p : node.parts)
                if (!eval(p, answers)) return false;
            return true;
        case Node::Kind::Compare: {
            CondValue left;
            // A field that is missing, or answers that are no map, leave `left` as constructed;
            // the comparison still runs, so negated operators get their say.
            if (answers.is_object()) {
                auto it = answers.find(node.field.toStdString());
                if (it != answers.end()) left = CondValue::from_json(*it);
            }
            return compare(node.op, left, node.right);
        }
        case Node::Kind::False:
            return false;
    }
    return false;
}

bool CompiledCondition::matches(const Json& answers) const {
    if (!valid()) return false;
    return eval(root_, answers);
}

// Compiles the text anew on each call; a caller testing many answer sets does better to keep the
// result of compile_condition.
bool _match_when(const QString& text, const Json& answers) {
    return compile_condition(text).matches(answers);
}

bool _match_single_when(const QString& text, const Json& answers) {
    // Bypasses `when`, so and/or are not split: "a == 1 and b == 2" compares a with the text "1
    // and b == 2".
    ConditionCompiler c;
    CompiledCondition out;
    out.root_ = c.single(text, 0);
    out.error_ = c.error;
    return out.matches(answers);
}

}  // namespace varrow::engine
