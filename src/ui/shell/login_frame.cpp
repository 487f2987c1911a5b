/*
 * Builds the sign-in card from top to bottom and turns each sign-in attempt into a next step. The
 * button and Return in either entry all lead to _on_login, which passes the typed texts to
 * LoginModel::sign_in and acts on the outcome: a message in the band, the password change or the
 * home screen. A thrown error takes a separate path, to the log and a dialog. The screen keeps no
 * sign-in state of its own beyond what its widgets hold.
 */
#include "ui/shell/login_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/shell/app.h"
#include "ui/shell/app_model.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/guarded_entry.h"
#include "ui/shell/login_model.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"
#include "ui/shell/wrap_label.h"
#include "util/errors.h"

Q_LOGGING_CATEGORY(lcLoginFrame, "ui.login_frame")

namespace varrow::ui {

namespace {

// The card's width less its margins.
constexpr int CARD_TEXT_WIDTH = 420 - 2 * 40;

// A centred line of the card; one given a wrap width wraps there, inside a long word too.
QLabel* card_label(QWidget* parent, const QString& text, const QString& colour,
                   const theme::FontToken& font, const char* name, int wrap = 0) {
    // A wrap width of 0, the default, gives an ordinary single-line label.
    QLabel* l = wrap > 0 ? new WrapLabel(parent, wrap) : new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // Shows the text as written: a company name containing "<b>" is not read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(theme::qfont(font));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(colour, theme::CLR_CARD));
    return l;
}

}  // namespace

LoginFrame::LoginFrame(QWidget* container, App& app) : QFrame(container), app_(app) {
    setObjectName(ScreenKey::LOGIN);
    paint_background(this, theme::CLR_BG);

    auto* outer = new QVBoxLayout(this);
    // Equal stretches above and below, and left and right in the row, keep the fixed-width card in
    // the centre at any window size.
    outer->addStretch(1);
    auto* row = new QHBoxLayout();
    outer->addLayout(row);
    outer->addStretch(1);
    row->addStretch(1);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("login_card"));
    card->setFixedWidth(420);
    card->setStyleSheet(QStringLiteral("#login_card { background: %1; border: 1px solid %2; }")
                            .arg(theme::CLR_CARD, theme::CLR_BORDER));
    row->addWidget(card);
    row->addStretch(1);

    auto* col = new QVBoxLayout(card);
    // The side margins of 40 are those CARD_TEXT_WIDTH subtracts: 420 - 80 = 340. Changing one
    // means changing the other.
    col->setContentsMargins(40, 36, 40, 32);
    col->setSpacing(0);

    const QString company = app_.cfg().company_name;
    // Without a company name neither the label nor its spacing is added, so the product name moves
    // to the top.
    if (!company.isEmpty()) {
        // The name the wizard takes (up to 200 characters) wraps onto as many lines as it needs.
        col->addWidget(card_label(card, company, theme::CLR_MUTED, theme::FONT_MUTED,
                                  "company_name", CARD_TEXT_WIDTH));
        col->addSpacing(4);
    }
    col->addWidget(card_label(card, login_texts::PRODUCT, theme::CLR_ACCENT, theme::FONT_BRAND,
                              "product_name"));
    col->addSpacing(2);
    col->addWidget(
        card_label(card, login_texts::TAGLINE, theme::CLR_MUTED, theme::FONT_MUTED, "tagline"));
    col->addSpacing(theme::PAD_SEC);

    login_id_ = build_labeled_entry(card, col, login_texts::LOGIN_ID, false, 14,
                                    QStringLiteral("login_id"));
    password_ =
        build_labeled_entry(card, col, login_texts::PASSWORD, true, 6, QStringLiteral("password"));

    show_password_ = new PlainCheckBox(login_texts::SHOW_PASSWORD, card, theme::CLR_MUTED);
    show_password_->setObjectName(QStringLiteral("show_password"));
    show_password_->setFont(theme::qfont(theme::FONT_MUTED));
    col->addWidget(show_password_, 0, Qt::AlignLeft);

    // The wrap width is the card's 340 less the band's inner margins of 10 on each side: 320.
    band_ = build_error_band(card, 14, 320);
    col->addWidget(band_.holder);

    col->addSpacing(theme::PAD_SEC);
    button_ = make_primary_button(card, login_texts::BUTTON, [this] { _on_login(); });
    button_->setObjectName(QStringLiteral("login_button"));
    // setStyleSheet replaces the whole sheet, so the button's present one is put in front of the
    // added padding.
    button_->setStyleSheet(
        button_->styleSheet() +
        QStringLiteral("QPushButton { padding-top: 8px; padding-bottom: 8px; }"));
    col->addWidget(button_);

    connect(login_id_, &QLineEdit::returnPressed, this, [this] { _on_login(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { _on_login(); });
    connect(show_password_, &QCheckBox::toggled, this, [this] { _toggle_pw_visibility(); });
}

void LoginFrame::focus_login_id() { login_id_->setFocus(Qt::OtherFocusReason); }

// The show-password box is left as it is, and with it the echo mode of the password entry.
void LoginFrame::clear() {
    login_id_->clear();
    password_->clear();
    _set_error(QString());
}

void LoginFrame::_toggle_pw_visibility() { password_->set_shown(show_password_->isChecked()); }

void LoginFrame::_set_error(const QString& message) { band_.set(message); }

QString LoginFrame::error_text() const { return band_.text->text(); }

bool LoginFrame::error_shown() const { return band_.shown(); }

void LoginFrame::_on_login() {
    // Done before the attempt, so an earlier refusal does not stay in view behind an error dialog.
    _set_error(QString());
    LoginOutcome outcome;
    try {
        outcome = LoginModel::sign_in(app_.cfg(), login_id_->text(), password_->text());
    } catch (const std::exception& e) {
        // A database failure is no refusal: it is shown as an error, the screen stays.
        qCCritical(lcLoginFrame).noquote()
            << QStringLiteral("ログイン処理エラー\n") + util::error_text(e);
        show_error(this, util::error_text(e));
        return;
    }
    switch (outcome.next) {
        case LoginOutcome::Next::Stay:
            // Both entries keep their text, so the user can correct one and try again.
            _set_error(outcome.band);
            return;
        case LoginOutcome::Next::ForcedChange:
            app_.show_password_change(true);
            return;
        case LoginOutcome::Next::Home:
            // sign_in fills the session before it chooses Home, so there is one to dereference
            // here.
            app_.after_login(*outcome.session);
            return;
    }
}

}  // namespace varrow::ui
