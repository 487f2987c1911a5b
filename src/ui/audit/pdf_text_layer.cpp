/*
 * Rewrites the glyph-to-character maps inside a finished PDF so that its extracted text matches
 * what the document was written with. text_fixes walks the laid-out document and records, by
 * PostScript font name, the glyphs in order of first use, with the character the writer names and
 * the text written. apply_text_fixes opens the PDF bytes, finds fonts by that name and takes their
 * maps through parse_to_unicode, fix_map and write_to_unicode. The two halves share nothing but
 * TextFixes, so they must agree on font names and glyph order.
 */
#include "ui/audit/pdf_text_layer.h"

// qpdf 11: shared pointers in place of its own holder.
#define POINTERHOLDER_TRANSITION 4
#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QGlyphRun>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "util/errors.h"

namespace varrow::ui {

namespace {

QString ucs(char32_t c) { return QString::fromUcs4(&c, 1); }

// The font's PostScript name (name id 6), which the writer puts in the PDF as /BaseFont.
QString postscript_name(const QRawFont& raw) {
    const QByteArray t = raw.fontTable("name");
    // Big-endian, and 0 past the end, so an empty table gives a count of 0 and an empty name.
    auto u16 = [&t](qsizetype at) -> quint16 {
        return at + 1 < t.size() ? quint16((uchar(t[at]) << 8) | uchar(t[at + 1])) : 0;
    };
    const int count = u16(2);
    const int strings = u16(4);
    QString mac;
    for (int i = 0; i < count; ++i) {
        // The header takes 6 bytes and a record 12, so record 2 starts at byte 30.
        const qsizetype rec = 6 + 12 * qsizetype(i);
        if (rec + 12 > t.size()) break;
        const quint16 platform = u16(rec), name_id = u16(rec + 6), length = u16(rec + 8);
        // String offsets count from the storage area, not from the start of the table.
        const qsizetype at = strings + qsizetype(u16(rec + 10));
        if (name_id != 6 || at + length > t.size()) continue;
        // These platforms store UTF-16 and win at once; a single-byte platform 1 name is kept as
        // the fallback.
        if (platform == 0 || platform == 3) {
            QString s;
            for (int k = 0; k + 1 < length; k += 2) s += QChar(u16(at + k));
            return s;
        }
        if (platform == 1 && mac.isEmpty()) mac = QString::fromLatin1(t.constData() + at, length);
    }
    return mac;
}

// Every code point below U+10000 that is a character on its own, in ascending order.
const QList<QChar>& bmp_chars() {
    // Built on the first call, then shared. Surrogates stay out because two adjacent ones could be
    // read as one character, which would shift the glyph indexes text_fixes lines up with this
    // list.
    static const QList<QChar> chars = [] {
        QList<QChar> c;
        for (uint u = 1; u < 0x10000; ++u)
            if (u < 0xD800 || u > 0xDFFF) c << QChar(char16_t(u));
        return c;
    }();
    return chars;
}

// The font's glyph for one character, or 0 unless the answer is exactly one glyph. A character
// above U+FFFF takes two UTF-16 units, hence the room for two.
quint32 glyph_of(const QRawFont& raw, char32_t c) {
    const QString s = ucs(c);
    quint32 g[2] = {0, 0};
    int n = 2;
    if (!raw.glyphIndexesForChars(s.constData(), int(s.size()), g, &n) || n != 1) return 0;
    return g[0];
}

// What text_fixes gathers for one PostScript name across the blocks; known holds the same glyphs
// as order, for quick lookup.
struct SeenFont {
    QRawFont raw;
    QList<quint32> order;  // glyphs by first use
    QSet<quint32> known;
    QHash<quint32, QList<char32_t>> writers;  // glyph -> characters of its blocks that reach it
};

QString hex4(uint v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

// A character beyond U+FFFF comes out as its surrogate pair: U+20BB7 gives D842DFB7.
QString utf16_hex(const QString& s) {
    QString out;
    for (QChar c : s) out += hex4(c.unicode());
    return out;
}

// The reverse of utf16_hex; a tail of fewer than four digits is dropped.
QString from_utf16_hex(const QString& hex) {
    QString out;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        out += QChar(char16_t(hex.mid(i, 4).toUInt(nullptr, 16)));
    return out;
}

// The texts of the glyphs the writer left without a character, by character id. The writer
// numbers glyphs in the order it draws them, the layout's order; glyphs drawn beside the
// document (page numbers) take ids of their own in between, which the characters it named
// tell apart. Empty unless every glyph of the layout finds its id.
QHash<uint, QString> unnamed_glyphs(const QHash<uint, QString>& map, const FontTextFix& fix) {
    uint last = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it) last = std::max(last, it.key());
    QHash<uint, QString> found;
    qsizetype k = 0;
    // cid walks the PDF's ids while k walks the layout's glyphs. With map {1: A, 3: B} and named
    // {A, 0, B}, id 1 matches A, id 2 has no entry and takes the unnamed glyph's text, and id 3
    // matches B. Past the last id a step either uses up an unnamed glyph or returns, so the loop
    // ends.
    for (uint cid = 1; k < fix.named.size(); ++cid) {
        const auto it = map.constFind(cid);
        if (cid > last && fix.named[k]) return {};  // a named glyph the writer never drew
        if (it != map.cend()) {
            if (fix.named[k] && *it == ucs(fix.named[k])) ++k;
            continue;  // else drawn beside the document
        }
        // A glyph without written text still uses up its id; otherwise the later texts would land
        // one id too early.
        if (!fix.named[k]) {
            if (!fix.written.value(k).isEmpty()) found.insert(cid, fix.written[k]);
            ++k;
        }
    }
    return found;
}

// Corrects a map the writer made: the characters it named become the ones written, and glyphs
// it left without a character get theirs.
void fix_map(QHash<uint, QString>& map, const FontTextFix& fix) {
    // Must come before the loop: it recognises glyphs by the characters the writer named, which
    // the loop overwrites.
    const QHash<uint, QString> unnamed = unnamed_glyphs(map, fix);
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QList<uint> points = it->toUcs4();
        if (points.size() != 1) continue;
        const auto r = fix.replace.constFind(char32_t(points[0]));
        if (r != fix.replace.cend()) *it = *r;
    }
    // These ids had no entry, so nothing corrected above is overwritten.
    map.insert(unnamed);
}

}  // namespace

