/*
 * Builds a Word document in memory and turns it into WordprocessingML parts. The constructor fills
 * a fixed list of styles, and paragraphs and tables are then queued as blocks in document order. A
 * block keeps the id of its style, not a copy of the formatting, so a style changed after the
 * block was added still applies when the styles part is written. Runs become XML as soon as they
 * are added, while paragraph settings, table cells and styles are read when the XML is asked for.
 * Packaging combines both parts with their content types and relationships and hands the bytes to
 * DocxPackage.
 */
#include "util/docx/docx_builder.h"

#include <cmath>

namespace varrow::util::docx {

namespace {

// w:sz counts half-points, so 10.5 pt becomes 21. Finer sizes are rounded: 11.25 pt gives 22.5 and
// is written as 23.
int half_points(double pt) { return static_cast<int>(std::lround(pt * 2.0)); }

// Run properties in schema order: fonts, bold, italic, colour, size.
QString rpr_xml(const QString& latin, const QString& east_asian, std::optional<bool> bold,
                bool italic, const std::optional<Rgb>& color, std::optional<double> size_pt) {
    QString r;
    // One w:rFonts element carries both fonts, so it is opened when either is given and the
    // missing one is simply left out, which lets it be inherited.
    if (!latin.isEmpty() || !east_asian.isEmpty()) {
        r += QStringLiteral("<w:rFonts");
        if (!latin.isEmpty())
            r += QStringLiteral(" w:ascii=\"%1\" w:hAnsi=\"%1\"").arg(escape_xml(latin));
        if (!east_asian.isEmpty())
            r += QStringLiteral(" w:eastAsia=\"%1\"").arg(escape_xml(east_asian));
        r += QStringLiteral("/>");
    }
    // Bold has three states: unset writes nothing and inherits, true writes w:b, and false writes
    // an explicit 0 that switches off bold coming from a parent style.
    if (bold.has_value()) r += *bold ? QStringLiteral("<w:b/>") : QStringLiteral("<w:b w:val=\"0\"/>");
    if (italic) r += QStringLiteral("<w:i/>");
    if (color) r += QStringLiteral("<w:color w:val=\"%1\"/>").arg(color->hex());
    if (size_pt)
        r += QStringLiteral("<w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/>").arg(half_points(*size_pt));
    // With nothing set the result is empty, not an empty w:rPr, so callers can append it without a
    // test.
    return r.isEmpty() ? r : QStringLiteral("<w:rPr>") + r + QStringLiteral("</w:rPr>");
}

// The run's text with a line break for every line feed.
QString run_content(const QString& text) {
    QString out;
    const QStringList pieces = text.split(u'\n');
    // "a\nb" gives a text, a break and a text. Empty pieces add no w:t, so a lone line feed yields
    // just the break, but a wholly empty text still gets one empty w:t.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += QStringLiteral("<w:br/>");
        if (!pieces.at(i).isEmpty() || pieces.size() == 1)
            out += QStringLiteral("<w:t xml:space=\"preserve\">") + escape_xml(pieces.at(i)) +
                   QStringLiteral("</w:t>");
    }
    return out;
}

// Derives the style id from the shown name by dropping spaces: "Heading 1" becomes "Heading1".
// Paragraphs refer to this id, so it must match the one in the styles part.
QString id_of(const QString& display) {
    QString id = display;
    id.remove(u' ');
    return id;
}

}  // namespace

// Pads each component to two hexadecimal digits, so 156, 0, 6 gives "9C0006". Components must lie
// in 0 to 255: the 2 is a minimum width, and 256 would come out as three digits.
QString Rgb::hex() const {
    return QStringLiteral("%1%2%3")
        .arg(r, 2, 16, QChar(u'0'))
        .arg(g, 2, 16, QChar(u'0'))
        .arg(b, 2, 16, QChar(u'0'))
        .toUpper();
}

// Plain bold=false is passed on as unset, not as an explicit "off", so a run in a heading keeps
// the heading's bold. The run is stored as finished XML; changing the format object afterwards has
// no effect on it.
DocxParagraph& DocxParagraph::add_run(const QString& text, const RunFormat& format) {
    runs_ << QStringLiteral("<w:r>") +
                 rpr_xml({}, {}, format.bold ? std::optional<bool>(true) : std::nullopt,
                         format.italic, format.color, format.size_pt) +
                 run_content(text) + QStringLiteral("</w:r>");
    return *this;
}

