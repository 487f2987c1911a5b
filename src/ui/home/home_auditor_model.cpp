/*
 * Keeps the auditor home's filter state and turns audit cases into coloured list rows. A card
 * click or a drop-down choice is reduced to one filter key; rows() keeps the cases that pass that
 * key and the search, and row_of() formats each of them. click_card(), choose() and clear_filter()
 * set key, list title and drop-down label together, so that the three describe the same filter.
 * The cross-table and card-count functions are static: they work from ready-made totals and ignore
 * the current filter.
 */
#include "ui/home/home_auditor_model.h"

#include "ui/shell/theme.h"

namespace varrow::ui {

using audit::AuditCaseInfo;
using intake::Status;
namespace th = theme;

HomeAuditorModel::HomeAuditorModel()
    : selection_(card_specs(), std::nullopt, filters::ALL, QStringLiteral("全案件")) {}

// The fifth value of each entry is the filter key, which passes() compares as literal text, so a
// key changed here has to change there too. The first value names the card and has to match a key
// that card_counts() fills in.
std::vector<CardSpec> HomeAuditorModel::card_specs() {
    return {
        {"total", "監査対象", th::CLR_STATUS_NEUTRAL_BG, th::CLR_STATUS_NEUTRAL, "__ALL__", "全案件"},
        {"legal_unconfirmed", "法務未確認", th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN,
         "__AUDIT_LEGAL_UNCONFIRMED__", "法務未確認案件（営業対応済）"},
        {"exception", "例外進行", th::CLR_STATUS_DANGER_BG, th::CLR_STATUS_DANGER,
         "__AUDIT_EXCEPTION__", "例外進行案件"},
        {"stale", "staleあり", th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN, "__AUDIT_STALE__",
         "stale決裁資料あり"},
        {"warning", "warningあり", th::CLR_STATUS_WARN_BG, th::CLR_STATUS_WARN, "__AUDIT_WARNING__",
         "warningあり案件"},
        {"conditional", "条件付承認", th::CLR_STATUS_INFO_BG, th::CLR_STATUS_INFO,
         "__AUDIT_CONDITIONAL__", "条件付承認案件"},
        {"long_stay", "長期滞留", th::CLR_STATUS_DANGER_BG, th::CLR_STATUS_DANGER,
         "__AUDIT_LONG_STAY__", "長期滞留案件"},
    };
}

// choose() finds an entry by its label, so labels must stay unique; with a duplicate, the later
// entry's key would win. The static vector is built once, which keeps the returned reference
// valid.
const std::vector<DropChoice>& HomeAuditorModel::drop_choices() {
    static const std::vector<DropChoice> choices = {
        {"すべて", "__ALL__"},
        {"完了案件のみ", "__AUDIT_COMPLETED__"},
        {"未完了案件のみ", "__AUDIT_ACTIVE__"},
        {"warningあり", "__AUDIT_WARNING__"},
        {"stale決裁資料あり", "__AUDIT_STALE__"},
        {"条件付承認あり", "__AUDIT_CONDITIONAL__"},
        {"差戻しあり", "__AUDIT_RETURNED__"},
        {"長期滞留", "__AUDIT_LONG_STAY__"},
    };
    return choices;
}

// Cells are matched to columns by position: row_of() fills twelve values in exactly this order, so
// a column added or moved here needs the same change there.
const std::vector<ColumnSpec>& HomeAuditorModel::columns() {
    static const std::vector<ColumnSpec> cols = {
        {"lamp", "●", 30, 30, true, false},
        {"request_id", "案件ID", 120, 100, false, false, true},
        {"title", "案件名", 220, 160, false, true},
        {"type", "契約種別", 150, 120, false, true},
        {"dept", "部門", 100, 80, false, true},
        {"status", "ステータス", 110, 100, false, false},
        {"decision", "決裁結果", 90, 80, false, false},
        {"action_status", "対応状況", 110, 100, true, false},
        {"warnings", "warn", 50, 40, true, false},
        {"flags", "監査フラグ", 170, 130, false, true},
        {"audit_status", "監査状態", 90, 80, true, false},
        {"updated", "最終更新", 90, 80, false, false},
    };
    return cols;
}

// Returned by value because the first heading varies by call. The seven columns follow the order
// of the values in cross_rows().
std::vector<ColumnSpec> HomeAuditorModel::cross_columns(const QString& label_heading) {
    return {
        {"label", label_heading, 140, 30, false, false},
        {"total", "案件数", 60, 30, true, false},
        {"warning", "warning", 70, 30, true, false},
        {"exception", "例外", 60, 30, true, false},
        {"conditional", "条件付", 60, 30, true, false},
        {"long_stay", "長期滞留", 70, 30, true, false},
        {"completed", "完了", 60, 30, true, false},
    };
}

bool HomeAuditorModel::click_card(const QString& key) {
    // A second click on the selected card works as a toggle: it goes back to the unfiltered list
    // and counts as a change.
    if (selection_.selected() == key) {
        clear_filter();
        return true;
    }
    // A click the selection refuses leaves filter key, title and drop-down label as they were.
    if (!selection_.click(key)) return false;
    filter_key_ = selection_.filter();
    list_title_ = selection_.list_title();
    // Card and drop-down replace each other rather than combine, so the drop-down returns to its
    // neutral label.
    drop_choice_ = QStringLiteral("すべて");
    return true;
}

void HomeAuditorModel::clear_filter() {
    selection_.reset();
    filter_key_ = filters::ALL;
    list_title_ = QStringLiteral("全案件");
    drop_choice_ = QStringLiteral("すべて");
}

void HomeAuditorModel::choose(const QString& drop_label) {
    selection_.reset();
    drop_choice_ = drop_label;
    // Set before the search so that a label missing from the table leaves the list unfiltered
    // instead of keeping the previous key. For example, "差戻しあり" ends with "__AUDIT_RETURNED__" and
    // the title "案件一覧 · 差戻しあり".
    filter_key_ = filters::ALL;
    for (const DropChoice& c : drop_choices())
        if (c.label == drop_label) filter_key_ = c.key;
    list_title_ = QStringLiteral("案件一覧 · ") + drop_label;
}

bool HomeAuditorModel::passes(const QString& key, const AuditCaseInfo& info) {
    if (key == "__AUDIT_WARNING__") return info.warning_count > 0;
    if (key == "__AUDIT_EXCEPTION__") return info.has_exception;
    if (key == "__AUDIT_CONDITIONAL__") return info.flags.contains(audit::FLAG_CONDITIONAL);
    if (key == "__AUDIT_STALE__") return info.flags.contains(audit::FLAG_MEMO_STALE);
    if (key == "__AUDIT_LONG_STAY__") return info.flags.contains(audit::FLAG_LONG_STAY);
    // Here "unconfirmed" covers only the cases that sales has declared handled; those with no
    // action yet do not pass.
    if (key == "__AUDIT_LEGAL_UNCONFIRMED__")
        return info.action_status == audit::ACTION_SALES_DECLARED;
    if (key == "__AUDIT_RETURNED__") return info.flags.contains(audit::FLAG_RETURNED);
    // This key and the next one split the cases in two: each case passes exactly one of them.
    if (key == "__AUDIT_COMPLETED__") return info.request.status == Status::COMPLETED;
    if (key == "__AUDIT_ACTIVE__") return info.request.status != Status::COMPLETED;
    // "__ALL__" has no branch above and ends here, as would a misspelt key, which therefore shows
    // every case rather than none.
    return true;
}

// Only the request is handed to the search, so words that appear just in the audit fields, such as
// the flags, give no match.
bool HomeAuditorModel::_eval_search_match(const AuditCaseInfo& info, const SearchCriteria& c) {
    return c.empty() || c.matches(info.request);
}

CaseRow HomeAuditorModel::row_of(const AuditCaseInfo& info) {
    const intake::Request& r = info.request;
    CaseRow row;
    row.request_id = r.request_id;
    row.id = r.id;
    // Stays empty for an action status other than the three below, which leaves the cell blank.
    QString action;
    if (info.action_status == audit::ACTION_LEGAL_CONFIRMED) action = QStringLiteral("法務確認済");
    else if (info.action_status == audit::ACTION_SALES_DECLARED) action = QStringLiteral("営業対応済");
    else if (info.action_status == audit::ACTION_NONE) action = QStringLiteral("営業未対応");
    // The order is that of columns(). A warning count of zero is shown as a blank cell, and at
    // most three flags are listed: A, B, C, D become "A / B / C". passes() checks the full flag
    // list, so a case can match on a flag its row does not show.
    row.values = {QStringLiteral("●"),
                  r.request_id,
                  r.title,
                  info.contract_type_label,
                  r.requester_dept,
                  r.display_status(),
                  info.decision_result,
                  action,
                  info.warning_count > 0 ? QString::number(info.warning_count) : QString(),
                  info.flags.mid(0, 3).join(QStringLiteral(" / ")),
                  info.audit_status,
                  info.last_updated};
    // The first match wins, so the order is the ranking: a completed case with two warnings gets
    // the warning colour, and an exception outranks both.
    if (info.has_exception)
        row.foreground = th::CLR_STATUS_DANGER;
    else if (info.warning_count > 0)
        row.foreground = th::CLR_STATUS_WARN;
    else if (r.status == Status::COMPLETED)
        row.foreground = th::CLR_STATUS_NEUTRAL;
    else
        row.foreground = th::CLR_STATUS_OK;
    // The background is chosen separately from the text colour. A case without action, with two
    // warnings and no exception, has warning text on a danger background; when neither condition
    // holds, the background is left unset.
    if (info.action_status == audit::ACTION_SALES_DECLARED)
        row.background = th::CLR_STATUS_WARN_BG;
    else if (info.action_status == audit::ACTION_NONE && info.warning_count > 0)
        row.background = th::CLR_STATUS_DANGER_BG;
    return row;
}

std::vector<CaseRow> HomeAuditorModel::rows(const std::vector<AuditCaseInfo>& cases,
                                            const ListSearch& search) const {
    // Built once before the loop, since the same search applies to every case.
    const SearchCriteria criteria(search);
    std::vector<CaseRow> out;
    out.reserve(cases.size());
    for (const AuditCaseInfo& info : cases)
        if (passes(filter_key_, info) && _eval_search_match(info, criteria))
            out.push_back(row_of(info));
    return out;
}

std::vector<CaseRow> HomeAuditorModel::cross_rows(const std::vector<audit::CrossTabRow>& rows) {
    // Zeros become blanks so that the non-zero cells stand out; the total bypasses this and is
    // printed even when it is 0.
    auto n = [](int v) { return v ? QString::number(v) : QString(); };
    std::vector<CaseRow> out;
    for (const audit::CrossTabRow& r : rows) {
        CaseRow row;
        // A cross-table row stands for a group, not a case, so the group's label takes the place
        // of the request id.
        row.request_id = r.label;
        row.values = {r.label,         QString::number(r.total), n(r.warning), n(r.exception),
                      n(r.conditional), n(r.long_stay),          n(r.completed)};
        if (r.exception > 0)
            row.foreground = th::CLR_STATUS_DANGER;
        else if (r.warning > 0)
            row.foreground = th::CLR_STATUS_WARN;
        else
            row.foreground = th::CLR_TEXT;
        out.push_back(std::move(row));
    }
    return out;
}

// The keys are those of card_specs(); a card without an entry here would have no count to show.
QMap<QString, int> HomeAuditorModel::card_counts(const audit::AuditSummaryCounts& c) {
    return {{"total", c.total},         {"legal_unconfirmed", c.legal_unconfirmed},
            {"exception", c.exception}, {"stale", c.stale},
            {"warning", c.warning},     {"conditional", c.conditional},
            {"long_stay", c.long_stay}};
}

}  // namespace varrow::ui
