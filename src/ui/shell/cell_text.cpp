/*
 * Shortens cell text that does not fit, offers the full text as a tooltip, and keeps columns wide
 * enough for what they must show. The delegate sets the shortening for each cell and, when a
 * tooltip is requested, repeats the style's geometry to decide whether the text is cut. Column
 * floors come from the heading and the fixed-form values, which are reduced to digit shapes before
 * measuring. Two helper objects, each owned by its view, listen to events and model signals and
 * resize header sections from those floors. Both connect to the model the view holds when they are
 * made, so the model must be set first.
 */
#include "ui/shell/cell_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>

#include "ui/shell/give_way_label.h"

namespace varrow::ui {

namespace {

// The margin a cell keeps on each side of its text.
int cell_text_margin(const QStyle* style, const QWidget* widget) {
    // Qt's common style insets item text by this same amount, so widths computed here agree with
    // what is painted.
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

// QChar::isDigit would also accept digits of other scripts, which the shapes in TextShapes do not
// cover.
bool ascii_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Null for a view that is neither tree nor table, such as a list; each caller checks for that.
QHeaderView* header_of(const QAbstractItemView* view) {
    if (auto* t = qobject_cast<const QTreeView*>(view)) return t->header();
    if (auto* t = qobject_cast<const QTableView*>(view)) return t->horizontalHeader();
    return nullptr;
}

}  // namespace

// Strips an optional mark, then an optional prefix, and then allows only digits and separators.
// "AB-2024-001" passes: the prefix ends at index 2, the hyphen is skipped and the rest starts and
// ends with a digit. "12." fails on its last character.
bool is_fixed_form(QStringView t) {
    // One mark and a blank before the value ("⚠ 2026-01-05").
    if (t.size() >= 2 && t[1] == QLatin1Char(' ') && !t[0].isLetterOrNumber() && !t[0].isSpace())
        t = t.mid(2);
    // The length is checked after the mark is removed, so the mark and its blank do not count
    // towards the 32.
    if (t.isEmpty() || t.size() > 32) return false;
    qsizetype i = 0;
    // A request number's prefix: capitals and a hyphen.
    while (i < t.size() && t[i] >= QLatin1Char('A') && t[i] <= QLatin1Char('Z')) ++i;
    // Capitals alone, or capitals followed by anything but a hyphen, are ordinary text.
    if (i > 0) {
        if (i == t.size() || t[i] != QLatin1Char('-')) return false;
        ++i;
    }
    // The scan below relies on this digit: it never meets a "T" at its first position, so t[i - 1]
    // is always inside the text.
    if (i == t.size() || !ascii_digit(t[i])) return false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // The ISO form's "T" stands between a date's and a time's digits.
        const bool iso_t = c == QLatin1Char('T') && i + 1 < t.size() && ascii_digit(t[i - 1]) &&
                           ascii_digit(t[i + 1]);
        if (!ascii_digit(c) && c != QLatin1Char('-') && c != QLatin1Char(':') &&
            c != QLatin1Char('/') && c != QLatin1Char('.') && c != QLatin1Char(' ') && !iso_t)
            return false;
    }
    return ascii_digit(t.back());
}

// Finds the digit with the largest advance in this font; on a tie the lower digit stays.
TextShapes::TextShapes(const QFontMetrics& fm) : fm_(fm), widest_digit_(QLatin1Char('0')) {
    for (char d = '1'; d <= '9'; ++d)
        if (fm_.horizontalAdvance(QLatin1Char(d)) > fm_.horizontalAdvance(widest_digit_))
            widest_digit_ = QLatin1Char(d);
}

// With "0" as the widest digit, "2026-01-05" and "2031-12-24" both become "0000-00-00" and take
// one entry in the set.
void TextShapes::add(const QString& text) {
    // One buffer takes each text's shape; only a shape not seen before is copied.
    buffer_.resize(text.size());
    QChar* out = buffer_.data();
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = ascii_digit(text[i]) ? widest_digit_ : text[i];
    // The set shares the buffer's data until the next add writes to it; QString then detaches, so
    // the stored shape stays intact.
    if (!shapes_.contains(buffer_)) shapes_.insert(buffer_);
}

// Gives 0 when nothing was added. Rounding up matters because a width of 70.2 cut to 70 would
// already shorten the text.
int TextShapes::widest() const {
    // Cells lay their text out at fractional widths: measured the same way, rounded up.
    const QFontMetricsF fm(fm_);
    qreal w = 0;
    for (const QString& s : shapes_) w = std::max(w, fm.horizontalAdvance(s));
    return static_cast<int>(std::ceil(w));
}

// ---------------------------------------------------------------- the delegate

CellTextDelegate::CellTextDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void CellTextDelegate::set_file_name_column(int column) { file_name_columns_.insert(column); }

void CellTextDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    // The base class has to run first: it fills in the text and alignment that are read and
    // changed below.
    QStyledItemDelegate::initStyleOption(option, index);
    const bool file_name = file_name_columns_.contains(index.column());
    option->textElideMode = file_name ? Qt::ElideMiddle : Qt::ElideRight;
    // A text that runs right to left is laid out as such, so its "…" falls at its own end; it
    // keeps the side of its column. A file name, cut in its middle, reads as the screen's
    // other file names do.
    if (!file_name && option->text.isRightToLeft()) {
        option->direction = Qt::RightToLeft;
        // Without the absolute flag, the right-to-left direction would mirror a left alignment to
        // the right side of the cell.
        option->displayAlignment |= Qt::AlignAbsolute;
    }
}

