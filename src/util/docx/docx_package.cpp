/*
 * Produces the XML pieces of a .docx file and packs them into a ZIP archive. Text passes through
 * the escaping helper on its way into a paragraph, tables are put together from such paragraphs,
 * and the finished blocks are joined into a body that ends with the page layout. A package
 * collects named parts as UTF-8 bytes, compresses them into a memory buffer and passes the
 * complete archive on to be written. Failures from libzip and from the file write both surface as
 * DocxWriteError.
 */
#include "util/docx/docx_package.h"

#include <zip.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "util/checked_write.h"

namespace varrow::util::docx {

namespace {

// Looks at one UTF-16 unit. Tab, line feed and carriage return are the permitted characters below
// 0x20; surrogates are left to the caller, which has to see them in pairs.
bool is_forbidden_xml_unit(char16_t u) {
    if (u < 0x20) return u != 0x09 && u != 0x0A && u != 0x0D;
    return u == 0xFFFE || u == 0xFFFF;
}

// The size is in half-points, so 22 means 11 pt. w:szCs repeats it for complex scripts.
QString run_properties(int size, bool bold) {
    // Schema order: w:b before w:sz and w:szCs.
    QString rpr = QStringLiteral("<w:rPr>");
    if (bold) rpr += QStringLiteral("<w:b/>");
    rpr += QStringLiteral("<w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/></w:rPr>").arg(size);
    return rpr;
}

// The size is in eighths of a point: the outer 8 is a 1 pt line and the inner 6 is 0.75 pt.
QString border(const QString& side, int size) {
    return QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"%2\" w:space=\"0\" w:color=\"auto\"/>")
        .arg(side)
        .arg(size);
}

const QString SHADED_CELL = QStringLiteral(
    "<w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"EDEDED\"/></w:tcPr>");

// Discarding drops the archive without writing it. This is the path taken when an exception leaves
// to_zip before the archive has been closed.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// Copies libzip's message into the exception at once, because the archive that owns the error is
// freed while the stack unwinds. The first argument is the failing step or the part's name.
DocxWriteError zip_failure(const QString& what, zip_error_t* error) {
    return DocxWriteError(QStringLiteral("文書のZIPを作成できません (%1): %2")
                              .arg(what, QString::fromUtf8(zip_error_strerror(error))));
}

}  // namespace

QString strip_forbidden_xml_chars(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            // A valid pair is copied whole and the index moves past its second half. A lone high
            // surrogate is dropped by itself, and the unit after it is judged normally in the next
            // round, so a high surrogate followed by "A" leaves "A".
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate() || is_forbidden_xml_unit(c.unicode())) continue;
        out += c;
    }
    return out;
}

