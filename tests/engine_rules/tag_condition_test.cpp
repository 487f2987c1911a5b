/*
 * Tests the small condition language that decides whether a rule's tag applies to a set of
 * answers. compile_condition reads a text once and gives an object that can be matched against
 * answers; _match_when does both in one call and must agree with it. The helpers for stripping
 * parentheses, splitting at joining words and reading typed values are also tested alone, since
 * the meaning of a full condition rests on them. A text that cannot be read is reported as invalid
 * and matches nothing.
 */
#include "engine/layer3_rules/tag_condition.h"

#include <gtest/gtest.h>

#include "rules_fixture.h"

using namespace varrow::engine;
using varrow::testing::J;
using varrow::util::Json;

namespace {

// Shared by the tests, built on first use and constant. The values are picked to separate near
// cases: x is the text "1" while n is a number, padded and blank contain full-width spaces, and
// the name missing is deliberately absent.
const Json& answers() {
    static const Json a = J(R"({
        "x": "1", "template_source": "theirs", "amount_range": "ge_30m",
        "a": "1", "b": "0", "c": "0", "word": "a or b", "paren": ")(", "padded": " ours\u3000",
        "unknown_items": ["urgency"], "none_yet": [], "blank": " \u3000 ",
        "kinds": ["tech", "legal"], "n": 5, "f": 2.5, "flag": true, "m": {"k": "v"}
    })");
    return a;
}

// A condition and the result it must give against answers().
struct Case {
    const char* when;
    bool holds;
};

// Conditions that read; each must evaluate exactly as listed.
const Case kCases[] = {
    // == and != : texts trimmed on both sides, texts never equal numbers
    {"x == 1", false},
    {"x == '1'", true},
    {"x == \"1\"", true},
    {"template_source == theirs", true},
    {"template_source == ' theirs'", true},
    {"template_source != theirs", false},
    {"template_source != ours", true},
    {"template_source == Theirs", false},
    {"padded == ours", true},
    {"padded in ['ours']", false},
    {"n == 5", true},
    {"n == 5.0", true},
    {"n == '5'", false},
    {"f == 2.5", true},
    {"flag == 1", true},
    {"flag == TRUE", true},
    {"flag == 'true'", false},
    {"kinds == ['tech', 'legal']", true},
    {"kinds == ['legal', 'tech']", false},
    {"kinds == ('tech', 'legal')", false},
    {"m == {'k': 'v'}", true},
    {"missing == null", true},
    {"missing == None", true},
    {"missing == ''", false},
    {"x ==1", false},
    {"x =='1'", true},
    // in / not in: only lists, fixed sequences and sets have members
    {"amount_range in ['lt_30m', 'ge_30m']", true},
    {"amount_range in ['lt_30m']", false},
    {"amount_range in ('ge_30m')", false},
    {"amount_range in ('ge_30m',)", true},
    {"amount_range in {'ge_30m', 'lt_30m'}", true},
    {"amount_range in 'ge_30m'", false},
    {"amount_range in {'ge_30m': 1}", false},
    {"amount_range not in ['ge_30m']", false},
    {"x not in 'abc'", true},
    {"missing not in ['a']", true},
    {"n in [1, 5.0]", true},
    {"unknown_items in [['urgency']]", true},
    {"unknown_items in {'urgency'}", false},
    {"unknown_items not in {'urgency'}", false},
    // contains / not contains: members of a list, or a part of a text
    {"unknown_items contains 'urgency'", true},
    {"unknown_items contains urgency", true},
    {"unknown_items contains 'amount_range'", false},
    {"kinds not contains 'tech'", false},
    {"template_source contains 'heir'", true},
    {"word contains or", true},
    {"x contains 1", true},
    {"missing contains 'a'", false},
    {"missing not contains 'a'", true},
    {"n contains 5", false},
    // exists / not exists
    {"x exists", true},
    {"unknown_items exists", true},
    {"none_yet exists", false},
    {"blank exists", false},
    {"missing exists", false},
    {"missing not exists", true},
    {"m exists anything", true},
    {"n exists", true},
    // grouping, and before or, separators need blanks and stay out of quotes and brackets
    {"((x == '1'))", true},
    {"(a == '1' or b == '2') and c == '3'", false},
    {"a == '1' or b == '2' and c == '3'", true},
    {"a == '1' and (b == '2' or c == '0')", true},
    {"(a == '2') or (b == '0')", true},
    {"word == 'a or b'", true},
    {"x == 'a' OR template_source == 'theirs'", true},
    {"x == '1' AND a == '2'", false},
    {"x == '1' And\ta == '1'", true},
    {"a == '1' or(b == '2')", false},
    {"paren == ')(' and x == '1'", true},
    {"kinds == ['tech', 'legal'] and x == '1'", true},
    {"word in ['a or b', 'c'] and a == '1'", true},
    {"x\u3000==\u3000'1'\u3000and\u3000a == '1'", true},
    {"x not   in ['2']", true},
};

