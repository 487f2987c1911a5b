/*
 * Gives tests a case whose stored state they choose, runs one action on it and lets them compare
 * what was written before and after. A test adds a request, may attach an instance moved straight
 * to a step, and then builds a context; the order matters because the context reads its step from
 * the stored instance. The context is handed to the action service, and snapshots taken on either
 * side of that call compare equal when the captured rows and file names did not change. Request
 * and workflow rows are reached through cfg, engine rows through the engine's own session.
 */
#pragma once
// Both databases in a temporary folder, requests with case folders, the seeded standard flow
// attached at a chosen step, and a snapshot of every row an action may write.
#include <QDir>
#include <QFile>

#include "engine/core/database.h"
#include "engine/core/settings.h"
#include "intake/folder_manager.h"
#include "workflow/actions/action_registry.h"
#include "workflow/actions/action_service.h"
#include "workflow/role_routing.h"
#include "workflow/workflow_fixture.h"
#include "workflow/workflow_runtime_service.h"

namespace varrow::testing {

// Counts of the rows an action writes, with the request's status and deadline fields and the
// instance's state, so a refusal can be shown to have written nothing.
struct Footprint {
    // Position identifies the table: footprint() pushes six counts read with count(), then three
    // read with engine_count(). In a failure message, index 2 is status_history and index 6 is
    // case_transition_logs.
    std::vector<int> counts;
    QStringList request;
    // Stays empty when footprint() is called without an instance, so both snapshots of a
    // comparison must pass the same instance.
    QStringList instance;
    QStringList case_files;  // files in the case folder's areas
    bool operator==(const Footprint&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Footprint.
inline void PrintTo(const Footprint& f, std::ostream* os) {
    *os << "counts=";
    for (int c : f.counts) *os << c << ',';
    *os << " request=" << f.request.join('|').toStdString()
        << " instance=" << f.instance.join('|').toStdString()
        << " files=" << f.case_files.join('|').toStdString();
}

class ActionsTest : public WorkflowDbTest {
  protected:
    void SetUp() override {
        WorkflowDbTest::SetUp();
        qputenv("APP_ENV", "test");
        engine::reset_engine_store_for_tests();
        // Assigned after the reset and before init_db(), so that the tables are set up in this
        // test's own database file.
        engine::config().db_path = path("varrow.db");
        engine::init_db();
    }
    void TearDown() override {
        engine::reset_engine_store_for_tests();
        qunsetenv("APP_ENV");
        WorkflowDbTest::TearDown();
    }

    // A request at the status with a case folder and its areas; returns its row id.
    qint64 add_case(const QString& number, const QString& status) {
        // mkpath also creates missing parents. Just the SUBFOLDERS areas are made here;
        // footprint() lists AREA_APPROVAL as well, and a directory that does not exist lists as
        // empty.
        const QString folder = QDir(cfg.storage_root_general).filePath(number);
        for (const QString& area : intake::SUBFOLDERS) QDir().mkpath(folder + "/" + area);
        return intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(
                db,
                QStringLiteral("INSERT INTO requests (request_id, title, status, folder_path) "
                               "VALUES (?, ?, ?, ?)"),
                number, QStringLiteral("件名"), status, folder);
            // The last rowid belongs to the connection, so it is read on the one that ran the
            // INSERT.
            return static_cast<qint64>(db.getLastInsertRowid());
        });
    }
    // The standard flow attached to the case and standing at the step (state as given).
    qint64 attach_at(qint64 case_id, const QString& step_key,
                     const QString& state = QStringLiteral("in_progress")) {
        const auto created = workflow::create_instance(cfg, case_id, standard_id());
        EXPECT_TRUE(created.ok) << created.error_message;
        const qint64 id = *created.instance_id;
        // Overwrites the instance row directly instead of advancing step by step, so any step of
        // the standard flow can be the starting point.
        sql(QStringLiteral("UPDATE case_workflow_instances SET current_step_id = ?, status = ? "
                           "WHERE id = ?"),
            step_id(standard_id(), step_key), state, id);
        return id;
    }
    // Without a WHERE clause this changes each settings row. context() does not copy the flow into
    // approval_flow_type; a test that needs it there sets it itself.
    void set_flow(const QString& flow) {
        sql(QStringLiteral("UPDATE approval_settings SET approval_flow_type = ?"), flow);
    }
    // A context as the case screen builds it; the step fields come from the stored instance.
    workflow::actions::ActionContext context(const QString& number, qint64 case_id,
                                             const QString& role, const QString& status,
                                             const std::optional<access::UserSession>& session,
                                             std::optional<qint64> instance = std::nullopt) {
        workflow::actions::ActionContext ctx;
        ctx.request_id = number;
        ctx.case_db_id = case_id;
        ctx.current_user = session ? session->display_name : QStringLiteral("capture");
        ctx.current_session = session;
        // Role and status are taken as given, not derived from the session or the stored request,
        // so a test can present a mismatched or outdated context.
        ctx.current_role = role;
        ctx.current_legacy_status = status;
        ctx.folder_path = QDir(cfg.storage_root_general).filePath(number);
        if (instance) {
            ctx.workflow_instance_id = instance;
            const auto step = workflow::get_current_step(cfg, *instance);
            if (step) {
                ctx.current_step_id = step->id;
                ctx.current_step_type = step->step_type;
            }
            ctx.current_assignee_ok = workflow::user_matches_step_assignee(session, step);
        }
        return ctx;
    }
    workflow::actions::ActionExecutionResult run(const QString& key,
                                                 const workflow::actions::ActionContext& ctx,
                                                 const workflow::actions::ActionInputs& in = {}) {
        // Goes straight to the service without asking the registry what is available, so refusals
        // of hidden actions can be tested too. The key must be a registered one, as the lookup
        // result is dereferenced.
        return workflow::actions::execute_action(cfg, *workflow::actions::find_definition(key), ctx,
                                                 in);
    }
    // A file of the given size outside the storage roots.
    QString source_file(const QString& name, qint64 size = 64) {
        const QString p = path("src/" + name);
        QDir().mkpath(path("src"));
        // WriteOnly truncates an existing file of that name. The local QFile closes on return, so
        // the bytes are flushed before the caller uses the path.
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return p;
    }

