/*
 * Builds the labels, preview box, button row and placement that case dialogs are put together
 * from. The label makers return widgets without a parent, which belong to the caller until a
 * layout or parent takes them, as the preview box does with its own. A dialog should add its
 * content first and call fit_and_centre last, because the height is read from the size hint at
 * that moment.
 */
#include "ui/case/dialog_parts.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/shell/common_dialogs.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "ui/shell/wrap_label.h"

namespace varrow::ui::case_dialogs {

QLabel* plain(const QString& text, const QString& css) {
    auto* l = new QLabel;
    // QLabel's default format guesses whether a text is markup, so a stored text with tags could
    // be rendered instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (!css.isEmpty()) l->setStyleSheet(css);
    return l;
}

QLabel* giving(const QString& text, const QString& css, Qt::TextElideMode mode) {
    auto* l = new GiveWayLabel(mode);
    l->setText(text);
    if (!css.isEmpty()) l->setStyleSheet(css);
    return l;
}

QLabel* wrapping(const QString& text, const QString& css) {
    // The wrap limit is Qt's largest widget size, so in practice the layout's width decides where
    // lines break.
    auto* l = new WrapLabel(nullptr, QWIDGETSIZE_MAX);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (!css.isEmpty()) l->setStyleSheet(css);
    return l;
}

// The hook does not install itself: the caller must pass it to installEventFilter on the widget to
// watch. The parent owns it, and whatever fn captures must live as long as the hook.
KeyReleaseHook::KeyReleaseHook(QObject* parent, std::function<void()> fn)
    : QObject(parent), fn_(std::move(fn)) {}

bool KeyReleaseHook::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::KeyRelease) fn_();
    // Returning false lets the release travel on to the widget; true would swallow it. fn has
    // already run by then, before the widget handles the event.
    return false;
}

QLabel* add_preview_box(QVBoxLayout* box, const QString& name) {
    auto* pv = new QFrame;
    pv->setObjectName(name + QStringLiteral("_box"));
    // QLabel derives from QFrame, so without the object name in the selector the labels inside
    // would get the border too. The name must therefore be set before this line reads it.
    pv->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;}")
                          .arg(pv->objectName(), theme::CLR_STATUS_INFO_BG, theme::CLR_BORDER));
    auto* pvb = new QVBoxLayout(pv);
    pvb->addWidget(plain(QStringLiteral("実行内容プレビュー"),
                         QStringLiteral("font-weight:bold;color:%1;").arg(theme::CLR_STATUS_INFO)));
    QLabel* text = wrapping({}, QStringLiteral("font-size:9pt;color:%1;").arg(theme::CLR_TEXT));
    text->setObjectName(name);
    pvb->addWidget(text);
    box->addWidget(pv);
    return text;
}

QPushButton* add_submit_row(QBoxLayout* box, QDialog* dialog, const QString& submit_text,
                            const QString& prefix, std::function<void()> on_submit) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* submit = make_primary_button(dialog, submit_text, std::move(on_submit));
    submit->setObjectName(prefix + QStringLiteral("_submit"));
    // close() sends a close event, so a dialog that handles closeEvent also sees this button. The
    // lambda holds a bare pointer, so the button must not outlive the dialog.
    QPushButton* cancel =
        make_secondary_button(dialog, QStringLiteral("キャンセル"), [dialog] { dialog->close(); });
    cancel->setObjectName(prefix + QStringLiteral("_cancel"));
    row->addWidget(submit);
    row->addWidget(cancel);
    box->addLayout(row);
    return submit;
}

void fit_and_centre(QDialog* dialog, const QWidget* parent, int width, int min_height) {
    dialog->setMinimumWidth(width);
    // With min_height 300, a hint of 420 gives 420 and a hint of 250 gives 300.
    const int h = std::max(min_height, dialog->sizeHint().height());
    dialog->resize(width, h);
    QPoint p = centred_on(parent, width, h);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        p.setY(std::max(p.y(), screen->availableGeometry().top()));
    dialog->move(p);
}

}  // namespace varrow::ui::case_dialogs