// The table fixes some easily confused results. ('ge_30m') is only a text in parentheses, so it
// has no members, while ('ge_30m',) is a sequence of one. A list can be no member of a set, so
// both in and not in fail for it. "or(" without a blank does not join, so the rest of that line
// becomes value text.
TEST(TagCondition, EveryConstructEvaluatesAsDefined) {
    for (const auto& c : kCases) {
        const QString when = QString::fromUtf8(c.when);
        const CompiledCondition cond = compile_condition(when);
        // Needed beside the result: an unreadable condition also gives false, so without this the
        // rows that expect false could pass for the wrong reason.
        EXPECT_TRUE(cond.valid()) << c.when << ": " << cond.error();
        EXPECT_EQ(cond.matches(answers()), c.holds) << c.when;
        // The one-call form must give the same answer as the compiled one.
        EXPECT_EQ(_match_when(when, answers()), c.holds) << c.when;
    }
}

// Unlike the false rows of the table above, these texts must be refused at compile time, with an
// error to show.
TEST(TagCondition, TextsThatAreNoConditionNeverHold) {
    const char* bad[] = {
        "x==1",             // no blank after the field name
        "x IN ['a']",       // operators are lower case
        "()",               // nothing inside
        "( )",              //
        "x",                // no operator
        "x is '1'",         // no such operator
        "1x == '1'",        // a field starts with a letter or underscore
        "feld\u00e4 == 1",  // ASCII field names only
        "x == '1' or ()",   // one part that does not read spoils the whole condition
        "x == '1' and y",   //
    };
    for (const char* text : bad) {
        const CompiledCondition cond = compile_condition(QString::fromUtf8(text));
        EXPECT_FALSE(cond.valid()) << text;
        EXPECT_FALSE(cond.error().isEmpty()) << text;
        // x == '1' holds by itself, so false for "x == '1' or ()" proves that the good half is not
        // used alone.
        EXPECT_FALSE(cond.matches(answers())) << text;
    }
}

