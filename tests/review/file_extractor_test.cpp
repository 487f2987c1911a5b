/*
 * Runs FileTextExtractor over real files and compares its whole result: success flag, file type
 * and exact error text, plus text, encoding and page count where a case asks for them. Two tables
 * drive it. The first reads small fixtures built here and may swap single functions in
 * ExtractorComponents to force a failure; the second reads one Japanese contract as converted by
 * an office suite, qpdf and iconv. Each set of files lives in a temporary directory held by a
 * function-local static, so the first test that needs it builds it and later ones share it. Tests
 * must therefore leave the files as they are.
 */
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <functional>

#include "review/layer1_intake/file_extractor.h"
#include "support/docx_inspect.h"
#include "support/qt_print.h"
#include "util/docx/docx_package.h"

using namespace varrow::review;
namespace docx = varrow::util::docx;

namespace {

// Ends in a line break, which the extractor trims, so whole-text checks compare with trimmed().
// The broken-byte cases search for the headings of articles 2 and 3, and the insert offsets in
// Fixtures depend on the length of this text, so check both when editing it.
const QString CONTRACT_JA = QStringLiteral(
    "業務委託契約書\n第1条（目的）本契約は、甲が乙に対し、システム開発業務を委託することを目的とする。\n"
    "第2条（委託料）甲は乙に対し、委託料として金百万円を支払うものとする。\n"
    "第3条（秘密保持）乙は、本契約に関して知り得た甲の秘密情報を第三者に開示してはならない。\n");

// ICU calls do nothing once status holds an error, so the single check at the end also covers a
// converter that could not be opened. The result is then an empty array.
QByteArray encode(const QString& text, const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(encoding, &status);
    // Four bytes per UTF-16 unit leave room for the two-byte characters of Shift_JIS and EUC-JP.
    // The array starts uninitialized, so the truncate below is what removes the unused tail.
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    const int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(text.utf16()),
                                      static_cast<int32_t>(text.size()), &status);
    ucnv_close(conv);
    out.truncate(U_SUCCESS(status) ? n : 0);
    return out;
}

// Returns void because the ASSERT macros leave through a plain return. They leave only this
// function: the failure is recorded, but the calling constructor goes on to its next file.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Without text, each page holds nothing but a grey image, so the PDF has pages but no text layer,
// like a scan.
void make_pdf(const QString& path, int pages, bool with_text) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    QImage scan(200, 100, QImage::Format_RGB32);
    scan.fill(Qt::gray);
    for (int i = 0; i < pages; ++i) {
        // The writer already stands on its first page, so two pages take one newPage call. Calling
        // it for page 0 too would add a blank page and break the expected count of 2.
        if (i > 0) writer.newPage();
        if (with_text)
            painter.drawText(QPointF(500, 1000), QStringLiteral("Contract page %1").arg(i + 1));
        else
            painter.drawImage(QRectF(500, 500, 4000, 2000), scan);
    }
    painter.end();
}

