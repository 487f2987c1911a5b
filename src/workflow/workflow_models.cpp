/*
 * Turns step and assignee codes into display texts and roles, and sorts or searches step lists in
 * memory. The label and description methods share one linear lookup, code_text, in which the first
 * matching pair wins. Nothing here alters its arguments: the step functions hand back copies.
 */
#include "workflow/workflow_models.h"

#include <algorithm>

#include "access/auth_models.h"

namespace varrow::workflow {

QString code_text(const std::vector<std::pair<QString, QString>>& table, const QString& code) {
    for (const auto& [c, text] : table)
        if (c == code) return text;
    return code;
}

QString StepType::label(const QString& code) { return code_text(LABELS, code); }

QString StepType::description(const QString& code) { return code_text(DESCRIPTIONS, code); }

QString StepType::waiting_role(const QString& code) {
    if (code == DRAFT) return access::RoleCode::REQUESTER;
    if (code == REVIEW) return access::RoleCode::LEGAL;
    // Decided by the type alone, not by the step's assignee: the seeded legal_manager step is of
    // type approval and so gives APPROVER.
    if (code == APPROVAL || code == FINAL_APPROVAL) return access::RoleCode::APPROVER;
    return QString();
}

QString AssigneeType::label(const QString& code) { return code_text(LABELS, code); }

std::vector<WorkflowStep> steps_in_order(const std::vector<WorkflowStep>& steps) {
    std::vector<WorkflowStep> out = steps;
    std::stable_sort(out.begin(), out.end(), [](const WorkflowStep& a, const WorkflowStep& b) {
        return a.step_order < b.step_order;
    });
    return out;
}

std::optional<WorkflowStep> find_step(const std::vector<WorkflowStep>& steps,
                                      std::optional<qint64> id) {
    if (!id) return std::nullopt;
    // Unsaved steps all carry id 0, so looking for 0 returns the first of them.
    for (const WorkflowStep& s : steps)
        if (s.id == *id) return s;
    return std::nullopt;
}

}  // namespace varrow::workflow
