#pragma once
// The notebook tabs built elsewhere, one function each, so each drops in here: the
// approval-flow builder, the backup tab and the restore tab.
class QWidget;

namespace varrow::ui {

class App;

QWidget* make_workflow_builder_tab(QWidget* parent, App& app);
QWidget* make_backup_tab(QWidget* parent, App& app);
QWidget* make_restore_tab(QWidget* parent, App& app);

}  // namespace varrow::ui
