#pragma once
// Registers a request that intake has already numbered and stored as an engine case: the case
// row keyed by the request number, its first transition row and its engine audit entry. The
// case row and the audit entry commit together or not at all; the transition row is
// best-effort. No numbering and no rule evaluation happen here.
#include <QString>
#include <optional>

#include "engine/core/database.h"
#include "engine/core/tables.h"
#include "intake/config.h"
#include "util/errors.h"

namespace varrow::engine {

// The request number is an engine case already (an invalid value: nothing was written).
class DuplicateCaseError : public util::Error {
  public:
    using util::Error::Error;
};

// What the new-request form hands over.
struct TamblinCaseInput {
    QString request_id;
    QString case_name;
    QString contract_type;  // the intake contract-type key
    QString counterparty;
    QString department_name;
    QString requester_name;
    bool is_sensitive = false;
    QString folder_path;
    QString notes;
    QString gateway_answers_json = QStringLiteral("{}");  // stored byte for byte
    QString gateway_result_json = QStringLiteral("{}");
};

// In a session of its own. Raises DuplicateCaseError, or passes any other failure on after
// rolling back; the session is closed in every case.
Case receive_tamblin_case_auto(const TamblinCaseInput& input);

// In the caller's session, which the caller closes. Same result and failures; on a failure the
// session is rolled back.
Case receive_tamblin_case(const TamblinCaseInput& input, Session& db);

// The message of DuplicateCaseError for a request number.
QString duplicate_case_message(const QString& request_id);

// The guarded step the new-request form runs after registration: the engine registration never
// undoes the intake request, so its failure comes back as an outcome with the message to show,
// and is logged (an error for a duplicate number, a warning for anything else).
struct EngineRegistrationOutcome {
    bool ok = false;
    bool duplicate = false;
    std::optional<Case> engine_case;
    QString error;         // the failure's own text
    QString user_message;  // the text of the error box; empty when ok
};
EngineRegistrationOutcome register_engine_case(const TamblinCaseInput& input);

// Registers, as at creation, every intake request that has no engine case (a process killed
// between the two registrations leaves one), or only `request_id` when given; never a second
// case. The gateway documents are "{}", as after a failed gateway. Each registration is logged
// as a warning naming the request; a failure is logged and the others go on. Returns how many
// cases were registered; throws only when either database cannot be read.
// Every look is an indexed one: the whole database is looked at from the mark the last start
// left (RepairMark::ENGINE_CASES_REQUESTS), request by request by its case number, and the mark
// moves past the requests found with their case; an engine database with fewer cases than the
// mark recorded (an older copy put in place) makes every request be looked at again.
int register_missing_engine_cases(const intake::AppConfig& cfg,
                                  const std::optional<QString>& request_id = std::nullopt);

}  // namespace varrow::engine