bool CellTextDelegate::elides(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Works on a copy because initStyleOption overwrites the option, and the caller's is const.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.text.isEmpty()) return false;
    const QWidget* w = opt.widget;
    const QStyle* style = w ? w->style() : QApplication::style();
    const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    // The text rect still includes the margins: a rect 100 wide with a margin of 3 leaves 94 for
    // the text.
    const int margin = cell_text_margin(style, w);
    const QFontMetricsF fm(opt.font);
    const QStringList lines = opt.text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && fm.lineSpacing() * lines.size() > rect.height()) return true;
    for (const QString& line : lines)
        if (fm.horizontalAdvance(line) > rect.width() - 2 * margin) return true;
    return false;
}

bool CellTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    // A cell with a tooltip of its own shows that one; any other shows its whole text while cut.
    if (event && view && event->type() == QEvent::ToolTip && index.isValid() &&
        index.data(Qt::ToolTipRole).toString().isEmpty() && elides(option, index)) {
        QRect r = view->visualRect(index);
        // visualRect answers in viewport coordinates, while showText reads the rect in those of
        // the widget it is given, here the view. The two differ by the header and frame. The tip
        // goes away once the pointer leaves this rect.
        r.moveTopLeft(view->viewport()->mapTo(view, r.topLeft()));
        QToolTip::showText(event->globalPos(),
                           give_way::tooltip_text(index.data(Qt::DisplayRole).toString()), view, r);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------- column widths

int cell_text_margins(const QAbstractItemView* view) {
    return 2 * cell_text_margin(view->style(), view);
}

int column_floor(const QAbstractItemView* view, int column, const TextShapes& values) {
    const QHeaderView* header = header_of(view);
    // A missing or hidden header asks for no width.
    const int heading = header && !header->isHidden() ? header->sectionSizeHint(column) : 0;
    // With a heading of 60, a widest value of 70 and margins of 6 together, the floor is 76.
    // Without values no margins are added, as the heading's size hint stands alone.
    return values.empty() ? heading
                          : std::max(heading, values.widest() + cell_text_margins(view));
}

// Reads every row directly under the view's root index, so the cost grows with the row count; rows
// nested deeper in a tree are not visited.
int column_floor(const QAbstractItemView* view, int column) {
    TextShapes values(view->fontMetrics());
    if (const QAbstractItemModel* model = view->model()) {
        const QModelIndex root = view->rootIndex();
        for (int r = 0, n = model->rowCount(root); r < n; ++r) {
            const QString text = model->index(r, column, root).data(Qt::DisplayRole).toString();
            if (is_fixed_form(text)) values.add(text);
        }
    }
    return column_floor(view, column, values);
}

namespace {

// Raises each column below its floor once the rows or the font have changed (at most once per
// turn of the event loop, so rows added one at a time are measured once).
class ColumnFloors : public QObject {
  public:
    // Being a child of the view, the object needs no other owner and is deleted with it.
    explicit ColumnFloors(QAbstractItemView* view) : QObject(view), view_(view) {
        view->installEventFilter(this);
        if (QHeaderView* h = header_of(view)) h->installEventFilter(this);
        if (QAbstractItemModel* m = view->model()) {
            connect(m, &QAbstractItemModel::modelReset, this, &ColumnFloors::later);
            connect(m, &QAbstractItemModel::rowsInserted, this, &ColumnFloors::later);
            connect(m, &QAbstractItemModel::layoutChanged, this, &ColumnFloors::later);
            connect(m, &QAbstractItemModel::dataChanged, this, &ColumnFloors::later);
            connect(m, &QAbstractItemModel::headerDataChanged, this, &ColumnFloors::later);
        }
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                // Applied at once on showing, without waiting for the timer, so the columns are
                // raised before the first paint.
                apply();
                break;
            case QEvent::FontChange:
            case QEvent::StyleChange:
                later();
                break;
            default:
                break;
        }
        // The events are only observed; returning true would keep them from the widget.
        return false;
    }

  private:
    // The flag folds a burst of signals into one pass: a thousand single-row inserts in one turn
    // queue one timer. Having this object as the timer's context drops the call if the view is
    // destroyed first.
    void later() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] { apply(); });
    }

    // Only ever widens, so a column the user has made wider than its floor keeps its width.
    void apply() {
        pending_ = false;
        QHeaderView* h = header_of(view_);
        if (!h || !view_->model()) return;
        for (int c = 0; c < h->count(); ++c) {
            // A stretched section gets its size from the header, so a width set here would not
            // hold.
            if (h->isSectionHidden(c) || h->sectionResizeMode(c) == QHeaderView::Stretch) continue;
            const int floor = column_floor(view_, c);
            if (h->sectionSize(c) < floor) h->resizeSection(c, floor);
        }
    }

    QAbstractItemView* view_;
    bool pending_ = false;
};

