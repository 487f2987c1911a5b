#pragma once
// One check for every screen in the tests: nothing a user reads or clicks is cut. It walks the
// visible labels, buttons, check boxes, entries, drop-downs and text areas of a shown window and
// reports each one that lies outside its scroll area's reachable viewport or outside a widget
// holding it, each single-line label (or button) whose drawn text is wider than its room — a
// giving label measured by what it draws — and each wrapping label whose text at its width needs
// more height, or more width, than it gets. In tables and lists it reports each visible cell
// whose text is cut with no tooltip, a cut fixed-form value (a date, a time, a request number),
// a heading wider than its column, and a column the view's user cannot scroll to.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListView>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QWidget>

#include <climits>
#include <cmath>
#include <vector>

#include "ui/shell/cell_text.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/wrap_label.h"

namespace varrow::test {

struct LayoutProblem {
    QString widget;   // objectName, or class name and parent chain when it has none
    QString text;     // the text it shows (label/button/check box/entry/combo/text area)
    QRect geometry;   // in window coordinates
    QString reason;   // e.g. "outside viewport", "outside parent", "text wider than label", "wrapped text taller than label"
};

namespace layout_detail {

// The widget's name: its objectName, else its class and the chain of holders up to the first
// named one ("QLabel < QFrame < detail_left_column").
inline QString name_of(const QWidget* w) {
    if (!w->objectName().isEmpty()) return w->objectName();
    QStringList chain{QString::fromLatin1(w->metaObject()->className())};
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty()) {
            chain << p->objectName();
            break;
        }
        chain << QString::fromLatin1(p->metaObject()->className());
        if (p->isWindow()) break;
    }
    return chain.join(QStringLiteral(" < "));
}

inline QString text_of(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* t = qobject_cast<const QTextEdit*>(w)) return t->toPlainText();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) return t->toPlainText();
    return {};
}

inline bool walked(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

// The scroll area whose viewport `w` is, if any.
inline const QAbstractScrollArea* area_of_viewport(const QWidget* w) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w ? area : nullptr;
}

// What a viewport's user can reach, in the viewport's coordinates: the viewport itself, grown by
// the range of each scroll bar that shows (a range without a visible bar reaches nothing).
inline QRect reachable(const QAbstractScrollArea* area) {
    QRect r = area->viewport()->rect();
    const QScrollBar* h = area->horizontalScrollBar();
    const QScrollBar* v = area->verticalScrollBar();
    if (h && h->isVisibleTo(area) && h->maximum() > h->minimum()) {
        r.setLeft(r.left() - (h->value() - h->minimum()));
        r.setRight(r.right() + (h->maximum() - h->value()));
    }
    if (v && v->isVisibleTo(area) && v->maximum() > v->minimum()) {
        r.setTop(r.top() - (v->value() - v->minimum()));
        r.setBottom(r.bottom() + (v->maximum() - v->value()));
    }
    return r;
}

// Where the widget leaves its holders: "outside viewport", "outside parent", with the holder
// that cuts it; empty when every holder up to the window contains it.
inline QString outside_reason(const QWidget* w, const QWidget* window) {
    QRect r = w->geometry();  // in the parent's coordinates
    if (r.isEmpty()) return {};  // a widget of no size hides nothing (its text is checked)
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        const QAbstractScrollArea* area = area_of_viewport(p);
        const QRect allowed = area ? reachable(area) : p->rect();
        if (!allowed.contains(r)) {
            return (area ? QStringLiteral("outside viewport") : QStringLiteral("outside parent")) +
                   QStringLiteral(" (") + name_of(area ? static_cast<const QWidget*>(area) : p) +
                   QStringLiteral(")");
        }
        if (p == window || p->isWindow()) break;
        // Within reach of a viewport's scroll bars, what holds it further up is the viewport.
        r = area ? p->geometry() : (r & p->rect()).translated(p->pos());
    }
    return {};
}

// ---------------------------------------------------------------- dialogs, overlaps, frames
// A dialog's body that scrolls sideways, two texts drawn over each other, and a frame that
// loses a line (a text area's or list's viewport covering its right or bottom line at 125 %
// or 150 %).

// The rect a label draws its text in, or a button's whole rect, in the window's coordinates,
// cut to what its holders show of it.
inline QRect drawn_rect(const QWidget* w, const QWidget* window);

