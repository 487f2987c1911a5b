// The desktop's PDF renderer writes a text layer that searches and copies as the page reads:
// characters its fonts share one glyph among, ligatures and characters beyond U+FFFF.
#include "ui/audit/qt_pdf_renderer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "ui/audit/pdf_text_layer.h"
#include "util/errors.h"

namespace varrow::testing {
namespace {

QString render_and_read(const QString& html, const QTemporaryDir& dir) {
    const QByteArray pdf = ui::QtPdfRenderer().render(html);
    QFile f(dir.filePath(QStringLiteral("page.pdf")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(pdf) == pdf.size());
    f.close();
    return test::pdftotext(f.fileName());
}

TEST(QtPdfRenderer, TextLayerHoldsTheCharactersAsWritten) {
    QTemporaryDir dir;
    // The body font of both exports, and a monospace cell as their hashes have.
    const QString html = QStringLiteral(
        "<html><head><style>body { font-family: 'Hiragino Sans', 'Meiryo', sans-serif; "
        "}</style></head>"
        "<body><h1>契約レビュー 監査証跡パック</h1>"
        "<p>生成日時: 2026-12-27 自社 子会社 比較 入力 長期 見出し</p>"
        "<table border='1'><tr><th>担当</th><td>監査 花子</td></tr>"
        "<tr><th>区分</th><td>中・黒 Diff offer efficient</td></tr>"
        "<tr><th>氏名</th><td>𠮷田 太郎</td></tr></table>"
        "<p style=\"font-family: 'Courier New', monospace\">sha256 ffee01</p></body></html>");
    const QString text = render_and_read(html, dir);
    for (const QString& expected :
         {QStringLiteral("契約レビュー 監査証跡パック"),
          QStringLiteral("生成日時: 2026-12-27 自社 子会社 比較 入力 長期 見出し"),
          QStringLiteral("監査 花子"), QStringLiteral("中・黒 Diff offer efficient"),
          QStringLiteral("𠮷田 太郎"), QStringLiteral("sha256 ffee01")})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text;
    EXPECT_EQ(test::stand_ins(text), QString()) << text;
}

TEST(QtPdfRenderer, PageNumbersDoNotHideCharactersBeyondTheBasicPlane) {
    QTemporaryDir dir;
    // No digit on the page: the page number's glyph is the font's last, after the document's.
    const QString text = render_and_read(QStringLiteral("<p>絵文字 😀 と 𠮷 の字</p>"), dir);
    EXPECT_TRUE(text.contains(QStringLiteral("絵文字 😀 と 𠮷 の字"))) << text;
}

TEST(QtPdfRenderer, RadicalWrittenAsSuchStaysARadical) {
    QTemporaryDir dir;
    // U+2F63 and 生 share a glyph: what the page was written with is what the text says.
    const QString text = render_and_read(QStringLiteral("<p>部首 \u2F63</p>"), dir);
    EXPECT_TRUE(text.contains(QStringLiteral("部首 \u2F63"))) << text;
}

TEST(ToUnicodeMap, ReadsEveryFormAndWritesItBack) {
    const QByteArray cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0003> [<2F63> <0066> <00660066>]\n"
        "endbfrange\n1 beginbfrange\n<0010> <0012> <0041>\nendbfrange\n"
        "1 beginbfchar\n<0020> <D842DFB7>\nendbfchar\nendcmap\n";
    const QHash<uint, QString> map = ui::parse_to_unicode(cmap);
    const QHash<uint, QString> expected = {
        {0, QString(QChar(0))},      {1, QStringLiteral("\u2F63")}, {2, QStringLiteral("f")},
        {3, QStringLiteral("ff")},   {0x10, QStringLiteral("A")},   {0x11, QStringLiteral("B")},
        {0x12, QStringLiteral("C")}, {0x20, QStringLiteral("𠮷")}};
    EXPECT_EQ(map, expected);
    EXPECT_EQ(ui::parse_to_unicode(ui::write_to_unicode(map)), expected);

    // More than a block's hundred entries.
    QHash<uint, QString> large;
    for (uint cid = 1; cid <= 250; ++cid) large.insert(cid, QString(QChar(char16_t(0x4E00 + cid))));
    const QByteArray written = ui::write_to_unicode(large);
    EXPECT_EQ(written.count("beginbfchar"), 3);
    EXPECT_EQ(ui::parse_to_unicode(written), large);
}

TEST(ToUnicodeMap, BytesThatAreNoPdfAreAnError) {
    ui::TextFixes fixes;
    fixes.insert(QStringLiteral("DejaVuSans"),
                 ui::FontTextFix{{{U'\t', QStringLiteral(" ")}}, {}, {}});
    EXPECT_THROW(ui::apply_text_fixes("%PDF-1.4 torn", fixes), util::Error);
    // Nothing to correct: the bytes are not even read.
    EXPECT_EQ(ui::apply_text_fixes("%PDF-1.4 torn", {}), QByteArray("%PDF-1.4 torn"));
}

}  // namespace
}  // namespace varrow::testing
