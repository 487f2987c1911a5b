#pragma once
// The look the audit evidence windows share: their fonts, plain-text labels, titled frames,
// flat coloured buttons and tables, in the colours of the engine's window colour table.
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace varrow::ui::audit_windows {

QFont look_font(int points, bool bold = false);
QFont fixed_font(int points, bool bold = false);

// A plain-text label; wrapped at `wrap` pixels when above 0.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour,
                   int wrap = 0, const QString& name = QString());
void set_label_colour(QLabel* label, const QString& colour);

// A titled frame: title at 9 points bold in `text` on `background`.
QGroupBox* titled_frame(QWidget* parent, const QString& title, const QString& name = QString(),
                        const QString& title_colour = QString(), int title_points = 9);

struct FlatButtonLook {
    QString background;
    QString pressed;  // empty: the background
    QString foreground = QStringLiteral("#ffffff");
    int points = 9;
    bool bold = false;
    int pad_x = 10;
    int pad_y = 3;
};
QPushButton* flat_button(QWidget* parent, const QString& text, const FlatButtonLook& look,
                         const QString& name = QString());

struct ColumnSpec {
    QString heading;
    int width = 100;
    bool stretch = false;
    Qt::Alignment align = Qt::AlignLeft;
    int min_width = 0;
};
// A table with a heading row and no tree column; `rows_high` rows tall.
QTreeWidget* make_table(QWidget* parent, const std::vector<ColumnSpec>& columns, int rows_high,
                        const QString& name = QString());
// Sets a fixed table height to its `rows_high` rows (the first row's height once it has one).
void fit_rows(QTreeWidget* table);
// Replaces the table's rows (a fixed-height table is fitted again); cells are aligned as their columns.
void fill_table(QTreeWidget* table, const std::vector<ColumnSpec>& columns,
                const std::vector<QStringList>& rows);

}  // namespace varrow::ui::audit_windows
