/*
 * Builds gateway reports as .docx files in temporary folders and reads them back to check name,
 * parts, text and formatting. The first three tests set the generator's clock to fixed_now before
 * calling generate, because both the file name and the printed output time come from it. generate
 * returns the path, which read_body turns into text blocks and read_zip into raw entries. The last
 * test never gets that far, since the constructor itself fails on its folder.
 */
#include <gtest/gtest.h>

#include "review/layer5_execution/report_generator.h"
#include "review_fixture.h"
#include "support/qt_print.h"

using namespace varrow::review;
using namespace varrow::test;

namespace {

TEST(ReportGenerator, LaysOutTheReportWithEscapedTagsAndASafeName) {
    QTemporaryDir dir;
    ReportGenerator gen(dir.filePath(QStringLiteral("cases/VQ-1")));
    gen.now = fixed_now;
    const QString path = gen.generate(
        QStringLiteral("VQ-2026-000001"), QStringLiteral("秘密/保持 契約（案）①"), json("{}"),
        json(R"({"score": 42, "level": "green", "active_tags": [{"key": "a", "label": "x<y & \"z\""}, {"key": "b"}]})"));
    // The slash, the space and both full-width brackets become one underscore each, while ① and
    // the kanji stay. The text inside the document keeps the case name unchanged.
    EXPECT_EQ(QFileInfo(path).fileName(),
              QStringLiteral("20261226_090507_VQ-2026-000001_秘密_保持_契約_案_①_GatewayReport.docx"));
    const auto entries = read_zip(path);
    EXPECT_EQ(entry_names(entries),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));
    Body body;
    read_body(path, body);
    // The second tag has no label, so its line is a bare bullet and not the key b.
    EXPECT_EQ(body.texts(),
              (QStringList{"【Varrow】 Gateway 判定レポート", "", "■ 基本情報",
                           "案件ID: VQ-2026-000001", "案件名: 秘密/保持 契約（案）①",
                           "出力日時: 2026-12-26 09:05:07", "", "■ ロボット判定結果",
                           "判定スコア: 42", "リスクレベル: GREEN", "", "■ 検出されたリスク・論点タグ",
                           "・ x<y & \"z\"", "・ ", "",
                           "※このレポートはVarrowによって自動生成されました。"}));
    const Block& title = body.blocks[0];
    EXPECT_EQ(title.align, QStringLiteral("center"));
    EXPECT_TRUE(title.runs[0].bold);
    EXPECT_EQ(title.runs[0].size, 28);
    EXPECT_EQ(body.find(QStringLiteral("■ 基本情報"))->runs[0].size, 24);
    EXPECT_TRUE(body.find(QStringLiteral("■ 基本情報"))->runs[0].bold);
    EXPECT_EQ(body.find(QStringLiteral("案件ID"))->runs[0].size, 22);
    EXPECT_FALSE(body.find(QStringLiteral("案件ID"))->runs[0].bold);
    EXPECT_EQ(body.blocks.back().runs[0].size, 16);
    const QByteArray xml = entry_data(entries, QStringLiteral("word/document.xml"));
    EXPECT_TRUE(xml.contains("x&lt;y &amp; \"z\"")) << "quotes are kept, markup escaped";
    EXPECT_FALSE(xml.contains("word/_rels"));
}

TEST(ReportGenerator, WithoutTagsScoreOrLevelShowsNoTagHeading) {
    QTemporaryDir dir;
    ReportGenerator gen(dir.path());
    gen.now = fixed_now;
    Body body;
    read_body(gen.generate(QStringLiteral("C1"), QStringLiteral("n"), json("{}"), json(R"({"active_tags": []})")), body);
    EXPECT_EQ(body.find(QStringLiteral("判定スコア"))->text, QStringLiteral("判定スコア: 0"));
    EXPECT_EQ(body.find(QStringLiteral("リスクレベル"))->text, QStringLiteral("リスクレベル: UNKNOWN"));
    EXPECT_EQ(body.find(QStringLiteral("■ 検出")), nullptr);
}

// The name holds the time to the second, the case id and the case name. With all three equal, both
// calls give one path, and the later score of 2 is what remains on disk.
TEST(ReportGenerator, SameSecondSharesTheNameAndTheSecondReplacesTheFirst) {
    QTemporaryDir dir;
    ReportGenerator gen(dir.path());
    gen.now = fixed_now;
    const QString first = gen.generate("C1", "n", json("{}"), json(R"({"score": 1})"));
    const QString second = gen.generate("C1", "n", json("{}"), json(R"({"score": 2})"));
    EXPECT_EQ(first, second);
    Body body;
    read_body(second, body);
    EXPECT_EQ(body.find(QStringLiteral("判定スコア"))->text, QStringLiteral("判定スコア: 2"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(ReportGenerator, OutputFolderThatCannotBeCreatedReachesTheCaller) {
    QTemporaryDir dir;
    // A plain file stands where a parent folder would be needed, so file/sub cannot be made.
    write_text(dir.filePath(QStringLiteral("file")), QStringLiteral("x"));
    EXPECT_THROW(ReportGenerator{dir.filePath(QStringLiteral("file/sub"))}, varrow::util::Error);
}

}  // namespace