DocxParagraph& DocxParagraph::set_alignment(Align align) {
    align_ = align;
    return *this;
}

DocxParagraph& DocxParagraph::set_left_indent_inches(double inches) {
    // There are 1440 twips to an inch, so half an inch is stored as 720.
    left_indent_twips_ = static_cast<int>(std::lround(inches * 1440.0));
    return *this;
}

DocxParagraph& DocxParagraph::set_shading(const QString& fill_hex) {
    shading_ = fill_hex;
    return *this;
}

QString DocxParagraph::xml() const {
    // Paragraph properties in schema order: style, shading, indent, justification.
    QString ppr;
    if (!style_id_.isEmpty()) ppr += QStringLiteral("<w:pStyle w:val=\"%1\"/>").arg(style_id_);
    if (!shading_.isEmpty())
        ppr += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>")
                   .arg(escape_xml(shading_));
    // This tests whether an indent was set, not whether it is nonzero: an explicit 0 is written
    // and can override an indent from the style.
    if (left_indent_twips_)
        ppr += QStringLiteral("<w:ind w:left=\"%1\"/>").arg(*left_indent_twips_);
    if (align_ != Align::None)
        ppr += QStringLiteral("<w:jc w:val=\"%1\"/>").arg(align_value(align_));
    QString p = QStringLiteral("<w:p>");
    if (!ppr.isEmpty()) p += QStringLiteral("<w:pPr>") + ppr + QStringLiteral("</w:pPr>");
    p += runs_.join(QString()) + QStringLiteral("</w:p>");
    return p;
}

// Row and column count from 0 and must lie inside the size given to add_table, as neither is
// checked here. The text is stored raw and escaped when the XML is built.
void DocxTable::set_text(int row, int col, const QString& text) { cells_[row][col].text = text; }

void DocxTable::set_dotted_borders(int row, int col) { cells_[row][col].dotted_borders = true; }

QString DocxTable::xml() const {
    // Integer division may leave a few twips unused: three columns of 10466 get 3488 each, 10464
    // together. The test on columns_ avoids dividing by zero for a table without columns.
    const int width = columns_ > 0 ? TEXT_WIDTH / columns_ : TEXT_WIDTH;
    QString t = QStringLiteral("<w:tbl><w:tblPr>");
    if (!style_id_.isEmpty()) t += QStringLiteral("<w:tblStyle w:val=\"%1\"/>").arg(style_id_);
    t += QStringLiteral("<w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>");
    for (int c = 0; c < columns_; ++c) t += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(width);
    t += QStringLiteral("</w:tblGrid>");
    for (const auto& row : cells_) {
        t += QStringLiteral("<w:tr>");
        for (const Cell& cell : row) {
            // The schema wants the width before the borders inside w:tcPr, so the optional
            // w:tcBorders has to follow it.
            t += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/>").arg(width);
            if (cell.dotted_borders) {
                t += QStringLiteral("<w:tcBorders>");
                for (const char* side : {"top", "left", "bottom", "right"})
                    t += QStringLiteral(
                             "<w:%1 w:val=\"dotted\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>")
                             .arg(QLatin1String(side));
                t += QStringLiteral("</w:tcBorders>");
            }
            t += QStringLiteral("</w:tcPr>");
            // A table cell must contain at least one paragraph, so an empty cell gets a bare w:p
            // instead of nothing.
            t += cell.text.isEmpty()
                     ? QStringLiteral("<w:p/>")
                     : QStringLiteral("<w:p><w:r>") + run_content(cell.text) +
                           QStringLiteral("</w:r></w:p>");
            t += QStringLiteral("</w:tc>");
        }
        t += QStringLiteral("</w:tr>");
    }
    t += QStringLiteral("</w:tbl>");
    return t;
}

