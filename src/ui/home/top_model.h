#pragma once
// The all-cases list's rules: its filter buttons, the cases each filter value lists and the
// row of a case (the embedded list's row without workflow cells, flag and stripes).
#include <QString>
#include <vector>

#include "ui/home/inline_list_model.h"

namespace varrow::ui {

struct FilterButton {
    QString label;
    QString value;
};

class TopModel {
  public:
    static const std::vector<ColumnSpec>& columns();
    // "すべて", "進行中", "自分の依頼", then one button per status.
    static std::vector<FilterButton> buttons();
    // Throws when the cases cannot be read.
    static std::vector<intake::Request> cases_for_filter(const ListContext& ctx,
                                                         const QString& filter);
    static std::vector<CaseRow> build_rows(const intake::AppConfig& cfg,
                                           const std::vector<intake::Request>& cases,
                                           const QDate& today = QDate::currentDate());
};

}  // namespace varrow::ui
