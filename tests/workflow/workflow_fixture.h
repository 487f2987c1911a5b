#pragma once
// A migrated intake database (workflow tables included) with helpers for requests, sessions
// and the standard flow.
#include "access/access_fixture.h"
#include "support/qt_print.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_repository.h"
#include "workflow/workflow_runtime_repository.h"

namespace varrow::testing {

class WorkflowDbTest : public AccessDbTest {
  protected:
    // A bare request row; returns its id (the workflow's case id).
    qint64 add_request(const QString& number) {
        return intake::with_retry(cfg, [&](intake::Connection& db) {
            util::exec(db,
                       QStringLiteral("INSERT INTO requests (request_id, status) VALUES (?, ?)"),
                       number, QStringLiteral("RECEIVED"));
            return static_cast<qint64>(db.getLastInsertRowid());
        });
    }
    qint64 standard_id() {
        return value(QStringLiteral("SELECT id FROM workflow_templates WHERE template_key = ?"),
                     QStringLiteral("standard"))
            .toLongLong();
    }
    qint64 step_id(qint64 template_id, const QString& key) {
        return value(QStringLiteral(
                         "SELECT id FROM workflow_steps WHERE template_id = ? AND step_key = ?"),
                     template_id, key)
            .toLongLong();
    }
    QString step_key_of(std::optional<qint64> id) {
        if (!id) return QStringLiteral("<none>");
        return value(QStringLiteral("SELECT step_key FROM workflow_steps WHERE id = ?"), *id)
            .toString();
    }
    int count(const QString& table) {
        return value(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }
    // A step of a template of its own: an instance pointed at it stands on a step its own
    // template no longer has.
    qint64 foreign_step_id() {
        workflow::WorkflowTemplate other;
        other.template_key = QStringLiteral("other");
        other.name = QStringLiteral("other");
        workflow::WorkflowStep s;
        s.template_id = workflow::WorkflowTemplateRepo::insert(cfg, other);
        s.step_key = QStringLiteral("x");
        s.step_name = QStringLiteral("x");
        return workflow::WorkflowStepRepo::insert(cfg, s);
    }
    // Logs in a new user holding the roles (the first one primary).
    access::UserSession login(const QString& login_id, const QStringList& roles) {
        const qint64 id = add_user(login_id);
        for (int i = 0; i < roles.size(); ++i) grant(id, roles.at(i), std::nullopt, i == 0);
        access::UserSession s = access::build_session(cfg, *access::UserRepo::get_by_id(cfg, id));
        access::set_current_session(s);
        return s;
    }
    // A flow of steps given as (key, type) with role assignees, numbered from 1, and rules
    // given as (from key, to key) carried by key only.
    workflow::WorkflowTemplateBundle make_bundle(
        const QString& key, const std::vector<std::pair<QString, QString>>& steps,
        const std::vector<std::pair<QString, QString>>& rules = {}) {
        workflow::WorkflowTemplateBundle b;
        b.template_.template_key = key;
        b.template_.name = key + QStringLiteral(" flow");
        int order = 1;
        for (const auto& [k, type] : steps) {
            workflow::WorkflowStep s;
            s.step_order = order++;
            s.step_key = k;
            s.step_name = k;
            s.step_type = type;
            s.assignee_type = workflow::AssigneeType::ROLE;
            s.assignee_value = QStringLiteral("legal");
            b.steps.push_back(s);
        }
        for (const auto& [from, to] : rules) {
            workflow::WorkflowStepReturnRule r;
            r._from_step_key = from;
            r._to_step_key = to;
            b.return_rules.push_back(r);
        }
        return b;
    }
};

}  // namespace varrow::testing
