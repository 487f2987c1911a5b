/*
 * Builds documents through DocxBuilder, parses the XML it returns with pugixml, and checks
 * elements, attribute values and child order. Two tests work on the in-memory strings from
 * styles_xml and document_xml. The last one saves a package to a temporary folder, lists its ZIP
 * entries, reads the text back through DocxReader and hands the file to client_check. Expected
 * numbers are in the units of the file format: points come back as half-points, and inches as
 * twips.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <pugixml.hpp>

#include "support/docx_inspect.h"
#include "support/qt_print.h"
#include "util/docx/docx_builder.h"
#include "util/docx/docx_reader.h"

using namespace varrow::util::docx;

namespace {

// Looks a style up by its id, not by the display name the builder takes: "Heading 2" there is
// "Heading2" here. A missing style gives a null node; pugixml lets lookups chain on it and yields
// empty text, so a comparison fails instead of crashing.
pugi::xml_node style_node(const pugi::xml_document& styles, const char* id) {
    return styles.child("w:styles").find_child_by_attribute("w:style", "w:styleId", id);
}

TEST(DocxBuilderStyles, DefaultTemplateHoldsItsStylesAndSkipsUnknownOnes) {
    DocxBuilder b;
    for (const char* name : {"Normal", "Title", "Heading 1", "Heading 2", "Table Grid"})
        EXPECT_TRUE(b.has_style(QString::fromLatin1(name))) << name;
    // A name outside the template is refused with false; set_style changes existing styles and
    // does not create one.
    EXPECT_FALSE(b.set_style(QStringLiteral("Heading 9"), StyleFormat{12.0, true, {}, {}, {}}));
    EXPECT_TRUE(b.set_style(QStringLiteral("Heading 2"),
                            StyleFormat{12.0, true, QStringLiteral("Yu Gothic"),
                                        QStringLiteral("Yu Gothic"), Rgb{32, 56, 100}}));
    // Bold, the second font and the colour are left unset here, which is what the check for an
    // absent eastAsia attribute relies on.
    EXPECT_TRUE(b.set_style(QStringLiteral("Normal"), StyleFormat{10.0, {}, QStringLiteral("MS Gothic"), {}, {}}));

    pugi::xml_document styles;
    ASSERT_TRUE(styles.load_string(b.styles_xml().toUtf8().constData()));
    const pugi::xml_node h2 = style_node(styles, "Heading2").child("w:rPr");
    EXPECT_STREQ(h2.child("w:rFonts").attribute("w:eastAsia").value(), "Yu Gothic");
    EXPECT_STREQ(h2.child("w:rFonts").attribute("w:ascii").value(), "Yu Gothic");
    // Rgb{32, 56, 100} in hex is 20, 38 and 64, written without a leading "#".
    EXPECT_STREQ(h2.child("w:color").attribute("w:val").value(), "203864");
    // w:sz counts half-points, so 12.0 pt is 24.
    EXPECT_STREQ(h2.child("w:sz").attribute("w:val").value(), "24");
    EXPECT_TRUE(h2.child("w:b"));
    const pugi::xml_node normal = style_node(styles, "Normal").child("w:rPr");
    EXPECT_STREQ(normal.child("w:rFonts").attribute("w:ascii").value(), "MS Gothic");
    EXPECT_FALSE(normal.child("w:rFonts").attribute("w:eastAsia"));
    // Styles the document does not use stay in the template.
    for (const char* id : {"Title", "Heading1", "TableGrid", "TableNormal"})
        EXPECT_TRUE(style_node(styles, id)) << id;
}

TEST(DocxBuilderDocument, RunsParagraphsAndTablesAsWritten) {
    DocxBuilder b;
    b.add_paragraph(QStringLiteral("題"), QStringLiteral("Title")).set_alignment(Align::Center);
    b.add_paragraph(QStringLiteral("x"), QStringLiteral("No Such Style"));
    DocxParagraph& p = b.add_paragraph();
    // The setters run in the order alignment, indent, shading on purpose: the output must follow
    // the schema order whatever the call order. The indent is 0.4 * 1440 = 576 twips.
    p.set_alignment(Align::Right).set_left_indent_inches(0.4).set_shading(QStringLiteral("C00000"));
    p.add_run(QStringLiteral("対象: A\n出力日: B"), RunFormat{true, true, 9.0, Rgb{156, 0, 6}});
    DocxTable& t = b.add_table(1, 1, QStringLiteral("Table Grid"));
    // Text of nothing but line breaks: four newlines must give four w:br elements in a single run.
    t.set_text(0, 0, QStringLiteral("\n\n\n\n"));
    t.set_dotted_borders(0, 0);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(b.document_xml().toUtf8().constData()));
    const pugi::xml_node body = doc.child("w:document").child("w:body");
    pugi::xml_node title = body.child("w:p");
    EXPECT_STREQ(title.child("w:pPr").child("w:pStyle").attribute("w:val").value(), "Title");
    EXPECT_STREQ(title.child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
    // This paragraph has neither a known style nor an alignment, so even the empty w:pPr wrapper
    // must be absent.
    EXPECT_FALSE(title.next_sibling().child("w:pPr")) << "an unknown style is left out";

    const pugi::xml_node ppr = title.next_sibling().next_sibling().child("w:pPr");
    QStringList order;
    for (pugi::xml_node c : ppr.children()) order << QString::fromUtf8(c.name());
    EXPECT_EQ(order, (QStringList{"w:shd", "w:ind", "w:jc"}));
    EXPECT_STREQ(ppr.child("w:ind").attribute("w:left").value(), "576");
    EXPECT_STREQ(ppr.child("w:shd").attribute("w:fill").value(), "C00000");
    const pugi::xml_node run = ppr.next_sibling("w:r");
    order.clear();
    for (pugi::xml_node c : run.child("w:rPr").children()) order << QString::fromUtf8(c.name());
    // The schema fixes this sequence for run properties. The one size of 9.0 pt is written twice,
    // as w:sz and as w:szCs for complex scripts, both in half-points.
    EXPECT_EQ(order, (QStringList{"w:b", "w:i", "w:color", "w:sz", "w:szCs"}));
    EXPECT_STREQ(run.child("w:rPr").child("w:color").attribute("w:val").value(), "9C0006");
    EXPECT_STREQ(run.child("w:rPr").child("w:sz").attribute("w:val").value(), "18");
    order.clear();
    for (pugi::xml_node c = run.child("w:rPr").next_sibling(); c; c = c.next_sibling())
        order << QString::fromUtf8(c.name());
    // The newline in the run text splits it into two w:t elements around one w:br, all inside the
    // same run.
    EXPECT_EQ(order, (QStringList{"w:t", "w:br", "w:t"}));

    const pugi::xml_node tbl = body.child("w:tbl");
    EXPECT_STREQ(tbl.child("w:tblPr").child("w:tblStyle").attribute("w:val").value(), "TableGrid");
    const pugi::xml_node cell = tbl.child("w:tr").child("w:tc");
    // Counted because the loop body would pass unnoticed on a cell with no borders at all.
    int dotted = 0;
    for (pugi::xml_node side : cell.child("w:tcPr").child("w:tcBorders").children()) {
        EXPECT_STREQ(side.attribute("w:val").value(), "dotted");
        EXPECT_STREQ(side.attribute("w:sz").value(), "4");
        EXPECT_STREQ(side.attribute("w:color").value(), "auto");
        ++dotted;
    }
    EXPECT_EQ(dotted, 4);
    int breaks = 0;
    for (pugi::xml_node c : cell.child("w:p").child("w:r").children("w:br")) {
        (void)c;
        ++breaks;
    }
    EXPECT_EQ(breaks, 4);
}

TEST(DocxBuilderPackage, SavedPackageHasItsStylesAndReadsBack) {
    QTemporaryDir dir;
    DocxBuilder b;
    b.add_paragraph(QStringLiteral("一行目"), QStringLiteral("Heading 2"));
    // Two runs with different formats in one paragraph; the reader has to join them into the
    // single string "二行目".
    b.add_paragraph().add_run(QStringLiteral("二"), RunFormat{}).add_run(QStringLiteral("行目"), RunFormat{true});
    const QString path = dir.filePath(QStringLiteral("b.docx"));
    b.save(path);
    EXPECT_EQ(varrow::test::entry_names(varrow::test::read_zip(path)),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                           "word/_rels/document.xml.rels", "word/styles.xml"}));
    EXPECT_EQ(DocxReader::read_paragraphs(path),
              (QStringList{QStringLiteral("一行目"), QStringLiteral("二行目")}));
    // client_check gets a folder of its own, apart from the one that holds the saved document.
    QTemporaryDir scratch;
    const QStringList failures = varrow::test::client_check(path, scratch.path());
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

}  // namespace
