// Party definitions, names and the labels kept in clear.
#include <gtest/gtest.h>

#include "review/layer5_execution/masking_engine/party_extractor.h"
#include "support/qt_print.h"

namespace varrow::review {
namespace {

// Position is 甲 or 乙 for a named party with that label, otherwise role, structural or custom. The
// name lists are compared in order, so they follow the text.
struct PartyCase {
    const char* name;
    QString text;
    // Each definition as "label|name|position".
    std::vector<const char*> definitions;
    std::vector<const char*> self_names;
    std::vector<const char*> counter_names;
    std::vector<const char*> all_names;
};
void PrintTo(const PartyCase& c, std::ostream* os) { *os << c.name; }

// Turns the literals into the list type the extractor returns, so that whole lists compare and a
// failure prints both.
QStringList texts(const std::vector<const char*>& l) {
    QStringList out;
    for (const char* s : l) out << QString::fromUtf8(s);
    return out;
}

class PartyExtractorTest : public ::testing::TestWithParam<PartyCase> {};

TEST_P(PartyExtractorTest, FindsDefinitionsAndNames) {
    const PartyCase& c = GetParam();
    const PartyExtractionResult r = extract_parties_full(c.text);
    // A definition without a name keeps its empty middle field, as in "本契約||structural", so a lost
    // name cannot pass unnoticed.
    QStringList defs;
    for (const PartyDefinition& d : r.definitions)
        defs << QStringLiteral("%1|%2|%3").arg(d.label, d.entity_name, d.position);
    EXPECT_EQ(defs, texts(c.definitions));
    EXPECT_EQ(r.self_names, texts(c.self_names));
    EXPECT_EQ(r.counter_names, texts(c.counter_names));
    EXPECT_EQ(r.all_entity_names, texts(c.all_names));
}

// Filler that pushes a definition past the part of the text that is searched. The case proves only
// that a definition after 8000 characters is not found, not where the search ends.
const QString kLongHead = QString(8000, u'x');

// Being defined does not always put a name on a side. In the three-party case 委託者 comes first and
// counts as self, 甲 adds a second self name, and 受託者 appears only among all names. The reversed
// form and the custom label also fill only that list. A blank inside the company name leaves 甲
// with no name and the position role.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartyExtractorTest,
    ::testing::Values(
        PartyCase{"two_traditional_parties",
                  QStringLiteral("株式会社ＡＢＣ（以下「甲」という。）と株式会社ＤＥＦ（以下「乙」という。）は、"),
                  {"甲|株式会社ＡＢＣ|甲", "乙|株式会社ＤＥＦ|乙"},
                  {"株式会社ＡＢＣ"},
                  {"株式会社ＤＥＦ"},
                  {"株式会社ＡＢＣ", "株式会社ＤＥＦ"}},
        PartyCase{"first_role_is_self_then_ko_adds_one",
                  QStringLiteral("株式会社ＡＢＣ（以下「委託者」という。）\n株式会社ＸＹＺ（以下「受託者」という。）\n"
                                 "株式会社ＤＥＦ（以下「甲」という。）"),
                  {"委託者|株式会社ＡＢＣ|role", "受託者|株式会社ＸＹＺ|role", "甲|株式会社ＤＥＦ|甲"},
                  {"株式会社ＡＢＣ", "株式会社ＤＥＦ"},
                  {},
                  {"株式会社ＡＢＣ", "株式会社ＸＹＺ", "株式会社ＤＥＦ"}},
        PartyCase{"reverse_definition", QStringLiteral("「乙」（株式会社ＤＥＦ）"),
                  {"乙|株式会社ＤＥＦ|乙"}, {}, {}, {"株式会社ＤＥＦ"}},
        PartyCase{"structural_term_without_name", QStringLiteral("以下「本契約」という"),
                  {"本契約||structural"}, {}, {}, {}},
        PartyCase{"label_defined_twice_keeps_first",
                  QStringLiteral("株式会社ＡＢＣ（以下「甲」という。）、株式会社ＤＥＦ（以下「甲」という。）"),
                  {"甲|株式会社ＡＢＣ|甲"}, {"株式会社ＡＢＣ"}, {}, {"株式会社ＡＢＣ"}},
        PartyCase{"blank_inside_name_leaves_role_definition",
                  QStringLiteral("株式会社 ＡＢＣ（以下「甲」という。）"),
                  {"甲||role"}, {}, {}, {}},
        PartyCase{"role_prefix_and_particle_cleaned",
                  QStringLiteral("甲：株式会社ＡＢＣは（以下「甲」という。）"),
                  {"甲|株式会社ＡＢＣ|甲"}, {"株式会社ＡＢＣ"}, {}, {"株式会社ＡＢＣ"}},
        PartyCase{"custom_label", QStringLiteral("山田商店（以下「当店」という。）"),
                  {"当店|山田商店|custom"}, {}, {}, {"山田商店"}},
        PartyCase{"definition_after_the_head",
                  kLongHead + QStringLiteral("、株式会社ＡＢＣ（以下「甲」という。）"), {}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PartyExtractorTest, AllowlistLabelsInOrder) {
    const QStringList traditional = traditional_labels();
    const QStringList structural = structural_terms();
    // The counts pin the built-in lists, so adding or removing a label means updating the number
    // here.
    EXPECT_EQ(traditional.size(), 10);
    EXPECT_EQ(known_role_names().size(), 28);
    EXPECT_EQ(structural.size(), 17);

    // Even with no text the built-in labels are returned, traditional ones before structural ones.
    EXPECT_EQ(extract_parties_full(QString()).allowlist_labels, traditional + structural);
    EXPECT_TRUE(extract_parties_full(QString()).definitions.empty());

    const auto r = extract_parties_full(
        QStringLiteral("株式会社ＡＢＣ（以下「乙」という。）と株式会社ＤＥＦ（以下「甲」という。）。以下「本契約」という。"
                       "以下「当社」という"));
    // Labels found in the text lead, in text order, so 乙 stands before 甲. The built-in lists
    // follow, less what is already there; the loops below build the expectation by that same rule.
    QStringList want{QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("本契約"),
                     QStringLiteral("当社")};
    for (const QString& t : traditional)
        if (!want.contains(t)) want << t;
    for (const QString& t : structural)
        if (!want.contains(t)) want << t;
    EXPECT_EQ(r.allowlist_labels, want);
}

// Cleaning works from both ends. In 甲：株式会社ＡＢＣは the role with its colon goes from the front and は
// from the back. Leading joining words and stray brackets go too, and a trailing との goes whole.
TEST(PartyExtractorTest, CleaningNames) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"甲：株式会社ＡＢＣは", "株式会社ＡＢＣ"},
        {"委託者・ＡＢＣ", "ＡＢＣ"},
        {"と及び、山田商店が", "山田商店"},
        {"）ＡＢＣとの", "ＡＢＣ"},
        {"はは", "はは"},  // two characters: no particle removed
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_entity_name(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

}  // namespace
}  // namespace varrow::review
