/*
 * Supplies a case list with its columns, filter buttons, cases and rows. The value of a button
 * comes back as the filter of cases_for_filter(), whose result build_rows() turns into texts. A
 * row is a plain list of texts, so the cell order in build_rows() and the order in columns() must
 * change together.
 */
#include "ui/home/top_model.h"

#include "intake/repository.h"
#include "intake/strings.h"

namespace varrow::ui {

using intake::Request;
using intake::S;
using intake::Status;

const std::vector<ColumnSpec>& TopModel::columns() {
    static const std::vector<ColumnSpec> cols = {
        {QStringLiteral("lamp"), QStringLiteral("●"), 30, 30, true, true},
        {QStringLiteral("new"), QString(), 40, 30, true, true},
        {QStringLiteral("request_id"), S::TOP_COL_ID, 140, 30, false, true, true},
        {QStringLiteral("title"), S::TOP_COL_TITLE, 200, 30, false, true},
        {QStringLiteral("type"), S::TOP_COL_TYPE, 120, 30, false, true},
        {QStringLiteral("counterparty"), S::TOP_COL_COUNTERPARTY, 120, 30, false, true},
        {QStringLiteral("status"), S::TOP_COL_STATUS, 130, 30, false, true},
        {QStringLiteral("eta"), S::TOP_COL_ETA, 130, 30, false, true},
        {QStringLiteral("requester"), S::TOP_COL_REQUESTER, 80, 30, false, true},
        {QStringLiteral("created"), S::TOP_COL_CREATED, 90, 30, false, true},
    };
    return cols;
}

std::vector<FilterButton> TopModel::buttons() {
    std::vector<FilterButton> out = {{QStringLiteral("すべて"), filters::ALL},
                                     {QStringLiteral("進行中"), filters::ACTIVE},
                                     {QStringLiteral("自分の依頼"), filters::MINE}};
    // The status code itself is the filter value, which basic_cases() understands without further
    // mapping.
    for (const QString& code : Status::ALL) out.push_back({Status::label(code), code});
    return out;
}

std::vector<Request> TopModel::cases_for_filter(const ListContext& ctx, const QString& filter) {
    // An empty vector is an answer and stays empty; only a value basic_cases() does not know falls
    // through to the full list. So "__MINE__" without own cases shows no row, while
    // "__LEGAL_WORK__" lists everything list_all() gives.
    if (auto basic = basic_cases(ctx, filter)) return std::move(*basic);
    return intake::RequestRepo::list_all(*ctx.cfg, ctx.is_legal);
}

std::vector<CaseRow> TopModel::build_rows(const intake::AppConfig& cfg,
                                          const std::vector<Request>& cases, const QDate& today) {
    std::vector<CaseRow> rows;
    rows.reserve(cases.size());
    ContractTypeLabels labels(cfg);
    for (const Request& r : cases) {
        BaseRow b = base_row(labels, r, today);
        // The lamp and unread cells plus the eight texts of the tail make the ten cells that
        // columns() describes.
        b.row.values = QStringList{QStringLiteral("●"), b.unread} + b.tail;
        rows.push_back(std::move(b.row));
    }
    return rows;
}

}  // namespace varrow::ui
