/*
 * Shows the consent window and reports whether consent was both given and stored. prompt() runs
 * the window in its own event loop; ticking the check box enables the accept button, and accepting
 * saves the consent before the window closes. accepted_ starts as false and turns true only after
 * a successful save, so other ways out count as a refusal. Texts, placement and the save itself
 * come from the model functions.
 */
#include "ui/shell/eula_consent_dialog.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/shell/eula_consent_model.h"
#include "ui/shell/prompter.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

// The dialog lives on the stack, so its widgets are destroyed before the caller continues. The
// answer comes from accepted_, not from the result of exec().
bool EulaConsentDialog::prompt(const QString& product_label) {
    EulaConsentDialog dialog(product_label);
    dialog.exec();
    return dialog.accepted_consent();
}

EulaConsentDialog::EulaConsentDialog(const QString& product_label) : QDialog(nullptr) {
    setObjectName(QStringLiteral("eula_consent_dialog"));
    setWindowTitle(eula_window_title(product_label));
    // The only window of the process: no help button, a close box that declines.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#FFFFFF")));
    setPalette(pal);
    resize(660, 620);
    // Equal to the lower limits in eula_window_placement(), so Qt does not enlarge the size chosen
    // there.
    setMinimumSize(560, 520);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const WindowPlacement p = eula_window_placement(area.width(), area.height());
        resize(p.width, p.height);
        // The placement counts from the screen's corner, so the corner's own position is added.
        move(area.left() + p.left, area.top() + p.top);
    }
    _build_ui(product_label);
}

void EulaConsentDialog::_build_ui(const QString& product_label) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(0);

    auto* title = new QLabel(eula_texts::TITLE, this);
    title->setObjectName(QStringLiteral("eula_title"));
    title->setFont(theme::qfont({theme::font_family(), 14, true}));
    col->addWidget(title);
    col->addSpacing(4);

    auto* version = new QLabel(eula_version_line(product_label), this);
    version->setObjectName(QStringLiteral("eula_version"));
    version->setStyleSheet(QStringLiteral("color: #6B7280;"));
    col->addWidget(version);
    col->addSpacing(10);

    body_ = new QTextEdit(this);
    body_->setObjectName(QStringLiteral("eula_body"));
    body_->setReadOnly(true);
    body_->setPlainText(eula_body());
    body_->setLineWrapMode(QTextEdit::WidgetWidth);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    body_->setFont(theme::qfont({theme::font_family(), 10, false}));
    body_->setStyleSheet(
        QStringLiteral("QTextEdit { border: 1px solid #D1D5DB; background: #FAFAFA; color: #111827;"
                       " padding: 10px 12px; }"));
    // The padding in the style sheet already sets the text off from the border; the document's
    // default margin would add to it.
    body_->document()->setDocumentMargin(0);
    // Ten lines plus the 10 pixels of padding above and below: a line spacing of 18 gives 200. It
    // is measured after setFont() because it depends on the font.
    body_->setMinimumHeight(body_->fontMetrics().lineSpacing() * 10 + 20);
    col->addWidget(body_, 1);

    col->addSpacing(12);
    check_ = new QCheckBox(eula_texts::CHECKBOX_LABEL, this);
    check_->setObjectName(QStringLiteral("eula_check"));
    col->addWidget(check_);
    col->addSpacing(6);
    col->addSpacing(8);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    decline_button_ = new QPushButton(eula_texts::BTN_DECLINE, this);
    decline_button_->setObjectName(QStringLiteral("eula_decline"));
    // Push buttons in a QDialog are auto-default, so Enter could press one of them from elsewhere
    // in the window. Both buttons turn that off, which makes the answer a deliberate one.
    decline_button_->setAutoDefault(false);
    accept_button_ = new QPushButton(eula_texts::BTN_ACCEPT, this);
    accept_button_->setObjectName(QStringLiteral("eula_accept"));
    accept_button_->setAutoDefault(false);
    // toggled fires only on a change, so the state matching the unticked box has to be set by
    // hand.
    accept_button_->setEnabled(false);
    buttons->addWidget(decline_button_);
    buttons->addStretch(1);
    buttons->addWidget(accept_button_);
    col->addLayout(buttons);

    connect(check_, &QCheckBox::toggled, this, [this] { _on_check_changed(); });
    connect(accept_button_, &QPushButton::clicked, this, [this] { _on_accept(); });
    connect(decline_button_, &QPushButton::clicked, this, [this] { _on_decline(); });
}

void EulaConsentDialog::_on_check_changed() { accept_button_->setEnabled(check_->isChecked()); }

void EulaConsentDialog::_on_accept() {
    // The method is public and can be called without the button, whose disabled state would not
    // stop such a call.
    if (!check_->isChecked()) return;
    const ConsentSaveOutcome outcome = save_consent_for_window();
    if (!outcome.saved) {
        // An exception from the error box is dropped here and does not leave the click handler.
        // Either way the window stays open, the box stays ticked and the user can try again.
        try {
            prompter().show_error(this, eula_texts::SAVE_ERROR_TITLE, outcome.error_text);
        } catch (...) {
        }
        return;
    }
    accepted_ = true;
    accept();
}

void EulaConsentDialog::_on_decline() {
    accepted_ = false;
    reject();
}

}  // namespace varrow::ui
