#pragma once
// The text layer of the PDFs the toolkit's writer makes. The writer maps each glyph back to the
// lowest code point its font reaches it from, so a font that shares one glyph among several
// code points puts the wrong character in the text: Kangxi radicals for common kanji (U+2F63
// for 生), U+2027 for "・", a tab for the blank, U+FB00 for "ff". Glyphs only a code point
// beyond U+FFFF reaches get no character at all. These helpers learn from the laid-out
// document which character each glyph was written from and put it in the PDF's ToUnicode maps.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QTextDocument;

namespace varrow::ui {

// What one font's ToUnicode map is to say, keyed in the PDF by the font's PostScript name.
struct FontTextFix {
    // The character the writer names (the lowest code point of a glyph) -> the text written.
    QHash<char32_t, QString> replace;
    // The glyphs in the order the writer numbers them (its character ids 1, 2, ...): the
    // character it names for each (0 for none below U+10000) and the text written (empty when
    // no written character reaches that glyph, e.g. a ligature).
    QList<char32_t> named;
    QStringList written;
};
using TextFixes = QHash<QString, FontTextFix>;

// Lays the document out and reads, font by font, which characters its glyphs were written from.
TextFixes text_fixes(QTextDocument& doc);

// The PDF with every ToUnicode map of a font in `fixes` corrected; throws util::Error when the
// bytes are no PDF the library can read.
QByteArray apply_text_fixes(const QByteArray& pdf, const TextFixes& fixes);

// A ToUnicode CMap read into character id -> text, and written back from it.
QHash<uint, QString> parse_to_unicode(const QByteArray& cmap);
QByteArray write_to_unicode(const QHash<uint, QString>& map);

}  // namespace varrow::ui
