#include "ui/case/case_services.h"

#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "access/auth.h"
#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "util/errors.h"
#include "util/sql.h"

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

void case_after_status_change(const intake::AppConfig&, qint64, const QString&, const QString&) {
    // The workflow bridge's status observation and forward sync are called here once the
    // bridge service provides them; a case without workflow needs nothing.
}

std::optional<std::vector<FooterAction>> footer_action_registry() {
    // The registry's facts for the footer until the common-action registry is consulted here.
    const QStringList legal = {QStringLiteral("legal")};
    const QStringList lm = {QStringLiteral("legal_manager")};
    return std::vector<FooterAction>{
        {"legal_return_to_sales", "営業へ差戻し", "", QStringLiteral("REQUESTER_WAITING"),
         {"RECEIVED", "IN_REVIEW", "LEGAL_QUESTION", "LEGAL_MANAGER_REVIEW"}, {},
         {"legal", "legal_manager"}, false},
        {"legal_forward_to_manager", "法務責任者へ回付", "", QStringLiteral("LEGAL_MANAGER_REVIEW"),
         {"RECEIVED", "IN_REVIEW"}, {"draft", "review"}, legal, false},
        {"legal_manager_forward_to_approval", "決裁へ回付", "",
         QStringLiteral("READY_FOR_APPROVAL"), {"LEGAL_MANAGER_REVIEW"}, {"approval"}, lm, false},
        {"legal_forward_to_approval", "決裁へ回付", "", QStringLiteral("READY_FOR_APPROVAL"),
         {"RECEIVED", "IN_REVIEW"}, {"draft", "review"}, legal, false},
        {"legal_manager_return_to_legal", "法務担当へ差戻し", "", QStringLiteral("IN_REVIEW"),
         {"LEGAL_MANAGER_REVIEW"}, {"approval"}, lm, false},
        {"legal_manager_start_review", "レビュー着手", "", QStringLiteral("LEGAL_MANAGER_REVIEW"),
         {"RECEIVED"}, {"draft"}, lm, false},
        {"legal_manager_withdraw_approval_to_legal", "決裁依頼を取り下げて法務担当へ戻す", "",
         QStringLiteral("IN_REVIEW"), {"READY_FOR_APPROVAL"}, {"approval", "final_approval"}, lm,
         true},
    };
}

}  // namespace varrow::ui
