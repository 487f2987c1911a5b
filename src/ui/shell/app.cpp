/*
 * Drives the main window: every move between screens asks AppModel for a verdict where one
 * applies, lets apply() show and record a refusal, then takes a screen from the cache or builds it
 * and hands it to _switch_frame. Two pieces of state must stay in step, the model's login and role
 * and the global access session; after_login sets both and logout ends both. Cached screens live
 * in frames_ with their order in frame_order_, and rebuild and drop_frame change the two together.
 * The idle timer is fed by an application-wide event filter and ends in the same logout as the
 * menu.
 */
#include "ui/shell/app.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <memory>

#include "access/auth_repository.h"
#include "access/auth_service.h"
#include "intake/db.h"
#include "intake/strings.h"
#include "ui/admin/admin_jobs.h"
#include "ui/shell/clock.h"
#include "ui/shell/common_dialogs.h"
#include "ui/shell/give_way_label.h"
#include "ui/shell/prompter.h"
#include "ui/shell/role_switcher_dialog.h"
#include "ui/shell/screen_factory.h"
#include "ui/shell/shell_screen.h"
#include "ui/shell/theme.h"
#include "ui/shell/whole_frame_style.h"
#include "util/errors.h"
#include "util/sql.h"

Q_LOGGING_CATEGORY(lcApp, "ui.app")

namespace varrow::ui {

using intake::S;

namespace {

// Looks up who filed a request and which department owns it, for the detail check. A result of
// nullopt means no row has this id; a database failure leaves as an exception instead, and
// show_detail treats the two differently: the first goes on to the model's check, the second opens
// nothing.
std::optional<RequestOwner> read_request_owner(const intake::AppConfig& cfg,
                                               const QString& request_id) {
    // The return type is spelled out because the lambda returns both nullopt and a RequestOwner,
    // from which no common type could be deduced.
    return intake::readonly(cfg, [&](intake::Connection& db) -> std::optional<RequestOwner> {
        SQLite::Statement st(db,
                             "SELECT requester_user_id, owner_department_id FROM requests "
                             "WHERE request_id = ?");
        util::bind_all(st, request_id);
        if (!st.executeStep()) return std::nullopt;
        return RequestOwner{util::col_opt_int(st, "requester_user_id"),
                            util::col_opt_int(st, "owner_department_id")};
    });
}

// Gives null for a null widget as well as for a screen that does not implement ShellScreen, so
// callers test the result before calling a hook.
ShellScreen* hooks_of(QWidget* w) { return dynamic_cast<ShellScreen*>(w); }

}  // namespace

// The order of the steps matters: the status label exists before its text is set, and the
// container, its layout and the idle timer exist before the authentication flow, which puts the
// first screen into the container at once.
App::App(intake::AppConfig& cfg, bool capture_mode, QWidget* parent)
    : QMainWindow(parent), cfg_(cfg), model_(capture_mode, cfg.idle_timeout_minutes) {
    setObjectName(QStringLiteral("app"));
    // Qt scales by the screen's DPI itself, so only the widget style is chosen here.
    try {
        // The style is only looks: when it cannot be set, the failure is logged and the window is
        // built with the style already in force.
        use_widget_style();
    } catch (const std::exception& e) {
        qCDebug(lcApp).noquote() << QStringLiteral("ウィジェットテーマ設定失敗: ") +
                                        util::error_text(e);
    }

    setWindowTitle(S::APP_TITLE);
    resize(1100, 700);
    setMinimumSize(900, 550);

    // A long name with several roles must not push the role off the bar: the text gives way.
    status_label_ = new GiveWayLabel(Qt::ElideRight, this);
    status_label_->setObjectName(QStringLiteral("status_label"));
    status_label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_label_->setContentsMargins(8, 2, 8, 2);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusBar()->setObjectName(QStringLiteral("status_bar"));
    statusBar()->setSizeGripEnabled(false);
    // Stretch 1 gives the label the bar's spare width, so the text is shortened only when the bar
    // itself is too narrow.
    statusBar()->addWidget(status_label_, 1);
    _update_status_bar();

    build_menus();

    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("container"));
    // A plain child widget does not paint its own background by default; without this the palette
    // colour set below would not show.
    container_->setAutoFillBackground(true);
    QPalette pal = container_->palette();
    pal.setColor(QPalette::Window, QColor(theme::CLR_BG));
    container_->setPalette(pal);
    frame_layout_ = new QVBoxLayout(container_);
    frame_layout_->setContentsMargins(0, 0, 0, 0);
    frame_layout_->setSpacing(0);
    setCentralWidget(container_);

