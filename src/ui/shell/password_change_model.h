#pragma once
// The password change screen's rules without widgets: its texts, the order of its checks, and
// the change itself (new hash, forced-change flag cleared and one audit event, committed
// together).
#include <QString>
#include <optional>

#include "access/auth_models.h"
#include "intake/config.h"

namespace varrow::ui {

namespace password_texts {
inline const QString TITLE_FORCED = QStringLiteral("パスワードの変更（初回ログイン）");
inline const QString TITLE = QStringLiteral("パスワードの変更");
inline const QString FORCED_NOTE =
    QStringLiteral("初回ログインのため、パスワードを変更してください。");
inline const QString CURRENT = QStringLiteral("現在のパスワード:");
inline const QString NEW = QStringLiteral("新しいパスワード:");
inline const QString CONFIRM = QStringLiteral("新しいパスワード（確認）:");
inline const QString SUBMIT = QStringLiteral("変更する");
inline const QString CANCEL = QStringLiteral("キャンセル");
inline const QString NO_SESSION = QStringLiteral("セッションが無効です。再ログインしてください。");
// The screen's own words, whatever reason the policy gives.
inline const QString POLICY = QStringLiteral("パスワードは8文字以上で入力してください。");
inline const QString MISMATCH = QStringLiteral("新しいパスワードが一致しません。");
inline const QString WRONG_CURRENT = QStringLiteral("現在のパスワードが正しくありません。");
inline const QString ERROR_PREFIX = QStringLiteral("エラー: ");
inline const QString DONE_TITLE = QStringLiteral("完了");
inline const QString DONE_TEXT = QStringLiteral("パスワードを変更しました。");
}  // namespace password_texts

struct PasswordChangeOutcome {
    bool changed = false;
    QString message;                             // the refusal or error shown in the message line
    std::optional<access::UserSession> session;  // the session the change was made for
};

class PasswordChangeModel {
  public:
    // Nothing is trimmed. In forced mode the current password is not asked. A refusal writes
    // nothing; a failed write is logged and reported as "エラー: ...".
    static PasswordChangeOutcome submit(const intake::AppConfig& cfg, bool force,
                                        const QString& current_password,
                                        const QString& new_password, const QString& confirmation);
};

}  // namespace varrow::ui
