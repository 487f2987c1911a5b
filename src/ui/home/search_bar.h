#pragma once
// The search bar of the case lists: title, counterparty, status, and the folding row of the
// creation dates. Enter, "検索" and a status choice ask for a search; "クリア" empties the texts
// and asks for one; the toggle folds the date row, which keeps applying while folded.
#include <QWidget>
#include <functional>

#include "ui/home/inline_list_model.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace varrow::ui {

class SearchBar : public QWidget {
    Q_OBJECT
  public:
    // muted_labels: the captions in the muted font and colour (the auditor's home).
    SearchBar(QWidget* parent, int side_margin, bool muted_labels, std::function<void()> on_search);

    ListSearch search() const;
    bool date_row_shown() const;
    void clear();
    void toggle_date_row();

  private:
    std::function<void()> on_search_;
    QLineEdit* title_ = nullptr;
    QLineEdit* counterparty_ = nullptr;
    QComboBox* status_ = nullptr;
    QLineEdit* date_from_ = nullptr;
    QLineEdit* date_to_ = nullptr;
    QWidget* date_row_ = nullptr;
    QPushButton* toggle_ = nullptr;
};

}  // namespace varrow::ui
