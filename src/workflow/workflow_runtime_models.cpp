#include "workflow/workflow_runtime_models.h"

namespace varrow::workflow {

namespace {
QString lookup(const std::vector<std::pair<QString, QString>>& table, const QString& code) {
    for (const auto& [c, text] : table)
        if (c == code) return text;
    return code;
}
}  // namespace

QString InstanceStatus::label(const QString& code) { return lookup(LABELS, code); }
QString WorkflowActionType::label(const QString& code) { return lookup(LABELS, code); }
QString AuthorityMode::label(const QString& code) { return lookup(LABELS, code); }

}  // namespace varrow::workflow
