/*
 * Builds the fonts, labels, frames, buttons and tables that give the audit windows one look, with
 * most colours taken from the engine's COLORS table. Each builder returns a widget parented to the
 * caller's widget, which then owns it. Tables work in two steps: make_table lays out the columns
 * and stores the wanted row count on the widget, and fill_table later replaces the rows. Both end
 * in fit_rows, which reads that stored count back, so the height can be worked out again once real
 * rows exist.
 */
#include "ui/audit/audit_look.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "engine/layer1_intake/apps/styles.h"
#include "ui/shell/cell_text.h"
#include "ui/shell/theme.h"

namespace varrow::ui::audit_windows {

using engine::COLORS;

QFont look_font(int points, bool bold) { return theme::default_font(points, bold); }

QFont fixed_font(int points, bool bold) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Japanese text in a fixed-width line falls back to the CJK face of the default font.
    QStringList families{f.family()};
    // The order is the priority: the system's fixed face is tried first, and the default families
    // serve only for glyphs it lacks.
    families << look_font(points).families();
    f.setFamilies(families);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// Replaces the label's whole style sheet, so any other style set on the label that way is lost.
// The transparent background lets the colour of the surrounding frame show through.
void set_label_colour(QLabel* label, const QString& colour) {
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; border: none; }").arg(colour));
}

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour,
                   int wrap, const QString& name) {
    auto* l = new QLabel(parent);
    // Without this, Qt guesses the format from the content, and text holding something like <b>
    // would be rendered as markup instead of shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    set_label_colour(l, colour);
    // The limit is a maximum, not a fixed width, so a short text still gives a narrow label.
    if (wrap > 0) {
        l->setWordWrap(true);
        l->setMaximumWidth(wrap);
    }
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

QGroupBox* titled_frame(QWidget* parent, const QString& title, const QString& name,
                        const QString& title_colour, int title_points) {
    auto* box = new QGroupBox(title, parent);
    if (!name.isEmpty()) box->setObjectName(name);
    // Qt passes this font on to child widgets, so a child that sets no font of its own inherits
    // the title's size and bold weight.
    box->setFont(look_font(title_points, true));
    // The 9px top margin makes the strip in which the title sits. The title repeats the frame's
    // background so that the border line does not run through its letters.
    box->setStyleSheet(
        QStringLiteral("QGroupBox { background: %1; border: 1px solid %2; border-radius: 3px; "
                       "margin-top: 9px; padding: 4px 6px 4px 6px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; "
                       "color: %3; background: %1; }")
            .arg(COLORS.background, COLORS.border,
                 title_colour.isEmpty() ? COLORS.text : title_colour));
    return box;
}

QPushButton* flat_button(QWidget* parent, const QString& text, const FlatButtonLook& look,
                         const QString& name) {
    auto* b = new QPushButton(text, parent);
    if (!name.isEmpty()) b->setObjectName(name);
    b->setFont(look_font(look.points, look.bold));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    const QString pressed = look.pressed.isEmpty() ? look.background : look.pressed;
    // The chained arg calls fill the lowest remaining markers in turn, so their order must follow
    // the numbering: colours, then vertical and horizontal padding, then the disabled pair.
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; padding: %4px %5px; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:disabled { color: %6; background: %7; }")
            .arg(look.foreground, look.background, pressed)
            .arg(look.pad_y)
            .arg(look.pad_x)
            .arg(COLORS.surface, COLORS.text_muted));
    return b;
}

QTreeWidget* make_table(QWidget* parent, const std::vector<ColumnSpec>& columns, int rows_high,
                        const QString& name) {
    auto* t = new QTreeWidget(parent);
    if (!name.isEmpty()) t->setObjectName(name);
    t->setRootIsDecorated(false);
    t->setItemsExpandable(false);
    t->setUniformRowHeights(true);
    show_cells_whole(t);
    t->setColumnCount(static_cast<int>(columns.size()));
    QStringList headings;
    for (const auto& c : columns) headings << c.heading;
    t->setHeaderLabels(headings);
    QHeaderView* h = t->header();
    // Left on, this would widen the last column whatever its spec says; here the stretch flags
    // alone decide.
    h->setStretchLastSection(false);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        t->setColumnWidth(i, columns[i].width);
        h->setSectionResizeMode(i, columns[i].stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
        t->headerItem()->setTextAlignment(i, columns[i].align | Qt::AlignVCenter);
    }
    // Widths of 40, 0 and 120 give a minimum of 160; a column without a minimum adds nothing.
    int min_total = 0;
    for (const auto& c : columns) min_total += c.min_width > 0 ? c.min_width : 0;
    if (min_total > 0) t->setMinimumWidth(min_total);
    // Kept on the widget because fit_rows receives nothing but the table when it runs again after
    // a fill.
    t->setProperty("rows_high", qMax(1, rows_high));
    fit_rows(t);
    return t;
}

// With a header of 24, a font height of 15, a 1-pixel frame and five rows, an empty table gets 24
// + 19 * 5 + 2 = 121 pixels. A table without the property is sized for one row.
void fit_rows(QTreeWidget* table) {
    const int rows = table->property("rows_high").toInt();
    // The style's own row height once there is a row; a close guess before.
    const int row_h = table->topLevelItemCount() > 0 ? table->sizeHintForRow(0)
                                                     : table->fontMetrics().height() + 4;
    table->setFixedHeight(table->header()->sizeHint().height() + row_h * qMax(1, rows) +
                          2 * table->frameWidth());
}

void fill_table(QTreeWidget* table, const std::vector<ColumnSpec>& columns,
                const std::vector<QStringList>& rows) {
    table->clear();
    for (const QStringList& row : rows) {
        auto* item = new QTreeWidgetItem(table);
        // Cells beyond the last column are dropped, and a short row leaves its remaining cells
        // blank.
        for (int i = 0; i < row.size() && i < static_cast<int>(columns.size()); ++i) {
            item->setText(i, row[i]);
            item->setTextAlignment(i, columns[i].align | Qt::AlignVCenter);
        }
    }
    // Equal minimum and maximum heights mean the height is still fixed. A table whose owner has
    // since let it grow keeps its own height.
    if (table->property("rows_high").isValid() && table->maximumHeight() == table->minimumHeight())
        fit_rows(table);
}

}  // namespace varrow::ui::audit_windows
