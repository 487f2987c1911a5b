#include "ui/case/case_services.h"

#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "access/auth.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "util/errors.h"
#include "util/sql.h"
#include "workflow/actions/action_registry.h"
#include "workflow/workflow_bridge_service.h"

Q_LOGGING_CATEGORY(lcCaseSync, "ui.case.sync")

namespace varrow::ui {

namespace {

QString sys_if_empty(const QString& s) { return s.isEmpty() ? QStringLiteral("system") : s; }

template <typename T, typename Prepare>
void add_engine_row(T& row, Prepare&& prepare) {
    auto session = engine::SessionLocal();
    session->begin();
    prepare(*session, row);
    engine::insert_record(session->db(), row);
    session->commit();
}

std::optional<QString> failed(const char* what, const std::exception& e) {
    const QString text = QString::fromLatin1(what) + util::error_text(e);
    qCDebug(lcCaseSync).noquote() << text;
    return text;
}

}  // namespace

std::optional<QString> _sync_transition_log(const QString& case_id, const QString& from_status,
                                            const QString& to_status, const QString& action,
                                            const QString& actor_name, const QString& reason) {
    try {
        engine::CaseTransitionLog row;
        row.case_id = case_id;
        row.from_status = from_status;
        row.to_status = to_status;
        row.action = action;
        row.actor_name = sys_if_empty(actor_name);
        row.reason = reason;
        row.source = QStringLiteral("tamblin_ui");
        add_engine_row(row, [](engine::Session&, engine::CaseTransitionLog&) {});
        qCInfo(lcCaseSync).noquote()
            << QStringLiteral("[SYNC] case_transition_logs inserted: case_id=%1 %2→%3 (%4)")
                   .arg(case_id, from_status, to_status, action);
        return std::nullopt;
    } catch (const std::exception& e) {
        return failed("transition_log sync skipped: ", e);
    }
}

std::optional<QString> _sync_contract_file(const QString& case_id, const QString& file_name,
                                           const QString& stored_path, const QString& role,
                                           const QString& kind, const QString& uploaded_by) {
    try {
        engine::CaseContractFile row;
        row.case_id = case_id;
        row.file_name = file_name;
        row.file_path = stored_path;
        row.role = role;
        row.kind = kind;
        row.storage_status =
            stored_path.isEmpty() ? QStringLiteral("logical_only") : QStringLiteral("present");
        row.uploaded_by = sys_if_empty(uploaded_by.isEmpty() ? operator_name() : uploaded_by);
        row.created_by_role = role;
        add_engine_row(row, [](engine::Session& s, engine::CaseContractFile& r) {
            const auto top = util::scalar(
                s.db(),
                QStringLiteral("SELECT MAX(version_no) FROM case_contract_files WHERE case_id = ?"),
                r.case_id);
            r.version_no = (top && !top->isNull() ? top->toLongLong() : 0) + 1;
        });
        qCInfo(lcCaseSync).noquote()
            << QStringLiteral("[SYNC] case_contract_files inserted: case_id=%1 v%2 %3")
                   .arg(case_id, QString::number(row.version_no), file_name);
        return std::nullopt;
    } catch (const std::exception& e) {
        return failed("contract_file sync skipped: ", e);
    }
}

std::optional<QString> _sync_approval_log(const QString& case_id, const QString& decision,
                                          const QString& reason, const QString& user) {
    try {
        engine::ApprovalDecisionLog row;
        row.case_id = case_id;
        row.decision = decision;
        row.reason = reason;
        row.user = sys_if_empty(user);
        add_engine_row(row, [](engine::Session&, engine::ApprovalDecisionLog&) {});
        qCInfo(lcCaseSync).noquote()
            << QStringLiteral("[SYNC] approval_decision_logs inserted: case_id=%1 decision=%2")
                   .arg(case_id, decision);
        return std::nullopt;
    } catch (const std::exception& e) {
        return failed("approval_log sync skipped: ", e);
    }
}

void log_auth_event(const intake::AppConfig& cfg, const QString& event_type,
                    const util::Json& detail) {
    try {
        const access::UserSession* s = access::current_session_ptr();
        std::optional<qint64> uid;
        if (s) uid = s->user_id;
        access::AuthAuditRepo::log_simple(cfg, uid, event_type, detail);
    } catch (const std::exception& e) {
        qCDebug(lcCaseSync).noquote()
            << QStringLiteral("%1 not recorded: %2").arg(event_type, util::error_text(e));
    }
}

QString operator_name() { return sys_if_empty(access::get_current_user()); }

void case_after_status_change(const intake::AppConfig& cfg, qint64 case_id,
                              const QString& old_status, const QString& new_status) {
    const auto session = access::get_current_session();
    try {
        workflow::notify_status_changed(cfg, case_id, old_status, new_status, session);
        workflow::sync_workflow_after_legacy_transition(cfg, case_id, old_status, new_status,
                                                        session);
    } catch (const std::exception& e) {
        qCWarning(lcCaseSync).noquote() << "workflow hooks failed: " << util::error_text(e);
    }
}

std::optional<std::vector<FooterAction>> footer_actions(
    const workflow::actions::ActionContext& ctx) {
    try {
        std::vector<FooterAction> out;
        for (const auto& a : workflow::actions::get_available_actions(ctx)) {
            const auto& d = a.definition;
            out.push_back({d.action_key, d.label, d.description, d.next_legacy_status,
                           d.visible_legacy_statuses, d.visible_step_types, d.visible_roles,
                           a.visible});
        }
        return out;
    } catch (const std::exception& e) {
        qCDebug(lcCaseSync).noquote() << "action registry unavailable: " << util::error_text(e);
        return std::nullopt;
    }
}

}  // namespace varrow::ui