    // Created before the event filter goes in, because the filter's first key or mouse event may
    // already reach _reset_idle_timer, which uses the timer without a null test.
    idle_timer_ = clock().make_timer();
    // Installed on the application, not on this window, so that work in dialogs and other windows
    // also counts as activity. Nothing is installed when the idle logout is off.
    if (model_.idle_enabled()) qApp->installEventFilter(this);

    start_authentication_flow();
}

App::~App() {
    // Taken off while the window is still whole, so that no event handled from here on reaches the
    // idle handling of an object being destroyed.
    if (model_.idle_enabled()) qApp->removeEventFilter(this);
    wait_for_admin_jobs();  // a backup or restore staging ends and is recorded first
}

// Builds the File and Help menus. Nothing here disables an item by role or login state: the
// handlers call the same operations the screens use, and a refusal comes from the checks inside
// those. A new item that opens a restricted screen therefore needs its check in its show_*
// operation.
void App::build_menus() {
    menuBar()->setObjectName(QStringLiteral("menu_bar"));
    QMenu* file = menuBar()->addMenu(S::MENU_FILE);
    file->setObjectName(QStringLiteral("menu_file"));
    auto add = [this](QMenu* menu, const QString& text, const char* name, auto fn) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        // With the window as context object the connection ends with the window, so a handler
        // never runs on a destroyed App.
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    add(file, QStringLiteral("ロール切替"), "action_role_switch",
        [this] { _show_role_switcher(); });
    file->addSeparator();
    add(file, S::MENU_NEW_REQUEST, "action_new_request", [this] { show_new_request(); });
    add(file, S::MENU_REFRESH, "action_refresh", [this] { _refresh_top(); });
    file->addSeparator();
    add(file, QStringLiteral("パスワード変更"), "action_password_change",
        [this] { show_password_change(false); });
    add(file, S::MENU_SETTINGS, "action_settings", [this] { show_settings(); });
    file->addSeparator();
    add(file, QStringLiteral("ログアウト"), "action_logout", [this] { logout(); });
    add(file, S::MENU_EXIT, "action_exit", [this] { close(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ"));
    help->setObjectName(QStringLiteral("menu_help"));
    add(help, S::MENU_DISCLAIMER, "action_disclaimer", [this] { _show_disclaimer(); });
    help->addSeparator();
    add(help, QStringLiteral("バージョン情報"), "action_about", [this] { _show_about(); });
}

// Picks the first screen. Capture mode goes straight to the role selection, without the setup
// check or a login; otherwise it is the setup wizard or the login screen.
void App::start_authentication_flow() {
    if (model_.capture_mode()) {
        _switch_frame(created_once(ScreenKey::ROLE_SELECT, [this] {
            return screens::make_role_select(container_, *this);
        }));
        return;
    }
    bool setup = false;
    try {
        setup = access::needs_setup(cfg_);
    } catch (const std::exception& e) {
        // Never the setup wizard on a database error: show it and go to the login screen.
        qCWarning(lcApp).noquote()
            << QStringLiteral("初期設定の要否を確認できません: ") + util::error_text(e);
        show_error(this, util::error_text(e));
    }
    if (setup)
        show_setup();
    else
        show_login();
}

// ---- cache and container ----

QStringList App::frame_keys() const { return frame_order_; }

// The old screen leaves the cache before the new one is made, so a key stands once in frame_order_
// and no widget is lost by overwriting its entry. If make throws, the key stays uncached. The
// result is not shown until it is passed to _switch_frame. A null result reads as absent, so
// created_once would try again and _switch_frame ignores it.
QWidget* App::rebuild(const QString& key, const std::function<QWidget*()>& make) {
    drop_frame(key);
    QWidget* w = make();
    frames_.insert(key, w);
    frame_order_ << key;
    return w;
}

// For screens that keep their state between visits, such as the list and the role homes. Since the
// cached widget comes back as it was left, those callers refresh it themselves; rebuild suits
// screens that must start fresh.
QWidget* App::created_once(const QString& key, const std::function<QWidget*()>& make) {
    if (QWidget* w = frames_.value(key)) return w;
    return rebuild(key, make);
}

void App::drop_frame(const QString& key) {
    QWidget* w = frames_.take(key);
    frame_order_.removeAll(key);
    if (!w) return;
    // Cleared by hand because deleteLater leaves the widget alive, and the QPointer set, until
    // control returns to the event loop; current_frame() would otherwise still report a dropped
    // screen.
    if (current_frame_ == w) current_frame_.clear();
    frame_layout_->removeWidget(w);
    w->hide();
    // The screen may be the one whose handler is running now.
    w->deleteLater();
}

// One screen in the container at a time: the one shown before is taken out and hidden, not
// destroyed.
void App::_switch_frame(QWidget* frame) {
    // A null frame changes nothing: whatever is on show stays there.
    if (!frame) return;
    if (current_frame_ && current_frame_ != frame) {
        frame_layout_->removeWidget(current_frame_);
        current_frame_->hide();
    }
    // The screen already on show is still in the layout and must not be added twice; a cached one
    // taken out earlier has to be put back.
    if (frame_layout_->indexOf(frame) < 0) frame_layout_->addWidget(frame);
    frame->show();
    current_frame_ = frame;
}

// ---- guards ----

bool App::apply(const Verdict& verdict) {
    // An allowed verdict returns at once, so an audit note or notice attached to it would be
    // neither written nor shown.
    if (verdict.allowed) return true;
    // Recorded before the notice, so the refusal is on record even while the message waits for the
    // user.
    if (verdict.audit) write_audit(*verdict.audit);
    if (verdict.notice) {
        const Notice& n = *verdict.notice;
        switch (n.kind) {
            case Notice::Kind::Info:
                prompter().show_info(this, n.title, n.text);
                break;
            case Notice::Kind::Warning:
                prompter().show_warning(this, n.title, n.text);
                break;
            case Notice::Kind::Error:
                prompter().show_error(this, n.title, n.text);
                break;
        }
    }
    return false;
}

// Takes the user from the current session, and records the event without a user when there is
// none. An event that belongs to a user must therefore be written before the session is cleared,
// as logout does. Failures end here, so callers need no handling of their own.
void App::write_audit(const AuditNote& note) {
    const access::UserSession* s = access::current_session_ptr();
    std::optional<qint64> user_id;
    if (s) user_id = s->user_id;
    try {
        access::AuthAuditRepo::log_simple(cfg_, user_id, note.event_type, note.detail);
    } catch (const std::exception& e) {
        // A secondary record: the navigation, logout or refusal stands.
        qCDebug(lcApp).noquote()
            << QStringLiteral("%1 の記録に失敗: %2").arg(note.event_type, util::error_text(e));
    }
}

bool App::_check_screen_role(const QStringList& required_roles, const QString& screen_name) {
    return apply(
        model_.check_screen_role(access::current_session_ptr(), required_roles, screen_name));
}

// ---- navigation ----

void App::show_setup() {
    _switch_frame(
        rebuild(ScreenKey::SETUP, [this] { return screens::make_setup(container_, *this); }));
}

// Made anew on each visit, which destroys an earlier login screen together with whatever was typed
// into it.
void App::show_login() {
    QWidget* w =
        rebuild(ScreenKey::LOGIN, [this] { return screens::make_login(container_, *this); });
    _switch_frame(w);
    if (ShellScreen* h = hooks_of(w)) h->focus_login_id();
}

void App::show_password_change(bool force) {
    if (!apply(model_.check_password_change(force))) return;
    _switch_frame(rebuild(ScreenKey::PASSWORD_CHANGE, [this, force] {
        return screens::make_password_change(container_, *this, force);
    }));
}

// Common path of the four role homes: check, fetch or build, refresh, show. The key serves both as
// cache key and as the screen name given to the role check. The refresh comes before the switch,
// so outdated contents are not shown first; if it fails, the failure is only logged and the home
// opens with what it has.
void App::show_home(const QStringList& roles, const QString& key,
                    const std::function<QWidget*()>& make) {
    if (!_check_screen_role(roles, key)) return;
    QWidget* w = created_once(key, make);
    if (ShellScreen* h = hooks_of(w)) {
        try {
            h->refresh();
        } catch (const std::exception& e) {
            qCWarning(lcApp).noquote()
                << QStringLiteral("%1 の更新に失敗: %2").arg(key, util::error_text(e));
        }
    }
    _switch_frame(w);
}

void App::show_home_requester() {
    show_home(ScreenRoles::HOME_REQUESTER, ScreenKey::HOME_REQUESTER,
              [this] { return screens::make_home_requester(container_, *this); });
}

void App::show_home_legal() {
    show_home(ScreenRoles::HOME_LEGAL, ScreenKey::HOME_LEGAL,
              [this] { return screens::make_home_legal(container_, *this); });
}

void App::show_home_approver() {
    show_home(ScreenRoles::HOME_APPROVER, ScreenKey::HOME_APPROVER,
              [this] { return screens::make_home_approver(container_, *this); });
}

void App::show_home_auditor() {
    show_home(ScreenRoles::HOME_AUDITOR, ScreenKey::HOME_AUDITOR,
              [this] { return screens::make_home_auditor(container_, *this); });
}

void App::show_audit_detail(const QString& request_id) {
    if (!_check_screen_role(ScreenRoles::AUDIT_DETAIL, QStringLiteral("audit_detail"))) return;
    // The key includes the request id, so the screens of different requests are cached side by
    // side, while reopening the same request replaces its screen.
    _switch_frame(rebuild(ScreenKey::audit_detail(request_id), [this, request_id] {
        return screens::make_audit_detail(container_, *this, request_id);
    }));
}

void App::show_new_request() {
    if (!_check_screen_role(ScreenRoles::NEW_REQUEST, QStringLiteral("new_request"))) return;
    _switch_frame(rebuild(ScreenKey::NEW_REQUEST,
                          [this] { return screens::make_new_request(container_, *this); }));
}

// Opens a case in three steps: a login is required, the request's owner is read where the
// restriction to own cases may apply, and the model then decides with both. A refusal or a failed
// read leaves the present screen in place.
void App::show_detail(const QString& request_id, const std::optional<QString>& role,
                      const std::optional<QString>& initial_panel) {
    if (!apply(model_.check_logged_in())) return;
    const access::UserSession* s = access::current_session_ptr();
    std::optional<RequestOwner> owner;
    // Only a plain requester's access depends on the owner, so other users cost no query.
    if (s && is_plain_requester(*s)) {
        try {
            owner = read_request_owner(cfg_, request_id);
        } catch (const std::exception& e) {
            // Without the filer the restriction cannot be decided: open nothing.
            qCWarning(lcApp).noquote()
                << QStringLiteral("案件の閲覧権限を確認できません: ") + util::error_text(e);
            show_error(this, util::error_text(e));
            return;
        }
    }
    // The owner is nullopt in two cases, when no lookup was needed and when the request has no
    // row; the model tells them apart by the session.
    if (!apply(model_.check_detail(s, owner))) return;
    _switch_frame(rebuild(ScreenKey::detail(request_id), [=, this] {
        return screens::make_detail(container_, *this, request_id, role, initial_panel);
    }));
}

void App::show_top() {
    if (!apply(model_.check_logged_in())) return;
    QWidget* w =
        created_once(ScreenKey::TOP, [this] { return screens::make_top(container_, *this); });
    // Shown before it is refreshed, the other way round from show_home: a failure here opens an
    // error box, which then stands over the list and not over the screen just left.
    _switch_frame(w);
    if (ShellScreen* h = hooks_of(w)) refresh_top([h] { h->refresh(); });
}

void App::show_top_with_filter(const QString& filter_value) {
    if (!apply(model_.check_logged_in())) return;
    QWidget* w =
        created_once(ScreenKey::TOP, [this] { return screens::make_top(container_, *this); });
    _switch_frame(w);
    // Setting the filter takes the place of the plain refresh in show_top; its failure is reported
    // the same way.
    if (ShellScreen* h = hooks_of(w)) refresh_top([h, filter_value] { h->set_filter(filter_value); });
}

void App::refresh_top(const std::function<void()>& step) {
    // The list leaves the failure to whoever asked; here that is the window.
    try {
        step();
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("案件一覧の更新に失敗しました\n") + util::error_text(e);
        show_error(this, util::error_text(e));
    }
}

void App::show_admin() {
    if (!apply(model_.check_admin(access::current_session_ptr()))) return;
    _switch_frame(
        rebuild(ScreenKey::ADMIN, [this] { return screens::make_admin(container_, *this); }));
}

// Passes two checks, the one for settings here and the one for administration inside show_admin,
// and has no screen of its own.
void App::show_settings() {
    if (!apply(model_.check_settings(access::current_session_ptr()))) return;
    show_admin();
}

void App::show_role_select() {
    if (model_.logged_in())
        _show_role_switcher();
    else
        show_login();
}

void App::show_legal_role_select() { _show_role_switcher(); }

void App::_refresh_top() { show_top(); }

void App::_show_role_switcher() {
    const RoleSwitcherPlan plan = model_.role_switcher(access::current_session_ptr());
    if (plan.notice) {
        // Used only to show the notice. The verdict is a refusal by construction, so its result
        // says nothing new.
        apply(Verdict::refuse(*plan.notice));
        return;
    }
    RoleSwitcherDialog dlg(this, plan);
    dlg.exec();
    // Acted on once the dialog is closed, so no screen changes under its buttons; an idle
    // logout while it was open leaves nothing to switch.
    if (!model_.logged_in()) return;
    if (dlg.choice() == RoleSwitcherDialog::Choice::Role)
        set_role_and_navigate(dlg.chosen_role());
    else if (dlg.choice() == RoleSwitcherDialog::Choice::Admin)
        show_admin();
}

void App::_show_disclaimer() { DisclaimerDialog::show(this); }

void App::_show_about() {
    try {
        // The pointer owns the dialog and destroys it when the block is left, whether exec()
        // returns or throws. A null dialog and an exception both lead to the plain information box
        // below.
        std::unique_ptr<QDialog> dlg(screens::make_system_info_dialog(this, cfg_));
        if (dlg) {
            dlg->exec();
            return;
        }
    } catch (const std::exception& e) {
        qCCritical(lcApp).noquote()
            << QStringLiteral("バージョン情報ダイアログを表示できません\n") + util::error_text(e);
    }
    prompter().show_info(this, texts::ABOUT_TITLE, about_fallback_text());
}

// ---- logged-in state ----

void App::after_login(const access::UserSession& session) {
    const QString role = model_.begin_login(session);
    access::set_current_session(session);
    set_role_and_navigate(role);
    _reset_idle_timer();
}

// Sets the role in the model, then brings the rest into line: status bar, audit note, cached
// screens, home. The screens tied to the former role are dropped before the home opens, so that
// created_once cannot bring one of them back.
void App::set_role_and_navigate(const QString& role) {
    const RoleChange change = model_.set_role(role, access::current_session_ptr() != nullptr);
    _update_status_bar();
    qCInfo(lcApp).noquote() << QStringLiteral("ロール設定: role=%1 is_legal=%2")
                                   .arg(role, change.is_legal ? QStringLiteral("True")
                                                              : QStringLiteral("False"));
    if (change.audit) write_audit(*change.audit);
    for (const QString& key : keys_dropped_on_role_change(frame_order_)) drop_frame(key);
    open_home(home_of(model_.current_role()));
}

void App::navigate_home() { open_home(home_of(model_.current_role())); }

// Goes through the public show_* operations, so the model's checks run here too; having just been
// given a role does not skip them.
void App::open_home(Home home) {
    switch (home) {
        case Home::Requester:
            show_home_requester();
            break;
        case Home::Legal:
            show_home_legal();
            break;
        case Home::Approver:
            show_home_approver();
            break;
        case Home::Auditor:
            show_home_auditor();
            break;
        case Home::Admin:
            show_admin();
            break;
        case Home::Top:
            show_top();
            break;
    }
}

void App::logout() {
    // Comes first because write_audit reads the user from the session that is cleared below. With
    // no session, nothing is recorded, but the rest still runs.
    if (access::current_session_ptr())
        write_audit({access::AuthEvent::LOGOUT, util::Json::object()});
    // The login state ends before the windows are closed: _show_role_switcher, resuming after its
    // dialog is rejected, finds nobody logged in and opens nothing.
    model_.end_login();
    access::clear_current_session();
    _update_status_bar();
    close_session_windows();
    // Walks a copy, because drop_frame removes the key from frame_order_ itself. With two keys
    // cached, dropping the first would shift the second under the running loop.
    for (const QString& key : QStringList(frame_order_)) drop_frame(key);
    current_frame_.clear();
    _stop_idle_timer();
    show_login();
}

// ---- status bar ----

QString App::_status_text() const { return model_.status_text(); }

void App::_update_status_bar() { status_label_->setText(_status_text()); }

QString App::status_bar_text() const { return status_label_->text(); }

// The walk goes on past window borders, since a dialog's parentWidget() is the widget that owns
// it; a dialog opened from a screen thus still finds the main window.
App* find_app(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* app = qobject_cast<App*>(const_cast<QWidget*>(w))) return app;
    return nullptr;
}

// ---- idle logout ----

bool App::idle_timer_active() const { return idle_timer_ && idle_timer_->is_active(); }

// Only watches: the four kinds of event below restart the idle countdown, and each event then goes
// on to its receiver as the base class decides.
bool App::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            _reset_idle_timer();
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void App::_reset_idle_timer() {
    // The filter also sees input while nobody is logged in, on the login screen for instance; the
    // model decides whether a countdown should run at all.
    if (!model_.idle_should_arm()) return;
    // The timer takes an int, whose largest value is 2,147,483,647 ms, about 24.8 days. A timeout
    // of 30 days, 2,592,000,000 ms, is cut to that value and does not wrap to a negative one.
    const qint64 ms = std::min<qint64>(model_.idle_timeout_ms(), std::numeric_limits<int>::max());
    idle_timer_->start(static_cast<int>(ms), [this] { _on_idle_timeout(); });
}

void App::_stop_idle_timer() { idle_timer_->stop(); }

void App::_on_idle_timeout() {
    // A timeout that arrives after the session has ended must neither show the box nor log out
    // again.
    if (!model_.logged_in()) return;
    qCInfo(lcApp).noquote() << QStringLiteral("自動ログアウト: user=%1").arg(model_.current_user());
    // Closed before the box, so no modal dialog stands over it; logout closes what the box's
    // wait let open.
    close_session_windows();
    prompter().show_info(this, texts::IDLE_TITLE, texts::IDLE_TEXT);
    logout();
}

// Every window and dialog but this one was opened by the session: all close before the screens
// that own some of them are destroyed. A dialog's caller sees its screen gone once its exec()
// returns; a window that lingers meanwhile is held off by its SessionTie.
void App::close_session_windows() {
    // The windows are collected first and closed afterwards, since closing changes the list of
    // top-level widgets. QPointer turns null when a window is destroyed along with another one.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Hidden windows are left alone, and so are types such as popups, tool windows and
        // tooltips: the type must be exactly Window or Dialog.
        if (w == this || !w->isVisible() || (type != Qt::Window && type != Qt::Dialog)) continue;
        windows << w;
    }
    for (const QPointer<QWidget>& w : windows) {
        if (!w) continue;  // gone with one closed before it
        // Rejecting makes a running exec() return as if the user had cancelled, so the code
        // waiting on the dialog takes its cancel path.
        if (auto* dlg = qobject_cast<QDialog*>(w.data()))
            dlg->reject();
        else
            w->close();
    }
}

}  // namespace varrow::ui
