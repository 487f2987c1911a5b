/*
 * Shows system information as label and value rows in a fixed-size modal dialog, with a button
 * that copies it as text. The rows are gathered once, during construction, and kept in rows_; the
 * grid and the clipboard text are both made from that list, so a copy reflects the moment the
 * dialog was built. The static show() runs the dialog until it is closed, and the show event
 * places it over the parent's window.
 */
#include "ui/shell/system_info_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "intake/strings.h"
#include "ui/shell/desktop_services.h"
#include "ui/shell/prompter.h"
#include "ui/shell/theme.h"
#include "util/errors.h"

namespace varrow::ui {

namespace {

QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

SystemInfoDialog::SystemInfoDialog(QWidget* parent, const intake::AppConfig& cfg)
    : QDialog(parent), rows_(SystemInfoModel::_collect_info(cfg)) {
    setObjectName(QStringLiteral("system_info_dialog"));
    setWindowTitle(QStringLiteral("バージョン情報 / システム情報"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The layout holds the dialog at its size hint, which is why showEvent can place it by
    // sizeHint().
    outer->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    auto* head = new QVBoxLayout;
    head->setContentsMargins(16, 12, 16, 8);
    auto* title = new QLabel(SystemInfoModel::heading_text(), this);
    title->setObjectName(QStringLiteral("info_heading"));
    title->setFont(theme::default_font(14, true));
    auto* build = new QLabel(QStringLiteral("build ") + intake::S::APP_BUILD_STAMP, this);
    build->setFont(theme::default_font(10));
    build->setStyleSheet(QStringLiteral("color: #666666;"));
    head->addWidget(title);
    head->addWidget(build);
    outer->addLayout(head);
    outer->addWidget(rule(this));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(16, 8, 16, 8);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    QFont mono(QStringLiteral("Consolas"), 10);
    mono.setStyleHint(QFont::Monospace);
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const InfoRow& r = rows_[static_cast<size_t>(i)];
        auto* label = new QLabel(r.label, this);
        // QLabel guesses the format by default; plain text keeps a label holding markup characters
        // from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(theme::default_font(10, r.primary));
        label->setStyleSheet(r.primary ? QStringLiteral("color: #000000;")
                                       : QStringLiteral("color: #444444;"));
        // A read-only line edit lets the user select part of a value and scroll one that is wider
        // than the field.
        auto* value = new QLineEdit(r.value, this);
        value->setObjectName(QStringLiteral("info_value_%1").arg(i));
        value->setReadOnly(true);
        value->setFrame(false);
        value->setFont(mono);
        value->setAttribute(Qt::WA_MacShowFocusRect, false);
        // Room for 72 digits in the field's own font, so setFont has to come first; at 8 pixels a
        // digit this gives 576.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 72);
        value->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        // Setting the text leaves the cursor at its end, which would show the tail of a long
        // value; position 0 shows its beginning.
        value->setCursorPosition(0);
        grid->addWidget(label, i, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(value, i, 1);
    }
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    outer->addWidget(rule(this));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 12);
    auto* copy = new QPushButton(QStringLiteral("クリップボードにコピー"), this);
    copy->setObjectName(QStringLiteral("info_copy"));
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("info_close"));
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, [this] { copy_to_clipboard(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);  // Escape closes it too
}

void SystemInfoDialog::show(QWidget* parent, const intake::AppConfig& cfg) {
    // Lives on the stack: exec() blocks until the dialog closes, and it is destroyed on return,
    // before its parent.
    SystemInfoDialog dlg(parent, cfg);
    dlg.exec();
}

// Centres across and leaves a third of the spare height above. A 600x300 dialog over a 1200x900
// parent at (100, 100) goes to (400, 300). When the dialog is larger than the parent, max keeps it
// at the parent's left or top edge.
QPoint SystemInfoDialog::placement(const QRect& parent, const QSize& dialog) {
    return {parent.left() + std::max(0, (parent.width() - dialog.width()) / 2),
            parent.top() + std::max(0, (parent.height() - dialog.height()) / 3)};
}

void SystemInfoDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* p = parentWidget()) {
        // The parent may be an inner widget, so its top-level window is measured, in screen
        // coordinates.
        const QWidget* win = p->window();
        move(placement(QRect(win->mapToGlobal(QPoint(0, 0)), win->size()), sizeHint()));
    }
}

void SystemInfoDialog::copy_to_clipboard() {
    // Caught here because an exception must not leave a slot and pass through Qt's event loop.
    try {
        desktop_services().set_clipboard_text(SystemInfoModel::_format_clipboard_text(rows_));
        QApplication::processEvents();
        prompter().show_info(this, QStringLiteral("コピー完了"),
                             QStringLiteral("システム情報をクリップボードにコピーしました。"));
    } catch (const std::exception& e) {
        prompter().show_error(this, QStringLiteral("コピー失敗"),
                              QStringLiteral("クリップボードへのコピーに失敗しました。\n") +
                                  util::error_text(e));
    }
}

}  // namespace varrow::ui
