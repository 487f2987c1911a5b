#pragma once
// The case table the homes embed under their cards, with its search bar. The host hands it a
// filter value; the list reads, narrows and draws the cases, tells the host after each refresh
// and opens a case on a double click.
#include <QWidget>
#include <functional>

#include "ui/home/inline_list_model.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace varrow::ui {

class App;
class CaseTableModel;
class SearchBar;

class InlineRequestList : public QWidget {
    Q_OBJECT
  public:
    InlineRequestList(QWidget* parent, App& app);

    // The sort key is accepted and changes nothing: rows keep the query's order.
    void refresh(const QString& filter_value = filters::ALL, const QString& sort_key = QString());
    // The same with the caller's context, whose connection the reads then share.
    void refresh_in(const ListContext& ctx, const QString& filter_value);
    // What the list reads of the main window, without a connection.
    ListContext context() const;
    int get_count() const;
    void set_on_refresh(std::function<void()> callback);
    std::vector<intake::Request> _filter_user_assigned_workflow_steps() const;

    const QString& last_filter() const { return last_filter_; }
    ListSearch search() const;
    bool date_row_shown() const;
    QTableView* table() const { return table_; }
    CaseTableModel* model() const { return model_; }
    // The double click's action on the selected row.
    void open_selected();

  private:
    App& app_;
    QString last_filter_ = filters::ALL;
    std::function<void()> on_refresh_;
    CaseTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    SearchBar* search_bar_ = nullptr;
};

}  // namespace varrow::ui
