/*
 * Turns stored status, action and mode codes into display text by handing each type's own LABELS
 * table to code_text.
 */
#include "workflow/workflow_runtime_models.h"

#include "workflow/workflow_models.h"

namespace varrow::workflow {

QString InstanceStatus::label(const QString& code) { return code_text(LABELS, code); }
QString WorkflowActionType::label(const QString& code) { return code_text(LABELS, code); }
QString AuthorityMode::label(const QString& code) { return code_text(LABELS, code); }

}  // namespace varrow::workflow
