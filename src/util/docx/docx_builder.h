#pragma once
// A small document model over DocxPackage for the generated documents that use styles, runs,
// colours, indents, paragraph shading and styled tables. It starts from its own default
// template: a styles part with "Normal", "Title", "Heading 1", "Heading 2" and "Table Grid"
// (and the default table style they build on), with the content types and relationships for it.
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "util/docx/docx_package.h"

namespace varrow::util::docx {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    QString hex() const;  // "9C0006"
    bool operator==(const Rgb&) const = default;
};

// What a style or a run may set; unset members are left as they are.
struct StyleFormat {
    std::optional<double> size_pt;
    std::optional<bool> bold;
    QString latin_font;       // ascii and hAnsi fonts
    QString east_asian_font;  // eastAsia font
    std::optional<Rgb> color;
};

struct RunFormat {
    bool bold = false;
    bool italic = false;
    std::optional<double> size_pt;
    std::optional<Rgb> color;
};

class DocxParagraph {
  public:
    // A run; line feeds in the text become line breaks inside the run.
    DocxParagraph& add_run(const QString& text, const RunFormat& format = {});
    DocxParagraph& set_alignment(Align align);
    DocxParagraph& set_left_indent_inches(double inches);
    // Shading (pattern clear, colour auto) filled with six hexadecimal digits.
    DocxParagraph& set_shading(const QString& fill_hex);

    QString xml() const;

  private:
    friend class DocxBuilder;
    QString style_id_;
    Align align_ = Align::None;
    std::optional<int> left_indent_twips_;
    QString shading_;
    QStringList runs_;
};

class DocxTable {
  public:
    struct Cell {
        QString text;
        bool dotted_borders = false;
    };
    // The cell's text as one paragraph with one run; line feeds become line breaks.
    void set_text(int row, int col, const QString& text);
    // Dotted borders of size 4, colour auto, on all four sides of the cell.
    void set_dotted_borders(int row, int col);
    int rows() const { return static_cast<int>(cells_.size()); }
    int columns() const { return columns_; }

    QString xml() const;

  private:
    friend class DocxBuilder;
    QString style_id_;
    int columns_ = 0;
    QList<QList<Cell>> cells_;
};

class DocxBuilder {
  public:
    DocxBuilder();

    // Whether the template holds a style of that name ("Heading 2", any case).
    bool has_style(const QString& name) const;
    // Changes a style of the template; false (and nothing changed) when it has no such style.
    bool set_style(const QString& name, const StyleFormat& format);

    // A paragraph with an optional style name; an unknown style name is left out. References
    // to added paragraphs and tables stay valid for the builder's life.
    DocxParagraph& add_paragraph(const QString& text = QString(), const QString& style = QString());
    // A table of rows x cols in a named style (left out when unknown), the text width shared
    // evenly among the columns.
    DocxTable& add_table(int rows, int cols, const QString& style = QString());

    QString document_xml() const;
    QString styles_xml() const;
    // The package: content types, package relationships, the document, its relationships and
    // the styles part, in that order.
    DocxPackage package() const;
    // Writes the package (the folder must exist); throws DocxWriteError.
    void save(const QString& path) const;

  private:
    struct Style {
        QString type;  // "paragraph" or "table"
        QString id;
        QString name;  // as in the styles part ("heading 1")
        QString display;  // as callers name it ("Heading 1")
        QString based_on;
        QString next;
        bool is_default = false;
        QString ppr;  // paragraph properties XML
        QString tblpr;  // table properties XML
        StyleFormat format;
    };
    const Style* find_style(const QString& name) const;

    QList<Style> styles_;
    struct Block {
        bool is_table = false;
        DocxParagraph paragraph;
        DocxTable table;
    };
    std::deque<Block> blocks_;
};

}  // namespace varrow::util::docx
