#pragma once
// The login screen's rules without widgets: its texts, the trimming of the two fields, the
// empty check, the verdict of authenticate turned into a band text, and where a successful
// sign-in goes next.
#include <QString>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::ui {

namespace login_texts {
inline const QString PRODUCT = QStringLiteral("Varrow");
inline const QString TAGLINE = QStringLiteral("法務依頼管理システム");
inline const QString LOGIN_ID = QStringLiteral("ログインID");
inline const QString PASSWORD = QStringLiteral("パスワード");
inline const QString SHOW_PASSWORD = QStringLiteral("パスワードを表示");
inline const QString BUTTON = QStringLiteral("ログイン");
inline const QString EMPTY_FIELDS = QStringLiteral("ログインIDとパスワードを入力してください。");
inline const QString LOCKED =
    QStringLiteral("アカウントがロックされています。しばらく時間を置いてから再度お試しください。");
// A disabled account gets the same words as a wrong ID or password.
inline const QString INVALID = QStringLiteral("ログインIDまたはパスワードが正しくありません。");
}  // namespace login_texts

struct LoginOutcome {
    enum class Next {
        Stay,          // refused: the band shows `band`
        ForcedChange,  // the account must change its password first
        Home,          // after_login with the session
    };
    Next next = Next::Stay;
    QString band;
    std::optional<access::UserSession> session;
};

class LoginModel {
  public:
    // The band text of a refused result code.
    static QString band_text(const QString& result);

    // The sign-in: trims the login ID (not the password), refuses empty fields without asking
    // authenticate, and on success makes the session the process-wide current session before
    // reading the forced-change flag. Database errors propagate.
    static LoginOutcome sign_in(const intake::AppConfig& cfg, const QString& login_id,
                                const QString& password);
};

}  // namespace varrow::ui
