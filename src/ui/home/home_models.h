#pragma once
// The rules of the legal and approver homes without widgets: their cards, titles and counts.
#include <QMap>
#include <QString>

#include "ui/home/card_selection_model.h"
#include "ui/home/inline_list_model.h"

namespace varrow::ui {

class HomeLegalModel {
  public:
    explicit HomeLegalModel(bool legal_manager);

    static std::vector<CardSpec> card_specs(bool legal_manager);
    // The two rows of cards: keys of the first row, then of the second.
    static const QStringList& first_row();
    QString title() const;
    CardSelectionModel& selection() { return selection_; }
    const CardSelectionModel& selection() const { return selection_; }

    // Every card's count; throws when the counts cannot be read.
    static QMap<QString, int> read_counts(const ListContext& ctx);
    // The legal manager's lmr count: the cases that wait for him.
    static int legal_manager_lmr_count(const ListContext& ctx);

  private:
    bool legal_manager_;
    CardSelectionModel selection_;
};

class HomeApproverModel {
  public:
    HomeApproverModel();

    static std::vector<CardSpec> card_specs();
    CardSelectionModel& selection() { return selection_; }
    const CardSelectionModel& selection() const { return selection_; }

    struct WaitingCounts {
        int intermediate = 0;
        int final = 0;
    };
    static WaitingCounts waiting_counts(const ListContext& ctx);
    // Every card's count; throws when the counts cannot be read.
    static QMap<QString, int> read_counts(const ListContext& ctx);

  private:
    CardSelectionModel selection_;
};

}  // namespace varrow::ui
