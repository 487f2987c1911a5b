// Masking realistic contracts with the delivered policy: no planted item of a kind the detectors
// claim may stay in clear, regex-only or with the analyzer.
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <iostream>

#include "masking_fixture.h"
#include "planted_contracts.h"
#include "review/layer5_execution/masking_engine/mecab_engine.h"

namespace varrow::review {
namespace {

using testing::PlantedContract;

struct MeasureCase {
    const char* contract;
    bool analyzer;
};
void PrintTo(const MeasureCase& c, std::ostream* os) {
    *os << c.contract << (c.analyzer ? " with the analyzer" : " regex-only");
}
class PlantedContractTest : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(PlantedContractTest, LeavesNoPlantedItemInClear) {
    const MeasureCase& c = GetParam();
    if (c.analyzer && !mecab_available()) GTEST_SKIP() << "built without MeCab";
    const PlantedContract contract =
        testing::load_planted_contract(QString::fromLatin1(c.contract));

    // The fixture itself: enough items, every kind the detectors claim, each found in the text.
    ASSERT_GE(contract.items.size(), 30u);
    QSet<QString> kinds;
    for (const auto& item : contract.items) {
        kinds.insert(item.kind);
        EXPECT_FALSE(testing::item_places(contract, item).empty())
            << item.describe() << " not in the text";
    }
    for (const char* kind :
         {"EMAIL", "PHONE", "ID", "PERSON", "MONEY", "DATE", "ADDRESS", "COMPANY"})
        EXPECT_TRUE(kinds.contains(QString::fromLatin1(kind))) << kind;

    QTemporaryDir logs;
    const QString base = testing::delivered_engine_dir();
    MaskingEngine engine(base + QStringLiteral("/resources/masking_policy.yaml"), base, {},
                         c.analyzer ? testing::real_analyzer(logs.path()) : testing::no_analyzer());
    ASSERT_EQ(engine.analyzer_available(), c.analyzer);
    const MaskingResult r = engine.mask_text_with_report(contract.text);

    int left_to_analyzer = 0;
    const auto survivors = testing::planted_survivors(contract, r);
    for (const auto& s : survivors) {
        if (!c.analyzer && s.item->analyzer_only) {
            ++left_to_analyzer;
            std::cout << "  regex-only misses (" << s.item->note.toStdString()
                      << "): " << s.item->describe().toStdString() << "\n";
            continue;
        }
        ADD_FAILURE() << "left in clear: " << s.item->describe() << ": 「" << s.in_clear << "」";
    }
    std::cout << "  " << c.contract << (c.analyzer ? " with the analyzer: " : " regex-only: ")
              << contract.items.size() << " items, " << survivors.size() - left_to_analyzer
              << " survivors"
              << (c.analyzer ? ""
                             : ", " + std::to_string(left_to_analyzer) + " left to the analyzer")
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Contracts, PlantedContractTest,
                         ::testing::Values(MeasureCase{"service_agreement", false},
                                           MeasureCase{"service_agreement", true},
                                           MeasureCase{"nda", false}, MeasureCase{"nda", true},
                                           MeasureCase{"staffing_agreement", false},
                                           MeasureCase{"staffing_agreement", true}),
                         [](const auto& info) {
                             return std::string(info.param.contract) +
                                    (info.param.analyzer ? "_with_analyzer" : "_regex_only");
                         });

}  // namespace
}  // namespace varrow::review
