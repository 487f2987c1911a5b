/*
 * Checks what DocxReader takes from a document and what it refuses. Parameterized cases feed body
 * XML straight to paragraphs_from_xml and compare the list of paragraph strings. The fixture tests
 * write whole packages to a temporary folder and go through read_paragraphs, which first has to
 * find the main part. Refusals are recognised by the text of the DocxReadError, and the size and
 * count limits are lowered one after another so that each is hit alone.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/qt_print.h"
#include "util/docx/docx_package.h"
#include "util/docx/docx_reader.h"

using namespace varrow::util::docx;

namespace {

// Frame for the case bodies, so that each one holds just the children of w:body. It binds the w
// prefix that they use.
const QString W_OPEN = QStringLiteral("<w:document xmlns:w=\"%1\"><w:body>").arg(NS_W);
const QString W_CLOSE = QStringLiteral("</w:body></w:document>");

struct ParagraphCase {
    const char* name;
    QString body;
    QStringList expected;
};
void PrintTo(const ParagraphCase& c, std::ostream* os) { *os << c.name; }

class BodyParagraphs : public ::testing::TestWithParam<ParagraphCase> {};

TEST_P(BodyParagraphs, ReadsOnlyTheRunTextOfDirectBodyParagraphs) {
    EXPECT_EQ(DocxReader::paragraphs_from_xml((W_OPEN + GetParam().body + W_CLOSE).toUtf8()),
              GetParam().expected);
}

// Tabs become "\t", and both w:br and w:cr become "\n". Inserted text counts and deleted text does
// not; of a field only the result is kept. In the text box case the inner paragraph sits within a
// run of the outer one, yet it adds neither text nor an entry. The empty w:p does add an empty
// string, so the list has two entries: "a" and "".
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyParagraphs,
    ::testing::Values(
        ParagraphCase{"runs_joined_with_tab_and_breaks",
                      "<w:p><w:r><w:t>第1条</w:t><w:tab/><w:t xml:space=\"preserve\"> 目的</w:t>"
                      "<w:br/><w:t>本文</w:t><w:cr/></w:r></w:p>",
                      {QStringLiteral("第1条\t 目的\n本文\n")}},
        ParagraphCase{"hyperlink_and_insertion_read_deletion_not",
                      "<w:p><w:hyperlink><w:r><w:t>link</w:t></w:r></w:hyperlink>"
                      "<w:ins><w:r><w:t>+ins</w:t></w:r></w:ins>"
                      "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>",
                      {QStringLiteral("link+ins")}},
        ParagraphCase{"field_instruction_skipped_result_kept",
                      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                      "<w:r><w:instrText> PAGE </w:instrText></w:r>"
                      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r>"
                      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
                      {QStringLiteral("3")}},
        ParagraphCase{"text_box_and_table_not_read",
                      "<w:p><w:r><w:t>a</w:t><w:pict><v:shape xmlns:v=\"urn:v\"><v:textbox>"
                      "<w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent>"
                      "</v:textbox></v:shape></w:pict></w:r></w:p>"
                      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                      "<w:p/><w:sectPr/>",
                      {QStringLiteral("a"), QString()}},
        ParagraphCase{"whitespace_only_text_and_entities_kept",
                      "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t><w:t>&lt;&amp;&gt;</w:t></w:r></w:p>",
                      {QStringLiteral(" <&>")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyParagraphsPrefix, AnyPrefixBoundToTheMainNamespace) {
    // The names are matched by namespace address; with the prefix x instead of w the result must
    // be the same.
    const QString xml = QStringLiteral("<x:document xmlns:x=\"%1\"><x:body><x:p><x:r><x:t>ok</x:t>"
                                       "</x:r></x:p></x:body></x:document>")
                            .arg(NS_W);
    EXPECT_EQ(DocxReader::paragraphs_from_xml(xml.toUtf8()), QStringList{QStringLiteral("ok")});
}

// GoogleTest makes a new fixture object for each test, so each starts with an empty folder that is
// removed along with the object.
class ReaderFiles : public ::testing::Test {
  protected:
    QString write_package(const QString& name, const DocxPackage& pkg) {
        const QString path = dir.filePath(name);
        pkg.write(path);
        return path;
    }
    QString write_raw(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Gives the message of a DocxReadError, or an empty string when reading succeeds. An
    // unexpected success therefore fails the contains checks; exceptions of other types pass
    // through to GoogleTest.
    static QString error_of(const QString& path, const DocxReadLimits& limits = {}) {
        try {
            DocxReader::read_paragraphs(path, limits);
        } catch (const DocxReadError& e) {
            return e.message();
        }
        return QString();
    }
    QTemporaryDir dir;
};

TEST_F(ReaderFiles, FollowsThePackageRelationshipToTheMainPart) {
    // The main part lies outside the usual word folder and is reachable only through the
    // relationship. Its target begins with a slash while the entry name has none, so the reader
    // must resolve it from the package root. There is no content types part, and the reader
    // manages without one.
    DocxPackage pkg;
    pkg.add_part(QStringLiteral("_rels/.rels"),
                 relationships_xml({{QStringLiteral("rId1"), REL_OFFICE_DOCUMENT,
                                     QStringLiteral("/main/doc.xml")}}));
    pkg.add_part(QStringLiteral("main/doc.xml"),
                 document_xml({paragraph(QStringLiteral("一")), paragraph(QStringLiteral("二"))}));
    EXPECT_EQ(DocxReader::read_paragraphs(write_package("rel.docx", pkg)),
              (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
}

TEST_F(ReaderFiles, RefusesBadPackagesWithAReason) {
    const QString not_zip = write_raw("plain.docx", "this is not a zip");
    EXPECT_TRUE(error_of(not_zip).contains(QStringLiteral("ZIP 形式ではありません")));

    // The relationship is in order but names a part that was not added, and the message has to
    // name that part.
    DocxPackage without;
    without.add_part(QStringLiteral("_rels/.rels"),
                     relationships_xml({{QStringLiteral("rId1"), REL_OFFICE_DOCUMENT,
                                         QStringLiteral("word/document.xml")}}));
    EXPECT_TRUE(error_of(write_package("nodoc.docx", without))
                    .contains(QStringLiteral("文書部分（word/document.xml）がありません")));

    // Without a relationships part the reader falls back to word/document.xml. The failure is then
    // about its XML, cut off inside an open paragraph.
    DocxPackage broken;
    broken.add_part(QStringLiteral("word/document.xml"), W_OPEN + QStringLiteral("<w:p>"));
    EXPECT_TRUE(error_of(write_package("broken.docx", broken)).contains(QStringLiteral("不正な XML")));

    // A parent step, an absolute path, a drive letter and backslashes as separators. The rest of
    // each package is a valid document, so the entry name alone must cause the refusal, even
    // though nothing refers to that entry.
    for (const QString& bad : {QStringLiteral("../evil.xml"), QStringLiteral("/abs.xml"),
                               QStringLiteral("C:evil.xml"), QStringLiteral("word\\..\\..\\x.xml")}) {
        DocxPackage pkg = DocxPackage::single_document(document_xml({}), false);
        pkg.add_part(bad, QStringLiteral("<x/>"));
        EXPECT_TRUE(error_of(write_package("bad.docx", pkg)).contains(QStringLiteral("ZIP 内に不正なファイル名")))
            << bad;
    }
}

TEST_F(ReaderFiles, ZipBombPartIsRefusedAtTheLimit) {
    // 8 MiB of one repeated paragraph deflates to a few kilobytes.
    QString body;
    const QString p = paragraph(QStringLiteral("aaaaaaaaaaaaaaaa"));
    body.reserve(8 * 1024 * 1024 + 64);
    while (body.size() < 8 * 1024 * 1024) body += p;
    // The text is passed as one ready-made block, so document_xml only has to wrap it.
    const QString path =
        write_package("bomb.docx", DocxPackage::single_document(document_xml({body}), false));
    // Confirms that the file really is small on disk; the limits must act on the unpacked size.
    ASSERT_LT(QFileInfo(path).size(), 256 * 1024);
    DocxReadLimits limits;
    limits.max_part_bytes = 1024 * 1024;
    EXPECT_TRUE(error_of(path, limits).contains(QStringLiteral("上限（1 MB）を超えています")));
    // The part limit is now far above the 8 MiB document, so only the total of 1 MiB can stop it.
    limits.max_part_bytes = 64LL * 1024 * 1024;
    limits.max_total_bytes = 1024 * 1024;
    EXPECT_TRUE(error_of(path, limits).contains(QStringLiteral("展開後の合計サイズが上限")));
    limits.max_total_bytes = 512LL * 1024 * 1024;
    // Both size limits are wide by now. The package has three entries, one more than allowed.
    limits.max_entries = 2;
    EXPECT_TRUE(error_of(path, limits).contains(QStringLiteral("ファイル数が上限")));
}

}  // namespace