QString escape_xml(const QString& text, Quotes quotes) {
    const QString clean = strip_forbidden_xml_chars(text);
    QString out;
    out.reserve(clean.size() + clean.size() / 8);
    // One pass over the input means that inserted entities are not escaped again. Text that is
    // already escaped is not recognised, though: "&lt;" becomes "&amp;lt;", so escape a value
    // exactly once.
    for (const QChar c : clean) {
        switch (c.unicode()) {
            case u'&': out += QLatin1String("&amp;"); break;
            case u'<': out += QLatin1String("&lt;"); break;
            case u'>': out += QLatin1String("&gt;"); break;
            case u'"':
                if (quotes == Quotes::Escape) out += QLatin1String("&quot;");
                else out += c;
                break;
            case u'\'':
                if (quotes == Quotes::Escape) out += QLatin1String("&apos;");
                else out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

QString align_value(Align align) {
    switch (align) {
        case Align::Left: return QStringLiteral("left");
        case Align::Center: return QStringLiteral("center");
        case Align::Right: return QStringLiteral("right");
        case Align::None: break;
    }
    return QString();
}

// A line feed does not become a line break here; grid_table splits its text into lines before
// calling this.
QString paragraph(const QString& text, int size, bool bold, Align align, Quotes quotes) {
    QString p = QStringLiteral("<w:p>");
    if (align != Align::None)
        p += QStringLiteral("<w:pPr><w:jc w:val=\"%1\"/></w:pPr>").arg(align_value(align));
    p += QStringLiteral("<w:r>") + run_properties(size, bold) +
         QStringLiteral("<w:t xml:space=\"preserve\">") + escape_xml(text, quotes) +
         QStringLiteral("</w:t></w:r></w:p>");
    return p;
}

// Rounds every scaled width down, then hands the missing twips to the columns with the largest
// remainders. For 2600 and 9000 the total is 11600; scaling to 10466 gives 2345 (remainder 9600)
// and 8120 (remainder 2000), one twip short, so the first becomes 2346 and the sum is exactly
// 10466.
QList<int> fit_to_text_width(const QList<int>& widths, int text_width) {
    qint64 total = 0;
    for (const int w : widths) total += w;
    if (total <= text_width || total <= 0) return widths;
    QList<int> fitted;
    QList<QPair<qint64, qsizetype>> lost;  // what rounding down took from each column
    int used = 0;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        // The product needs 64 bits: at the default text width, a column above roughly 205,000
        // twips would overflow an int.
        const qint64 exact = qint64(widths[i]) * text_width;
        fitted << int(exact / total);
        used += fitted.back();
        lost.append({exact % total, i});
    }
    // The sort is stable, so columns with equal remainders get their extra twip from left to right
    // and the same widths give the same result each time.
    std::stable_sort(lost.begin(), lost.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype k = 0; used < text_width && k < lost.size(); ++k, ++used)
        ++fitted[lost[k].second];
    return fitted;
}

QString section_properties(const QString& type) {
    QString s = QStringLiteral("<w:sectPr>");
    if (!type.isEmpty())
        s += QStringLiteral("<w:type w:val=\"%1\"/>").arg(escape_xml(type));
    s += QStringLiteral(
        "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
        "<w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\"/></w:sectPr>");
    return s;
}

// Section properties inside a paragraph's w:pPr mark that paragraph as the last of its section.
// The final section has no such paragraph; document_xml puts its properties directly in the body.
QString section_break_paragraph() {
    return QStringLiteral("<w:p><w:pPr>") + section_properties(QStringLiteral("nextPage")) +
           QStringLiteral("</w:pPr></w:p>");
}

QString grid_table(const QList<QStringList>& rows, const QList<int>& widths,
                   const GridTableOptions& options) {
    QString t = QStringLiteral("<w:tbl><w:tblPr>");
    // A pct width counts fiftieths of a percent, so 5000 is the full width. With auto, the 0
    // carries no size and the layout is left to the word processor.
    t += options.fixed_width ? QStringLiteral("<w:tblW w:w=\"5000\" w:type=\"pct\"/>")
                             : QStringLiteral("<w:tblW w:w=\"0\" w:type=\"auto\"/>");
    t += QStringLiteral("<w:tblBorders>") + border(QStringLiteral("top"), 8) +
         border(QStringLiteral("left"), 8) + border(QStringLiteral("bottom"), 8) +
         border(QStringLiteral("right"), 8) + border(QStringLiteral("insideH"), 6) +
         border(QStringLiteral("insideV"), 6) + QStringLiteral("</w:tblBorders>");
    // Schema order: the layout follows the borders.
    if (options.fixed_width) t += QStringLiteral("<w:tblLayout w:type=\"fixed\"/>");
    t += QStringLiteral("</w:tblPr><w:tblGrid>");
    // The grid comes from widths alone and the cells below come from rows; nothing compares the
    // two, so give each row as many cells as there are widths.
    for (const int w : fit_to_text_width(widths))
        t += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(w);
    t += QStringLiteral("</w:tblGrid>");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const bool header_row = options.header && r == 0;
        t += QStringLiteral("<w:tr>");
        // The header row keeps its natural height, and atLeast lets a row grow with its text
        // instead of cutting it off.
        if (options.min_row_height > 0 && !header_row)
            t += QStringLiteral("<w:trPr><w:trHeight w:val=\"%1\" w:hRule=\"atLeast\"/></w:trPr>")
                     .arg(options.min_row_height);
        const QStringList& cells = rows.at(r);
        for (qsizetype c = 0; c < cells.size(); ++c) {
            // One flag drives both bold and shading, so a header cell in the key column is marked
            // once, not twice.
            const bool strong = header_row || (options.key_column && c == 0);
            t += QStringLiteral("<w:tc>");
            t += strong ? SHADED_CELL : QStringLiteral("<w:tcPr/>");
            // Splitting an empty text still yields one empty piece, so every cell receives the
            // paragraph that the format requires.
            for (const QString& line : cells.at(c).split(u'\n'))
                t += paragraph(line, 20, strong, Align::None, options.quotes);
            t += QStringLiteral("</w:tc>");
        }
        t += QStringLiteral("</w:tr>");
    }
    t += QStringLiteral("</w:tbl>");
    return t;
}

// Turns each pair into a two-cell row and leaves the header option off, so the first pair is
// treated like the others. The default widths exceed the text width and are scaled down by
// grid_table.
QString kv_table(const KeyValueRows& rows, const QList<int>& widths, Quotes quotes) {
    QList<QStringList> grid;
    grid.reserve(rows.size());
    for (const auto& [key, value] : rows) grid.append(QStringList{key, value});
    GridTableOptions options;
    options.key_column = true;
    options.quotes = quotes;
    return grid_table(grid, widths, options);
}

QString document_xml(const QStringList& blocks) {
    QString d = QStringLiteral("<w:document xmlns:w=\"%1\"><w:body>\n").arg(NS_W);
    // Blocks are inserted without escaping, so they must be complete XML elements. The section
    // properties have to stay the last child of the body.
    for (const QString& b : blocks) d += b + u'\n';
    d += section_properties() + QStringLiteral("\n</w:body></w:document>");
    return d;
}

QString content_types_xml(const QList<QPair<QString, QString>>& overrides) {
    QString x = QStringLiteral("<Types xmlns=\"%1\">").arg(NS_CONTENT_TYPES);
    x += QStringLiteral("<Default Extension=\"rels\" ContentType=\"%1\"/>").arg(CT_RELATIONSHIPS);
    x += QStringLiteral("<Default Extension=\"xml\" ContentType=\"%1\"/>").arg(CT_XML);
    for (const auto& [part, type] : overrides)
        x += QStringLiteral("<Override PartName=\"%1\" ContentType=\"%2\"/>")
                 .arg(escape_xml(part), escape_xml(type));
    x += QStringLiteral("</Types>");
    return x;
}

QString relationships_xml(const QList<Relationship>& relationships) {
    // An empty list gives a self-closing element, still a valid part; single_document uses this
    // for a document without relationships.
    if (relationships.isEmpty())
        return QStringLiteral("<Relationships xmlns=\"%1\"/>").arg(NS_RELATIONSHIPS);
    QString x = QStringLiteral("<Relationships xmlns=\"%1\">").arg(NS_RELATIONSHIPS);
    for (const Relationship& r : relationships)
        x += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
                 .arg(escape_xml(r.id), escape_xml(r.type), escape_xml(r.target));
    x += QStringLiteral("</Relationships>");
    return x;
}

// The declaration is put in front here, so the given XML must not bring its own. Replacing a part
// keeps its position, which matters because the archive follows the list order.
void DocxPackage::add_part(const QString& name, const QString& xml) {
    const QByteArray bytes = (XML_DECLARATION + xml).toUtf8();
    for (auto& [n, b] : parts_) {
        if (n == name) {
            b = bytes;
            return;
        }
    }
    parts_.append({name, bytes});
}

QStringList DocxPackage::part_names() const {
    QStringList names;
    for (const auto& [n, b] : parts_) names << n;
    return names;
}

QByteArray DocxPackage::part(const QString& name) const {
    for (const auto& [n, b] : parts_)
        if (n == name) return b;
    return {};
}

// Builds the archive over a memory source, closes it to make libzip write, then reads the bytes
// back from that source. An error at any step throws, and the smart pointers release what was
// opened.
QByteArray DocxPackage::to_zip() const {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) throw zip_failure(QStringLiteral("buffer"), &error);
    zip_t* raw = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!raw) throw zip_failure(QStringLiteral("open"), &error);
    // The archive takes a reference on open; keep ours to read the bytes after closing.
    zip_source_keep(buffer.get());
    std::unique_ptr<zip_t, ZipCloser> archive(raw);

    for (const auto& [name, bytes] : parts_) {
        // The final 0 tells libzip that it does not own the bytes. It reads them as late as
        // zip_close, so parts_ must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(archive.get(), bytes.constData(),
                                              static_cast<zip_uint64_t>(bytes.size()), 0);
        if (!src) throw zip_failure(name, zip_get_error(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), name.toUtf8().constData(), src,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A successful add hands the source to the archive; after a failed one it is still ours
        // and has to be freed here.
        if (index < 0) {
            zip_source_free(src);
            throw zip_failure(name, zip_get_error(archive.get()));
        }
        // Compression level 0 selects the default deflate level; it does not mean uncompressed.
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                     ZIP_CM_DEFLATE, 0) < 0)
            throw zip_failure(name, zip_get_error(archive.get()));
    }
    // Compression and writing take place in this call, so errors in the data can first show up
    // here. On failure the archive stays valid, which allows its error to be read and the deleter
    // to discard it.
    if (zip_close(archive.get()) < 0) throw zip_failure(QStringLiteral("close"), zip_get_error(archive.get()));
    // A successful close has already freed the archive, so the pointer is given up to keep the
    // deleter from freeing it again.
    archive.release();

    zip_source_t* src = buffer.get();
    if (zip_source_open(src) < 0) throw zip_failure(QStringLiteral("read"), zip_source_error(src));
    QByteArray out;
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = zip_source_read(src, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(src);
            throw zip_failure(QStringLiteral("read"), zip_source_error(src));
        }
        // Zero marks the end of the data; any positive count, even one below the chunk size, is
        // appended and reading goes on.
        if (n == 0) break;
        out.append(chunk, static_cast<qsizetype>(n));
    }
    zip_source_close(src);
    return out;
}

