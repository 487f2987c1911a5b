#include "engine/integrations/tamblin_bridge.h"

#include <sqlite3.h>

#include <QLoggingCategory>

#include "engine/layer6_audit/audit_logger.h"
#include "intake/db.h"
#include "intake/repair_marks.h"
#include "intake/repository.h"
#include "util/sql.h"
#include "util/sql_errors.h"

Q_LOGGING_CATEGORY(lcBridge, "engine.integrations.tamblin_bridge")

namespace varrow::engine {

namespace {

// The creation row of the case's trail, inside a savepoint so its failure takes nothing else.
void write_first_transition(Session& db, const TamblinCaseInput& in) {
    try {
        db.db().exec("SAVEPOINT first_transition");
        try {
            CaseTransitionLog log;
            log.case_id = in.request_id;
            log.from_status = QString();
            log.to_status = QStringLiteral("RECEIVED");
            log.action = QStringLiteral("tamblin_create");
            log.actor_name =
                in.requester_name.isNull() ? QStringLiteral("system") : in.requester_name;
            log.reason = QStringLiteral("Tamblin から案件登録");
            log.source = QStringLiteral("tamblin_bridge");
            insert_record(db.db(), log);
            db.db().exec("RELEASE SAVEPOINT first_transition");
        } catch (...) {
            db.db().exec("ROLLBACK TO SAVEPOINT first_transition");
            db.db().exec("RELEASE SAVEPOINT first_transition");
            throw;
        }
        qCInfo(lcBridge).noquote()
            << QStringLiteral("[SYNC] case_transition_logs inserted (create): case_id=%1")
                   .arg(in.request_id);
    } catch (const std::exception& e) {
        qCDebug(lcBridge).noquote()
            << QStringLiteral("初回 CaseTransitionLog 記録スキップ\n") + util::error_text(e);
    }
}

// Registers the request as at creation; true when this call did, false when it is an engine case
// already (registered meanwhile by another computer or the form itself) or is gone. A failure
// is logged and reported as not registered, with `failed` set.
bool register_missing_case(const intake::AppConfig& cfg, const QString& id, bool& failed) {
    try {
        const auto req = intake::RequestRepo::get_by_request_id(cfg, id);
        if (!req) return false;
        TamblinCaseInput in;
        in.request_id = req->request_id;
        in.case_name = req->title;
        in.contract_type = req->contract_type;
        in.counterparty = req->counterparty;
        in.department_name = req->requester_dept;
        in.requester_name = req->requester_name;
        in.is_sensitive = req->is_sensitive;
        in.folder_path = req->folder_path;
        in.notes = req->note;
        receive_tamblin_case_auto(in);
        qCWarning(lcBridge).noquote()
            << QStringLiteral("Varrow 案件の無い依頼を Varrow に登録しました: %1").arg(id);
        return true;
    } catch (const DuplicateCaseError&) {
        return false;
    } catch (const std::exception& e) {
        failed = true;
        qCWarning(lcBridge).noquote()
            << QStringLiteral("Varrow 案件の補完登録に失敗しました: %1\n").arg(id) +
                   util::error_text(e);
        return false;
    }
}

bool has_engine_case(Session& engine_db, const QString& id) {
    return util::scalar(engine_db.db(), QStringLiteral("SELECT 1 FROM cases WHERE case_id = ?"), id)
        .has_value();
}

qint64 highest_case_row(Session& engine_db) {
    return util::scalar(engine_db.db(), QStringLiteral("SELECT max(id) FROM cases"))
        .value_or(QVariant(0))
        .toLongLong();
}

}  // namespace

QString duplicate_case_message(const QString& request_id) {
    return QStringLiteral("case_id '%1' は既に Varrow に登録済みです。上書きは行いません。")
        .arg(request_id);
}

Case receive_tamblin_case(const TamblinCaseInput& in, Session& db) {
    try {
        // The write lock is taken before the look-up, so no other computer inserts in between.
        db.begin();
        if (util::scalar(db.db(), QStringLiteral("SELECT 1 FROM cases WHERE case_id = ?"),
                         in.request_id))
            throw DuplicateCaseError(duplicate_case_message(in.request_id));

        Case row;
        row.case_id = in.request_id;
        row.case_name = in.case_name;
        row.contract_type = in.contract_type;
        row.counterparty = in.counterparty;
        row.department_name = in.department_name;
        row.requester_name = in.requester_name;
        row.is_sensitive = in.is_sensitive;
        row.folder_path = in.folder_path;
        row.notes = in.notes;
        row.status = QStringLiteral("RECEIVED");
        try {
            insert_record(db.db(), row);
        } catch (const SQLite::Exception& e) {
            if (util::is_unique_clash(e))
                throw DuplicateCaseError(duplicate_case_message(in.request_id));
            throw;
        }
        // The two documents are kept as the caller wrote them, byte for byte.
        util::exec(db.db(),
                   QStringLiteral("UPDATE cases SET gateway_answers_json = ?, "
                                  "gateway_result_json = ? WHERE id = ?"),
                   in.gateway_answers_json, in.gateway_result_json, row.id);

        write_first_transition(db, in);

        // Commits the case row, its trail row and the audit entry together.
        AuditLogger(db).log_case_evaluation(in.request_id, QStringLiteral("{}"));

        auto stored = select_records<Case>(db.db(), QStringLiteral("WHERE id = ?"), row.id);
        if (stored.empty())
            throw util::Error(
                QStringLiteral("登録した案件を読み戻せません: %1").arg(in.request_id));
        qCInfo(lcBridge).noquote()
            << QStringLiteral("Tamblin 案件を Varrow に受け入れました: %1").arg(in.request_id);
        return stored.front();
    } catch (...) {
        try {
            db.rollback();
        } catch (...) {
        }
        throw;
    }
}

Case receive_tamblin_case_auto(const TamblinCaseInput& input) {
    auto session = SessionLocal();
    return receive_tamblin_case(input, *session);
}

EngineRegistrationOutcome register_engine_case(const TamblinCaseInput& input) {
    EngineRegistrationOutcome out;
    try {
        out.engine_case = receive_tamblin_case_auto(input);
        out.ok = true;
    } catch (const DuplicateCaseError& e) {
        out.duplicate = true;
        out.error = e.message();
        qCCritical(lcBridge).noquote()
            << QStringLiteral("Varrow 連携失敗（受付番号衝突）: request_id=%1 err=%2")
                   .arg(input.request_id, out.error);
        out.user_message = QStringLiteral(
                               "受付番号 %1 は Varrow 側に既存ケースとして登録されています。\n"
                               "過去データを再利用しないため、本登録は完了扱いにできません。\n"
                               "管理者に連絡し、Varrow 側の整合性を確認してください。\n\n詳細: %2")
                               .arg(input.request_id, out.error);
    } catch (const std::exception& e) {
        out.error = util::error_text(e);
        qCWarning(lcBridge).noquote()
            << QStringLiteral("Varrow 連携に失敗しました（受付は完了済み）\n") + out.error;
        out.user_message = QStringLiteral(
                               "受付は完了しましたが、Varrow 連携に失敗しました。\n受付番号: %1\n"
                               "管理者に連絡してください。")
                               .arg(input.request_id);
    }
    return out;
}

int register_missing_engine_cases(const intake::AppConfig& cfg,
                                  const std::optional<QString>& request_id) {
    using intake::RepairMark;
    using intake::RepairMarkRepo;
    bool failed = false;
    if (request_id) {
        // A case screen asks for one request: its case alone, then its row when it has none.
        if (has_engine_case(*SessionLocal(), *request_id)) return 0;
        return register_missing_case(cfg, *request_id, failed) ? 1 : 0;
    }

    // The whole database, from where the last start stopped: only requests numbered after the
    // mark are looked at, each by its own case; an engine database holding fewer cases than
    // when the mark was written is an older one, and every request is looked at again.
    const auto [marked_requests, marked_engine] = intake::readonly(cfg, [](intake::Connection& db) {
        return std::pair{RepairMarkRepo::get(db, RepairMark::ENGINE_CASES_REQUESTS),
                         RepairMarkRepo::get(db, RepairMark::ENGINE_CASES_ENGINE)};
    });
    auto session = SessionLocal();
    const qint64 from = highest_case_row(*session) < marked_engine ? 0 : marked_requests;
    const auto requests = intake::readonly(cfg, [&](intake::Connection& db) {
        return util::query_all<std::pair<qint64, QString>>(
            db, QStringLiteral("SELECT id, request_id FROM requests WHERE id > ? ORDER BY id"),
            [](const SQLite::Statement& st) {
                return std::pair{static_cast<qint64>(util::col_int(st, "id")),
                                 util::col_text(st, "request_id")};
            },
            from);
    });
    int registered = 0;
    qint64 through = from;
    for (const auto& [row, id] : requests) {
        if (!has_engine_case(*session, id) && register_missing_case(cfg, id, failed)) ++registered;
        // The mark passes only requests known to have their case; a failed one is looked at
        // again at the next start.
        if (!failed) through = row;
    }
    const qint64 engine_now = highest_case_row(*session);
    session.reset();
    if (through != marked_requests || engine_now != marked_engine)
        intake::with_retry(cfg, [&](intake::Connection& db) {
            RepairMarkRepo::set(db, RepairMark::ENGINE_CASES_REQUESTS, through);
            RepairMarkRepo::set(db, RepairMark::ENGINE_CASES_ENGINE, engine_now);
        });
    return registered;
}

}  // namespace varrow::engine