inline bool in_dialog(const QWidget* w) { return qobject_cast<const QDialog*>(w->window()); }

// A dialog's scrolling body with its horizontal scroll bar showing.
inline void check_dialog_body(const QAbstractScrollArea* area, std::vector<LayoutProblem>& out,
                              const QWidget* window) {
    if (!qobject_cast<const QScrollArea*>(area) || !in_dialog(area)) return;
    const QScrollBar* h = area->horizontalScrollBar();
    if (!h || !h->isVisibleTo(area) || h->maximum() <= h->minimum()) return;
    out.push_back({name_of(area), {}, QRect(area->mapTo(window, QPoint(0, 0)), area->size()),
                   QStringLiteral("horizontal scroll bar in a dialog body (body %1 wide, view %2)")
                       .arg(area->viewport()->width() + h->maximum() - h->minimum())
                       .arg(area->viewport()->width())});
}

// Texts (labels, buttons) of the window drawn over each other.
inline void check_overlaps(const std::vector<const QWidget*>& texts, const QWidget* window,
                           std::vector<LayoutProblem>& out) {
    std::vector<QRect> rects;
    rects.reserve(texts.size());
    for (const QWidget* w : texts) rects.push_back(drawn_rect(w, window));
    for (size_t i = 0; i < texts.size(); ++i) {
        if (rects[i].isEmpty()) continue;
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const QRect both = rects[i] & rects[j];
            if (both.isEmpty() || texts[i]->isAncestorOf(texts[j]) ||
                texts[j]->isAncestorOf(texts[i]))
                continue;
            out.push_back({name_of(texts[i]), text_of(texts[i]),
                           QRect(texts[i]->mapTo(window, QPoint(0, 0)), texts[i]->size()),
                           QStringLiteral("overlaps %1 \"%2\" by %3×%4")
                               .arg(name_of(texts[j]), text_of(texts[j]).left(30))
                               .arg(both.width()).arg(both.height())});
        }
    }
}

// Whether each of the frame's four lines is drawn: every edge has, in its outer two device
// pixels, a line of the top line's colour along most of its length.
inline QString missing_frame_lines(const QAbstractScrollArea* area) {
    if (area->frameWidth() <= 0 || area->width() < 8 || area->height() < 8) return {};
    const QImage im = const_cast<QAbstractScrollArea*>(area)->grab().toImage();
    const int w = im.width(), h = im.height();
    const QColor line = im.pixelColor(w / 2, 0);
    const auto near = [&line](const QColor& c) {
        return std::abs(c.red() - line.red()) + std::abs(c.green() - line.green()) +
                   std::abs(c.blue() - line.blue()) <= 72;
    };
    const auto drawn = [&](bool across, int at) {
        const int length = across ? w : h;
        int hits = 0, all = 0;
        for (int i = length / 5; i < length * 4 / 5; ++i, ++all)
            hits += near(across ? im.pixelColor(i, at) : im.pixelColor(at, i));
        return all > 0 && hits * 5 >= all * 4;
    };
    QStringList missing;
    if (!drawn(true, 0) && !drawn(true, 1)) missing << QStringLiteral("top");
    if (!drawn(true, h - 1) && !drawn(true, h - 2)) missing << QStringLiteral("bottom");
    if (!drawn(false, 0) && !drawn(false, 1)) missing << QStringLiteral("left");
    if (!drawn(false, w - 1) && !drawn(false, w - 2)) missing << QStringLiteral("right");
    return missing.join(QStringLiteral(", "));
}

inline void check_frame(const QAbstractScrollArea* area, std::vector<LayoutProblem>& out,
                        const QWidget* window) {
    if (const QString missing = missing_frame_lines(area); !missing.isEmpty())
        out.push_back({name_of(area), {}, QRect(area->mapTo(window, QPoint(0, 0)), area->size()),
                       QStringLiteral("frame drawn without its %1 line at scale %2")
                           .arg(missing)
                           .arg(area->devicePixelRatioF())});
}

