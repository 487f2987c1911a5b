#pragma once
// Reading a PDF's text layer back with pdftotext, as written, and finding the characters a
// writer puts there in place of the ones on the page.
#include <QString>

#include "support/docx_inspect.h"

namespace varrow::test {

// pdftotext's text of the whole PDF; empty when it fails.
inline QString pdftotext(const QString& pdf) {
    const ToolRun r = run_tool(QStringLiteral("pdftotext"),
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

}  // namespace varrow::test
