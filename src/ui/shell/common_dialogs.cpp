/*
 * Builds the question, error, information and warning boxes that screens share, and the fixed-size
 * popups. Box functions fetch the prompter through box_prompter(), which hides the busy overlay
 * first, and hand the user's answer back where there is one. Popups come together in two steps:
 * make_popup() creates the window, the caller fills a column layout, and open_popup() adds the
 * button row, positions the window and shows it. Message texts are built apart from the calls that
 * show them, so they can be had without opening a box.
 */
#include "ui/shell/common_dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "intake/models.h"
#include "ui/shell/desktop_services.h"
#include "ui/shell/prompter.h"
#include "ui/shell/saving_overlay.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

using intake::S;

namespace {

// Whole-number division rounding towards minus infinity, so a dialog larger than its parent
// is placed as far to the left and top as the sizes say.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// Without a parent the position is (0, 0). For a parent 501 wide at global x 300 and a dialog 700
// wide, -199 / 2 is rounded down to -100, so x is 200; plain int division would give -99 and 201.
QPoint centred_on(const QWidget* parent, int width, int height) {
    if (!parent) return {0, 0};
    const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
    return {origin.x() + floor_div(parent->width() - width, 2),
            origin.y() + floor_div(parent->height() - height, 2)};
}

QDialog* make_popup(QWidget* parent, const QString& object_name, const QString& title, int width,
                    int height) {
    auto* dlg = new QDialog(parent);
    dlg->setObjectName(object_name);
    // The dialog frees itself once closed, so a pointer kept by the caller is no longer valid
    // after that.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(title);
    dlg->setFixedSize(width, height);
    dlg->setWindowModality(Qt::ApplicationModal);
    return dlg;
}

// The caller creates `first` and connects its click; only the close button is wired here. `column`
// should already be the layout of dlg, so that the new row belongs to the dialog.
void open_popup(QDialog* dlg, QVBoxLayout* column, QWidget* parent, QPushButton* first,
                const QString& close_name, int spacing, const QMargins& margins) {
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(margins);
    buttons->setSpacing(spacing);
    auto* close = new QPushButton(S::BTN_CLOSE, dlg);
    close->setObjectName(close_name);
    QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::close);
    buttons->addWidget(first);
    buttons->addWidget(close);
    // The stretch takes the leftover width, which the two buttons would otherwise share between
    // them.
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The size is already final from make_popup(), so the position can be worked out and set
    // before show(), and the window does not appear elsewhere first.
    dlg->move(centred_on(parent, dlg->width(), dlg->height()));
    dlg->show();
}

namespace {
// A box never opens under the busy overlay: it goes first.
Prompter& box_prompter() {
    SavingOverlay::hide_all();
    return prompter();
}
}  // namespace

bool ask_yes_no(QWidget* parent, const QString& title, const QString& message) {
    return box_prompter().ask_yes_no(parent, title, message);
}

void show_error(QWidget* parent, const QString& message, const QString& title) {
    // The prompter takes the title before the message, the reverse of this function's own
    // parameter order.
    box_prompter().show_error(parent, title, message);
}

void show_info(QWidget* parent, const QString& title, const QString& message) {
    box_prompter().show_info(parent, title, message);
}

QString IntegrityWarningDialog::message(const QString& diff_summary) {
    return S::fmt(S::INTEGRITY_WARN_MSG, {{QStringLiteral("details"), diff_summary}});
}

void IntegrityWarningDialog::show(QWidget* parent, const QString& diff_summary) {
    box_prompter().show_warning(parent, S::INTEGRITY_WARN_TITLE, message(diff_summary));
}

QString SensitivitySuggestDialog::message(const QString& reason) {
    // With no reason the suggestion stands alone; otherwise the reason leads, set off by an empty
    // line.
    if (reason.isEmpty()) return S::SENSITIVE_SUGGEST_MSG;
    return QStringLiteral("検出理由: ") + reason + QStringLiteral("\n\n") +
           S::SENSITIVE_SUGGEST_MSG;
}

bool SensitivitySuggestDialog::ask(QWidget* parent, const QString& reason) {
    return box_prompter().ask_yes_no(parent, S::SENSITIVE_SUGGEST_TITLE, message(reason));
}

QString status_change_message(const QString& old_status, const QString& new_status) {
    // Just the direct step from RECEIVED to COMPLETED has its own text. Other pairs, the reverse
    // step included, get the general question, which is given the label of the new status and not
    // the old one.
    if (old_status == intake::Status::RECEIVED && new_status == intake::Status::COMPLETED)
        return S::STATUS_CHANGE_RECEIVED_TO_COMPLETED;
    return S::fmt(S::STATUS_CHANGE_CONFIRM,
                  {{QStringLiteral("new_status"), intake::Status::label(new_status)}});
}

bool confirm_status_change(QWidget* parent, const QString& old_status, const QString& new_status) {
    return box_prompter().ask_yes_no(parent, QStringLiteral("確認"),
                                 status_change_message(old_status, new_status));
}

QDialog* DisclaimerDialog::show(QWidget* parent) {
    QDialog* dlg =
        make_popup(parent, QStringLiteral("disclaimer_dialog"), S::DISCLAIMER_TITLE, 700, 600);

    auto* col = new QVBoxLayout(dlg);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("免責事項"), dlg);
    title->setFont(theme::default_font(16, true));
    col->addWidget(title);
    col->addSpacing(10);

    auto* notice = new QLabel(S::DISCLAIMER_NOTICE, dlg);
    notice->setObjectName(QStringLiteral("disclaimer_notice"));
    notice->setFont(theme::default_font(10));
    notice->setWordWrap(true);
    // The 700 pixel window less two margins of 20 leaves 660, so the notice wraps slightly before
    // the right margin.
    notice->setMaximumWidth(650);
    notice->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_STATUS_DANGER));
    col->addWidget(notice);
    col->addSpacing(15);

    auto* body = new QPlainTextEdit(dlg);
    body->setObjectName(QStringLiteral("disclaimer_text"));
    body->setFont(theme::default_font(10));
    body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    body->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    body->setLineWidth(1);
    body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body->setPlainText(S::DISCLAIMER_TEXT);
    body->setReadOnly(true);
    // The stretch factor of 1 gives the text box the spare height of the fixed window; the labels
    // around it have none and stay compact.
    col->addWidget(body, 1);
    col->addSpacing(15);

    auto* credits = new QLabel(DISCLAIMER_CREDITS, dlg);
    credits->setFont(theme::default_font(10));
    col->addWidget(credits);
    auto* website = new QLabel(DISCLAIMER_WEBSITE, dlg);
    website->setFont(theme::default_font(10));
    website->setStyleSheet(QStringLiteral("color: %1;").arg(theme::CLR_STATUS_INFO));
    col->addWidget(website);
    col->addSpacing(15);

    auto* open_site = new QPushButton(S::DISCLAIMER_BTN_OPEN_SITE, dlg);
    open_site->setObjectName(QStringLiteral("disclaimer_open_site"));
    // The services are looked up at the click, not when the dialog is built, so a replacement
    // installed at that moment is the one used.
    QObject::connect(open_site, &QPushButton::clicked, dlg,
                     [] { desktop_services().open_url(QUrl(DISCLAIMER_SITE_URL)); });
    open_popup(dlg, col, parent, open_site, QStringLiteral("disclaimer_close"), 10);
    return dlg;
}

}  // namespace varrow::ui