// The dialog bodies and frames of the window, and the texts drawn over each other.
inline void check_bodies_frames_and_overlaps(const QWidget* window,
                                             std::vector<LayoutProblem>& out) {
    std::vector<const QWidget*> texts;
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window->window()) continue;
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
            check_dialog_body(area, out, window);
            check_frame(area, out, window);
        }
        if ((qobject_cast<const QLabel*>(w) && !qobject_cast<const QLabel*>(w)->text().isEmpty()) ||
            (qobject_cast<const QAbstractButton*>(w) &&
             !qobject_cast<const QAbstractButton*>(w)->text().isEmpty()))
            texts.push_back(w);
    }
    check_overlaps(texts, window, out);
}

inline bool is_rich(const QLabel* l) {
    return l->textFormat() == Qt::RichText ||
           (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
}

// The room a label draws its text in, as QLabel lays it out.
inline QRect label_room(const QLabel* l) {
    const int m = l->margin();
    QRect r = l->contentsRect().adjusted(m, m, -m, -m);
    int indent = l->indent();
    if (indent < 0) indent = l->frameWidth() > 0 ? l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    if (indent > 0) {
        const Qt::Alignment a = l->alignment();
        if (a & Qt::AlignLeft) r.setLeft(r.left() + indent);
        if (a & Qt::AlignRight) r.setRight(r.right() - indent);
        if (a & Qt::AlignTop) r.setTop(r.top() + indent);
        if (a & Qt::AlignBottom) r.setBottom(r.bottom() - indent);
    }
    return r;
}

// The size the label's text needs, as the label lays it out: on one line (or its own lines)
// when it does not wrap, in lines of `width` when it does. A label lays its text out in a text
// document; a wrap label and a giving label that elides draw their text themselves.
inline QSize text_needs(const QLabel* l, const QString& text, int width, bool wraps) {
    if (auto* w = dynamic_cast<const ui::WrapLabel*>(l); w && wraps && !is_rich(l))
        return w->text_size(width);
    if (auto* g = qobject_cast<const ui::GiveWayLabel*>(l); g && g->is_elided()) {
        const QFontMetrics fm = l->fontMetrics();
        return {fm.horizontalAdvance(text), fm.height()};
    }
    QTextDocument doc;
    doc.setDefaultFont(l->font());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(wraps ? QTextOption::WordWrap : QTextOption::ManualWrap);
    doc.setDefaultTextOption(option);
    if (is_rich(l))
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    doc.setTextWidth(wraps ? width : -1);
    // The widest line the layout could not break, and the height of all lines.
    return {static_cast<int>(std::ceil(doc.idealWidth())),
            static_cast<int>(std::ceil(doc.size().height()))};
}

inline void check_label(const QLabel* l, std::vector<LayoutProblem>& out,
                        const LayoutProblem& base) {
    if (l->text().isEmpty()) return;
    const bool wraps = l->wordWrap();
    QString drawn = l->text();
    QRect room = label_room(l);
    if (auto* g = qobject_cast<const ui::GiveWayLabel*>(l); g && g->is_elided()) {
        drawn = g->shown_text();  // drawn in its contents, without an indent
        const int m = l->margin();
        room = l->contentsRect().adjusted(m, m, -m, -m);
    }
    const QSize needs = text_needs(l, drawn, room.width(), wraps);
    // A text document lays out in fractions of a pixel: one pixel is rounding, not a cut.
    const bool own_drawing =
        (dynamic_cast<const ui::WrapLabel*>(l) && wraps && !is_rich(l)) ||
        (qobject_cast<const ui::GiveWayLabel*>(l) && drawn != l->text());
    const int slack = own_drawing ? 0 : 1;
    auto add = [&](const char* reason) {
        LayoutProblem p = base;
        p.reason = QString::fromLatin1(reason) +
                   QStringLiteral(" (needs %1×%2, has %3×%4)")
                       .arg(needs.width()).arg(needs.height()).arg(room.width()).arg(room.height());
        out.push_back(p);
    };
    if (needs.width() > room.width() + slack) add("text wider than label");
    if (needs.height() > room.height() + slack)
        add(wraps ? "wrapped text taller than label" : "text taller than label");
}

// A push button, check box or radio button whose text does not fit the room its style gives it.
inline void check_button(const QAbstractButton* b, std::vector<LayoutProblem>& out,
                         const LayoutProblem& base) {
    QString text = b->text();
    if (text.isEmpty() || !b->icon().isNull()) return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = text;
    QStyle::SubElement room_of;
    if (qobject_cast<const QPushButton*>(b))
        room_of = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(b))
        room_of = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        room_of = QStyle::SE_RadioButtonContents;
    else
        return;
    const QRect room = b->style()->subElementRect(room_of, &opt, b);
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const int needs = b->fontMetrics().horizontalAdvance(text);
    if (needs > room.width()) {
        LayoutProblem p = base;
        p.reason = QStringLiteral("text wider than button (needs %1, has %2)").arg(needs).arg(room.width());
        out.push_back(p);
    }
}