// Fixture files, made once for the whole table.
class Fixtures {
  public:
    Fixtures() {
        auto p = [this](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
        // 10485760 is 10 * 1024 * 1024, the largest size accepted. The next file is one byte
        // longer, and its error still shows 10.0MB because the excess vanishes in rounding.
        write_file(p("exact.txt"), QByteArray(10485760, 'a'));
        write_file(p("over.txt"), QByteArray(10485761, 'a'));
        write_file(p("empty.txt"), QByteArray());
        // Covers an upper-case extension and the trimming of outer blanks. It also serves as the
        // plain readable text for the cases that swap a component.
        write_file(p("CONTRACT.TXT"), "  Article 1. Purpose  \n");
        write_file(p("contract.doc"), "binary");
        write_file(p("noext"), "text");
        write_file(p("sjis.txt"), encode(CONTRACT_JA, "Shift_JIS"));
        QByteArray broken = encode(CONTRACT_JA, "Shift_JIS");
        // The text takes 255 bytes in Shift_JIS, so the insert at 127 falls inside article 2 and
        // splits a two-byte character. Damage can thus reach the neighbouring bytes, and the case
        // asks for a minimum of replacement characters, not an exact number. Article 3 lies behind
        // the damage and shows that decoding recovers.
        broken.insert(broken.size() / 2, "\x81\x20\xFF", 3);
        write_file(p("sjis_broken.txt"), broken);
        QByteArray euc = encode(CONTRACT_JA + CONTRACT_JA, "EUC-JP");
        // Offset 40 is inside article 1 of the first copy: the title line takes 15 bytes and
        // article 1 the next 82. The whole second copy stays undamaged.
        euc.insert(40, "\x8E\xFF", 2);
        write_file(p("euc_broken.txt"), euc);
        // One paragraph with outer blanks, one empty, one of blanks only, one plain: the case
        // expects just the first and last, with the outer blanks kept.
        docx::DocxPackage::single_document(
            docx::document_xml({docx::paragraph(QStringLiteral(" 第1条 ")), docx::paragraph(QString()),
                                docx::paragraph(QStringLiteral("   ")),
                                docx::paragraph(QStringLiteral("第2条"))}),
            false)
            .write(p("body.docx"));
        docx::DocxPackage::single_document(
            docx::document_xml({docx::kv_table({{QStringLiteral("条項"), QStringLiteral("本文")}})}),
            false)
            .write(p("table_only.docx"));
        write_file(p("notzip.docx"), "not a zip at all");
        make_pdf(p("text.pdf"), 2, true);
        make_pdf(p("scan.pdf"), 2, false);
        // Has the opening mark of a PDF but no document behind it, so the extension passes and the
        // failure comes from opening it.
        write_file(p("fake.pdf"), "%PDF-garbage");
        // The arguments are user password, owner password and key length, then "--" to close the
        // encryption options, then input and output. text.pdf must have been written before this
        // runs.
        const auto qpdf = varrow::test::run_tool(
            QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user"),
                                     QStringLiteral("owner"), QStringLiteral("256"),
                                     QStringLiteral("--"), p("text.pdf"), p("locked.pdf")});
        // Stored instead of asserted, so a machine without a working qpdf fails the one case that
        // needs locked.pdf and no other.
        encrypted_ok = qpdf.started && qpdf.exit_code == 0;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    bool encrypted_ok = false;
};

// Built on the first call from a running test, not during static initialization, so a failed
// ASSERT in write_file counts against a test. QTemporaryDir removes the files when the static is
// destroyed at program exit.
Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

struct Expect {
    bool success = false;
    QString file_type;
    QString error;  // exact text; "{path}" stands for the fixture path
    std::function<void(const ExtractionResult&)> more;
};

// The name becomes the suffix of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct ExtractCase {
    const char* name;
    QString file;
    Expect expect;
    // Changes this case's own components before the extractor gets them. Setting a function to
    // nullptr plays a component that is not installed: without detect_encoding the text file fails
    // while the PDF is still read.
    std::function<void(ExtractorComponents&)> tweak;
};
// GoogleTest finds this by argument type. Without it, a failing case would be shown as a dump of
// the struct's bytes.
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

class Extract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extract, GivesTheResultOfItsChecksInOrder) {
    const ExtractCase& c = GetParam();
    if (c.file == QLatin1String("locked.pdf") && !fixtures().encrypted_ok)
        GTEST_FAIL() << "qpdf could not make the encrypted fixture";
    ExtractorComponents components = ExtractorComponents::platform();
    if (c.tweak) c.tweak(components);
    const QString path = fixtures().path(c.file);
    const ExtractionResult r = FileTextExtractor(components).extract(path);
    EXPECT_EQ(r.source, path);
    EXPECT_EQ(r.success, c.expect.success) << r.error;
    EXPECT_EQ(r.file_type, c.expect.file_type);
    // replace() edits in place and the case is const, so the placeholder is filled in on a copy.
    QString error = c.expect.error;
    EXPECT_EQ(r.error, error.replace(QStringLiteral("{path}"), path));
    if (c.expect.more) c.expect.more(r);
}

// The empty error is checked too: a success that leaves an error text behind fails the case.
Expect ok(const QString& type, std::function<void(const ExtractionResult&)> more) {
    return Expect{true, type, QString(), std::move(more)};
}
Expect fails(const QString& type, const QString& error,
             std::function<void(const ExtractionResult&)> more = {}) {
    return Expect{false, type, error, std::move(more)};
}

// Prefix of failures raised while reading; the cases append the cause. Messages for a missing,
// empty, oversized or unsupported file stand without it.
const QString UNEXPECTED = QStringLiteral("テキスト抽出中に予期しないエラーが発生しました: ");
const QString NO_TEXT =
    QStringLiteral("テキストを抽出できませんでした（スキャン PDF の可能性があります。OCR は未対応）");

