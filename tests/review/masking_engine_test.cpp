// The masking engine: regex-only results, modes and chunks with a fake analyzer, overlaps,
// widening, overrides, label formats and the report.
#include <gtest/gtest.h>

#include "masking_fixture.h"
#include "util/errors.h"

namespace varrow::review {
namespace {

using testing::EngineDir;
using testing::fake_analyzer;
using testing::no_analyzer;
using util::Json;

// Holds a policy directory, the log lines and the engine over them. The log callback keeps a
// pointer to this object, so it must not be moved or copied once built. The engine is declared
// last and so is destroyed first, while the directory and the log still exist.
struct Engine {
    EngineDir dir;
    QStringList log;
    std::unique_ptr<MaskingEngine> engine;
    // The default factory gives no analyzer, so a plain Engine works with the regex rules alone.
    explicit Engine(const QByteArray& policy = {}, AnalyzerFactory factory = no_analyzer())
        : dir(policy) {
        engine = std::make_unique<MaskingEngine>(
            dir.policy_path(), dir.base(), [this](const QString& l) { log << l; }, factory);
    }
    MaskingResult mask(const QString& text) { return engine->mask_text_with_report(text); }
};

// Builds an analyzer result from the words themselves, so that tests need not count offsets. Pass
// a start position to reach a later occurrence. A part that is not found records a failure but
// does not stop the test.
RecognizerResult span(const QString& text, const QString& part, const char* type, double score,
                      int from = 0) {
    const int at = static_cast<int>(text.indexOf(part, from));
    EXPECT_GE(at, 0) << part;
    return RecognizerResult{at, at + static_cast<int>(part.size()), QString::fromLatin1(type), score};
}

// The null string and a text of blanks, with the ideographic space among them, come back
// unchanged, and the report still has its full summary with zero counts.
TEST(MaskingEngineTest, EmptyAndBlankTexts) {
    Engine e;
    for (const QString& text : {QString(), QStringLiteral(" \n\u3000 ")}) {
        const MaskingResult r = e.mask(text);
        EXPECT_EQ(r.masked_text, text);
        const Json j = r.report.to_json();
        EXPECT_EQ(j["summary"]["total_hits"], 0);
        EXPECT_EQ(j["summary"]["review_hits"], 0);
        EXPECT_TRUE(j["summary"]["by_entity"].empty());
        EXPECT_TRUE(j["hits"].empty());
    }
    EXPECT_TRUE(e.log.contains(QStringLiteral("analysis: regex-only mode (NLP engine not available)")));
}

// One row of the table: a text, the text expected after masking, the hits in order, and the policy
// if the default will not do.
struct RegexCase {
    const char* name;
    QString text;
    QString masked;
    // The hits as "original|replacement|reason|score" and whether each is under review.
    std::vector<std::pair<const char*, bool>> hits;
    // Empty for most rows, which then run with the default policy of the fixture.
    QByteArray policy = {};
};
// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const RegexCase& c, std::ostream* os) { *os << c.name; }
class RegexOnlyTest : public ::testing::TestWithParam<RegexCase> {};

TEST_P(RegexOnlyTest, MasksAsStated) {
    const RegexCase& c = GetParam();
    Engine e(c.policy);
    const MaskingResult r = e.mask(c.text);
    EXPECT_EQ(r.masked_text, c.masked);
    QStringList got, want, review, want_review;
    // The three texts are filled in by one arg() call, so a percent sign in an original is not
    // taken for a mark. The score is then written in its shortest form: 0.80 appears as 0.8, and
    // the table must spell it so.
    for (const MaskingHit& h : r.report.hits)
        got << QStringLiteral("%1|%2|%3|%4").arg(h.original, h.replacement, h.reason).arg(h.score);
    for (const MaskingHit& h : r.report.review) review << h.original;
    // The expected review list follows the order of the hits, so the review list has to keep that
    // order too.
    for (const auto& [hit, under_review] : c.hits) {
        want << QString::fromUtf8(hit);
        // The review list is compared by original text alone, which is the part before the first
        // bar.
        if (under_review) want_review << QString::fromUtf8(hit).section(u'|', 0, 0);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(review, want_review);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexOnlyTest,
    ::testing::Values(
        RegexCase{"money", QStringLiteral("報酬は100万円とする"), QStringLiteral("報酬は[MONEY_01]とする"),
                  {{"100万円|[MONEY_01]|mask:stable_id|0.85", false}}},
        RegexCase{"same_amount_same_label",
                  QStringLiteral("100万円、100万円、200万円"),
                  QStringLiteral("[MONEY_01]、[MONEY_01]、[MONEY_02]"),
                  {{"100万円|[MONEY_01]|mask:stable_id|0.85", false},
                   {"100万円|[MONEY_01]|mask:stable_id|0.85", false},
                   {"200万円|[MONEY_02]|mask:stable_id|0.85", false}}},
        RegexCase{"ymd_date", QStringLiteral("2024年4月1日"), QStringLiteral("2024年"),
                  {{"2024年4月1日|2024年|mask:date_granular|0.8", false}}},
        // An era date takes its month and day and is coarsened to its year, as a western date is.
        RegexCase{"era_date_coarsened", QStringLiteral("令和6年4月1日"), QStringLiteral("令和6年"),
                  {{"令和6年4月1日|令和6年|mask:date_granular|0.75", true}}},
        // Only the legal form and the name are masked, not the clause written before them:
        // Japanese writes no blanks, so the name ends at the verb or particle next to it.
        RegexCase{"company_without_its_clause",
                  QStringLiteral("検証作業を委託する合同会社サクラに"),
                  QStringLiteral("検証作業を委託する[COMPANY_01]に"),
                  {{"合同会社サクラ|[COMPANY_01]|mask:stable_id|0.7", true}}},
        // A company span never reaches over a line break into the title below the name.
        RegexCase{"company_at_line_end",
                  QStringLiteral("北辰システム株式会社\n代表取締役"),
                  QStringLiteral("[COMPANY_01]\n代表取締役"),
                  {{"北辰システム株式会社|[COMPANY_01]|mask:stable_id|0.7", true}}},
        RegexCase{"address", QStringLiteral("東京都千代田区丸の内1-1-1"), QStringLiteral("東京都千代田区"),
                  {{"東京都千代田区丸の内1-1-1|東京都千代田区|mask:address_granular|0.55", true}}},
        // The labels are on the allowlist, which the fast analyzer already applies exactly.
        RegexCase{"parties_label_untouched", QStringLiteral("（甲）"), QStringLiteral("（甲）"), {}},
        RegexCase{"normalised_allowlist",
                  QStringLiteral("TEL 03-1234-5678"), QStringLiteral("TEL 03-1234-5678"),
                  {{"03-1234-5678|03-1234-5678|keep:allowlist|0.85", false}},
                  "global:\n  allowlist:\n    terms: ['０３-１２３４-５６７８']\n"},
        RegexCase{"black_mode",
                  QStringLiteral("年齢：35、ID AB123、（甲）、TEL 03-1234-5678"),
                  QStringLiteral("年齢：■■■、ID ■■■■■、（甲）、TEL 03-1234-5678"),
                  {{"35|■■■|mask:black|0.75", true},
                   {"AB123|■■■■■|mask:black|0.8", false},
                   {"03-1234-5678|03-1234-5678|keep:allowlist|0.85", false}},
                  "output: {mode: BLACK}\nglobal: {allowlist: {terms: [03-1234-5678x, "
                  "'03-1234-5678 ']}}\n"},
        RegexCase{"outside_bmp_before_match", QStringLiteral("🔰担当：木村です"),
                  QStringLiteral("🔰担当：[PERSON_01]です"),
                  {{"木村|[PERSON_01]|mask:stable_id|0.82", false}}},
        RegexCase{"lone_surrogate_becomes_replacement_character",
                  QStringLiteral("担当：木村") + QChar(0xDC00), QStringLiteral("担当：[PERSON_01]\uFFFD"),
                  {{"木村|[PERSON_01]|mask:stable_id|0.82", false}}},
        RegexCase{"label_format",
                  QStringLiteral("担当：木村、担当：佐藤"), QStringLiteral("担当：<P001>、担当：<P002>"),
                  {{"木村|<P001>|mask:stable_id|0.82", false}, {"佐藤|<P002>|mask:stable_id|0.82", false}},
                  "output:\n  label_format: {PERSON: '<P{n:03d}>'}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first call uses up MONEY_01 and MONEY_02. The second must begin at 01 again, so a label has
// a meaning only within the result of its own call.
TEST(MaskingEngineTest, NumberingRestartsPerCallAndOffsetsAreCodePoints) {
    Engine e;
    EXPECT_EQ(e.mask(QStringLiteral("100万円と200万円")).masked_text,
              QStringLiteral("[MONEY_01]と[MONEY_02]"));
    const MaskingResult second = e.mask(QStringLiteral("🔰200万円"));
    EXPECT_EQ(second.masked_text, QStringLiteral("🔰[MONEY_01]"));
    ASSERT_EQ(second.report.hits.size(), 1u);
    // The sign before the amount is one code point but two UTF-16 units. Counted in code points
    // the amount covers 1 to 6; counted as QString positions it would be 2 to 7.
    EXPECT_EQ(second.report.hits[0].start, 1);
    EXPECT_EQ(second.report.hits[0].end, 6);
}

// The order of the members is part of the report's format. The expected lists are not
// alphabetical, so the JSON type has to keep the order of insertion.
TEST(MaskingEngineTest, ReportMembersInOrder) {
    Engine e;
    // The second argument is the document id, which must appear in the report as given.
    const Json j = e.engine->mask_text_with_report(QStringLiteral("報酬は100万円"), QStringLiteral("d1"))
                       .report.to_json();
    QStringList keys;
    for (const auto& [k, v] : j.items()) keys << QString::fromStdString(k);
    EXPECT_EQ(keys.join(u','), QStringLiteral("doc_id,party_auto,summary,hits,review,review_threshold,"
                                              "runtime_overrides"));
    keys.clear();
    for (const auto& [k, v] : j["hits"][0].items()) keys << QString::fromStdString(k);
    EXPECT_EQ(keys.join(u','), QStringLiteral("doc_id,entity_type,start,end,score,original,"
                                              "replacement,reason,source"));
    EXPECT_EQ(j["doc_id"], "d1");
    EXPECT_EQ(j["summary"]["by_entity"], Json::parse(R"({"MONEY": 1})"));
    // This is the default threshold, since the policy here sets none.
    EXPECT_EQ(j["review_threshold"], 0.8);
    EXPECT_EQ(j["runtime_overrides"],
              Json::parse(R"({"once_allowlist": [], "forced_masks": [], "keep_spans": []})"));
}

TEST(MaskingEngineTest, UnusableLabelFormatsFailTheCallWithoutQuotingText) {
    // In turn: an unknown field, a field left open, a closing brace without its opening one, and a
    // number format that is not supported.
    for (const char* format : {"[P_{x}]", "[P_{n]", "[P_n}]", "[P_{n:>3}]"}) {
        // The engine is built outside the try block: loading such a policy succeeds, and the error
        // comes only when a label for PERSON is needed.
        Engine e(QByteArray("output:\n  label_format: {PERSON: '") + format + "'}\n");
        try {
            e.mask(QStringLiteral("担当：木村"));
            // Reached only if mask() returned, which means that the format was accepted.
            ADD_FAILURE() << format << " was accepted";
        } catch (const util::Error& err) {
            EXPECT_TRUE(err.message().contains(QStringLiteral("label_format for PERSON")))
                << err.message();
            // The message names the entity whose format is wrong but not the text being masked,
            // because such messages may be logged or shown.
            EXPECT_FALSE(err.message().contains(QStringLiteral("木村")));
        }
    }
    // Doubled braces stand for single ones. Reading from the left, {{ gives an opening brace,
    // {n:02d} gives 07 and }} gives a closing brace.
    EXPECT_EQ(fill_label_format(QStringLiteral("{{{n:02d}}}"), 7), QStringLiteral("{07}"));
}

TEST(MaskingEngineTest, TuningValuesOutOfRangeTakeTheirDefaultsWithOneWarning) {
    // Two negative numbers and a word where a number belongs. Each is replaced by its default on
    // its own, and loading goes on.
    Engine e("performance:\n  nlp_chunk_size: -5\n  nlp_chunk_overlap: -1\n"
             "  fast_threshold_chars: many\n");
    EXPECT_EQ(e.engine->settings().chunk_size, 15000);
    EXPECT_EQ(e.engine->settings().chunk_overlap, 300);
    EXPECT_EQ(e.engine->settings().fast_threshold, 400000);
    // The count is exact, so each bad value is reported once and not again by a later reader of
    // the setting.
    for (const char* key : {"nlp_chunk_size", "nlp_chunk_overlap", "fast_threshold_chars"})
        EXPECT_EQ(e.log.filter(QStringLiteral("WARNING: policy performance.%1 ").arg(key)).size(), 1)
            << key;
    // Zero means "use the default" and is no mistake.
    Engine zero("performance: {nlp_chunk_size: 0, nlp_chunk_overlap: 0, fast_threshold_chars: 7}\n");
    EXPECT_EQ(zero.engine->settings().chunk_size, 15000);
    EXPECT_EQ(zero.engine->settings().chunk_overlap, 300);
    // A small positive value is taken as it is, however odd; only zero and unusable values give
    // way to the default.
    EXPECT_EQ(zero.engine->settings().fast_threshold, 7);
    EXPECT_TRUE(zero.log.filter(QStringLiteral("WARNING: policy")).isEmpty());
}

// --- with an analyzer -------------------------------------------------------------------

QString filler(int n) { return QString(n, u'あ'); }

// The lengths sit on the borders. With the default chunk size of 15,000 and threshold of 400,000,
// one character less than a chunk is analysed whole, exactly one chunk already counts as chunked,
// and exactly the threshold goes to the regex rules.
TEST(MaskingEngineTest, ModeFollowsTheLengthOfTheText) {
    const struct {
        int length;
        const char* line;
    } cases[] = {
        {14999, "analysis: full NLP mode (14,999 chars)"},
        {15000, "analysis: chunked NLP mode (15,000 chars)"},
        {400000, "analysis: regex-only mode (400,000 chars >= 400,000 threshold)"},
    };
    for (const auto& c : cases) {
        // Records the texts given to the analyzer, which shows the mode at work and not only the
        // line logged about it.
        QStringList seen;
        Engine e({}, fake_analyzer([](const QString&) { return std::vector<RecognizerResult>{}; },
                                   &seen));
        EXPECT_TRUE(e.log.contains(QStringLiteral("NLP engine loaded (named-entity recognition with MeCab)")));
        e.mask(filler(c.length));
        EXPECT_TRUE(e.log.contains(QString::fromLatin1(c.line))) << e.log.join(u'\n');
        // Exactly one chunk length must give one chunk holding the whole text, with no short
        // second chunk made of the overlap.
        if (c.length == 15000) {
            EXPECT_TRUE(e.log.contains(QStringLiteral("chunked NLP: 1 chunks (15,000 chars)")));
            EXPECT_TRUE(e.log.contains(QStringLiteral("  chunk 1/1 (offset=0, len=15,000)")));
            ASSERT_EQ(seen.size(), 1);
            EXPECT_EQ(seen[0].size(), 15000);
        }
        // In regex-only mode a loaded analyzer must not be called at all.
        if (c.length == 400000) EXPECT_TRUE(seen.isEmpty());
    }
    // Ten characters would be analysed whole by their length; force_fast overrides that choice
    // even though an analyzer is loaded.
    Engine forced("performance: {force_fast: true}\n",
                  fake_analyzer([](const QString&) { return std::vector<RecognizerResult>{}; }));
    forced.mask(filler(10));
    EXPECT_TRUE(forced.log.contains(QStringLiteral("analysis: regex-only mode (10 chars >= 400,000 threshold)")));
}

TEST(MaskingEngineTest, ChunksOverlapAndASpanInTheOverlapIsOneHit) {
    QString text = filler(20000);
    // The name covers 14,800 to 14,802. The second chunk starts at 15,000 - 300 = 14,700, so the
    // name lies in both chunks and is found twice.
    text.replace(14800, 2, QStringLiteral("山田"));
    QStringList seen;
    Engine e({}, fake_analyzer(
                     [](const QString& t) {
                         std::vector<RecognizerResult> out;
                         const int at = static_cast<int>(t.indexOf(QStringLiteral("山田")));
                         // Offsets are relative to the chunk, as an analyzer gives them. In the
                         // second chunk the name is at 100, and the engine has to add 14,700 to
                         // get back to 14,800.
                         if (at >= 0) out.push_back({at, at + 2, QStringLiteral("PERSON"), 0.9});
                         return out;
                     },
                     &seen));
    const MaskingResult r = e.mask(text);
    EXPECT_TRUE(e.log.contains(QStringLiteral("chunked NLP: 2 chunks (20,000 chars)")));
    EXPECT_TRUE(e.log.contains(QStringLiteral("  chunk 1/2 (offset=0, len=15,000)")));
    EXPECT_TRUE(e.log.contains(QStringLiteral("  chunk 2/2 (offset=14,700, len=5,300)")));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], text.left(15000));
    EXPECT_EQ(seen[1], text.mid(14700));
    // The two findings cover the same place once they are shifted, and have to merge into one hit
    // with one label.
    ASSERT_EQ(r.report.hits.size(), 1u);
    EXPECT_EQ(r.report.hits[0].start, 14800);
    // The text after the name has 20,000 - 14,802 = 5,198 characters, so nothing of the overlap is
    // lost or written twice.
    EXPECT_EQ(r.masked_text, filler(14800) + QStringLiteral("[PERSON_01]") + filler(5198));
}

// Ending at a line feed makes it less likely that a name is cut. Only the second half of a chunk
// is searched, so a chunk keeps at least about half its size.
TEST(MaskingEngineTest, AChunkPrefersToEndAfterALineFeedInItsSecondHalf) {
    QString text = filler(20000);
    text[7000] = u'\n';  // first half: ignored
    // The feed at 12,000 lies beyond the middle at 7,500, so the chunk ends just after it, with a
    // length of 12,001.
    text[12000] = u'\n';
    QStringList seen;
    Engine e({}, fake_analyzer([](const QString&) { return std::vector<RecognizerResult>{}; }, &seen));
    e.mask(text);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].size(), 12001);
    // The overlap is counted back from the real end of the chunk, 12,001, and not from the full
    // size of 15,000.
    EXPECT_EQ(seen[1], text.mid(12001 - 300));
}

// Stepping back 500 after a chunk of 100 would make no headway and the loop would not end. The
// third chunk starts at 200, which is two whole chunks on, so the overlap is dropped here.
TEST(MaskingEngineTest, AnOverlapAsLongAsTheChunkStillMovesOn) {
    QStringList seen;
    Engine e("performance: {nlp_chunk_size: 100, nlp_chunk_overlap: 500}\n",
             fake_analyzer([](const QString&) { return std::vector<RecognizerResult>{}; }, &seen));
    e.mask(filler(250));
    EXPECT_TRUE(e.log.contains(QStringLiteral("chunked NLP: 3 chunks (250 chars)")));
    EXPECT_TRUE(e.log.contains(QStringLiteral("  chunk 3/3 (offset=200, len=50)")));
    EXPECT_EQ(seen.size(), 3);
}

TEST(MaskingEngineTest, AFailingChunkFallsBackToTheFastAnalyzer) {
    QString text = filler(20000);
    // The number has twelve characters and replaces twelve, so the length and the chunk borders
    // stay as in the tests above.
    text.replace(18000, 12, QStringLiteral("03-1234-5678"));
    text.replace(100, 2, QStringLiteral("山田"));
    Engine e({}, fake_analyzer([](const QString& t) {
                 // Only the second chunk, from 14,700 on, holds the number, so only that one
                 // fails.
                 if (t.contains(QStringLiteral("03-"))) throw std::runtime_error("chunk failed");
                 std::vector<RecognizerResult> out;
                 const int at = static_cast<int>(t.indexOf(QStringLiteral("山田")));
                 if (at >= 0) out.push_back({at, at + 2, QStringLiteral("PERSON"), 0.9});
                 return out;
             }));
    const MaskingResult r = e.mask(text);
    ASSERT_EQ(r.report.hits.size(), 2u);
    // The finding of the chunk that worked is kept; the failure costs the analyzer's results for
    // its own chunk alone.
    EXPECT_EQ(r.report.hits[0].original, QStringLiteral("山田"));
    EXPECT_EQ(r.report.hits[1].original, QStringLiteral("03-1234-5678"));
    // The regex rules see the number at 3,300 within the chunk, so their offsets have to be
    // shifted by 14,700 just like those of the analyzer.
    EXPECT_EQ(r.report.hits[1].start, 18000);
    EXPECT_EQ(r.report.hits[1].replacement, QStringLiteral("[PHONE_01]"));
}

// A short text is analysed in one piece, and there the exception goes to the caller without a
// fallback to the regex rules. Code that masks short texts has to expect it.
TEST(MaskingEngineTest, AFailureInFullModeFailsTheCall) {
    Engine e({}, fake_analyzer([](const QString&) -> std::vector<RecognizerResult> {
                 throw std::runtime_error("analyzer broke");
             }));
    EXPECT_THROW(e.mask(QStringLiteral("担当：木村")), std::runtime_error);
}

// The winner names the entity; the masked region is the union of the overlapping spans, so no
// character of a detected span stays in clear.
TEST(MaskingEngineTest, OverlapsResolveByPriorityThenLengthThenScoreThenOrder) {
    const QString text = QStringLiteral("ABCDEFGHIJ");
    // In the priority row EMAIL covers only AB, yet the label replaces ABCDEF, because PHONE
    // reaches to 6. In the chain the spans 0-3, 2-5 and 4-9 form one region. The last is the
    // longest and names it, despite its low score. The span 9-10 only touches the end and gets a
    // label of its own.
    const struct {
        const char* name;
        std::vector<RecognizerResult> spans;
        const char* winner;  // entity type of the one hit
        const char* masked;
        // Rows that leave this out expect their spans to merge into one hit.
        size_t hits = 1;
    } cases[] = {
        {"priority",
         {{0, 3, "ID", 0.9}, {0, 6, "PHONE", 0.95}, {0, 2, "EMAIL", 0.5}},
         "EMAIL",
         "[EMAIL_01]GHIJ"},
        {"length", {{0, 3, "ID", 0.9}, {0, 6, "PHONE", 0.5}}, "PHONE", "[PHONE_01]GHIJ"},
        {"score", {{0, 4, "ID", 0.5}, {0, 4, "PHONE", 0.9}}, "PHONE", "[PHONE_01]EFGHIJ"},
        {"first_found", {{0, 4, "ID", 0.9}, {0, 4, "PHONE", 0.9}}, "ID", "[ID_01]EFGHIJ"},
        // The later, longer span wins, and the start of the first is masked with it.
        {"later_start_inside", {{0, 4, "ID", 0.9}, {2, 8, "PHONE", 0.9}}, "PHONE", "[PHONE_01]IJ"},
        // A chain of overlaps is one region; the region ends where its last member ends, and a
        // span that starts there opens the next.
        {"chain",
         {{0, 3, "ID", 0.9}, {2, 5, "PHONE", 0.9}, {4, 9, "ID", 0.5}, {9, 10, "ID", 0.9}},
         "ID",
         "[ID_01][ID_02]",
         2},
    };
    for (const auto& c : cases) {
        // The analyzer captures a copy of its own, so it does not refer to the row of the table.
        auto spans = c.spans;
        // Of the types used in the rows, only EMAIL is given a priority. The entry without a
        // priority and the one without a name check that such entries do not stop the policy from
        // loading.
        Engine e("entities: [{name: EMAIL, priority: 5}, {name: ID}, {priority: 3}]\n",
                 fake_analyzer([spans](const QString&) { return spans; }));
        const MaskingResult r = e.mask(text);
        ASSERT_EQ(r.report.hits.size(), c.hits) << c.name;
        EXPECT_EQ(r.report.hits[0].entity_type, QString::fromLatin1(c.winner)) << c.name;
        // In the row later_start_inside the winner begins at 2. The hit still starts at 0, because
        // it takes the bounds of the region and not those of the winner.
        EXPECT_EQ(r.report.hits[0].start, 0) << c.name;
        EXPECT_EQ(r.masked_text, QString::fromLatin1(c.masked)) << c.name;
    }
}

TEST(MaskingEngineTest, PartiesAndMoneyWithoutContextAreKeptEvenInBlackMode) {
    const QString text = QStringLiteral("甲の番号 1,000 です");
    // Black mode is set so that whatever is not kept would show up as squares. The two rules for
    // keeping have to be applied before the mode is looked at.
    Engine e("output: {mode: BLACK}\n", fake_analyzer([text](const QString&) {
                 return std::vector<RecognizerResult>{
                     span(text, QStringLiteral("甲"), "PARTIES", 0.99),
                     span(text, QStringLiteral("1,000"), "MONEY", 0.9)};
             }));
    const MaskingResult r = e.mask(text);
    EXPECT_EQ(r.masked_text, text);
    // Words that are kept are still listed as hits, with the reason why they were left in clear.
    ASSERT_EQ(r.report.hits.size(), 2u);
    EXPECT_EQ(r.report.hits[0].reason, QStringLiteral("keep:parties"));
    // The amount scores 0.9, well over the threshold, and is put under review for its reason. The
    // party label is kept without review.
    ASSERT_EQ(r.report.review.size(), 1u);
    EXPECT_EQ(r.report.review[0].reason, QStringLiteral("keep:money_no_context"));
}

// The analyzer reports only the legal form, and the engine has to stretch the span over the name
// behind it. The first one grows from 0-4 to 0-10 and stops at the comma.
TEST(MaskingEngineTest, CompanyWideningStopsAtABoundaryAndBeforeTheNextSpan) {
    // The two names differ on purpose: the first follows an ideographic space, the second an
    // ordinary blank and runs straight into a person's name.
    const QString text = QStringLiteral("株式会社　ＡＢＣ商事、株式会社 ＸＹ山田");
    Engine e({}, fake_analyzer([text](const QString&) {
                 return std::vector<RecognizerResult>{
                     span(text, QStringLiteral("株式会社"), "COMPANY", 0.9),
                     span(text, QStringLiteral("株式会社"), "COMPANY", 0.9, 5),
                     span(text, QStringLiteral("山田"), "PERSON", 0.9)};
             }));
    const MaskingResult r = e.mask(text);
    ASSERT_EQ(r.report.hits.size(), 3u);
    // The ideographic space is no boundary; the blank after the word is skipped over.
    EXPECT_EQ(r.report.hits[0].original, QStringLiteral("株式会社　ＡＢＣ商事"));
    EXPECT_EQ(r.report.hits[1].original, QStringLiteral("株式会社 ＸＹ"));
    // The second company grows from 11-15 to 11-18, where the person starts. Had it gone on, the
    // two spans would overlap and become one hit, and the person's label would be lost.
    EXPECT_EQ(r.report.hits[1].end, r.report.hits[2].start);
    EXPECT_EQ(r.masked_text, QStringLiteral("[COMPANY_01]、[COMPANY_02][PERSON_01]"));
}

TEST(MaskingEngineTest, ForcedMasksAndKeepSpans) {
    const QString text = QStringLiteral("担当：木村、電話 03-1234-5678。");
    Engine e;
    // The overrides belong to the engine and have to be set before the call to mask(). The list
    // mixes usable entries with ones to be passed over: a start that is no number, an end before
    // its start, a range beyond the text, and an item that is no mapping. The numeric string "0"
    // and the value 2.0 are accepted as offsets.
    e.engine->set_runtime_overrides(
        {QStringLiteral("木村")},
        Json::parse(R"([{"start": 9, "end": 30, "label": "[SECRET]", "reason": "forced:test"},
                        {"start": "x", "end": 3}, {"start": 5, "end": 2}, {"start": 40, "end": 50},
                        "not a mapping", {"start": "0", "end": 2.0}])"),
        Json::parse(R"([{"start": 0, "end": 2}, {"start": 4, "end": 4}, {"start": 3}])"));
    const MaskingResult r = e.mask(text);
    // 木村 stays by the once-allowlist; the forced mask covers the phone and the rest of the
    // text; the mask over 担当 is removed by the keep span.
    EXPECT_EQ(r.masked_text, QStringLiteral("担当：木村、電話 [SECRET]"));
    // The name on the once-allowlist and the mask lifted by the keep span leave no hit behind, so
    // the forced mask is the only one.
    ASSERT_EQ(r.report.hits.size(), 1u);
    const MaskingHit& forced = r.report.hits[0];
    EXPECT_EQ(forced.original, QStringLiteral("03-1234-5678。"));
    EXPECT_EQ(forced.reason, QStringLiteral("forced:test"));
    EXPECT_EQ(forced.source, QStringLiteral("forced"));
    // The entry names no entity type, so CUSTOM is filled in, and a forced mask has the full score
    // of 1.0.
    EXPECT_EQ(forced.entity_type, QStringLiteral("CUSTOM"));
    EXPECT_EQ(forced.score, 1.0);
    // The entry asks for 9 to 30, but the text has 22 characters, so the end is cut back and the
    // closing full stop is masked too.
    EXPECT_EQ(forced.end, 22);  // up to the text's end, not beyond
    ASSERT_EQ(r.report.review.size(), 1u);
    // A forced mask is put under review in spite of its score of 1.0.
    EXPECT_EQ(r.report.review[0].source, QStringLiteral("forced"));
    const Json o = r.report.to_json()["runtime_overrides"];
    // Only the first keep span remains: the second is empty, with start and end both 4, and the
    // third has no end.
    EXPECT_EQ(o["keep_spans"], Json::parse(R"([{"start": 0, "end": 2}])"));
    // The report lists the accepted masks as they were asked for, so the mask over the first two
    // characters is here although the keep span overruled it.
    ASSERT_EQ(o["forced_masks"].size(), 2u);
    // This entry gave no reason, so it shows the default one.
    EXPECT_EQ(o["forced_masks"][1]["reason"], "forced:mask_once");
    EXPECT_EQ(o["once_allowlist"], Json::parse(R"(["木村"])"));

    // Without a label, a forced mask takes a stable label; in BLACK mode black squares.
    e.engine->set_runtime_overrides({}, Json::parse(R"([{"start": 0, "end": 2, "entity_type": "X"}])"));
    // The label is built from the entity type X. It appears only because the new overrides replace
    // the old ones as a whole: the earlier keep span over 0 to 2 would have left these two
    // characters in clear.
    EXPECT_EQ(e.mask(QStringLiteral("担当")).masked_text, QStringLiteral("[X_01]"));
    Engine black("output: {mode: BLACK, black_min_len: 4}\n");
    // The mask covers two characters, and black_min_len raises the run to four squares. The
    // minimum holds for forced masks as well as for detected ones.
    black.engine->set_runtime_overrides({}, Json::parse(R"([{"start": 0, "end": 2}])"));
    EXPECT_EQ(black.mask(QStringLiteral("担当")).masked_text, QStringLiteral("■■■■"));
}

}  // namespace
}  // namespace varrow::review