// The archive is completed in memory before the file is touched, so a ZIP failure leaves an
// existing document alone.
void DocxPackage::write(const QString& path) const { write_file_atomically(path, to_zip()); }

// The document argument is the full w:document XML without a declaration, since add_part supplies
// that.
DocxPackage DocxPackage::single_document(const QString& document, bool with_document_rels) {
    DocxPackage p;
    p.add_part(QStringLiteral("[Content_Types].xml"),
               content_types_xml({{QStringLiteral("/word/document.xml"), CT_MAIN_DOCUMENT}}));
    p.add_part(QStringLiteral("_rels/.rels"),
               relationships_xml({{QStringLiteral("rId1"), REL_OFFICE_DOCUMENT,
                                   QStringLiteral("word/document.xml")}}));
    if (with_document_rels)
        p.add_part(QStringLiteral("word/_rels/document.xml.rels"), relationships_xml({}));
    p.add_part(QStringLiteral("word/document.xml"), document);
    return p;
}

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    const WriteOutcome w = write_file_replacing(path, bytes);
    // Turns the returned outcome into an exception, so callers of the package deal with one error
    // type for both packing and writing.
    if (!w.ok) throw DocxWriteError(QStringLiteral("文書を書き込めません: ") + w.error);
}

}  // namespace varrow::util::docx
