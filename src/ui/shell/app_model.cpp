/*
 * Decides which screens, homes and role choices the main window offers, and returns each decision
 * as plain data for the window to act on. Free functions turn stored role codes into interface
 * roles, and those into labels and homes; AppModel adds the login state. Two sessions are
 * involved: the window's own, set by begin_login and cleared by end_login, tells whether somebody
 * is logged in, while the process session passed to the guards supplies the roles they test.
 * begin_login only proposes a role, which takes effect once set_role is called with it.
 */
#include "ui/shell/app_model.h"

#include "intake/strings.h"
#include "ui/shell/theme.h"

namespace varrow::ui {

using access::RoleCode;
using access::UserSession;

namespace {

// Scans from the front, so the first pair wins if a key is listed twice; a key that is not listed
// gives the fallback.
QString lookup(const std::vector<std::pair<QString, QString>>& table, const QString& key,
               const QString& fallback) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return fallback;
}

Notice not_logged_in() {
    return {Notice::Kind::Warning, texts::NOT_LOGGED_IN_TITLE, texts::NOT_LOGGED_IN};
}

}  // namespace

// These lists hold stored codes, not interface roles, because check_screen_role compares them with
// the codes of a session: `legal` belongs here, `legal_staff` does not.
const QStringList ScreenRoles::HOME_REQUESTER = {RoleCode::REQUESTER, RoleCode::SYSTEM_ADMIN};
const QStringList ScreenRoles::HOME_LEGAL = {RoleCode::LEGAL, RoleCode::LEGAL_MANAGER,
                                             RoleCode::SYSTEM_ADMIN};
const QStringList ScreenRoles::HOME_APPROVER = {RoleCode::APPROVER, RoleCode::SYSTEM_ADMIN};
const QStringList ScreenRoles::HOME_AUDITOR = {RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN};
const QStringList ScreenRoles::AUDIT_DETAIL = {RoleCode::AUDITOR, RoleCode::SYSTEM_ADMIN};
const QStringList ScreenRoles::NEW_REQUEST = {RoleCode::REQUESTER, RoleCode::SYSTEM_ADMIN};

QString role_code_to_ui(const QString& code) { return lookup(ROLE_CODE_TO_UI, code, code); }

QString role_label(const std::optional<QString>& ui_role) {
    if (!ui_role) return ROLE_LABEL_NONE;
    return lookup(ROLE_LABELS, *ui_role, *ui_role);
}

// Expects an interface role: the stored code `legal` is not in LEGAL_ROLES and gives false, as
// does no role at all.
bool is_legal_role(const std::optional<QString>& ui_role) {
    return ui_role && LEGAL_ROLES.contains(*ui_role);
}

Lifetime lifetime_of(const QString& key) {
    static const QStringList once = {ScreenKey::ROLE_SELECT,  ScreenKey::HOME_REQUESTER,
                                     ScreenKey::HOME_LEGAL,   ScreenKey::HOME_APPROVER,
                                     ScreenKey::HOME_AUDITOR, ScreenKey::TOP};
    // Keys outside the list, including the per-request detail keys, are rebuilt on every show.
    return once.contains(key) ? Lifetime::CreatedOnce : Lifetime::Rebuilt;
}

bool survives_role_change(const QString& key) {
    return key == ScreenKey::LOGIN || key == ScreenKey::SETUP || key == ScreenKey::PASSWORD_CHANGE;
}

QStringList keys_dropped_on_role_change(const QStringList& cached) {
    QStringList out;
    for (const QString& k : cached)
        if (!survives_role_change(k)) out << k;
    return out;
}

// An empty or unknown role ends at Top, which is also where the "" of landing_role leads.
Home home_of(const std::optional<QString>& ui_role) {
    if (!ui_role) return Home::Top;
    if (*ui_role == UiRole::REQUESTER) return Home::Requester;
    if (*ui_role == UiRole::LEGAL_STAFF || *ui_role == UiRole::LEGAL_MANAGER) return Home::Legal;
    if (*ui_role == UiRole::APPROVER) return Home::Approver;
    if (*ui_role == UiRole::AUDITOR) return Home::Auditor;
    if (*ui_role == UiRole::SYSTEM_ADMIN) return Home::Admin;
    return Home::Top;
}

QString landing_role(const UserSession& session) {
    if (session.primary_role.isEmpty()) return QString();
    if (session.primary_role == RoleCode::SYSTEM_ADMIN) {
        // With primary system_admin and codes [system_admin, legal] the result is legal_staff. If
        // system_admin is the only code, the loop finds nothing and the primary role is used
        // below.
        for (const QString& code : session.role_codes)
            if (code != RoleCode::SYSTEM_ADMIN) return role_code_to_ui(code);
    }
    return role_code_to_ui(session.primary_role);
}

bool is_plain_requester(const UserSession& session) {
    return session.has_role(RoleCode::REQUESTER) &&
           !session.has_any_role({RoleCode::LEGAL, RoleCode::LEGAL_MANAGER, RoleCode::AUDITOR,
                                  RoleCode::APPROVER, RoleCode::SYSTEM_ADMIN});
}

QString about_fallback_text() {
    return theme::APP_VERSION_LABEL + QStringLiteral("\nbuild ") + intake::S::APP_BUILD_STAMP +
           QStringLiteral("\n\n法務受付管理システム");
}

AppModel::AppModel(bool capture_mode, int idle_timeout_minutes)
    : capture_mode_(capture_mode), idle_timeout_ms_(qint64(idle_timeout_minutes) * 60 * 1000) {}

QString AppModel::begin_login(const UserSession& session) {
    session_ = session;
    current_user_ = session.display_name;
    return landing_role(session);
}

