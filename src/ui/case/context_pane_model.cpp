/*
 * Computes the layout and the styling of the context pane without touching widgets. The preview
 * text is walked once, line by line: a heading from the table opens a section, and the lines after
 * it take their colours from that heading until the next one.
 */
#include "ui/case/context_pane_model.h"

#include <QStringList>
#include <algorithm>

#include "ui/shell/theme.h"

namespace varrow::ui {

namespace {

struct HeadingStyle {
    QString heading;
    QString colour;
    QString bg;
    bool larger;
};

// Tried in this order.
const std::vector<HeadingStyle>& headings() {
    static const std::vector<HeadingStyle> table = {
        {QStringLiteral("【件名】"), theme::CLR_TEXT, theme::CLR_CARD, true},
        {QStringLiteral("【背景・目的】"), theme::CLR_TEXT, theme::CLR_CARD, false},
        {QStringLiteral("【契約概要】"), theme::CLR_TEXT, theme::CLR_CARD, false},
        {QStringLiteral("【主なリスクと対応】"), theme::CLR_STATUS_WARN, theme::CLR_STATUS_WARN_BG,
         false},
        {QStringLiteral("【参考：システム分析】"), theme::CLR_MUTED, theme::CLR_STATUS_NEUTRAL_BG,
         false},
        {QStringLiteral("【決裁者コメント】"), theme::CLR_MUTED, theme::CLR_STATUS_NEUTRAL_BG, true},
    };
    return table;
}

const QString RISKS = QStringLiteral("【主なリスクと対応】");
const QString ANALYSIS = QStringLiteral("【参考：システム分析】");

}  // namespace

int ContextPaneModel::ctx_wrap(int canvas_width) {
    // Example: 500 gives 414, 300 gives the floor of 280, and 100 or less, a canvas not yet laid
    // out, gives 360.
    return canvas_width > 100 ? std::max(280, canvas_width - 86) : CTX_WRAP;
}

int ContextPaneModel::left_wrap(int canvas_width) {
    // Example: 600 gives 540 and 300 gives the floor of 260.
    return canvas_width > 100 ? std::max(260, canvas_width - 60) : 460;
}

std::vector<RingiSection> ContextPaneModel::parse_ringi_sections(const QString& text) {
    std::vector<RingiSection> out;
    QString current;  // the heading of the open section
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QStringLiteral("─"))) continue;
        const auto h = std::find_if(headings().begin(), headings().end(),
                                    [&](const HeadingStyle& s) { return line.startsWith(s.heading); });
        // A prefix match, so text after the heading stays in the heading row. The table's own
        // heading is kept in current, since the comparisons below need it without such text.
        if (h != headings().end()) {
            out.push_back({line, h->colour, h->bg, h->larger, {}});
            current = h->heading;
            continue;
        }
        if (line.isEmpty()) continue;
        // Body lines before any heading need a section to go into; it has no heading and is opened
        // once.
        if (out.empty()) out.push_back({QString(), QString(), theme::CLR_CARD, false, {}});
        RingiLine l{line, theme::CLR_TEXT, theme::CLR_CARD, false};
        if (current == ANALYSIS) {
            l.colour = theme::CLR_MUTED;
            l.bg = theme::CLR_STATUS_NEUTRAL_BG;
        } else if (current == RISKS) {
            l.bg = theme::CLR_STATUS_WARN_BG;
            // In the risk section, lines with the risk score stand out in bold.
            if (line.contains(QStringLiteral("リスクスコア"))) {
                l.colour = theme::CLR_STATUS_WARN;
                l.bold = true;
            }
        }
        out.back().lines.push_back(l);
    }
    return out;
}

ContextPaneModel::StatusBar ContextPaneModel::status_bar(const QString& status) {
    if (status == QLatin1String("draft"))
        return {QStringLiteral(" 下書き "), theme::CLR_STATUS_INFO, theme::CLR_STATUS_INFO_BG};
    if (status == QLatin1String("final"))
        return {QStringLiteral(" 確定済 "), theme::CLR_STATUS_OK, theme::CLR_STATUS_OK_BG};
    // An unknown status shows its code.
    return {QStringLiteral(" ") + status + QStringLiteral(" "), theme::CLR_TEXT,
            theme::CLR_STATUS_NEUTRAL_BG};
}

}  // namespace varrow::ui
