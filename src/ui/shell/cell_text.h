#pragma once
// The one rule for the text of every table and list cell: a text that does not fit its cell is
// shortened with "…" — a file name in its middle, so its extension stays, any other text at its
// end, a right-to-left text at its own (logical) end — and the whole text is the cell's tooltip.
// Columns are at least as wide as their heading, and a column of fixed-form values (dates,
// times, request numbers) at least as wide as its widest value in the view's font.
#include <QFontMetrics>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemView;

namespace varrow::ui {

// A date, a time, a date and time (also in the ISO form), a request number or a plain number, with at most one mark
// and a blank before it ("⚠ 2026-01-05"): a value that is read whole or not at all.
bool is_fixed_form(QStringView text);

// The widest of a set of texts in a font, each digit counted as the font's widest digit, so
// each shape of number is measured once (a column of thousands of dates measures one).
class TextShapes {
  public:
    explicit TextShapes(const QFontMetrics& fm);
    void add(const QString& text);
    bool empty() const { return shapes_.isEmpty(); }
    int widest() const;

  private:
    QFontMetrics fm_;
    QChar widest_digit_;
    QSet<QString> shapes_;
    QString buffer_;
};

class CellTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit CellTextDelegate(QObject* parent = nullptr);

    // The column shows file names: shortened in the middle.
    void set_file_name_column(int column);
    // Whether the cell's text is shortened at the option's rect.
    bool elides(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    QSet<int> file_name_columns_;
};

// Puts the rule on the view: the delegate, and, with keep_floors, columns that are raised to
// their floor whenever the rows or the font change (a view that sizes its own columns passes
// false and asks column_floor itself).
CellTextDelegate* show_cells_whole(QAbstractItemView* view, bool keep_floors = true);

// The margins a cell keeps either side of its text, both together.
int cell_text_margins(const QAbstractItemView* view);
// The least width of a column: its heading as the header measures it, and the widest of the
// values given with the cell's margins.
int column_floor(const QAbstractItemView* view, int column, const TextShapes& values);
// The same for the fixed-form values among the column's rows in the view's model.
int column_floor(const QAbstractItemView* view, int column);

// The columns of a view that cannot scroll sideways: each keeps its wanted width while all fit;
// with less room they give way in proportion to what each has above its floor, none below it;
// room beyond the wanted widths goes to the column that takes the rest (none: -1). Kept on
// every resize of the view.
void give_way_columns(QAbstractItemView* view, std::vector<int> wanted, int takes_rest);

}  // namespace varrow::ui
