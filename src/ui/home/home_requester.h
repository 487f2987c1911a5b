#pragma once
// The requester's home: five cards over a notebook of the embedded case list and the cases
// whose approval document needs work.
#include <memory>

#include "ui/home/card_home_frame.h"
#include "ui/home/home_requester_model.h"

class QTableView;

namespace varrow::ui {

class CaseTableModel;

class HomeRequesterFrame : public CardHomeFrame {
    Q_OBJECT
  public:
    HomeRequesterFrame(QWidget* parent, App& app);
    void refresh() override;
    void click_card(const QString& key) override;

    CaseTableModel* ringi_model() const { return ringi_model_; }
    QTableView* ringi_table() const { return ringi_table_; }
    void open_selected_ringi();

  private:
    HomeRequesterFrame(QWidget* parent, App& app, std::unique_ptr<HomeRequesterModel> model);
    void build_ringi_tab();
    void refresh_ringi_tab(const ListContext& ctx);

    std::unique_ptr<HomeRequesterModel> model_;
    CaseTableModel* ringi_model_ = nullptr;
    QTableView* ringi_table_ = nullptr;
};

}  // namespace varrow::ui
