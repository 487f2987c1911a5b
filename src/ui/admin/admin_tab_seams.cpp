#include "ui/admin/admin_tab_seams.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/admin/backup_tab.h"
#include "ui/admin/restore_tab.h"

namespace varrow::ui {

namespace {

QWidget* placeholder(QWidget* parent, const char* name, const QString& title) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    auto* col = new QVBoxLayout(w);
    auto* label = new QLabel(title + QStringLiteral("（準備中）"), w);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    col->addWidget(label, 0, Qt::AlignCenter);
    return w;
}

}  // namespace

QWidget* make_workflow_builder_tab(QWidget* parent, App&) {
    return placeholder(parent, "workflow_builder_placeholder", QStringLiteral("承認フロー設定"));
}

QWidget* make_backup_tab(QWidget* parent, App& app) { return new BackupTab(parent, app); }

QWidget* make_restore_tab(QWidget* parent, App& app) { return new RestoreTab(parent, app); }

}  // namespace varrow::ui
