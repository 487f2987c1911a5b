/*
 * Builds the column lists and writes and reads their rows. Alignment belongs to each item in a
 * QTreeWidget, so make_admin_list() stores the column alignments on the widget as a dynamic
 * property and add_admin_row() applies them to each row it appends. The row key sits in column 0
 * under Qt::UserRole, where selection handlers look it up.
 */
#include "ui/admin/admin_list.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>

#include "ui/shell/cell_text.h"

namespace varrow::ui {

QTreeWidget* make_admin_list(QWidget* parent, const QString& object_name,
                             const std::vector<ListColumn>& columns, int rows_high,
                             int min_width) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(object_name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    show_cells_whole(list);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList headings;
    for (const auto& c : columns) headings << c.heading;
    list->setHeaderLabels(headings);
    list->header()->setMinimumSectionSize(min_width);
    // The last column takes the spare width, so its given width is no upper limit.
    list->header()->setStretchLastSection(true);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        list->setColumnWidth(i, columns[i].width);
        list->headerItem()->setTextAlignment(i, columns[i].align);
    }
    list->setProperty("admin_aligns", [&] {
        QVariantList aligns;
        for (const auto& c : columns) aligns << static_cast<int>(c.align);
        return aligns;
    }());
    const int row_h = list->fontMetrics().height() + 6;
    // The rows asked for where the window has room; the list grows into the space it gets and
    // never shrinks below a third of them, so every tab fits the default window.
    list->setMinimumHeight(row_h * std::max(3, rows_high / 3) + list->header()->sizeHint().height() + 4);
    return list;
}

QTreeWidgetItem* add_admin_row(QTreeWidget* list, const QStringList& cells, const QVariant& key) {
    auto* item = new QTreeWidgetItem(list, cells);
    item->setData(0, Qt::UserRole, key);
    const QVariantList aligns = list->property("admin_aligns").toList();
    // Bounded by both sizes, so a row with fewer cells than columns is accepted.
    for (int i = 0; i < aligns.size() && i < cells.size(); ++i)
        item->setTextAlignment(i, static_cast<Qt::Alignment>(aligns[i].toInt()));
    return item;
}

QStringList admin_list_texts(const QTreeWidget* list) {
    QStringList out;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        QStringList cells;
        // Runs over the list's columns, not the item's cells, so a short row gives empty texts and
        // keeps its separators.
        for (int c = 0; c < list->columnCount(); ++c) cells << item->text(c);
        out << cells.join(QStringLiteral("|"));
    }
    return out;
}

}  // namespace varrow::ui
