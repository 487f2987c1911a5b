#pragma once
// The one .docx package writer: named XML parts, deflated into a ZIP in the order given, written
// to a temporary file beside the target and renamed into place, so a failed write leaves the
// previous document whole. Also the WordprocessingML pieces that the hand-built documents share
// (paragraph, section properties, grid and key-value tables) and the one XML escaping helper.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "util/errors.h"

namespace varrow::util::docx {

inline const QString NS_W =
    QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QString NS_CONTENT_TYPES =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
inline const QString NS_RELATIONSHIPS =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
inline const QString REL_OFFICE_DOCUMENT = QStringLiteral(
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
inline const QString REL_STYLES =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
inline const QString CT_RELATIONSHIPS =
    QStringLiteral("application/vnd.openxmlformats-package.relationships+xml");
inline const QString CT_XML = QStringLiteral("application/xml");
inline const QString CT_MAIN_DOCUMENT = QStringLiteral(
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
inline const QString CT_STYLES = QStringLiteral(
    "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");

// "<?xml version="1.0" encoding="UTF-8" standalone="yes"?>" and a line feed.
inline const QString XML_DECLARATION =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

// A document could not be written (folder, temporary file, a short write, the rename).
class DocxWriteError : public Error {
  public:
    using Error::Error;
};

// The characters XML 1.0 forbids (U+0000-U+0008, U+000B, U+000C, U+000E-U+001F, U+FFFE, U+FFFF)
// and unpaired surrogates are dropped.
QString strip_forbidden_xml_chars(const QString& text);

enum class Quotes {
    Keep,    // "&", "<" and ">" escaped; quotes as they are (text content only)
    Escape,  // also '"' as "&quot;" and "'" as "&apos;" (text content and attribute values)
};

// Drops the forbidden characters, then escapes "&", "<", ">" and, with Quotes::Escape, the
// double quote and the apostrophe, in that order.
QString escape_xml(const QString& text, Quotes quotes = Quotes::Escape);

// The paragraph alignment: none writes no paragraph properties.
enum class Align { None, Left, Center, Right };
QString align_value(Align align);  // "left", "center", "right"; "" for None

// One plain paragraph: `w:p`, a `w:jc` when aligned, one run with `w:b` when bold and the size
// (`w:sz`, `w:szCs`, half-points), and a `w:t xml:space="preserve"` with the escaped text.
// A line feed inside the text is written as it stands.
QString paragraph(const QString& text, int size = 22, bool bold = false,
                  Align align = Align::None, Quotes quotes = Quotes::Escape);

// The text width of the page that section_properties() lays out: A4 less two margins of 720.
inline constexpr int TEXT_WIDTH = 11906 - 2 * 720;

// Column widths (twips) that add up to more than the text width, scaled down to it in their
// proportions (the rounding remainder to the columns that lost the most); a grid that fits
// comes back as it is.
QList<int> fit_to_text_width(const QList<int>& widths, int text_width = TEXT_WIDTH);

// Section properties of an A4 portrait page (11906 x 16838 twips) with margins of 720 on all
// four sides; with a type ("nextPage") the `w:type` comes first, as the schema orders it.
QString section_properties(const QString& type = QString());
// A paragraph that ends a section and starts the next one on a new page.
QString section_break_paragraph();

struct GridTableOptions {
    bool header = false;      // the first row is bold and shaded
    bool key_column = false;  // the first cell of every row is bold and shaded
    int min_row_height = 0;   // above 0: every row but the header row is at least this tall
    bool fixed_width = false; // full text width with a fixed layout; else automatic width
    Quotes quotes = Quotes::Escape;
};

// A bordered table (outer borders single 8, inside lines single 6, space 0, colour auto) with
// one grid column per width (twips), fitted to the text width. Header and key cells are bold and
// shaded "EDEDED"; other cells have empty cell properties. A cell's text is split at line feeds,
// one paragraph of size 20 per line.
QString grid_table(const QList<QStringList>& rows, const QList<int>& widths,
                   const GridTableOptions& options = {});

using KeyValueRows = QList<QPair<QString, QString>>;
// A table of key and value columns with the key column shaded and no header.
QString kv_table(const KeyValueRows& rows, const QList<int>& widths = {2600, 9000},
                 Quotes quotes = Quotes::Escape);

// `w:document` in the main namespace holding one `w:body`: the blocks one per line, then the
// closing section properties.
QString document_xml(const QStringList& blocks);

// The content types with the defaults for "rels" and "xml" and one override per (part name,
// content type) pair, part names given with their leading "/".
QString content_types_xml(const QList<QPair<QString, QString>>& overrides);
// A relationships part: one relationship per (id, type, target).
struct Relationship {
    QString id;
    QString type;
    QString target;
};
QString relationships_xml(const QList<Relationship>& relationships);

class DocxPackage {
  public:
    // Adds a part; the XML declaration is put in front of the given XML. Parts are written in
    // the order they were added; a name given twice replaces the earlier content in place.
    void add_part(const QString& name, const QString& xml);

    QStringList part_names() const;
    // The bytes of a part as they are stored (declaration included); empty for an unknown name.
    QByteArray part(const QString& name) const;

    // The ZIP archive, every entry deflated. Throws DocxWriteError when libzip fails.
    QByteArray to_zip() const;

    // Writes the archive to path: the folder must exist; the bytes go to a temporary file in
    // that folder, every write checked, and the file is renamed over the target only when all
    // of them reached it. Throws DocxWriteError naming the path.
    void write(const QString& path) const;

    // The three parts of a one-document package: content types with the main document
    // override, the package relationships (rId1 to word/document.xml), with_document_rels an
    // empty "word/_rels/document.xml.rels", and "word/document.xml".
    static DocxPackage single_document(const QString& document, bool with_document_rels);

  private:
    QList<QPair<QString, QByteArray>> parts_;
};

// Writes bytes to path through a temporary file in the same folder and a rename, checking
// every write; throws DocxWriteError naming the path.
void write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace varrow::util::docx
