/*
 * Feeds a table view from whole case rows and fits its columns to their text and to the viewport.
 * set_rows replaces the rows and empties the colour cache, and the model reset it raises makes the
 * stretcher measure again and share out the spare width, while a viewport resize only repeats the
 * sharing. make_case_table joins model, view and stretcher and, for a home, applies the shared
 * style last.
 */
#include "ui/home/case_table.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include "ui/shell/cell_text.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

CaseTableModel::CaseTableModel(std::vector<ColumnSpec> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void CaseTableModel::set_rows(std::vector<CaseRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // One empty slot per row: brushes() uses the same index for rows_ and brushes_, so both must
    // have the same length before endResetModel lets the views ask for colours again.
    brushes_.assign(rows_.size(), std::nullopt);
    endResetModel();
}

// Fills the mutable cache from const code on the first request for a row. The reference holds only
// until the next set_rows.
const CaseTableModel::RowBrushes& CaseTableModel::brushes(size_t index) const {
    std::optional<RowBrushes>& cached = brushes_[index];
    if (!cached) {
        const CaseRow& row = rows_[index];
        const RowStyle style = row_style(row.tags);
        // The row's own colour comes before the one from its tags; a background that neither gives
        // falls back to the even-row colour.
        cached = RowBrushes{
            QBrush(QColor(row.foreground.value_or(style.foreground))),
            QBrush(QColor(
                row.background.value_or(style.background.value_or(theme::CLR_TBL_ROW_EVEN))))};
    }
    return *cached;
}

int CaseTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and the cells of a flat table have no children, so the answer
    // there is 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CaseTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CaseTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const CaseRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            // A row may hold fewer values than there are columns; with 5 values under 6 columns
            // the sixth cell shows an empty text.
            return index.column() < row.values.size() ? row.values[index.column()] : QString();
        case Qt::ForegroundRole:
            return brushes(static_cast<size_t>(index.row())).foreground;
        case Qt::BackgroundRole:
            return brushes(static_cast<size_t>(index.row())).background;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(
                (columns_[static_cast<size_t>(index.column())].centred ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft) |
                Qt::AlignVCenter);
        // The id and the tags belong to the row, so these two roles answer the same for whichever
        // column is asked.
        case RequestIdRole:
            return row.request_id;
        case TagsRole:
            return row.tags;
        default:
            return {};
    }
}

