/*
 * Checks the typed fields, authenticates, and on success sets the current session before choosing
 * the next screen. Refusals come back as a band text; exceptions are left to the caller.
 */
#include "ui/shell/login_model.h"

#include <QLoggingCategory>

#include "access/auth_repository.h"
#include "access/auth_service.h"

// The login frame logs under the same category name, so one filter rule covers both.
Q_LOGGING_CATEGORY(lcLogin, "ui.login_frame")

namespace varrow::ui {

using access::LoginResult;

// Every result but a lock gives the same text.
QString LoginModel::band_text(const QString& result) {
    if (result == LoginResult::ACCOUNT_LOCKED) return login_texts::LOCKED;
    return login_texts::INVALID;
}

LoginOutcome LoginModel::sign_in(const intake::AppConfig& cfg, const QString& login_id,
                                 const QString& password) {
    // " abc " signs in as "abc"; the password is taken as typed, spaces included.
    const QString id = login_id.trimmed();
    LoginOutcome out;
    if (id.isEmpty() || password.isEmpty()) {
        out.band = login_texts::EMPTY_FIELDS;
        return out;
    }

    const access::AuthenticateOutcome verdict = access::authenticate(cfg, id, password);
    // A success without a session counts as a refusal too, with the INVALID text.
    if (verdict.result != LoginResult::SUCCESS || !verdict.session) {
        out.band = band_text(verdict.result);
        return out;
    }

    access::set_current_session(*verdict.session);
    qCInfo(lcLogin).noquote() << QStringLiteral("ログイン成功: %1 (roles=[%2])")
                                     .arg(id,
                                          verdict.session->role_codes.join(QStringLiteral(", ")));
    out.session = verdict.session;
    const std::optional<access::User> user = access::UserRepo::get_by_login_id(cfg, id);
    // If no user is found the choice is Home.
    out.next = user && user->force_password_change ? LoginOutcome::Next::ForcedChange
                                                   : LoginOutcome::Next::Home;
    return out;
}

}  // namespace varrow::ui
