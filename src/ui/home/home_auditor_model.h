#pragma once
// The auditor home's rules without widgets: its cards and filter keys, the search, the rows of
// the audit list with their colours, and the cross-tabulation rows.
#include <QString>
#include <vector>

#include "audit/audit_service.h"
#include "ui/home/card_selection_model.h"
#include "ui/home/inline_list_model.h"

namespace varrow::ui {

struct DropChoice {
    QString label;
    QString key;
};

class HomeAuditorModel {
  public:
    HomeAuditorModel();

    static std::vector<CardSpec> card_specs();
    static const std::vector<DropChoice>& drop_choices();
    static const std::vector<ColumnSpec>& columns();
    // The cross-tab columns; label_heading is "部門", "契約種別" or "申請者".
    static std::vector<ColumnSpec> cross_columns(const QString& label_heading);

    CardSelectionModel& selection() { return selection_; }
    const CardSelectionModel& selection() const { return selection_; }
    const QString& filter_key() const { return filter_key_; }
    const QString& list_title() const { return list_title_; }
    const QString& drop_choice() const { return drop_choice_; }

    // Card click; false when nothing changes.
    bool click_card(const QString& key);
    void clear_filter();
    void choose(const QString& drop_label);

    static bool passes(const QString& filter_key, const audit::AuditCaseInfo& info);
    static bool _eval_search_match(const audit::AuditCaseInfo& info, const SearchCriteria& c);
    // The loaded cases that pass the filter and the search, in their order.
    std::vector<CaseRow> rows(const std::vector<audit::AuditCaseInfo>& cases,
                              const ListSearch& search) const;
    static CaseRow row_of(const audit::AuditCaseInfo& info);
    static std::vector<CaseRow> cross_rows(const std::vector<audit::CrossTabRow>& rows);
    static QMap<QString, int> card_counts(const audit::AuditSummaryCounts& c);

  private:
    CardSelectionModel selection_;
    QString filter_key_ = filters::ALL;
    QString list_title_ = QStringLiteral("全案件");
    QString drop_choice_ = QStringLiteral("すべて");
};

}  // namespace varrow::ui
