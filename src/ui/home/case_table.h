#pragma once
// The case lists' table: a model that holds whole rows (not one item per cell) and draws each
// row in the colours of its tags, and the home table style the homes share.
#include <QAbstractTableModel>
#include <QBrush>
#include <optional>
#include <vector>

#include "ui/home/inline_list_model.h"

class QTableView;
class QWidget;

namespace varrow::ui {

class CaseTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int RequestIdRole = Qt::UserRole + 1;
    static constexpr int TagsRole = Qt::UserRole + 2;

    CaseTableModel(std::vector<ColumnSpec> columns, QObject* parent = nullptr);

    void set_rows(std::vector<CaseRow> rows);
    const std::vector<CaseRow>& rows() const { return rows_; }
    const std::vector<ColumnSpec>& columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    // A row's colours, worked out from its tags when the row is first painted and kept, so a
    // repaint neither re-reads the tags nor re-parses the colour names of each cell.
    struct RowBrushes {
        QBrush foreground;
        QBrush background;
    };
    const RowBrushes& brushes(size_t row) const;

    std::vector<ColumnSpec> columns_;
    std::vector<CaseRow> rows_;
    mutable std::vector<std::optional<RowBrushes>> brushes_;
};

// A table view over the model with the column widths; styled as the homes' tables when
// home_style is set, else with the toolkit's default look.
QTableView* make_case_table(QWidget* parent, CaseTableModel* model, bool home_style);
// The homes' table look: headings only, one row at a time, the theme's colours and fonts.
void apply_home_table_style(QTableView* view);

}  // namespace varrow::ui