DocxBuilder::DocxBuilder() {
    // Shared shape of the paragraph styles other than Normal: they build on Normal, and the
    // paragraph typed after one of them returns to Normal. The ppr text is inserted into the
    // styles part as it stands, so it must already be valid XML in schema order.
    auto paragraph_style = [](const QString& display, const QString& name, const QString& ppr,
                              StyleFormat format) {
        Style s;
        s.type = QStringLiteral("paragraph");
        s.display = display;
        s.name = name;
        s.id = id_of(display);
        s.based_on = QStringLiteral("Normal");
        s.next = QStringLiteral("Normal");
        s.ppr = ppr;
        s.format = std::move(format);
        return s;
    };
    Style normal;
    normal.type = QStringLiteral("paragraph");
    normal.display = normal.name = normal.id = QStringLiteral("Normal");
    normal.is_default = true;
    styles_ << normal;
    styles_ << paragraph_style(QStringLiteral("Title"), QStringLiteral("Title"),
                               QStringLiteral("<w:spacing w:after=\"240\"/>"),
                               StyleFormat{28.0, std::nullopt, {}, {}, std::nullopt});
    // The display name is what callers use, while the lower-case "heading 1" is the built-in name
    // Word recognises. Outline level 0 is the topmost level, so Heading 2 below carries 1.
    styles_ << paragraph_style(
        QStringLiteral("Heading 1"), QStringLiteral("heading 1"),
        QStringLiteral("<w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/>"
                       "<w:outlineLvl w:val=\"0\"/>"),
        StyleFormat{16.0, true, {}, {}, std::nullopt});
    styles_ << paragraph_style(
        QStringLiteral("Heading 2"), QStringLiteral("heading 2"),
        QStringLiteral("<w:keepNext/><w:spacing w:before=\"200\" w:after=\"80\"/>"
                       "<w:outlineLvl w:val=\"1\"/>"),
        StyleFormat{13.0, true, {}, {}, std::nullopt});
    Style table_normal;
    table_normal.type = QStringLiteral("table");
    table_normal.display = table_normal.name = QStringLiteral("Normal Table");
    // Set by hand because id_of would turn "Normal Table" into "NormalTable", while Table Grid
    // names "TableNormal" as its base.
    table_normal.id = QStringLiteral("TableNormal");
    table_normal.is_default = true;
    table_normal.tblpr = QStringLiteral(
        "<w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
        "<w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
        "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>");
    styles_ << table_normal;
    Style grid;
    grid.type = QStringLiteral("table");
    grid.display = grid.name = QStringLiteral("Table Grid");
    grid.id = QStringLiteral("TableGrid");
    grid.based_on = QStringLiteral("TableNormal");
    QString borders;
    // Border sizes are eighths of a point, so 4 draws a half-point line. The insideH and insideV
    // sides draw the lines between cells.
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        borders += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>")
                       .arg(QLatin1String(side));
    grid.tblpr = QStringLiteral("<w:tblBorders>") + borders + QStringLiteral("</w:tblBorders>");
    styles_ << grid;
}