// Clearing the role also means that the first set_role of the next login sees no previous role and
// so makes no audit note.
void AppModel::end_login() {
    session_.reset();
    current_user_.clear();
    is_legal_ = false;
    current_role_.reset();
}

RoleChange AppModel::set_role(const QString& role, bool process_session_exists) {
    RoleChange change;
    // Taken before current_role_ is overwritten; the audit test below compares the old role with
    // the new one.
    change.previous = current_role_;
    change.role = role;
    current_role_ = role;
    is_legal_ = is_legal_role(current_role_);
    change.is_legal = is_legal_;
    if (change.previous && !change.previous->isEmpty() && *change.previous != role &&
        process_session_exists) {
        change.audit = AuditNote{
            access::AuthEvent::ROLE_SWITCH,
            util::Json{{"from", change.previous->toStdString()}, {"to", role.toStdString()}}};
    }
    return change;
}

QString AppModel::status_text() const {
    const QString user = current_user_.isEmpty() ? QStringLiteral("---") : current_user_;
    // The two-argument arg fills both places in one pass, so a user name containing %2 is not
    // expanded. With nobody logged in and no role the text reads "ユーザー: ---  |  ロール: 未選択".
    return QStringLiteral("ユーザー: %1  |  ロール: %2").arg(user, role_label(current_role_));
}

// Capture mode passes before any session is looked at. Otherwise the window must be logged in and
// the process session must hold one of the required codes; a null process session is refused like
// a missing role. Of the guards here, this one alone attaches an audit event to a refusal.
Verdict AppModel::check_screen_role(const UserSession* process, const QStringList& required,
                                    const QString& screen_name) const {
    if (capture_mode_) return Verdict::pass();
    if (!logged_in()) return Verdict::refuse(not_logged_in());
    if (process && process->has_any_role(required)) return Verdict::pass();
    return Verdict::refuse(
        {Notice::Kind::Error, texts::PERMISSION_TITLE,
         intake::S::fmt(texts::SCREEN_FORBIDDEN, {{QStringLiteral("screen_name"), screen_name}})},
        AuditNote{access::AuthEvent::UNAUTHORIZED_ACCESS_DENIED,
                  util::Json{{"screen_name", screen_name.toStdString()},
                             {"attempted_action", "screen_access"}}});
}

Verdict AppModel::check_logged_in() const {
    if (capture_mode_ || logged_in()) return Verdict::pass();
    return Verdict::refuse(not_logged_in());
}

// Capture mode waives the login but not the role: without a system_admin process session the
// answer is still a refusal.
Verdict AppModel::check_admin(const UserSession* process) const {
    if (Verdict v = check_logged_in(); !v.allowed) return v;
    if (process && process->has_role(RoleCode::SYSTEM_ADMIN)) return Verdict::pass();
    return Verdict::refuse({Notice::Kind::Error, texts::PERMISSION_TITLE, texts::NO_ADMIN});
}

// Same test as check_admin, but the refusal is an information box with its own text.
Verdict AppModel::check_settings(const UserSession* process) const {
    if (Verdict v = check_logged_in(); !v.allowed) return v;
    if (process && process->has_role(RoleCode::SYSTEM_ADMIN)) return Verdict::pass();
    return Verdict::refuse({Notice::Kind::Info, texts::SETTINGS_TITLE, texts::SETTINGS_FORBIDDEN});
}

Verdict AppModel::check_detail(const UserSession* process,
                               const std::optional<RequestOwner>& owner) const {
    if (Verdict v = check_logged_in(); !v.allowed) return v;
    // The restriction applies only to a plain requester and a request whose filer is known; in
    // every other case, a missing request included, the guard lets the call go on.
    if (!process || !is_plain_requester(*process) || !owner || !owner->requester_user_id)
        return Verdict::pass();
    if (*owner->requester_user_id == process->user_id) return Verdict::pass();
    // A colleague's request is readable through its department: user 7 in department 3 may open a
    // request filed by user 9 if department 3 owns it, but not if department 4 does.
    if (owner->owner_department_id && process->department_ids.contains(*owner->owner_department_id))
        return Verdict::pass();
    return Verdict::refuse({Notice::Kind::Error, texts::PERMISSION_TITLE, texts::CASE_FORBIDDEN});
}

Verdict AppModel::check_password_change(bool force) const {
    if (force) return Verdict::pass();
    return check_logged_in();
}

RoleSwitcherPlan AppModel::role_switcher(const UserSession* process) const {
    RoleSwitcherPlan plan;
    // Asks logged_in directly, so capture mode gives no way round the login here.
    if (!logged_in()) {
        plan.notice = not_logged_in();
        return plan;
    }
    const QStringList codes = process ? process->role_codes : QStringList();
    QStringList seen;
    for (const QString& code : codes) {
        const QString role = role_code_to_ui(code);
        // A role granted for two departments is one choice.
        if (seen.contains(role)) continue;
        seen << role;
        // An unknown code has passed through as its own role, so its button shows the code itself.
        const QString label = lookup(ROLE_LABELS, role, code);
        const bool current = current_role_ && *current_role_ == role;
        plan.entries.push_back(
            {role, current ? label + texts::ROLE_SWITCH_CURRENT : label, !current});
    }
    // One role leaves nothing to switch to. The entries are cleared so that a plan carries either
    // a notice or buttons, not both.
    if (plan.entries.size() <= 1) {
        plan.entries.clear();
        plan.notice = Notice{Notice::Kind::Info, texts::ROLE_SWITCH_TITLE, texts::ROLE_SWITCH_NONE};
        return plan;
    }
    // An unset current role compares unequal to system_admin, so the button can also appear before
    // a role is chosen.
    plan.show_admin_button =
        process && process->is_system_admin && current_role_ != UiRole::SYSTEM_ADMIN;
    return plan;
}

}  // namespace varrow::ui
