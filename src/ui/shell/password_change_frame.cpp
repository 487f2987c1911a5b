/*
 * Builds the password form as one block placed by hand inside the frame and hands the typed values
 * to PasswordChangeModel::submit. The force flag is fixed at construction and decides which
 * widgets exist, so the current-password entry and the cancel button stay null in a forced change.
 * A submit ends either in a red message under the fields or, after a notice, in after_login for a
 * forced change and navigate_home for a voluntary one.
 */
#include "ui/shell/password_change_frame.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/password_change_model.h"
#include "ui/shell/prompter.h"
#include "ui/shell/theme.h"
#include "util/errors.h"

// The model logs under the same category name, so one logging rule covers both.
Q_LOGGING_CATEGORY(lcPasswordFrame, "ui.password_change_frame")

namespace varrow::ui {

PasswordChangeFrame::PasswordChangeFrame(QWidget* container, App& app, bool force)
    : QFrame(container), app_(app), force_(force) {
    setObjectName(ScreenKey::PASSWORD_CHANGE);
    // The platform's own look: the default window background, not the theme's paper.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    setPalette(pal);
    _build_ui();
}

void PasswordChangeFrame::_build_ui() {
    // The block is in no layout of the frame; place_block sets its size and position.
    block_ = new QWidget(this);
    block_->setObjectName(QStringLiteral("password_block"));
    auto* col = new QVBoxLayout(block_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* title = new QLabel(force_ ? password_texts::TITLE_FORCED : password_texts::TITLE, block_);
    title->setObjectName(QStringLiteral("password_title"));
    title->setFont(theme::default_font(14, true));
    col->addWidget(title, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    if (force_) {
        auto* note = new QLabel(password_texts::FORCED_NOTE, block_);
        note->setObjectName(QStringLiteral("forced_note"));
        note->setStyleSheet(QStringLiteral("color: #555;"));
        col->addWidget(note, 0, Qt::AlignHCenter);
        col->addSpacing(12);
    }

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);  // 6 above and 6 below each row
    col->addLayout(grid);
    int row = 0;
    // Captures `row` by reference, so each call fills the next grid row and the forced form has no
    // gap where the current password would be.
    auto add_row = [&](const QString& label, const char* name) {
        auto* caption = new QLabel(label, block_);
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* entry = new GuardedEntry(block_, true);
        entry->setObjectName(QString::fromLatin1(name));
        // Room for 28 average characters of the entry's own font plus 12 pixels, so the width
        // follows the font.
        entry->setFixedWidth(entry->fontMetrics().averageCharWidth() * 28 + 12);
        caption->setBuddy(entry);
        grid->addWidget(entry, row, 1);
        ++row;
        return entry;
    };
    // When skipped, current_ stays null and _on_submit passes an empty string instead.
    if (!force_) current_ = add_row(password_texts::CURRENT, "current_password");
    new_ = add_row(password_texts::NEW, "new_password");
    confirm_ = add_row(password_texts::CONFIRM, "confirm_password");

    message_ = new QLabel(block_);
    message_->setObjectName(QStringLiteral("password_message"));
    message_->setStyleSheet(QStringLiteral("color: red;"));
    message_->setWordWrap(true);
    // A fixed width with word wrap makes a long error grow downwards instead of widening the form.
    message_->setFixedWidth(300);
    // `row` is now one past the last entry: 2 in a forced change, 3 in a voluntary one. The
    // message spans both columns.
    grid->addWidget(message_, row, 0, 1, 2, Qt::AlignLeft);

    col->addSpacing(16);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    submit_ = new QPushButton(password_texts::SUBMIT, block_);
    submit_->setObjectName(QStringLiteral("password_submit"));
    buttons->addWidget(submit_);
    connect(submit_, &QPushButton::clicked, this, [this] { _on_submit(); });
    if (!force_) {
        cancel_ = new QPushButton(password_texts::CANCEL, block_);
        cancel_->setObjectName(QStringLiteral("password_cancel"));
        buttons->addWidget(cancel_);
        connect(cancel_, &QPushButton::clicked, this, [this] { app_.navigate_home(); });
    }
    buttons->addStretch(1);
    col->addLayout(buttons);
    place_block();
}

QString PasswordChangeFrame::message() const { return message_->text(); }

void PasswordChangeFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    place_block();
}

void PasswordChangeFrame::place_block() {
    // The size must be refreshed first, because a wrapped message changes the block's height and
    // the position is computed from it.
    block_->adjustSize();
    const QSize s = block_->size();
    // In a frame of 800 x 605 a block of 320 x 300 goes to x = 240 and y = 229 - 150 = 79. In a
    // frame 300 high y would be negative, so it is held at 0 and the top of the form stays
    // visible.
    block_->move(std::max(0, (width() - s.width()) / 2),
                 std::max(0, static_cast<int>(height() * 0.38) - s.height() / 2));
}

void PasswordChangeFrame::_on_submit() {
    // Clears the previous refusal, so it does not stand beside the result of this attempt.
    message_->clear();
    const PasswordChangeOutcome outcome =
        PasswordChangeModel::submit(app_.cfg(), force_, current_ ? current_->text() : QString(),
                                    new_->text(), confirm_->text());
    if (!outcome.changed) {
        message_->setText(outcome.message);
        place_block();
        return;
    }
    // Covers only the steps after a stored change, so an exception here does not mean that the
    // password was refused.
    try {
        prompter().show_info(this, password_texts::DONE_TITLE, password_texts::DONE_TEXT);
        if (force_)
            app_.after_login(*outcome.session);
        else
            app_.navigate_home();
    } catch (const std::exception& e) {
        // The new password is stored; only moving on failed.
        qCCritical(lcPasswordFrame).noquote()
            << QStringLiteral("パスワード変更エラー\n") + util::error_text(e);
        message_->setText(password_texts::ERROR_PREFIX + util::error_text(e));
        place_block();
    }
}

}  // namespace varrow::ui