QVariant CaseTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const ColumnSpec& c = columns_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return c.heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((c.centred ? Qt::AlignHCenter : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    return {};
}

namespace {

// Columns keep their given widths (the table scrolls sideways when the window is narrower),
// each at least as wide as its heading and its widest fixed-form value; a column that shows an
// identifier or a short fixed label widens to its widest text, so a request number is never
// cut; room beyond them goes to the columns that stretch, in proportion to their widths.
class ColumnStretcher : public QObject {
  public:
    // The view is the parent, so the stretcher lives as long as the view it watches. The columns
    // are copied once here, and construction only measures: the caller has to run apply() for the
    // first widths to be set.
    ColumnStretcher(QTableView* view, CaseTableModel* model)
        : QObject(view), view_(view), model_(model), columns_(model->columns()) {
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        view->horizontalHeader()->installEventFilter(this);
        // modelReset is emitted after the rows have been replaced, so measure() already reads the
        // new ones.
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnStretcher::refit);
        measure();
    }

    // Spare width is shared by the columns' given widths, not their measured ones. Say the
    // measured widths are 100, 200 and 150, the last two stretch with given widths 200 and 150,
    // and the viewport is 551 wide: extra is 101, the shares are 101 * 200 / 350 = 57 and 101 *
    // 150 / 350 = 43, and the 1 left over goes to the last column, giving 100, 257 and 194.
    void apply() {
        int total = 0;
        int stretch_total = 0;
        for (size_t i = 0; i < columns_.size(); ++i) {
            total += widths_[i];
            if (columns_[i].stretches) stretch_total += columns_[i].width;
        }
        // Clamped at 0, so in a narrow viewport the columns keep their measured widths instead of
        // shrinking.
        const int extra = std::max(0, view_->viewport()->width() - total);
        int given = 0;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const ColumnSpec& c = columns_[i];
            int w = widths_[i];
            // The test on stretch_total also guards the division below. When no column stretches,
            // the spare width stays empty at the right.
            if (c.stretches && stretch_total > 0) {
                const int share = extra * c.width / stretch_total;
                w += share;
                given += share;
            }
            view_->setColumnWidth(static_cast<int>(i), w);
        }
        // Rounding leftovers go to the last stretching column.
        if (extra > given) {
            for (size_t i = columns_.size(); i-- > 0;)
                if (columns_[i].stretches) {
                    const int col = static_cast<int>(i);
                    // Adds to the width the loop above has just set, so that loop has to finish
                    // first.
                    view_->setColumnWidth(col, view_->columnWidth(col) + extra - given);
                    break;
                }
        }
    }

  private:
    // The widths the columns ask for, measured when the rows or the font change, not at each
    // resize: each at least its floor, a fitted column also its widest text.
    void measure() {
        widths_.clear();
        for (size_t i = 0; i < columns_.size(); ++i) {
            const int col = static_cast<int>(i);
            TextShapes values(view_->fontMetrics());
            const bool fits = columns_[i].fits_text;
            for (const CaseRow& r : model_->rows()) {
                if (col >= r.values.size()) continue;
                const QString& text = r.values[col];
                // Free text in a column that is not fitted is left out, so one long value cannot
                // widen the column.
                if (fits || is_fixed_form(text)) values.add(text);
            }
            widths_.push_back(std::max(columns_[i].width, column_floor(view_, col, values)));
        }
    }

    void refit() {
        measure();
        apply();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the viewport's resize counts, since its width is what apply() shares out. Font and
        // style changes alter the text widths themselves and need a new measurement; this is also
        // how the fonts set by apply_home_table_style, after the stretcher is attached, reach the
        // column widths.
        if (watched == view_->viewport() && event->type() == QEvent::Resize)
            apply();
        else if ((watched == view_ || watched == view_->horizontalHeader()) &&
                 (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            refit();
        // The event is only observed; returning true would keep it from the view.
        return false;
    }

  private:
    QTableView* view_;
    CaseTableModel* model_;
    std::vector<ColumnSpec> columns_;
    std::vector<int> widths_;  // as measured, before the stretching columns take the room
};

}  // namespace

QTableView* make_case_table(QWidget* parent, CaseTableModel* model, bool home_style) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* header = view->horizontalHeader();
    // A stretched last section would be sized by the header itself, against the widths that
    // apply() sets.
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    int min_section = 0;
    for (const ColumnSpec& c : model->columns())
        min_section = min_section == 0 ? c.min_width : std::min(min_section, c.min_width);
    if (min_section > 0) header->setMinimumSectionSize(min_section);
    // Interactive mode lets setColumnWidth take effect and lets the user drag the columns; a
    // dragged width lasts until the next apply().
    header->setSectionResizeMode(QHeaderView::Interactive);
    show_cells_whole(view, false);
    (new ColumnStretcher(view, model))->apply();
    if (home_style) apply_home_table_style(view);
    return view;
}

void apply_home_table_style(QTableView* view) {
    view->setFont(theme::qfont(theme::FONT_TBL_BODY));
    view->horizontalHeader()->setFont(theme::qfont(theme::FONT_TBL_HDR));
    // The vertical header is hidden but still governs the row heights.
    view->verticalHeader()->setDefaultSectionSize(theme::TBL_ROW_HEIGHT);
    view->verticalHeader()->setMinimumSectionSize(theme::TBL_ROW_HEIGHT);
    view->setFrameShape(QFrame::NoFrame);
    // The hover rule repeats the heading's background, so headings do not change colour under the
    // pointer.
    view->setStyleSheet(
        QStringLiteral("QTableView { background: %1; color: %2; border: none; outline: 0; "
                       "selection-background-color: %3; selection-color: %4; }"
                       "QTableView::item:selected { background: %3; color: %4; }"
                       "QHeaderView::section { background: %5; color: %6; border: none; "
                       "padding: 4px 6px; }"
                       "QHeaderView::section:hover { background: %5; }")
            .arg(theme::CLR_TBL_ROW_EVEN, theme::CLR_TEXT, theme::CLR_TBL_SELECT,
                 theme::CLR_TBL_SELECT_FG, theme::CLR_TBL_HDR_BG, theme::CLR_TBL_HDR_FG));
}

}  // namespace varrow::ui
