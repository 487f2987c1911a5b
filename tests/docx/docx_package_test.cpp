/*
 * Checks the building blocks of a .docx from the inside out: XML escaping, paragraph and table
 * markup, column fitting, and then the ZIP package written to disk. Markup tests compare strings
 * or walk the parsed tree, with measures in twips and font sizes in half-points. Package tests
 * write to temporary folders and read the entries back, then cover two failures: a folder that
 * does not exist and a write cut short by a process-wide file-size limit. That last test changes
 * the limit and a signal handler and restores both before its closing checks.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <pugixml.hpp>

#include "support/docx_inspect.h"
#include "support/qt_print.h"
#include "util/docx/docx_package.h"

using namespace varrow::util::docx;
using varrow::test::read_zip;

namespace {

// A file that cannot be opened reads as empty, so a caller comparing with known content fails for
// a lost file just as for a changed one.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because the ASSERT macros leave the function with a plain return. The file is
// closed when f goes out of scope, so its bytes are on disk before the caller goes on.
void write_bytes(const QString& path, const QByteArray& b) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(b), b.size());
}

struct EscapeCase {
    const char* name;
    QString input;
    Quotes quotes;
    QString expected;
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of a
// byte dump of the struct.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeXml : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeXml, EscapesAndDropsForbiddenCharacters) {
    EXPECT_EQ(escape_xml(GetParam().input, GetParam().quotes), GetParam().expected);
}

// The input counts as text, never as markup, so "&amp;" has its ampersand escaped again and
// becomes "&amp;amp;". The control-character case passes its length of 12 code units because the
// embedded U+0000 would otherwise end the string at once. The unpaired surrogate is added as a
// QChar, since it cannot stand in a literal. It is dropped, while the two code units that form one
// emoji are kept together.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeXml,
    ::testing::Values(
        EscapeCase{"markup_keep_quotes", QStringLiteral("a<b>&\"c'"), Quotes::Keep,
                   QStringLiteral("a&lt;b&gt;&amp;\"c'")},
        EscapeCase{"markup_escape_quotes", QStringLiteral("a<b>&\"c'"), Quotes::Escape,
                   QStringLiteral("a&lt;b&gt;&amp;&quot;c&apos;")},
        EscapeCase{"entity_not_doubled_wrongly", QStringLiteral("&amp;"), Quotes::Keep,
                   QStringLiteral("&amp;amp;")},
        EscapeCase{"c0_controls_dropped_tab_lf_cr_kept",
                   QString::fromUtf16(u"x\u0000\u0001\u0008\u000B\u000C\u000E\u001Fy\t\n\r", 12),
                   Quotes::Keep, QStringLiteral("xy\t\n\r")},
        EscapeCase{"nonchars_and_lone_surrogates_dropped",
                   QString::fromUtf16(u"a\uFFFE\uFFFFb") + QChar(0xD800) + QStringLiteral("c"),
                   Quotes::Escape, QStringLiteral("abc")},
        EscapeCase{"emoji_pair_kept", QString::fromUtf16(u"\U0001F534 赤"), Quotes::Escape,
                   QString::fromUtf16(u"\U0001F534 赤")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocxParagraph, RunPropertiesInSchemaOrderAndAlignment) {
    // The size is in half-points: 28 is 14 pt. w:b has to come before w:sz, and alignment goes to
    // the paragraph properties, not the run.
    EXPECT_EQ(paragraph(QStringLiteral("見出し"), 28, true, Align::Center),
              QStringLiteral("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/>"
                             "<w:sz w:val=\"28\"/><w:szCs w:val=\"28\"/></w:rPr>"
                             "<w:t xml:space=\"preserve\">見出し</w:t></w:r></w:p>"));
    // Empty text still gives a run with its size and an empty w:t. With the default arguments the
    // size is 22, and no w:pPr is written because no alignment is set.
    EXPECT_EQ(paragraph(QString()),
              QStringLiteral("<w:p><w:r><w:rPr><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
                             "</w:rPr><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"));
    EXPECT_TRUE(paragraph(QStringLiteral("\"q\""), 22, false, Align::None, Quotes::Keep)
                    .contains(QStringLiteral(">\"q\"</w:t>")));
}

TEST(DocxTable, GridTableHeaderKeyHeightAndFixedWidth) {
    GridTableOptions o;
    o.header = true;
    o.min_row_height = 1000;
    o.fixed_width = true;
    const QString t = grid_table({{QStringLiteral("役割"), QStringLiteral("氏名")},
                                  {QStringLiteral("法務"), QStringLiteral("a\nb")}},
                                 {1400, 3200}, o);
    pugi::xml_document doc;
    // grid_table returns a bare w:tbl fragment, so it is put under a root that declares the w
    // prefix. pugixml matches names as plain text, which is why each lookup below spells the
    // prefix out.
    const QString wrapped = QStringLiteral("<r xmlns:w=\"%1\">%2</r>").arg(NS_W, t);
    ASSERT_TRUE(doc.load_string(wrapped.toUtf8().constData()));
    const pugi::xml_node tbl = doc.child("r").child("w:tbl");
    const pugi::xml_node pr = tbl.child("w:tblPr");
    EXPECT_STREQ(pr.child("w:tblW").attribute("w:type").value(), "pct");
    // Percentage widths count in fiftieths of a percent, so 5000 means the full width.
    EXPECT_STREQ(pr.child("w:tblW").attribute("w:w").value(), "5000");
    // Position matters as well as presence: the schema fixes the order of table properties, with
    // the width ahead of the borders and the layout after them.
    EXPECT_STREQ(pr.first_child().name(), "w:tblW");
    EXPECT_STREQ(pr.child("w:tblBorders").next_sibling().name(), "w:tblLayout");
    QStringList sides;
    for (pugi::xml_node b : pr.child("w:tblBorders").children())
        sides << QStringLiteral("%1:%2").arg(b.name(), b.attribute("w:sz").value());
    // Border sizes are in eighths of a point: 8 on the outer edges is 1 pt, and 6 on the inner
    // lines is 0.75 pt.
    EXPECT_EQ(sides, (QStringList{"w:top:8", "w:left:8", "w:bottom:8", "w:right:8",
                                  "w:insideH:6", "w:insideV:6"}));
    QStringList grid;
    for (pugi::xml_node g : tbl.child("w:tblGrid").children()) grid << g.attribute("w:w").value();
    // The columns sum to 4600 twips, less than the text width, so they stay as passed.
    EXPECT_EQ(grid, (QStringList{"1400", "3200"}));

    const pugi::xml_node header = tbl.child("w:tr");
    EXPECT_FALSE(header.child("w:trPr")) << "the header row has no minimum height";
    EXPECT_STREQ(header.child("w:tc").child("w:tcPr").child("w:shd").attribute("w:fill").value(),
                 "EDEDED");
    EXPECT_TRUE(header.child("w:tc").child("w:p").child("w:r").child("w:rPr").child("w:b"));
    const pugi::xml_node body = header.next_sibling("w:tr");
    // "atLeast" lets a row grow with its text; an exact height would cut long cells off.
    EXPECT_STREQ(body.child("w:trPr").child("w:trHeight").attribute("w:hRule").value(), "atLeast");
    EXPECT_STREQ(body.child("w:trPr").child("w:trHeight").attribute("w:val").value(), "1000");
    const pugi::xml_node value_cell = body.child("w:tc").next_sibling("w:tc");
    // A value cell carries no shading or other property. Both a missing w:tcPr and an empty one
    // are accepted.
    EXPECT_TRUE(value_cell.child("w:tcPr").empty() || !value_cell.child("w:tcPr").first_child());
    int lines = 0;
    for (pugi::xml_node p : value_cell.children("w:p")) {
        ++lines;
        EXPECT_STREQ(p.child("w:r").child("w:rPr").child("w:sz").attribute("w:val").value(), "20");
        EXPECT_FALSE(p.child("w:r").child("w:rPr").child("w:b"));
    }
    EXPECT_EQ(lines, 2) << "one paragraph per line of the cell text";
}

TEST(DocxTable, KeyValueTableShadesOnlyTheKeyColumnWithAutoWidth) {
    // 3000 * 10466 / 11600 is 2706.7 and 8600 * 10466 / 11600 is 7759.3, which gives 2707 and
    // 7759, again exactly 10466 together.
    const QString t = kv_table({{QStringLiteral("k"), QStringLiteral("v")}}, {3000, 8600});
    EXPECT_TRUE(t.contains(QStringLiteral("<w:tblW w:w=\"0\" w:type=\"auto\"/>")));
    EXPECT_FALSE(t.contains(QStringLiteral("tblLayout")));
    // There is one row, so a single hit for the fill colour means the value cell is not shaded.
    EXPECT_EQ(t.count(QStringLiteral("EDEDED")), 1);
    // 11,600 twips of columns on a 10,466-twip text width: scaled down in proportion.
    EXPECT_TRUE(t.contains(QStringLiteral("<w:gridCol w:w=\"2707\"/><w:gridCol w:w=\"7759\"/>")))
        << t;
}

struct FitCase {
    const char* name;
    QList<int> widths;
    QList<int> fitted;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitToTextWidth : public ::testing::TestWithParam<FitCase> {};

// Besides the exact widths, the sum is held against TEXT_WIDTH on its own, so a new case whose
// expected list is too wide also fails.
TEST_P(FitToTextWidth, ScalesOnlyWhatRunsPastTheMargin) {
    const FitCase& c = GetParam();
    const QList<int> fitted = fit_to_text_width(c.widths);
    EXPECT_EQ(fitted, c.fitted);
    int total = 0;
    for (const int w : fitted) total += w;
    EXPECT_LE(total, TEXT_WIDTH);
}

// Two columns of 5233 make exactly 10466, the largest sum left alone. The four columns sum to
// 11600 and scale to 1263.14, 2887.17, 2165.38 and 4150.31. Rounded down they make 10465, and the
// missing twip goes to the third column, which has the largest fraction: 2166. An empty list has a
// sum of zero and must come back empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitToTextWidth,
    ::testing::Values(FitCase{"narrower_grid_kept", {1400, 3200}, {1400, 3200}},
                      FitCase{"exactly_the_text_width_kept", {5233, 5233}, {5233, 5233}},
                      FitCase{"one_wide_cell_takes_the_text_width", {11600}, {10466}},
                      FitCase{"key_and_value_keep_their_proportion", {2600, 9000}, {2346, 8120}},
                      FitCase{"four_columns_rounding_remainder_placed",
                              {1400, 3200, 2400, 4600},
                              {1263, 2887, 2166, 4150}},
                      FitCase{"no_columns", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocxPackageWrite, EntriesInOrderDeflatedWithDeclarationAndReadByClients) {
    QTemporaryDir dir;
    // One block of each kind: text that needs escaping, a section break and a table. The checks on
    // the break further down count on it being the second child of the body.
    const QString body = document_xml({paragraph(QStringLiteral("本文 <&> \"'")),
                                       section_break_paragraph(),
                                       kv_table({{QStringLiteral("案件"), QStringLiteral("x")}})});
    // With true the package gets a relationships part for the document, four entries in all; with
    // false, as in the second write below, it has three.
    const DocxPackage pkg = DocxPackage::single_document(body, true);
    const QString path = dir.filePath(QStringLiteral("out.docx"));
    pkg.write(path);

    const auto entries = read_zip(path);
    EXPECT_EQ(varrow::test::entry_names(entries),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                           "word/document.xml"}));
    for (const auto& e : entries) {
        EXPECT_EQ(e.compression, ZIP_CM_DEFLATE) << e.name.toStdString();
        // The declaration must be the very first bytes of each part; XML allows nothing ahead of
        // it.
        EXPECT_TRUE(e.data.startsWith(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"))
            << e.name.toStdString();
    }
    // The part is present even though it lists no relationship, so its root element is empty.
    EXPECT_EQ(varrow::test::entry_data(entries, QStringLiteral("word/_rels/document.xml.rels")),
              (XML_DECLARATION + QStringLiteral("<Relationships xmlns=\"%1\"/>").arg(NS_RELATIONSHIPS))
                  .toUtf8());
    pugi::xml_document ct;
    ASSERT_TRUE(ct.load_buffer(entries[0].data.constData(), entries[0].data.size()));
    EXPECT_STREQ(ct.child("Types").find_child_by_attribute("Override", "PartName",
                                                           "/word/document.xml")
                     .attribute("ContentType")
                     .value(),
                 CT_MAIN_DOCUMENT.toUtf8().constData());
    pugi::xml_document d;
    const QByteArray doc = varrow::test::entry_data(entries, QStringLiteral("word/document.xml"));
    ASSERT_TRUE(d.load_buffer(doc.constData(), doc.size()));
    // The body's own w:sectPr has to be its last child; a section that ends earlier keeps its
    // properties inside a paragraph, as the break does.
    const pugi::xml_node sect = d.child("w:document").child("w:body").last_child();
    EXPECT_STREQ(sect.name(), "w:sectPr");
    // 11906 twips is the width of A4. Less 720, half an inch, on either side, it leaves the 10466
    // that the column widths are fitted to.
    EXPECT_STREQ(sect.child("w:pgSz").attribute("w:w").value(), "11906");
    EXPECT_STREQ(sect.child("w:pgMar").attribute("w:left").value(), "720");
    const pugi::xml_node brk = d.child("w:document").child("w:body").child("w:p").next_sibling();
    // w:type leads the section properties, ahead of page size and margins, as the schema requires.
    EXPECT_STREQ(brk.child("w:pPr").child("w:sectPr").first_child().name(), "w:type");

    QTemporaryDir scratch;
    const QStringList failures = varrow::test::client_check(path, scratch.path());
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    // Writing again replaces the file and leaves no temporary file behind.
    DocxPackage::single_document(document_xml({paragraph(QStringLiteral("2"))}), false).write(path);
    EXPECT_EQ(varrow::test::entry_names(read_zip(path)).size(), 3);
    // Hidden files are listed too, so a temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out.docx")});
}

TEST(DocxPackageWrite, MissingFolderIsAnErrorNamingThePath) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nope/out.docx"));
    // Caught by hand because the message is examined; EXPECT_THROW would check only the type.
    // write does not create the missing folder.
    try {
        DocxPackage::single_document(document_xml({}), false).write(path);
        FAIL() << "expected DocxWriteError";
    } catch (const DocxWriteError& e) {
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path)));
    }
}

// A file-size limit makes every write past it fail, as a full disk would.
TEST(DocxPackageWrite, ShortWriteKeepsThePreviousDocumentWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memo.docx"));
    write_bytes(path, QByteArrayLiteral("previous"));
    QStringList big;
    // A different number in each paragraph keeps deflate from folding them into almost nothing.
    // The largest, 1999 * 7919 = 15830081, fits an int.
    for (int i = 0; i < 2000; ++i) big << paragraph(QString::number(i * 7919) + u'x');
    const DocxPackage pkg = DocxPackage::single_document(document_xml(big), false);
    // The archive has to be well over the 1024-byte limit set below, or the write would succeed
    // and the test would prove nothing.
    ASSERT_GT(pkg.to_zip().size(), 4096);

    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write call fail with an error that the code can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit is copied unchanged, since an unprivileged
    // process could not raise it again afterwards.
    struct rlimit small = old_limit;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept in a flag so that the limit is lifted before anything is reported; it
    // holds for the whole process, including a test log written to a file.
    bool threw = false;
    try {
        pkg.write(path);
    } catch (const DocxWriteError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(threw);
    // The old bytes survive in full, so a failed write must not have touched the target file.
    EXPECT_EQ(read_all(path), QByteArrayLiteral("previous"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("memo.docx")});
}

}  // namespace