TextFixes text_fixes(QTextDocument& doc) {
    // Keyed by name, so raw fonts that differ but share a PostScript name are gathered as one.
    QHash<QString, SeenFont> fonts;
    QHash<QRawFont, QString> names;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        doc.documentLayout()->blockBoundingRect(b);  // lays the block out
        const QTextLayout* layout = b.layout();
        if (!layout) continue;
        QList<char32_t> chars;  // the block's characters, each once
        QSet<char32_t> listed;
        for (uint c : b.text().toUcs4())
            if (!listed.contains(char32_t(c))) {
                listed.insert(char32_t(c));
                chars << char32_t(c);
            }
        // per font: glyph -> the block's characters that reach it
        QHash<QString, QHash<quint32, QList<char32_t>>> reached;
        // A block's layout holds no text of its own: its runs come line by line.
        QList<QGlyphRun> runs;
        for (int i = 0; i < layout->lineCount(); ++i) runs << layout->lineAt(i).glyphRuns();
        for (const QGlyphRun& run : runs) {
            const QRawFont raw = run.rawFont();
            auto name = names.constFind(raw);
            if (name == names.cend()) name = names.insert(raw, postscript_name(raw));
            // Without a name the font could not be matched to a /BaseFont later.
            if (name->isEmpty()) continue;
            SeenFont& seen = fonts[*name];
            if (!seen.raw.isValid()) seen.raw = raw;
            auto glyphs = reached.find(*name);
            if (glyphs == reached.end()) {
                glyphs = reached.insert(*name, {});
                // The block's whole text is tried once per font, not run by run.
                for (char32_t c : chars)
                    if (const quint32 g = glyph_of(raw, c)) (*glyphs)[g] << c;
            }
            for (quint32 g : run.glyphIndexes()) {
                if (g == 0) continue;
                // The first use anywhere in the document fixes a glyph's place, since
                // unnamed_glyphs relies on the writer's numbering order.
                if (!seen.known.contains(g)) {
                    seen.known.insert(g);
                    seen.order << g;
                }
                QList<char32_t>& writers = seen.writers[g];
                for (char32_t c : glyphs->value(g))
                    if (!writers.contains(c)) writers << c;
            }
        }
    }
    TextFixes fixes;
    for (auto f = fonts.cbegin(); f != fonts.cend(); ++f) {
        const SeenFont& seen = f.value();
        // What the writer names each glyph: the lowest code point that reaches it.
        const QList<QChar>& all = bmp_chars();
        QList<quint32> index(all.size());
        int n = int(all.size());
        QHash<quint32, char32_t> lowest;
        // With one UTF-16 unit per character, index[i] belongs to all[i]; the list ascends, so the
        // first hit for a glyph is its lowest code point.
        if (seen.raw.glyphIndexesForChars(all.constData(), n, index.data(), &n))
            for (int i = 0; i < n; ++i)
                if (seen.known.contains(index[i]) && !lowest.contains(index[i]))
                    lowest.insert(index[i], all[i].unicode());
        FontTextFix fix;
        for (quint32 g : seen.order) {
            // If U+2F63 and U+751F share a glyph and the text holds only U+751F, named is U+2F63,
            // written is U+751F, and replace maps the one to the other.
            const char32_t named = lowest.value(g, 0);
            const QList<char32_t> writers = seen.writers.value(g);
            QString written = writers.isEmpty() ? QString() : ucs(writers.first());
            // If the document itself uses the named character, that one stays, even when others
            // share the glyph.
            if (named && writers.contains(named)) written = ucs(named);
            // A glyph no written character reaches came from shaping (a ligature, a local form):
            // it stands for what its named character decomposes into.
            if (named && writers.isEmpty()) {
                const QString decomposed = ucs(named).normalized(QString::NormalizationForm_KC);
                if (decomposed != ucs(named)) written = decomposed;
            }
            if (named && !written.isEmpty() && written != ucs(named))
                fix.replace.insert(named, written);
            // Both lists grow for every glyph, even with nothing to replace, because
            // unnamed_glyphs pairs them by position.
            fix.named << named;
            fix.written << written;
        }
        fixes.insert(f.key(), fix);
    }
    return fixes;
}