TEST(TagCondition, NestingBeyondTheLimitIsRefused) {
    // Wraps the condition depth times, each time as the right side of an or whose left side is
    // false, since b is "0". The outcome therefore hangs on the innermost a == '1', which is
    // reached only if every level is read.
    auto nested = [](int depth) {
        QString s = QStringLiteral("a == '1'");
        for (int n = 0; n < depth; ++n) s = QStringLiteral("b == '9' or (%1)").arg(s);
        return s;
    };
    EXPECT_TRUE(compile_condition(nested(10)).matches(answers()));
    // 40 levels exceed the limit, so the condition is refused although its innermost part would
    // hold.
    const CompiledCondition deep = compile_condition(nested(40));
    EXPECT_FALSE(deep.valid());
    EXPECT_TRUE(deep.error().contains(QStringLiteral("nested"))) << deep.error();
    EXPECT_FALSE(deep.matches(answers()));

    // Parentheses around the whole, or around one part, count as levels too.
    const auto wrapped = [](int layers, const QString& inner) {
        return QString(layers, u'(') + inner + QString(layers, u')');
    };
    // The limit itself is still accepted. Around one part it is reached a layer sooner, because
    // the split at or takes a level: 31 layers plus that one make 32. The rows with 100000 layers
    // must end in the same ordinary refusal.
    const struct {
        const char* what;
        QString when;
        bool valid;
    } layers[] = {
        {"32 around the whole", wrapped(kMaxConditionDepth, "x == '1'"), true},
        {"33 around the whole", wrapped(kMaxConditionDepth + 1, "x == '1'"), false},
        {"100000 around the whole", wrapped(100000, "x == '1'"), false},
        {"31 around one part", "b == '9' or " + wrapped(kMaxConditionDepth - 1, "x == '1'"), true},
        {"32 around one part", "b == '9' or " + wrapped(kMaxConditionDepth, "x == '1'"), false},
        {"100000 around one part", wrapped(100000, "x == '1'") + " and a == '1'", false},
    };
    for (const auto& c : layers) {
        const CompiledCondition cond = compile_condition(c.when);
        EXPECT_EQ(cond.valid(), c.valid) << c.what << ": " << cond.error();
        // Every row would hold if it were read, as x and a are "1" and the b part is false, so the
        // result must equal validity.
        EXPECT_EQ(cond.matches(answers()), c.valid) << c.what;
        // The message must name the nesting, so that a refusal for some other reason does not
        // pass.
        if (!c.valid) EXPECT_TRUE(cond.error().contains(QStringLiteral("nested"))) << c.what;
    }
    // The single-comparison reader strips parentheses too and has to keep the same limit.
    EXPECT_FALSE(_match_single_when(wrapped(kMaxConditionDepth + 1, "x == '1'"), answers()));
    EXPECT_TRUE(_match_single_when(wrapped(kMaxConditionDepth, "x == '1'"), answers()));

    // Brackets inside a value are limited as well. This makes the whole condition invalid, unlike
    // an unclosed list, which is simply read as text.
    const QString literal = QStringLiteral("x in ") + QString(40, u'[') + "'1'" + QString(40, u']');
    const CompiledCondition lit = compile_condition(literal);
    EXPECT_FALSE(lit.valid());
    EXPECT_FALSE(lit.matches(answers()));
}

TEST(TagCondition, OuterParenthesesAndTopLevelSplit) {
    // Blanks are trimmed and every enclosing pair is removed, not just the first.
    EXPECT_EQ(_strip_outer_parens("  ((x == 1))  "), QStringLiteral("x == 1"));
    // The first parenthesis closes before the end, so the outer two are not a pair. Removing them
    // would leave "x == 1) or (y == 2".
    EXPECT_EQ(_strip_outer_parens("(x == 1) or (y == 2)"), QStringLiteral("(x == 1) or (y == 2)"));
    EXPECT_EQ(_strip_outer_parens("(x == ')')"), QStringLiteral("x == ')'"));
    // The backslash keeps the quote open, so the parenthesis after it is text and only the last
    // one closes the pair.
    EXPECT_EQ(_strip_outer_parens("(x == '\\')')"), QStringLiteral("x == '\\')'"));
    EXPECT_EQ(_strip_outer_parens("(x == 1"), QStringLiteral("(x == 1"));

    // The joining word matches in any case and the parts come back trimmed.
    EXPECT_EQ(_split_top_level("a == 1 or b == 2 OR c == 3", "or"),
              (QStringList{"a == 1", "b == 2", "c == 3"}));
    // Splitting at and leaves the or inside a part. For and to bind tighter, a condition has to be
    // split at or first and each part at and afterwards.
    EXPECT_EQ(_split_top_level("a == 1 or b == 2 and c == 3", "and"),
              (QStringList{"a == 1 or b == 2", "c == 3"}));
    EXPECT_EQ(_split_top_level("a in ['x or y'] or (b == 1 or c == 2)", "or"),
              (QStringList{"a in ['x or y']", "(b == 1 or c == 2)"}));
    EXPECT_EQ(_split_top_level("a == 'x or y'", "or"), QStringList{"a == 'x or y'"});
    // The word needs a blank on both sides, so "orb" is no separator and the text stays whole.
    EXPECT_EQ(_split_top_level("a == 1 orb == 2", "or"), QStringList{"a == 1 orb == 2"});
    // A stray closing bracket does not push the count below zero.
    EXPECT_EQ(_split_top_level("a == ']' or b == ) or c == 1", "or"),
              (QStringList{"a == ']'", "b == )", "c == 1"}));
}

