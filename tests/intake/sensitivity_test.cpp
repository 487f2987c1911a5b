/*
 * Checks how check_sensitivity turns two grounds, the contract type and keywords in title,
 * counterparty and note, into one suggestion with a readable reason, first with AppConfig's
 * defaults and then with lists set by the test.
 */
#include "intake/sensitivity.h"

#include <gtest/gtest.h>

#include "support/qt_print.h"

using namespace varrow::intake;

TEST(Sensitivity, SuggestsByTypeAndKeywords) {
    AppConfig cfg;
    struct Case {
        QString type, title, counterparty, note;
        bool suggested;
        QString reason;
    };
    // Case is ignored for both grounds. The reason shows the type as passed in but the keyword as
    // configured, so "m&a" in a note is reported as M&A.
    const Case cases[] = {
        {"NDA", "", "", "", true, "契約類型「NDA」"},
        {"sales_basic_agreement", "取引基本契約", "ACME", "", false, ""},
        {"sales_basic_agreement", "", "", "本件は m&a の一環", true, "キーワード: M&A"},
        {"nda", "子会社の合併", "", "訴訟リスクあり", true,
         "契約類型「nda」、キーワード: 合併, 訴訟"},
        // No match across the blank between two fields.
        {"dpa", "内部", "通報窓口", "", false, ""},
    };
    for (const Case& c : cases) {
        const SuggestResult r = check_sensitivity(cfg, c.type, c.title, c.counterparty, c.note);
        EXPECT_EQ(r.is_suggested, c.suggested) << c.type << c.title;
        EXPECT_EQ(r.reason(), c.reason) << c.type << c.title;
    }
    const SuggestResult typed = check_sensitivity(cfg, "Nda");
    EXPECT_TRUE(typed.matched_by_type);
    EXPECT_EQ(typed.contract_type, "Nda");
    EXPECT_EQ(check_sensitivity(cfg, "dpa").contract_type, "");
}

TEST(Sensitivity, ConfiguredListsDecide) {
    AppConfig cfg;
    // A keyword listed twice is reported twice, in list order. An empty type list stops nda from
    // matching.
    cfg.sensitivity_keywords = {"買収", "買収", "joint venture"};
    cfg.sensitivity_types = {};
    const SuggestResult r = check_sensitivity(cfg, "nda", "買収の件", "Joint Venture Inc.");
    EXPECT_EQ(r.matched_keywords, (QStringList{"買収", "買収", "joint venture"}));
    EXPECT_FALSE(r.matched_by_type);
    cfg.sensitivity_keywords = {};
    EXPECT_FALSE(check_sensitivity(cfg, "nda", "買収", "合併", "訴訟").is_suggested);
}
