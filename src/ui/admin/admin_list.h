#pragma once
// The column lists of the administrator's tabs: headings and widths, a height of a given number
// of rows, one row selectable at a time, and rows that carry their key.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace varrow::ui {

struct ListColumn {
    QString heading;
    int width = 100;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

// min_width: no column can be narrowed below it.
QTreeWidget* make_admin_list(QWidget* parent, const QString& object_name,
                             const std::vector<ListColumn>& columns, int rows_high, int min_width);

// Appends a row of texts (set as plain text) with its key.
QTreeWidgetItem* add_admin_row(QTreeWidget* list, const QStringList& cells, const QVariant& key);

// The cells of every row, joined by "|", for tests and logs.
QStringList admin_list_texts(const QTreeWidget* list);

}  // namespace varrow::ui