QHash<uint, QString> parse_to_unicode(const QByteArray& cmap) {
    static const QRegularExpression section(QStringLiteral("begin(bfchar|bfrange)(.*?)end\\1"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression token(QStringLiteral("<([0-9A-Fa-f]*)>|\\[|\\]"));
    QHash<uint, QString> map;
    const QString text = QString::fromLatin1(cmap);
    for (auto s = section.globalMatch(text); s.hasNext();) {
        const auto m = s.next();
        QStringList tokens;
        for (auto t = token.globalMatch(m.captured(2)); t.hasNext();) {
            const auto tm = t.next();
            // An empty <> must stay as an empty token, or the pairs and triples read below would
            // slip out of step.
            tokens << (tm.capturedLength(1) || tm.captured(0).startsWith(u'<') ? tm.captured(1)
                                                                               : tm.captured(0));
        }
        if (m.captured(1) == QLatin1String("bfchar")) {
            for (qsizetype i = 0; i + 1 < tokens.size(); i += 2)
                map.insert(tokens[i].toUInt(nullptr, 16), from_utf16_hex(tokens[i + 1]));
            continue;
        }
        // A range is either an array, where <0005> <0007> [<0041> <0042> <0043>] gives 5 A, 6 B, 7
        // C, or a single start text.
        for (qsizetype i = 0; i + 2 < tokens.size();) {
            const uint lo = tokens[i].toUInt(nullptr, 16), hi = tokens[i + 1].toUInt(nullptr, 16);
            if (tokens[i + 2] == QLatin1String("[")) {
                qsizetype j = i + 3;
                for (uint cid = lo; j < tokens.size() && tokens[j] != QLatin1String("]");
                     ++j, ++cid)
                    if (cid <= hi) map.insert(cid, from_utf16_hex(tokens[j]));
                i = j + 1;
                continue;
            }
            const QString first = from_utf16_hex(tokens[i + 2]);
            // Here the last UTF-16 unit counts up: <0005> <0007> <0041> also gives A, B, C. Ranges
            // whose ends lie 0x10000 or more apart are skipped.
            for (uint cid = lo; cid <= hi && !first.isEmpty() && hi - lo < 0x10000; ++cid) {
                QString v = first;
                v[v.size() - 1] = QChar(char16_t(v.back().unicode() + (cid - lo)));
                map.insert(cid, v);
            }
            i += 3;
        }
    }
    return map;
}

QByteArray write_to_unicode(const QHash<uint, QString>& map) {
    QList<uint> ids = map.keys();
    // A hash has no fixed order; sorting makes equal maps give equal bytes.
    std::sort(ids.begin(), ids.end());
    ids.removeIf([&map](uint id) { return map.value(id).isEmpty(); });
    QString out = QStringLiteral(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
    // At most 100 entries to a block.
    for (qsizetype i = 0; i < ids.size(); i += 100) {
        // 250 ids make blocks of 100, 100 and 50.
        const qsizetype n = std::min<qsizetype>(100, ids.size() - i);
        out += QStringLiteral("%1 beginbfchar\n").arg(n);
        for (qsizetype k = i; k < i + n; ++k)
            out += QStringLiteral("<%1> <%2>\n").arg(hex4(ids[k]), utf16_hex(map.value(ids[k])));
        out += QStringLiteral("endbfchar\n");
    }
    out += QStringLiteral("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
    return out.toLatin1();
}

QByteArray apply_text_fixes(const QByteArray& pdf, const TextFixes& fixes) {
    if (fixes.isEmpty()) return pdf;
    try {
        QPDF doc;
        doc.setSuppressWarnings(true);
        // The library reads from these bytes without owning them, so pdf must outlive doc. The
        // name serves only as a label in messages.
        doc.processMemoryFile("export.pdf", pdf.constData(), size_t(pdf.size()));
        bool changed = false;
        for (QPDFObjectHandle font : doc.getAllObjects()) {
            if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font")) continue;
            QPDFObjectHandle base = font.getKey("/BaseFont");
            QPDFObjectHandle to_unicode = font.getKey("/ToUnicode");
            if (!base.isName() || !to_unicode.isStream()) continue;
            // Drops the leading slash; then ABCDEF+Foo-Bold becomes Foo-Bold, the form text_fixes
            // uses as its key.
            QString name = QString::fromStdString(base.getName()).mid(1);
            if (name.size() > 7 && name[6] == u'+') name = name.mid(7);  // a subset's tag
            const auto fix = fixes.constFind(name);
            if (fix == fixes.cend()) continue;
            // Decodes the stream's compression, since the parser needs plain text.
            const std::shared_ptr<Buffer> data = to_unicode.getStreamData(qpdf_dl_generalized);
            QHash<uint, QString> map = parse_to_unicode(QByteArray(
                reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())));
            const QHash<uint, QString> before = map;
            fix_map(map, *fix);
            if (map == before) continue;
            // The new data is plain, so the null filter and parameters clear the old ones; keeping
            // them would make readers decode it wrongly.
            to_unicode.replaceStreamData(write_to_unicode(map).toStdString(),
                                         QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            changed = true;
        }
        // With no map altered, the caller gets the original bytes instead of a rewritten file.
        if (!changed) return pdf;
        QPDFWriter writer(doc);
        writer.setOutputMemory();
        // Derives the file's ID from its content rather than the time; it has to be set before
        // write().
        writer.setDeterministicID(true);
        writer.write();
        const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        // Copies the bytes out, as the buffer goes away with this scope.
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()),
                          qsizetype(out->getSize()));
    } catch (const std::exception& e) {
        // Whatever standard exception the block raises reaches callers as this one error type.
        throw util::Error(QStringLiteral("PDF のテキスト層を整えられませんでした: %1")
                              .arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace varrow::ui