// Several cases fix the order of checks. missing.xlsx is both absent and of an unsupported type,
// and must be reported as absent, so existence comes before format.
INSTANTIATE_TEST_SUITE_P(
    Cases, Extract,
    ::testing::Values(
        ExtractCase{"missing_spreadsheet_reports_missing_file", "missing.xlsx",
                    fails("xlsx", "ファイルが存在しません: {path}")},
        ExtractCase{"unreadable_size", "CONTRACT.TXT",
                    fails("txt", "ファイル情報を取得できません: permission denied"),
                    [](ExtractorComponents& c) {
                        // The return type has to be written out: a lambda that only throws deduces
                        // void, which does not fit a function returning qint64.
                        c.file_size = [](const QString&) -> qint64 {
                            throw std::runtime_error("permission denied");
                        };
                    }},
        ExtractCase{"exactly_10_mib_is_read", "exact.txt",
                    ok("txt", [](const ExtractionResult& r) { EXPECT_EQ(r.text.size(), 10485760); })},
        ExtractCase{"one_byte_over_the_limit", "over.txt",
                    fails("txt", "ファイルサイズが上限（10MB）を超えています: 10.0MB")},
        ExtractCase{"empty_file", "empty.txt", fails("txt", "ファイルが空です")},
        ExtractCase{"upper_case_extension_is_text", "CONTRACT.TXT",
                    ok("txt",
                       [](const ExtractionResult& r) {
                           EXPECT_EQ(r.text, QStringLiteral("Article 1. Purpose"));
                           // The content is plain ASCII, which is valid in many encodings, so the
                           // detector's choice is left open and only has to be reported.
                           EXPECT_FALSE(r.encoding.isEmpty());
                       })},
        ExtractCase{"doc_is_not_accepted", "contract.doc",
                    fails("doc", "対応形式は .txt / .docx / .pdf です（受け取ったファイル: 'contract.doc'）")},
        ExtractCase{"no_extension", "noext",
                    fails("unknown", "対応形式は .txt / .docx / .pdf です（受け取ったファイル: 'noext'）")},
        ExtractCase{"shift_jis_reported_and_decoded", "sjis.txt",
                    ok("txt",
                       [](const ExtractionResult& r) {
                           EXPECT_EQ(r.encoding.toUpper(), QStringLiteral("SHIFT_JIS"));
                           EXPECT_EQ(r.text, CONTRACT_JA.trimmed());
                       })},
        ExtractCase{"shift_jis_broken_bytes_become_replacement_characters", "sjis_broken.txt",
                    ok("txt",
                       [](const ExtractionResult& r) {
                           EXPECT_EQ(r.encoding.toUpper(), QStringLiteral("SHIFT_JIS"));
                           EXPECT_GE(r.text.count(QChar(0xFFFD)), 2);
                           // U+001A is the substitute control character that some converters emit
                           // for bytes they cannot map. Damage must show up as U+FFFD instead.
                           EXPECT_FALSE(r.text.contains(QChar(0x1A)));
                           EXPECT_TRUE(r.text.contains(QStringLiteral("第3条（秘密保持）")));
                       })},
        ExtractCase{"euc_jp_broken_bytes_become_replacement_characters", "euc_broken.txt",
                    ok("txt",
                       [](const ExtractionResult& r) {
                           EXPECT_EQ(r.encoding.toUpper(), QStringLiteral("EUC-JP"));
                           EXPECT_GE(r.text.count(QChar(0xFFFD)), 1);
                           EXPECT_TRUE(r.text.contains(QStringLiteral("第2条（委託料）")));
                       })},
        ExtractCase{"unknown_encoding_name_is_unexpected_error", "CONTRACT.TXT",
                    fails("txt", UNEXPECTED + "unknown encoding: x-no-such"),
                    [](ExtractorComponents& c) {
                        // The made-up name gets past detection and fails when the text is to be
                        // decoded, so the error carries the unexpected-error prefix.
                        c.detect_encoding = [](const QByteArray&) {
                            return ExtractorComponents::Guess{"x-no-such", "n/a"};
                        };
                    }},
        ExtractCase{"detector_without_a_name_falls_back_to_utf8", "CONTRACT.TXT",
                    ok("txt",
                       [](const ExtractionResult& r) { EXPECT_EQ(r.encoding, QStringLiteral("utf-8")); }),
                    [](ExtractorComponents& c) {
                        // An empty name counts as no answer, not as an error. The fixture is
                        // ASCII, so decoding it as UTF-8 succeeds.
                        c.detect_encoding = [](const QByteArray&) {
                            return ExtractorComponents::Guess{QString(), "n/a"};
                        };
                    }},
        ExtractCase{"docx_blank_paragraphs_dropped_others_untrimmed", "body.docx",
                    ok("docx",
                       [](const ExtractionResult& r) {
                           // Paragraphs are joined by one line break and, unlike text files, keep
                           // their outer blanks.
                           EXPECT_EQ(r.text, QStringLiteral(" 第1条 \n第2条"));
                       })},
        ExtractCase{"docx_table_only_succeeds_empty", "table_only.docx",
                    ok("docx", [](const ExtractionResult& r) { EXPECT_EQ(r.text, QString()); })},
        ExtractCase{"docx_that_is_no_zip", "notzip.docx",
                    fails("docx", UNEXPECTED + "Word ファイルを開けません（ZIP 形式ではありません）: "
                                               "{path} (Not a zip archive)")},
        ExtractCase{"pdf_text_layer_with_page_count", "text.pdf",
                    ok("pdf",
                       [](const ExtractionResult& r) {
                           EXPECT_EQ(r.page_count, 2);
                           // Checks page order and that nothing surrounds the text, while leaving
                           // open what separates the pages.
                           EXPECT_TRUE(r.text.startsWith(QStringLiteral("Contract page 1")));
                           EXPECT_TRUE(r.text.endsWith(QStringLiteral("Contract page 2")));
                       })},
        ExtractCase{"scanned_pdf_fails_with_its_page_count", "scan.pdf",
                    fails("pdf", NO_TEXT,
                          [](const ExtractionResult& r) { EXPECT_EQ(r.page_count, 2); })},
        // Without the password not even the page tree can be read: the count stays 0.
        ExtractCase{"password_pdf_names_its_cause", "locked.pdf",
                    fails("pdf", UNEXPECTED + "PDF がパスワードで保護されています",
                          [](const ExtractionResult& r) { EXPECT_EQ(r.page_count, 0); })},
        ExtractCase{"pdf_that_does_not_open", "fake.pdf", fails("pdf", UNEXPECTED + "PDF を開けません")},
        ExtractCase{"missing_detector_fails_only_text", "CONTRACT.TXT",
                    fails("txt", "文字コード判定コンポーネント（uchardet） がインストールされていません"),
                    [](ExtractorComponents& c) { c.detect_encoding = nullptr; }},
        ExtractCase{"missing_detector_leaves_pdf_working", "text.pdf",
                    ok("pdf", [](const ExtractionResult& r) { EXPECT_EQ(r.page_count, 2); }),
                    [](ExtractorComponents& c) { c.detect_encoding = nullptr; }},
        ExtractCase{"missing_word_reader", "body.docx",
                    fails("docx", "Word 読み取りコンポーネント がインストールされていません"),
                    [](ExtractorComponents& c) { c.docx_paragraphs = nullptr; }},
        ExtractCase{"missing_pdf_reader", "text.pdf",
                    fails("pdf", "PDF 読み取りコンポーネント（poppler） がインストールされていません"),
                    [](ExtractorComponents& c) { c.pdf_text = nullptr; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The same Japanese contract as other programs write it: the office suite's .docx, its PDF
// (also locked with a user password by qpdf) and its UTF-8 text with a byte-order mark, and
// iconv's Shift_JIS, EUC-JP, UTF-16 (with its mark) and UTF-8 without one.
class ForeignFiles {
  public:
    // Order matters, as each step feeds the next: source.txt gives source.docx, which gives the
    // PDF and the marked text, and the PDF gives locked.pdf. Nothing is asserted here; a failed
    // step shows up as a missing file in the test that reads it.
    ForeignFiles() {
        using varrow::test::run_tool;
        write_file(path("source.txt"), CONTRACT_JA.toUtf8());
        // The input filter names character set, line ends and language, so the office suite need
        // not guess how source.txt is encoded.
        const auto docx = varrow::test::office_convert(
            {path("source.txt")}, QStringLiteral("docx:MS Word 2007 XML"), dir.path(),
            path("profile"), {QStringLiteral("--infilter=Text (encoded):UTF8,LF,,ja")});
        const auto pdf = varrow::test::office_convert({path("source.docx")}, QStringLiteral("pdf"),
                                                      dir.path(), path("profile"));
        // Goes to its own folder because the output is again called source.txt. In the main folder
        // it would overwrite the input that iconv reads below.
        const auto bom = varrow::test::office_convert({path("source.docx")},
                                                      QStringLiteral("txt:Text (encoded):UTF8"),
                                                      path("bom"), path("profile"));
        const auto lock = run_tool(
            QStringLiteral("qpdf"),
            {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
             QStringLiteral("256"), QStringLiteral("--"), path("source.pdf"), path("locked.pdf")});
        made << docx.output << pdf.output << bom.output << lock.output;
        for (const auto& [name, encoding] : {std::pair{"sjis.txt", "SHIFT_JIS"},
                                             {"eucjp.txt", "EUC-JP"},
                                             {"utf16.txt", "UTF-16"},
                                             {"utf8.txt", "UTF-8"}}) {
            QProcess iconv;
            // iconv writes the converted text to standard output, so that stream is sent to the
            // target file before the process starts.
            iconv.setStandardOutputFile(path(QString::fromLatin1(name)));
            iconv.start(QStringLiteral("iconv"),
                        {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                         QString::fromLatin1(encoding), path("source.txt")});
            iconv.waitForFinished(30000);
            if (iconv.exitCode() != 0) made << QStringLiteral("iconv failed for ") + name;
        }
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    QStringList made;  // what the writing programs said
};

// Built on first use, so a run filtered to the other table does not start the office suite.
ForeignFiles& foreign() {
    static ForeignFiles f;
    return f;
}

struct ForeignCase {
    const char* name;
    QString file;
    QString file_type;
    // The test upper-cases the reported name before comparing, so a lower-case entry here could
    // not match.
    QString encoding;  // upper case; empty for documents
    int page_count = 0;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ReadsForeignFiles : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ReadsForeignFiles, GivesTheTextAsWritten) {
    const ForeignCase& c = GetParam();
    const QString path = foreign().path(c.file);
    // Stops before extraction if a conversion produced no file, and prints what the tools said,
    // which is where the cause is likely to be found.
    ASSERT_TRUE(QFileInfo::exists(path)) << foreign().made.join('\n');
    const ExtractionResult r = FileTextExtractor().extract(path);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.file_type, c.file_type);
    EXPECT_EQ(r.encoding.toUpper(), c.encoding);
    EXPECT_EQ(r.page_count, c.page_count);
    // A byte-order mark tells the encoding and must not survive as the first character of the
    // text.
    EXPECT_FALSE(r.text.contains(QChar(0xFEFF)));
    EXPECT_FALSE(r.text.contains(QChar(0xFFFD)));
    // Compared through a copy so that blanks can be dropped for PDFs. The contract contains none
    // itself, so removing them hides no lost text.
    QString text = r.text;
    // The PDF reader sets blanks between Latin and CJK runs ("第 1 条").
    if (c.file_type == QLatin1String("pdf")) text.remove(u' ');
    EXPECT_EQ(text, CONTRACT_JA.trimmed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsForeignFiles,
    ::testing::Values(ForeignCase{"office_docx", "source.docx", "docx"},
                      ForeignCase{"office_pdf", "source.pdf", "pdf", QString(), 1},
                      ForeignCase{"office_utf8_with_mark", "bom/source.txt", "txt", "UTF-8"},
                      ForeignCase{"iconv_utf8_without_mark", "utf8.txt", "txt", "UTF-8"},
                      ForeignCase{"iconv_shift_jis", "sjis.txt", "txt", "SHIFT_JIS"},
                      ForeignCase{"iconv_euc_jp", "eucjp.txt", "txt", "EUC-JP"},
                      ForeignCase{"iconv_utf16_with_mark", "utf16.txt", "txt", "UTF-16"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may reuse this name because the instantiated table is registered as
// Cases/ReadsForeignFiles.
TEST(ReadsForeignFiles, PasswordPdfNamesItsCause) {
    const QString path = foreign().path("locked.pdf");
    ASSERT_TRUE(QFileInfo::exists(path)) << foreign().made.join('\n');
    const ExtractionResult r = FileTextExtractor().extract(path);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.file_type, QStringLiteral("pdf"));
    EXPECT_EQ(r.error, UNEXPECTED + "PDF がパスワードで保護されています");
}

}  // namespace
