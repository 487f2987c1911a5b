/*
 * Builds the comparison window, shows it without waiting and hands the caller the live widget.
 */
#include "ui/audit/audit_window_seams.h"

#include "ui/audit/audit_pack_diff_window.h"

namespace varrow::ui::audit_windows {

QWidget* open_audit_pack_diff_window(QWidget* parent, const QString& case_id) {
    auto* w = new AuditPackDiffWindow(parent, case_id);
    w->show();
    return w;
}

}  // namespace varrow::ui::audit_windows
