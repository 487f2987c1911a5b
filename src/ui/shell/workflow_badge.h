#pragma once
// Where a case stands in its approval workflow, read-only: the header badge and step label of
// the case screen and the two workflow cells of the case lists. Nothing here raises; a failed
// read gives the empty result and a debug line.
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "intake/config.h"
#include "intake/db.h"
#include "workflow/workflow_models.h"
#include "workflow/workflow_runtime_service.h"

class QLabel;
class QWidget;

namespace varrow::ui {

// Short labels of the step types; none for a type outside the table.
std::optional<QString> step_type_short_label(const QString& step_type);

// The case's current step (request_db_id: the integer id of the request), or none.
std::optional<workflow::WorkflowStep> _resolve_current_step(const intake::AppConfig& cfg,
                                                            qint64 request_db_id);
std::optional<QString> get_current_step_type(const intake::AppConfig& cfg, qint64 request_db_id);

bool _is_workflow_case(const intake::AppConfig& cfg, qint64 request_db_id);
QString _format_step_assignee(const workflow::WorkflowStep& step);
QString _format_step_text(const workflow::WorkflowStep& step);

// "●" for a workflow case, else empty.
QString workflow_cell_text(const intake::AppConfig& cfg, qint64 request_db_id);
// The lists' short step text.
QString workflow_step_cell_text(const intake::AppConfig& cfg, qint64 request_db_id,
                                const std::optional<QString>& view_role = std::nullopt,
                                const std::optional<QString>& legacy_status = std::nullopt);

// The badge for a workflow case, else nullptr.
QLabel* make_workflow_badge(QWidget* parent, qint64 request_db_id, const intake::AppConfig& cfg);
// The current step's text as a label, else nullptr.
QLabel* make_workflow_step_info_label(QWidget* parent, qint64 request_db_id,
                                      const intake::AppConfig& cfg);

// Both list cells of many cases from one read, the same texts the two functions above give.
struct WorkflowCells {
    QString wf;
    QString step;
};
struct WorkflowCellQuery {
    qint64 request_db_id = 0;
    QString legacy_status;
};
// Throws when the workflow tables cannot be read; cases without an instance are absent.
QHash<qint64, WorkflowCells> read_workflow_cells(intake::Connection& db,
                                                 const QList<WorkflowCellQuery>& cases,
                                                 const std::optional<QString>& view_role);
// The same from positions read already.
QHash<qint64, WorkflowCells> workflow_cells_at(
    const QHash<qint64, workflow::CasePosition>& positions,
    const QList<WorkflowCellQuery>& cases, const std::optional<QString>& view_role);

}  // namespace varrow::ui
