// The masking service: demasking, its log, and the named-entity engine end to end.
#include <gtest/gtest.h>

#include "masking_fixture.h"
#include "review/layer5_execution/masking_engine/analyzer_setup.h"
#include "review/layer5_execution/masking_engine/mecab_engine.h"
#include "review/layer5_execution/masking_service.h"
#include "util/logging.h"

namespace varrow::review {
namespace {

using testing::EngineDir;
using testing::fake_analyzer;
using testing::no_analyzer;

// Fills only the four fields that the demasking cases vary and leaves the rest of the hit at its
// defaults. The literals hold Japanese text, hence fromUtf8. The source is "analyzer" unless a row
// passes another one, as the forced rows do.
MaskingHit hit(const char* original, const char* replacement, const char* reason,
               const char* source = "analyzer") {
    MaskingHit h;
    h.original = QString::fromUtf8(original);
    h.replacement = QString::fromUtf8(replacement);
    h.reason = QString::fromUtf8(reason);
    h.source = QString::fromUtf8(source);
    return h;
}

// Feeds hand-made hits straight to demask_text, with no engine involved. A replacement goes back
// only when it stands in the answer as a complete bracketed label: "2024年" and "■■■" are
// replacements too, yet they stay because they carry no brackets, and the cut-off "[PERSON_0"
// matches nothing. Brackets alone are not enough either, since a hit with a keep reason leaves
// "[甲]" as it is. When two hits share a label, the original of the later one fills each place.
TEST(DemaskTest, PutsBackBracketedLabelsInOnePass) {
    const struct {
        const char* name;
        std::vector<MaskingHit> hits;
        const char* answer;
        const char* expected;
    } cases[] = {
        {"labels",
         {hit("木村", "[PERSON_01]", "mask:stable_id"), hit("03-1234-5678", "[PHONE_01]", "mask:stable_id")},
         "[PERSON_01]様への連絡は[PHONE_01]へ",
         "木村様への連絡は03-1234-5678へ"},
        {"coarsened_date_stays", {hit("2024年4月1日", "2024年", "mask:date_granular")}, "期日は2024年", "期日は2024年"},
        {"label_without_brackets", {hit("木村", "[PERSON_01]", "mask:stable_id")}, "PERSON_01 と [PERSON_0", "PERSON_01 と [PERSON_0"},
        {"later_hit_wins",
         {hit("ＡＢＣ", "[COMPANY_01]", "mask:stable_id"), hit("ABC", "[COMPANY_01]", "mask:stable_id")},
         "[COMPANY_01]と[COMPANY_01]",
         "ABCとABC"},
        {"no_hits", {}, "[PERSON_01]", "[PERSON_01]"},
        {"forced_label", {hit("秘密", "[SECRET]", "forced:x", "forced"), hit("x", "■■■", "forced:x", "forced")}, "[SECRET]と■■■", "秘密と■■■"},
        {"kept_span_not_put_back", {hit("甲", "[甲]", "keep:parties")}, "[甲]", "[甲]"},
        // An original that itself looks like a label is not replaced again.
        {"original_looks_like_label",
         {hit("[PHONE_01]", "[CUSTOM_01]", "mask:stable_id"), hit("03-1234-5678", "[PHONE_01]", "mask:stable_id")},
         "[CUSTOM_01] / [PHONE_01]",
         "[PHONE_01] / 03-1234-5678"},
    };
    // EXPECT instead of ASSERT lets the remaining rows run after a mismatch, and the row name
    // tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(MaskingService::demask_text(QString::fromUtf8(c.answer), c.hits),
                  QString::fromUtf8(c.expected))
            << c.name;
}

TEST(MaskingServiceTest, MasksAndDemasksThroughTheEngine) {
    EngineDir dir;
    // The factory throws as soon as it is called, and the service must still come up and mask with
    // its patterns alone.
    MaskingService service(dir.base(), no_analyzer());
    const QString text = QStringLiteral("担当：木村、電話 03-1234-5678、報酬は100万円");
    const MaskingResult r = service.mask_text(text, QStringLiteral("case-1"));
    EXPECT_EQ(r.masked_text, QStringLiteral("担当：[PERSON_01]、電話 [PHONE_01]、報酬は[MONEY_01]"));
    EXPECT_EQ(r.report.doc_id, QStringLiteral("case-1"));
    // The round trip is exact because all three values became bracketed labels. A date shortened
    // to its year would not come back.
    EXPECT_EQ(MaskingService::demask_text(r.masked_text, r.report.hits), text);
}

// The first party stays in clear while the second gets a label, so the two companies remain
// distinguishable in the masked text.
TEST(MaskingServiceTest, APlaceholderInTheAnswerGivesBackTheNameItStandsFor) {
    EngineDir dir;
    MaskingService service(dir.base(), no_analyzer());
    const MaskingResult r = service.mask_text(QStringLiteral(
        "株式会社Ａ商事（以下「甲」という。）と北斗物産株式会社（以下「乙」という。）は、"
        "次のとおり合意する。\n乙の窓口（担当：木下）"));
    // The label stands for the company alone, not for the particle before it.
    EXPECT_EQ(r.masked_text, QStringLiteral("株式会社Ａ商事（以下「甲」という。）と[COMPANY_01]（以下「乙」"
                                            "という。）は、次のとおり合意する。\n乙の窓口（担当：[PERSON_01]）"));
    // The answer is a new sentence, not the masked text, so labels must be resolved wherever they
    // turn up and not by their position in the document.
    EXPECT_EQ(MaskingService::demask_text(
                  QStringLiteral("[COMPANY_01]の[PERSON_01]様に条件を確認しました。"), r.report.hits),
              QStringLiteral("北斗物産株式会社の木下様に条件を確認しました。"));
}

TEST(MaskingServiceTest, ItsLogHoldsNoMaskedText) {
    // The capture has to exist before the service is built, otherwise the initialization line
    // checked below could be missed.
    util::LogCapture capture;
    EngineDir dir;
    MaskingService service(dir.base(), no_analyzer());
    // Some entries are only part of the value in the text, such as the district without the whole
    // address or the company without its legal form, so a partly logged value fails as well.
    const QStringList secrets{QStringLiteral("木村"), QStringLiteral("03-1234-5678"),
                              QStringLiteral("taro@example.jp"), QStringLiteral("丸の内"),
                              QStringLiteral("100万円"), QStringLiteral("ＡＢＣ商事")};
    const QString text = QStringLiteral("担当：木村\n電話 03-1234-5678 メールtaro@example.jp\n"
                                        "東京都千代田区丸の内1-1-1\n報酬は100万円\n株式会社ＡＢＣ商事");
    service.mask_text(text);
    // These two lines also prove that the capture received something. With an empty log the loop
    // below would pass without checking anything.
    EXPECT_TRUE(capture.contains(QStringLiteral("MaskingService initialized.")));
    EXPECT_TRUE(capture.contains(QStringLiteral("analysis: regex-only mode (NLP engine not available)")));
    for (const QString& line : capture.lines())
        for (const QString& s : secrets) EXPECT_FALSE(line.contains(s)) << line;
}

TEST(MaskingServiceTest, AFailureIsLoggedAndPassedOn) {
    util::LogCapture capture;
    EngineDir dir;
    // Here the factory succeeds and the analyzer throws later, while it reads the text. Unlike a
    // factory that throws, this does not fall back to patterns alone: the caller gets the
    // exception.
    MaskingService service(dir.base(), fake_analyzer([](const QString&) -> std::vector<RecognizerResult> {
                               throw std::runtime_error("analyzer broke");
                           }));
    EXPECT_THROW(service.mask_text(QStringLiteral("担当：木村")), std::runtime_error);
    // Exactly one error line, carrying the text of the exception, so the failure is neither
    // swallowed nor reported twice.
    ASSERT_EQ(capture.count(QStringLiteral("[ERROR] review.masking_service: Error during masking: analyzer broke")), 1)
        << capture.lines().join(u'\n');
}

TEST(MaskingServiceTest, DefaultServiceUsesTheShippedPolicy) {
    MaskingService service;
    EXPECT_EQ(service.engine().prefectures().size(), 47);
    // Only the end of the path is compared, as the part before it depends on where the tree lies.
    EXPECT_TRUE(service.engine().dict_dir().endsWith(
        QStringLiteral("engine/layer5_execution/masking_engine/resources/dict")));
}

TEST(MaskingServiceTest, MecabFindsAPersonInRunningText) {
    if (!mecab_available()) GTEST_SKIP() << "built without MeCab";
    QTemporaryDir logs;
    EngineDir dir;
    // The lambda holds logs by reference, so logs must be declared before the service and outlive
    // it. The search starts from the build's settings, with env_dicdir cleared and the log
    // directory moved to the temporary folder.
    MaskingService service(dir.base(), [&](const QString& d) -> std::unique_ptr<TextAnalyzer> {
        ModelSearch s = ModelSearch::from_build();
        s.env_dicdir.reset();
        s.log_dir = logs.path();
        return build_analyzer(d, s);
    });
    // Stops here if the analyzer did not load, since the names below stand in running text without
    // a label such as 担当 before them.
    ASSERT_TRUE(service.engine().analyzer_available());
    const MaskingResult r =
        service.mask_text(QStringLiteral("本日、山田太郎が来社し、山田 太郎として署名した。"));
    // Surname and given name make one span, also with a blank between them (a blank is part of
    // the label key, so the second form gets a label of its own).
    EXPECT_EQ(r.masked_text, QStringLiteral("本日、[PERSON_01]が来社し、[PERSON_02]として署名した。"));
    // ASSERT, because the next lines index into the hits.
    ASSERT_EQ(r.report.hits.size(), 2u);
    EXPECT_EQ(r.report.hits[0].original, QStringLiteral("山田太郎"));
    EXPECT_EQ(r.report.hits[1].original, QStringLiteral("山田 太郎"));
    EXPECT_EQ(r.report.hits[0].score, kMecabPersonScore);
    EXPECT_EQ(r.report.review.size(), 2u);
}

}  // namespace
}  // namespace varrow::review
