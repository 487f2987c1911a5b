#pragma once
// The main window's rules without widgets: interface roles and their labels, screen keys and
// lifetimes, which home a role lands on, the guards with their refusal texts and audit events,
// the role switcher's entries and the status-bar text. App holds one and draws what it says.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "access/auth_models.h"
#include "util/json_text.h"

namespace varrow::ui {

// The main window's role: the stored role code with `legal` written as `legal_staff`.
struct UiRole {
    static inline const QString REQUESTER = QStringLiteral("requester");
    static inline const QString LEGAL_STAFF = QStringLiteral("legal_staff");
    static inline const QString LEGAL_MANAGER = QStringLiteral("legal_manager");
    static inline const QString APPROVER = QStringLiteral("approver");
    static inline const QString AUDITOR = QStringLiteral("auditor");
    static inline const QString SYSTEM_ADMIN = QStringLiteral("system_admin");
};

// Stored role code to interface role.
inline const std::vector<std::pair<QString, QString>> ROLE_CODE_TO_UI = {
    {access::RoleCode::REQUESTER, UiRole::REQUESTER},
    {access::RoleCode::LEGAL, UiRole::LEGAL_STAFF},
    {access::RoleCode::LEGAL_MANAGER, UiRole::LEGAL_MANAGER},
    {access::RoleCode::APPROVER, UiRole::APPROVER},
    {access::RoleCode::AUDITOR, UiRole::AUDITOR},
    {access::RoleCode::SYSTEM_ADMIN, UiRole::SYSTEM_ADMIN},
};

// Interface role to the label of the status bar and the role switcher. These are the window's
// own labels, not the stored codes' labels.
inline const std::vector<std::pair<QString, QString>> ROLE_LABELS = {
    {UiRole::REQUESTER, QStringLiteral("担当者")},
    {UiRole::LEGAL_STAFF, QStringLiteral("法務担当者")},
    {UiRole::LEGAL_MANAGER, QStringLiteral("法務責任者")},
    {UiRole::APPROVER, QStringLiteral("決裁者")},
    {UiRole::AUDITOR, QStringLiteral("監査")},
    {UiRole::SYSTEM_ADMIN, QStringLiteral("システム管理者")},
};
inline const QString ROLE_LABEL_NONE = QStringLiteral("未選択");

inline const QStringList LEGAL_ROLES = {UiRole::LEGAL_STAFF, UiRole::LEGAL_MANAGER};

// A code missing from the table passes through unchanged.
QString role_code_to_ui(const QString& code);
// "未選択" for no role; the role itself when the table has no label (so "" shows nothing).
QString role_label(const std::optional<QString>& ui_role);
bool is_legal_role(const std::optional<QString>& ui_role);

// Screen keys of the window's cache.
struct ScreenKey {
    static inline const QString ROLE_SELECT = QStringLiteral("role_select");
    static inline const QString SETUP = QStringLiteral("setup");
    static inline const QString LOGIN = QStringLiteral("login");
    static inline const QString PASSWORD_CHANGE = QStringLiteral("password_change");
    static inline const QString HOME_REQUESTER = QStringLiteral("home_requester");
    static inline const QString HOME_LEGAL = QStringLiteral("home_legal");
    static inline const QString HOME_APPROVER = QStringLiteral("home_approver");
    static inline const QString HOME_AUDITOR = QStringLiteral("home_auditor");
    static inline const QString TOP = QStringLiteral("top");
    static inline const QString ADMIN = QStringLiteral("admin");
    static inline const QString NEW_REQUEST = QStringLiteral("new_request");
    static QString detail(const QString& request_id) { return "detail_" + request_id; }
    static QString audit_detail(const QString& request_id) { return "audit_detail_" + request_id; }
};

enum class Lifetime {
    Rebuilt,      // an existing instance is destroyed and a new one made on every show
    CreatedOnce,  // made on first show, reused (and refreshed) afterwards
};
Lifetime lifetime_of(const QString& key);

// A role change keeps only the entry screens.
bool survives_role_change(const QString& key);
// The cached keys a role change destroys, in the given order.
QStringList keys_dropped_on_role_change(const QStringList& cached);

// Where navigate_home and set_role_and_navigate go for a role.
enum class Home { Requester, Legal, Approver, Auditor, Admin, Top };
Home home_of(const std::optional<QString>& ui_role);

// The role a session lands on after login: the interface form of its primary role; a system
// administrator who holds other roles gets the first of them; no role gives "".
QString landing_role(const access::UserSession& session);

// Holds only `requester` among the roles that matter for reading cases.
bool is_plain_requester(const access::UserSession& session);

// The filer and owning department of a request, as the restriction of show_detail needs them.
struct RequestOwner {
    std::optional<qint64> requester_user_id;
    std::optional<qint64> owner_department_id;
};

// A message box the window shows.
struct Notice {
    enum class Kind { Info, Warning, Error };
    Kind kind;
    QString title;
    QString text;
};

// An authentication-audit event the window writes, best effort, for the process session's
// user.
struct AuditNote {
    QString event_type;
    util::Json detail;
};

// What a guard decided: go on, or refuse with a box (and maybe an audit event).
struct Verdict {
    bool allowed = true;
    std::optional<Notice> notice;
    std::optional<AuditNote> audit;

