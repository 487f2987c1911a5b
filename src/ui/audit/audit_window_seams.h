#pragma once
// Where the audit windows open one another: the audit pack window opens the comparison window
// through this one function, so each window stays in its own module.
#include <QString>

class QWidget;

namespace varrow::ui::audit_windows {

// Opens the comparison window of a case's saved audit packs over `parent` (a dependent,
// non-modal window that deletes itself when closed) and returns it at once.
QWidget* open_audit_pack_diff_window(QWidget* parent, const QString& case_id);

}  // namespace varrow::ui::audit_windows