// The text's rect inside a label, as its alignment places it; a button's whole rect; cut to
// what the holders up to the window show.
inline QRect drawn_rect(const QWidget* w, const QWidget* window) {
    QRect r = w->rect();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        QRect room = label_room(l);
        QString drawn = l->text();
        if (auto* g = qobject_cast<const ui::GiveWayLabel*>(l); g && g->is_elided())
            drawn = g->shown_text();
        const QSize needs = text_needs(l, drawn, room.width(), l->wordWrap());
        r = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                needs.boundedTo(room.size()), room);
    }
    r.translate(w->mapTo(window, QPoint(0, 0)));
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        if (p == window || p->isWindow()) break;
    }
    return r;
}

}  // namespace layout_detail

// ---------------------------------------------------------------- tables and lists
namespace layout_detail {

inline const QHeaderView* header_of(const QAbstractItemView* v) {
    if (auto* t = qobject_cast<const QTreeView*>(v)) return t->header();
    if (auto* t = qobject_cast<const QTableView*>(v)) return t->horizontalHeader();
    return nullptr;
}

// The tooltip a user sees resting the pointer on the cell; empty when none shows.
inline QString tooltip_of_cell(const QAbstractItemView* view, const QModelIndex& index) {
    // No tip left over from a cell before: the tip label goes, and a new one is made.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel")) delete w;
    QWidget* vp = view->viewport();
    const QPoint at = view->visualRect(index).center();
    QHelpEvent e(QEvent::ToolTip, at, vp->mapToGlobal(at));
    QApplication::sendEvent(vp, &e);
    const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return tip;
}

// The width the cell's text needs with its margins, as its delegate measures it.
inline int cell_needs(const QAbstractItemView* view, const QModelIndex& index) {
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.font = view->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.widget = view;
    opt.rect = view->visualRect(index);
    opt.textElideMode = view->textElideMode();
    const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
    return view->itemDelegateForIndex(index)->sizeHint(opt, index).width();
}

inline void check_item_view(const QAbstractItemView* view, const QWidget* window,
                            std::vector<LayoutProblem>& out) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    const QWidget* vp = view->viewport();
    const QScrollBar* hbar = view->horizontalScrollBar();
    const bool scrolls_sideways = hbar && hbar->isVisibleTo(view) && hbar->maximum() > hbar->minimum();
    const QHeaderView* header = header_of(view);
    const bool headed = header && header->isVisibleTo(view);
    const QString name = name_of(view);
    const QPoint origin = vp->mapTo(window, QPoint(0, 0));
    auto add = [&](const QString& where, const QString& text, const QRect& r, const QString& reason) {
        out.push_back({name + where, text, r.translated(origin), reason});
    };
    std::vector<int> columns;
    if (header) {
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c)) columns.push_back(c);
    } else if (auto* l = qobject_cast<const QListView*>(view)) {
        columns.push_back(l->modelColumn());
    }
    if (header) {
        for (int c : columns) {
            const QString heading = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            const int at = header->sectionViewportPosition(c);
            const QRect r(at, -header->height(), header->sectionSize(c), header->height());
            if (!scrolls_sideways && at + header->sectionSize(c) > vp->width())
                add(QStringLiteral(" column %1").arg(c), heading, r,
                    QStringLiteral("column outside the view's reach (ends at %1, view is %2 wide)")
                        .arg(at + header->sectionSize(c)).arg(vp->width()));
            if (headed && !heading.isEmpty() && header->sectionSizeHint(c) > header->sectionSize(c))
                add(QStringLiteral(" heading %1").arg(c), heading, r,
                    QStringLiteral("heading wider than its column (needs %1, has %2)")
                        .arg(header->sectionSizeHint(c)).arg(header->sectionSize(c)));
        }
    }
    // The rows in view, each cell of every column.
    const QModelIndex root = view->rootIndex();
    QAbstractItemView* v = const_cast<QAbstractItemView*>(view);
    const int hwas = hbar ? hbar->value() : 0;
    const int vwas = view->verticalScrollBar() ? view->verticalScrollBar()->value() : 0;
    for (int row = 0, n = model->rowCount(root); row < n; ++row) {
        const QRect first = view->visualRect(model->index(row, columns.empty() ? 0 : columns[0], root));
        if (first.bottom() < 0) continue;
        if (first.top() >= vp->height()) break;
        for (int c : columns) {
            const QModelIndex index = model->index(row, c, root);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            QRect r = view->visualRect(index);
            // A list's row is as wide as its text: it shows what the view reaches of it.
            int has = r.width();
            if (!header && !scrolls_sideways) has = std::min(r.right(), vp->width() - 1) - r.left() + 1;
            const int needs = cell_needs(view, index);
            if (needs <= has) continue;
            const QString where = QStringLiteral(" cell %1,%2").arg(row).arg(c);
            const QString sizes = QStringLiteral(" (needs %1, has %2)").arg(needs).arg(has);
            if (ui::is_fixed_form(text)) {
                add(where, text, r, QStringLiteral("fixed-form value cut") + sizes);
                continue;
            }
            // A cell scrolled out of view is brought in to rest the pointer on it.
            if (!vp->rect().contains(r.center())) {
                v->scrollTo(index);
                r = view->visualRect(index);
            }
            if (tooltip_of_cell(view, index).isEmpty())
                add(where, text, r, QStringLiteral("cell cut without a tooltip") + sizes);
        }
    }
    if (hbar && hbar->value() != hwas) v->horizontalScrollBar()->setValue(hwas);
    if (view->verticalScrollBar() && view->verticalScrollBar()->value() != vwas)
        v->verticalScrollBar()->setValue(vwas);
}

}  // namespace layout_detail

