#pragma once
// The requester home's rules without widgets: its cards and counts, the approval-document
// states and the rows of the "稟議対応が必要" tab.
#include <QMap>
#include <optional>
#include <vector>

#include "engine/decision_memo/service.h"
#include "ui/home/card_selection_model.h"
#include "ui/home/inline_list_model.h"

namespace varrow::ui {

struct RingiState {
    QString level;  // none, stale, draft, ok
    QString state_label;
    QString action_label;
    std::optional<QString> colour;
};

class HomeRequesterModel {
  public:
    HomeRequesterModel();

    static std::vector<CardSpec> card_specs();
    CardSelectionModel& selection() { return selection_; }
    const CardSelectionModel& selection() const { return selection_; }

    // my_step_count: the embedded list's user-assigned steps, or none when that query failed.
    static QMap<QString, int> read_counts(const ListContext& ctx, std::optional<int> my_step_count);

    static QString reason_short(const QString& reason);
    static RingiState _classify_ringi_state(const std::optional<engine::LatestMemo>& memo);
    static QString ringi_tab_text(int listed);
    static const std::vector<ColumnSpec>& ringi_columns();

    // The rows of tab 2; throws when the requests cannot be read. A failed memo read counts
    // every request not yet read as having no memo.
    static std::vector<CaseRow> ringi_rows(const ListContext& ctx);

  private:
    CardSelectionModel selection_;
};

}  // namespace varrow::ui
