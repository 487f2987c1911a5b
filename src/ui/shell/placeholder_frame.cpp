/*
 * Shows a heading, a thin rule and a text naming the arguments the screen was opened with. Calls
 * to refresh and set_filter are only recorded for the accessors and change nothing on display.
 */
#include "ui/shell/placeholder_frame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/shell/app.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

PlaceholderFrame::PlaceholderFrame(QWidget* container, App& app, const QString& object_name,
                                   const QString& title, const QStringList& details)
    : QFrame(container), app_(app), details_(details) {
    // Carries the caller's screen key, so the widget can be found by the same name as a real
    // screen.
    setObjectName(object_name);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(theme::CLR_BG));
    setPalette(pal);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(theme::PAD_WIN, theme::PAD_WIN, theme::PAD_WIN, theme::PAD_WIN);
    col->setSpacing(12);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("placeholder_title"));
    heading->setFont(theme::qfont(theme::FONT_H2));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_HEADING));
    col->addWidget(heading);

    auto* rule = new QFrame(this);
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(theme::CLR_GOLD_SOFT));
    col->addWidget(rule);

    // The notice comes first, then one line per detail: two details give three lines, none leaves
    // the notice alone.
    QStringList lines = {QStringLiteral("この画面は準備中です。")};
    lines << details_;
    info_ = new QLabel(lines.join('\n'), this);
    info_->setObjectName(QStringLiteral("placeholder_info"));
    info_->setFont(theme::qfont(theme::FONT_BODY));
    info_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_MUTED));
    col->addWidget(info_);
    // Takes the spare height, keeping the texts at the top.
    col->addStretch(1);
}

void PlaceholderFrame::refresh() { ++refresh_count_; }

// Keeps only the latest value; the label built in the constructor is not updated.
void PlaceholderFrame::set_filter(const QString& filter_value) { filter_ = filter_value; }

}  // namespace varrow::ui
