#include "ui/shell/capture_mode.h"

#include <algorithm>

namespace varrow::ui {

QStringList list_routes() {
    QStringList names = {
        "role_select",
        "legal_role_select",
        "sales_home",
        "sales_home_filtered",
        "sales_home_ringi_tab",
        "legal_home",
        "approver_home",
        "approver_home_filtered",
        "auditor_home",
        "auditor_home_crosstab",
        "case_detail_sales_waiting",
        "case_detail_sales_returned",
        "case_detail_sales_completed",
        "case_detail_sales_resubmit_nochange",
        "case_detail_in_review",
        "case_detail_legal_received",
        "case_detail_legal_in_review",
        "case_detail_legal_return_form",
        "case_detail_legal_revision_type",
        "case_detail_manager_review",
        "case_detail_approver_pending",
        "case_detail_approver_conditional",
        "case_detail_approver_reject",
        "audit_detail",
        "new_request",
        "settings",
    };
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace varrow::ui