// Matches the display name or the stored name without regard to case, but not the id: "HEADING 1"
// is found and "Heading1" is not. The pointer leads into styles_, so it must not be kept across a
// change to that list.
const DocxBuilder::Style* DocxBuilder::find_style(const QString& name) const {
    for (const Style& s : styles_)
        if (s.display.compare(name, Qt::CaseInsensitive) == 0 ||
            s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool DocxBuilder::has_style(const QString& name) const { return find_style(name) != nullptr; }

bool DocxBuilder::set_style(const QString& name, const StyleFormat& format) {
    Style* s = const_cast<Style*>(find_style(name));
    if (!s) return false;
    // Merges instead of replacing: a member that is unset or an empty font name keeps the earlier
    // value. Bold can therefore be turned off with an explicit false, but no setting can be
    // returned to unset here.
    if (format.size_pt) s->format.size_pt = format.size_pt;
    if (format.bold) s->format.bold = format.bold;
    if (!format.latin_font.isEmpty()) s->format.latin_font = format.latin_font;
    if (!format.east_asian_font.isEmpty()) s->format.east_asian_font = format.east_asian_font;
    if (format.color) s->format.color = format.color;
    return true;
}

DocxParagraph& DocxBuilder::add_paragraph(const QString& text, const QString& style) {
    Block b;
    if (!style.isEmpty()) {
        const Style* s = find_style(style);
        // The type is checked too, so naming a table style such as "Table Grid" for a paragraph
        // leaves it unstyled, just like an unknown name.
        if (s && s->type == QLatin1String("paragraph")) b.paragraph.style_id_ = s->id;
    }
    if (!text.isEmpty()) b.paragraph.add_run(text);
    // A deque does not move its elements when one is added at the end, which is what keeps the
    // returned references usable; a vector or QList could move them.
    blocks_.push_back(std::move(b));
    return blocks_.back().paragraph;
}

DocxTable& DocxBuilder::add_table(int rows, int cols, const QString& style) {
    Block b;
    b.is_table = true;
    if (!style.isEmpty()) {
        const Style* s = find_style(style);
        if (s && s->type == QLatin1String("table")) b.table.style_id_ = s->id;
    }
    b.table.columns_ = cols;
    // Every row is given its own list of cols empty cells, so the indexes used by the cell setters
    // exist from the start.
    for (int r = 0; r < rows; ++r) b.table.cells_.append(QList<DocxTable::Cell>(cols));
    blocks_.push_back(std::move(b));
    return blocks_.back().table;
}

QString DocxBuilder::document_xml() const {
    QStringList parts;
    for (const Block& b : blocks_) parts << (b.is_table ? b.table.xml() : b.paragraph.xml());
    // The namespace qualifier is needed: inside the class the bare name finds this member, which
    // takes no argument, and hides the free function.
    return docx::document_xml(parts);
}

QString DocxBuilder::styles_xml() const {
    QString x = QStringLiteral("<w:styles xmlns:w=\"%1\">").arg(NS_W);
    // Document defaults apply beneath every style: size 21 is 10.5 pt, and spacing is single with
    // nothing after a paragraph. Normal sets no format of its own at first, so its text takes
    // these values.
    x += QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/>"
        "<w:lang w:val=\"en-US\" w:eastAsia=\"ja-JP\"/></w:rPr></w:rPrDefault>"
        "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
        "</w:pPr></w:pPrDefault></w:docDefaults>");
    // The children of w:style follow the schema's order: name, base, next, priority or quick
    // format, then paragraph, run and table properties. Keep that order when adding an element.
    for (const Style& s : styles_) {
        x += QStringLiteral("<w:style w:type=\"%1\"").arg(s.type);
        if (s.is_default) x += QStringLiteral(" w:default=\"1\"");
        x += QStringLiteral(" w:styleId=\"%1\"><w:name w:val=\"%2\"/>").arg(s.id, s.name);
        if (!s.based_on.isEmpty()) x += QStringLiteral("<w:basedOn w:val=\"%1\"/>").arg(s.based_on);
        if (!s.next.isEmpty()) x += QStringLiteral("<w:next w:val=\"%1\"/>").arg(s.next);
        if (s.type == QLatin1String("table"))
            x += QStringLiteral("<w:uiPriority w:val=\"59\"/>");
        else
            x += QStringLiteral("<w:qFormat/>");
        if (!s.ppr.isEmpty()) x += QStringLiteral("<w:pPr>") + s.ppr + QStringLiteral("</w:pPr>");
        x += rpr_xml(s.format.latin_font, s.format.east_asian_font, s.format.bold, false,
                     s.format.color, s.format.size_pt);
        if (!s.tblpr.isEmpty())
            x += QStringLiteral("<w:tblPr>") + s.tblpr + QStringLiteral("</w:tblPr>");
        x += QStringLiteral("</w:style>");
    }
    x += QStringLiteral("</w:styles>");
    return x;
}

DocxPackage DocxBuilder::package() const {
    DocxPackage p;
    p.add_part(QStringLiteral("[Content_Types].xml"),
               content_types_xml({{QStringLiteral("/word/document.xml"), CT_MAIN_DOCUMENT},
                                  {QStringLiteral("/word/styles.xml"), CT_STYLES}}));
    // Relationship ids need to be unique within one relationships part only, so rId1 can appear
    // here and again for the document. Targets are relative to the part's owner:
    // "word/document.xml" from the package root, "styles.xml" from the word folder.
    p.add_part(QStringLiteral("_rels/.rels"),
               relationships_xml({{QStringLiteral("rId1"), REL_OFFICE_DOCUMENT,
                                   QStringLiteral("word/document.xml")}}));
    p.add_part(QStringLiteral("word/document.xml"), document_xml());
    p.add_part(QStringLiteral("word/_rels/document.xml.rels"),
               relationships_xml({{QStringLiteral("rId1"), REL_STYLES, QStringLiteral("styles.xml")}}));
    p.add_part(QStringLiteral("word/styles.xml"), styles_xml());
    return p;
}

// The package is built afresh on each call, so the builder can be changed and saved again.
void DocxBuilder::save(const QString& path) const { package().write(path); }

}  // namespace varrow::util::docx
