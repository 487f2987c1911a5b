/*
 * Runs TagEvaluator against small YAML rule files and checks both results of evaluate_tags: the
 * raised tags, sorted by priority, and the trace of tried rules, kept in file order. The rule text
 * goes through write(), the resulting path into the constructor, and JSON answers into
 * evaluate_tags. Bad input surfaces at three points: a file that cannot be loaded prints one line
 * and leaves no rules, a document of the wrong shape throws from the constructor, and a bad entry
 * or priority throws on evaluation. The number rules behind priorities are checked on
 * rule_priority directly.
 */
#include "engine/layer3_rules/tag_evaluator.h"

#include <gtest/gtest.h>

#include "rules_fixture.h"
#include "support/yaml_limits.h"
#include "util/errors.h"
#include "util/logging.h"

using namespace varrow::engine;
using varrow::testing::J;
using varrow::testing::yaml_alias_bomb;
using varrow::testing::yaml_oversized;
using varrow::util::Json;

namespace {

class TagEvaluatorTest : public varrow::testing::RulesTest {};

// Reduces the tags to their keys without sorting or removing duplicates, so one list comparison
// checks order, membership and repeats together.
QStringList keys(const std::vector<ActiveTag>& tags) {
    QStringList out;
    for (const auto& t : tags) out << t.key;
    return out;
}

TEST_F(TagEvaluatorTest, OrdersByPriorityKeepingFileOrderAndTracesEveryRule) {
    const QString path = write("r.yaml", R"(
derived_flags:
  red_flag_rules:
    - {tag: low_first, when: "a == '1'", priority: 5}
    - {tag: blank_rule, when: "   "}
    - {tag: high, when: "a == '1'", priority: 10, label: 高い}
    - {tag: low_second, when: "a == '1'", priority: "5"}
    - {tag: no_match, when: "a == '2'", priority: 99}
    - {tag: high, when: "b exists", priority: 7.9}
    - {when: "a == '1'"}
)");
    const TagEvaluator ev{std::optional<QString>(path)};
    const auto [tags, trace] = ev.evaluate_tags(J(R"({"a": "1", "b": "x"})"));
    // The four matches have priorities 5, 10, 5 and 7 (7.9 is cut), so they come out as 10, 7, 5,
    // 5. Both rules for the tag high stay, and low_first precedes low_second because the file
    // lists it first.
    EXPECT_EQ(keys(tags), (QStringList{"high", "high", "low_first", "low_second"}));
    EXPECT_EQ(tags[0].label, QStringLiteral("高い"));
    EXPECT_EQ(tags[1].priority, 7);
    EXPECT_EQ(tags[2].label, QStringLiteral("low_first"));  // no label: the tag
    EXPECT_EQ(tags[3].priority, 5);

    // Blank conditions and rules without a tag leave no trace.
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[0].rule_id, QStringLiteral("RF-low_first"));
    EXPECT_EQ(trace[0].when, QStringLiteral("a == '1'"));
    EXPECT_TRUE(trace[0].matched);
    EXPECT_EQ(trace[0].effects, J(R"({"add_tag": "low_first"})"));
    // Index 3 is no_match because blank_rule takes no slot: the trace runs low_first, high,
    // low_second, no_match, high. Priority 99 does not move it, as the trace is not sorted.
    EXPECT_EQ(trace[3].rule_id, QStringLiteral("RF-no_match"));
    EXPECT_FALSE(trace[3].matched);
    EXPECT_EQ(trace[3].effects, Json::object());
}

TEST_F(TagEvaluatorTest, UnreadableConditionWarnsOnceAndRaisesNothing) {
    const QString path = write("r.yaml", R"(
derived_flags:
  red_flag_rules:
    - {tag: typo, when: "a==1 or a == '1'"}
    - {tag: fine, when: "a == '1'"}
)");
    // Opened before the evaluator exists, so the count of one below covers warnings from loading
    // as well as from evaluation.
    varrow::util::LogCapture log;
    const TagEvaluator ev{std::optional<QString>(path)};
    const auto [tags, trace] = ev.evaluate_tags(J(R"({"a": "1"})"));
    EXPECT_EQ(keys(tags), QStringList{"fine"});
    ASSERT_EQ(trace.size(), 2u);
    // The second half, a == '1', would match these answers by itself. The false result shows that
    // one unreadable part discards the whole condition.
    EXPECT_FALSE(trace[0].matched);
    EXPECT_EQ(log.count("[WARNING]"), 1) << log.lines().join("\n");
    EXPECT_TRUE(log.contains("RF-typo")) << log.lines().join("\n");
    EXPECT_TRUE(log.contains("a==1")) << log.lines().join("\n");
}