// Shares the viewport's width among the columns. Floors are cached because measuring reads all
// rows, while a resize by dragging calls apply many times.
class GiveWayColumns : public QObject {
  public:
    GiveWayColumns(QAbstractItemView* view, std::vector<int> wanted, int takes_rest)
        : QObject(view), view_(view), wanted_(std::move(wanted)), rest_(takes_rest) {
        if (QHeaderView* h = header_of(view)) {
            // The header would otherwise widen the last section itself and undo the widths
            // computed in apply.
            h->setStretchLastSection(false);
            h->installEventFilter(this);
        }
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        if (QAbstractItemModel* m = view->model()) {
            connect(m, &QAbstractItemModel::modelReset, this, &GiveWayColumns::remeasure);
            connect(m, &QAbstractItemModel::rowsInserted, this, &GiveWayColumns::remeasure);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport's width is the room being shared, so its resize counts rather than the
        // view's; it also changes when a vertical scroll bar appears.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            remeasure();
        else if (watched == view_->viewport() && event->type() == QEvent::Resize)
            apply();
        return false;
    }

  private:
    // The floors are measured when the rows or the font change, not at each resize.
    void remeasure() {
        floors_.clear();
        apply();
    }

    // Columns past the end of the wanted list keep their size and are not counted in the total.
    void apply() {
        QHeaderView* h = header_of(view_);
        if (!h) return;
        const int n = std::min(static_cast<int>(wanted_.size()), h->count());
        // An empty cache after remeasure, or a changed column count, leads to a new measurement
        // here.
        if (static_cast<int>(floors_.size()) != n) {
            floors_.clear();
            for (int i = 0; i < n; ++i) floors_.push_back(column_floor(view_, i));
        }
        const std::vector<int>& floor = floors_;
        std::vector<int> width(n);
        int total = 0;
        int give = 0;
        for (int i = 0; i < n; ++i) {
            // A wanted width below the floor is raised to it, so no column's share to give is
            // negative.
            width[i] = std::max(wanted_[i], floor[i]);
            total += width[i];
            give += width[i] - floor[i];
        }
        const int room = view_->viewport()->width();
        if (total > room) {
            const int need = total - room;
            // Even at their floors the columns may then exceed the room. This branch also catches
            // a give of 0, which would otherwise be the divisor below.
            if (give <= need) {
                width = floor;
            } else {
                int taken = 0;
                for (int i = 0; i < n; ++i) {
                    // Wanted 200, 100, 100 with floors 80, 60, 100 in a room of 350: need is 50
                    // and give 160, so the columns lose 37, 12 and 0. The missing pixel comes off
                    // the second column below, giving 163, 87, 100. The 64-bit product avoids
                    // overflow before the division.
                    const int t = static_cast<int>(static_cast<qint64>(width[i] - floor[i]) * need / give);
                    width[i] -= t;
                    taken += t;
                }
                // Rounding leftovers come off the last columns that still have some to give.
                for (int i = n - 1; i >= 0 && taken < need; --i) {
                    const int t = std::min(need - taken, width[i] - floor[i]);
                    width[i] -= t;
                    taken += t;
                }
            }
        } else if (rest_ >= 0 && rest_ < n) {
            width[rest_] += room - total;
        }
        for (int i = 0; i < n; ++i)
            if (h->sectionSize(i) != width[i]) h->resizeSection(i, width[i]);
    }

    QAbstractItemView* view_;
    std::vector<int> wanted_;
    int rest_;
    // Empty means not measured yet or out of date.
    std::vector<int> floors_;
};

}  // namespace

// The view does not own a delegate set on it, so the delegate is made its child. The returned
// pointer is for naming file name columns and must not be deleted by the caller.
CellTextDelegate* show_cells_whole(QAbstractItemView* view, bool keep_floors) {
    auto* delegate = new CellTextDelegate(view);
    view->setItemDelegate(delegate);
    view->setTextElideMode(Qt::ElideRight);
    if (keep_floors) new ColumnFloors(view);
    return delegate;
}

void give_way_columns(QAbstractItemView* view, std::vector<int> wanted, int takes_rest) {
    // The view owns the new object. Nothing is resized here; the first widths are set on a later
    // viewport resize, font or style change, or model signal.
    new GiveWayColumns(view, std::move(wanted), takes_rest);
}

}  // namespace varrow::ui
