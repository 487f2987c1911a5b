#pragma once
// Reading a PDF's text layer back with pdftotext, as written, and finding the characters a
// writer puts there in place of the ones on the page.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "support/docx_inspect.h"

namespace varrow::test {

// pdftotext's text of the whole PDF; empty when it fails.
inline QString pdftotext(const QString& pdf) {
    const ToolRun r =
        run_tool(QStringLiteral("pdftotext"),
                 {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    return r.exit_code == 0 ? r.output : QString();
}

// Every stand-in in the text, each as "U+XXXX": radicals for the kanji they look like, CJK
// compatibility ideographs, Latin ligatures, the hyphenation point for "・", and tabs.
inline QString stand_ins(const QString& text) {
    QStringList found;
    for (const uint c : text.toUcs4()) {
        const bool stand_in = (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF) ||
                              (c >= 0xFB00 && c <= 0xFB06) || c == 0x2027 || c == u'\t' ||
                              (c >= 0x2F800 && c <= 0x2FA1F);
        const QString code = QStringLiteral("U+%1").arg(c, 4, 16, QLatin1Char('0')).toUpper();
        if (stand_in && !found.contains(code)) found << code;
    }
    return found.join(u' ');
}

// The words pdftotext places past the right margin (its distance from the page's right edge, in
// points; a point of slack for text set flush right) on any page, each as "word (xMax of page
// width)"; a word it cannot place is listed too.
inline QStringList words_past_right_margin(const QString& pdf, double margin_pt) {
    const ToolRun r =
        run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (r.exit_code != 0) return {QStringLiteral("pdftotext -bbox failed: ") + r.output};
    static const QRegularExpression item(
        QStringLiteral("<page width=\"([\\d.]+)\"|<word xMin=\"[\\d.]+\" yMin=\"[\\d.]+\" "
                       "xMax=\"([\\d.]+)\"[^>]*>([^<]*)<"));
    QStringList past;
    double page_width = -1;
    for (auto it = item.globalMatch(r.output); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedLength(1)) {
            page_width = m.captured(1).toDouble();
            continue;
        }
        const double x_max = m.captured(2).toDouble();
        if (page_width < 0 || x_max > page_width - margin_pt + 1.0)
            past << QStringLiteral("%1 (%2 of %3)").arg(m.captured(3)).arg(x_max).arg(page_width);
    }
    return past;
}

}  // namespace varrow::test