    static Verdict pass() { return {}; }
    static Verdict refuse(Notice n, std::optional<AuditNote> a = std::nullopt) {
        return {false, std::move(n), std::move(a)};
    }
};

// One button of the role switcher.
struct RoleSwitchEntry {
    QString ui_role;
    QString text;  // the label, with "（現在）" for the current role
    bool enabled = true;
};

struct RoleSwitcherPlan {
    std::optional<Notice> notice;  // shown instead of the dialog
    std::vector<RoleSwitchEntry> entries;
    bool show_admin_button = false;
};

// What set_role changed, for the window's audit and log lines.
struct RoleChange {
    std::optional<QString> previous;
    QString role;
    bool is_legal = false;
    // role_switch with {"from", "to"} when a previous role differs and a process session exists.
    std::optional<AuditNote> audit;
};

namespace texts {
inline const QString NOT_LOGGED_IN_TITLE = QStringLiteral("警告");
inline const QString NOT_LOGGED_IN = QStringLiteral("ログインしていません。");
inline const QString PERMISSION_TITLE = QStringLiteral("権限エラー");
inline const QString SCREEN_FORBIDDEN =
    QStringLiteral("この画面にアクセスする権限がありません。\n({screen_name})");
inline const QString NO_ADMIN = QStringLiteral("システム管理者権限がありません。");
inline const QString CASE_FORBIDDEN = QStringLiteral("この案件を閲覧する権限がありません。");
inline const QString SETTINGS_TITLE = QStringLiteral("アクセス制限");
inline const QString SETTINGS_FORBIDDEN =
    QStringLiteral("設定画面はシステム管理者のみ利用できます。\n管理者にお問い合わせください。");
inline const QString ROLE_SWITCH_TITLE = QStringLiteral("ロール切替");
inline const QString ROLE_SWITCH_NONE = QStringLiteral("切替可能なロールがありません。");
inline const QString ROLE_SWITCH_PROMPT = QStringLiteral("切替先ロールを選択してください:");
inline const QString ROLE_SWITCH_CURRENT = QStringLiteral("（現在）");
inline const QString ROLE_SWITCH_ADMIN = QStringLiteral("システム管理画面");
inline const QString CANCEL = QStringLiteral("キャンセル");
inline const QString IDLE_TITLE = QStringLiteral("自動ログアウト");
inline const QString IDLE_TEXT =
    QStringLiteral("一定時間操作がなかったため、自動的にログアウトしました。");
inline const QString ABOUT_TITLE = QStringLiteral("バージョン情報");
}  // namespace texts

// The fallback version box's text.
QString about_fallback_text();

// The stored role codes that pass each screen's role check.
struct ScreenRoles {
    static const QStringList HOME_REQUESTER;
    static const QStringList HOME_LEGAL;
    static const QStringList HOME_APPROVER;
    static const QStringList HOME_AUDITOR;
    static const QStringList AUDIT_DETAIL;
    static const QStringList NEW_REQUEST;
};

// The window's state and decisions. The process-wide session is passed in where a rule reads
// it (nullptr when there is none), so the rules run without the global.
class AppModel {
  public:
    explicit AppModel(bool capture_mode = false, int idle_timeout_minutes = 15);

    bool capture_mode() const { return capture_mode_; }
    void set_capture_mode(bool on) { capture_mode_ = on; }

    // Logged in to the window: from begin_login until end_login.
    bool logged_in() const { return session_.has_value(); }
    const std::optional<access::UserSession>& session() const { return session_; }
    const QString& current_user() const { return current_user_; }
    const std::optional<QString>& current_role() const { return current_role_; }
    bool is_legal() const { return is_legal_; }

    // after_login's state change; returns the role to navigate to.
    QString begin_login(const access::UserSession& session);
    // logout's state change.
    void end_login();
    RoleChange set_role(const QString& role, bool process_session_exists);

    QString status_text() const;

    // The idle logout: the timeout, fixed at construction (0 or less: off).
    qint64 idle_timeout_ms() const { return idle_timeout_ms_; }
    bool idle_enabled() const { return idle_timeout_ms_ > 0; }
    // Whether an input event (re)arms the timer now.
    bool idle_should_arm() const { return idle_enabled() && logged_in(); }

    // Guards.
    Verdict check_screen_role(const access::UserSession* process, const QStringList& required,
                              const QString& screen_name) const;
    Verdict check_logged_in() const;
    Verdict check_admin(const access::UserSession* process) const;
    Verdict check_settings(const access::UserSession* process) const;
    // The logged-in rule; `owner` is nullopt when the request does not exist.
    Verdict check_detail(const access::UserSession* process,
                         const std::optional<RequestOwner>& owner) const;
    // show_password_change: `force` is an entry screen; otherwise a logged-in user.
    Verdict check_password_change(bool force) const;

    RoleSwitcherPlan role_switcher(const access::UserSession* process) const;

  private:
    bool capture_mode_;
    qint64 idle_timeout_ms_;
    std::optional<access::UserSession> session_;
    QString current_user_;
    std::optional<QString> current_role_;
    bool is_legal_ = false;
};

}  // namespace varrow::ui