// Values that fail to read as a literal fall back to text: "1." has no digits after the point, [x]
// has an unquoted word, and {[1]} puts a list in a set. Unlike in YAML, yes and no are plain text
// as well.
TEST(TagCondition, ValuesAreTyped) {
    using K = CondValue::Kind;
    struct V {
        const char* text;
        K kind;
    };
    const V values[] = {
        {"", K::Text},        {"TRUE", K::Bool},  {"False", K::Bool},    {"null", K::None},
        {"None", K::None},    {"yes", K::Text},   {"no", K::Text},       {"12", K::Int},
        {"-3", K::Int},       {"1.5", K::Float},  {"-0.25", K::Float},   {"1.", K::Text},
        {"1e3", K::Text},     {"'12'", K::Text},  {"[1, 'a']", K::List}, {"(1,)", K::Tuple},
        {"()", K::Tuple},     {"('a')", K::Text}, {"{1, 2}", K::Set},    {"{}", K::Map},
        {"{'a': 1}", K::Map}, {"[1, 2", K::Text}, {"[x]", K::Text},      {"{[1]}", K::Text},
        {"theirs", K::Text},
    };
    // The kinds are cast to int so that a failure prints readable numbers.
    for (const auto& v : values)
        EXPECT_EQ(static_cast<int>(_parse_value(QString::fromUtf8(v.text)).kind),
                  static_cast<int>(v.kind))
            << v.text;

    EXPECT_EQ(_parse_value("'a\\'b'").text, QStringLiteral("a\\'b"));  // quoted: as written
    // Inside a list the escape is resolved and the backslash dropped, whereas the same text alone
    // keeps it.
    EXPECT_EQ(_parse_value("['a\\'b']").items.at(0).text, QStringLiteral("a'b"));
    EXPECT_EQ(_parse_value("[1, 2").text, QStringLiteral("[1, 2"));
    const CondValue nested = _parse_value("[(1, [True, None]), {'k': -2.5},]");
    // The trailing comma adds no third item. The count must hold before the items are indexed
    // below.
    ASSERT_EQ(nested.items.size(), 2u);
    EXPECT_EQ(nested.items[0].kind, K::Tuple);
    // Path: the sequence (1, [True, None]), then its list, then None.
    EXPECT_EQ(nested.items[0].items[1].items[1].kind, K::None);
    EXPECT_EQ(nested.items[1].pairs.at(0).second.f, -2.5);
}

TEST(TagCondition, TextFormUsedByContains) {
    EXPECT_EQ(cond_text_form(_parse_value("[1, 'a', None]")), QStringLiteral("[1, 'a', None]"));
    EXPECT_EQ(cond_text_form(_parse_value("(True,)")), QStringLiteral("(True,)"));
    EXPECT_EQ(cond_text_form(_parse_value("2.0")), QStringLiteral("2.0"));
    const Json text = J(R"({"t": "list [1, 'a'] here, 2.0 and True"})");
    EXPECT_TRUE(_match_when("t contains [1, 'a']", text));
    EXPECT_TRUE(_match_when("t contains 2.0", text));
    // The condition says true in lower case, but the value is a Bool written as True, which is how
    // it is found in the text.
    EXPECT_TRUE(_match_when("t contains true", text));
    EXPECT_FALSE(_match_when("t contains false", text));
}

// word holds "a or b", so the first case matches once the parentheses are gone. _match_when would
// split at or instead and be left with a bare b.
TEST(TagCondition, SingleComparisonIgnoresJoiningWords) {
    // The single-comparison reader never splits; the whole rest is the value text.
    EXPECT_TRUE(_match_single_when("(word == a or b)", answers()));
    // The value compared is the whole "'1' and a == '1'", which x does not equal. Split at and,
    // both halves would hold.
    EXPECT_FALSE(_match_single_when("x == '1' and a == '1'", answers()));
}

}  // namespace