    int engine_count(const QString& table) {
        auto s = engine::SessionLocal();
        return util::scalar(s->db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))->toInt();
    }
    template <typename... Args>
    QVariant engine_value(const QString& query, const Args&... args) {
        // A query without a result gives an invalid QVariant, which isValid() tells apart from a
        // stored value.
        auto s = engine::SessionLocal();
        const auto v = util::scalar(s->db(), query, args...);
        return v ? *v : QVariant();
    }
    QStringList row(const QString& query, qint64 id) {
        return intake::readonly(cfg, [&](intake::Connection& db) {
            SQLite::Statement st(db, query.toStdString());
            // The query needs one placeholder; bind counts from 1, while getColumn counts from 0.
            // One row at most is read, as text, and no match gives an empty list.
            st.bind(1, static_cast<int64_t>(id));
            QStringList out;
            if (st.executeStep())
                for (int i = 0; i < st.getColumnCount(); ++i)
                    out << QString::fromStdString(st.getColumn(i).getString());
            return out;
        });
    }
    Footprint footprint(qint64 case_id, std::optional<qint64> instance = std::nullopt) {
        Footprint f;
        for (const char* t : {"files", "return_notes", "status_history", "audit_log",
                              "auth_audit_logs", "case_workflow_logs"})
            f.counts.push_back(count(QString::fromLatin1(t)));
        for (const char* t :
             {"case_transition_logs", "case_contract_files", "approval_decision_logs"})
            f.counts.push_back(engine_count(QString::fromLatin1(t)));
        f.request = row(QStringLiteral("SELECT status, eta_mode, eta_date, eta_relative_days, "
                                       "bottleneck_start FROM requests WHERE id = ?"),
                        case_id);
        if (instance)
            f.instance = row(QStringLiteral("SELECT current_step_id, status FROM "
                                            "case_workflow_instances WHERE id = ?"),
                             *instance);
        // The folder is read back from the request row, so the listing follows the path stored at
        // that moment.
        const QString folder =
            row(QStringLiteral("SELECT folder_path FROM requests WHERE id = ?"), case_id).value(0);
        for (const QString& area : intake::SUBFOLDERS + QStringList{intake::AREA_APPROVAL})
            for (const QString& n : QDir(folder + "/" + area).entryList(QDir::Files))
                f.case_files << area + "/" + n;
        return f;
    }
};

}  // namespace varrow::testing
