#include "ui/case/dialog_parts.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/shell/theme.h"

namespace varrow::ui::case_dialogs {

QLabel* plain(const QString& text, const QString& css) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (!css.isEmpty()) l->setStyleSheet(css);
    return l;
}

KeyReleaseHook::KeyReleaseHook(QObject* parent, std::function<void()> fn)
    : QObject(parent), fn_(std::move(fn)) {}

bool KeyReleaseHook::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::KeyRelease) fn_();
    return false;
}

QLabel* add_preview_box(QVBoxLayout* box, const QString& name) {
    auto* pv = new QFrame;
    pv->setObjectName(name + QStringLiteral("_box"));
    pv->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;}")
                          .arg(pv->objectName(), theme::CLR_STATUS_INFO_BG, theme::CLR_BORDER));
    auto* pvb = new QVBoxLayout(pv);
    pvb->addWidget(plain(QStringLiteral("実行内容プレビュー"),
                         QStringLiteral("font-weight:bold;color:%1;").arg(theme::CLR_STATUS_INFO)));
    QLabel* text = plain({}, QStringLiteral("font-size:9pt;color:%1;").arg(theme::CLR_TEXT));
    text->setObjectName(name);
    pvb->addWidget(text);
    box->addWidget(pv);
    return text;
}

}  // namespace varrow::ui::case_dialogs
