#pragma once
// The risk card: a case's stored gateway result drawn as a card, where the sales side declares
// improvement checks done (with a comment and an evidence file) and legal staff give their
// verdicts. The case screens embed it or open it in a window of its own.
#include <QFrame>
#include <QString>
#include <QWidget>
#include <memory>

#include "engine/layer1_intake/apps/risk_card_service.h"
#include "ui/risk/risk_card_model.h"
#include "util/json_text.h"

class QLabel;
class QVBoxLayout;

namespace varrow::ui::risk {

using engine::GatewaySummary;
using engine::parse_gateway_result;

class RiskCardFrame : public QFrame {
    Q_OBJECT
  public:
    RiskCardFrame(std::unique_ptr<RiskCardModel> model, QWidget* parent);
    ~RiskCardFrame() override;
    RiskCardModel& model() { return *model_; }

  private:
    struct Parts;
    void build();
    void build_check(QVBoxLayout* into, int i);
    void refresh();

    std::unique_ptr<RiskCardModel> model_;
    std::unique_ptr<Parts> parts_;
};

// Builds the card into `parent` (filling it) and returns its frame; nullptr, with nothing built,
// when gw_data is not a non-empty map. `role` is the case screen's role: `legal` and
// `legal_manager` get the verdict controls, every other role the sales save.
RiskCardFrame* build_rich_card(QWidget* parent, const util::Json& gw_data,
                               const QString& case_id = QString(),
                               const QString& role = QStringLiteral("legal"),
                               RiskCardModel::Callback on_legal_action = {},
                               RiskCardModel::Callback on_action_saved = {});

// A 640 x 720 window over `master` holding the card in a scrolling area, or a notice when the
// result cannot be shown. The window deletes itself when closed.
class RiskCardWindow : public QWidget {
    Q_OBJECT
  public:
    RiskCardWindow(QWidget* master, const util::Json& gw_data, const QString& title,
                   const QString& case_id, const QString& role);
    RiskCardFrame* card() const { return card_; }

  private:
    RiskCardFrame* card_ = nullptr;
};

RiskCardWindow* open_gateway_card_toplevel(QWidget* master, const util::Json& gw_data,
                                           const QString& title = text::WINDOW_TITLE,
                                           const QString& case_id = QString(),
                                           const QString& role = QStringLiteral("legal"));

}  // namespace varrow::ui::risk
