#pragma once
// The workflow database with the engine store beside it, one request, and helpers to place the
// request's instance, save small flows and read engine rows.
#include <QDir>
#include <QFile>

#include "engine/core/database.h"
#include "support/sql_rows.h"
#include "workflow/workflow_runtime_service.h"
#include "workflow_fixture.h"

namespace varrow::testing {

class BridgeDbTest : public WorkflowDbTest {
  protected:
    void SetUp() override {
        WorkflowDbTest::SetUp();
        qputenv("APP_ENV", "test");  // no SQL echo
        engine::reset_engine_store_for_tests();
        engine::init_engine_database(cfg);
        std_id = standard_id();
        case_id = add_request(QStringLiteral("VQ-2026-000001"));
    }
    void TearDown() override {
        engine::reset_engine_store_for_tests();
        WorkflowDbTest::TearDown();
    }

    // "status@step_key" of the case's instance.
    QString where(qint64 case_db_id) {
        const auto inst = workflow::get_instance_by_case(cfg, case_db_id);
        if (!inst) return QStringLiteral("<none>");
        return inst->status + QStringLiteral("@") + step_key_of(inst->current_step_id);
    }
    // An instance of the template for the case, placed on the step with that key.
    qint64 attach_at(const QString& key, const QString& status = QStringLiteral("in_progress"),
                     std::optional<qint64> template_id = std::nullopt,
                     std::optional<qint64> case_db_id = std::nullopt) {
        const qint64 tid = template_id.value_or(std_id);
        const workflow::InstanceCreateResult r =
            workflow::create_instance(cfg, case_db_id.value_or(case_id), tid);
        EXPECT_TRUE(r.ok) << r.error_message;
        sql(QStringLiteral(
                "UPDATE case_workflow_instances SET current_step_id = ?, status = ? WHERE id = ?"),
            step_id(tid, key), status, *r.instance_id);
        return *r.instance_id;
    }
    // A flow of (key, type) steps numbered from 1, each assigned to the role its type waits for
    // (legal for types without one), with a return rule from every step to every earlier one.
    qint64 save_flow(const QString& key, const std::vector<std::pair<QString, QString>>& steps) {
        workflow::WorkflowTemplate t;
        t.template_key = key;
        t.name = key;
        const qint64 tid = workflow::WorkflowTemplateRepo::insert(cfg, t);
        std::vector<qint64> ids;
        int order = 1;
        for (const auto& [k, type] : steps) {
            workflow::WorkflowStep s;
            s.template_id = tid;
            s.step_order = order++;
            s.step_key = k;
            s.step_name = k;
            s.step_type = type;
            s.assignee_type = workflow::AssigneeType::ROLE;
            const QString role = workflow::StepType::waiting_role(type);
            s.assignee_value = role.isEmpty() ? QStringLiteral("legal") : role;
            ids.push_back(workflow::WorkflowStepRepo::insert(cfg, s));
        }
        for (size_t i = 0; i < ids.size(); ++i)
            for (size_t j = 0; j < i; ++j) {
                workflow::WorkflowStepReturnRule r;
                r.template_id = tid;
                r.from_step_id = ids[i];
                r.to_step_id = ids[j];
                workflow::WorkflowReturnRuleRepo::insert(cfg, r);
            }
        return tid;
    }
    void switch_auto_attach_on(std::optional<qint64> template_id = std::nullopt) {
        sql(QStringLiteral("UPDATE workflow_runtime_settings SET auto_attach_enabled = 1, "
                           "auto_attach_template_id = ?"),
            template_id);
    }
    // Each row as "a|b|c", in the query's order.
    QStringList rows(const QString& query) {
        return intake::readonly(cfg, [&](intake::Connection& db) { return dump_rows(db, query); });
    }
    QStringList engine_rows(const QString& query) {
        auto s = engine::SessionLocal();
        return dump_rows(s->db(), query);
    }
    void engine_exec(const QString& statement) {
        auto s = engine::SessionLocal();
        s->db().exec(statement.toStdString());
    }
    QString make_file(const QString& name, qint64 size) {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return p;
    }

    qint64 std_id = 0;
    qint64 case_id = 0;
};

}  // namespace varrow::testing