// Every visible table and list of the window (not those of pop-ups or other windows).
inline void check_item_views(const QWidget* window, std::vector<LayoutProblem>& out) {
    for (const QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (qobject_cast<const QHeaderView*>(view) || !view->isVisibleTo(window)) continue;
        if (view->window() != window->window()) continue;
        layout_detail::check_item_view(view, window, out);
    }
}

// Walks every visible QLabel, QAbstractButton, QLineEdit, QComboBox, QTextEdit/QPlainTextEdit in a shown window.
// `window` may also be one screen inside a window: then only what it holds is walked, and
// geometries are in its coordinates.
inline std::vector<LayoutProblem> check_layout(const QWidget* window) {
    using namespace layout_detail;
    std::vector<LayoutProblem> out;
    if (!window) return out;
    check_bodies_frames_and_overlaps(window, out);
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!walked(w) || !w->isVisibleTo(window)) continue;
        // A dialog or pop-up held by the window is a window of its own: check it on its own.
        if (w->window() != window->window()) continue;
        LayoutProblem base{name_of(w), text_of(w), QRect(w->mapTo(window, QPoint(0, 0)), w->size()),
                           QString()};
        if (const QString why = outside_reason(w, window); !why.isEmpty()) {
            LayoutProblem p = base;
            p.reason = why;
            out.push_back(p);
        }
        if (auto* l = qobject_cast<const QLabel*>(w))
            check_label(l, out, base);
        else if (auto* b = qobject_cast<const QAbstractButton*>(w))
            check_button(b, out, base);
    }
    check_item_views(window, out);
    return out;
}

// One line per problem, for test failure messages.
inline QString describe_problems(const std::vector<LayoutProblem>& problems) {
    QStringList lines;
    for (const LayoutProblem& p : problems) {
        QString text = p.text;
        text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
        if (text.size() > 60) text = text.left(57) + QStringLiteral("...");
        lines << QStringLiteral("%1 \"%2\" at %3,%4 %5×%6: %7")
                     .arg(p.widget, text)
                     .arg(p.geometry.x()).arg(p.geometry.y())
                     .arg(p.geometry.width()).arg(p.geometry.height())
                     .arg(p.reason);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace varrow::test
