/*
 * Constructs the notebook tabs behind plain functions, so a caller needs just QWidget and App and
 * does not have to include the tab classes.
 */
#include "ui/admin/admin_tab_seams.h"

#include "ui/admin/backup_tab.h"
#include "ui/admin/restore_tab.h"
#include "ui/admin/workflow_builder_frame.h"

namespace varrow::ui {

QWidget* make_workflow_builder_tab(QWidget* parent, App& app) {
    return new WorkflowBuilderFrame(parent, app);
}

QWidget* make_backup_tab(QWidget* parent, App& app) { return new BackupTab(parent, app); }

QWidget* make_restore_tab(QWidget* parent, App& app) { return new RestoreTab(parent, app); }

}  // namespace varrow::ui
