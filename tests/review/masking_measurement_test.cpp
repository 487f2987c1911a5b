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
    int chunk_size = 0;  // the delivered one when 0
};
std::string case_name(const MeasureCase& c) {
    return std::string(c.contract) + (c.analyzer ? "_with_analyzer" : "_regex_only") +
           (c.chunk_size ? "_in_chunks_of_" + std::to_string(c.chunk_size) : "");
}
void PrintTo(const MeasureCase& c, std::ostream* os) { *os << case_name(c); }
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
    QString policy = base + QStringLiteral("/resources/masking_policy.yaml");
    if (c.chunk_size) {
        // The delivered policy with short chunks, so that the analyzer sees the text in pieces.
        QString text = testing::read_utf8(policy);
        ASSERT_TRUE(text.contains(QStringLiteral("nlp_chunk_size: 15000")));
        text.replace(QStringLiteral("nlp_chunk_size: 15000"),
                     QStringLiteral("nlp_chunk_size: %1").arg(c.chunk_size));
        policy = logs.filePath(QStringLiteral("masking_policy.yaml"));
        testing::write_file(policy, text.toUtf8());
    }
    QStringList log;
    MaskingEngine engine(
        policy, base, [&](const QString& l) { log << l; },
        c.analyzer ? testing::real_analyzer(logs.path()) : testing::no_analyzer());
    ASSERT_EQ(engine.analyzer_available(), c.analyzer);
    const MaskingResult r = engine.mask_text_with_report(contract.text);
    if (c.chunk_size)
        EXPECT_FALSE(log.filter(QStringLiteral("analysis: chunked NLP mode")).isEmpty())
            << log.join(u'\n');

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
    // A placeholder stands for the data alone: a company span is its legal form and its name, a
    // person span the name, an address span the address; no particle, clause, label, title or
    // next company goes with it.
    const auto long_spans = testing::long_spans(contract, r);
    for (const auto& l : long_spans)
        ADD_FAILURE() << "span beyond " << l.item->describe() << ": 「" << l.span << "」";
    // And nothing that is no planted item is masked: the model reads every clause.
    const auto outside = testing::masked_outside_items(contract, r);
    for (const auto& o : outside)
        ADD_FAILURE() << "masked outside the planted items: 「" << o.text << "」 in 「" << o.span
                      << "」";
    std::cout << "  " << case_name(c) << ": " << contract.items.size() << " items, "
              << survivors.size() - left_to_analyzer << " survivors, " << long_spans.size()
              << " spans beyond their item, " << outside.size() << " masked outside the items"
              << (c.analyzer ? ""
                             : ", " + std::to_string(left_to_analyzer) + " left to the analyzer")
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Contracts, PlantedContractTest,
                         ::testing::Values(MeasureCase{"service_agreement", false},
                                           MeasureCase{"service_agreement", true},
                                           MeasureCase{"nda", false}, MeasureCase{"nda", true},
                                           MeasureCase{"staffing_agreement", false},
                                           MeasureCase{"staffing_agreement", true},
                                           MeasureCase{"nda", true, 600},
                                           MeasureCase{"employment_contract", false},
                                           MeasureCase{"employment_contract", true},
                                           MeasureCase{"employment_contract", true, 600},
                                           MeasureCase{"lease_agreement", false},
                                           MeasureCase{"lease_agreement", true},
                                           MeasureCase{"lease_agreement", true, 600},
                                           MeasureCase{"whistleblowing_service", false},
                                           MeasureCase{"whistleblowing_service", true},
                                           MeasureCase{"whistleblowing_service", true, 600}),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace varrow::review