TEST_F(TagEvaluatorTest, UnreadableFileGivesNoRulesAndOneConsoleLine) {
    for (const QString& path :
         {missing(), write("bad.yaml", "a: [1, 2\n"), write("aliases.yaml", yaml_alias_bomb()),
          write("large.yaml", yaml_oversized())}) {
        ::testing::internal::CaptureStdout();
        // Construction and evaluation both run under the capture, so the single line counted below
        // also proves that evaluating the empty rule set prints nothing more.
        const TagEvaluator ev{std::optional<QString>(path)};
        const auto [tags, trace] = ev.evaluate_tags(J(R"({"a": "1"})"));
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_TRUE(tags.empty());
        EXPECT_TRUE(trace.empty());
        EXPECT_TRUE(out.startsWith("[WARN] TagEvaluator: Failed to load YAML: ")) << out;
        EXPECT_TRUE(out.endsWith(", using empty rules\n")) << out;
        EXPECT_EQ(out.count('\n'), 1) << out;
        // A file refused for its size or its aliases is named.
        if (!path.endsWith("bad.yaml"))
            EXPECT_TRUE(out.contains(QDir::toNativeSeparators(path))) << out;
    }
}

TEST_F(TagEvaluatorTest, MalformedDocumentsAndRulesThrow) {
    // An empty file and a top-level list can both be read but are not mappings, so they throw here
    // instead of falling back to empty rules.
    EXPECT_THROW(TagEvaluator{std::optional<QString>(write("empty.yaml", ""))},
                 varrow::util::Error);
    EXPECT_THROW(TagEvaluator{std::optional<QString>(write("list.yaml", "- a\n- b\n"))},
                 varrow::util::Error);

    const Json answers = J(R"({"a": "1"})");
    // The top level is a mapping, so construction succeeds; the text entry in the rule list is met
    // only on evaluation.
    const TagEvaluator not_map{std::optional<QString>(
        write("entry.yaml", "derived_flags:\n  red_flag_rules:\n    - just text\n"))};
    EXPECT_THROW(not_map.evaluate_tags(answers), varrow::util::Error);
    int n = 0;
    // Quoted texts must spell a whole number, so '1.5' throws although a bare 7.9 is accepted and
    // cut to 7.
    for (const char* priority : {"'high'", "'1.5'", "true", "[1]"}) {
        const TagEvaluator ev{std::optional<QString>(write(
            QStringLiteral("p%1.yaml").arg(++n),
            QByteArray("derived_flags:\n  red_flag_rules:\n    - {tag: t, when: \"a == '1'\", "
                       "priority: ") +
                priority + "}\n"))};
        EXPECT_THROW(ev.evaluate_tags(answers), varrow::util::Error) << priority;
    }
}

TEST_F(TagEvaluatorTest, QuotedYamlScalarsStayTexts) {
    // `when` is text whatever it looks like; a bare YAML boolean reads as no condition.
    const QString path = write("r.yaml", R"(
derived_flags:
  red_flag_rules:
    - {tag: quoted, when: 'x == "yes"'}
    - {tag: bare_bool, when: yes}
    - {tag: number_text, when: "n == 5"}
)");
    const TagEvaluator ev{std::optional<QString>(path)};
    EXPECT_EQ(keys(ev.evaluate_tags(J(R"({"x": "yes", "n": 5})")).first),
              (QStringList{"quoted", "number_text"}));
    // With n as the text "5" the condition n == 5 no longer holds: a number in a condition does
    // not match a text that looks the same.
    EXPECT_EQ(keys(ev.evaluate_tags(J(R"({"x": "yes", "n": "5"})")).first), QStringList{"quoted"});
}

TEST(RulePriority, WholeNumbersDecimalsAndSpelledNumbers) {
    EXPECT_EQ(rule_priority(Json(nullptr)), 0);
    EXPECT_EQ(rule_priority(Json(12)), 12);
    // Decimals are cut toward zero, so -3.9 gives -3 and not -4.
    EXPECT_EQ(rule_priority(Json(-3.9)), -3);
    EXPECT_EQ(rule_priority(Json(" 42 ")), 42);
    EXPECT_EQ(rule_priority(Json("-7")), -7);
    // A decimal spelled as text is refused, even one with a whole value; blanks around the digits
    // and a leading minus are accepted.
    EXPECT_THROW(rule_priority(Json("4.0")), varrow::util::Error);
    EXPECT_THROW(rule_priority(Json(false)), varrow::util::Error);
}

}  // namespace
