#pragma once
// The legal home (legal staff and the legal manager) and the approver home.
#include <memory>

#include "ui/home/card_home_frame.h"
#include "ui/home/home_models.h"

namespace varrow::ui {

class HomeLegalFrame : public CardHomeFrame {
    Q_OBJECT
  public:
    HomeLegalFrame(QWidget* parent, App& app);
    void refresh() override;
    const HomeLegalModel& model() const { return *model_; }

  private:
    // The model is made before the base, which keeps a reference to its selection.
    HomeLegalFrame(QWidget* parent, App& app, std::unique_ptr<HomeLegalModel> model);
    std::unique_ptr<HomeLegalModel> model_;
};

class HomeApproverFrame : public CardHomeFrame {
    Q_OBJECT
  public:
    HomeApproverFrame(QWidget* parent, App& app);
    void refresh() override;

  private:
    HomeApproverFrame(QWidget* parent, App& app, std::unique_ptr<HomeApproverModel> model);
    std::unique_ptr<HomeApproverModel> model_;
};

}  // namespace varrow::ui
