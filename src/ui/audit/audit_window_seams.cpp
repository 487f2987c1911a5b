#include "ui/audit/audit_window_seams.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace varrow::ui::audit_windows {

// Until the comparison window exists: a plain window saying so.
QWidget* open_audit_pack_diff_window(QWidget* parent, const QString& case_id) {
    auto* w = new QWidget(parent, Qt::Window);
    w->setObjectName(QStringLiteral("auditPackDiffWindow"));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("Audit Pack 差分比較 \u2014 %1").arg(case_id));
    w->resize(480, 200);
    auto* layout = new QVBoxLayout(w);
    auto* label = new QLabel(QStringLiteral("差分比較ウィンドウは準備中です。"), w);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    w->show();
    return w;
}

}  // namespace varrow::ui::audit_windows
