/*
 * Holds the approval route choices, keeps them consistent and stores them together with an audit
 * event. load() copies the stored row and the approver list into the model and ends in sync(),
 * which settles the flow first and then derives the assign mode and the legal manager requirement
 * from it. The setters take a value as given, so sync() has to follow them. save() does not sync;
 * it validates the choices as they stand and refuses a combination that breaks a rule.
 */
#include "ui/admin/route_settings_model.h"

#include <QLoggingCategory>
#include <algorithm>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/db.h"
#include "ui/admin/admin_guard.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcRouteSettings, "ui.admin.route")

namespace varrow::ui {

using access::ApprovalFlowType;
using access::ApproverAssignMode;
using access::OperationMode;

std::vector<ApproverChoice> list_approver_users(const intake::AppConfig& cfg) {
    const auto role = access::RoleRepo::get_by_code(cfg, access::RoleCode::APPROVER);
    std::vector<ApproverChoice> out;
    // Without a stored approver role nobody can hold it, so the list is empty.
    if (!role) return out;
    for (const access::User& u : access::UserRepo::list_all(cfg)) {
        if (!u.is_active) continue;
        const auto grants = access::UserRoleRepo::list_by_user(cfg, u.id);
        // Tests the user's grants as a whole, so someone holding the role through several grants
        // is listed once.
        if (std::none_of(grants.begin(), grants.end(),
                         [&](const auto& g) { return g.role_id == role->id; }))
            continue;
        out.push_back({u.id, QStringLiteral("%1 (%2)").arg(u.display_name, u.login_id)});
    }
    return out;
}

QStringList allowed_flows(const std::optional<QString>& mode) {
    if (mode == OperationMode::STANDARD)
        return {ApprovalFlowType::FULL, ApprovalFlowType::SKIP_MANAGER};
    if (mode == OperationMode::SINGLE_LEGAL)
        return {ApprovalFlowType::MANAGER_ONLY, ApprovalFlowType::NO_APPROVAL};
    // An empty optional equals no value, so a missing mode ends up here, as does a mode that
    // matches neither case.
    return ApprovalFlowType::ALL;
}

// Collects messages instead of stopping at the first. The standard mode with no approval and a
// fixed approver gives two lines, RULE_STANDARD and RULE_NO_APPROVAL_FIXED; the last rule leaves
// out the no-approval flow, so a missing approver adds no third. The unnamed flag takes part in no
// rule.
QString validate_route_settings(const std::optional<QString>& mode,
                                const std::optional<QString>& flow,
                                const std::optional<QString>& assign, bool,
                                std::optional<qint64> default_approver_id) {
    QStringList errors;
    const bool manager_start =
        flow == ApprovalFlowType::MANAGER_ONLY || flow == ApprovalFlowType::NO_APPROVAL;
    const bool legal_start =
        flow == ApprovalFlowType::FULL || flow == ApprovalFlowType::SKIP_MANAGER;
    if (mode == OperationMode::STANDARD && manager_start) errors << route_texts::RULE_STANDARD;
    if (mode == OperationMode::SINGLE_LEGAL && legal_start) errors << route_texts::RULE_SINGLE;
    if (flow == ApprovalFlowType::NO_APPROVAL && assign == ApproverAssignMode::FIXED)
        errors << route_texts::RULE_NO_APPROVAL_FIXED;
    if (assign == ApproverAssignMode::FIXED && flow != ApprovalFlowType::NO_APPROVAL &&
        !default_approver_id)
        errors << route_texts::RULE_FIXED_NEEDS_APPROVER;
    return errors.join(QStringLiteral("\n"));
}

void RouteSettingsModel::load(const intake::AppConfig& cfg) {
    const access::ApprovalSettings s = access::ApprovalSettingsRepo::get(cfg);
    mode_ = s.operation_mode;
    flow_ = s.approval_flow_type;
    assign_ = s.approver_assign_mode;
    require_ = s.require_legal_manager;
    approvers_ = list_approver_users(cfg);
    // The first approver is preselected, and -1 stands for an empty list. With the ids 4, 7 and 9
    // and a stored default of 7 the index becomes 1; a stored default that is not listed leaves it
    // at 0.
    approver_index_ = approvers_.empty() ? -1 : 0;
    for (int i = 0; i < static_cast<int>(approvers_.size()); ++i)
        if (s.default_approver_id && approvers_[i].user_id == *s.default_approver_id)
            approver_index_ = i;
    last_update_.clear();
    if (s.updated_at) {
        last_update_ = QStringLiteral("最終更新: ") +
                       s.updated_at->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        if (s.updated_by)
            if (const auto u = access::UserRepo::get_by_id(cfg, *s.updated_by))
                last_update_ += QStringLiteral(" (%1)").arg(u->display_name);
    }
    sync();
}

void RouteSettingsModel::set_mode(const QString& mode) { mode_ = mode; }
void RouteSettingsModel::set_flow(const QString& flow) { flow_ = flow; }
void RouteSettingsModel::set_assign(const QString& assign) { assign_ = assign; }

RouteSettingsModel::View RouteSettingsModel::sync() {
    View v;
    v.enabled_flows = allowed_flows(mode_);
    // A flow the mode does not allow is replaced by the first allowed one in string order, sorted
    // in a copy so that the view keeps its own order. The second call finds an allowed flow and
    // does not recurse again. An unset flow stays unset, and save() refuses it.
    if (flow_ && !v.enabled_flows.contains(*flow_)) {
        QStringList sorted = v.enabled_flows;
        std::sort(sorted.begin(), sorted.end());
        flow_ = sorted.first();
        return sync();
    }
    v.assign_enabled = flow_ != ApprovalFlowType::NO_APPROVAL;
    if (!v.assign_enabled) assign_ = ApproverAssignMode::MANUAL;
    v.require_enabled = flow_ != ApprovalFlowType::SKIP_MANAGER;
    if (!v.require_enabled) require_ = false;
    return v;
}

// The selected index is kept while the mode is manual, so a return to fixed brings the selection
// back, but it counts only under fixed. An index outside the list gives none, which validation
// reports under fixed.
std::optional<qint64> RouteSettingsModel::default_approver_id() const {
    if (assign_ != ApproverAssignMode::FIXED) return std::nullopt;
    if (approver_index_ < 0 || approver_index_ >= static_cast<int>(approvers_.size()))
        return std::nullopt;
    return approvers_[approver_index_].user_id;
}

RouteSaveResult RouteSettingsModel::save(const intake::AppConfig& cfg) const {
    RouteSaveResult out;
    if (const auto refusal = admin_write_refusal()) {
        out.error = *refusal;
        return out;
    }
    // Validation accepts missing choices, so they are caught here, before the values are
    // dereferenced below.
    if (!mode_ || !flow_ || !assign_) {
        out.error = route_texts::ALL_REQUIRED;
        return out;
    }
    const std::optional<qint64> approver = default_approver_id();
    const QString errors = validate_route_settings(mode_, flow_, assign_, require_, approver);
    if (!errors.isEmpty()) {
        out.error = errors;
        return out;
    }
    const access::UserSession* session = access::current_session_ptr();
    const std::optional<qint64> actor =
        session ? std::optional<qint64>(session->user_id) : std::nullopt;
    access::ApprovalSettings s;
    s.operation_mode = *mode_;
    s.approval_flow_type = *flow_;
    s.approver_assign_mode = *assign_;
    s.default_approver_id = approver;
    s.require_legal_manager = require_;
    s.updated_by = actor;
    util::Json detail{{"operation_mode", util::jstr(*mode_)},
                      {"approval_flow_type", util::jstr(*flow_)},
                      {"approver_assign_mode", util::jstr(*assign_)},
                      {"default_approver_id", nullptr},
                      {"require_legal_manager", require_}};
    // The key is present in the audit detail either way, as null when no fixed approver applies.
    if (approver) detail["default_approver_id"] = *approver;
    try {
        // Both writes go through the same connection in one transaction, so a failed audit entry
        // also keeps the settings from changing.
        intake::with_retry(cfg, [&](intake::Connection& db) {
            access::ApprovalSettingsRepo::save(db, s);
            access::AuthAuditRepo::log(db, actor, access::AuthEvent::APPROVAL_ROUTE_CHANGED,
                                       detail);
        });
    } catch (const std::exception& e) {
        qCWarning(lcRouteSettings).noquote()
            << QStringLiteral("承認経路設定の保存に失敗: ") + util::error_text(e);
        out.error = QStringLiteral("エラー: ") + util::error_text(e);
        return out;
    }
    out.saved = true;
    return out;
}

}  // namespace varrow::ui
