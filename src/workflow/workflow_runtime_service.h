#pragma once
// The moves of one case's workflow instance: create, approve, return to an earlier step,
// resubmit, cancel, and the reads around them. Each move changes the instance and writes its
// log row in one write transaction. The runtime checks no permissions and never touches the
// request's own rows; expected failures come back as results, never as exceptions.
//
// Every move comes in two forms. The configuration form reads its preconditions, then opens
// its own write transaction, reads the instance again there and refuses with
// `instance_changed` when it no longer stands where the first read (or `seen`) found it;
// a database error of the transaction comes back as `db_error`. The connection form runs
// entirely on the caller's write transaction (so a common action can commit the move together
// with its intake rows); it checks against `seen` and lets database errors reach the caller.
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "access/auth_models.h"
#include "intake/config.h"
#include "intake/db.h"
#include "util/json_text.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_runtime_models.h"

namespace varrow::workflow {

using intake::AppConfig;
using intake::Connection;

// The acting user: user_id becomes actor_user_id (none when 0), primary_role actor_role.
using Actor = std::optional<access::UserSession>;
// A JSON object; its keys are added after the operation's own.
using Metadata = util::Json;

InstanceCreateResult create_instance(const AppConfig& cfg, qint64 case_id, qint64 template_id,
                                     const Actor& actor = std::nullopt,
                                     const Metadata& metadata = Metadata::object());
InstanceCreateResult create_instance(Connection& db, qint64 case_id, qint64 template_id,
                                     const Actor& actor = std::nullopt,
                                     const Metadata& metadata = Metadata::object());

std::optional<CaseWorkflowInstance> get_instance(const AppConfig& cfg, qint64 instance_id);
std::optional<CaseWorkflowInstance> get_instance(Connection& db, qint64 instance_id);
// None: the case runs without a workflow.
std::optional<CaseWorkflowInstance> get_instance_by_case(const AppConfig& cfg, qint64 case_id);
std::optional<CaseWorkflowInstance> get_instance_by_case(Connection& db, qint64 case_id);
std::optional<WorkflowStep> get_current_step(const AppConfig& cfg, qint64 instance_id);
std::optional<WorkflowStep> get_current_step(Connection& db, qint64 instance_id);
// A case's instance with its current step, as get_instance_by_case and get_current_step give
// them for one case.
struct CasePosition {
    CaseWorkflowInstance instance;
    std::optional<WorkflowStep>
        current;  // none without a current step or when it left its template
};
// The positions of every case that has an instance, keyed by case id, from one read of the
// instances and one of the steps, for lists that ask about many cases.
QHash<qint64, CasePosition> read_case_positions(Connection& db);
std::optional<WorkflowStep> get_next_step(const AppConfig& cfg, qint64 instance_id);
std::optional<WorkflowStep> get_next_step(Connection& db, qint64 instance_id);
// The earlier steps with an allowed rule from the current step, by step_order.
std::vector<WorkflowStep> get_return_candidates(const AppConfig& cfg, qint64 instance_id);
std::vector<WorkflowStep> get_return_candidates(Connection& db, qint64 instance_id);

// `seen`: the instance as the caller showed it; the move is refused with `instance_changed`
// when its state or current step differs now.
ActionResult approve(const AppConfig& cfg, qint64 instance_id, const Actor& actor,
                     const QString& comment = QString(),
                     const Metadata& metadata = Metadata::object(),
                     const std::optional<CaseWorkflowInstance>& seen = std::nullopt);
ActionResult approve(Connection& db, qint64 instance_id, const Actor& actor,
                     const QString& comment = QString(),
                     const Metadata& metadata = Metadata::object(),
                     const std::optional<CaseWorkflowInstance>& seen = std::nullopt);

ActionResult return_to(const AppConfig& cfg, qint64 instance_id, qint64 target_step_id,
                       const Actor& actor, const QString& comment = QString(),
                       const QString& expectation_type = QString(),
                       const Metadata& metadata = Metadata::object(),
                       const std::optional<CaseWorkflowInstance>& seen = std::nullopt);
ActionResult return_to(Connection& db, qint64 instance_id, qint64 target_step_id,
                       const Actor& actor, const QString& comment = QString(),
                       const QString& expectation_type = QString(),
                       const Metadata& metadata = Metadata::object(),
                       const std::optional<CaseWorkflowInstance>& seen = std::nullopt);

ActionResult resubmit(const AppConfig& cfg, qint64 instance_id, const Actor& actor,
                      const QString& comment = QString(),
                      const QString& resubmission_type = QString(),
                      const Metadata& metadata = Metadata::object(),
                      const std::optional<CaseWorkflowInstance>& seen = std::nullopt);
ActionResult resubmit(Connection& db, qint64 instance_id, const Actor& actor,
                      const QString& comment = QString(),
                      const QString& resubmission_type = QString(),
                      const Metadata& metadata = Metadata::object(),
                      const std::optional<CaseWorkflowInstance>& seen = std::nullopt);

ActionResult cancel_instance(const AppConfig& cfg, qint64 instance_id, const Actor& actor,
                             const QString& comment = QString(),
                             const Metadata& metadata = Metadata::object(),
                             const std::optional<CaseWorkflowInstance>& seen = std::nullopt);
ActionResult cancel_instance(Connection& db, qint64 instance_id, const Actor& actor,
                             const QString& comment = QString(),
                             const Metadata& metadata = Metadata::object(),
                             const std::optional<CaseWorkflowInstance>& seen = std::nullopt);

// Oldest first (created_at, then id).
std::vector<CaseWorkflowLog> list_history(const AppConfig& cfg, qint64 instance_id);
std::vector<CaseWorkflowLog> list_history(Connection& db, qint64 instance_id);
std::vector<CaseWorkflowLog> list_history_by_case(const AppConfig& cfg, qint64 case_id);
std::vector<CaseWorkflowLog> list_history_by_case(Connection& db, qint64 case_id);

// The log's metadata text: own keys, then the caller's (a repeated key keeps its place and
// takes the caller's value); "{}" when empty or when the caller's value is not an object.
QString metadata_text(const Metadata& own, const Metadata& caller);

}  // namespace varrow::workflow
